// Preparing molecules for overlap: the shape options (carbon radius, score
// type, radii approximation) with the Gaussian width they derive, and
// KTOverlapPrep, which fixes hydrogens, colour atoms and radii before a
// molecule is turned into Gaussians.
#pragma once

#include "ktshape/color.h"
#include "platform/system/Options.h"
#include "platform/system/Predicates.h"

#include <vector>

namespace KTChem {
class KTAtomBase;
class KTMolBase;
class KTMCMolBase;
} // namespace KTChem

namespace KTShape {

class KTColorOptions;

/// What a shape or colour function returns.
namespace KTScoreType {
constexpr unsigned Tanimoto = 0;
constexpr unsigned Overlap = 1;
} // namespace KTScoreType

/// Which radii the atom Gaussians get.
namespace KTOverlapRadii {
/// Every heavy atom is a carbon of the configured radius.
constexpr unsigned Carbon = 1;
/// Bondi radii (dual and all behave alike).
constexpr unsigned Dual = 2;
constexpr unsigned All = 3;
} // namespace KTOverlapRadii

/// Shape options ("Shape Options"): "-carbonRadius" (Angstrom, default 1.7),
/// "-shapeScoreType" (tanimoto|overlap, default tanimoto), "-radiiApprox"
/// (carbon|dual|all, default carbon). Keeps the carbon Gaussian's exponent
/// and self-overlap for the radius, whichever way the radius was set.
class KTShapeOptions : public KTSystem::KTOptions {
public:
  KTShapeOptions();
  KTSystem::KTOptions* CreateCopy() const override { return new KTShapeOptions(*this); }

  /// Exponent of a Gaussian of prefactor 2.7 whose volume is that of a sphere
  /// of radius r (Angstrom): 2.344228685382786 / r^2.
  double GetGaussWidth(double r) const { return 2.344228685382786 / (r * r); }
  /// False (and no change) when the radius is outside 0.1 to 10 Angstrom.
  bool SetCarbonRadius(double r);
  double GetCarbonRadius() const;
  /// Exponent of a carbon Gaussian (1/Angstrom^2).
  double GetCarbonWidth() const;
  /// Self-overlap of one carbon Gaussian (Angstrom^3).
  double GetCarbonSelfOverlap() const;
  /// Half the carbon exponent: the combined exponent of two carbon Gaussians.
  double GetCarbonHalfWidth() const;

  unsigned GetScoreType() const { return GetConst("-shapeScoreType"); }
  bool SetScoreType(unsigned type) { return SetConst("-shapeScoreType", type); }
  unsigned GetRadiiApprox() const { return GetConst("-radiiApprox"); }
  bool SetRadiiApprox(unsigned approx) { return SetConst("-radiiApprox", approx); }

private:
  void UpdateCarbonCache() const;
  // Derived from the radius; refreshed when the radius parameter changed,
  // also when it was set through the generic option interface.
  mutable double cachedRadius_ = 1.7;
  mutable double carbonWidth_ = 0.811151803;
  mutable double carbonSelfOverlap_ = 19.6450958;
  mutable double carbonHalfWidth_ = 0.405575901;
};

/// Prepares molecules for overlap. With the defaults, Prep suppresses
/// hydrogens, perceives colour atoms with the built-in force field (or
/// re-types existing ones), orders colour atoms by type after the ordinary
/// atoms, and gives dummy atoms radius 0.
class KTOverlapPrep {
public:
  /// Start and length of the run of atoms of one colour type after OrderColorAtoms.
  struct KTColorStart {
    unsigned start = 0;
    unsigned count = 0;
  };

  KTOverlapPrep() = default;

  /// assignRadii := the radii approximation is not Carbon.
  void Initialize(const KTShapeOptions& options);
  /// assignColor := true and the options' force field.
  void Initialize(const KTColorOptions& options);
  /// Uses a copy of the force field; a force field that is not ready is
  /// refused with a warning and nothing changes.
  void SetColorForceField(const KTColorForceField& cff);
  const KTColorForceField& GetColorForceField() const { return cff_; }

  bool GetKeepHydrogens() const { return keepHydrogens_; }
  void SetKeepHydrogens(bool keep) { keepHydrogens_ = keep; }
  bool GetAssignRadii() const { return assignRadii_; }
  void SetAssignRadii(bool assign) { assignRadii_ = assign; }
  bool GetAssignColor() const { return assignColor_; }
  void SetAssignColor(bool assign) { assignColor_ = assign; }

  /// Prepares in place (all conformers of a multi-conformer molecule).
  /// Always true.
  bool Prep(KTChem::KTMolBase& mol);
  bool Prep(KTChem::KTMCMolBase& mol);

  /// Moves colour atoms after the other atoms, grouped by ascending colour
  /// type (stable), and renumbers. Returns one entry per colour type from 0 to
  /// the largest present; empty (after an error) when the molecule refuses the
  /// new order.
  std::vector<KTColorStart> OrderColorAtoms(KTChem::KTMolBase& mol);

private:
  template <class Mol> bool PrepAny(Mol& mol);
  bool keepHydrogens_ = false;
  bool assignRadii_ = false;
  bool assignColor_ = true;
  KTColorForceField cff_;
  std::vector<KTColorStart> colorStarts_;
};

/// Dummy atoms that stand for Gaussians: atomic number 0 and formal charge 3
/// (strict) or 2 or 3 (not strict).
class KTIsGaussianAtom : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  explicit KTIsGaussianAtom(bool strict = false) : strict(strict) {}
  bool operator()(const KTChem::KTAtomBase& atom) const override;
  KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>* CreateCopy() const override {
    return new KTIsGaussianAtom(*this);
  }
  bool strict;
};

} // namespace KTShape
