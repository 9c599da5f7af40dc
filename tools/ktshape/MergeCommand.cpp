// ktshape merge: the partial hit files of the shards of one screen merged
// into the hit file and table that screen would have written unsharded.
// Records are copied as text, without the shard data, so the bytes are the
// screen's own.

#include "Commands.h"
#include "Outputs.h"
#include "ScoreTable.h"
#include "ShardTags.h"

#include "platform/chem/MolStreams.h"
#include "platform/platform/Streams.h"
#include "platform/system/Strings.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <queue>

namespace KTShapeTool {

namespace {

const char* const commandName = "merge";

// One hit of a shard: its place and rank, its records without shard data,
// and its table row.
struct PartialHit {
  KTShape::KTScreenHit key; // rank and place only
  std::string records;
  std::string title;
  std::vector<std::string> values;
};

// The screen's hit order (KTHitCollector's): better rank, then earlier place.
struct Better {
  bool operator()(const PartialHit& a, const PartialHit& b) const {
    if (a.key.rank != b.key.rank)
      return a.key.rank > b.key.rank;
    return a.key.database != b.key.database ? a.key.database < b.key.database : a.key.offset < b.key.offset;
  }
};

// What every file must agree on: one screen, each shard once.
struct ShardCheck {
  std::string screen, firstFile;
  std::vector<std::string> shardsSeen;
  unsigned hits = 0;
};

// The value of an SD data item of a record, or "" with found false.
std::string DataValue(const std::vector<std::string>& lines, const std::string& tag, bool& found) {
  const std::string name = "<" + tag + ">";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] == '>' && lines[i].find(name) != std::string::npos) {
      found = true;
      return lines[i + 1];
    }
  found = false;
  return std::string();
}

// The record's text without the shard data items (header, values, blank line).
std::string WithoutShardData(const std::vector<std::string>& lines) {
  std::string text;
  bool skipping = false;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '>')
      skipping = line.find("<" + std::string(shardTag)) != std::string::npos;
    if (!skipping)
      text += line + '\n';
    else if (line.empty())
      skipping = false;
  }
  return text + "$$$$\n";
}

// Keeps the best `capacity` hits seen so far (the worst on top, to evict).
class BestHits {
public:
  explicit BestHits(std::size_t capacity) : capacity_(capacity) {}
  void Offer(PartialHit hit) {
    if (capacity_ == 0)
      return;
    if (heap_.size() == capacity_) {
      if (!Better()(hit, heap_.top()))
        return;
      heap_.pop();
    }
    heap_.push(std::move(hit));
  }
  std::vector<PartialHit> TakeSorted() {
    std::vector<PartialHit> sorted;
    sorted.reserve(heap_.size());
    for (; !heap_.empty(); heap_.pop())
      sorted.push_back(std::move(const_cast<PartialHit&>(heap_.top())));
    std::reverse(sorted.begin(), sorted.end());
    return sorted;
  }

private:
  std::size_t capacity_;
  std::priority_queue<PartialHit, std::vector<PartialHit>, Better> heap_;
};

