// What the screening, query and analysis bindings share: the Python-owned
// shape query and colour force fields chosen by the command-line tool's names.
#pragma once

#include "OverlaySettings.h"
#include "Reports.h"

#include "ktshape/color.h"
#include "ktshape/query.h"

#include <limits>
#include <memory>
#include <string>

namespace KTShapePy {

/// ktshape.ShapeQuery: a query Python owns (shared by every Python reference
/// to it), with the consensus score when it is a model built from ligands.
struct ShapeQuery {
  KTShape::KTShapeQuery query;
  double consensusScore = std::numeric_limits<double>::quiet_NaN();
};

/// The colour force field of a tool name (implicit, explicit,
/// implicit-norings, explicit-norings) or of a CFF file; null for "none"
/// (shape only) when allowNone.
inline std::unique_ptr<KTShape::KTColorForceField> LoadForceField(const std::string& choice, bool allowNone) {
  if (allowNone && choice == "none")
    return nullptr;
  return std::make_unique<KTShape::KTColorForceField>(ForceFieldChoice(pybind11::str(choice)));
}

} // namespace KTShapePy
