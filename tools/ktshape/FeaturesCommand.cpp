// ktshape features: the colour features a force field perceives on each
// molecule of a file, as a tab-separated table on standard output, and
// optionally the molecules with their colour atoms.

#include "Commands.h"
#include "ForceFieldChoice.h"

#include "ktshape/color.h"
#include "ktshape/coloratoms.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace KTShapeTool {

namespace {

const char* const commandName = "features";

std::string HeaderRow(const KTShape::KTColorForceField& cff) {
  std::string row = "Title";
  for (unsigned id = 1; id <= cff.GetNumTypes(); ++id)
    row += "\t" + cff.GetTypeName(id);
  return row + "\n";
}

// Element t counts the colour atoms of type id t.
std::vector<unsigned> CountByType(const KTChem::KTMolBase& mol, unsigned numTypes) {
  std::vector<unsigned> counts(numTypes + 1, 0u);
  for (KTSystem::KTIter<const KTChem::KTAtomBase> it = KTShape::KTGetColorAtoms(mol); it; ++it) {
    const unsigned type = KTShape::KTGetAtomColorType(*it);
    if (type < counts.size())
      ++counts[type];
  }
  return counts;
}

// SDF has no column for atom names and writes every colour atom as "R", so
// each record also lists its colour atoms: "<atom number> <type name>" per
// line, numbered as the atoms of the record. A label left from the input is
// dropped (an empty SD value would end the data item early).
void LabelColorAtoms(KTChem::KTMCMolBase& mol) {
  const std::string field = "ColorAtoms";
  std::string labels;
  unsigned number = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    ++number;
    if (KTShape::KTIsColorAtom(atom))
      labels += (labels.empty() ? "" : "\n") + std::to_string(number) + " " + atom->GetName();
  }
  for (KTChem::KTConfBase* conf : mol.GetConfs()) {
    KTChem::KTSDDataPairs& data = conf->GetSDData();
    const auto isLabel = [&](const auto& item) { return item.first == field; };
    data.erase(std::remove_if(data.begin(), data.end(), isLabel), data.end());
    if (!labels.empty())
      data.emplace_back(field, labels);
  }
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
  const bool writing = args.Has("--out");
  KTChem::ktmolostream out;
  if (writing && !out.open(args.Get("--out")))
    return exitUsage;

  std::fputs(HeaderRow(cff).c_str(), stdout);
  KTChem::KTMol mol;
  unsigned long molecules = 0;
  while (KTChem::KTReadMolecule(in, mol)) {
    // Features are perceived on heavy atoms with hydrogens counted, as the
    // overlay preparation sees molecules.
    KTChem::KTSuppressHydrogens(mol);
    KTShape::KTAddColorAtoms(mol, cff, false);
    std::fputs(CountRow(mol.GetTitle(), CountByType(mol, cff.GetNumTypes())).c_str(), stdout);
    ++molecules;
    if (writing) {
      LabelColorAtoms(mol);
      if (!out.WriteMolecule(mol)) {
        std::fflush(stdout);
        return exitFailure; // the writer has reported why
      }
    }
  }
  std::fflush(stdout);
  if (writing && !out.close())
    return exitFailure;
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
      "colour type of the force field. Hydrogens are suppressed first, as for overlays. With\n"
      "--out, the molecules are also written with their colour atoms.",
      {{"--in", "FILE", "molecules to read (.sdf, .sdf.gz, .mol2, .smi; gzipped forms too)"},
       {"--ff", "NAME|FILE", ForceFieldChoices()},
       {"--out", "FILE",
        "also write each molecule, hydrogens suppressed, with its colour atoms added as atoms of atomic "
        "number 0 named by colour type (format by extension: .sdf, .mol2, .smi, gzipped with .gz). SDF "
        "writes them as R atoms and lists them in the SD field ColorAtoms; MOL2 keeps their names"},
       {"--quiet", "", "do not print warnings about skipped records"},
       {"--help", "", "show this help"}},
      Run};
  return command;
}

} // namespace KTShapeTool
