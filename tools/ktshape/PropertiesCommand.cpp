// ktshape props: the Gaussian volume and shape multipoles of every conformer
// of a file, and with a reference the best scores each could reach against
// it, as a tab-separated table.

#include "Commands.h"
#include "ForceFieldChoice.h"
#include "MoleculeInput.h"
#include "Outputs.h"

#include "ktshape/analysis.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace KTShapeTool {

namespace {

// Prefixes error messages and names the command in its Command entry.
const char* const commandName = "props";

// The 14 components of KTCalcShapeMultipoles, in its order.
const char* const multipoleColumns[14] = {
    "DensitySelfOverlap", "MomentXX", "MomentYY", "MomentZZ", "OctupoleXXX",
    "OctupoleYYY", "OctupoleZZZ", "OctupoleXXY", "OctupoleXXZ", "OctupoleXYY",
    "OctupoleYYZ", "OctupoleXZZ", "OctupoleYZZ", "OctupoleXYZ"};

// Same order as the values Maxima returns, so headers and cells line up.
const char* const maximaColumns[6] = {"MaxShapeTanimoto", "MaxColorTanimoto",  "MaxTanimotoCombo",
                                      "MaxColorScore",    "MaxScaledColorScore", "MaxComboScore"};

// The table, written to standard output or to a temporary file that replaces
// the target only once every row is written.
class TableFile {
public:
  // This only runs for a table that was never committed, because Commit clears file_. The
  // temporary is deleted, so an abandoned run leaves the target untouched.
  ~TableFile() {
    if (file_ != nullptr && file_ != stdout) {
      std::fclose(file_);
      std::remove(temporary_.c_str());
    }
  }
  // An empty path means standard output, which needs no temporary file or rename.
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path.empty()) {
      file_ = stdout;
      return true;
    }
    temporary_ = PartialPath(path);
    file_ = std::fopen(temporary_.c_str(), "w");
    if (file_ == nullptr)
      error = "cannot write " + path + " (" + std::strerror(errno) + ")";
    return file_ != nullptr;
  }
  // failed_ never goes back to false, so a single failed row write makes Commit fail even if later
  // writes succeed.
  void Row(const std::string& text) { failed_ = failed_ || std::fprintf(file_, "%s\n", text.c_str()) < 0; }
  bool Commit(std::string& error) {
    std::FILE* file = file_;
    // Clearing file_ first stops the destructor from closing or removing the file a second time.
    file_ = nullptr;
    // Standard output is only flushed and never closed. Other files are closed so that write
    // errors held in the buffer show up before the rename.
    const bool written = file == stdout ? std::fflush(stdout) == 0 : std::fclose(file) == 0;
    // The target is replaced only when every row was written and the close succeeded. Standard
    // output needs no rename.
    if (!failed_ && written && (file == stdout || std::rename(temporary_.c_str(), path_.c_str()) == 0))
      return true;
    error = "cannot write " + (file == stdout ? std::string("standard output") : path_) + " (" +
            std::strerror(errno) + ")";
    // On failure the temporary file is deleted, so no partial table is left behind.
    if (file != stdout)
      std::remove(temporary_.c_str());
    return false;
  }

private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

