// ktshape overlay: every fit molecule overlaid on the reference (all its
// conformers against every reference conformer), the best overlay of each
// written as SDF with its scores and to the score table.

#include "Commands.h"
#include "MoleculeInput.h"
#include "OverlapChoice.h"
#include "ScoreTable.h"

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "ktshape/starts.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <cstdio>

namespace KTShapeTool {

namespace {

const char* const commandName = "overlay";

// Writes the molecules to OUT.partial and moves them into place on success.
class AtomicMolWriter {
public:
  ~AtomicMolWriter() {
    if (!committed_ && !temporary_.empty())
      std::remove(temporary_.c_str());
  }
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    if (KTChem::KTGetFileFormat(path) == KTChem::KTFormat::Undefined) {
      error = "cannot write molecules to " + path + ": unknown file type (use .sdf, .sdf.gz, .mol2 or .smi)";
      return false;
    }
    // Keep the real extension last so the writer picks the format.
    const std::size_t slash = path.find_last_of('/');
    temporary_ = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".partial." +
                 path.substr(slash == std::string::npos ? 0 : slash + 1);
    CollectedReports reports;
    if (!out_.open(temporary_)) {
      error = "cannot write " + path + ": " + reports.Joined();
      return false;
    }
    return true;
  }
  bool Write(const KTChem::KTMolBase& mol) { return out_.WriteMolecule(mol); }
  bool Commit(std::string& error) {
    CollectedReports reports;
    if (!out_.close() || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      error = "cannot write " + path_ + (reports.Joined().empty() ? "" : ": " + reports.Joined());
      return false;
    }
    committed_ = true;
    return true;
  }

private:
  KTChem::ktmolostream out_;
  std::string path_, temporary_;
  bool committed_ = false;
};

class HighestShapeTanimoto : public KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore> {
public:
  bool operator()(const KTShape::KTBestOverlayScore& a, const KTShape::KTBestOverlayScore& b) const override {
    return a.GetShapeTanimoto() > b.GetShapeTanimoto();
  }
  HighestShapeTanimoto* CreateCopy() const override { return new HighestShapeTanimoto(*this); }
};

std::unique_ptr<KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore>> MakeRanking(const std::string& rank) {
  if (rank == "tanimotocombo")
    return std::make_unique<KTShape::KTHighestTanimotoCombo>();
  if (rank == "combo")
    return std::make_unique<KTShape::KTHighestComboScore>();
  if (rank == "shape")
    return std::make_unique<HighestShapeTanimoto>();
  return nullptr;
}

class IsHeavyAtom : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  bool operator()(const KTChem::KTAtomBase& atom) const override { return atom.GetAtomicNum() > 1; }
  IsHeavyAtom* CreateCopy() const override { return new IsHeavyAtom(*this); }
};

std::unique_ptr<KTShape::KTStarts> MakeStarts(const std::string& kind) {
  if (kind == "inertial")
    return std::make_unique<KTShape::KTInertialStarts>();
  if (kind == "random")
    return std::make_unique<KTShape::KTRandomStarts>();
  if (kind == "atatom")
    return std::make_unique<KTShape::KTAtAtomStarts>(IsHeavyAtom());
  if (kind == "subtesk")
    return std::make_unique<KTShape::KTSubteskStarts>();
  if (kind == "asis")
    return std::make_unique<KTShape::KTAsIsStarts>();
  return nullptr;
}

// The user's molecule (its own atoms and hydrogens) at the best conformer,
// moved onto the reference, with the scores as SD data.
KTChem::KTGraphMol OverlaidConformer(const KTChem::KTMol& original, const KTShape::KTBestOverlayScore& best) {
  KTChem::KTMol copy(original);
  for (KTChem::KTConfBase* conf : copy.GetConfs())
    if (conf->GetIdx() == best.GetFitConfIdx())
      copy.SetActive(conf);
  KTChem::KTGraphMol out(copy);
  best.Transform(out);
  const std::vector<std::string>& columns = ScoreColumns();
  const std::vector<std::string> values = ScoreValues(best);
  for (std::size_t i = 0; i < columns.size(); ++i)
    KTChem::KTSetSDData(out, columns[i], values[i]);
  return out;
}

