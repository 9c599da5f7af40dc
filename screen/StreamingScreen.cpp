#include "ktshape/streaming.h"

#include "ktshape/color.h"
#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/BoundedQueue.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

namespace KTShape {

// ------------------------------------------------------------------ hit molecules
const std::vector<std::string>& KTScoreColumns() {
  static const std::vector<std::string> columns = {
      "RefConfIdx", "FitConfIdx",     "ShapeTanimoto", "ColorTanimoto", "TanimotoCombo",
      "ComboScore", "Overlap",        "RefSelfOverlap", "FitSelfOverlap", "ColorScore",
      "RefSelfColor", "FitSelfColor", "RefTversky",     "FitTversky"};
  return columns;
}

std::vector<std::string> KTScoreValues(const KTBestOverlayScore& s) {
  const float reals[] = {s.GetShapeTanimoto(), s.GetColorTanimoto(), s.GetTanimotoCombo(), s.GetComboScore(),
                         s.GetOverlap(),       s.GetRefSelfOverlap(), s.GetFitSelfOverlap(), s.GetColorScore(),
                         s.GetRefSelfColor(),  s.GetFitSelfColor(),   s.GetRefTversky(),     s.GetFitTversky()};
  std::vector<std::string> values = {std::to_string(s.GetRefConfIdx()), std::to_string(s.GetFitConfIdx())};
  char buffer[32];
  for (float v : reals) {
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v));
    values.emplace_back(buffer);
  }
  return values;
}

KTChem::KTGraphMol KTMovedConformerWithScores(const KTChem::KTMCMolBase& original, const KTBestOverlayScore& score) {
  KTChem::KTMol copy(original);
  for (KTChem::KTConfBase* conf : copy.GetConfs())
    if (conf->GetIdx() == score.GetFitConfIdx())
      copy.SetActive(conf);
  KTChem::KTGraphMol out(copy);
  score.Transform(out);
  const std::vector<std::string>& columns = KTScoreColumns();
  const std::vector<std::string> values = KTScoreValues(score);
  for (std::size_t i = 0; i < columns.size(); ++i)
    KTChem::KTSetSDData(out, columns[i], values[i]);
  return out;
}

namespace {

// The library has one report handler for the whole process, but a screen's
// reader and workers report at the same time. A worker collecting the
// reports of its own overlay through a handler of its own would also take the
// reader's (a read error, a skipped record: lost) and, as workers come and
// go, restore handlers that others have already ended. So, while any thread
// collects, one dispatcher is the handler: it hands each report to the
// collection of the thread that made it, and passes every other thread's
// report on to the handler it replaced.
class ThreadReports : public KTSystem::KTErrorHandlerBase {
public:
  // Collects the errors and warnings of the calling thread while it lives.
  class Collection {
  public:
    Collection() { Dispatcher().Enter(&messages_); }
    ~Collection() { Dispatcher().Leave(); }
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    // The reports on one line, separated by "; ".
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
  static ThreadReports& Dispatcher() {
    static ThreadReports dispatcher;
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

thread_local std::vector<std::string>* ThreadReports::threadMessages = nullptr;

// " (reports)" when there are any.
std::string InParentheses(const std::string& text) { return text.empty() ? text : " (" + text + ")"; }

bool IsPreparedDatabase(const std::string& path) {
  const std::string extension = ".ktdb";
  return (path.size() >= extension.size() &&
          path.compare(path.size() - extension.size(), extension.size(), extension) == 0) ||
         KTPreparedDatabaseReader::IsPreparedDatabase(path);
}

std::string DescribeForceField(const KTColorForceField& cff) {
  const std::string name = KTBuiltinColorForceFieldName(cff);
  return name.empty() ? std::string("a custom force field (\"") + cff.GetTitle() + "\")" : name;
}

} // namespace

// ------------------------------------------------------------------ reference overlay
bool KTReferenceOverlay::Setup(const KTOverlayOptions& options, const KTScreenReference& ref, std::string& error) {
  molecule_.reset();
  query_.reset();
  ThreadReports::Collection reports;
  bool ok = false;
  if (ref.isQuery) {
    query_ = std::make_unique<KTOverlay>(options);
    ok = query_->SetupRef(ref.query);
  } else {
    molecule_ = std::make_unique<KTMultiRefOverlay>(options);
    ok = molecule_->SetupRef(ref.molecule);
  }
  if (!ok)
    error = "cannot use the reference: " + reports.Joined();
  return ok;
}

KTSystem::KTIterBase<KTBestOverlayResults>* KTReferenceOverlay::Overlay(const KTChem::KTMCMolBase& fit) {
  return query_ ? query_->Overlay(fit) : molecule_->Overlay(fit);
}

bool KTReferenceOverlay::BestOverlay(KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                                     const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& better) {
  return query_ ? query_->BestOverlay(best, fit, better) : molecule_->BestOverlay(best, fit, better);
}

// ------------------------------------------------------------------ collector
bool KTHitCollector::WouldKeep(float rank, std::uint32_t database, std::uint64_t offset) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hits_.size() < capacity_)
    return true;
  if (capacity_ == 0)
    return false;
  KTScreenHit probe;
  probe.rank = rank;
  probe.database = database;
  probe.offset = offset;
  return Better()(probe, *hits_.rbegin());
}

void KTHitCollector::Offer(KTScreenHit hit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capacity_ == 0)
    return;
  hits_.insert(std::move(hit));
  if (hits_.size() > capacity_)
    hits_.erase(std::prev(hits_.end()));
}

