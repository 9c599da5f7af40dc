// Analyses of molecules that need no overlay: Gaussian volumes, shape
// multipoles and the best scores two molecules could reach, as `ktshape
// props` prints them. Each works on a copy of the molecule, so the caller's
// hydrogens stay as they were.
#include "Bindings.h"
#include "Reports.h"
#include "Screening.h"

#include "ktshape/analysis.h"
#include "platform/chem/Hydrogens.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace KTShapePy {

namespace {

// The components of KTCalcShapeMultipoles, in its order.
const std::vector<std::string>& MultipoleNames() {
  // Fourteen names, matching the float[14] that ShapeMultipoles fills and the length of the array
  // it returns.
  static const std::vector<std::string> names = {
      "density_self_overlap", "moment_xx",     "moment_yy",     "moment_zz",     "octupole_xxx",
      "octupole_yyy",         "octupole_zzz",  "octupole_xxy",  "octupole_xxz",  "octupole_xyy",
      "octupole_yyz",         "octupole_xzz",  "octupole_yzz",  "octupole_xyz"};
  return names;
}

// The active conformer with hydrogens as the volumes count them: placed from
// the heavy atoms when asked for (so files without hydrogen atoms get them
// too), otherwise suppressed, as for overlays.
KTChem::KTGraphMol WithHydrogens(const KTChem::KTMol& mol, bool hydrogens) {
  KTChem::KTGraphMol copy(mol);
  if (hydrogens)
    KTChem::KTAddExplicitHydrogens(copy, false, true);
  else
    KTChem::KTSuppressHydrogens(copy);
  return copy;
}

float Volume(const KTChem::KTMol& mol, bool hydrogens) {
  // The CallReports object spans the library call; WarnCollected passes on what it gathered only
  // after the result is in hand.
  CallReports reports;
  // One flag chooses both the hydrogens kept on the copy and whether KTCalcVolume counts them.
  const float volume = KTShape::KTCalcVolume(WithHydrogens(mol, hydrogens), hydrogens);
  reports.WarnCollected();
  return volume;
}

py::array_t<double> ShapeMultipoles(const KTChem::KTMol& mol, bool hydrogens) {
  CallReports reports;
  // Zero-initialised, so every entry is defined before the library call fills it.
  float values[14] = {};
  // A false return goes to reports.Fail, with the molecule's title in the message.
  if (!KTShape::KTCalcShapeMultipoles(WithHydrogens(mol, hydrogens), values, 1, hydrogens))
    reports.Fail("cannot compute the shape multipoles of \"" + mol.GetTitle() + "\"");
  py::array_t<double> out(14);
  // Each float is widened to double as it is copied into the NumPy array.
  for (py::ssize_t i = 0; i < 14; ++i)
    out.mutable_at(i) = values[i];
  reports.WarnCollected();
  return out;
}

using ColorMaximum = float (*)(const KTChem::KTMCMolBase&, const KTChem::KTMCMolBase&,
                               const KTShape::KTColorForceField&);

// Unlike WithHydrogens, this keeps the KTMol type and never places hydrogens, so the maxima see
// heavy atoms only.
KTChem::KTMol WithoutHydrogens(const KTChem::KTMol& mol) {
  KTChem::KTMol copy(mol);
  KTChem::KTSuppressHydrogens(copy);
  return copy;
}

// The maxima, one binding each, with the documentation of the score.
struct Maximum {
  const char* name;
  ColorMaximum function;
  const char* score;
};

// The shape maximum takes no force field. This wrapper gives it the colour maxima's signature and
// ignores the third argument, so one table and one binder serve all six functions.
float ShapeMaximum(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit, const KTShape::KTColorForceField&) {
  return KTShape::KTGetMaxTheoreticalShapeTanimoto(ref, fit);
}

const std::vector<Maximum>& Maxima() {
  // Static, so the table is built once and its name and score strings stay valid while bindings
  // are registered.
  static const std::vector<Maximum> maxima = {
      {"max_shape_tanimoto", &ShapeMaximum, "shape Tanimoto (the smaller self overlap over the larger)"},
      {"max_color_tanimoto", &KTShape::KTGetMaxTheoreticalColorTanimoto, "colour Tanimoto (0 to 1)"},
      {"max_tanimoto_combo", &KTShape::KTGetMaxTheoreticalTanimotoCombo, "shape plus colour Tanimoto"},
      {"max_color_score", &KTShape::KTGetMaxTheoreticalColorScore,
       "colour score (the sum over every feature pair; negative)"},
      {"max_scaled_color_score", &KTShape::KTGetMaxTheoreticalScaledColorScore,
       "colour score over the reference's self colour"},
      {"max_combo_score", &KTShape::KTGetMaxTheoreticalComboScore, "shape Tanimoto plus scaled colour score"}};
  return maxima;
}

void BindMaximum(py::module_& m, const Maximum& maximum) {
  // The function pointer is captured by value, so each binding calls its own maximum, independent
  // of the table entry.
  const ColorMaximum function = maximum.function;
  m.def(
      maximum.name,
      [function](const KTChem::KTMol& ref, const KTChem::KTMol& fit, const std::string& forceField) {
        // The force field is loaded on every call, before the reports are gathered. Its name
        // defaults to "implicit".
        const std::unique_ptr<KTShape::KTColorForceField> cff = LoadForceField(forceField, false);
        CallReports reports;
        // Both molecules are copied with hydrogens suppressed before the call, as the docstring
        // states.
        const float value = function(WithoutHydrogens(ref), WithoutHydrogens(fit), *cff);
        reports.WarnCollected();
        return value;
      },
      py::arg("ref"), py::arg("fit"), py::arg("force_field") = "implicit",
      (std::string("The best ") + maximum.score +
       " the active conformer of fit could reach against the active conformer of ref if their shapes and colour "
       "features coincided (hydrogens left out; colour features of force_field).")
          .c_str());
}

} // namespace

void BindAnalysis(py::module_& m) {
  m.def("volume", &Volume, py::arg("molecule"), py::arg("hydrogens") = false,
        "Volume (A^3) of the union of the atom Gaussians (Bondi radii) of the molecule's active conformer; "
        "hydrogens are left out unless hydrogens is true (then those of the molecule and those placed on its "
        "heavy atoms count).");
  m.def("shape_multipoles", &ShapeMultipoles, py::arg("molecule"), py::arg("hydrogens") = false,
        "The 14 shape multipoles of the active conformer's Gaussian density as a NumPy array, in the order of "
        "SHAPE_MULTIPOLE_NAMES: the density self overlap (A^3), the principal second moments (A^2) and the ten "
        "third moments (A^3) in the principal frame. A rigidly moved copy gives the same values.");
  // Built from the same list as the multipole order, as a tuple, so Python sees it read-only and
  // in the array's order.
  m.attr("SHAPE_MULTIPOLE_NAMES") = py::tuple(py::cast(MultipoleNames()));
  // One Python function per table entry, so an entry added to Maxima needs no other change to be
  // bound.
  for (const Maximum& maximum : Maxima())
    BindMaximum(m, maximum);
}

} // namespace KTShapePy
