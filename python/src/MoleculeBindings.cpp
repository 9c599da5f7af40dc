#include "Bindings.h"
#include "Reports.h"

#include "platform/chem/MolStreams.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>

namespace py = pybind11;

namespace KTShapePy {

namespace {

std::vector<std::shared_ptr<KTChem::KTMol>> ReadMolecules(const std::string& path) {
  CallReports reports;
  KTChem::ktmolistream in;
  if (!in.open(path))
    reports.Fail("cannot read " + path);
  std::vector<std::shared_ptr<KTChem::KTMol>> mols;
  for (auto mol = std::make_shared<KTChem::KTMol>(); KTChem::KTReadMolecule(in, *mol);
       mol = std::make_shared<KTChem::KTMol>())
    mols.push_back(mol);
  if (in.Failed())
    reports.Fail("cannot read " + path);
  reports.WarnCollected();
  return mols;
}

} // namespace

void BindMolecules(py::module_& m) {
  py::class_<KTChem::KTMol, std::shared_ptr<KTChem::KTMol>>(m, "Molecule",
                                                            "A molecule with one or more conformers.")
      .def_property_readonly("title", &KTChem::KTMol::GetTitle)
      .def_property_readonly("num_atoms", &KTChem::KTMol::NumAtoms)
      .def_property_readonly("num_conformers", &KTChem::KTMol::NumConfs);
  m.def("read_molecules", &ReadMolecules, py::arg("path"),
        "Every molecule of a file (SDF, MOL2, SMILES; .gz read too), conformers of one molecule together.");
}

} // namespace KTShapePy
