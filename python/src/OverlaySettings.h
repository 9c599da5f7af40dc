// Overlap functions, overlay options and rankings from the keyword choices of
// the Python functions (the tool's names and defaults), with the colour force
// field the caller chose. Shared by scoring, overlays and screens.
#pragma once

#include "ktshape/choices.h"
#include "ktshape/color.h"
#include "ktshape/overlay.h"
#include "ktshape/results.h"
#include "ktshape/shapefunc.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KTShapePy {

/// The colour force field a keyword names: a ktshape.ColorForceField, a
/// built-in name (implicit, explicit, implicit-norings, explicit-norings) or
/// the path of a CFF file. Raises ValueError for anything else and
/// ktshape.Error for a file that cannot be used.
KTShape::KTColorForceField ForceFieldChoice(const pybind11::handle& choice);

/// The keyword choices of an overlay, with the tool's defaults.
struct OverlayChoices {
  std::string shape = "grid";
  std::string color = "exact";
  int hermiteOrder = 4;
  std::string starts = "inertial";
  long maxSteps = 200;
  std::string rank = "tanimotocombo";
};

/// The shape function, combined with a colour function that scores with cff
/// unless color is "none". Raises ValueError for an unknown name or a Hermite
/// order outside 0 to 30.
std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const OverlayChoices& choices,
                                                                const KTShape::KTColorForceField& cff);

/// Overlay options (function, starts, steps) and ranking from the choices.
/// Raises ValueError for a bad name or value.
void MakeOverlaySettings(const OverlayChoices& choices, const KTShape::KTColorForceField& cff,
                         KTShape::KTOverlayOptions& options, KTShape::KTRanking& ranking);

/// A real-valued score of an overlay.
using ScoreGetter = float (KTShape::KTOverlapResults::*)() const;
/// Every real-valued score by its Python attribute name, in the order of the
/// tool's score table (then the colour Tversky indices and combos).
const std::vector<std::pair<const char*, ScoreGetter>>& ScoreFields();

} // namespace KTShapePy
