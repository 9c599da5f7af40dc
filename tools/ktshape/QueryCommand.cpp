// ktshape query: a molecule turned into a shape query file, a consensus query
// built from aligned ligands, a query file into the other query form, and a
// molecular query back into a molecule.

#include "Commands.h"
#include "ForceFieldChoice.h"
#include "MoleculeInput.h"
#include "Outputs.h"
#include "ReferenceInput.h"

#include "ProgressTracer.h"

#include "ktshape/builders.h"
#include "ktshape/coloratoms.h"
#include "ktshape/inquiry.h"
#include "ktshape/queryio.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <cstdio>
#include <memory>

namespace KTShapeTool {

namespace {

// Prefixes error messages and names the command in its Command entry.
const char* const commandName = "query";

// What a query file of that name can hold: the text form has no molecule.
KTShape::KTShapeQuery InFileForm(const std::string& path, const KTShape::KTShapeQuery& query) {
  // Only the text query form is converted to explicit Gaussians. The binary form gets the query
  // unchanged, molecule included.
  const bool text = KTShape::KTGetShapeQueryFileType(KTChem::KTGetFileExtension(path).c_str()) ==
                    KTShape::KTShapeQueryFileType::Text;
  return text ? KTShape::KTWithExplicitGaussians(query) : query;
}

// The colour force field of --ff, or none (null) for shape-only queries.
bool ChooseForceField(const Arguments& args, std::unique_ptr<KTShape::KTColorForceField>& cff, std::string& error) {
  const std::string choice = args.Get("--ff", "implicit");
  // cff is cleared first, so "none" leaves it null. A null force field is passed on to the
  // builders for a shape-only query.
  cff.reset();
  if (choice == "none")
    return true;
  cff = std::make_unique<KTShape::KTColorForceField>();
  // On a failed load cff stays allocated, but the false result stops the caller.
  return LoadForceField(choice, *cff, error);
}

// The query of the first molecule of a molecule file, made by the simple
// builder (hydrogens suppressed, colour atoms of the force field). A query
// holds one conformation: the first.
bool QueryFromMolecule(const Arguments& args, KTShape::KTShapeQuery& query, std::string& error) {
  KTChem::KTMol mol;
  std::unique_ptr<KTShape::KTColorForceField> cff;
  // The force field is loaded before the molecule is read, so a bad --ff is reported even when
  // --in is also bad.
  if (!ChooseForceField(args, cff, error) || !ReadReference(args.Get("--in"), mol, error))
    return false;
  // Only a molecule with more than one conformer gets the note, and --quiet hides it.
  if (mol.NumConfs() > 1 && !args.Has("--quiet"))
    std::fprintf(stderr, "ktshape query: %s has %u conformers; the query holds the first\n", mol.GetTitle().c_str(),
                 mol.NumConfs());
  KTShape::KTSimpleSQBuilder builder;
  builder.SetBuilderTitle(args.Get("--title").c_str());
  CollectedReports reports;
  // SetupQuery must succeed before BuildQuery runs. The null argument passes no tracer, so no
  // progress is drawn. The messages gathered by reports become the error text.
  if (!builder.SetupQuery(mol, cff.get()) || !builder.BuildQuery(nullptr)) {
    error = "cannot make a query of " + args.Get("--in") + ": " + reports.Joined();
    return false;
  }
  // The builder's active query is copied out, so query stays valid after the builder goes out of
  // scope.
  query = KTShape::KTShapeQuery(*builder.GetActive());
  return true;
}

// Written beside the target and moved into place, so a failed run leaves no
// partial query file.
bool WriteQuery(const std::string& path, const KTShape::KTShapeQuery& query, std::string& error) {
  const std::string temporary = PartialPath(path);
  CollectedReports reports;
  // The rename happens only after a successful write. On either failure the temporary is removed,
  // so an existing target is kept.
  if (!KTShape::KTWriteShapeQuery(temporary.c_str(), query) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    // The library's messages are added only when there are any.
    error = "cannot write " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  return true;
}

// The molecule of a molecular query, without the preparation's colour atoms.
bool WriteMolecule(const std::string& path, KTChem::KTGraphMol mol, std::string& error) {
  // mol is taken by value, so removing colour atoms does not touch the caller's molecule.
  KTShape::KTRemoveColorAtoms(mol);
  AtomicMolWriter out;
  if (!out.Open(path, error))
    return false;
  if (!out.Write(mol)) {
    error = "cannot write " + path;
    return false;
  }
  // Commit finishes the write, and its error text is passed on.
  return out.Commit(error);
}

// What a written query holds, for the closing line.
std::string Contents(const KTShape::KTShapeQuery& query) {
  // For example: "a molecule, 12 shape and 5 colour Gaussians, a colour force field".
  std::string text = query.HasMolecule() ? "a molecule, " : "";
  text += std::to_string(query.NumShapeGaussians()) + " shape and " + std::to_string(query.NumColorGaussians()) +
          " colour Gaussians";
  if (query.HasShapeGrid())
    text += ", a shape grid";
  if (query.GetColorForceField())
    text += ", a colour force field";
  return text;
}

// Reads an option that takes a whole number of at least 1; false with a
// message when it is anything else.
bool ReadCount(const Arguments& args, const std::string& name, unsigned fallback, unsigned& value,
               std::string& error) {
  // An absent option yields the fallback. "--best 0" and non-numbers are rejected with the message
  // below.
  value = fallback;
  if (!args.Has(name))
    return true;
  if (!KTSystem::KTStringToNumber(args.Get(name), value) || value == 0) {
    error = name + " takes a whole number of at least 1 (got \"" + args.Get(name) + "\")";
    return false;
  }
  return true;
}

bool ConfigureLigandBuilder(const Arguments& args, KTShape::KTLigandSqBuilder& builder, std::string& error) {
  unsigned perModel = 0, best = 0;
  // --per-model defaults to 3 and --best to 1. Both are checked before anything is set on the
  // builder.
  if (!ReadCount(args, "--per-model", 3, perModel, error) || !ReadCount(args, "--best", 1, best, error))
    return false;
  const std::string mergeColor = args.Get("--merge-color", "on");
  // Only the exact words on and off are accepted. Any other text is a usage error, not a silent
  // default.
  if (mergeColor != "on" && mergeColor != "off") {
    error = "--merge-color takes on or off (got \"" + mergeColor + "\")";
    return false;
  }
  builder.SetMaxMoleculesPerModel(perModel);
  builder.SetBestModels(best);
  builder.SetMergeColorAtoms(mergeColor == "on" ? 1u : 0u);
  // --merge-shape is a flag: present means merge.
  builder.SetMergeShapeAtoms(args.Has("--merge-shape") ? 1u : 0u);
  builder.SetBuilderTitle(args.Get("--title").c_str());
  return true;
}

// The file of the model of a rank: OUT itself when one model is kept,
// otherwise the rank before the query extension (q.sq.gz -> q_2.sq.gz).
std::string ModelPath(const std::string& out, unsigned rank, unsigned kept) {
  if (kept == 1)
    return out;
  const std::string extension = "." + KTChem::KTGetFileExtension(out);
  // The extension's length is cut from the end and the rank is put in its place, so "q.asq" with
  // rank 3 becomes "q_3.asq".
  return out.substr(0, out.size() - extension.size()) + "_" + std::to_string(rank) + extension;
}

// Consensus queries from aligned ligands: the ligand builder's best models,
// written best first, with a table of their scores on stdout.
int RunLigands(const Arguments& args) {
  const std::string in = args.Get("--ligands"), out = args.Get("--out");
  // The output path is checked before any ligand is read, because a consensus query has no
  // molecule form.
  if (!IsQueryFile(out)) {
    PrintError(commandName, "cannot write " + out + ": a consensus query goes to .sq, .sq.gz, .asq or .asq.gz");
    return exitUsage;
  }
  std::string error;
  std::unique_ptr<KTShape::KTColorForceField> cff;
  KTShape::KTLigandSqBuilder builder;
  if (!ChooseForceField(args, cff, error) || !ConfigureLigandBuilder(args, builder, error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTChem::ktmolistream ligands;
  {
    // reports is scoped to the open, so the error shows only messages from opening the ligand
    // file.
    CollectedReports reports;
    if (!ligands.open(in)) {
      PrintError(commandName, "cannot read the ligand file: " + reports.Joined());
      return exitUsage;
    }
  }
  // SetupQuery reads the ligands from the stream. A false result is reported as no usable ligand.
  if (!builder.SetupQuery(ligands, cff.get())) {
    PrintError(commandName, "no usable ligand (3-D coordinates, heavy atoms) in " + in);
    return exitUsage;
  }
  const bool quiet = args.Has("--quiet");
  // The counts printed are the builder's per-model limit and the number of ligands it accepted.
  if (!quiet)
    std::fprintf(stderr, "ktshape query: building models of 1 to %u of %zu ligands\n",
                 builder.GetMaxMoleculesPerModel(), builder.GetImpl().GetMolecules().size());
  ProgressTracer tracer(commandName);
  // With --quiet no tracer is passed, so no progress bar is drawn.
  builder.BuildQuery(quiet ? nullptr : &tracer);
  // The table header goes to stdout, apart from the progress and notes on stderr.
  std::printf("Rank\tScore\tTitle\tFile\n");
  unsigned rank = 0;
  // Models are visited from the first. Each one's rank sets its file name, and NumModels decides
  // whether that name carries a rank suffix.
  for (builder.ToFirst(); builder.GetActive(); ++builder) {
    const std::string path = ModelPath(out, ++rank, builder.NumModels());
    // Every model is written by WriteQuery, so a failure leaves no partial file for that rank.
    // Models already written stay on disk.
    if (!WriteQuery(path, InFileForm(path, KTShape::KTShapeQuery(*builder.GetActive())), error)) {
      PrintError(commandName, error);
      return exitFailure;
    }
    // The score index rank-1 assumes GetScores is in the same order the models are visited.
    std::printf("%u\t%.6f\t%s\t%s\n", rank, builder.GetScores()[rank - 1], builder.GetTitle(), path.c_str());
  }
  // The builder is rewound so that the summary names the first, best model.
  builder.ToFirst();
  if (!quiet && builder.GetActive())
    std::fprintf(stderr, "ktshape query: wrote %u model%s; the best, \"%s\" (score %.4f), to %s\n", rank,
                 rank == 1 ? "" : "s", builder.GetTitle(), builder.GetScores()[0],
                 ModelPath(out, 1, rank).c_str());
  return exitOk;
}

int Run(const Arguments& args) {
  // Has("--in") equals Has("--ligands") when both or neither are given, and both cases are usage
  // errors.
  if (!args.Has("--out") || args.Has("--in") == args.Has("--ligands")) {
    PrintError(commandName, "--out FILE and one of --in FILE or --ligands FILE are required (see ktshape query --help)");
    return exitUsage;
  }
  if (args.Has("--ligands"))
    return RunLigands(args);
  const std::string in = args.Get("--in"), out = args.Get("--out");
  const bool fromQuery = IsQueryFile(in), toQuery = IsQueryFile(out);
  // Output is allowed to a query file, or to a known molecule format when the input is a query. A
  // molecule-to-molecule run is refused here.
  if (!toQuery && (!fromQuery || KTChem::KTGetFileFormat(out) == KTChem::KTFormat::Undefined)) {
    PrintError(commandName, "cannot write " + out + ": use .sq, .sq.gz, .asq or .asq.gz" +
                                (fromQuery ? ", or a molecule file (.sdf, .sdf.gz, .mol2) for a molecular query"
                                           : " (the input is a molecule)"));
    return exitUsage;
  }
  std::string error;
  KTShape::KTShapeQuery query;
  // A query file is read as is; a molecule file goes through the builder.
  if (!(fromQuery ? ReadQueryFile(in, query, error) : QueryFromMolecule(args, query, error))) {
    PrintError(commandName, error);
    return exitUsage;
  }
  KTChem::KTGraphMol molecule;
  // Conversion is tried only for molecule output. It fails when the query holds explicit Gaussians
  // or a grid.
  if (!toQuery && !KTShape::KTConvertShapeQueryToMolecule(molecule, query)) {
    PrintError(commandName, "the query in " + in + " holds explicit Gaussians or a grid, not only a molecule; "
                            "write it to a query file (.sq, .sq.gz, .asq, .asq.gz)");
    return exitUsage;
  }
  // The text form replaces the molecule with explicit Gaussians before writing, so the summary
  // describes what the file holds.
  if (toQuery)
    query = InFileForm(out, query);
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
  // The lambda runs once, on the first call, and later calls return the same Command.
  static const Command command = [] {
    Command c{commandName,
              "Makes a shape query file from the first molecule of a molecule file or a consensus query from\n"
              "aligned ligands (--ligands), converts a query file into the other query form, or writes a\n"
              "molecular query back as a molecule. Molecules are prepared as for overlays (hydrogens\n"
              "suppressed, colour atoms perceived with --ff); a query holds a molecule's first conformer.\n"
              "\n"
              "--ligands builds one model from every combination of 1 to --per-model ligands (all the\n"
              "ligand atoms, in the frame they are given in, so align them first) and scores it by how well\n"
              "every ligand of the file, overlaid onto the model, finds its own pose again (the mean\n"
              "coordinate Tanimoto of the best overlays: 1 when every pose is found exactly). The number of\n"
              "models grows fast (47 ligands, 3 per model: 17343 models, each overlaid by all 47), so build\n"
              "from a handful of ligands. The --best models are written best first: to the output file when\n"
              "one is kept, otherwise to its name with the rank before the extension (q.sq -> q_1.sq, ...), and\n"
              "a table (Rank, Score, Title, File) goes to stdout. Progress is drawn on stderr.\n"
              "\n"
              "The binary form (.sq, .sq.gz) keeps the molecule; the text form (.asq, .asq.gz) holds no\n"
              "molecule, so the molecule is written as one shape Gaussian per heavy atom and one colour\n"
              "Gaussian per colour atom, with the force field. Either file can be given to score --ref,\n"
              "overlay --ref and screen --query.",
              {{"--in", "FILE", "molecule file (first molecule) or query file (.sq, .sq.gz, .asq, .asq.gz)"},
               {"--ligands", "FILE", "aligned ligands (.sdf, .sdf.gz, .mol2) to build a consensus query from"},
               {"--out", "FILE",
                "query file (.sq, .sq.gz, .asq, .asq.gz), or a molecule file (.sdf, .sdf.gz, .mol2) for a query "
                "that holds only a molecule"},
               {"--ff", "NAME|FILE", std::string(ForceFieldChoices()) + "; none makes a shape-only query"},
               {"--title", "TEXT", "title of the query (with --ligands: of the first model built)"},
               {"--per-model", "K", "--ligands: largest number of ligands merged into one model (default 3)"},
               {"--best", "N", "--ligands: number of models kept and written (default 1)"},
               {"--merge-color", "on|off",
                "--ligands: merge colour atoms of one type closer than 0.75 A in a model (default on)"},
               {"--merge-shape", "",
                "--ligands: fold heavy atoms of different ligands closer than 1 A into one at their mean place"}},
              Run};
    // Adds the shared options, with this text describing what --quiet silences.
    AddStandardOptions(c, "do not print the conformer note, the progress and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
