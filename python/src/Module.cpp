// The compiled part of the ktshape Python package. Each Bind* function adds
// the bindings of one part of the library; the pure-Python layer
// (python/ktshape) adds RDKit interoperation and conveniences.
#include "Bindings.h"
#include "Reports.h"

PYBIND11_MODULE(_ktshape, m) {
  m.doc() = "ktshape: 3-D shape and colour overlays and screening (compiled core).";
  KTShapePy::BindReports(m);
  KTShapePy::BindMolecules(m);
  KTShapePy::BindColor(m);
  KTShapePy::BindOverlay(m);
  KTShapePy::BindScreen(m);
  KTShapePy::BindQueries(m);
  KTShapePy::BindAnalysis(m);
}
