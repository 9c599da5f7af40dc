// Overlap functions: the common base of shape, colour and combined
// functions, the shape-function bookkeeping, the exact shape function, and
// the self-shape values cached on molecules.
//
// An overlap function is a function of the fit molecule's Cartesian
// coordinates: x holds 3 doubles per atom index (x[3i], x[3i+1], x[3i+2] for
// atom index i, for every index below GetMaxAtomIdx()), and the value is the
// negated score (overlap in Angstrom^3 or Tanimoto), so lower is better. Set
// the reference with SetupRef and the fit with Setup before evaluating. One
// object serves one thread; give each thread its own copy (CreateCopy), and
// set reference and fit on every copy.
#pragma once

#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "ktshape/results.h"
#include "platform/opt/MolFunc.h"

#include <memory>
#include <vector>

namespace KTChem {
class KTConfBase;
class KTMolBase;
class KTMCMolBase;
} // namespace KTChem
namespace KTSystem {
class KTScalarGrid;
}

namespace KTShape {

class KTShapeQuery;

/// Base of every overlap function (shape, colour, combined).
class KTOverlapFuncBase : public virtual KTMolPotential::KTMolFunc1 {
public:
  using KTMolPotential::KTMolFunc1::operator();
  /// The value at x (no gradient).
  double operator()(const double* x) override { return (*this)(x, nullptr); }
  /// A new copy; the caller owns it. The copy needs its reference and fit set
  /// again.
  virtual KTOverlapFuncBase* CreateCopy() const = 0;

  /// Reference from a prepared molecule, a grid or a shape query. False when
  /// the function cannot use that kind of reference.
  virtual bool SetupRef(const KTChem::KTMolBase& ref) = 0;
  virtual bool SetupRef(const KTSystem::KTScalarGrid& grid) = 0;
  virtual bool SetupRef(const KTShapeQuery& query) = 0;
  /// Fit from a prepared molecule (its own coordinates serve only for its
  /// self-overlap; the coordinates evaluated are always those in x).
  bool Setup(const KTChem::KTMolBase& fit) override = 0;
  /// Fills the overlap fields of results at x; false when it cannot.
  virtual bool Overlap(const double* x, KTOverlapResults& results) = 0;

  /// Sets up the fit and scores its own coordinates; false (results
  /// untouched) when Setup fails.
  bool Overlap(const KTChem::KTMolBase& fit, KTOverlapResults& results);

  /// o / (a + b - o), unguarded.
  double Tanimoto(double a, double b, double o) const { return o / (a + b - o); }
  /// Tanimoto of an overlap with its derivative factor; scales the gradient
  /// entries of every offset in intc by dT/dO (the fit self-overlap taken as
  /// constant). Returns T.
  double Conv2Tanimoto(double refSelf, double fitSelf, double overlap, double* grad,
                       const std::vector<unsigned>& intc) const;
};

/// Bookkeeping shared by the shape functions: options, reference and fit
/// containers, Tanimoto or overlap scoring. Concrete functions supply the
/// overlap of one fit Gaussian with the reference.
class KTShapeFunc : public virtual KTOverlapFuncBase {
public:
  explicit KTShapeFunc(const KTShapeOptions& options = KTShapeOptions());
  /// Copies the options and the reference self-overlap only; the copy has
  /// empty containers and must be set up again.
  KTShapeFunc(const KTShapeFunc& other);
  KTShapeFunc& operator=(const KTShapeFunc& other);

  unsigned NumVar() const override { return numVar_; }
  using KTOverlapFuncBase::operator();
  double operator()(const double* x, double* grad) override;
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double* x) override;

  bool SetupRef(const KTChem::KTMolBase& ref) override;
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  bool SetupRef(const KTShapeQuery& query) override;
  /// Reference from a prepared container (copied).
  virtual bool SetupRef(const KTShapeInquiry& inquiry);
  bool Setup(const KTChem::KTMolBase& fit) override;
  bool Overlap(const double* x, KTOverlapResults& results) override;
  using KTOverlapFuncBase::Overlap;
  /// Per-atom overlap terms ("Shape Overlap") when mask is 0 or has the
  /// shape-overlap bit; the caller owns the iterator.
  KTSystem::KTIterBase<KTMolPotential::KTInteraction>* GetInteractions(const KTChem::KTMolBase& fit,
                                                                       const double* x,
                                                                       unsigned mask) const override;

