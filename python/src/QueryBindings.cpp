// ktshape.ShapeQuery: shape queries read from and written to the query files
// the tool uses, made from a molecule or built as a consensus of aligned
// ligands. Each ShapeQuery owns its query, so it outlives the molecules and
// builders it was made from.
#include "Bindings.h"
#include "Reports.h"
#include "Screening.h"

#include "ktshape/builders.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "ktshape/queryio.h"
#include "platform/chem/MolStreams.h"

#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>

namespace py = pybind11;

namespace KTShapePy {

namespace {

// The extensions named in the ValueError that read and write raise for a path whose type they
// cannot handle.
const char* const queryExtensions = ".sq, .sq.gz, .asq or .asq.gz";

// Only the path's extension decides the query file type; the file's contents are not looked at.
// Read and write both check this value, and write also uses it to pick text or binary output.
unsigned QueryFileType(const std::string& path) {
  return KTShape::KTGetShapeQueryFileType(KTChem::KTGetFileExtension(path).c_str());
}

// The extension is checked before any reports are collected. An unsupported path raises
// ValueError, while a file that fails to read raises ktshape.Error carrying the library's
// messages.
std::shared_ptr<ShapeQuery> ReadQuery(const std::string& path) {
  if (!KTShape::KTIsReadableShapeQuery(QueryFileType(path)))
    throw py::value_error("cannot read " + path + " as a shape query: use " + queryExtensions);
  CallReports reports;
  auto out = std::make_shared<ShapeQuery>();
  if (!KTShape::KTReadShapeQuery(path.c_str(), out->query))
    reports.Fail("cannot read the query file " + path);
  // A query that reads but holds nothing raises through Raise, so its message does not include the
  // collected reports.
  if (out->query.IsEmpty())
    Raise("the query file " + path + " holds no shape or colour to compare with");
  KTShape::KTRestoreCarbonWidths(out->query);
  // Warnings are issued only on success; any raise above leaves before this point and drops them.
  reports.WarnCollected();
  return out;
}

// Written beside the target and moved into place, so a failed write leaves
// no partial query file.
void WriteQuery(const ShapeQuery& self, const std::string& path) {
  // The type is computed once and used both to accept the path and to choose the encoding below.
  const unsigned type = QueryFileType(path);
  if (!KTShape::KTIsWritableShapeQuery(type))
    throw py::value_error("cannot write " + path + " as a shape query: use " + queryExtensions);
  // Text files get the query with explicit Gaussians in place of the molecule, so it scores the
  // same when read back. Binary files take the query as it is. self is never changed.
  const KTShape::KTShapeQuery written =
      type == KTShape::KTShapeQueryFileType::Text ? KTShape::KTWithExplicitGaussians(self.query) : self.query;
  // The partial name ends with the target's extension, because the write call is given only this
  // path.
  const std::string partial = path + ".partial." + KTChem::KTGetFileExtension(path);
  CallReports reports;
  // The rename runs only if the write succeeded. On either failure the partial file is removed
  // before raising, so no stray file is left beside the target.
  if (!KTShape::KTWriteShapeQuery(partial.c_str(), written) || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    reports.Fail("cannot write " + path);
  }
  reports.WarnCollected();
}

// None keeps the title the query already has, from the molecule or from the builder.
void SetTitle(KTShape::KTShapeQuery& query, const py::object& title) {
  if (!title.is_none())
    query.SetTitle(title.cast<std::string>());
}

// The molecule is checked before the force field is loaded, so an unusable molecule fails with the
// library's reason and its title. The result is a copy of the builder's active query, so it does
// not depend on the local builder.
std::shared_ptr<ShapeQuery> FromMolecule(const KTChem::KTMol& mol, const std::string& forceField,
                                         const py::object& title) {
  const std::string unusable = KTShape::KTUnusableForOverlay(mol);
  if (!unusable.empty())
    Raise("cannot make a query of \"" + mol.GetTitle() + "\": " + unusable);
  const std::unique_ptr<KTShape::KTColorForceField> cff = LoadForceField(forceField, true);
  CallReports reports;
  KTShape::KTSimpleSQBuilder builder;
  // The `||` means BuildQuery runs only after SetupQuery succeeds. A failure of either raises with
  // the collected reports.
  if (!builder.SetupQuery(KTChem::KTGraphMol(mol), cff.get()) || !builder.BuildQuery(nullptr))
    reports.Fail("cannot make a query of \"" + mol.GetTitle() + "\"");
  auto out = std::make_shared<ShapeQuery>();
  out->query = KTShape::KTShapeQuery(*builder.GetActive());
  SetTitle(out->query, title);
  reports.WarnCollected();
  return out;
}

// 0 is the only unsigned value this rejects.
void RequireAtLeastOne(const char* name, unsigned value) {
  if (value == 0)
    throw py::value_error(std::string(name) + " takes a whole number of at least 1");
}

// The counts are checked, then each ligand is copied into a pose before anything is built. After
// that the build needs no Python object and can run without the GIL. The result of BuildQuery is
// not checked; the models returned are whatever the builder then iterates over.
std::vector<std::shared_ptr<ShapeQuery>> FromLigands(const std::vector<std::shared_ptr<KTChem::KTMol>>& ligands,
                                                     unsigned perModel, unsigned best, bool mergeColor,
                                                     bool mergeShape, const std::string& forceField,
                                                     const py::object& title) {
  RequireAtLeastOne("per_model", perModel);
  RequireAtLeastOne("best", best);
  std::vector<KTChem::KTGraphMol> poses;
  for (const auto& ligand : ligands) {
    // A None entry in the list arrives here as a null pointer.
    if (!ligand)
      throw py::type_error("ligands must be ktshape.Molecule objects, not None");
    poses.emplace_back(*ligand);
  }
  const std::unique_ptr<KTShape::KTColorForceField> cff = LoadForceField(forceField, true);
  CallReports reports;
  KTShape::KTLigandSqBuilder builder;
  builder.SetMaxMoleculesPerModel(perModel);
  builder.SetBestModels(best);
  builder.SetMergeColorAtoms(mergeColor ? 1u : 0u);
  builder.SetMergeShapeAtoms(mergeShape ? 1u : 0u);
  if (!title.is_none())
    builder.SetBuilderTitle(title.cast<std::string>().c_str());
  if (!builder.SetupQuery(poses, cff.get()))
    reports.Fail("no usable ligand (3-D coordinates, heavy atoms) among the " + std::to_string(ligands.size()));
  {
    // The build is the slow step: every combination of up to per_model ligands is merged and
    // scored. The builder, poses and force field are all locals, so other Python threads can run
    // meanwhile. The build stays on this thread, so its reports still reach this CallReports.
    py::gil_scoped_release release;
    builder.BuildQuery(nullptr);
  }
  std::vector<std::shared_ptr<ShapeQuery>> models;
  // Each model is copied out of the builder, so the returned queries outlive it.
  for (builder.ToFirst(); builder.GetActive(); ++builder) {
    auto model = std::make_shared<ShapeQuery>();
    model->query = KTShape::KTShapeQuery(*builder.GetActive());
    // models.size() is the number of models already taken, which is the index of the current one.
    // The first model pairs with GetScores()[0], and so on.
    model->consensusScore = builder.GetScores()[models.size()];
    models.push_back(model);
  }
  reports.WarnCollected();
  return models;
}

// Returns None without a force field. A built-in force field gives its built-in name; any other
// (empty built-in name) gives its own title.
py::object ForceFieldName(const ShapeQuery& self) {
  const KTShape::KTColorForceField* cff = self.query.GetColorForceField();
  if (cff == nullptr)
    return py::none();
  const std::string name = KTShape::KTBuiltinColorForceFieldName(*cff);
  return py::str(name.empty() ? std::string(cff->GetTitle()) : name);
}

// The title goes through Python's repr so that its quoting matches Python's. For example:
// <ktshape.ShapeQuery 'q1': a molecule, 12 shape and 5 colour Gaussians>.
std::string Repr(const ShapeQuery& self) {
  return "<ktshape.ShapeQuery " + py::repr(py::str(self.query.GetTitle())).cast<std::string>() + ": " +
         (self.query.HasMolecule() ? "a molecule, " : "") + std::to_string(self.query.NumShapeGaussians()) +
         " shape and " + std::to_string(self.query.NumColorGaussians()) + " colour Gaussians>";
}

} // namespace

// The shared_ptr holder lets the functions above hand their queries to Python directly. With
// pybind11/stl.h, the vector from from_ligands becomes a list of ShapeQuery objects.
void BindQueries(py::module_& m) {
  py::class_<ShapeQuery, std::shared_ptr<ShapeQuery>>(
      m, "ShapeQuery",
      "A shape query: what screens and overlays compare molecules with, made of a molecule, explicit shape and\n"
      "colour Gaussians, a shape grid and a colour force field. Read one from a query file (read), make one from a\n"
      "molecule (from_molecule) or from aligned ligands (from_ligands), write it (write) and screen with it.")
      .def_static("read", &ReadQuery, py::arg("path"),
                  "Reads a query file (.sq, .sq.gz binary; .asq, .asq.gz text). Raises ktshape.Error when it cannot "
                  "be read or holds nothing to compare with.")
      .def("write", &WriteQuery, py::arg("path"),
           "Writes the query to a .sq, .sq.gz (binary, keeps the molecule), .asq or .asq.gz file (text: a molecule "
           "is written as its shape and colour Gaussians, so the query scores the same).")
      .def_static("from_molecule", &FromMolecule, py::arg("molecule"), py::arg("force_field") = "implicit",
                  py::arg("title") = py::none(),
                  "The query of a molecule's active conformer, prepared as for overlays (hydrogens suppressed, colour "
                  "atoms of force_field perceived: implicit, explicit, implicit-norings, explicit-norings, a CFF "
                  "file, or none for shape only). title replaces the molecule's title.")
      .def_static("from_ligands", &FromLigands, py::arg("ligands"), py::arg("per_model") = 3, py::arg("best") = 1,
                  py::arg("merge_color") = true, py::arg("merge_shape") = false, py::arg("force_field") = "implicit",
                  py::arg("title") = py::none(),
                  "Consensus queries of aligned ligands (their active conformers), best first: every combination "
                  "of 1 to per_model ligands is merged into one model, scored by how well every ligand overlaid "
                  "onto it finds its own pose again (consensus_score, 1 at best), and the best models are kept. "
                  "merge_color merges colour atoms of one type closer than 0.75 A; merge_shape folds heavy atoms "
                  "of different ligands closer than 1 A into one. The number of models grows fast: build from a "
                  "handful of ligands.")
      .def_property(
          "title", [](const ShapeQuery& q) { return std::string(q.query.GetTitle()); },
          [](ShapeQuery& q, const std::string& title) { q.query.SetTitle(title); }, "The query's title.")
      .def_property_readonly(
          "num_shape_gaussians", [](const ShapeQuery& q) { return q.query.NumShapeGaussians(); },
          "Number of explicit shape Gaussians (a query's molecule adds its atoms to these).")
      .def_property_readonly(
          "num_color_gaussians", [](const ShapeQuery& q) { return q.query.NumColorGaussians(); },
          "Number of explicit colour Gaussians (a query's molecule adds its colour atoms to these).")
      .def_property_readonly(
          "has_molecule", [](const ShapeQuery& q) { return q.query.HasMolecule(); },
          "Whether the query holds a molecule.")
      .def_property_readonly(
          "has_shape_grid", [](const ShapeQuery& q) { return q.query.HasShapeGrid(); },
          "Whether the query holds a shape grid.")
      .def_property_readonly(
          "has_color", [](const ShapeQuery& q) { return q.query.HasColor(); },
          "Whether the query has colour (colour atoms or colour Gaussians) to score.")
      .def_property_readonly("force_field", &ForceFieldName,
                             "Name of the colour force field (implicit, explicit, ... or a custom title), or None.")
      .def_property_readonly(
          "consensus_score",
          [](const ShapeQuery& q) { return std::isnan(q.consensusScore) ? py::object(py::none()) : py::float_(q.consensusScore); },
          "The model score of a query made by from_ligands (1 at best); None for other queries.")
      .def("__repr__", &Repr);
}

} // namespace KTShapePy