std::string Number(float value) {
  char text[32];
  // Seven significant digits, about the precision of a float: 123.456789 becomes "123.4568" and
  // 0.000012345678 becomes "1.234568e-05".
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string HeaderRow(bool withMaxima) {
  // The columns are Title, ConfIdx, Volume, then 14 multipoles and, with a reference, 6 maxima: 17
  // or 23 columns, matching PropertyRow.
  std::string row = "Title\tConfIdx\tVolume";
  for (const char* column : multipoleColumns)
    row += std::string("\t") + column;
  if (withMaxima)
    for (const char* column : maximaColumns)
      row += std::string("\t") + column;
  return row;
}

// A tab or line break inside a title would shift or split the row.
std::string CleanTitle(std::string title) {
  // Each character is swapped for a space in place, so the title keeps its length.
  for (char& c : title)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  return title;
}

// The best scores of the active conformer against the reference.
std::vector<float> Maxima(const KTChem::KTMol& ref, const KTChem::KTMol& fit, const KTShape::KTColorForceField& cff) {
  // The reference comes first and the described conformer second in every call.
  return {KTShape::KTGetMaxTheoreticalShapeTanimoto(ref, fit),
          KTShape::KTGetMaxTheoreticalColorTanimoto(ref, fit, cff),
          KTShape::KTGetMaxTheoreticalTanimotoCombo(ref, fit, cff),
          KTShape::KTGetMaxTheoreticalColorScore(ref, fit, cff),
          KTShape::KTGetMaxTheoreticalScaledColorScore(ref, fit, cff),
          KTShape::KTGetMaxTheoreticalComboScore(ref, fit, cff)};
}

// One row for the active conformer: volume, multipoles, and the maxima
// against the reference when there is one.
std::string PropertyRow(const KTChem::KTMol& mol, bool withHydrogens, const KTChem::KTMol* ref,
                        const KTShape::KTColorForceField& cff) {
  // GetIdx is the index of the active conformer, which Run selects before calling this.
  std::string row = CleanTitle(mol.GetTitle()) + "\t" + std::to_string(mol.GetActive().GetIdx()) + "\t" +
                    Number(KTShape::KTCalcVolume(mol, withHydrogens));
  // The array is zeroed and sized to match the 14 multipoleColumns, which KTCalcShapeMultipoles
  // fills.
  float multipoles[14] = {};
  KTShape::KTCalcShapeMultipoles(mol, multipoles, 1, withHydrogens);
  for (float value : multipoles)
    row += "\t" + Number(value);
  // Extra columns are added only when ref is not null. Run passes a non-null ref exactly when
  // --ref is given, which is the same test HeaderRow uses.
  if (ref)
    for (float value : Maxima(*ref, mol, cff))
      row += "\t" + Number(value);
  return row;
}

// Hydrogens as the volumes count them: placed from the heavy atoms when
// asked for, so that files without hydrogen atoms get them too; otherwise
// suppressed, as for overlays and colour perception.
void SetHydrogens(KTChem::KTMol& mol, bool withHydrogens) {
  // Volumes and multipoles below are computed with the same withHydrogens flag, so the atoms
  // present and the atoms counted agree.
  if (withHydrogens)
    KTChem::KTAddExplicitHydrogens(mol, false, true);
  else
    KTChem::KTSuppressHydrogens(mol);
}

int Run(const Arguments& args) {
  // Options are checked before any file is opened, so a usage error creates no output file.
  if (!args.Has("--in")) {
    PrintError(commandName, "--in FILE is required (see ktshape props --help)");
    return exitUsage;
  }
  std::string error;
  KTShape::KTColorForceField cff;
  // Without --ff, the "implicit" force field is loaded. A failed load is a usage error.
  if (!LoadForceField(args.Get("--ff", "implicit"), cff, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  const bool withHydrogens = args.Has("--hydrogens");
  KTChem::KTMol ref;
  if (args.Has("--ref")) {
    if (!ReadReference(args.Get("--ref"), ref, error)) {
      PrintError(commandName, error);
      return exitUsage;
    }
    // The reference always has its hydrogens suppressed, whatever --hydrogens says. Only the
    // described molecules follow that option.
    KTChem::KTSuppressHydrogens(ref);
  }
  const std::string input = args.Get("--in");
  KTChem::ktmolistream in;
  // No message is printed here because the stream reports the failure itself.
  if (!in.open(input))
    return exitUsage; // the stream has said why
  // The table is opened only after the input opened, so an unreadable input never creates a
  // temporary file.
  TableFile table;
  if (!table.Open(args.Get("--out"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  table.Row(HeaderRow(args.Has("--ref")));
  KTChem::KTMol mol;
  unsigned long rows = 0;
  SkipLog skipped;
  // mol is reused for every record. Each read replaces its previous contents.
  while (KTChem::KTReadMolecule(in, mol)) {
    const std::string reason = UnusableReason(mol);
    // An unusable molecule is logged with its title and record number and gives no row.
    if (!reason.empty()) {
      skipped.Add(mol.GetTitle(), in.NumRecords(), input, reason);
      continue;
    }
    SetHydrogens(mol, withHydrogens);
    // One row per conformer, in file order. SetActive selects the conformer that PropertyRow's
    // calls read.
    for (KTChem::KTConfBase* conf : mol.GetConfs()) {
      mol.SetActive(conf);
      table.Row(PropertyRow(mol, withHydrogens, args.Has("--ref") ? &ref : nullptr, cff));
      ++rows;
    }
  }
  // A read failure returns before Commit, so the destructor discards the temporary and the target
  // stays as it was.
  if (in.Failed())
    return exitUsage;
  // With no usable conformer the run fails even though the header was written. An uncommitted file
  // table is discarded.
  if (rows == 0) {
    PrintError(commandName, skipped.NothingDone("no conformer of " + input + " could be used"));
    return exitUsage;
  }
  if (!table.Commit(error)) {
    PrintError(commandName, error);
    // A write failure after the input was read gives exitFailure rather than exitUsage.
    return exitFailure;
  }
  // The summary reports rows written and records skipped, and is silenced by --quiet.
  skipped.Report(commandName, args.Has("--quiet"), rows, "conformers described", in.NumSkipped());
  return exitOk;
}

} // namespace

const Command& PropertiesCommand() {
  // The lambda runs once, on the first call, and later calls return the same Command.
  static const Command command = [] {
    Command c{commandName,
              "Prints the Gaussian volume and shape multipoles of every conformer of a file as a tab-separated\n"
              "table, one row per conformer in file order: Title, ConfIdx, Volume (A^3, the union of the atoms'\n"
              "Gaussians with Bondi radii), then the 14 multipoles of the atoms' Gaussian density:\n"
              "DensitySelfOverlap (A^3), the principal second moments MomentXX >= MomentYY >= MomentZZ (A^2,\n"
              "per unit density) and the ten third moments OctupoleXXX ... OctupoleXYZ (A^3, per unit density)\n"
              "in the principal frame, turned so that OctupoleXXX and OctupoleYYY are not negative; a rigidly\n"
              "moved copy gives the same row. With --ref, six more columns give the best scores each conformer\n"
              "could reach against the reference's first conformer if their shapes and colour features\n"
              "coincided: MaxShapeTanimoto, MaxColorTanimoto, MaxTanimotoCombo, MaxColorScore (the sum over\n"
              "every feature pair, negative), MaxScaledColorScore (that over the reference's self colour) and\n"
              "MaxComboScore. Hydrogens are left out unless --hydrogens is given.",
              {{"--in", "FILE", "molecules to describe (.sdf, .sdf.gz, .mol2; every conformer)"},
               {"--ref", "FILE", "reference molecule (first molecule of the file) for the maximum scores"},
               {"--ff", "NAME|FILE", std::string(ForceFieldChoices()) + "; used for the maximum colour scores"},
               {"--hydrogens", "",
                "count hydrogens in volumes and multipoles (those of the file, and those counted on heavy "
                "atoms placed from their neighbours)"},
               {"--out", "FILE", "write the table here instead of standard output"}},
              Run};
    // Adds the shared options, with this text describing what --quiet silences.
    AddStandardOptions(c, "do not print warnings and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
