#include "ScreenPipeline.h"

#include "CommandLine.h"
#include "MoleculeInput.h"
#include "Outputs.h"

#include "platform/system/Throw.h"

#include <algorithm>
#include <atomic>

namespace KTShapeTool {

namespace {

// The library has one report handler for the whole process, but the reader
// and every worker report at the same time. A worker collecting the reports
// of its own overlay through a handler of its own would also take the
// reader's (a read error, a skipped record: lost) and, as workers come and
// go, restore handlers that others have already ended. So, while any worker
// collects, one dispatcher is the handler: it hands each report to the
// collection of the thread that made it, and passes every other thread's
// report on to the handler it replaced.
class WorkerReports : public KTSystem::KTErrorHandlerBase {
public:
  // Collects the reports of the calling thread while it lives.
  class Collection {
  public:
    Collection() { Dispatcher().Enter(&messages_); }
    ~Collection() { Dispatcher().Leave(); }
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    // Errors and warnings on one line, separated by "; ".
    std::string Joined() const {
      std::string text;
      for (const std::string& m : messages_)
        text += (text.empty() ? "" : "; ") + m;
      return text;
    }

  private:
    std::vector<std::string> messages_;
  };

  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override {
    if (threadMessages == nullptr) {
      previous_.load()->Handle(level, message);
      return;
    }
    if (level > KTSystem::KTErrorLevel::Warning)
      return;
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    threadMessages->push_back(line);
  }

private:
  static WorkerReports& Dispatcher() {
    static WorkerReports dispatcher;
    return dispatcher;
  }

  void Enter(std::vector<std::string>* messages) {
    threadMessages = messages;
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler to pass reports on to is known before this one takes
    // over, so a report from another thread never finds it unset.
    if (collections_++ == 0) {
      previous_ = KTSystem::KTGetErrorHandler();
      KTSystem::KTSetErrorHandler(this);
    }
  }

  void Leave() {
    threadMessages = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (--collections_ == 0)
      KTSystem::KTSetErrorHandler(previous_);
  }

  static thread_local std::vector<std::string>* threadMessages;
  std::mutex mutex_;
  unsigned collections_ = 0;
  std::atomic<KTSystem::KTErrorHandlerBase*> previous_{nullptr};
};

thread_local std::vector<std::string>* WorkerReports::threadMessages = nullptr;

} // namespace

// ------------------------------------------------------------------ collector
bool HitCollector::WouldKeep(float rank, std::uint64_t position) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hits_.size() < capacity_)
    return true;
  if (capacity_ == 0)
    return false;
  Hit probe;
  probe.rank = rank;
  probe.position = position;
  return Better()(probe, *hits_.rbegin());
}

void HitCollector::Offer(Hit hit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capacity_ == 0)
    return;
  hits_.insert(std::move(hit));
  if (hits_.size() > capacity_)
    hits_.erase(std::prev(hits_.end()));
}

void HitCollector::Merge(HitCollector& other) {
  for (Hit& hit : other.Take())
    Offer(std::move(hit));
}

std::vector<Hit> HitCollector::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Hit> sorted;
  sorted.reserve(hits_.size());
  while (!hits_.empty()) {
    auto node = hits_.extract(hits_.begin());
    sorted.push_back(std::move(node.value()));
  }
  return sorted;
}

// ------------------------------------------------------------------ worker
bool ScreenWorker::Setup(const ScreenSettings& settings, const Reference& query, std::string& error) {
  settings_ = &settings;
  // KTOverlapPrep's own default, made explicit so that prepared databases
  // can be checked against it before the first molecule.
  prep_.SetColorForceField(KTShape::KTImplicitMillsDean());
  return overlay_.Setup(settings.overlay, query, error);
}

bool ScreenWorker::Score(const KTChem::KTMol& molecule, std::uint64_t position, HitCollector& hits,
                         std::string& reason) {
  reason = UnusableReason(molecule);
  if (!reason.empty())
    return false;
  KTChem::KTMol prepared(molecule);
  prep_.Prep(prepared);
  return ScorePrepared(molecule, prepared, position, hits, reason);
}

bool ScreenWorker::Score(const KTShape::KTPreparedMolecule& record, std::uint64_t position, HitCollector& hits,
                         std::string& reason) {
  reason = record.unusable;
  return reason.empty() && ScorePrepared(record.original, record.prepared, position, hits, reason);
}

bool ScreenWorker::ScorePrepared(const KTChem::KTMol& molecule, const KTChem::KTMol& prepared,
                                 std::uint64_t position, HitCollector& hits, std::string& reason) {
  WorkerReports::Collection reports;
  std::unique_ptr<KTSystem::KTIterBase<KTShape::KTBestOverlayResults>> sets(overlay_.Overlay(prepared));
  KTSystem::KTIterBase<KTShape::KTBestOverlayScore>* ranked = nullptr;
  if (!sets || !sets->IsValid() || !KTShape::KTSortOverlayScores(ranked, *sets, *settings_->rank, 1, false)) {
    reason = "no overlay" + (reports.Joined().empty() ? "" : " (" + reports.Joined() + ")");
    return false;
  }
  KTSystem::KTIter<KTShape::KTBestOverlayScore> scores(ranked);
  Hit hit;
  hit.position = position;
  hit.title = molecule.GetTitle();
  hit.best = *scores;
  hit.rank = settings_->rankValue(hit.best);
  if (hit.rank < settings_->minScore || !hits.WouldKeep(hit.rank, position))
    return true;
  // Best scores per (reference, fit) conformer pair come ranked; keep the
  // first of each fit conformer, up to the number asked for.
  std::vector<unsigned> used;
  for (; scores && hit.conformers.size() < settings_->confsPerHit; ++scores) {
    const unsigned conf = scores->GetFitConfIdx();
    if (std::find(used.begin(), used.end(), conf) != used.end())
      continue;
    used.push_back(conf);
    hit.conformers.push_back(MovedConformerWithScores(molecule, *scores));
  }
  hits.Offer(std::move(hit));
  return true;
}

} // namespace KTShapeTool
