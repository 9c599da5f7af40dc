/*
 * Keeps the deprecated KTBestOverlay and KTOverlap working on top of the newer overlay classes.
 * Both prepare each molecule themselves before handing it on. KTBestOverlay rebuilds its inner
 * KTOverlay whenever the force field or colour setting changes, then sets the stored reference up
 * again. KTOverlap builds a fresh exact shape function for every call.
 */
#include "ktshape/legacy.h"

#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/overlapfunc.h"
#include "ktshape/prep.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

namespace KTShape {

namespace {

// Works on a copy, so the caller's molecule is never changed by preparation.
KTChem::KTGraphMol Prepared(const KTChem::KTMolBase& mol, const KTColorForceField& cff) {
  KTChem::KTGraphMol copy(mol);
  KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  prep.Prep(copy);
  return copy;
}

} // namespace

KTBestOverlay::KTBestOverlay() {
  KTSystem::KTThrow::WarningOnce("KTBestOverlay has been deprecated please use a derivative of KTOverlay instead!");
  Rebuild();
}

// A type counts only if a force field can be initialised with it; on failure the old type and
// overlay stay.
bool KTBestOverlay::SetColorForceField(unsigned type) {
  KTColorForceField probe;
  if (!probe.Init(type))
    return false;
  forceField_ = type;
  Rebuild();
  return true;
}

void KTBestOverlay::SetColorOptimize(bool on) {
  colorOptimize_ = on;
  Rebuild();
}

// A new KTOverlay starts without a reference, so the stored one is set up again whenever the
// options change.
void KTBestOverlay::Rebuild() {
  KTOverlayOptions options;
  if (colorOptimize_) {
    KTColorOptions colorOptions;
    colorOptions.SetColorForceField(forceField_);
    options.SetOverlapFunc(KTOverlapFunc(KTGridShapeFunc(KTShapeOptions()), KTExactColorFunc(colorOptions)));
  } else {
    options.SetOverlapFunc(KTGridShapeFunc(KTShapeOptions()));
  }
  overlay_ = std::make_unique<KTOverlay>(options);
  if (ref_)
    SetRefMol(*ref_);
}

// The unprepared copy is kept so that Rebuild can prepare it again under a different force field.
bool KTBestOverlay::SetRefMol(const KTChem::KTMolBase& ref) {
  KTColorForceField cff;
  cff.Init(forceField_);
  ref_ = std::make_unique<KTChem::KTGraphMol>(ref);
  return overlay_->SetupRef(Prepared(ref, cff));
}

// The fit is copied and prepared with the current force field on every call; the caller's molecule
// is left as it was.
KTSystem::KTIterBase<KTBestOverlayResults>* KTBestOverlay::Overlay(const KTChem::KTMCMolBase& fit) {
  KTColorForceField cff;
  cff.Init(forceField_);
  KTChem::KTMol prepared(fit);
  KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  prep.Prep(prepared);
  return overlay_->Overlay(prepared);
}

KTOverlap::KTOverlap() {
  KTSystem::KTThrow::WarningOnce("KTOverlap has been deprecated please use a derivative of KTShapeFunc instead!");
}

bool KTOverlap::SetRefMol(const KTChem::KTMolBase& ref) {
  ref_ = std::make_unique<KTChem::KTGraphMol>(Prepared(ref, KTImplicitMillsDean()));
  return true;
}

// False until SetRefMol has run; each call sets up a new exact shape function on the stored
// reference.
bool KTOverlap::Overlap(const KTChem::KTMolBase& fit, KTOverlapResults& results) {
  if (!ref_)
    return false;
  KTExactShapeFunc function;
  function.SetupRef(*ref_);
  return function.Overlap(Prepared(fit, KTImplicitMillsDean()), results);
}

} // namespace KTShape
