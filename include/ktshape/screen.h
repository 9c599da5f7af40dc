// Screening: overlays every molecule of an in-memory multi-conformer database
// onto one reference (a molecule, each conformer of a molecule, a grid or a
// shape query) and returns the best-scoring molecules as hits, moved onto the
// reference and carrying their scores as SD data.
#pragma once

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "ktshape/results.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Options.h"
#include "platform/system/Predicates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KTChem {
class KTMolDatabase;
class ktmolistream;
} // namespace KTChem
namespace KTSystem {
class KTScalarGrid;
}

namespace KTShape {

class KTShapeQuery;

/// Screening options ("TESK Options"): "-useMaxHits" (default false) stops the
/// scan once "-maxHits" (default 500) candidates are found; "-performPrep"
/// (default true) prepares the reference and every database molecule;
/// "-numBestHits" (default 500) hits are returned with "-confsPerHit"
/// (default 1) overlaid conformers each. The overlay options ("Shape Overlay
/// Options": function, starts, "-maxSteps") are a nested group, so every
/// parameter can be set by name on this object. Hits are ranked by a binary
/// predicate (default KTHighestTanimotoCombo) and must pass every cutoff
/// (none by default). Copies are deep.
class KTTESKOptions : public KTSystem::KTOptions {
public:
  KTTESKOptions();
  KTTESKOptions(const KTTESKOptions& other);
  KTTESKOptions& operator=(const KTTESKOptions& other);
  ~KTTESKOptions() override;
  /// A deep copy; the caller owns it.
  KTTESKOptions* CreateCopy() const override { return new KTTESKOptions(*this); }

  bool GetUseMaxHits() const { return GetBool("-useMaxHits"); }
  bool SetUseMaxHits(bool use) { return SetBool("-useMaxHits", use); }
  bool GetPerformPrep() const { return GetBool("-performPrep"); }
  bool SetPerformPrep(bool prep) { return SetBool("-performPrep", prep); }
  /// False (with a warning, unchanged) for 0.
  unsigned GetMaxHits() const { return GetUInt("-maxHits"); }
  bool SetMaxHits(unsigned hits) { return SetUInt("-maxHits", hits); }
  unsigned GetNumBestHits() const { return GetUInt("-numBestHits"); }
  bool SetNumBestHits(unsigned hits) { return SetUInt("-numBestHits", hits); }
  /// False (with a warning, unchanged) for 0.
  unsigned GetConfsPerHit() const { return GetUInt("-confsPerHit"); }
  bool SetConfsPerHit(unsigned confs) { return SetUInt("-confsPerHit", confs); }

  const KTOverlayOptions& GetOverlayOptions() const;
  KTOverlayOptions& GetOverlayOptions();
  /// Replaces the overlay options by a copy.
  void SetOverlayOptions(const KTOverlayOptions& options);

  /// Appends a copy of the cutoff.
  void AddCutoff(const KTSystem::KTUnaryPredicate<KTBestOverlayScore>& cutoff);
  /// True when every cutoff accepts the score (checked in the order added,
  /// stopping at the first refusal); true when there are none.
  bool MeetsCutoff(const KTBestOverlayScore& score) const;
  /// Replaces the rank predicate by a copy; rank(a, b) says a is the better hit.
  void SetRankPredicate(const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& rank);
  const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& GetRankPredicate() const { return *rank_; }

private:
  std::unique_ptr<KTSystem::KTBinaryPredicate<KTBestOverlayScore>> rank_;
  std::vector<std::unique_ptr<KTSystem::KTUnaryPredicate<KTBestOverlayScore>>> cutoffs_;
};

/// One hit: its best score, the best conformer moved onto the reference
/// (GetOverlayConf, titled "<title>_<conformer index>") and, for several
/// conformers per hit, all returned conformers moved onto the reference, best
/// first (GetOverlayConfs). Each conformer carries its scores as SD data
/// ("RefConfIdx", "FitConfIdx", "RefSelfOverlap", "FitSelfOverlap", "Overlap",
/// "ShapeTanimoto" and, when the fit has colour, "RefSelfColor",
/// "FitSelfColor", "ColorScore", "ColorTanimoto"), in fixed notation with 6
/// decimals. A plain value: copy it freely.
class KTTESKResult {
public:
  /// The best score (shape in Angstrom^3); all zero before InitConf.
  const KTBestOverlayScore& GetScore() const { return score_; }
  const KTChem::KTGraphMol& GetOverlayConf() const { return overlayConf_; }
  const KTChem::KTMol& GetOverlayConfs() const { return overlayConfs_; }

