// The parts of the compiled module, one function each, called in order by the
// module's initialisation (Module.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace KTShapePy {

/// ktshape.Molecule (py::class_<KTChem::KTMol, std::shared_ptr<KTChem::KTMol>>)
/// and reading molecules from files and text. Bound first: the other parts
/// take and return Molecule objects.
void BindMolecules(pybind11::module_& m);
/// ktshape.ColorForceField and colour feature perception.
void BindColor(pybind11::module_& m);
/// Scoring in place and overlays: functions, starts, rankings, results.
void BindOverlay(pybind11::module_& m);
/// Screening databases against a query, and prepared databases.
void BindScreen(pybind11::module_& m);
/// Shape queries: building, reading and writing them.
void BindQueries(pybind11::module_& m);
/// Volumes, multipoles and the other analyses of molecules.
void BindAnalysis(pybind11::module_& m);

} // namespace KTShapePy
