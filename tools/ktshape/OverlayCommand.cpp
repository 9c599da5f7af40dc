// ktshape overlay: every fit molecule overlaid on the reference (all its
// conformers against every reference conformer), the best overlay of each
// written as SDF with its scores and to the score table.

#include "Commands.h"
#include "MoleculeInput.h"
#include "OverlapChoice.h"
#include "ReferenceInput.h"
#include "Outputs.h"
#include "ScoreTable.h"

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <cstdio>

namespace KTShapeTool {

namespace {

const char* const commandName = "overlay";

// Checks the required options, builds the search settings, sets up the reference, and opens the
// fit input, output and optional table. It then overlays each fit molecule and commits the
// outputs. Bad input returns exitUsage, and write failures return exitFailure.
int Run(const Arguments& args) {
  if (!args.Has("--ref") || !args.Has("--fit") || !args.Has("--out")) {
    PrintError(commandName, "--ref FILE, --fit FILE and --out OUT.sdf are required (see ktshape overlay --help)");
    return exitUsage;
  }
  std::string error;
  KTShape::KTOverlayOptions options;
  KTShape::KTRanking ranking;
  if (!MakeOverlaySettings(args, options, ranking, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }

  KTShape::KTScreenReference ref;
  KTShape::KTReferenceOverlay overlay;
  // Setup runs only if the reference was read; either failure leaves its reason in error.
  if (!ReadReference(args.Get("--ref"), ref, error) || !overlay.Setup(options, ref, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTShape::KTOverlapPrep prep;

  const std::string fitPath = args.Get("--fit");
  KTChem::ktmolistream in;
  if (!in.open(fitPath))
    return exitUsage;
  AtomicMolWriter out;
  // The output is opened only after the inputs, and any early return leaves the writer
  // uncommitted, so its temporary file is removed.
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
  // The same fit object is reused for every record; a molecule that cannot be used is logged with
  // its record number and skipped.
  while (KTChem::KTReadMolecule(in, fit)) {
    const std::string reason = UnusableReason(fit);
    if (!reason.empty()) {
      skipped.Add(fit.GetTitle(), in.NumRecords(), fitPath, reason);
      continue;
    }
    // Preparation changes a copy, so the unchanged fit, with its own atoms and data, is what gets
    // moved and written.
    KTChem::KTMol prepared(fit);
    prep.Prep(prepared);
    KTShape::KTBestOverlayScore best;
    // Scoped to this molecule, so a failure message carries only this molecule's reports.
    CollectedReports reports;
    // ranking.better decides which of the conformer pairs' overlays counts as best.
    if (!overlay.BestOverlay(best, prepared, *ranking.better)) {
      skipped.Add(fit.GetTitle(), in.NumRecords(), fitPath,
                  "no overlay" + (reports.Joined().empty() ? "" : " (" + reports.Joined() + ")"));
      continue;
    }
    const KTChem::KTGraphMol moved = KTShape::KTMovedConformerWithScores(fit, best);
    // A write failure stops the run at once, before anything is committed.
    if (!out.Write(moved)) {
      PrintError(commandName, "cannot write " + args.Get("--out"));
      return exitFailure;
    }
    // The table row holds the same scores that were written as SD data.
    if (wantTable)
      table.AddRow(fit.GetTitle(), best);
    ++overlaid;
  }
  // A failed read returns without committing, so no partial output remains.
  if (in.Failed())
    return exitUsage;
  // When every molecule was skipped, the skip log supplies the message and nothing is committed.
  if (overlaid == 0) {
    PrintError(commandName, skipped.NothingDone("no molecule of " + fitPath + " could be overlaid"));
    return exitUsage;
  }
  // --out is moved into place before the table, so a failing table commit still leaves the hits
  // file written.
  if (!out.Commit(error) || (wantTable && !table.Commit(error))) {
    PrintError(commandName, error);
    return exitFailure;
  }
  // Reports the skipped molecules and the count of overlaid ones, together with the records the
  // reader could not parse.
  skipped.Report(commandName, args.Has("--quiet"), overlaid, "molecules overlaid", in.NumSkipped());
  return exitOk;
}

} // namespace

const Command& OverlayCommand() {
  // Built once, on the first call, and shared by every later call.
  static const Command command = [] {
    Command c{commandName,
              "Overlays every molecule of the fit file (all its conformers) on the first molecule of the\n"
              "reference file (every reference conformer) or on the shape query of a query file, keeps the best\n"
              "overlay of each fit molecule by the ranking score, and writes it, moved onto the reference with\n"
              "its scores as SD data, to --out; one row per fit molecule goes to --scores.",
              {{"--ref", "FILE",
                "reference molecule (first molecule of the file, all its conformers) or query (.sq, .sq.gz, .asq, "
                ".asq.gz)"},
               {"--fit", "FILE", "molecules to overlay"},
               {"--out", "OUT.sdf", "overlaid molecules (.sdf, .sdf.gz, .mol2, .smi)"},
               {"--scores", "OUT.tsv", "score table, one row per fit molecule"}},
              Run};
    // The search options, then the overlap-function options, are appended after the command's own
    // four, which is the order the help lists them in.
    for (const auto& group : {OverlaySearchOptions(), OverlapFunctionOptions()})
      c.options.insert(c.options.end(), group.begin(), group.end());
    AddStandardOptions(c, "do not print skipped molecules and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
