// ktshape features: the colour features a force field perceives on each
// molecule of a file, as a tab-separated table on standard output.

#include "Commands.h"

#include "ktshape/color.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <cstdio>
#include <string>

namespace KTShapeTool {

namespace {

const char* const commandName = "features";

// Built-in force fields by the names the tool accepts.
const struct {
  const char* name;
  unsigned type;
} builtinForceFields[] = {
    {"implicit", KTShape::KTColorFFType::ImplicitMillsDean},
    {"explicit", KTShape::KTColorFFType::ExplicitMillsDean},
    {"implicit-norings", KTShape::KTColorFFType::ImplicitMillsDeanNoRings},
    {"explicit-norings", KTShape::KTColorFFType::ExplicitMillsDeanNoRings},
};

bool LoadForceField(const std::string& choice, KTShape::KTColorForceField& cff, std::string& error) {
  for (const auto& builtin : builtinForceFields)
    if (choice == builtin.name)
      return cff.Init(builtin.type);
  CollectedReports reports;
  if (!cff.Init(choice, false)) {
    error = "cannot use \"" + choice + "\" as a colour force field (give implicit, explicit, "
            "implicit-norings, explicit-norings or a readable CFF file): " + reports.Joined();
    return false;
  }
  if (!cff.Ready()) {
    error = "force field " + choice + " defines no pattern or no interaction";
    return false;
  }
  return true;
}

std::string HeaderRow(const KTShape::KTColorForceField& cff) {
  std::string row = "Title";
  for (unsigned id = 1; id <= cff.GetNumTypes(); ++id)
    row += "\t" + cff.GetTypeName(id);
  return row + "\n";
}

std::string CountRow(const std::string& title, const std::vector<unsigned>& counts) {
  std::string row = title;
  for (std::size_t id = 1; id < counts.size(); ++id)
    row += "\t" + std::to_string(counts[id]);
  return row + "\n";
}

int Run(const Arguments& args) {
  if (!args.Has("--in")) {
    PrintError(commandName, "--in FILE is required (see ktshape features --help)");
    return exitUsage;
  }
  KTShape::KTColorForceField cff;
  std::string error;
  if (!LoadForceField(args.Get("--ff", "implicit"), cff, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  const std::string input = args.Get("--in");
  KTChem::ktmolistream in;
  if (!in.open(input))
    return exitUsage; // the stream has reported why

  std::fputs(HeaderRow(cff).c_str(), stdout);
  KTChem::KTMol mol;
  unsigned long molecules = 0;
  while (KTChem::KTReadMolecule(in, mol)) {
    // Features are perceived on heavy atoms with hydrogens counted, as the
    // overlay preparation sees molecules.
    KTChem::KTSuppressHydrogens(mol);
    const std::vector<unsigned> counts = KTShape::KTCountColorFeatures(mol, cff);
    std::fputs(CountRow(mol.GetTitle(), counts).c_str(), stdout);
    ++molecules;
  }
  std::fflush(stdout);
  if (in.Failed())
    return exitUsage;
  if (molecules == 0) {
    PrintError(commandName, "no molecules could be read from " + input);
    return exitUsage;
  }
  if (in.NumSkipped() > 0)
    std::fprintf(stderr, "ktshape features: %lu molecules, %llu records skipped\n", molecules,
                 static_cast<unsigned long long>(in.NumSkipped()));
  return exitOk;
}

} // namespace

const Command& FeaturesCommand() {
  static const Command command{
      commandName,
      "Perceives colour features (donors, acceptors, cations, anions, rings, hydrophobes) on each\n"
      "molecule of a file and prints a tab-separated table: the title, then the count of each\n"
      "colour type of the force field. Hydrogens are suppressed first, as for overlays.",
      {{"--in", "FILE", "molecules to read (.sdf, .sdf.gz, .mol2, .smi; gzipped forms too)"},
       {"--ff", "NAME|FILE",
        "colour force field: implicit (default), explicit, implicit-norings, explicit-norings, "
        "or a CFF file"},
       {"--quiet", "", "do not print warnings about skipped records"},
       {"--help", "", "show this help"}},
      Run};
  return command;
}

} // namespace KTShapeTool
