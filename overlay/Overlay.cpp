/*
 * Aligns a fit molecule's conformers onto a reference (a molecule, grid or shape query) by
 * optimising an overlap function from several start placements per conformer. KTOverlayOptions
 * owns prototype overlap-function and start-generator objects, and KTOverlay clones them into its
 * own engine. SetupRef must come before Overlay: it moves a copy of the reference into its
 * inertial frame, records in refTrans_ the transform back to the frame the reference was supplied
 * in, and prepares the starts and the function. KTMultiRefOverlay keeps one KTOverlay per
 * reference conformer and merges their results, relabelled by reference conformer.
 */
#include "ktshape/overlay.h"

#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/moi.h"
#include "ktshape/optimizer.h"
#include "ktshape/overlapfunc.h"
#include "ktshape/query.h"
#include "ktshape/starts.h"
#include "platform/chem/Molecule.h"
#include "platform/opt/QuatAdaptor.h"
#include "platform/platform/Malloca.h"
#include "platform/system/Grid.h"
#include "platform/system/Throw.h"

#include <type_traits>

namespace KTShape {

// ------------------------------------------------------------------ options
KTOverlayOptions::KTOverlayOptions()
    : KTSystem::KTOptions("Shape Overlay Options"),
      func_(new KTOverlapFunc(KTGridShapeFunc(KTShapeOptions()), KTExactColorFunc(KTColorOptions()))),
      starts_(new KTInertialStarts()) {
  // 0 is a legitimate limit: each start is scored where it stands.
  AddParameter(KTSystem::KTUIntParameter("-maxSteps", 200, "optimiser iterations per start (0: score the starts as "
                                                          "they are)"));
}

// Deep copy: each options object owns its own function and start generator, made by CreateCopy.
KTOverlayOptions::KTOverlayOptions(const KTOverlayOptions& other)
    : KTSystem::KTOptions(other), func_(other.func_->CreateCopy()), starts_(other.starts_->CreateCopy()) {}

KTOverlayOptions& KTOverlayOptions::operator=(const KTOverlayOptions& other) {
  if (this != &other) {
    KTSystem::KTOptions::operator=(other);
    func_.reset(other.func_->CreateCopy());
    starts_.reset(other.starts_->CreateCopy());
  }
  return *this;
}

KTOverlayOptions::~KTOverlayOptions() = default;

// Handing in the object already held skips a needless copy of it.
void KTOverlayOptions::SetOverlapFunc(const KTOverlapFuncBase& func) {
  if (&func != func_.get())
    func_.reset(func.CreateCopy());
}

void KTOverlayOptions::SetStarts(const KTStarts& starts) {
  if (&starts != starts_.get())
    starts_.reset(starts.CreateCopy());
}

// ------------------------------------------------------------------ overlay
KTOverlay::KTOverlay(const KTOverlayOptions& options) : options_(options) { BuildEngine(); }

// BuildEngine clears refSet_, so a copy holds no reference until SetupRef is called on it.
KTOverlay::KTOverlay(const KTOverlay& other)
    : options_(other.options_), refTrans_(other.refTrans_), symmetryThreshold_(other.symmetryThreshold_) {
  BuildEngine();
}

KTOverlay& KTOverlay::operator=(const KTOverlay& other) {
  if (this != &other) {
    options_ = other.options_;
    const bool refSet = refSet_;
    BuildEngine();
    refTrans_ = other.refTrans_;
    symmetryThreshold_ = other.symmetryThreshold_;
    refSet_ = refSet;
  }
  return *this;
}

KTOverlay::~KTOverlay() = default;

// The adaptor keeps a raw pointer to func_, so func_ must be replaced before the adaptor is
// rebuilt. Every rebuild drops any reference set up earlier.
void KTOverlay::BuildEngine() {
  func_.reset(options_.GetOverlapFunc().CreateCopy());
  adaptor_.reset(new KTMolPotential::KTQuatAdaptor(func_.get(), false, true));
  adaptor_->SetTranslateRefToGC(false);
  optimizer_.reset(new KTOpt::KTShapeBFGS());
  // A limit of 0 scores each start where it stands.
  optimizer_->SetIterLimit(options_.GetMaxSteps());
  starts_.reset(options_.GetStarts().CreateCopy());
  // Only inertial starts carry a symmetry threshold; with other starts the threshold already held
  // is kept.
  if (const auto* inertial = dynamic_cast<const KTInertialStarts*>(starts_.get()))
    symmetryThreshold_ = inertial->GetSymmetryThreshold();
  refSet_ = false;
}

namespace {

// Counts only atoms with atomic number 2 or above, so a molecule made only of hydrogens is
// rejected as having no atoms.
bool HasHeavyAtom(const KTChem::KTMolBase& mol) {
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    if (a->GetAtomicNum() >= 2)
      return true;
  return false;
}

// Tells the generator about a reference: molecules give it their atoms,
// grids and queries only their symmetry.
template <class Ref> bool SetupStarts(KTStarts& starts, const Ref& ref, unsigned symmetry) {
  // Chosen at compile time, so grids and queries need no molecule overload of SetupRef.
  if constexpr (std::is_base_of_v<KTChem::KTMolBase, Ref>)
    return starts.SetupRef(ref, symmetry);
  else
    return starts.SetupRef(symmetry);
}

} // namespace

// Takes the reference by value: orientation moves this copy, never the caller's object.
template <class Ref> bool KTOverlay::OrientAndSetup(Ref copy) {
  refTrans_.Clear();
  unsigned symmetry = 5;
  // As-is starts skip inertial orientation, leaving refTrans_ as cleared.
  if (dynamic_cast<const KTAsIsStarts*>(starts_.get()) == nullptr)
    symmetry = KTOrientByMomentsOfInertia(copy, refTrans_, symmetryThreshold_);
  // Must follow the orientation, because it maps Cartesian start points through the refTrans_ just
  // computed.
  ResetCartStarts();
  // Short-circuits: when the starts reject the reference, the function is not set up.
  refSet_ = SetupStarts(*starts_, copy, symmetry) && func_->SetupRef(copy);
  return refSet_;
}

bool KTOverlay::SetupRef(const KTChem::KTMolBase& ref) {
  if (!HasHeavyAtom(ref)) {
    KTSystem::KTThrow::Warning("Reference molecule has no atoms.");
    return refSet_ = false;
  }
  if (KTChem::KTGetDimensionFromCoords(ref) != 3) {
    KTSystem::KTThrow::Warning("Reference molecule has no coordinates.");
    return refSet_ = false;
  }
  return OrientAndSetup(KTChem::KTGraphMol(ref));
}

bool KTOverlay::SetupRef(const KTSystem::KTScalarGrid& grid) { return OrientAndSetup(KTSystem::KTScalarGrid(grid)); }

bool KTOverlay::SetupRef(const KTShapeQuery& query) {
  if (query.IsEmpty())
    return refSet_ = false;
  return OrientAndSetup(KTShapeQuery(query));
}

void KTOverlay::ResetCartStarts() {
  auto* cartesian = dynamic_cast<KTCartesianStarts*>(starts_.get());
  if (cartesian == nullptr || cartesian->GetNumStartPoints() == 0)
    return;
  const unsigned n = cartesian->GetNumStartPoints();
  std::vector<double> points(3 * n);
  cartesian->GetStartPoints(points.data());
  // Start points given in the reference's supplied frame are moved by the inverse of refTrans_
  // into the oriented frame that the optimisation works in.
  refTrans_.Inverse().Transform(points.data(), n);
  cartesian->SetStartPoints(points.data(), n);
}

// Returns one result set per fit conformer, each with one score per start. A fit without 3D
// coordinates, or no reference, gives an empty iterator and a warning.
KTSystem::KTIterBase<KTBestOverlayResults>* KTOverlay::Overlay(const KTChem::KTMCMolBase& fit) {
  std::vector<KTBestOverlayResults> output;
  if (KTChem::KTGetDimensionFromCoords(fit) != 3) {
    KTSystem::KTThrow::Warning("Fit molecule has no coordinates.");
    return KTSystem::KTMakeIter(std::move(output));
  }
  if (!refSet_) {
    KTSystem::KTThrow::Warning("Reference is not set.");
    return KTSystem::KTMakeIter(std::move(output));
  }
  // Buffers are sized by the largest atom index, three doubles per atom.
  const unsigned n = fit.GetMaxAtomIdx();
  KTPlatform::KTMallocaPtr<double> coords(3 * static_cast<std::size_t>(n));
  KTPlatform::KTMallocaPtr<double> moved(3 * static_cast<std::size_t>(n));
  // A molecule of one conformer already stands in it; only several need a
  // copy whose active conformer can be switched.
  std::unique_ptr<KTChem::KTMol> copy;
  if (fit.NumConfs() > 1)
    copy = std::make_unique<KTChem::KTMol>(fit);
  const KTChem::KTMCMolBase& conformers = copy ? *copy : fit;
  std::vector<double> starts;
  double optimised[7];
  for (KTChem::KTConfBase* conf : conformers.GetConfs()) {
    if (copy)
      copy->SetActive(conf);
    // Set up per conformer: the fit's self overlap belongs to its geometry.
    adaptor_->Setup(conformers);
    KTBestOverlayResults results;
    KTChem::KTTrans moiTrans;
    // Fills moiTrans for the active conformer; the coordinates are then moved into that frame
    // before the adaptor sees them.
    starts_->Setup(conformers, moiTrans);
    conf->GetCoords(coords.get());
    moiTrans.Transform(coords.get(), n);
    adaptor_->SetCoords(coords.get());
    const unsigned numStarts = starts_->GetNumOfStarts();
    // Seven doubles per start: a quaternion (four) then a translation (three), the layout read
    // back from optimised below.
    starts.resize(7 * static_cast<std::size_t>(numStarts));
    if (numStarts > 0)
      starts_->GetStarts(starts.data());
    for (unsigned s = 0; s < numStarts; ++s) {
      KTBestOverlayScore score;
      // The optimiser minimises, so the value returned is the negated overlap; it is negated back.
      const double v = (*optimizer_)(*adaptor_, &starts[7 * s], optimised);
      score.SetOverlap(static_cast<float>(-v));
      // A single reference is always conformer 0; KTMultiRefOverlay relabels it.
      score.SetRefConfIdx(0);
      score.SetFitConfIdx(conf->GetIdx());
      adaptor_->TransformCoords(optimised, moved.get());
      // Fills further score fields from the fit coordinates in their optimised placement.
      func_->Overlap(moved.get(), score);
      // The fit as supplied -> its inertial frame -> the optimised placement
      // -> the reference's supplied frame, multiplied out once.
      KTChem::KTTrans total(moiTrans);
      total.Add(KTChem::KTQuaternion(optimised[0], optimised[1], optimised[2], optimised[3]));
      total.Add(KTChem::KTTranslation(optimised[4], optimised[5], optimised[6]));
      total.Add(refTrans_);
      double rotation[9], translation[3];
      total.GetAffine(rotation, translation);
      float r[9], t[3];
      for (int i = 0; i < 9; ++i)
        r[i] = static_cast<float>(rotation[i]);
      for (int i = 0; i < 3; ++i)
        t[i] = static_cast<float>(translation[i]);
      score.SetRotMatrix(r);
      score.SetTranslation(t);
      results.AddScore(score);
    }
    output.push_back(std::move(results));
  }
  return KTSystem::KTMakeIter(std::move(output));
}

namespace {

// Takes ownership of results, which are deleted on every return. best is written only on success,
// from the first score of the sort by better.
bool BestOf(KTSystem::KTIterBase<KTBestOverlayResults>* results, KTBestOverlayScore& best,
            const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better) {
  std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayResults>> owned(results);
  if (!owned || !owned->IsValid())
    return false;
  KTSystem::KTIterBase<KTBestOverlayScore>* sorted = nullptr;
  if (!KTSortOverlayScores(sorted, *owned, better, 1, false))
    return false;
  // The sorted iterator is owned from here so that it is freed as well.
  std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayScore>> scores(sorted);
  if (!scores || !scores->IsValid())
    return false;
  best = scores->Current();
  return true;
}

} // namespace

bool KTOverlay::BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                            const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better) {
  return BestOf(Overlay(fit), best, better);
}