void KTHitCollector::Merge(KTHitCollector& other) {
  for (KTScreenHit& hit : other.Take())
    Offer(std::move(hit));
}

std::vector<KTScreenHit> KTHitCollector::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KTScreenHit> sorted;
  sorted.reserve(hits_.size());
  while (!hits_.empty()) {
    auto node = hits_.extract(hits_.begin());
    sorted.push_back(std::move(node.value()));
  }
  return sorted;
}

// ------------------------------------------------------------------ the screen
// One --db file: molecules as text, or a prepared database.
struct KTStreamingScreen::Database {
  std::unique_ptr<KTChem::ktmolistream> molecules;
  std::unique_ptr<KTPreparedDatabaseReader> prepared;
};

// Where a molecule is: its order in this screen, and its place (see KTScreenHit).
struct KTStreamingScreen::Place {
  std::uint64_t position = 0;
  std::uint32_t database = 0;
  std::uint64_t offset = 0;
};

// One molecule of a molecule file, or one block of a prepared database
// (the place is then that of its first molecule).
struct KTStreamingScreen::Job {
  Place place;
  KTChem::KTMol molecule;
  const KTPreparedDatabaseReader* prepared = nullptr;
  std::size_t block = 0;
};

// Molecules of decoded blocks of prepared databases, open to every worker:
// the worker that decodes a block shares its molecules, so that the last
// blocks of a screen do not leave the other workers idle.
class KTStreamingScreen::SharedMolecules {
public:
  struct Item {
    Place place;
    KTPreparedMolecule record;
  };
  // A block has been handed out; workers that run out of work wait for its
  // molecules until it is shared.
  void BlockPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
  }
  void Share(std::vector<KTPreparedMolecule>& records, const Place& first) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < records.size(); ++i)
      items_.push_back({{first.position + i, first.database, first.offset + i}, std::move(records[i])});
    --pending_;
    changed_.notify_all();
  }
  // A waiting molecule, at once; false when there is none.
  bool TryTake(Item& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    return PopFront(item);
  }
  // A molecule, waiting while a block is still being decoded; false once
  // none is left and none will come.
  bool Take(Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !items_.empty() || pending_ == 0; });
    return PopFront(item);
  }

private:
  bool PopFront(Item& item) {
    if (items_.empty())
      return false;
    item = std::move(items_.front());
    items_.pop_front();
    return true;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  std::size_t pending_ = 0;
};

