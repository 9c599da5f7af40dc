// Overlays: the best rigid-body placements of every conformer of a fit
// molecule onto a reference (a molecule, a grid or a shape query), found by
// optimising the overlap function from several starting orientations.
//
//   KTOverlay overlay(KTOverlayOptions());   // grid shape + exact colour, inertial starts
//   overlay.SetupRef(preparedReference);
//   KTBestOverlayScore best;
//   overlay.BestOverlay(best, preparedFit, KTHighestTanimotoCombo());
//   best.Transform(fitCopy);                 // fit moved onto the reference
//
// Reference and fit must be prepared (KTOverlapPrep). An overlay object serves
// one thread at a time; give each thread its own.
#pragma once

#include "ktshape/results.h"
#include "platform/chem/Geometry.h"
#include "platform/system/Iterators.h"
#include "platform/system/Options.h"

#include <memory>
#include <vector>

namespace KTChem {
class KTMolBase;
class KTMCMolBase;
} // namespace KTChem
namespace KTSystem {
class KTScalarGrid;
}
namespace KTMolPotential {
class KTQuatAdaptor;
}
namespace KTOpt {
class KTShapeBFGS;
}

namespace KTShape {

class KTOverlapFuncBase;
class KTShapeQuery;
class KTStarts;

/// Overlay options ("Shape Overlay Options"): the overlap function, the start
/// generator and "-maxSteps" (optimiser iterations per start, default 200; 0
/// scores every start as it is).
class KTOverlayOptions : public KTSystem::KTOptions {
public:
  KTOverlayOptions();
  KTOverlayOptions(const KTOverlayOptions& other);
  KTOverlayOptions& operator=(const KTOverlayOptions& other);
  ~KTOverlayOptions() override;
  KTSystem::KTOptions* CreateCopy() const override { return new KTOverlayOptions(*this); }

  /// Stores a copy of the function (the previous one is deleted).
  void SetOverlapFunc(const KTOverlapFuncBase& func);
  /// Stores a copy of the start generator.
  void SetStarts(const KTStarts& starts);
  const KTOverlapFuncBase& GetOverlapFunc() const { return *func_; }
  const KTStarts& GetStarts() const { return *starts_; }
  unsigned GetMaxSteps() const { return GetUInt("-maxSteps"); }
  bool SetMaxSteps(unsigned steps) { return SetUInt("-maxSteps", steps); }

private:
  std::unique_ptr<KTOverlapFuncBase> func_;
  std::unique_ptr<KTStarts> starts_;
};

/// Overlays fit molecules onto one reference.
class KTOverlay {
public:
  explicit KTOverlay(const KTOverlayOptions& options = KTOverlayOptions());
  /// Copies everything but the reference: a copy must be given its reference.
  KTOverlay(const KTOverlay& other);
  KTOverlay& operator=(const KTOverlay& other);
  ~KTOverlay();

  /// False with a warning for a reference without heavy atoms or without
  /// 3-D coordinates; false for an empty query.
  bool SetupRef(const KTChem::KTMolBase& ref);
  bool SetupRef(const KTSystem::KTScalarGrid& grid);
  bool SetupRef(const KTShapeQuery& query);
  bool IsRefSet() const { return refSet_; }

  /// One result set per fit conformer, one score per start, each with the
  /// transform that moves the conformer as supplied onto the reference as
  /// supplied. The caller owns the iterator; it is empty (after a warning)
  /// when the fit has no 3-D coordinates or no reference is set.
  KTSystem::KTIterBase<KTBestOverlayResults>* Overlay(const KTChem::KTMCMolBase& fit);
  /// The best score of all conformers and starts by better(a, b); false (and
  /// best untouched) when the overlay yields nothing.
  bool BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                   const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better);
  /// Maps the points of a Cartesian start generator into the reference's
  /// inertial frame.
  void ResetCartStarts();

private:
  template <class Ref> bool OrientAndSetup(Ref copy);
  void BuildEngine();

  KTOverlayOptions options_;
  std::unique_ptr<KTOverlapFuncBase> func_;
  std::unique_ptr<KTMolPotential::KTQuatAdaptor> adaptor_;
  std::unique_ptr<KTOpt::KTShapeBFGS> optimizer_;
  std::unique_ptr<KTStarts> starts_;
  KTChem::KTTrans refTrans_;
  double symmetryThreshold_ = 0.15;
  bool refSet_ = false;
};

/// Overlays fit molecules onto every conformer of a multi-conformer reference.
class KTMultiRefOverlay {
public:
  explicit KTMultiRefOverlay(const KTOverlayOptions& options = KTOverlayOptions());
  /// Copies the options only: the copy holds no references.
  KTMultiRefOverlay(const KTMultiRefOverlay& other);
  KTMultiRefOverlay& operator=(const KTMultiRefOverlay& other);
  ~KTMultiRefOverlay();

  /// One overlay per reference conformer; false (and none kept) when one of
  /// them cannot be set up.
  bool SetupRef(const KTChem::KTMCMolBase& ref);
  /// Result sets reference-major, with RefConfIdx set; the caller owns the
  /// iterator.
  KTSystem::KTIterBase<KTBestOverlayResults>* Overlay(const KTChem::KTMCMolBase& fit);
  bool BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                   const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better);
  void ClearPtrs();
  std::size_t NumRefs() const { return overlays_.size(); }

private:
  KTOverlayOptions options_;
  std::vector<std::unique_ptr<KTOverlay>> overlays_;
};

} // namespace KTShape