// Reads one partial file into hits (records of one place form one hit);
// false with a one-line reason.
bool ReadPartial(const std::string& path, ShardCheck& check, std::vector<PartialHit>& hits, std::string& error) {
  if (KTChem::KTGetFileFormat(path) != KTChem::KTFormat::SDF) {
    error = path + " is not a partial screen output (write one with ktshape screen --shard K/N --out PART.sdf)";
    return false;
  }
  CollectedReports reports;
  KTPlatform::ktifstream in(path);
  if (!in.IsValid()) {
    error = "cannot read " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  std::string fileShard;
  std::vector<std::string> lines;
  std::string line;
  std::uint64_t record = 0;
  while (in.getline(line)) {
    if (!KTSystem::KTStartsWith(line, "$$$$")) {
      lines.push_back(line);
      continue;
    }
    ++record;
    bool hasHit = false, hasShard = false;
    PartialHit hit;
    const std::string hitValue = DataValue(lines, shardHitTag, hasHit);
    const std::string shardValue = DataValue(lines, shardTag, hasShard);
    std::string shard, screen;
    unsigned count = 0;
    if (!hasHit || !hasShard || !ParseShardHitValue(hitValue, hit.key) ||
        !ParseShardValue(shardValue, shard, screen, count)) {
      error = path + " is not a partial screen output (record " + std::to_string(record) + " has no " + shardHitTag +
              " and " + shardTag + " data; write one with ktshape screen --shard K/N)";
      return false;
    }
    if (check.screen.empty()) {
      check.screen = screen;
      check.firstFile = path;
      check.hits = count;
    } else if (screen != check.screen) {
      error = path + " is a shard of another screen than " + check.firstFile + " (" + screen + " against " +
              check.screen + ")";
      return false;
    }
    if (fileShard.empty()) {
      fileShard = shard;
      if (std::find(check.shardsSeen.begin(), check.shardsSeen.end(), shard) != check.shardsSeen.end()) {
        error = "shard " + shard + "/" + screen.substr(0, screen.find(' ')) + " is given twice (" + path + ")";
        return false;
      }
      check.shardsSeen.push_back(shard);
    }
    if (!hits.empty() && hits.back().key.database == hit.key.database && hits.back().key.offset == hit.key.offset) {
      hits.back().records += WithoutShardData(lines);
    } else {
      hit.records = WithoutShardData(lines);
      hit.title = lines.empty() ? std::string() : lines.front();
      for (const std::string& column : KTShape::KTScoreColumns()) {
        bool found = false;
        hit.values.push_back(DataValue(lines, column, found));
      }
      hits.push_back(std::move(hit));
    }
    lines.clear();
  }
  if (in.Failed()) {
    error = "cannot read " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  for (const std::string& rest : lines)
    if (!KTSystem::KTTrim(rest).empty()) {
      error = path + " is not a partial screen output (its last record has no \"$$$$\" line)";
      return false;
    }
  return true;
}

// Writes the merged records to the temporary name of path and moves them into place.
bool WriteHits(const std::string& path, const std::vector<PartialHit>& hits, std::string& error) {
  const std::string temporary = PartialPath(path);
  CollectedReports reports;
  bool ok;
  {
    KTPlatform::ktofstream out(temporary);
    ok = out.IsValid();
    for (std::size_t i = 0; ok && i < hits.size(); ++i)
      ok = out.write(hits[i].records.data(), hits[i].records.size());
    ok = ok && out.close();
  }
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot write " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  return true;
}

int Run(const Arguments& args) {
  if (!args.Has("--in") || !args.Has("--out")) {
    PrintError(commandName, "--in PART.sdf and --out HITS.sdf are required (see ktshape merge --help)");
    return exitUsage;
  }
  unsigned hitCount = 0;
  if (args.Has("--hits") && (!KTSystem::KTStringToNumber(args.Get("--hits"), hitCount) || hitCount < 1)) {
    PrintError(commandName, "--hits takes a whole number from 1 (got \"" + args.Get("--hits") + "\")");
    return exitUsage;
  }
  if (KTChem::KTGetFileFormat(args.Get("--out")) != KTChem::KTFormat::SDF) {
    PrintError(commandName, "cannot write " + args.Get("--out") + ": merged hits are SDF (.sdf or .sdf.gz)");
    return exitUsage;
  }
  // Every file is read before the cut: the hit count may come from them.
  ShardCheck check;
  std::vector<PartialHit> all;
  std::string error;
  for (const std::string& path : args.GetAll("--in")) {
    std::vector<PartialHit> hits;
    if (!ReadPartial(path, check, hits, error)) {
      PrintError(commandName, error);
      return exitUsage;
    }
    std::move(hits.begin(), hits.end(), std::back_inserter(all));
  }
  BestHits best(args.Has("--hits") ? hitCount : check.hits);
  for (PartialHit& hit : all)
    best.Offer(std::move(hit));
  const std::vector<PartialHit> merged = best.TakeSorted();

  ScoreTableWriter table;
  const bool wantTable = args.Has("--scores");
  if (wantTable && !table.Open(args.Get("--scores"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  for (const PartialHit& hit : merged)
    if (wantTable)
      table.AddRow(hit.title, hit.values);
  if (!WriteHits(args.Get("--out"), merged, error) || (wantTable && !table.Commit(error))) {
    PrintError(commandName, error);
    return exitFailure;
  }
  if (!args.Has("--quiet"))
    std::fprintf(stderr, "ktshape merge: %zu hits of %zu files merged; %zu hits written\n", all.size(),
                 args.GetAll("--in").size(), merged.size());
  return exitOk;
}

} // namespace

const Command& MergeCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Merges the hit files of the shards of one screen (ktshape screen --shard K/N --out PART.sdf) into\n"
              "the hits, order, scores and bytes an unsharded screen with the same options would have written:\n"
              "ties of score keep database order across shards. The shard data are dropped from the records.",
              {{"--in", "PART.sdf", "hit file of one shard (.sdf or .sdf.gz); give every shard's", true},
               {"--out", "HITS.sdf", "merged hit molecules, best first (.sdf or .sdf.gz)"},
               {"--scores", "OUT.tsv", "score table of the merged hits, one row per hit, best first"},
               {"--hits", "N", "number of hits kept (default: the --hits of the shards' screen)"}},
              Run};
    AddStandardOptions(c, "no summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
