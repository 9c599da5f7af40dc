// Colour functions: how well the colour atoms of a fit molecule, at given
// coordinates, match the colour features of a reference under the
// interactions of a colour force field. Like the shape functions they are
// functions of the fit's Cartesian coordinates (3 doubles per atom index);
// with the default score type they return the colour overlap itself, which is
// negative for matching features (attractive weights), so lower is better.
#pragma once

#include "ktshape/color.h"
#include "ktshape/shapefunc.h"

#include <memory>
#include <vector>

namespace KTShape {

class KTAnalyticOptions;
class KTColorAnalytic;
class KTColorGrid;
class KTColorPairs;
class KTShapeGridOptions;

/// Colour options ("Color Options"): "-multiplier" (default 1) scales colour
/// overlaps and self colours; "-colorScoreType" (tanimoto|overlap, default
/// overlap); and the force field (default: the built-in implicit-charge one).
class KTColorOptions : public KTSystem::KTOptions {
public:
  KTColorOptions();
  KTSystem::KTOptions* CreateCopy() const override { return new KTColorOptions(*this); }

  const KTColorForceField& GetColorForceField() const { return cff_; }
  /// Uses a copy; false with "Cannot set an un-initialized Color force field"
  /// when the force field is not ready.
  bool SetColorForceField(const KTColorForceField& cff);
  /// A built-in force field by number; the result of loading it.
  bool SetColorForceField(unsigned type);
  /// CFF text from a stream or file; false when it does not read (a file that
  /// cannot be opened changes nothing and reports nothing).
  bool SetColorForceField(KTPlatform::ktistream& in);
  bool SetColorForceField(const std::string& filename);

  double GetMultiplier() const { return GetDouble("-multiplier"); }
  unsigned GetScoreType() const { return GetConst("-colorScoreType"); }
  bool SetScoreType(unsigned type) { return SetConst("-colorScoreType", type); }

private:
  KTColorForceField cff_;
};

/// Bookkeeping shared by the colour functions: options, reference and fit
/// colour containers. The force field is fixed by the options at construction.
class KTColorFunc : public virtual KTOverlapFuncBase {
public:
  explicit KTColorFunc(const KTColorOptions& options = KTColorOptions());
  /// Copies the options; the copy must receive its reference and fit again.
  KTColorFunc(const KTColorFunc& other);
  KTColorFunc& operator=(const KTColorFunc& other);

  unsigned NumVar() const override { return numVar_; }
  using KTOverlapFuncBase::operator();
  double operator()(const double* x, double* grad) override;
  /// Not available for colour: reports an error and gives 0.
  double operator()(const float** x) override;
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double* x) override;

  bool SetupRef(const KTChem::KTMolBase& ref) override;
  bool SetupRef(const KTShapeQuery& query) override;
  /// Not supported: false, nothing changes.
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  /// Reference from a prepared container (copied).
  virtual bool SetupRef(const KTColorInquiry& inquiry);
  bool Setup(const KTChem::KTMolBase& fit) override;
  /// Fills the colour fields of results: self colours and colour overlap
  /// scaled by the multiplier, and the reference-normalised score.
  bool Overlap(const double* x, KTOverlapResults& results) override;
  using KTOverlapFuncBase::Overlap;
  /// Per-atom colour terms ("Color Score") when mask is 0 or has the colour
  /// bit; the caller owns the iterator.
  KTSystem::KTIterBase<KTMolPotential::KTInteraction>* GetInteractions(const KTChem::KTMolBase& fit,
                                                                       const double* x,
                                                                       unsigned mask) const override;

  /// The colour overlap (times the multiplier) at x, added per atom to
  /// perAtom and, with grad, its gradient; the value as the score type asks.
  virtual double Calculate(const double* x, double* perAtom, double* grad) = 0;
  /// Tanimoto of an overlap against the containers' self colours; scales the
  /// gradient of every fit colour atom.
  double TanimotoScore(double overlap, double* grad) const;

  const KTColorInquiry& GetQuery() const { return *ref_; }
  const KTColorMol& GetFitMol() const { return *fit_; }
  const KTColorOptions& GetColorOptions() const { return options_; }

protected:
  /// Called after every change of reference; the grid and analytic forms
  /// rebuild their per-interaction evaluators here.
  virtual void ReferenceChanged() {}
  /// Multiplies the value and the colour atoms' gradient entries by the
  /// multiplier and applies the score type: the common tail of every
  /// Calculate.
  double Finish(double total, double* grad);
  /// The colour interactions of the options' force field.
  const std::vector<KTColorInteraction>& Interactions() const;

private:
  void ScaleColorGradient(double* grad, double factor) const;
  void ReadOptions();
  /// Sets the score type; the only change of options_ after construction,
  /// so that the values read from them stay right.
  void SetScoreType(unsigned type);