// Scores database molecules against the reference, one thread's share.
class KTStreamingScreen::Worker {
public:
  Worker(const KTScreenSettings& settings, KTHitCollector& hits) : settings_(settings), hits_(hits) {
    // KTOverlapPrep's own default, made explicit so that prepared databases
    // can be checked against it before the first molecule.
    prep_.SetColorForceField(KTImplicitMillsDean());
    // A shape function alone never looks at colour atoms: perceiving them
    // would be most of the work of preparing a molecule.
    prep_.SetAssignColor(dynamic_cast<const KTShapeFunc*>(&settings.overlay.GetOverlapFunc()) == nullptr);
  }

  bool Setup(const KTScreenReference& reference, std::string& error) {
    return overlay_.Setup(settings_.overlay, reference, error);
  }
  const KTColorForceField& ColorForceField() const { return prep_.GetColorForceField(); }

  // Scores one molecule; false with the reason when it cannot be used (no
  // 3-D coordinates, no heavy atom, no overlay).
  bool Score(const KTChem::KTMol& molecule, const Place& place, std::string& reason) {
    reason = KTUnusableForOverlay(molecule);
    if (!reason.empty())
      return false;
    prepared_ = molecule;
    prep_.Prep(prepared_);
    return ScorePrepared(molecule, prepared_, place, reason);
  }

  // The same for a molecule of a prepared database: nothing is prepared
  // again, an unusable one gives its stored reason.
  bool Score(const KTPreparedMolecule& record, const Place& place, std::string& reason) {
    reason = record.unusable;
    return reason.empty() && ScorePrepared(record.original, record.prepared, place, reason);
  }

private:
  bool ScorePrepared(const KTChem::KTMol& molecule, const KTChem::KTMol& prepared, const Place& place,
                     std::string& reason) {
    ThreadReports::Collection reports;
    std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayResults>> sets(overlay_.Overlay(prepared));
    KTSystem::KTIterBase<KTBestOverlayScore>* ranked = nullptr;
    if (!sets || !sets->IsValid() || !KTSortOverlayScores(ranked, *sets, *settings_.rank, 1, false)) {
      reason = "no overlay" + InParentheses(reports.Joined());
      return false;
    }
    KTSystem::KTIter<KTBestOverlayScore> scores(ranked);
    KTScreenHit hit;
    hit.position = place.position;
    hit.database = place.database;
    hit.offset = place.offset;
    hit.title = molecule.GetTitle();
    hit.best = *scores;
    hit.rank = settings_.rankValue(hit.best);
    if (hit.rank < settings_.minScore || !hits_.WouldKeep(hit.rank, hit.database, hit.offset))
      return true;
    // Best scores per (reference, fit) conformer pair come ranked; keep the
    // first of each fit conformer, up to the number asked for.
    std::vector<unsigned> used;
    for (; scores && hit.conformers.size() < settings_.confsPerHit; ++scores) {
      const unsigned conf = scores->GetFitConfIdx();
      if (std::find(used.begin(), used.end(), conf) != used.end())
        continue;
      used.push_back(conf);
      hit.conformers.push_back(KTMovedConformerWithScores(molecule, *scores));
    }
    hits_.Offer(std::move(hit));
    return true;
  }

  const KTScreenSettings& settings_;
  KTHitCollector& hits_;
  KTReferenceOverlay overlay_;
  KTOverlapPrep prep_;
  KTChem::KTMol prepared_; // reused from molecule to molecule
};

KTStreamingScreen::KTStreamingScreen(KTScreenSettings settings)
    : settings_(std::move(settings)), hits_(settings_.hits) {
  if (!settings_.rank)
    settings_.rank = std::make_shared<KTHighestTanimotoCombo>();
  if (!settings_.rankValue)
    settings_.rankValue = [](const KTBestOverlayScore& s) { return s.GetTanimotoCombo(); };
  settings_.threads = std::max(1u, settings_.threads);
  for (unsigned t = 0; t < settings_.threads; ++t)
    workers_.push_back(std::make_unique<Worker>(settings_, hits_));
}

