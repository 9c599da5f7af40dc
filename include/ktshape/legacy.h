// The older overlay interface, kept for callers written against it: a
// single-class overlay engine and a single-call shape overlap. Each warns once
// per process that it is deprecated; new code uses KTOverlay and the overlap
// functions directly.
#pragma once

#include "ktshape/color.h"
#include "ktshape/overlay.h"
#include "platform/chem/Molecule.h"

#include <memory>

namespace KTShape {

/// The older overlay engine: takes unprepared molecules, prepares copies
/// itself, and overlays with the default starts. Deprecated: use KTOverlay.
class KTBestOverlay {
public:
  KTBestOverlay();
  /// A built-in colour force field by number (KTColorFFType); false for an
  /// unknown number.
  bool SetColorForceField(unsigned type);
  /// Whether colour takes part in the optimisation (default off).
  void SetColorOptimize(bool on);
  /// The reference (its active conformer). False when it cannot be used.
  bool SetRefMol(const KTChem::KTMolBase& ref);
  /// One result set per fit conformer; the caller owns the iterator (empty
  /// without a reference).
  KTSystem::KTIterBase<KTBestOverlayResults>* Overlay(const KTChem::KTMCMolBase& fit);

private:
  void Rebuild();
  unsigned forceField_ = KTColorFFType::ImplicitMillsDean;
  bool colorOptimize_ = false;
  std::unique_ptr<KTChem::KTGraphMol> ref_;
  std::unique_ptr<KTOverlay> overlay_;
};

/// The older single-call shape overlap of a fit against a reference, in
/// place, with default shape settings. Deprecated: use a KTShapeFunc.
class KTOverlap {
public:
  KTOverlap();
  bool SetRefMol(const KTChem::KTMolBase& ref);
  /// Fills the shape fields of results; false without a reference.
  bool Overlap(const KTChem::KTMolBase& fit, KTOverlapResults& results);

private:
  std::unique_ptr<KTChem::KTGraphMol> ref_;
};

} // namespace KTShape
