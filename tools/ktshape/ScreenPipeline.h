// The screening pipeline of the tool: one reader streams database molecules
// into a bounded queue, worker threads (each with its own overlay objects)
// overlay them on the query, and a bounded collector keeps the best hits.
// With one thread the reader overlays the molecules itself.
// Memory stays bounded by the queue and the hit list whatever the database
// size, and the hits are the same for any number of threads: ties are broken
// by database order.
#pragma once

#include "ReferenceInput.h"

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "platform/chem/Molecule.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KTShapeTool {

/// A queue of at most `capacity` items; Push blocks while full, Pop while empty
/// until Close.
template <class T> class BoundedQueue {
public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  void Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [this] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
  }
  /// False once the queue is closed and empty.
  bool Pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !items_.empty() || closed_; });
    if (items_.empty())
      return false;
    item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

private:
  std::size_t capacity_;
  std::deque<T> items_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable notFull_, notEmpty_;
};

/// One screened database molecule that may become a hit.
struct Hit {
  std::uint64_t position = 0;  ///< database order (0-based, over all --db files)
  std::string title;
  KTShape::KTBestOverlayScore best;
  float rank = 0.0f;           ///< the ranking score of best
  std::vector<KTChem::KTGraphMol> conformers; ///< moved copies, best first, scores as SD data
};

/// Keeps the best `capacity` hits by rank, ties to the earlier position, so
/// the kept set does not depend on the order in which workers deliver.
/// Collectors of shards merge exactly (Merge).
class HitCollector {
public:
  explicit HitCollector(std::size_t capacity) : capacity_(capacity) {}
  /// Whether a hit of this rank and position could still be kept (workers
  /// skip building output molecules for hits that cannot).
  bool WouldKeep(float rank, std::uint64_t position) const;
  void Offer(Hit hit);
  void Merge(HitCollector& other);
  /// The kept hits, best first; the collector is left empty.
  std::vector<Hit> Take();

private:
  struct Better {
    bool operator()(const Hit& a, const Hit& b) const {
      return a.rank > b.rank || (a.rank == b.rank && a.position < b.position);
    }
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::multiset<Hit, Better> hits_;
};

/// What a screen needs to know to score one database molecule.
struct ScreenSettings {
  KTShape::KTOverlayOptions overlay;
  const KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore>* rank = nullptr;
  std::function<float(const KTShape::KTBestOverlayScore&)> rankValue;
  float minScore = -1.0e30f;
  unsigned confsPerHit = 1;
};

/// Per-thread scoring of database molecules against the query.
class ScreenWorker {
public:
  /// False (with a one-line reason) when the query cannot be used.
  bool Setup(const ScreenSettings& settings, const Reference& query, std::string& error);
  /// Scores one molecule; returns false with the reason when it cannot be
  /// used (no 3-D coordinates, no heavy atom, no overlay). Counts its conformers.
  bool Score(const KTChem::KTMol& molecule, std::uint64_t position, HitCollector& hits, std::string& reason);
  /// The same for a molecule of a prepared database: nothing is prepared
  /// again, an unusable one gives its stored reason.
  bool Score(const KTShape::KTPreparedMolecule& record, std::uint64_t position, HitCollector& hits,
             std::string& reason);
  /// The force field database molecules are prepared with (prepared
  /// databases must have been made with the same).
  const KTShape::KTColorForceField& ColorForceField() const { return prep_.GetColorForceField(); }

private:
  bool ScorePrepared(const KTChem::KTMol& original, const KTChem::KTMol& prepared, std::uint64_t position,
                     HitCollector& hits, std::string& reason);

  const ScreenSettings* settings_ = nullptr;
  ReferenceOverlay overlay_;
  KTShape::KTOverlapPrep prep_;
};

} // namespace KTShapeTool