KTStreamingScreen::~KTStreamingScreen() = default;

bool KTStreamingScreen::SetReference(const KTScreenReference& reference, std::string& error) {
  for (auto& worker : workers_)
    if (!worker->Setup(reference, error))
      return false;
  return true;
}

const KTColorForceField& KTStreamingScreen::ColorForceField() const { return workers_.front()->ColorForceField(); }

bool KTStreamingScreen::AddDatabase(const std::string& path, std::string& error) {
  ThreadReports::Collection reports;
  Database db;
  if (!IsPreparedDatabase(path)) {
    db.molecules = std::make_unique<KTChem::ktmolistream>();
    if (!db.molecules->open(path)) {
      error = "cannot read the database: " + reports.Joined();
      return false;
    }
    // Only SD records can be told apart, and grouped into molecules, without
    // parsing them.
    if (settings_.shards > 1 && db.molecules->GetFormat() != KTChem::KTFormat::SDF) {
      error = "cannot shard " + path + ": only SD files (.sdf, .sdf.gz) and prepared databases (.ktdb) are "
              "sharded; convert it or prepare it first";
      return false;
    }
    progress_.bytesTotal += db.molecules->BytesTotal();
  } else {
    db.prepared = std::make_unique<KTPreparedDatabaseReader>();
    if (!db.prepared->Open(path)) {
      error = "cannot read the database: " + reports.Joined();
      return false;
    }
    // Colour atoms of another force field would score against the wrong types.
    if (!KTSameColorForceField(db.prepared->GetColorForceField(), ColorForceField())) {
      const std::string ours = DescribeForceField(ColorForceField());
      error = "the database " + path + " was prepared with the colour force field " +
              DescribeForceField(db.prepared->GetColorForceField()) + ", but screen perceives colour with " + ours +
              "; prepare it again with " + ours;
      return false;
    }
    progress_.bytesTotal += db.prepared->FileBytes();
  }
  databases_.push_back(std::move(db));
  return true;
}

void KTStreamingScreen::Count(bool scored, const KTChem::KTMCMolBase& molecule, const Place& place,
                              const std::string& reason) {
  if (!scored) {
    if (onSkip_) {
      std::lock_guard<std::mutex> lock(skipMutex_);
      onSkip_(molecule.GetTitle(), place.position, reason);
    }
    ++progress_.skipped;
  } else {
    progress_.conformers += molecule.NumConfs();
  }
  ++progress_.molecules;
}

void KTStreamingScreen::Process(Worker& worker, const Job& job, SharedMolecules& shared) {
  std::string reason;
  if (job.prepared == nullptr) {
    Count(worker.Score(job.molecule, job.place, reason), job.molecule, job.place, reason);
    return;
  }
  // A damaged block is reported by the reader; its molecules count as
  // unreadable records and the rest of the database is still screened.
  std::vector<KTPreparedMolecule> records;
  if (!job.prepared->ReadBlock(job.block, records)) {
    unreadable_ += job.prepared->BlockMolecules(job.block);
    readFailed_ = true;
  }
  shared.Share(records, job.place);
  SharedMolecules::Item item;
  while (shared.TryTake(item))
    Score(worker, item.record, item.place);
}

void KTStreamingScreen::Score(Worker& worker, const KTPreparedMolecule& record, const Place& place) {
  std::string reason;
  Count(worker.Score(record, place, reason), record.original, place, reason);
}

namespace {

// The start of shard `shard` (1-based) of `shards` over `total` units; shard
// shards + 1 starts at total.
std::uint64_t ShardStart(std::uint64_t total, unsigned shard, unsigned shards) {
  // total * (shard - 1) / shards, without overflowing for any file size.
  const std::uint64_t whole = total / shards, rest = total % shards;
  return whole * (shard - 1) + rest * (shard - 1) / shards;
}

} // namespace