  /// Starts the hit from score and the molecule it was scored on: copies the
  /// conformer score.GetFitConfIdx() of mol, titles it, moves it by the
  /// score's transform and tags it; GetOverlayConfs() then holds that one
  /// conformer. False (after a KTThrow error, nothing changed) when mol has
  /// no such conformer.
  bool InitConf(const KTBestOverlayScore& score, const KTChem::KTMCMolBase& mol);
  /// Appends conformer score.GetFitConfIdx() of mol, moved and tagged, to
  /// GetOverlayConfs(); on a result not yet started it is InitConf. False
  /// (after a KTThrow error, nothing changed) when mol has no such conformer.
  bool AddScore(const KTBestOverlayScore& score, const KTChem::KTMCMolBase& mol);
  /// Writes the scores of score as SD data on the active conformer of mol.
  void TagScores(KTChem::KTMolBase& mol, const KTBestOverlayScore& score) const;
  /// Writes one SD data item on the active conformer of mol, value in fixed
  /// notation with 6 decimals.
  void SetConfData(KTChem::KTMolBase& mol, const std::string& tag, double value) const;

private:
  KTBestOverlayScore score_;
  KTChem::KTGraphMol overlayConf_;
  KTChem::KTMol overlayConfs_;
};

/// Screens an in-memory database against one reference at a time:
///   KTTESK tesk(options);
///   tesk.SetDatabase(moleculeStream);          // or AddMolecule, one by one
///   for (KTSystem::KTIter<KTTESKResult> hit = tesk.Overlay(reference); hit; ++hit)
///     Write(hit->GetOverlayConf());
/// Molecules are prepared once when added; each Overlay call sets a new
/// reference and scans the whole database. A database molecule that gives no
/// score (no 3-D coordinates) is reported with its index and title and
/// skipped. One object serves one thread; it cannot be copied.
class KTTESK {
public:
  explicit KTTESK(const KTTESKOptions& options = KTTESKOptions());
  ~KTTESK();
  KTTESK(const KTTESK&) = delete;
  KTTESK& operator=(const KTTESK&) = delete;

  /// Appends a copy of mol (all conformers), prepared when "-performPrep" is
  /// set; returns its database index.
  unsigned AddMolecule(const KTChem::KTMCMolBase& mol);
  /// Replaces the database by every molecule of db, in index order; true.
  bool SetDatabase(const KTChem::KTMolDatabase& db);
  /// Replaces the database by every molecule of the stream; false, with the
  /// database unchanged, when the stream cannot be read (see
  /// KTMolDatabase::Open).
  bool SetDatabase(KTChem::ktmolistream& in);
  void ClearMolecules();
  unsigned NumMolecules() const { return static_cast<unsigned>(database_.size()); }
  const KTTESKOptions& GetOptions() const { return options_; }

  /// The hits against a reference, best first, at most "-numBestHits". The
  /// caller owns the iterator; it is empty when the reference cannot be set
  /// up or no database molecule passes. The molecule form uses
  /// ref's active conformer; the multi-conformer form scans once per
  /// reference conformer (a database molecule can then be a hit once per
  /// conformer, with RefConfIdx telling which) and skips conformers that
  /// cannot be set up. Grids and queries are used as given, never prepared.
  KTSystem::KTIterBase<KTTESKResult>* Overlay(const KTChem::KTMolBase& ref);
  KTSystem::KTIterBase<KTTESKResult>* Overlay(const KTChem::KTMCMolBase& ref);
  KTSystem::KTIterBase<KTTESKResult>* Overlay(const KTSystem::KTScalarGrid& grid);
  KTSystem::KTIterBase<KTTESKResult>* Overlay(const KTShapeQuery& query);

private:
  struct Candidates;
  bool SetupRef(KTChem::KTGraphMol ref);
  bool Scan(std::uint32_t refConfIdx, Candidates& found);
  KTSystem::KTIterBase<KTTESKResult>* GetResults(Candidates& found) const;
  template <class Ref> KTSystem::KTIterBase<KTTESKResult>* OverlayAsGiven(const Ref& ref);

  KTTESKOptions options_;
  std::vector<std::unique_ptr<KTChem::KTMol>> database_;
  KTOverlay overlay_;
  KTOverlapPrep prep_;
};

/// Overlays one fit molecule (all its conformers) onto a reference (every
/// conformer of a multi-conformer one) and stores the best hit in result.
/// False, with result unchanged, when there is none (the reference or the
/// fit cannot be used, or the options' cutoffs refuse it).
bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                   const KTTESKOptions& options = KTTESKOptions());
bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMolBase& ref, const KTChem::KTMCMolBase& fit,
                   const KTTESKOptions& options = KTTESKOptions());
bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMolBase& ref, const KTChem::KTMolBase& fit,
                   const KTTESKOptions& options = KTTESKOptions());

} // namespace KTShape