  /// Sum of the fit Gaussians' overlaps at x, added per atom to perAtom
  /// (GetMaxAtomIdx() doubles) and, with grad, its gradient; returns the
  /// negated overlap or Tanimoto.
  virtual double Calculate(const double* x, double* perAtom, double* grad);
  /// Overlap of one fit Gaussian (centred at xyz) with the reference; adds
  /// the derivative of the negated overlap to grad[0..2] when given.
  virtual double Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) = 0;

  const KTShapeInquiry& GetQuery() const { return *ref_; }
  const KTShapeMol& GetFitMol() const { return *fit_; }
  const KTShapeOptions& GetShapeOptions() const { return options_; }
  KTShapeOptions& GetShapeOptions() { return options_; }
  void SetRefSelfOverlap(double v) { refSelfOverlap_ = v; }
  double GetRefSelfOverlap() const { return refSelfOverlap_; }

protected:
  /// The function's value from the summed overlap: minus the overlap, or
  /// minus its Tanimoto with the fit atoms' gradient turned into the
  /// Tanimoto's.
  double Negated(double total, double* grad) const;

  KTShapeOptions options_;
  std::unique_ptr<KTShapeInquiry> ref_;
  std::unique_ptr<KTShapeMol> fit_;
  unsigned numVar_ = 0;
  double refSelfOverlap_ = 0.0;
};

/// Sums every pair of reference and fit Gaussians: the reference values the
/// faster functions are tested against. Takes molecules and queries; a grid
/// reference is refused.
class KTExactShapeFunc : public KTShapeFunc {
public:
  explicit KTExactShapeFunc(const KTShapeOptions& options = KTShapeOptions()) : KTShapeFunc(options) {}
  KTExactShapeFunc(const KTExactShapeFunc& other) = default;
  KTExactShapeFunc& operator=(const KTExactShapeFunc& other) = default;
  KTOverlapFuncBase* CreateCopy() const override { return new KTExactShapeFunc(*this); }

  using KTShapeFunc::SetupRef;
  /// Warns "Cannot use a grid as reference system with exact shape"; false.
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  using KTShapeFunc::Calculate;
  double Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) override;
};

/// Self-overlap of a molecule (Angstrom^3) with hydrogens suppressed, under
/// the given radii approximation and carbon radius; the molecule is not
/// changed. 0, with a warning, for settings the shape options refuse.
float KTSelfShape(const KTChem::KTMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                  double carbonRadius = 1.7);
/// Whether a self shape computed the same way is stored on the molecule (the
/// active conformer for a multi-conformer molecule) or conformer.
bool KTHasCachedSelfShape(const KTChem::KTMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                          double carbonRadius = 1.7);
bool KTHasCachedSelfShape(const KTChem::KTMCMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                          double carbonRadius = 1.7);
bool KTHasCachedSelfShape(const KTChem::KTConfBase& conf, unsigned method = KTOverlapRadii::Carbon,
                          double carbonRadius = 1.7);
/// The stored value, or 0 when none matches.
float KTGetCachedSelfShape(const KTChem::KTMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                           double carbonRadius = 1.7);
float KTGetCachedSelfShape(const KTChem::KTMCMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                           double carbonRadius = 1.7);
float KTGetCachedSelfShape(const KTChem::KTConfBase& conf, unsigned method = KTOverlapRadii::Carbon,
                           double carbonRadius = 1.7);
/// Computes and stores the self shape (on every conformer of a
/// multi-conformer molecule). False, with nothing stored, for settings the
/// shape options refuse or a molecule without conformers.
bool KTSetCachedSelfShape(KTChem::KTMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                          double carbonRadius = 1.7);
bool KTSetCachedSelfShape(KTChem::KTMCMolBase& mol, unsigned method = KTOverlapRadii::Carbon,
                          double carbonRadius = 1.7);
/// Deletes the stored value (every conformer of a multi-conformer molecule).
void KTClearCachedSelfShape(KTChem::KTMolBase& mol);
void KTClearCachedSelfShape(KTChem::KTMCMolBase& mol);

} // namespace KTShape
