// ktshape score: every conformer of the fit file scored in place (no
// optimisation) against the reference.

#include "Commands.h"
#include "MoleculeInput.h"
#include "OverlapChoice.h"
#include "ReferenceInput.h"
#include "ScoreTable.h"

#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KTShapeTool {

namespace {

const char* const commandName = "score";

// Every early return gives exitUsage, and so does a read error or a run where nothing was scored.
// Only a failed Commit gives exitFailure.
int Run(const Arguments& args) {
  if (!args.Has("--ref") || !args.Has("--fit")) {
    PrintError(commandName, "--ref FILE and --fit FILE are required (see ktshape score --help)");
    return exitUsage;
  }
  std::string error;
  std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(args, error);
  if (!function) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTShape::KTScreenReference ref;
  // The reference must both read and be accepted by the function; the short-circuit stops at the
  // first failure, and error holds its reason.
  if (!ReadReference(args.Get("--ref"), ref, error) || !SetupFunctionRef(*function, ref, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTShape::KTOverlapPrep prep;

  const std::string fitPath = args.Get("--fit");
  KTChem::ktmolistream in;
  if (!in.open(fitPath))
    return exitUsage; // the stream has said why
  ScoreTableWriter table;
  if (!table.Open(args.Get("--scores", "-"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTChem::KTMol fit;
  unsigned long scored = 0;
  SkipLog skipped;
  while (KTChem::KTReadMolecule(in, fit)) {
    const std::string reason = UnusableReason(fit);
    if (!reason.empty()) {
      skipped.Add(fit.GetTitle(), in.NumRecords(), fitPath, reason);
      continue;
    }
    // Prep changes fit in place, so every conformer is scored as the prepared molecule.
    prep.Prep(fit);
    for (KTChem::KTConfBase* conf : fit.GetConfs()) {
      // The active conformer is the one Overlap scores, so it is set before each call.
      fit.SetActive(conf);
      KTShape::KTBestOverlayScore score;
      function->Overlap(fit, score);
      // The indices are set after Overlap, so they override whatever it stored. For a molecule
      // reference, the first conformer's index goes in; for a query, 0.
      score.SetRefConfIdx(ReferenceConfIdx(ref));
      score.SetFitConfIdx(conf->GetIdx());
      table.AddRow(fit.GetTitle(), score);
      ++scored;
    }
  }
  // Returning here skips Commit. The table's destructor then deletes the temporary, and an
  // existing --scores file is left unchanged.
  if (in.Failed())
    return exitUsage;
  // A fit file whose molecules were all skipped gives an error, not an empty table.
  if (scored == 0) {
    PrintError(commandName, skipped.NothingDone("no conformer of " + fitPath + " could be scored"));
    return exitUsage;
  }
  if (!table.Commit(error)) {
    PrintError(commandName, error);
    return exitFailure;
  }
  skipped.Report(commandName, args.Has("--quiet"), scored, "conformers scored", in.NumSkipped());
  return exitOk;
}

} // namespace

const Command& ScoreCommand() {
  // The static lambda builds the command once. The overlap-function options and the standard
  // options come after the command's own, in that order.
  static const Command command = [] {
    Command c{commandName,
              "Scores every conformer of the fit file where it stands (no optimisation) against the first\n"
              "conformer of the first molecule of the reference file, or against the shape query of a query\n"
              "file, and writes a tab-separated table, one row per fit conformer in file order (RefConfIdx is 0\n"
              "for a query). Molecules are prepared as for overlays: hydrogens suppressed, colour atoms\n"
              "perceived with the default colour force field.",
              {{"--ref", "FILE", "reference molecule (first molecule of the file) or query (.sq, .sq.gz, .asq, .asq.gz)"},
               {"--fit", "FILE", "molecules to score (every conformer)"},
               {"--scores", "OUT.tsv", "write the table here instead of standard output"}},
              Run};
    for (const OptionSpec& o : OverlapFunctionOptions())
      c.options.push_back(o);
    AddStandardOptions(c, "do not print warnings and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
