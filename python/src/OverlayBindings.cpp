/*
 * Binds scoring in place (score) and optimised overlays (overlay, overlay_all) together with their
 * result types Score and OverlayResult. Every entry point resolves the force field first, then
 * prepares copies of the reference and fit molecules, so the user's molecules are never changed
 * and unusable ones are refused up front. score evaluates one pair of conformers where they lie
 * with an overlap function from OverlaySettings. The overlay functions build an OverlayJob while
 * holding the interpreter lock, release the lock for the search, then wrap each winning score with
 * a moved copy of the user's original fit molecule.
 */
#include "Bindings.h"
#include "OverlaySettings.h"
#include "Reports.h"

#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "ktshape/results.h"
#include "ktshape/streaming.h"
#include "platform/chem/Molecule.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>

namespace py = pybind11;

namespace KTShapePy {

namespace {

using MolPtr = std::shared_ptr<KTChem::KTMol>;

/// The best overlay of one conformer pair with the user's fit molecule moved
/// onto the reference, so that it outlives the molecules it came from.
struct OverlayResult : KTShape::KTBestOverlayScore {
  // A molecule of its own, so the result stays valid after the reference and fit molecules are
  // gone.
  MolPtr moved;
};

// Turns a Python None into TypeError naming the argument, before anything is dereferenced.
const KTChem::KTMol& Required(const MolPtr& mol, const char* role) {
  if (!mol)
    throw py::type_error(std::string(role) + " must be a Molecule, not None");
  return *mol;
}

// Molecules that cannot be compared are refused before any copy is made,
// with the reason the tool gives for them.
void RequireUsable(const KTChem::KTMol& mol, const char* role) {
  // An empty reason means usable; any other text is put into the error message.
  const std::string reason = KTShape::KTUnusableForOverlay(mol);
  if (!reason.empty())
    Raise(std::string("the ") + role + " \"" + mol.GetTitle() + "\" cannot be used: " + reason);
}

KTChem::KTMol PreparedCopy(const KTChem::KTMol& mol, const KTShape::KTColorForceField& cff, const char* role) {
  RequireUsable(mol, role);
  KTChem::KTMol copy(mol);
  // Preparation runs with the chosen colour force field so colour atoms match the scoring function
  // built from the same field.
  KTShape::KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  prep.Prep(copy);
  return copy;
}

KTChem::KTConfBase* ConformerAt(const KTChem::KTMol& mol, long index, const char* role) {
  // Checked against NumConfs of the prepared copy, so unlike Molecule.coordinates() a lone
  // conformer at the origin is still index 0.
  if (index < 0 || index >= static_cast<long>(mol.NumConfs()))
    throw py::index_error(std::string(role) + " conformer " + std::to_string(index) + " out of range (it has " +
                          std::to_string(mol.NumConfs()) + ")");
  return mol.GetConfs()[static_cast<std::size_t>(index)];
}

void SetIdentity(KTShape::KTBestOverlayScore& score) {
  // Row-major identity with zero translation: scoring in place leaves the fit where it is, so the
  // transform reported for the pose is the identity.
  const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float translation[3] = {0, 0, 0};
  score.SetRotMatrix(rotation);
  score.SetTranslation(translation);
}

KTShape::KTBestOverlayScore Score(const MolPtr& ref, const MolPtr& fit, const OverlayChoices& choices,
                                  const py::handle& forceField, long refConformer, long fitConformer) {
  // The force field and the function are resolved before any molecule is copied, so a bad choice
  // fails fast and cheaply.
  const KTShape::KTColorForceField cff = ForceFieldChoice(forceField);
  const std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(choices, cff);
  KTChem::KTMol refCopy = PreparedCopy(Required(ref, "reference"), cff, "reference");
  KTChem::KTMol fitCopy = PreparedCopy(Required(fit, "fit"), cff, "fit");
  const KTChem::KTConfBase* refConf = ConformerAt(refCopy, refConformer, "reference");
  const KTChem::KTConfBase* fitConf = ConformerAt(fitCopy, fitConformer, "fit");
  // The functions work on the active conformer, so each copy's chosen conformer is made active
  // before setup and overlap.
  refCopy.SetActive(refConf);
  fitCopy.SetActive(fitConf);
  CallReports reports;
  KTShape::KTBestOverlayScore score;
  // The reference must be set up before Overlap is asked to score the fit against it.
  if (!function->SetupRef(KTChem::KTGraphMol(refCopy)))
    reports.Fail("cannot use the reference");
  if (!function->Overlap(fitCopy, score))
    reports.Fail("cannot score the fit");
  // The recorded indices come from the conformers' own indices, not from the arguments as given.
  score.SetRefConfIdx(refConf->GetIdx());
  score.SetFitConfIdx(fitConf->GetIdx());
  SetIdentity(score);
  reports.WarnCollected();
  return score;
}

// What an overlay needs from the Python call, checked and copied while the
// interpreter is held; the work then runs without it.
struct OverlayJob {
  // Options and ranking filled by MakeOverlaySettings from the user's choices.
  KTShape::KTOverlayOptions options;
  KTShape::KTRanking ranking;
  // Holds the prepared copy of the reference for overlay.Setup.
  KTShape::KTScreenReference reference;
  KTShape::KTReferenceOverlay overlay;
  // Prepared copy of the fit; the original fit molecule is used only later, for the moved result.
  KTChem::KTMol fitPrepared;
};

std::unique_ptr<OverlayJob> MakeOverlayJob(const MolPtr& ref, const MolPtr& fit, const OverlayChoices& choices,
                                           const py::handle& forceField) {
  const KTShape::KTColorForceField cff = ForceFieldChoice(forceField);
  // Allocated as one unit and owned by the caller through unique_ptr, so everything the unlocked
  // search uses stays alive until it ends.
  auto job = std::make_unique<OverlayJob>();
  // Settings come first so bad shape, colour, starts, rank or step choices raise before any
  // molecule is copied.
  MakeOverlaySettings(choices, cff, job->options, job->ranking);
  job->reference.molecule = PreparedCopy(Required(ref, "reference"), cff, "reference");
  job->fitPrepared = PreparedCopy(Required(fit, "fit"), cff, "fit");
  CallReports reports;
  std::string error;
  // Setup reports its reason through the error string, which becomes the failure message.
  if (!job->overlay.Setup(job->options, job->reference, error))
    reports.Fail(error);
  return job;
}

OverlayResult Moved(const KTChem::KTMol& fit, const KTShape::KTBestOverlayScore& score) {
  OverlayResult result;
  // Copies only the score part of the result; moved is filled next.
  static_cast<KTShape::KTBestOverlayScore&>(result) = score;
  // Built from the user's fit molecule rather than the prepared copy, so the moved molecule keeps
  // its own atoms and hydrogens.
  result.moved = std::make_shared<KTChem::KTMol>(KTShape::KTMovedConformerWithScores(fit, score));
  return result;
}

OverlayResult Overlay(const MolPtr& ref, const MolPtr& fit, const OverlayChoices& choices,
                      const py::handle& forceField) {
  const std::unique_ptr<OverlayJob> job = MakeOverlayJob(ref, fit, choices, forceField);
  CallReports reports;
  KTShape::KTBestOverlayScore best;
  bool found = false;
  {
    // The lock is released only around the search, which reads nothing but the job; results are
    // wrapped into Python-visible objects after it is reacquired.
    py::gil_scoped_release release;
    // The ranking's comparison decides which pose counts as best.
    found = job->overlay.BestOverlay(best, job->fitPrepared, *job->ranking.better);
  }
  if (!found)
    reports.Fail("no overlay of \"" + fit->GetTitle() + "\" was found");
  reports.WarnCollected();
  return Moved(*fit, best);
}

std::vector<OverlayResult> OverlayAll(const MolPtr& ref, const MolPtr& fit, const OverlayChoices& choices,
                                      const py::handle& forceField) {
  const std::unique_ptr<OverlayJob> job = MakeOverlayJob(ref, fit, choices, forceField);
  CallReports reports;
  std::vector<KTShape::KTBestOverlayScore> ranked;
  {
    py::gil_scoped_release release;
    // One entry per (reference conformer, fit conformer) pair, each with its best pose.
    std::unique_ptr<KTSystem::KTIterBase<KTShape::KTBestOverlayResults>> pairs(job->overlay.Overlay(job->fitPrepared));
    KTSystem::KTIterBase<KTShape::KTBestOverlayScore>* sorted = nullptr;
    // The sort hands back a new iterator through sorted; when there are no pairs or the sort
    // fails, ranked stays empty and the call fails below.
    if (pairs && KTShape::KTSortOverlayScores(sorted, *pairs, *job->ranking.better, 1, false)) {
      // Takes ownership of the sorted iterator so it is freed when the block ends.
      const std::unique_ptr<KTSystem::KTIterBase<KTShape::KTBestOverlayScore>> owned(sorted);
      for (; owned->IsValid(); owned->Next())
        ranked.push_back(owned->Current());
    }
  }
  if (ranked.empty())
    reports.Fail("no overlay of \"" + fit->GetTitle() + "\" was found");
  reports.WarnCollected();
  std::vector<OverlayResult> results;
  for (const KTShape::KTBestOverlayScore& score : ranked)
    results.push_back(Moved(*fit, score));
  return results;
}

// Row-major rotation M and translation t (p' = M p + t) as one homogeneous
// matrix.
py::array_t<double> Transform(const KTShape::KTBestOverlayScore& score) {
  float rotation[9];
  float translation[3];
  score.GetRotMatrix(rotation);
  score.GetTranslation(translation);
  py::array_t<double> matrix({4, 4});
  auto out = matrix.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < 4; ++i)
    for (py::ssize_t j = 0; j < 4; ++j)
      out(i, j) = i == 3 ? (j == 3 ? 1.0 : 0.0) : (j == 3 ? translation[i] : rotation[3 * i + j]);
  return matrix;
}

py::dict AsDict(const KTShape::KTBestOverlayScore& score) {
  py::dict values;
  // Same names and getters as the Score properties, so the dict keys match the attribute names.
  for (const auto& [name, getter] : ScoreFields())
    values[name] = (score.*getter)();
  values["ref_conformer"] = score.GetRefConfIdx();
  values["fit_conformer"] = score.GetFitConfIdx();
  return values;
}

std::string Repr(const char* kind, const KTShape::KTBestOverlayScore& score) {
  // std::to_string writes doubles with six decimals, so a Tanimoto of 0.5 shows as 0.500000.
  return std::string("<ktshape.") + kind + " shape_tanimoto=" + std::to_string(score.GetShapeTanimoto()) +
         " color_tanimoto=" + std::to_string(score.GetColorTanimoto()) +
         " ref_conformer=" + std::to_string(score.GetRefConfIdx()) +
         " fit_conformer=" + std::to_string(score.GetFitConfIdx()) + ">";
}

void BindScore(py::module_& m) {
  py::class_<KTShape::KTBestOverlayScore> score(
      m, "Score",
      "Scores of one pose of a fit conformer against a reference conformer: shape and colour overlaps "
      "(Angstrom^3; colour overlaps negative when attractive), Tanimoto and Tversky similarities, and the "
      "transform that moves the fit conformer to the pose.");
  // Every score attribute is defined from the ScoreFields table rather than one by one, keeping it
  // in step with as_dict.
  for (const auto& [name, getter] : ScoreFields())
    score.def_property_readonly(name, getter);
  score.def_property_readonly("ref_conformer", &KTShape::KTBestOverlayScore::GetRefConfIdx,
                              "Index of the reference conformer.")
      .def_property_readonly("fit_conformer", &KTShape::KTBestOverlayScore::GetFitConfIdx,
                             "Index of the fit conformer.")
      .def_property_readonly("transform", &Transform,
                             "4x4 float64 matrix that moves the fit conformer onto the reference: "
                             "p' = T[:3, :3] @ p + T[:3, 3].")
      .def("as_dict", &AsDict, "The scores and conformer indices by name.")
      .def("__repr__", [](const KTShape::KTBestOverlayScore& s) { return Repr("Score", s); });

  // Declared with Score as its base, so Python sees an OverlayResult as a Score; Score must
  // already be registered above for that.
  py::class_<OverlayResult, KTShape::KTBestOverlayScore>(
      m, "OverlayResult", "The best overlay of a fit conformer onto a reference conformer, with the moved fit.")
      .def_readonly("moved", &OverlayResult::moved,
                    "A copy of the fit molecule (its own atoms and hydrogens) at the fit conformer, moved onto the "
                    "reference, with the scores as SD data.")
      .def("__repr__", [](const OverlayResult& r) { return Repr("OverlayResult", r); });
}

// The short form for score(), which has no search; starts, max_steps and rank keep the defaults of
// OverlayChoices.
OverlayChoices Choices(const std::string& shape, const std::string& color, int hermiteOrder) {
  OverlayChoices choices;
  choices.shape = shape;
  choices.color = color;
  choices.hermiteOrder = hermiteOrder;
  return choices;
}

OverlayChoices Choices(const std::string& shape, const std::string& color, int hermiteOrder,
                       const std::string& starts, long maxSteps, const std::string& rank) {
  OverlayChoices choices = Choices(shape, color, hermiteOrder);
  choices.starts = starts;
  choices.maxSteps = maxSteps;
  choices.rank = rank;
  return choices;
}

// Gives overlay and overlay_all one keyword-only signature with identical defaults; Result is the
// return type of each run function, a single result or a list.
template <class Result>
void DefOverlayFunction(py::module_& m, const char* name,
                        Result (*run)(const MolPtr&, const MolPtr&, const OverlayChoices&, const py::handle&),
                        const char* doc) {
  m.def(
      name,
      [run](const MolPtr& ref, const MolPtr& fit, const std::string& shape, const std::string& color,
            int hermiteOrder, const std::string& starts, long maxSteps, const std::string& rank,
            const py::object& forceField) {
        return run(ref, fit, Choices(shape, color, hermiteOrder, starts, maxSteps, rank), forceField);
      },
      py::arg("ref"), py::arg("fit"), py::kw_only(), py::arg("shape") = "grid", py::arg("color") = "exact",
      py::arg("hermite_order") = 4, py::arg("starts") = "inertial", py::arg("max_steps") = 200,
      py::arg("rank") = "tanimotocombo", py::arg("force_field") = "implicit", doc);
}

} // namespace