  // Declared first: ref_ and fit_ point to its force field.
  KTColorOptions options_;
  bool tanimoto_ = false;

protected:
  std::unique_ptr<KTColorInquiry> ref_;
  std::unique_ptr<KTColorMol> fit_;
  unsigned numVar_ = 0;
  /// The options' multiplier, read once rather than looked up by name at
  /// every evaluation.
  double multiplier_ = 1.0;
};

/// Visits every (interaction, reference colour Gaussian, fit colour atom)
/// triple: the reference the faster functions are tested against.
class KTExactColorFunc : public KTColorFunc {
public:
  explicit KTExactColorFunc(const KTColorOptions& options = KTColorOptions());
  /// Copies the options; the copy must receive its reference and fit again.
  KTExactColorFunc(const KTExactColorFunc& other);
  KTExactColorFunc& operator=(const KTExactColorFunc& other);
  ~KTExactColorFunc() override;
  KTOverlapFuncBase* CreateCopy() const override { return new KTExactColorFunc(*this); }
  using KTColorFunc::operator();
  /// The value without the per-atom terms of Calculate: what the optimiser
  /// asks for a hundred times per start.
  double operator()(const double* x, double* grad) override;
  using KTColorFunc::Calculate;
  double Calculate(const double* x, double* perAtom, double* grad) override;
  bool Setup(const KTChem::KTMolBase& fit) override;

private:
  void ReferenceChanged() override;
  /// The triples of the current reference and fit, listed once per change.
  std::unique_ptr<KTColorPairs> pairs_;
};

/// One precomputed colour grid per interaction whose reference type is
/// present: each fit colour atom costs one interpolation per grid.
class KTGridColorFunc : public KTColorFunc {
public:
  /// Grid spacing 0.125 A, buffer 3.6 A, interpolated derivatives.
  explicit KTGridColorFunc(const KTColorOptions& options = KTColorOptions());
  KTGridColorFunc(const KTColorOptions& options, const KTShapeGridOptions& gridOptions);
  explicit KTGridColorFunc(const KTShapeGridOptions& gridOptions);
  KTGridColorFunc(const KTGridColorFunc& other);
  KTGridColorFunc& operator=(const KTGridColorFunc& other);
  ~KTGridColorFunc() override;
  KTOverlapFuncBase* CreateCopy() const override { return new KTGridColorFunc(*this); }

  using KTColorFunc::Calculate;
  double Calculate(const double* x, double* perAtom, double* grad) override;
  std::size_t NumGrids() const { return grids_.size(); }

private:
  void ReferenceChanged() override;
  std::unique_ptr<KTShapeGridOptions> gridOptions_;
  std::vector<std::unique_ptr<KTColorGrid>> grids_;
};

/// One proxy-grid evaluator per interaction whose reference type is present.
class KTAnalyticColorFunc : public KTColorFunc {
public:
  explicit KTAnalyticColorFunc(const KTColorOptions& options = KTColorOptions());
  KTAnalyticColorFunc(const KTColorOptions& options, const KTAnalyticOptions& analyticOptions);
  explicit KTAnalyticColorFunc(const KTAnalyticOptions& analyticOptions);
  KTAnalyticColorFunc(const KTAnalyticColorFunc& other);
  KTAnalyticColorFunc& operator=(const KTAnalyticColorFunc& other);
  ~KTAnalyticColorFunc() override;
  KTOverlapFuncBase* CreateCopy() const override { return new KTAnalyticColorFunc(*this); }

  using KTColorFunc::Calculate;
  double Calculate(const double* x, double* perAtom, double* grad) override;
  std::size_t NumEvaluators() const { return evaluators_.size(); }

private:
  void ReferenceChanged() override;
  std::unique_ptr<KTAnalyticOptions> analyticOptions_;
  std::vector<std::unique_ptr<KTColorAnalytic>> evaluators_;
};

/// Self colour of a molecule under a force field, on a prepared copy: all
/// colour pair terms (all) or only each colour atom with itself. 0 with a
/// warning when the force field is not ready.
float KTSelfColor(const KTChem::KTMolBase& mol, const KTColorForceField& cff, bool all);

} // namespace KTShape
