// ktshape screen: every molecule of one or more databases overlaid on the
// query, streamed through worker threads; the best hits written as SDF and as
// a table, best first.

#include "Commands.h"
#include "ForceFieldChoice.h"
#include "MoleculeInput.h"
#include "OverlapChoice.h"
#include "ReferenceInput.h"
#include "Outputs.h"
#include "ScoreTable.h"
#include "ShardTags.h"

#include "ktshape/streaming.h"
#include "platform/system/Strings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace KTShapeTool {

namespace {

const char* const commandName = "screen";

// The progress line's view of a running screen.
struct Progress {
  // Reads the screen's live counters by reference, so the screen must outlive it. In Run, screen
  // is declared before progress.
  explicit Progress(const KTShape::KTScreenProgress& counters) : counters(counters) {}
  const KTShape::KTScreenProgress& counters;
  // The clock starts when progress is built, just before screen.Run(), so rates and ETA count from
  // there.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Stops the progress line at once (it would otherwise sleep on).
  void Finish() {
    // done is set under the mutex, so a waiter cannot check it and then sleep past the
    // notification.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    wake.notify_all();
  }
  // Waits up to `period`; true once the screen has finished.
  bool WaitFinished(std::chrono::milliseconds period) const {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns done: false once the period runs out, true as soon as Finish has run.
    return wake.wait_for(lock, period, [this] { return done; });
  }
  std::string Line() const {
    const double t = Seconds();
    const double rate = t > 0 ? static_cast<double>(counters.conformers) / t : 0.0;
    std::string line = KTSystem::KTFormat("%llu molecules, %llu conformers, %.0f conformers/s, %.0f s",
                                          static_cast<unsigned long long>(counters.molecules),
                                          static_cast<unsigned long long>(counters.conformers), rate, t);
    const double total = static_cast<double>(counters.bytesTotal), read = static_cast<double>(counters.bytesRead);
    // The bar needs a known total and some bytes read. For example, 250 of 1000 bytes read after
    // 10 s gives fraction 0.25, 6 of the 24 slots filled, " 25%", and ETA 10/0.25 − 10 = 30 s.
    if (total > 0 && read > 0) {
      // The fraction is clamped at 1 so that filled never exceeds width.
      const double fraction = std::min(1.0, read / total);
      const int width = 24, filled = static_cast<int>(fraction * width);
      line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " +
             KTSystem::KTFormat("%3.0f%%  ", 100 * fraction) + line +
             (fraction > 0.01 ? KTSystem::KTFormat(", ETA %.0f s", t / fraction - t) : std::string());
    }
    return line;
  }

private:
  mutable std::mutex mutex;
  mutable std::condition_variable wake;
  bool done = false;
};

// Prints the progress line about twice a second: in place on a terminal,
// every ten seconds otherwise (logs stay short).
void ShowProgress(const Progress& progress) {
  // Checks stderr, the stream the line is written to, not stdout, which gets the top hits.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  auto last = std::chrono::steady_clock::now();
  // Wakes every 500 ms, or at once when Finish is called.
  while (!progress.WaitFinished(std::chrono::milliseconds(500))) {
    const auto now = std::chrono::steady_clock::now();
    if (terminal) {
      // The carriage return rewrites the same line; the trailing spaces cover what is left of a
      // longer earlier line.
      std::fprintf(stderr, "\r%s   ", progress.Line().c_str());
    } else if (now - last > std::chrono::seconds(10)) {
      std::fprintf(stderr, "ktshape screen: %s\n", progress.Line().c_str());
      last = now;
    }
  }
  // On a terminal the last state is printed and ended with a newline, so later messages start on a
  // fresh line.
  if (terminal)
    std::fprintf(stderr, "\r%s\n", progress.Line().c_str());
}

// Gives a hit record of a shard what merge orders it by; added last, so
// that merge can drop them and keep the bytes of an unsharded screen.
bool TagShardHit(KTChem::KTGraphMol& conf, const KTShape::KTScreenHit& hit, const std::string& shardValue) {
  // The hit tag goes first; the shard tag is set only if that succeeded. A false return makes Run
  // fail the write.
  return KTChem::KTSetSDData(conf, shardHitTag, ShardHitValue(hit)) &&
         KTChem::KTSetSDData(conf, shardTag, shardValue);
}

// Reads an unsigned option; false with a message when it is not one or is
// outside [min, max].
bool ReadCount(const Arguments& args, const std::string& name, unsigned fallback, unsigned min, unsigned max,
               unsigned& value) {
  // The fallback is stored first, so value is set even when the option is absent or invalid.
  value = fallback;
  if (!args.Has(name))
    return true;
  // For example, "--threads 0" or "--threads x" is rejected, because the minimum is 1 and x is not
  // a number.
  if (!KTSystem::KTStringToNumber(args.Get(name), value) || value < min || value > max) {
    PrintError(commandName, name + " takes a whole number from " + std::to_string(min) + " to " +
                                std::to_string(max) + " (got \"" + args.Get(name) + "\")");
    return false;
  }
  return true;
}

void PrintTopHits(const std::vector<KTShape::KTScreenHit>& hits, std::size_t count) {
  // The title column is 24 wide, and titles are cut to 24 characters so the columns line up.
  std::printf("%-24s %13s %13s %13s\n", "Title", "ShapeTanimoto", "ColorTanimoto", "TanimotoCombo");
  for (std::size_t i = 0; i < hits.size() && i < count; ++i)
    std::printf("%-24s %13.4f %13.4f %13.4f\n", hits[i].title.substr(0, 24).c_str(),
                hits[i].best.GetShapeTanimoto(), hits[i].best.GetColorTanimoto(), hits[i].best.GetTanimotoCombo());
  // The flush makes the table appear before the summary that goes to stderr.
  std::fflush(stdout);
}

int Run(const Arguments& args) {
  if (!args.Has("--query") || !args.Has("--db") || !args.Has("--out")) {
    PrintError(commandName, "--query FILE, --db FILE and --out HITS.sdf are required (see ktshape screen --help)");
    return exitUsage;
  }
  // hardware_concurrency may return 0; max keeps the default at one thread or more.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned hitCount = 0, confsPerHit = 0, threads = 0;
  // The defaults are 100 hits, 1 conformer per hit and one thread per core. The first bad option
  // stops the command, and ReadCount has already printed why.
  if (!ReadCount(args, "--hits", 100, 1, 10000000, hitCount) ||
      !ReadCount(args, "--confs-per-hit", 1, 1, 1000, confsPerHit) ||
      !ReadCount(args, "--threads", cores, 1, 1024, threads))
    return exitUsage;

  std::string error;
  KTShape::KTScreenSettings settings;
  settings.hits = hitCount;
  settings.confsPerHit = confsPerHit;
  settings.threads = threads;
  const bool sharded = args.Has("--shard");
  // ParseShard writes settings.shard and settings.shards; it runs only when --shard was given.
  if (sharded && !ParseShard(args.Get("--shard"), settings.shard, settings.shards)) {
    PrintError(commandName, "--shard takes K/N, shard K from 1 to N of N (got \"" + args.Get("--shard") + "\")");
    return exitUsage;
  }
  KTShape::KTRanking ranking;
  if (!MakeOverlaySettings(args, settings.overlay, ranking, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  // The ranking's comparator orders the overlays, and its value function gives the number compared
  // with --min-score.
  settings.rank = ranking.better;
  settings.rankValue = ranking.value;
  // When --min-score is absent, minScore keeps the default from KTScreenSettings.
  if (args.Has("--min-score") && !KTSystem::KTStringToNumber(args.Get("--min-score"), settings.minScore)) {
    PrintError(commandName, "--min-score takes a number (got \"" + args.Get("--min-score") + "\")");
    return exitUsage;
  }

  KTShape::KTScreenReference query;
  // The screen takes settings here, so every setting must be filled in before this line.
  KTShape::KTStreamingScreen screen(settings);
  // The query is read first; SetReference runs only if the read succeeded, and error holds the
  // reason of whichever failed.
  if (!ReadReference(args.Get("--query"), query, error) || !screen.SetReference(query, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  // Every database must open before anything is screened.
  for (const std::string& path : args.GetAll("--db"))
    if (!screen.AddDatabase(path, error)) {
      PrintError(commandName, error);
      return exitUsage;
    }
  // The outputs are opened only after the query and all databases are accepted, so a usage error
  // there opens no output.
  AtomicMolWriter out;
  ScoreTableWriter table;
  const bool wantTable = args.Has("--scores");
  // --out is always opened; the table is opened only when --scores was given.
  if (!out.Open(args.Get("--out"), error) || (wantTable && !table.Open(args.Get("--scores"), error))) {
    PrintError(commandName, error);
    return exitUsage;
  }

  SkipLog skipped;
  // skipped is captured by reference; it outlives screen.Run, the only place reports can arrive.
  // The position is passed on plus one as the record number SkipLog is given.
  screen.SetSkipHandler([&skipped](const std::string& title, std::uint64_t position, const std::string& reason) {
    skipped.Add(title, position + 1, "the databases", reason);
  });
  const bool quiet = args.Has("--quiet");
  Progress progress(screen.Progress());
  std::thread progressThread;
  // std::cref makes the thread read this very Progress object, not a copy.
  if (!quiet)
    progressThread = std::thread(ShowProgress, std::cref(progress));
  screen.Run();
  // The time is taken before Finish and join, so the summary does not count the wait for the
  // progress thread.
  const double seconds = progress.Seconds();
  // Finish must come before join; otherwise join waits up to another 500 ms for the wait to time
  // out.
  progress.Finish();
  if (progressThread.joinable())
    progressThread.join();

  std::vector<KTShape::KTScreenHit> best = screen.TakeHits();
  // Computed once, so every hit of this shard carries the same shard value.
  const std::string shardValue = ShardValue(args, settings.shard, settings.shards, hitCount);
  for (KTShape::KTScreenHit& hit : best) {
    for (KTChem::KTGraphMol& conf : hit.conformers)
      if ((sharded && !TagShardHit(conf, hit, shardValue)) || !out.Write(conf)) {
        PrintError(commandName, "cannot write " + args.Get("--out"));
        return exitFailure;
      }
    // Table rows follow the order of the hits in the SDF, one per hit and not one per conformer.
    if (wantTable)
      table.AddRow(hit.title, hit.best);
  }
  const std::uint64_t screened = screen.Screened();
  // A shard may hold no molecule at all; its empty outputs still merge.
  if (screened == 0 && !(sharded && screen.Progress().molecules == 0)) {
    // For a shard, an empty screen is an error only when it did read molecules and none of them
    // could be screened.
    PrintError(commandName, skipped.NothingDone("no database molecule could be screened"));
    return exitUsage;
  }
  // The SDF is committed first; the table is committed only if that succeeded.
  if (!out.Commit(error) || (wantTable && !table.Commit(error))) {
    PrintError(commandName, error);
    return exitFailure;
  }
  // The top hits, the skip report and the timing line are printed only without --quiet.
  if (!quiet) {
    PrintTopHits(best, 10);
    skipped.Report(commandName, false, static_cast<unsigned long>(screened), "molecules screened",
                   screen.Unreadable());
    std::fprintf(stderr,
                 "ktshape screen: %llu molecules (%llu conformers) screened in %.1f s on %u threads: %.0f "
                 "conformers/s; %zu hits written\n",
                 static_cast<unsigned long long>(screened),
                 static_cast<unsigned long long>(screen.Progress().conformers), seconds, threads,
                 seconds > 0 ? static_cast<double>(screen.Progress().conformers) / seconds : 0.0, best.size());
  }
  // The outputs are already committed here; a database read failure still makes the exit code a
  // failure.
  return screen.ReadFailed() ? exitFailure : exitOk;
}

} // namespace

const Command& ScreenCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Screens every molecule of the databases (all conformers) against the query (every conformer of the\n"
              "first molecule of the query file, or the shape query of a .sq, .sq.gz, .asq or .asq.gz file) and\n"
              "keeps the best hits by the ranking score. The databases are streamed, so memory depends on the\n"
              "hit list, not on the database size; the hits are the same for any number of threads (ties keep\n"
              "database order). Hits go to --out as SDF (moved onto the query, scores as SD data) and to\n"
              "--scores, best first; the ten best are printed.\n"
              "With --shard K/N only shard K of N of the databases is screened, and its hits carry the SD data\n"
              "KTShapeShardHit and KTShapeShard; ktshape merge makes of the N outputs exactly the output of one\n"
              "screen. Shards are contiguous: runs of blocks of a prepared .ktdb, byte ranges of an SD file cut\n"
              "between molecules (a molecule's conformers stay together). A .sdf.gz file is read from its start\n"
              "by every shard, which parses only its own range (correct, slower); .mol2 and .smi files are\n"
              "refused (prepare them, or convert them to SDF). A shard with no molecule writes empty outputs.",
              {{"--query", "FILE",
                "query molecule (first molecule of the file, all its conformers) or shape query (.sq, .sq.gz, "
                ".asq, .asq.gz)"},
               {"--db", "FILE",
                "database to screen (.sdf, .sdf.gz, .mol2, .smi, or a prepared .ktdb made by ktshape prepare with "
                "the implicit force field); may be given several times",
                true},
               {"--out", "HITS.sdf", "hit molecules, best first"},
               {"--scores", "OUT.tsv", "score table, one row per hit, best first"},
               {"--hits", "N", "number of hits kept (default 100)"},
               {"--confs-per-hit", "K", "overlaid conformers written per hit, best first (default 1)"},
               {"--min-score", "X", "keep only hits whose ranking score is at least X"},
               {"--threads", "N", "threads (default: all cores); one of them also reads the databases"},
               {"--shard", "K/N", "screen only shard K (1 to N) of N of the databases, for ktshape merge"}},
              Run};
    // The overlay search options are appended first, then the overlap function options, after the
    // command's own.
    for (const auto& group : {OverlaySearchOptions(), OverlapFunctionOptions()})
      c.options.insert(c.options.end(), group.begin(), group.end());
    AddStandardOptions(c, "no progress, top hits or summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
