/*
 * Exposes KTMol to Python as ktshape.Molecule, held by shared_ptr so that Python and the overlay
 * code can share one object, and adds reading, writing and mol block conversion. MoleculeReader
 * streams a file one molecule at a time; ReadMolecules simply drains one. Conformer counting
 * treats a lone all-at-origin conformer as none, and Conformer, Coordinates and ToMolBlock index
 * through that count, so a SMILES molecule has no conformer to ask for. Each call into the library
 * opens a CallReports, hands failures to Fail and passes collected warnings on with WarnCollected
 * at the end.
 */
#include "Bindings.h"
#include "Reports.h"

#include "platform/chem/Elements.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/MolStreams.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>

#include <memory>

namespace py = pybind11;

namespace KTShapePy {

namespace {

using MolPtr = std::shared_ptr<KTChem::KTMol>;

// Streams the molecules of a file, one multi-conformer molecule per step, so
// that libraries larger than memory can be walked from Python.
class MoleculeReader {
public:
  // The path is kept as a string for the error messages of Read; a file that cannot be opened is
  // reported at construction, before any iteration.
  explicit MoleculeReader(const std::filesystem::path& path) : path_(path.string()) {
    CallReports reports;
    if (!in_.open(path_))
      reports.Fail("cannot read " + path_);
  }

  /// The next molecule, or null at the end of the file.
  MolPtr Read() {
    CallReports reports;
    // A fresh molecule each step, so objects already handed to Python are never overwritten by
    // later reads.
    auto mol = std::make_shared<KTChem::KTMol>();
    // IsValid guards the read, so after Close or the end of the file Read returns null instead of
    // reading again.
    const bool read = in_.IsValid() && KTChem::KTReadMolecule(in_, *mol);
    // A stream failure is reported even when no molecule was read; a clean end of file only
    // returns null.
    if (in_.Failed())
      reports.Fail("cannot read " + path_);
    reports.WarnCollected();
    return read ? mol : nullptr;
  }

  MolPtr Next() {
    MolPtr mol = Read();
    // Raising StopIteration is how Python's iteration protocol learns the file is done; Read's
    // null return is for C++ callers like ReadMolecules.
    if (!mol)
      throw py::stop_iteration();
    return mol;
  }

  void Close() { in_.close(); }

private:
  std::string path_;
  // The open input stream; its state decides both the end of iteration and failure reports.
  KTChem::ktmolistream in_;
};

std::vector<MolPtr> ReadMolecules(const std::filesystem::path& path) {
  MoleculeReader reader(path);
  std::vector<MolPtr> mols;
  // Reads until Read returns null, so the whole file is in memory afterwards; MoleculeReader is
  // the streaming alternative.
  for (MolPtr mol = reader.Read(); mol; mol = reader.Read())
    mols.push_back(mol);
  return mols;
}

// A molecule read from a file without coordinates (SMILES) keeps one
// conformer with every atom at the origin; to Python it has none.
unsigned NumConformers(const KTChem::KTMol& mol) {
  // More than one conformer always counts; a single conformer counts only if its coordinates span
  // at least one dimension. E.g. a SMILES molecule has one conformer with every atom at the
  // origin, dimension 0, so 0 conformers.
  const bool placed = mol.NumConfs() > 1 || KTChem::KTGetDimensionFromCoords(mol) != 0;
  return placed ? mol.NumConfs() : 0u;
}

const KTChem::KTConfBase& Conformer(const KTChem::KTMol& mol, long index) {
  const unsigned count = NumConformers(mol);
  // Checked against the visible count, so for a molecule with 0 conformers every index, even 0,
  // raises IndexError; negative indices are not taken from the end.
  if (index < 0 || index >= static_cast<long>(count))
    throw py::index_error("conformer " + std::to_string(index) + " out of range (the molecule has " +
                          std::to_string(count) + ")");
  return *mol.GetConfs()[static_cast<std::size_t>(index)];
}

py::array_t<double> Coordinates(const KTChem::KTMol& mol, long conformer) {
  const KTChem::KTConfBase& conf = Conformer(mol, conformer);
  // One row per atom, hydrogens included, in the molecule's atom order; the array is newly filled,
  // so changing it leaves the molecule as it was.
  py::array_t<double> xyz({static_cast<py::ssize_t>(mol.NumAtoms()), static_cast<py::ssize_t>(3)});
  auto out = xyz.mutable_unchecked<2>();
  py::ssize_t row = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    float p[3];
    conf.GetCoords(atom, p);
    for (py::ssize_t k = 0; k < 3; ++k)
      out(row, k) = p[k];
    ++row;
  }
  return xyz;
}

std::vector<unsigned> AtomicNumbers(const KTChem::KTMol& mol) {
  std::vector<unsigned> numbers;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    numbers.push_back(atom->GetAtomicNum());
  return numbers;
}

std::vector<std::string> Elements(const KTChem::KTMol& mol) {
  std::vector<std::string> symbols;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    symbols.emplace_back(KTChem::KTGetAtomicSymbol(atom->GetAtomicNum()));
  return symbols;
}

std::string ToMolBlock(const KTChem::KTMol& mol, const py::object& conformer) {
  CallReports reports;
  KTChem::ktmolostream out;
  out.openstring(KTChem::KTFormat::SDF);
  const bool written =
      conformer.is_none() ? out.WriteMolecule(mol) : out.WriteConformer(mol, Conformer(mol, conformer.cast<long>()));
  if (!written)
    reports.Fail("cannot write \"" + mol.GetTitle() + "\" as a mol block");
  return out.GetString();
}

MolPtr FromMolBlock(const std::string& text) {
  CallReports reports;
  KTChem::ktmolistream in;
  // The string stream reads only SDF, whatever the text holds, and only the first molecule is
  // taken.
  in.openstring(text, KTChem::KTFormat::SDF);
  auto mol = std::make_shared<KTChem::KTMol>();
  if (!KTChem::KTReadMolecule(in, *mol))
    reports.Fail("no molecule could be read from the mol block");
  reports.WarnCollected();
  return mol;
}

void WriteMolecules(const std::filesystem::path& file, const std::vector<MolPtr>& mols) {
  const std::string path = file.string();
  // Every entry is checked for None before the file is opened, so a bad list raises TypeError
  // without creating or truncating the file.
  for (const MolPtr& mol : mols)
    if (!mol)
      throw py::type_error("write_molecules takes Molecule objects, not None");
  CallReports reports;
  KTChem::ktmolostream out;
  if (!out.open(path))
    reports.Fail("cannot write " + path);
  for (const MolPtr& mol : mols)
    if (!out.WriteMolecule(*mol))
      reports.Fail("cannot write " + path);
  // A failure while closing is reported like a failed write of any molecule.
  if (!out.close())
    reports.Fail("cannot write " + path);
  reports.WarnCollected();
}

// A new KTMol built from this one, in its own shared_ptr, used for copy, __copy__ and __deepcopy__
// alike.
MolPtr Copy(const KTChem::KTMol& mol) { return std::make_shared<KTChem::KTMol>(mol); }

std::string Repr(const KTChem::KTMol& mol) {
  // Uses NumConformers, so a SMILES molecule shows 0 conformers.
  return "<ktshape.Molecule \"" + mol.GetTitle() + "\": " + std::to_string(mol.NumAtoms()) + " atoms, " +
         std::to_string(NumConformers(mol)) + " conformers>";
}

} // namespace

