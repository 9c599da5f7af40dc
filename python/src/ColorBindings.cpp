/*
 * Gives Python the colour force field (feature types, their patterns and interactions) as
 * ktshape.ColorForceField, plus the _features function. A force field comes from a built-in name
 * (Builtin), a CFF file (FromFile) or CFF text (FromText), and each reader passes the result
 * through RequireReady. ForceFieldChoice turns any force_field argument into a field: an instance,
 * a built-in name or a file path, in that order of checks. Features perceives colour atoms on a
 * hydrogen-suppressed copy of the first conformer and reports each feature's type name, parent
 * atom indices and position.
 */
#include "Bindings.h"
#include "OverlaySettings.h"
#include "Reports.h"

#include "ktshape/color.h"
#include "ktshape/coloratoms.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/Molecule.h"
#include "platform/platform/Streams.h"

#include <pybind11/operators.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <map>
#include <memory>

namespace py = pybind11;

namespace KTShapePy {

namespace {

// Shared by the error messages of Builtin and ForceFieldChoice, so both list the same choices.
const char* const builtinNames = "implicit, explicit, implicit-norings or explicit-norings";

KTShape::KTColorForceField Builtin(const std::string& name) {
  // A type of 0 means the name is not built in; any other value selects the built-in field copied
  // out below.
  const unsigned type = KTShape::KTBuiltinColorForceFieldType(name);
  if (type == 0)
    throw py::value_error("unknown colour force field \"" + name + "\" (use " + builtinNames + ")");
  return *KTShape::KTBuiltinColorForceField(type);
}

// Checked by both readers, so a field that parses but cannot drive colour scoring is refused at
// creation rather than at first use.
void RequireReady(const KTShape::KTColorForceField& cff, const std::string& source) {
  if (!cff.Ready())
    Raise("the colour force field from " + source + " defines no pattern or no interaction");
}

KTShape::KTColorForceField FromFile(const std::filesystem::path& file) {
  const std::string path = file.string();
  CallReports reports;
  KTShape::KTColorForceField cff;
  // A read failure goes to reports before the readiness check; warnings collected while reading
  // are passed on only after both checks.
  if (!cff.Init(path, false))
    reports.Fail("cannot read the colour force field " + path);
  RequireReady(cff, path);
  reports.WarnCollected();
  return cff;
}

KTShape::KTColorForceField FromText(const std::string& text) {
  CallReports reports;
  KTShape::KTColorForceField cff;
  // The same steps as FromFile on an in-memory stream, with "the text" standing for the path in
  // messages.
  KTPlatform::ktisstream in(text);
  if (!cff.Init(in, false))
    reports.Fail("cannot read the colour force field text");
  RequireReady(cff, "the text");
  reports.WarnCollected();
  return cff;
}

std::string Name(const KTShape::KTColorForceField& cff) {
  // An empty built-in name marks a custom field, which falls back to the title its CFF text gives.
  const std::string name = KTShape::KTBuiltinColorForceFieldName(cff);
  return name.empty() ? cff.GetTitle() : name;
}

std::vector<std::string> TypeNames(const KTShape::KTColorForceField& cff) {
  std::vector<std::string> names;
  // Type ids run from 1 to GetNumTypes inclusive, so a field of 3 types yields the names of ids 1,
  // 2 and 3 at list positions 0, 1 and 2.
  for (unsigned id = 1; id <= cff.GetNumTypes(); ++id)
    names.push_back(cff.GetTypeName(id));
  return names;
}

std::string ToText(const KTShape::KTColorForceField& cff) {
  KTPlatform::ktosstream out;
  cff.Write(out);
  return out.str();
}

using Feature = std::tuple<std::string, std::vector<unsigned>, std::tuple<double, double, double>>;

// The molecule's own atom numbers of a colour atom's parents: perception
// works on a copy without hydrogens, whose atoms are the user's atoms.
std::vector<unsigned> ParentNumbers(const KTChem::KTAtomBase* colorAtom,
                                    const std::map<const KTChem::KTAtomBase*, unsigned>& numbers) {
  std::vector<unsigned> parents;
  std::unique_ptr<KTSystem::KTIterBase<const KTChem::KTAtomBase>> it(KTShape::KTGetColorParents(colorAtom));
  // map::at throws std::out_of_range for a parent atom that was not numbered in Features, so every
  // parent must be an atom of the copy.
  for (; it && it->IsValid(); it->Next())
    parents.push_back(numbers.at(&it->Current()));
  return parents;
}

std::vector<Feature> Features(const KTChem::KTMol& mol, const py::object& forceField) {
  const KTShape::KTColorForceField cff = ForceFieldChoice(forceField);
  CallReports reports;
  KTChem::KTMol first(mol);
  // Only the first conformer is used: making it active on the copy makes the coordinates read
  // below come from it.
  first.SetActive(first.GetConfs().front());
  KTChem::KTGraphMol copy(first);
  std::map<const KTChem::KTAtomBase*, unsigned> numbers;
  // Numbers are taken in atom order before hydrogens are suppressed; pointer keys let
  // ParentNumbers map parents back after suppression shrinks the atom list.
  for (const KTChem::KTAtomBase* atom : copy.GetAtoms())
    numbers.emplace(atom, static_cast<unsigned>(numbers.size()));
  // As the overlay preparation sees molecules: heavy atoms, hydrogens counted.
  KTChem::KTSuppressHydrogens(copy);
  // Colour atoms join the copy as atoms of their own; the loop below keeps only those and skips
  // the real atoms.
  KTShape::KTAddColorAtoms(copy, cff, false);
  std::vector<Feature> features;
  for (const KTChem::KTAtomBase* atom : copy.GetAtoms()) {
    if (!KTShape::KTIsColorAtom(atom))
      continue;
    float p[3];
    copy.GetCoords(atom, p);
    // Coordinates come out as float and are widened to double in the returned tuple.
    features.emplace_back(cff.GetTypeName(KTShape::KTGetColorType(atom)), ParentNumbers(atom, numbers),
                          std::make_tuple(p[0], p[1], p[2]));
  }
  reports.WarnCollected();
  return features;
}

} // namespace

// Resolution order: an existing ColorForceField is used as is; a str or os.PathLike is turned into
// text with os.fspath, tried as a built-in name first and only then as a file. A file named like a
// built-in therefore still selects the built-in field. Any other type raises TypeError.
KTShape::KTColorForceField ForceFieldChoice(const py::handle& choice) {
  if (py::isinstance<KTShape::KTColorForceField>(choice))
    return choice.cast<KTShape::KTColorForceField>();
  const py::module_ os = py::module_::import("os");
  if (!py::isinstance<py::str>(choice) && !py::isinstance(choice, os.attr("PathLike")))
    throw py::type_error("force_field must be a ColorForceField, a force field name or a CFF file path");
  const std::string text = py::str(os.attr("fspath")(choice));
  if (KTShape::KTBuiltinColorForceFieldType(text) != 0)
    return Builtin(text);
  // A text that is neither a built-in name nor an existing file raises ValueError before any read
  // is attempted.
  if (!py::bool_(os.attr("path").attr("isfile")(text)))
    throw py::value_error("unknown colour force field \"" + text + "\" (use " + builtinNames +
                          ", a CFF file or a ColorForceField)");
  return FromFile(text);
}

void BindColor(py::module_& m) {
  // Registered without a holder type, so Python works with ColorForceField values;
  // ForceFieldChoice casts a Python instance back to a C++ copy.
  py::class_<KTShape::KTColorForceField>(
      m, "ColorForceField",
      "A colour force field: the chemical feature types (donor, acceptor, ...), the SMARTS patterns that find "
      "them and how features of two molecules interact. Built in by name, or read from CFF text.")
      .def(py::init(&Builtin), py::arg("name") = "implicit",
           "A built-in force field: implicit (the default), explicit, implicit-norings or explicit-norings.")
      .def_static("from_file", &FromFile, py::arg("path"), "Reads a CFF file.")
      .def_static("from_text", &FromText, py::arg("text"), "Reads CFF text.")
      .def_property_readonly("name", &Name, "The built-in name, or the title of a custom force field.")
      .def_property_readonly("title", &KTShape::KTColorForceField::GetTitle, "The title the CFF text gives.")
      .def_property_readonly("type_names", &TypeNames, "Names of the colour types, in type id order (1, 2, ...).")
      .def("to_text", &ToText, "The force field as CFF text.")
      .def(py::self == py::self)
      .def("__repr__",
           [](const KTShape::KTColorForceField& cff) { return "<ktshape.ColorForceField " + Name(cff) + ">"; });

  // Bound with a force field name as default, resolved through ForceFieldChoice like every other
  // force_field argument.
  m.def("_features", &Features, py::arg("mol"), py::arg("force_field") = "implicit",
        "The colour features of the molecule's first conformer: (type name, parent atom indices, (x, y, z)).");
}

} // namespace KTShapePy
