// ktshape query: a molecule turned into a shape query file, a query file
// into the other query form, and a molecular query back into a molecule.

#include "Commands.h"
#include "MoleculeInput.h"
#include "Outputs.h"
#include "ReferenceInput.h"

#include "ktshape/coloratoms.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "ktshape/queryio.h"
#include "platform/chem/MolStreams.h"

#include <cstdio>

namespace KTShapeTool {

namespace {

const char* const commandName = "query";

KTSystem::KTGaussianBase MolecularGaussian(const KTShape::KTGaussianPrivate& g, unsigned colorType) {
  KTSystem::KTGaussianBase out(g.center[0], g.center[1], g.center[2], g.prefactor, g.exponent, colorType);
  out.SetData("molecular", true);
  return out;
}

// The text form holds no molecule: a molecule is written as the shape and
// colour Gaussians the overlap functions would make of it, so the query
// scores as the molecule does.
KTShape::KTShapeQuery WithExplicitGaussians(const KTShape::KTShapeQuery& query) {
  KTShape::KTShapeQuery out(query);
  if (!query.HasMolecule())
    return out;
  out.ClearMolecule();
  const KTShape::KTShapeOptions options;
  KTShape::KTShapeInquiry shape(options);
  shape.Add(query.GetMolecule());
  for (const KTShape::KTGaussianPrivate* g : shape.GetGaussians())
    out.AddShapeGaussian(MolecularGaussian(*g, 0));
  KTShape::KTColorInquiry color(query.GetColorForceField());
  color.Add(query.GetMolecule());
  for (unsigned type = 1; type < color.GetNumColorTypes(); ++type)
    for (const KTShape::KTGaussianPrivate* g : color.GetGaussians(type))
      out.AddColorGaussian(MolecularGaussian(*g, type));
  return out;
}

// The first molecule of a molecule file, prepared so its colour atoms go into
// the query. A query holds one conformation: the first.
bool QueryFromMolecule(const Arguments& args, KTShape::KTShapeQuery& query, std::string& error) {
  KTChem::KTMol mol;
  if (!ReadReference(args.Get("--in"), mol, error))
    return false;
  KTShape::KTOverlapPrep prep;
  prep.Prep(mol);
  if (mol.NumConfs() > 1 && !args.Has("--quiet"))
    std::fprintf(stderr, "ktshape query: %s has %u conformers; the query holds the first\n", mol.GetTitle().c_str(),
                 mol.NumConfs());
  KTShape::KTConvertMoleculeToShapeQuery(query, KTChem::KTGraphMol(mol), prep.GetColorForceField());
  return true;
}

// Written beside the target and moved into place, so a failed run leaves no
// partial query file.
bool WriteQuery(const std::string& path, const KTShape::KTShapeQuery& query, std::string& error) {
  const std::string temporary = PartialPath(path);
  CollectedReports reports;
  if (!KTShape::KTWriteShapeQuery(temporary.c_str(), query) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot write " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  return true;
}

// The molecule of a molecular query, without the preparation's colour atoms.
bool WriteMolecule(const std::string& path, KTChem::KTGraphMol mol, std::string& error) {
  KTShape::KTRemoveColorAtoms(mol);
  AtomicMolWriter out;
  if (!out.Open(path, error))
    return false;
  if (!out.Write(mol)) {
    error = "cannot write " + path;
    return false;
  }
  return out.Commit(error);
}

unsigned Count(const KTShape::KTShapeQueryBase& query, bool color) {
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(color ? query.GetColorGaussians()
                                                                                   : query.GetShapeGaussians());
  unsigned n = 0;
  for (; it && it->IsValid(); it->Next())
    ++n;
  return n;
}

// What a written query holds, for the closing line.
std::string Contents(const KTShape::KTShapeQuery& query) {
  std::string text = query.HasMolecule() ? "a molecule, " : "";
  text += std::to_string(Count(query, false)) + " shape and " + std::to_string(Count(query, true)) +
          " colour Gaussians";
  if (query.HasShapeGrid())
    text += ", a shape grid";
  if (query.GetColorForceField())
    text += ", a colour force field";
  return text;
}

int Run(const Arguments& args) {
  if (!args.Has("--in") || !args.Has("--out")) {
    PrintError(commandName, "--in FILE and --out FILE are required (see ktshape query --help)");
    return exitUsage;
  }
  const std::string in = args.Get("--in"), out = args.Get("--out");
  const bool fromQuery = IsQueryFile(in), toQuery = IsQueryFile(out);
  if (!toQuery && (!fromQuery || KTChem::KTGetFileFormat(out) == KTChem::KTFormat::Undefined)) {
    PrintError(commandName, "cannot write " + out + ": use .sq, .sq.gz, .asq or .asq.gz" +
                                (fromQuery ? ", or a molecule file (.sdf, .sdf.gz, .mol2) for a molecular query"
                                           : " (the input is a molecule)"));
    return exitUsage;
  }
  std::string error;
  KTShape::KTShapeQuery query;
  if (!(fromQuery ? ReadQueryFile(in, query, error) : QueryFromMolecule(args, query, error))) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTChem::KTGraphMol molecule;
  if (!toQuery && !KTShape::KTConvertShapeQueryToMolecule(molecule, query)) {
    PrintError(commandName, "the query in " + in + " holds explicit Gaussians or a grid, not only a molecule; "
                            "write it to a query file (.sq, .sq.gz, .asq, .asq.gz)");
    return exitUsage;
  }
  const bool toText = KTShape::KTGetShapeQueryFileType(KTChem::KTGetFileExtension(out).c_str()) ==
                      KTShape::KTShapeQueryFileType::Text;
  if (toText)
    query = WithExplicitGaussians(query);
  if (!(toQuery ? WriteQuery(out, query, error) : WriteMolecule(out, molecule, error))) {
    PrintError(commandName, error);
    return exitFailure;
  }
  if (!args.Has("--quiet"))
    std::fprintf(stderr, "ktshape query: wrote \"%s\" to %s: %s\n", query.GetTitle(), out.c_str(),
                 toQuery ? Contents(query).c_str() : "the molecule");
  return exitOk;
}

} // namespace

const Command& QueryCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Makes a shape query file from the first molecule of a molecule file, converts a query file into\n"
              "the other query form, or writes a molecular query back as a molecule. The molecule is prepared\n"
              "as for overlays (hydrogens suppressed, colour atoms perceived with the default colour force\n"
              "field); a query holds its first conformer. The binary form (.sq, .sq.gz) keeps the molecule;\n"
              "the text form (.asq, .asq.gz) holds no molecule, so the molecule is written as one shape\n"
              "Gaussian per heavy atom and one colour Gaussian per colour atom, with the force field. Either\n"
              "file can be given to score --ref, overlay --ref and screen --query.",
              {{"--in", "FILE", "molecule file (first molecule) or query file (.sq, .sq.gz, .asq, .asq.gz)"},
               {"--out", "FILE",
                "query file (.sq, .sq.gz, .asq, .asq.gz), or a molecule file (.sdf, .sdf.gz, .mol2) for a query "
                "that holds only a molecule"}},
              Run};
    AddStandardOptions(c, "do not print the conformer note and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
