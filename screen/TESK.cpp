/*
 * Screens a stored database of multi-conformer molecules against one reference and returns the
 * best-ranked hits. The reference can be a molecule, each conformer of a multi-conformer molecule
 * in turn, a scalar grid or a shape query. Overlay sets up the reference, Scan collects into a
 * Candidates record the best score of each database molecule that passes every cutoff, and
 * GetResults sorts those candidates by the rank predicate and builds at most -numBestHits results.
 * KTTESKOptions owns its own copies of the rank predicate and the cutoffs. Molecules are copied
 * and, with -performPrep, prepared as they are added, so the database must be filled before
 * Overlay is called.
 */
#include "ktshape/screen.h"

#include "ktshape/colorfunc.h"
#include "ktshape/overlapfunc.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/MolDatabase.h"
#include "platform/system/Sort.h"
#include "platform/system/Throw.h"

#include <algorithm>

namespace KTShape {

// ------------------------------------------------------------------ options
KTTESKOptions::KTTESKOptions() : KTSystem::KTOptions("TESK Options"), rank_(new KTHighestTanimotoCombo()) {
  AddParameter(KTSystem::KTBoolParameter("-useMaxHits", false, "stop the scan once -maxHits hits are found"));
  AddParameter(KTSystem::KTBoolParameter("-performPrep", true,
                                         "prepare the reference and every database molecule for overlap"));
  AddParameter(KTSystem::KTUIntParameter("-maxHits", 500, "hit count that stops the scan with -useMaxHits", 1));
  AddParameter(KTSystem::KTUIntParameter("-numBestHits", 500, "number of hits returned"));
  AddParameter(KTSystem::KTUIntParameter("-confsPerHit", 1, "overlaid conformers returned per hit", 1));
  AddOptions(KTOverlayOptions());
}

// Each predicate is copied through CreateCopy, so the two option objects never share a rank or
// cutoff object.
KTTESKOptions::KTTESKOptions(const KTTESKOptions& other)
    : KTSystem::KTOptions(other), rank_(other.rank_->CreateCopy()) {
  for (const auto& cutoff : other.cutoffs_)
    cutoffs_.emplace_back(cutoff->CreateCopy());
}

KTTESKOptions& KTTESKOptions::operator=(const KTTESKOptions& other) {
  if (this != &other) {
    // Every copy is made before any member of this changes, so a throwing CreateCopy leaves this
    // object untouched.
    KTTESKOptions copy(other);
    KTSystem::KTOptions::operator=(copy);
    rank_ = std::move(copy.rank_);
    cutoffs_ = std::move(copy.cutoffs_);
  }
  return *this;
}

KTTESKOptions::~KTTESKOptions() = default;

// The overlay options live as the nested group that the constructor added, so
// that their parameters are reachable by name through this group.
const KTOverlayOptions& KTTESKOptions::GetOverlayOptions() const {
  return static_cast<const KTOverlayOptions&>(*GetOptions("Shape Overlay Options"));
}

KTOverlayOptions& KTTESKOptions::GetOverlayOptions() {
  return static_cast<KTOverlayOptions&>(*GetOptions("Shape Overlay Options"));
}

void KTTESKOptions::SetOverlayOptions(const KTOverlayOptions& options) { GetOverlayOptions() = options; }

void KTTESKOptions::AddCutoff(const KTSystem::KTUnaryPredicate<KTBestOverlayScore>& cutoff) {
  cutoffs_.emplace_back(cutoff.CreateCopy());
}

bool KTTESKOptions::MeetsCutoff(const KTBestOverlayScore& score) const {
  // With no cutoffs, all_of over an empty list is true, so every score passes.
  return std::all_of(cutoffs_.begin(), cutoffs_.end(), [&score](const auto& cutoff) { return (*cutoff)(score); });
}

void KTTESKOptions::SetRankPredicate(const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& rank) {
  // Passing the stored predicate back in keeps it as it is, with no copy made.
  if (&rank != rank_.get())
    rank_.reset(rank.CreateCopy());
}

// ------------------------------------------------------------------ screening
// A hit candidate: the best score of one database molecule against one
// reference conformer, with the position of its extra-conformer list.
struct KTTESKScore {
  KTBestOverlayScore score;
  std::uint32_t molIdx = 0;
  // Equals the candidate's own position in scores, because extraConfs gains an entry for every
  // candidate whenever it gains any.
  std::uint32_t listIdx = 0;
};

struct KTTESK::Candidates {
  // One flag per database molecule, all false, so each unusable molecule is warned about at most
  // once per Overlay call.
  explicit Candidates(std::size_t databaseSize) : reported(databaseSize, false) {}
  std::vector<KTTESKScore> scores;
  /// Further conformers of a candidate, ranked, at the candidate's listIdx.
  std::vector<std::vector<KTBestOverlayScore>> extraConfs;
  /// Database molecules already reported as giving no score: a
  /// multi-conformer reference scans them once per conformer.
  std::vector<bool> reported;
};

namespace {

// The prepared molecules must match what the overlap function reads: radii
// and colour atoms only when a shape or colour part asks for them.
void ConfigurePrep(KTOverlapPrep& prep, const KTOverlapFuncBase& func) {
  prep.SetKeepHydrogens(false);
  // A combined function supplies both parts. Otherwise the function itself may be a shape or a
  // colour function alone, and the part it lacks is switched off in the prep.
  const auto* combined = dynamic_cast<const KTOverlapFunc*>(&func);
  const KTShapeFunc* shape = combined ? &combined->GetShapeFunc() : dynamic_cast<const KTShapeFunc*>(&func);
  const KTColorFunc* color = combined ? &combined->GetColorFunc() : dynamic_cast<const KTColorFunc*>(&func);
  if (shape != nullptr)
    prep.Initialize(shape->GetShapeOptions());
  else
    prep.SetAssignRadii(false);
  if (color != nullptr)
    prep.Initialize(color->GetColorOptions());
  else
    prep.SetAssignColor(false);
}

// The best score of each conformer of mol, best first, at most `count`: the
// first is the molecule's best, each further one belongs to another conformer.
std::vector<KTBestOverlayScore> RankConformers(KTOverlay& overlay, const KTChem::KTMCMolBase& mol,
                                               const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& rank,
                                               unsigned count) {
  std::vector<KTBestOverlayScore> best;
  std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayResults>> sets(overlay.Overlay(mol));
  KTSystem::KTIterBase<KTBestOverlayScore>* sorted = nullptr;
  // An empty vector tells the caller that the molecule gave no overlay result or no sorted score.
  if (!sets || !KTSortOverlayScores(sorted, *sets, rank, 1, false))
    return best;
  std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayScore>> ranked(sorted);
  // Stops after count scores; -confsPerHit is at least 1, so a molecule with any score yields a
  // non-empty vector.
  for (; ranked && ranked->IsValid() && best.size() < count; ranked->Next())
    best.push_back(ranked->Current());
  return best;
}

// Returns an iterator over no results, so a failed setup still hands the caller an iterator.
KTSystem::KTIterBase<KTTESKResult>* NoResults() { return KTSystem::KTMakeIter(std::vector<KTTESKResult>()); }

} // namespace

// overlay_ is built from the member copy options_, not from the argument, so options_ must already
// be initialized at that point.
KTTESK::KTTESK(const KTTESKOptions& options) : options_(options), overlay_(options_.GetOverlayOptions()) {
  ConfigurePrep(prep_, options_.GetOverlayOptions().GetOverlapFunc());
}

KTTESK::~KTTESK() = default;

unsigned KTTESK::AddMolecule(const KTChem::KTMCMolBase& mol) {
  // The database keeps its own prepared copy, so the caller's molecule is never altered. The
  // returned index is what Scan stores as molIdx.
  auto copy = std::make_unique<KTChem::KTMol>(mol);
  if (options_.GetPerformPrep())
    prep_.Prep(*copy);
  database_.push_back(std::move(copy));
  return NumMolecules() - 1;
}

bool KTTESK::SetDatabase(const KTChem::KTMolDatabase& db) {
  ClearMolecules();
  KTChem::KTMol mol;
  // The whole database is replaced. Indices that cannot be read are skipped, and the call returns
  // true even when no molecule was read.
  for (unsigned i = 0; i < db.GetMaxMolIdx(); ++i)
    if (db.GetMolecule(mol, i)) // a failed read must not add the previous molecule again
      AddMolecule(mol);
  return true;
}

bool KTTESK::SetDatabase(KTChem::ktmolistream& in) {
  KTChem::KTMolDatabase db;
  // Fails only when the stream cannot be opened as a database.
  return db.Open(in) && SetDatabase(db);
}

void KTTESK::ClearMolecules() { database_.clear(); }

bool KTTESK::SetupRef(KTChem::KTGraphMol ref) {
  // ref is taken by value, so the prep changes only this local copy.
  if (options_.GetPerformPrep())
    prep_.Prep(ref);
  return overlay_.SetupRef(ref);
}

// Returns false when the hit limit ends the scan.
bool KTTESK::Scan(std::uint32_t refConfIdx, Candidates& found) {
  const auto& rank = options_.GetRankPredicate();
  const unsigned confsPerHit = options_.GetConfsPerHit();
  for (std::size_t i = 0; i < database_.size(); ++i) {
    // Holds at most confsPerHit scores, best first.
    std::vector<KTBestOverlayScore> ranked = RankConformers(overlay_, *database_[i], rank, confsPerHit);
    if (ranked.empty()) {
      // One unusable molecule must not cost the rest of the database.
      if (!found.reported[i])
        KTSystem::KTThrow::Warning("KTTESK::Overlay: database molecule %zu \"%s\" gave no overlay score (it "
                                   "needs 3-D coordinates); skipped",
                                   i, database_[i]->GetTitle().c_str());
      found.reported[i] = true;
      continue;
    }
    // Every score of this scan, extra conformers included, was scored
    // against this reference conformer.
    for (KTBestOverlayScore& score : ranked)
      score.SetRefConfIdx(refConfIdx);
    // Only the best conformer's score is tested against the cutoffs; the extra conformers come
    // along unchecked.
    if (options_.MeetsCutoff(ranked.front())) {
      const auto listIdx = static_cast<std::uint32_t>(found.scores.size());
      if (confsPerHit > 1)
        found.extraConfs.emplace_back(ranked.begin() + 1, ranked.end());
      // With a multi-conformer reference, one database molecule can become a candidate once for
      // each reference conformer.
      found.scores.push_back({ranked.front(), static_cast<std::uint32_t>(i), listIdx});
    }
    // Checked after every molecule, rejected ones included, and counted across reference
    // conformers. For example, with -maxHits 500 reached at molecule 120 of the first reference
    // conformer, no later molecule or conformer is scanned.
    if (options_.GetUseMaxHits() && found.scores.size() >= options_.GetMaxHits())
      return false;
  }
  return true;
}

KTSystem::KTIterBase<KTTESKResult>* KTTESK::GetResults(Candidates& found) const {
  const auto& rank = options_.GetRankPredicate();
  // rank(a, b) true puts a before b, so the best candidate ends up at index 0.
  KTSystem::hanoisort(found.scores.begin(), found.scores.end(),
                      [&rank](const KTTESKScore& a, const KTTESKScore& b) { return rank(a.score, b.score); });
  const std::size_t count = std::min<std::size_t>(found.scores.size(), options_.GetNumBestHits());
  // Built in place: results hold molecules, which are costly to copy.
  std::vector<KTTESKResult> results(count);
  for (std::size_t k = 0; k < count; ++k) {
    const KTTESKScore& hit = found.scores[k];
    const KTChem::KTMol& mol = *database_[hit.molIdx];
    results[k].InitConf(hit.score, mol);
    // Mirrors the confsPerHit > 1 test in Scan: extraConfs is read only when it was filled.
    if (options_.GetConfsPerHit() >= 2)
      for (const KTBestOverlayScore& extra : found.extraConfs[hit.listIdx])
        results[k].AddScore(extra, mol);
  }
  return KTSystem::KTMakeIter(std::move(results));
}

KTSystem::KTIterBase<KTTESKResult>* KTTESK::Overlay(const KTChem::KTMolBase& ref) {
  if (!SetupRef(KTChem::KTGraphMol(ref)))
    return NoResults();
  Candidates found(database_.size());
  // The result of Scan is ignored here: a hit limit only ends the scan early, and the hits found
  // so far are still returned.
  Scan(0, found);
  return GetResults(found);
}

KTSystem::KTIterBase<KTTESKResult>* KTTESK::Overlay(const KTChem::KTMCMolBase& ref) {
  Candidates found(database_.size());
  KTChem::KTGraphMol single(ref);
  // Each conformer's coordinates are loaded into one graph molecule in turn, and the scores are
  // tagged with that conformer's own index.
  for (const KTChem::KTConfBase* conf : ref.GetConfs()) {
    single.SetCoords(conf->GetCoords());
    // A conformer whose setup fails is skipped. A hit limit ends the scan for all remaining
    // conformers.
    if (SetupRef(single) && !Scan(conf->GetIdx(), found))
      break;
  }
  return GetResults(found);
}

template <class Ref> KTSystem::KTIterBase<KTTESKResult>* KTTESK::OverlayAsGiven(const Ref& ref) {
  // Grids and queries go to the overlay as given, with no prep step.
  if (!overlay_.SetupRef(ref))
    return NoResults();
  Candidates found(database_.size());
  Scan(0, found);
  return GetResults(found);
}

KTSystem::KTIterBase<KTTESKResult>* KTTESK::Overlay(const KTSystem::KTScalarGrid& grid) {
  return OverlayAsGiven(grid);
}

KTSystem::KTIterBase<KTTESKResult>* KTTESK::Overlay(const KTShapeQuery& query) { return OverlayAsGiven(query); }

// ------------------------------------------------------------------ one fit
bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                   const KTTESKOptions& options) {
  // Builds a complete screener with a copy of the options for every call.
  KTTESK tesk(options);
  tesk.AddMolecule(fit);
  KTSystem::KTIter<KTTESKResult> hits = tesk.Overlay(ref);
  // False when the fit gave no score or failed a cutoff.
  if (!hits)
    return false;
  // Takes the first result, which is the best ranked.
  result = *hits;
  return true;
}

bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMolBase& ref, const KTChem::KTMCMolBase& fit,
                   const KTTESKOptions& options) {
  // The reference is wrapped as a molecule with its single conformer.
  return KTTESKOverlay(result, KTChem::KTMol(ref), fit, options);
}

bool KTTESKOverlay(KTTESKResult& result, const KTChem::KTMolBase& ref, const KTChem::KTMolBase& fit,
                   const KTTESKOptions& options) {
  return KTTESKOverlay(result, KTChem::KTMol(ref), KTChem::KTMol(fit), options);
}

} // namespace KTShape
