// Streaming screens: databases far larger than memory screened against one
// reference. One reader streams molecules (SD, MOL2, SMILES files or prepared
// databases) through a bounded queue to worker threads, each with its own
// overlay objects, and a bounded collector keeps the best hits. Memory stays
// bounded by the queue and the hit list whatever the database size, and the
// hits are the same for any number of threads: ties are broken by database
// order.
//
//   KTStreamingScreen screen(settings);
//   screen.SetReference(reference, error);
//   screen.AddDatabase("library.sdf.gz", error);
//   screen.Run();
//   for (const KTScreenHit& hit : screen.TakeHits()) ...
#pragma once

#include "ktshape/overlay.h"
#include "ktshape/query.h"
#include "ktshape/results.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Predicates.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KTChem {
class ktmolistream;
} // namespace KTChem

namespace KTShape {

class KTColorForceField;
class KTPreparedDatabaseReader;
struct KTPreparedMolecule;

/// The score names, in the order hits and tables carry them; also the SD
/// data tags of written hits.
const std::vector<std::string>& KTScoreColumns();
/// The values of KTScoreColumns() for one score, as text (7 significant
/// digits for the reals).
std::vector<std::string> KTScoreValues(const KTBestOverlayScore& score);
/// The user's molecule (its own atoms and hydrogens, no preparation
/// artefacts) at the score's fit conformer, moved onto the reference by the
/// score's transform, with the score columns as SD data.
KTChem::KTGraphMol KTMovedConformerWithScores(const KTChem::KTMCMolBase& original, const KTBestOverlayScore& score);

/// What molecules are compared with: every conformer of a prepared molecule,
/// or a shape query.
struct KTScreenReference {
  bool isQuery = false;
  KTChem::KTMol molecule;
  KTShapeQuery query;
};

/// Overlays onto every conformer of a reference molecule, or onto a query.
/// One per thread, like the library's overlays.
class KTReferenceOverlay {
public:
  /// False with a one-line reason when the reference cannot be used.
  bool Setup(const KTOverlayOptions& options, const KTScreenReference& ref, std::string& error);
  /// After a successful Setup only. Result sets with RefConfIdx set (0 for a
  /// query); the caller owns the iterator.
  KTSystem::KTIterBase<KTBestOverlayResults>* Overlay(const KTChem::KTMCMolBase& fit);
  bool BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                   const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better);

private:
  std::unique_ptr<KTMultiRefOverlay> molecule_;
  std::unique_ptr<KTOverlay> query_;
};

/// One screened database molecule that made the hit list.
struct KTScreenHit {
  std::uint64_t position = 0; ///< order among the molecules this screen read (0-based, over all databases)
  /// Where the molecule lies, the same in every shard of a screen: its
  /// database (0-based, in the order added) and, in it, the byte offset of
  /// its first record for an SD file or its index for other files. Ties of
  /// rank go to the earlier place, which is the earlier position.
  std::uint32_t database = 0;
  std::uint64_t offset = 0;
  std::string title;
  KTBestOverlayScore best;
  float rank = 0.0f; ///< the ranking score of best
  std::vector<KTChem::KTGraphMol> conformers; ///< moved copies, best first, scores as SD data
};