void BindOverlay(py::module_& m) {
  // Score and OverlayResult are registered before the functions that return them.
  BindScore(m);
  m.def(
      "score",
      [](const MolPtr& ref, const MolPtr& fit, const std::string& shape, const std::string& color,
         int hermiteOrder, const py::object& forceField, long refConformer, long fitConformer) {
        return Score(ref, fit, Choices(shape, color, hermiteOrder), forceField, refConformer, fitConformer);
      },
      py::arg("ref"), py::arg("fit"), py::kw_only(), py::arg("shape") = "grid", py::arg("color") = "exact",
      py::arg("hermite_order") = 4, py::arg("force_field") = "implicit", py::arg("ref_conformer") = 0,
      py::arg("fit_conformer") = 0,
      "Scores the fit conformer against the reference conformer where they lie (no optimisation). shape: "
      "exact, analytic, grid or hermite (with hermite_order 0 to 30); color: exact, analytic, grid or none "
      "(shape only); force_field: a ColorForceField, a built-in name or a CFF file. Both molecules are "
      "prepared on copies (hydrogens suppressed, colour atoms perceived).");
  DefOverlayFunction(m, "overlay", &Overlay,
                     "The best overlay of any fit conformer onto any reference conformer by the ranking (rank: "
                     "tanimotocombo, combo or shape), optimised from the starts (inertial, random, atatom, subtesk "
                     "or asis) for at most max_steps iterations each. shape, color, hermite_order and force_field "
                     "as for score(). Molecules are prepared on copies; neither is changed.");
  DefOverlayFunction(m, "overlay_all", &OverlayAll,
                     "The best overlay of every (reference conformer, fit conformer) pair, best first by the "
                     "ranking; arguments as for overlay().");
}

} // namespace KTShapePy