void KTStreamingScreen::ReadPrepared(const KTPreparedDatabaseReader& database, std::uint32_t number,
                                     std::uint64_t& position, const std::function<void(Job&)>& dispatch) {
  const std::size_t first = ShardStart(database.NumBlocks(), settings_.shard, settings_.shards);
  const std::size_t end = ShardStart(database.NumBlocks(), settings_.shard + 1, settings_.shards);
  std::uint64_t offset = 0;
  for (std::size_t b = 0; b < first; ++b)
    offset += database.BlockMolecules(b);
  // Workers take whole blocks: the reader only hands out their numbers.
  Job job;
  for (std::size_t b = first; b < end; ++b) {
    job.prepared = &database;
    job.block = b;
    job.place = {position, number, offset};
    position += database.BlockMolecules(b);
    offset += database.BlockMolecules(b);
    progress_.bytesRead += database.BlockBytes(b);
    dispatch(job);
  }
}

void KTStreamingScreen::ReadMolecules(KTChem::ktmolistream& db, std::uint32_t number, std::uint64_t& position,
                                      const std::function<void(Job&)>& dispatch) {
  const bool sdf = db.GetFormat() == KTChem::KTFormat::SDF;
  const std::uint64_t begin = ShardStart(db.BytesTotal(), settings_.shard, settings_.shards);
  const std::uint64_t end = settings_.shard == settings_.shards
                                ? UINT64_MAX
                                : ShardStart(db.BytesTotal(), settings_.shard + 1, settings_.shards);
  const std::uint64_t bytesBefore = progress_.bytesRead;
  Job job;
  if (begin == 0 || db.SkipRunsBefore(begin)) {
    for (std::uint64_t index = 0; KTChem::KTReadMolecule(db, job.molecule) && db.MoleculeRunStart() < end;
         ++index) {
      job.place = {position++, number, sdf ? db.MoleculeOffset() : index};
      dispatch(job);
      progress_.bytesRead = bytesBefore + db.BytesRead();
    }
  }
  progress_.bytesRead = bytesBefore + db.BytesRead();
  unreadable_ += db.NumSkipped();
  readFailed_ = readFailed_ || db.Failed();
}

void KTStreamingScreen::Run() {
  KTSystem::KTBoundedQueue<Job> queue(4 * static_cast<std::size_t>(workers_.size()));
  SharedMolecules shared;
  // Takes jobs until the queue is closed and empty, then helps with the
  // molecules of the blocks others still decode.
  auto work = [this, &queue, &shared](Worker& worker) {
    Job job;
    SharedMolecules::Item item;
    while (queue.Pop(job))
      Process(worker, job, shared);
    while (shared.Take(item))
      Score(worker, item.record, item.place);
  };
  // The reading thread is one of the screen's threads: it scores whatever
  // finds the queue full (everything, alone, so that a one-thread screen
  // scores in database order) and joins the others once everything is read,
  // so that N threads keep N cores busy and reading never waits for a core.
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers_.size(); ++w)
    pool.emplace_back(work, std::ref(*workers_[w]));
  Worker& reader = *workers_.front();
  const std::function<void(Job&)> dispatch = [&](Job& job) {
    if (job.prepared != nullptr)
      shared.BlockPending();
    if (pool.empty() || !queue.TryPush(job))
      Process(reader, job, shared);
    job = Job();
  };
  std::uint64_t position = 0;
  for (std::uint32_t number = 0; number < databases_.size(); ++number) {
    Database& database = databases_[number];
    if (database.prepared)
      ReadPrepared(*database.prepared, number, position, dispatch);
    else
      ReadMolecules(*database.molecules, number, position, dispatch);
  }
  queue.Close();
  work(reader);
  for (std::thread& t : pool)
    t.join();
}

} // namespace KTShape