// ------------------------------------------------------------------ several references
KTMultiRefOverlay::KTMultiRefOverlay(const KTOverlayOptions& options) : options_(options) {}
// Only options are copied; the copy needs SetupRef before Overlay.
KTMultiRefOverlay::KTMultiRefOverlay(const KTMultiRefOverlay& other) : options_(other.options_) {}

KTMultiRefOverlay& KTMultiRefOverlay::operator=(const KTMultiRefOverlay& other) {
  if (this != &other) {
    ClearPtrs();
    options_ = other.options_;
  }
  return *this;
}

KTMultiRefOverlay::~KTMultiRefOverlay() = default;

void KTMultiRefOverlay::ClearPtrs() { overlays_.clear(); }

// Builds one KTOverlay per conformer of a copy of ref, switching the copy's active conformer. Any
// failure clears every overlay built so far and returns false, so the object is never half set up.
bool KTMultiRefOverlay::SetupRef(const KTChem::KTMCMolBase& ref) {
  ClearPtrs();
  KTChem::KTMol copy(ref);
  unsigned i = 0;
  for (KTChem::KTConfBase* conf : copy.GetConfs()) {
    copy.SetActive(conf);
    auto overlay = std::make_unique<KTOverlay>(options_);
    if (!overlay->SetupRef(copy)) {
      ClearPtrs();
      return false;
    }
    // Conformer indices must run 0, 1, 2, …, because the position in overlays_ becomes the
    // reference conformer index in the results.
    if (conf->GetIdx() != i++) {
      KTSystem::KTThrow::Warning("Cannot use molecule with deleted conformers as reference system.");
      ClearPtrs();
      return false;
    }
    overlays_.push_back(std::move(overlay));
  }
  return true;
}

