// The rigid-body adaptor: a function of 7 variables (a quaternion and a
// translation) that moves held fit coordinates and evaluates a function of
// Cartesian coordinates there, with the exact gradient carried back.
#pragma once

#include "platform/opt/MolFunc.h"

#include <utility>
#include <vector>

namespace KTMolPotential {

/// Exposes a molecular function of Cartesian coordinates (3 doubles per atom
/// index) as a function of the 7 rigid-body variables (q0 scalar part, q1,
/// q2, q3, tx, ty, tz) of the fit coordinates it holds:
///   x' = R(q) (x - c) + c + t,
/// where R(q) is the rotation of q scaled to unit length (so any non-zero
/// quaternion is a valid variable vector and the gradient is exact for it),
/// and c is the geometric centre of the fit atoms with
/// SetTranslateRefToGC(true), the default, or the origin with false.
/// Set it up with the fit molecule, optionally replace the held coordinates
/// with SetCoords, minimise it, and turn the optimised variables into
/// coordinates with TransformCoords. One object serves one thread.
class KTQuatAdaptor : public KTMolFunc1 {
public:
  /// func: the Cartesian function; not null (a null one is reported and the
  /// adaptor then evaluates to 0). ownsFunction: the adaptor deletes func
  /// when it is destroyed; otherwise func must outlive the adaptor.
  /// setupFunction: Setup also sets func up with the fit molecule; pass false
  /// when the caller sets func up itself.
  KTQuatAdaptor(KTMolFunc1* func, bool ownsFunction, bool setupFunction);
  ~KTQuatAdaptor() override;
  KTQuatAdaptor(const KTQuatAdaptor&) = delete;
  KTQuatAdaptor& operator=(const KTQuatAdaptor&) = delete;

  /// Rotate about the fit atoms' geometric centre (true) or about the origin
  /// (false). The held coordinates are kept; only the centre changes.
  void SetTranslateRefToGC(bool on);
  bool GetTranslateRefToGC() const { return translateToGC_; }

  /// Takes the fit molecule: sets func up with it (when asked at
  /// construction) and holds the coordinates of its active conformer. False,
  /// with a warning, when func refuses the molecule or, with a function set
  /// up by the caller, its variable count is not 3 per atom index of mol.
  bool Setup(const KTChem::KTMolBase& fit) override;
  /// Replaces the held fit coordinates (NumCoords() doubles, Angstrom,
  /// copied). False, with a report, for a null array or before Setup.
  bool SetCoords(const double* xyz);
  /// Number of Cartesian coordinates: 3 per atom index of the fit.
  unsigned NumCoords() const { return static_cast<unsigned>(coords_.size()); }
  /// Writes the held coordinates moved by the 7 variables vars to xyz
  /// (NumCoords() doubles). A zero or non-finite quaternion stands for no
  /// rotation: the coordinates are written unrotated and the result is false,
  /// with a warning. False, with nothing written, for null arrays.
  bool TransformCoords(const double* vars, double* xyz) const;

  unsigned NumVar() const override { return 7; }
  /// The Cartesian function at the moved coordinates.
  double operator()(const double* x) override;
  /// The same, adding the gradient with respect to the 7 variables to grad
  /// (7 doubles, zeroed by the caller). At a zero quaternion the rotation is
  /// the identity and its gradient 0.
  double operator()(const double* x, double* grad) override;
  /// False for a null vector, non-finite values or a zero quaternion.
  bool CheckVariablesValidity(const double* x) override;
  /// The Cartesian function's components at the moved coordinates; the
  /// caller owns the iterator.
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double* x) override;
  /// The Cartesian function's terms for mol at the moved coordinates; the
  /// caller owns the iterator.
  KTSystem::KTIterBase<KTInteraction>* GetInteractions(const KTChem::KTMolBase& mol, const double* x,
                                                       unsigned mask) const override;

private:
  /// Moves the centre to the current setting's point.
  void Recentre();
  /// x' = R p + c + t for every held point p.
  void Move(const double R[9], const double t[3], double* xyz) const;
  /// The same for the points of the fit's atoms only.
  void MoveAtoms(const double R[9], const double t[3], double* xyz) const;
  /// Groups atoms_ into runs_.
  void FindRuns();

  KTMolFunc1* func_;
  bool ownsFunction_;
  bool setupFunction_;
  bool translateToGC_ = true;
  std::vector<unsigned> atoms_; // atom indices of the fit, for the centre
  // The atom indices as ascending runs of consecutive indices (first, count):
  // the evaluations move and differentiate these and skip the indices of
  // deleted atoms, which no function reads.
  std::vector<std::pair<unsigned, unsigned>> runs_;
  std::vector<double> coords_;  // held coordinates minus centre_
  std::vector<double> points_;  // the same as (x, y, z, 1) per atom index, the vector loops' layout
  std::vector<double> blocks_;  // each run's whole fours of atoms as x[4], y[4], z[4], run after run
  double centre_[3] = {0.0, 0.0, 0.0};
  std::vector<double> moved_; // evaluation buffers, sized at Setup
  std::vector<double> cartGrad_;
};

} // namespace KTMolPotential
