// ktshape prepare: molecule files read once, every molecule prepared for
// overlap on all threads, and the records written in input order to one
// prepared database that later screens read without parsing or perceiving.
// One reader feeds the workers through a bounded queue; the writer takes the
// encoded records back in input order from a bounded window, so memory stays
// bounded and the file is the same for any number of threads.

#include "Commands.h"
#include "ForceFieldChoice.h"
#include "Outputs.h"
#include "ProgressTracer.h"

#include "ktshape/prepareddb.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/BoundedQueue.h"
#include "platform/system/Strings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <thread>

namespace KTShapeTool {

namespace {

const char* const commandName = "prepare";

struct Job {
  std::uint64_t sequence = 0;
  KTChem::KTMol molecule;
};

// What the writer needs of one prepared molecule.
struct Prepared {
  std::string bytes;
  std::string title;
  std::string unusable;
  unsigned conformers = 0;
  bool last = false; ///< the mark after the last molecule
};

// Encoded records handed back by the workers in any order and taken by the
// writer in input order. The reader may run at most `window` molecules ahead
// of the writer, which bounds what waits here.
class OrderedRecords {
public:
  explicit OrderedRecords(std::uint64_t window) : window_(window) {}
  // Blocks while `sequence` is too far ahead of the writer.
  void WaitForRoom(std::uint64_t sequence) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return sequence < next_ + window_; });
  }
  void Put(std::uint64_t sequence, Prepared prepared) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.emplace(sequence, std::move(prepared));
    ready_.notify_all();
  }
  // Waits for the next record in order; false at the mark after the last.
  bool TakeNext(Prepared& prepared) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return done_.count(next_) > 0; });
    auto it = done_.find(next_);
    prepared = std::move(it->second);
    done_.erase(it);
    ++next_;
    room_.notify_all();
    return !prepared.last;
  }

private:
  std::uint64_t window_, next_ = 0;
  std::map<std::uint64_t, Prepared> done_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
};

Prepared PrepareOne(KTShape::KTOverlapPrep& prep, const KTChem::KTMol& molecule) {
  KTShape::KTPreparedMolecule record;
  KTShape::KTPrepareMolecule(prep, molecule, record);
  Prepared prepared;
  KTShape::KTEncodePreparedMolecule(record, prepared.bytes);
  prepared.title = molecule.GetTitle();
  prepared.unusable = record.unusable;
  prepared.conformers = molecule.NumConfs();
  return prepared;
}

// Running totals of the writer, for the progress line and the summary.
struct Totals {
  std::uint64_t molecules = 0, conformers = 0, unusable = 0, unreadable = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::string Line() const {
    const double t = Seconds();
    return KTSystem::KTFormat("%llu molecules, %llu conformers, %.0f conformers/s",
                              static_cast<unsigned long long>(molecules),
                              static_cast<unsigned long long>(conformers),
                              t > 0 ? static_cast<double>(conformers) / t : 0.0);
  }
};

bool ReadThreads(const Arguments& args, unsigned& threads) {
  threads = std::max(1u, std::thread::hardware_concurrency());
  if (args.Has("--threads") &&
      (!KTSystem::KTStringToNumber(args.Get("--threads"), threads) || threads < 1 || threads > 1024)) {
    PrintError(commandName, "--threads takes a whole number from 1 to 1024 (got \"" + args.Get("--threads") + "\")");
    return false;
  }
  return true;
}

bool OpenInputs(const std::vector<std::string>& paths, std::vector<std::unique_ptr<KTChem::ktmolistream>>& inputs,
                std::uint64_t& bytesTotal) {
  for (const std::string& path : paths) {
    inputs.push_back(std::make_unique<KTChem::ktmolistream>());
    CollectedReports reports;
    if (!inputs.back()->open(path)) {
      PrintError(commandName, "cannot read the input: " + reports.Joined());
      return false;
    }
    bytesTotal += inputs.back()->BytesTotal();
  }
  return true;
}