void BindMolecules(py::module_& m) {
  // The shared_ptr holder lets functions take and return the same molecule objects Python holds,
  // such as OverlayResult.moved.
  py::class_<KTChem::KTMol, MolPtr>(m, "Molecule",
                                    "A molecule with its conformers (3-D coordinates in Angstrom), read from a "
                                    "file, a mol block or RDKit. Functions that compare molecules work on their "
                                    "own copies and never change a Molecule.")
      .def_property("title", &KTChem::KTMol::GetTitle, &KTChem::KTMol::SetTitle, "The molecule's name.")
      .def_property_readonly("num_atoms", &KTChem::KTMol::NumAtoms, "Number of atoms, hydrogens included.")
      .def_property_readonly("num_conformers", &NumConformers,
                             "Number of conformers; 0 for a molecule read without coordinates (SMILES).")
      .def_property_readonly("atomic_numbers", &AtomicNumbers, "Atomic number of each atom, in atom order.")
      .def_property_readonly("elements", &Elements, "Element symbol of each atom, in atom order.")
      .def("coordinates", &Coordinates, py::arg("conformer") = 0,
           "A copy of the conformer's coordinates: an (num_atoms, 3) float64 array in Angstrom, atom order.")
      .def("to_molblock", &ToMolBlock, py::arg("conformer") = py::none(),
           "The molecule as SD text: the given conformer, or every conformer (one record each) when None.")
      .def_static("from_molblock", &FromMolBlock, py::arg("text"),
                  "The first molecule of SD text (a mol block, or records of one molecule's conformers).")
      .def("copy", &Copy, "An independent copy.")
      .def("__copy__", &Copy)
      .def("__deepcopy__", [](const KTChem::KTMol& mol, const py::object&) { return Copy(mol); }, py::arg("memo"))
      .def("__repr__", &Repr);

  // Returning the reader itself from __iter__ and __enter__ makes it usable both in a for loop and
  // in a with block; __exit__ closes the file whatever the exception arguments.
  py::class_<MoleculeReader>(m, "MoleculeReader",
                             "Iterates over the molecules of a file (SDF, MOL2, SMILES; .gz read too), reading "
                             "one molecule, with all its conformers, per step.")
      .def(py::init<const std::filesystem::path&>(), py::arg("path"))
      .def("__iter__", [](MoleculeReader& reader) -> MoleculeReader& { return reader; })
      .def("__next__", &MoleculeReader::Next)
      .def("__enter__", [](MoleculeReader& reader) -> MoleculeReader& { return reader; })
      .def("__exit__", [](MoleculeReader& reader, const py::args&) { reader.Close(); })
      .def("close", &MoleculeReader::Close, "Closes the file.");

  // A list of every molecule in the file, read through a MoleculeReader.
  m.def("read_molecules", &ReadMolecules, py::arg("path"),
        "Every molecule of a file (SDF, MOL2, SMILES; .gz read too), conformers of one molecule together.");
  m.def("write_molecules", &WriteMolecules, py::arg("path"), py::arg("molecules"),
        "Writes molecules (every conformer) to a file; the format comes from the extension (.sdf, .mol2, .smi, "
        "gzipped with .gz).");
}

} // namespace KTShapePy