KTSystem::KTIterBase<KTBestOverlayResults>* KTMultiRefOverlay::Overlay(const KTChem::KTMCMolBase& fit) {
  if (overlays_.empty()) {
    KTSystem::KTThrow::Warning("Reference system not set!");
    return KTSystem::KTMakeIter(std::vector<KTBestOverlayResults>());
  }
  // With one reference conformer the results already carry index 0 and are passed through
  // unchanged.
  if (overlays_.size() == 1)
    return overlays_.front()->Overlay(fit);
  std::vector<KTBestOverlayResults> collected;
  // Result sets are ordered by reference conformer, then by fit conformer: three reference and two
  // fit conformers give six sets, the first two with reference index 0.
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    KTSystem::KTIter<KTBestOverlayResults> sets = overlays_[i]->Overlay(fit);
    for (; sets; ++sets) {
      KTBestOverlayResults relabelled;
      KTSystem::KTIter<KTBestOverlayScore> scores = sets->GetScores();
      for (; scores; ++scores) {
        KTBestOverlayScore score = *scores;
        score.SetRefConfIdx(static_cast<unsigned>(i));
        relabelled.AddScore(score);
      }
      collected.push_back(std::move(relabelled));
    }
  }
  return KTSystem::KTMakeIter(std::move(collected));
}

// Ranks the scores of every reference-fit pair together and keeps the single best.
bool KTMultiRefOverlay::BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                                    const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better) {
  return BestOf(Overlay(fit), best, better);
}

} // namespace KTShape
