// The parts of the compiled module, one function each, called in order by the
// module's initialisation (Module.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace KTShapePy {

/// ktshape.Molecule and reading molecules from files and text.
void BindMolecules(pybind11::module_& m);

} // namespace KTShapePy
