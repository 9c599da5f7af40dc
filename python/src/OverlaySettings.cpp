/*
 * Translates the string and number choices made in Python into library objects: an overlap
 * function (shape alone, or shape with colour), overlay options with starts and a step limit, and
 * a ranking. Each unknown name or out-of-range number raises ValueError listing the accepted
 * values. MakeOverlaySettings builds on MakeOverlapFunction, so the score and overlay paths share
 * one set of checks. ScoreFields holds the single table of score names and getters that the
 * bindings read.
 */
#include "OverlaySettings.h"

#include "ktshape/colorfunc.h"
#include "ktshape/hermite.h"
#include "ktshape/overlapfunc.h"

#include <pybind11/pybind11.h>

#include <limits>

namespace py = pybind11;

namespace KTShapePy {

namespace {

std::unique_ptr<KTShape::KTColorFunc> MakeColorFunction(const std::string& name,
                                                        const KTShape::KTColorForceField& cff) {
  KTShape::KTColorOptions options;
  // A field the colour options refuse raises here, so colour scoring never runs with an unusable
  // field.
  if (!options.SetColorForceField(cff))
    throw py::value_error("the colour force field defines no pattern or no interaction");
  std::unique_ptr<KTShape::KTColorFunc> function = KTShape::KTMakeColorFunc(name, options);
  // A null function means the name is unknown to the colour factory.
  if (!function)
    throw py::value_error("unknown color \"" + name + "\" (use exact, analytic, grid or none)");
  return function;
}

} // namespace

std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const OverlayChoices& choices,
                                                                const KTShape::KTColorForceField& cff) {
  // The order is checked for every shape, not only hermite, so e.g. shape "grid" with
  // hermite_order -1 still raises.
  if (choices.hermiteOrder < 0 || choices.hermiteOrder > static_cast<int>(KTShape::KTHermiteMaxOrder))
    throw py::value_error("bad hermite_order " + std::to_string(choices.hermiteOrder) +
                          " (use a whole number from 0 to " + std::to_string(KTShape::KTHermiteMaxOrder) + ")");
  std::unique_ptr<KTShape::KTShapeFunc> shape =
      KTShape::KTMakeShapeFunc(choices.shape, static_cast<unsigned>(choices.hermiteOrder));
  if (!shape)
    throw py::value_error("unknown shape \"" + choices.shape + "\" (use exact, analytic, grid or hermite)");
  // With colour "none" the force field is never checked, so a field that defines no interaction
  // passes unnoticed.
  if (choices.color == "none")
    return shape;
  const std::unique_ptr<KTShape::KTColorFunc> color = MakeColorFunction(choices.color, cff);
  return std::make_unique<KTShape::KTOverlapFunc>(*shape, *color);
}

void MakeOverlaySettings(const OverlayChoices& choices, const KTShape::KTColorForceField& cff,
                         KTShape::KTOverlayOptions& options, KTShape::KTRanking& ranking) {
  const std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(choices, cff);
  const std::unique_ptr<KTShape::KTStarts> starts = KTShape::KTMakeStarts(choices.starts);
  if (!starts)
    throw py::value_error("unknown starts \"" + choices.starts + "\" (use inertial, random, atatom, subtesk or asis)");
  if (!KTShape::KTMakeRanking(choices.rank, ranking))
    throw py::value_error("unknown rank \"" + choices.rank + "\" (use tanimotocombo, combo or shape)");
  // Checked before the cast: -1 would otherwise wrap to 4294967295 with a 32-bit unsigned, and
  // 4294967296 to 0, a silent change to scoring the starts as they are.
  const bool stepsFit = choices.maxSteps >= 0 && choices.maxSteps <= std::numeric_limits<unsigned>::max();
  // SetMaxSteps may also refuse a value, which raises the same error.
  if (!stepsFit || !options.SetMaxSteps(static_cast<unsigned>(choices.maxSteps)))
    throw py::value_error("bad max_steps " + std::to_string(choices.maxSteps) + " (use 0 or more; 0 scores the "
                          "starts as they are)");
  options.SetOverlapFunc(*function);
  options.SetStarts(*starts);
}

const std::vector<std::pair<const char*, ScoreGetter>>& ScoreFields() {
  // Built once on first call; the order here is the order of the Score attributes and of the keys
  // of as_dict.
  static const std::vector<std::pair<const char*, ScoreGetter>> fields = {
      {"shape_tanimoto", &KTShape::KTOverlapResults::GetShapeTanimoto},
      {"color_tanimoto", &KTShape::KTOverlapResults::GetColorTanimoto},
      {"tanimoto_combo", &KTShape::KTOverlapResults::GetTanimotoCombo},
      {"combo_score", &KTShape::KTOverlapResults::GetComboScore},
      {"overlap", &KTShape::KTOverlapResults::GetOverlap},
      {"ref_self_overlap", &KTShape::KTOverlapResults::GetRefSelfOverlap},
      {"fit_self_overlap", &KTShape::KTOverlapResults::GetFitSelfOverlap},
      {"color_score", &KTShape::KTOverlapResults::GetColorScore},
      {"ref_self_color", &KTShape::KTOverlapResults::GetRefSelfColor},
      {"fit_self_color", &KTShape::KTOverlapResults::GetFitSelfColor},
      {"ref_tversky", &KTShape::KTOverlapResults::GetRefTversky},
      {"fit_tversky", &KTShape::KTOverlapResults::GetFitTversky},
      {"ref_color_tversky", &KTShape::KTOverlapResults::GetRefColorTversky},
      {"fit_color_tversky", &KTShape::KTOverlapResults::GetFitColorTversky},
      {"ref_tversky_combo", &KTShape::KTOverlapResults::GetRefTverskyCombo},
      {"fit_tversky_combo", &KTShape::KTOverlapResults::GetFitTverskyCombo},
  };
  return fields;
}

} // namespace KTShapePy