int Run(const Arguments& args) {
  if (!args.Has("--in") || !args.Has("--out")) {
    PrintError(commandName, "--in FILE and --out LIB.ktdb are required (see ktshape prepare --help)");
    return exitUsage;
  }
  unsigned threads = 0;
  if (!ReadThreads(args, threads))
    return exitUsage;
  std::string error;
  KTShape::KTColorForceField cff;
  if (!LoadForceField(args.Get("--ff", "implicit"), cff, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  std::vector<std::unique_ptr<KTChem::ktmolistream>> inputs;
  std::uint64_t bytesTotal = 0;
  if (!OpenInputs(args.GetAll("--in"), inputs, bytesTotal))
    return exitUsage;
  const std::string out = args.Get("--out");
  const std::string partial = PartialPath(out);
  KTShape::KTPreparedDatabaseWriter writer;
  {
    CollectedReports reports; // the library would name the temporary file
    if (!writer.Open(partial, cff)) {
      PrintError(commandName, "cannot create " + out);
      return exitUsage;
    }
  }

  std::vector<KTShape::KTOverlapPrep> preps(threads);
  for (KTShape::KTOverlapPrep& prep : preps)
    prep.SetColorForceField(cff);
  KTSystem::KTBoundedQueue<Job> queue(4 * static_cast<std::size_t>(threads));
  OrderedRecords ordered(16 * static_cast<std::uint64_t>(threads));
  const bool readerPrepares = threads == 1;
  std::vector<std::thread> pool;
  if (!readerPrepares)
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, prep = &preps[t]] {
        Job job;
        while (queue.Pop(job))
          ordered.Put(job.sequence, PrepareOne(*prep, job.molecule));
      });

  // The reader runs on its own thread so that the writer (this thread) can
  // take records as they come; with one thread it prepares them itself.
  std::atomic<std::uint64_t> bytesRead{0}, unreadable{0};
  std::atomic<bool> readFailed{false};
  std::thread reader([&] {
    std::uint64_t sequence = 0, bytesBefore = 0;
    for (auto& in : inputs) {
      Job job;
      while (KTChem::KTReadMolecule(*in, job.molecule)) {
        job.sequence = sequence++;
        ordered.WaitForRoom(job.sequence);
        if (readerPrepares)
          ordered.Put(job.sequence, PrepareOne(preps.front(), job.molecule));
        else
          queue.Push(std::move(job));
        job = Job();
        bytesRead = bytesBefore + in->BytesRead();
      }
      bytesBefore += in->BytesRead();
      unreadable += in->NumSkipped();
      readFailed = readFailed || in->Failed();
    }
    queue.Close();
    Prepared end;
    end.last = true;
    ordered.Put(sequence, std::move(end));
  });

  const bool quiet = args.Has("--quiet");
  ProgressTracer progress(commandName);
  progress.Start("preparing");
  Totals totals;
  SkipLog unusable;
  bool writeFailed = false;
  Prepared next;
  while (ordered.TakeNext(next)) {
    if (!next.unusable.empty())
      unusable.Add(next.title, totals.molecules + 1, "the inputs", next.unusable + " (kept; screens skip it)");
    ++totals.molecules;
    totals.conformers += next.conformers;
    writeFailed = writeFailed || !writer.WriteEncoded(next.bytes);
    if (!quiet) {
      progress.Text(totals.Line());
      progress.Progress(bytesRead, bytesTotal);
    }
  }
  reader.join();
  for (std::thread& t : pool)
    t.join();
  if (!quiet)
    progress.Finish();
  const double seconds = totals.Seconds();

  CollectedReports reports;
  if (writeFailed || !writer.Close()) {
    std::remove(partial.c_str());
    PrintError(commandName, "cannot write " + out + ": " + reports.Joined());
    return exitFailure;
  }
  if (totals.molecules == 0) {
    std::remove(partial.c_str());
    PrintError(commandName, "no molecule could be read from the inputs");
    return exitUsage;
  }
  if (std::rename(partial.c_str(), out.c_str()) != 0) {
    std::remove(partial.c_str());
    PrintError(commandName, "cannot move the finished database to " + out);
    return exitFailure;
  }
  if (!quiet) {
    unusable.Report(commandName, false, static_cast<unsigned long>(totals.molecules), "molecules written",
                    unreadable);
    std::fprintf(stderr,
                 "ktshape prepare: %llu molecules (%llu conformers) prepared in %.1f s on %u threads: %.0f "
                 "conformers/s; %s, %llu bytes\n",
                 static_cast<unsigned long long>(totals.molecules),
                 static_cast<unsigned long long>(totals.conformers), seconds, threads,
                 seconds > 0 ? static_cast<double>(totals.conformers) / seconds : 0.0, out.c_str(),
                 static_cast<unsigned long long>(writer.BytesWritten()));
  }
  return readFailed ? exitFailure : exitOk;
}

} // namespace

const Command& PrepareCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Prepares molecule files once for screening: reads them (conformers grouped as screen groups them),\n"
              "prepares every molecule for overlap on all threads (hydrogens suppressed, colour atoms perceived\n"
              "with --ff) and writes one prepared database, in input order, that screen --db reads without\n"
              "parsing molecule text or perceiving colour. The database keeps each molecule as given (atoms,\n"
              "hydrogens, charges, title, SD data, every conformer), so hits are written exactly as from the\n"
              "source. Molecules that cannot be overlaid are kept and reported; screens skip them.",
              {{"--in", "FILE", "molecules to prepare (.sdf, .sdf.gz, .mol2, .smi); may be given several times", true},
               {"--out", "LIB.ktdb", "the prepared database"},
               {"--ff", "implicit|explicit|implicit-norings|explicit-norings|FILE.cff", ForceFieldChoices()},
               {"--threads", "N", "preparing threads (default: all cores)"}},
              Run};
    AddStandardOptions(c, "no progress or summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