int Run(const Arguments& args) {
  if (!args.Has("--ref") || !args.Has("--fit") || !args.Has("--out")) {
    PrintError(commandName, "--ref FILE, --fit FILE and --out OUT.sdf are required (see ktshape overlay --help)");
    return exitUsage;
  }
  std::string error;
  KTShape::KTOverlayOptions options;
  std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(args, error);
  if (!function) {
    PrintError(commandName, error);
    return exitUsage;
  }
  options.SetOverlapFunc(*function);
  std::unique_ptr<KTShape::KTStarts> starts = MakeStarts(args.Get("--starts", "inertial"));
  if (!starts) {
    PrintError(commandName, "unknown --starts \"" + args.Get("--starts") +
                                "\" (use inertial, random, atatom, subtesk or asis)");
    return exitUsage;
  }
  options.SetStarts(*starts);
  if (args.Has("--max-steps")) {
    CollectedReports reports;
    if (!options.SetFromString("-maxSteps", args.Get("--max-steps"))) {
      PrintError(commandName, "bad --max-steps: " + reports.Joined());
      return exitUsage;
    }
  }
  const auto ranking = MakeRanking(args.Get("--rank", "tanimotocombo"));
  if (!ranking) {
    PrintError(commandName, "unknown --rank \"" + args.Get("--rank") + "\" (use tanimotocombo, combo or shape)");
    return exitUsage;
  }

  KTChem::KTMol ref;
  if (!ReadReference(args.Get("--ref"), ref, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTShape::KTOverlapPrep prep;
  prep.Prep(ref);
  KTShape::KTMultiRefOverlay overlay(options);
  {
    CollectedReports reports;
    if (!overlay.SetupRef(ref)) {
      PrintError(commandName, "cannot use the reference: " + reports.Joined());
      return exitUsage;
    }
  }

  const std::string fitPath = args.Get("--fit");
  KTChem::ktmolistream in;
  if (!in.open(fitPath))
    return exitUsage;
  AtomicMolWriter out;
  if (!out.Open(args.Get("--out"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  ScoreTableWriter table;
  const bool wantTable = args.Has("--scores");
  if (wantTable && !table.Open(args.Get("--scores"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }

  KTChem::KTMol fit;
  unsigned long overlaid = 0;
  SkipLog skipped;
  while (KTChem::KTReadMolecule(in, fit)) {
    const std::string reason = UnusableReason(fit);
    if (!reason.empty()) {
      skipped.Add(fit.GetTitle(), in.NumRecords(), fitPath, reason);
      continue;
    }
    KTChem::KTMol prepared(fit);
    prep.Prep(prepared);
    KTShape::KTBestOverlayScore best;
    CollectedReports reports;
    if (!overlay.BestOverlay(best, prepared, *ranking)) {
      skipped.Add(fit.GetTitle(), in.NumRecords(), fitPath,
                  "no overlay" + (reports.Joined().empty() ? "" : " (" + reports.Joined() + ")"));
      continue;
    }
    const KTChem::KTGraphMol moved = OverlaidConformer(fit, best);
    if (!out.Write(moved)) {
      PrintError(commandName, "cannot write " + args.Get("--out"));
      return exitFailure;
    }
    if (wantTable)
      table.AddRow(fit.GetTitle(), best);
    ++overlaid;
  }
  if (in.Failed())
    return exitUsage;
  if (overlaid == 0) {
    PrintError(commandName, skipped.NothingDone("no molecule of " + fitPath + " could be overlaid"));
    return exitUsage;
  }
  if (!out.Commit(error) || (wantTable && !table.Commit(error))) {
    PrintError(commandName, error);
    return exitFailure;
  }
  skipped.Report(commandName, args.Has("--quiet"), overlaid, "molecules overlaid", in.NumSkipped());
  return exitOk;
}

} // namespace

const Command& OverlayCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Overlays every molecule of the fit file (all its conformers) on the first molecule of the\n"
              "reference file (every reference conformer), keeps the best overlay of each fit molecule by the\n"
              "ranking score, and writes it, moved onto the reference with its scores as SD data, to --out; one\n"
              "row per fit molecule goes to --scores.",
              {{"--ref", "FILE", "reference molecule (first molecule of the file, all its conformers)"},
               {"--fit", "FILE", "molecules to overlay"},
               {"--out", "OUT.sdf", "overlaid molecules (.sdf, .sdf.gz, .mol2, .smi)"},
               {"--scores", "OUT.tsv", "score table, one row per fit molecule"},
               {"--starts", "inertial|random|atatom|subtesk|asis", "starting orientations (default inertial)"},
               {"--max-steps", "N", "optimiser iterations per start (default 200)"},
               {"--rank", "tanimotocombo|combo|shape", "score that picks the best overlay (default tanimotocombo)"}},
              Run};
    for (const OptionSpec& o : OverlapFunctionOptions())
      c.options.push_back(o);
    c.options.push_back({"--quiet", "", "do not print skipped molecules and the summary"});
    c.options.push_back({"--help", "", "show this help"});
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