/// Keeps the best `capacity` hits by rank, ties to the earlier position, so
/// the kept set does not depend on the order in which workers deliver.
/// Collectors of parts of a screen merge exactly (Merge).
class KTHitCollector {
public:
  explicit KTHitCollector(std::size_t capacity) : capacity_(capacity) {}
  /// Whether a hit of this rank and position could still be kept (workers
  /// skip building output molecules for hits that cannot).
  bool WouldKeep(float rank, std::uint32_t database, std::uint64_t offset) const;
  void Offer(KTScreenHit hit);
  void Merge(KTHitCollector& other);
  /// The kept hits, best first; the collector is left empty.
  std::vector<KTScreenHit> Take();

private:
  struct Better {
    bool operator()(const KTScreenHit& a, const KTScreenHit& b) const {
      if (a.rank != b.rank)
        return a.rank > b.rank;
      return a.database != b.database ? a.database < b.database : a.offset < b.offset;
    }
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::multiset<KTScreenHit, Better> hits_;
};

/// How a streaming screen scores and what it keeps.
struct KTScreenSettings {
  KTOverlayOptions overlay;
  /// Orders overlays of one molecule and hits (default: highest Tanimoto
  /// combo); rankValue is the number hits are ranked by, consistent with it.
  std::shared_ptr<const KTSystem::KTBinaryPredicate<KTBestOverlayScore>> rank;
  std::function<float(const KTBestOverlayScore&)> rankValue;
  float minScore = -1.0e30f;  ///< hits must rank at least this
  std::size_t hits = 100;     ///< size of the hit list
  unsigned confsPerHit = 1;   ///< overlaid conformers kept per hit
  unsigned threads = 1;       ///< scoring threads; with one, the reader scores too
  /// Screen only shard `shard` (1 to `shards`) of the databases: contiguous
  /// runs of blocks of a prepared database, of bytes of an SD file (cut
  /// between molecules). The shards of a screen hold every molecule once,
  /// and their hit lists merge into the screen's own (KTHitCollector).
  unsigned shard = 1, shards = 1;
};

/// Counters of a running screen, updated by its threads; read them from any
/// thread (a progress display).
struct KTScreenProgress {
  std::atomic<std::uint64_t> molecules{0}, conformers{0}, skipped{0};
  std::atomic<std::uint64_t> bytesRead{0}, bytesTotal{0};
};

/// A screen of one or more databases against one reference.
class KTStreamingScreen {
public:
  /// Called from any screening thread, one call at a time, for every
  /// database molecule that cannot be screened.
  using SkipHandler =
      std::function<void(const std::string& title, std::uint64_t position, const std::string& reason)>;

  explicit KTStreamingScreen(KTScreenSettings settings);
  ~KTStreamingScreen();
  KTStreamingScreen(const KTStreamingScreen&) = delete;
  KTStreamingScreen& operator=(const KTStreamingScreen&) = delete;

  /// Sets up one overlay per thread on the reference (prepared as it is
  /// given); false with a one-line reason when it cannot be used.
  bool SetReference(const KTScreenReference& reference, std::string& error);
  /// Opens a database (molecule file, or a prepared database made with the
  /// force field this screen perceives colour with); false with a one-line
  /// reason. Every database should be added before Run. A sharded screen
  /// takes SD files (.gz too: read from the start, parsed in its shard
  /// only) and prepared databases.
  bool AddDatabase(const std::string& path, std::string& error);
  void SetSkipHandler(SkipHandler handler) { onSkip_ = std::move(handler); }
  /// The force field database molecules are prepared with.
  const KTColorForceField& ColorForceField() const;

  /// Screens every database, blocking until done. Read errors are reported
  /// through KTThrow by the reading thread; the rest of the databases is
  /// still screened.
  void Run();
  const KTScreenProgress& Progress() const { return progress_; }
  /// Database molecules screened (read and overlaid).
  std::uint64_t Screened() const { return progress_.molecules - progress_.skipped; }
  /// Records that could not be read, and whether some database failed to read to its end.
  std::uint64_t Unreadable() const { return unreadable_; }
  bool ReadFailed() const { return readFailed_; }
  /// The hits, best first; the screen's list is left empty.
  std::vector<KTScreenHit> TakeHits() { return hits_.Take(); }

private:
  struct Database;
  struct Place;
  struct Job;
  class Worker;
  class SharedMolecules;
  void Process(Worker& worker, const Job& job, SharedMolecules& shared);
  void Score(Worker& worker, const KTPreparedMolecule& record, const Place& place);
  void Count(bool scored, const KTChem::KTMCMolBase& molecule, const Place& place, const std::string& reason);
  void ReadPrepared(const KTPreparedDatabaseReader& database, std::uint32_t number, std::uint64_t& position,
                    const std::function<void(Job&)>& dispatch);
  void ReadMolecules(KTChem::ktmolistream& database, std::uint32_t number, std::uint64_t& position,
                     const std::function<void(Job&)>& dispatch);

  KTScreenSettings settings_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Database> databases_;
  KTHitCollector hits_;
  KTScreenProgress progress_;
  SkipHandler onSkip_;
  std::mutex skipMutex_;
  std::atomic<std::uint64_t> unreadable_{0};
  std::atomic<bool> readFailed_{false};
};

} // namespace KTShape
