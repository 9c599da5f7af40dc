#include "Bindings.h"
#include "Reports.h"

namespace py = pybind11;

namespace KTShapePy {

void BindColor(py::module_& m) { static_cast<void>(m); }

} // namespace KTShapePy
