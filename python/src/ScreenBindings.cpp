// Screening databases against a molecule or a shape query, and making
// prepared databases. Both run on library threads with the GIL released, so
// other Python threads go on while they work; everything Python gives them is
// copied first, and nothing they return refers to the screen that made it.
#include "Bindings.h"
#include "OverlaySettings.h"
#include "Reports.h"
#include "Screening.h"

#include "ktshape/choices.h"
#include "ktshape/hermite.h"
#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "ktshape/streaming.h"
#include "platform/chem/MolStreams.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <thread>
#include <tuple>

namespace py = pybind11;

namespace KTShapePy {

namespace {

/// A database molecule that was not screened, or not prepared: title,
/// position, reason (a tuple in Python).
using Skipped = std::tuple<std::string, std::uint64_t, std::string>;

/// One hit as Python sees it: the library's hit with the moved conformers as
/// Molecule objects.
struct Hit {
  std::string title;
  std::uint64_t position = 0;
  float rank = 0.0f;
  KTShape::KTBestOverlayScore score;
  std::vector<std::shared_ptr<KTChem::KTMol>> molecules;
};

py::dict HitAsDict(const Hit& hit) {
  py::dict d;
  d["title"] = hit.title;
  d["position"] = hit.position;
  d["rank"] = hit.rank;
  d["ref_conf_idx"] = hit.score.GetRefConfIdx();
  d["fit_conf_idx"] = hit.score.GetFitConfIdx();
  for (const auto& attribute : ScoreFields())
    d[attribute.first] = (hit.score.*attribute.second)();
  return d;
}

unsigned ThreadCount(unsigned threads) {
  return threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads;
}

void RequireRange(const char* name, unsigned value, unsigned min, unsigned max) {
  if (value < min || value > max)
    throw py::value_error(std::string(name) + " takes a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + " (got " + std::to_string(value) + ")");
}

// The overlay options and ranking of the tool's option names; ValueError
// naming the choices for an unknown name. Database molecules are prepared
// with the implicit force field, so colour scores with it.
void SetOverlayChoices(KTShape::KTScreenSettings& settings, const OverlayChoices& choices) {
  KTShape::KTRanking ranking;
  MakeOverlaySettings(choices, KTShape::KTImplicitMillsDean(), settings.overlay, ranking);
  settings.rank = ranking.better;
  settings.rankValue = ranking.value;
}

// The reference of a Molecule (every conformer, prepared as the tool
// prepares its query) or of a ShapeQuery.
KTShape::KTScreenReference MakeReference(const py::object& query) {
  KTShape::KTScreenReference ref;
  if (py::isinstance<ShapeQuery>(query)) {
    ref.isQuery = true;
    ref.query = query.cast<const ShapeQuery&>().query;
    if (ref.query.IsEmpty())
      Raise("the query holds no shape or colour to compare with");
    return ref;
  }
  if (!py::isinstance<KTChem::KTMol>(query))
    throw py::type_error("query must be a ktshape.Molecule or a ktshape.ShapeQuery");
  const auto& mol = query.cast<const KTChem::KTMol&>();
  const std::string unusable = KTShape::KTUnusableForOverlay(mol);
  if (!unusable.empty())
    Raise("cannot use the query molecule \"" + mol.GetTitle() + "\": " + unusable);
  ref.molecule = mol;
  KTShape::KTOverlapPrep().Prep(ref.molecule);
  return ref;
}

Hit ToPython(KTShape::KTScreenHit& hit) {
  Hit out{hit.title, hit.position, hit.rank, hit.best, {}};
  for (const KTChem::KTGraphMol& conformer : hit.conformers)
    out.molecules.push_back(std::make_shared<KTChem::KTMol>(conformer));
  return out;
}

// The hits, the skipped molecules, the number screened and unreadable and
// whether some database failed to read to its end; the Python layer makes a
// ScreenResult of them.
py::tuple Screen(const py::object& query, const std::vector<std::string>& databases, unsigned hits,
                 unsigned threads, unsigned confsPerHit, py::object minScore, const std::string& shape,
                 const std::string& color, unsigned hermiteOrder, const std::string& starts, unsigned maxSteps,
                 const std::string& rank) {
  RequireRange("hits", hits, 1, 10000000);
  RequireRange("confs_per_hit", confsPerHit, 1, 1000);
  RequireRange("threads", ThreadCount(threads), 1, 1024);
  if (databases.empty())
    throw py::value_error("databases names no file to screen");
  KTShape::KTScreenSettings settings;
  settings.hits = hits;
  settings.confsPerHit = confsPerHit;
  settings.threads = ThreadCount(threads);
  if (!minScore.is_none())
    settings.minScore = minScore.cast<float>();
  OverlayChoices choices;
  choices.shape = shape;
  choices.color = color;
  choices.hermiteOrder = static_cast<int>(hermiteOrder);
  choices.starts = starts;
  choices.maxSteps = maxSteps;
  choices.rank = rank;
  SetOverlayChoices(settings, choices);

  CallReports reports;
  const KTShape::KTScreenReference reference = MakeReference(query);
  KTShape::KTStreamingScreen screen(settings);
  std::string error;
  if (!screen.SetReference(reference, error))
    Raise(error);
  for (const std::string& path : databases)
    if (!screen.AddDatabase(path, error))
      Raise(error);
  // Called by one screening thread at a time.
  std::vector<Skipped> skipped;
  screen.SetSkipHandler([&skipped](const std::string& title, std::uint64_t position, const std::string& reason) {
    skipped.emplace_back(title, position, reason);
  });
  {
    py::gil_scoped_release release;
    screen.Run();
  }
  std::vector<KTShape::KTScreenHit> best = screen.TakeHits();
  std::vector<Hit> out;
  out.reserve(best.size());
  for (KTShape::KTScreenHit& hit : best)
    out.push_back(ToPython(hit));
  reports.WarnCollected();
  return py::make_tuple(std::move(out), std::move(skipped), screen.Screened(), screen.Unreadable(),
                        screen.ReadFailed());
}

// One molecule prepared and encoded as a database record.
struct PreparedRecord {
  std::string bytes;
  std::string unusable;
};

PreparedRecord PrepareOne(KTShape::KTOverlapPrep& prep, const KTChem::KTMol& molecule) {
  KTShape::KTPreparedMolecule record;
  KTShape::KTPrepareMolecule(prep, molecule, record);
  PreparedRecord prepared;
  KTShape::KTEncodePreparedMolecule(record, prepared.bytes);
  prepared.unusable = record.unusable;
  return prepared;
}

// Prepares a batch on every thread (molecule i on thread i mod threads); the
// records come back in input order, so the file is the same for any count.
std::vector<PreparedRecord> PrepareBatch(std::vector<KTShape::KTOverlapPrep>& preps,
                                         const std::vector<KTChem::KTMol>& batch) {
  std::vector<PreparedRecord> records(batch.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < preps.size(); ++t)
    pool.emplace_back([&, t] {
      for (std::size_t i = t; i < batch.size(); i += preps.size())
        records[i] = PrepareOne(preps[t], batch[i]);
    });
  for (std::thread& thread : pool)
    thread.join();
  return records;
}

std::vector<KTChem::KTMol> ReadBatch(std::vector<std::unique_ptr<KTChem::ktmolistream>>& inputs, std::size_t& input,
                                     std::size_t size) {
  std::vector<KTChem::KTMol> batch;
  KTChem::KTMol mol;
  while (batch.size() < size && input < inputs.size()) {
    if (KTChem::KTReadMolecule(*inputs[input], mol))
      batch.push_back(std::move(mol));
    else
      ++input;
    mol = KTChem::KTMol();
  }
  return batch;
}

/// What prepare() did, for the Python layer's summary.
struct PrepareTotals {
  std::uint64_t molecules = 0, conformers = 0, unreadable = 0;
  std::vector<Skipped> unusable;
  bool writeFailed = false, readFailed = false;
};

void WriteAll(std::vector<std::unique_ptr<KTChem::ktmolistream>>& inputs, KTShape::KTColorForceField& cff,
              unsigned threads, KTShape::KTPreparedDatabaseWriter& writer, PrepareTotals& totals) {
  std::vector<KTShape::KTOverlapPrep> preps(threads);
  for (KTShape::KTOverlapPrep& prep : preps)
    prep.SetColorForceField(cff);
  std::size_t input = 0;
  for (std::vector<KTChem::KTMol> batch; !(batch = ReadBatch(inputs, input, 32 * threads)).empty();) {
    const std::vector<PreparedRecord> records = PrepareBatch(preps, batch);
    for (std::size_t i = 0; i < batch.size(); ++i, ++totals.molecules) {
      if (!records[i].unusable.empty())
        totals.unusable.emplace_back(batch[i].GetTitle(), totals.molecules, records[i].unusable);
      totals.conformers += batch[i].NumConfs();
      totals.writeFailed = totals.writeFailed || !writer.WriteEncoded(records[i].bytes);
    }
  }
  for (const auto& in : inputs) {
    totals.unreadable += in->NumSkipped();
    totals.readFailed = totals.readFailed || in->Failed();
  }
}

// Written beside the target and moved into place, so a failed call leaves no
// partial database.
py::tuple Prepare(const std::vector<std::string>& paths, const std::string& output, const std::string& forceField,
                  unsigned threads) {
  RequireRange("threads", ThreadCount(threads), 1, 1024);
  if (paths.empty())
    throw py::value_error("input names no molecule file to prepare");
  CallReports reports;
  std::unique_ptr<KTShape::KTColorForceField> cff = LoadForceField(forceField, false);
  std::vector<std::unique_ptr<KTChem::ktmolistream>> inputs;
  for (const std::string& path : paths) {
    inputs.push_back(std::make_unique<KTChem::ktmolistream>());
    if (!inputs.back()->open(path))
      reports.Fail("cannot read " + path);
  }
  const std::string partial = output + ".partial";
  KTShape::KTPreparedDatabaseWriter writer;
  if (!writer.Open(partial, *cff))
    reports.Fail("cannot create " + output);
  PrepareTotals totals;
  {
    py::gil_scoped_release release;
    WriteAll(inputs, *cff, ThreadCount(threads), writer, totals);
  }
  const bool closed = writer.Close();
  if (totals.writeFailed || !closed || totals.molecules == 0 || std::rename(partial.c_str(), output.c_str()) != 0) {
    std::remove(partial.c_str());
    reports.Fail(totals.molecules == 0 ? "no molecule could be read from the input" : "cannot write " + output);
  }
  reports.WarnCollected();
  return py::make_tuple(totals.molecules, totals.conformers, std::move(totals.unusable), totals.unreadable,
                        totals.readFailed);
}

void BindHit(py::module_& m) {
  py::class_<Hit> hit(m, "Hit",
                      "One hit of a screen: the database molecule's title and position, the score it ranks by, the\n"
                      "scores of its best overlay (as attributes, and all together from as_dict()), and its best\n"
                      "conformers moved onto the query (molecules, best first, with the scores as SD data).");
  hit.def_readonly("title", &Hit::title, "Title of the database molecule.")
      .def_readonly("position", &Hit::position, "Database order of the molecule (0-based, over all databases).")
      .def_readonly("rank", &Hit::rank, "The score hits are ranked by (the rank option).")
      .def_property_readonly(
          "ref_conf_idx", [](const Hit& h) { return h.score.GetRefConfIdx(); },
          "Index of the query conformer of the best overlay.")
      .def_property_readonly(
          "fit_conf_idx", [](const Hit& h) { return h.score.GetFitConfIdx(); },
          "Index of the database conformer of the best overlay.")
      .def_readonly("molecules", &Hit::molecules,
                    "The best conformers moved onto the query, best first (confs_per_hit of them at most).")
      .def("as_dict", &HitAsDict, "Title, position, rank and every score as a dict.")
      .def("__repr__", [](const Hit& h) {
        return "<ktshape.Hit " + py::repr(py::str(h.title)).cast<std::string>() + " position " +
               std::to_string(h.position) + " tanimoto_combo " + std::to_string(h.score.GetTanimotoCombo()) + ">";
      });
  for (const auto& attribute : ScoreFields()) {
    const ScoreGetter getter = attribute.second;
    hit.def_property_readonly(
        attribute.first, [getter](const Hit& h) { return (h.score.*getter)(); },
        "A score of the best overlay (see the tool's score table).");
  }
}

} // namespace

void BindScreen(py::module_& m) {
  BindHit(m);
  m.def("_screen", &Screen, py::arg("query"), py::arg("databases"), py::arg("hits"), py::arg("threads"),
        py::arg("confs_per_hit"), py::arg("min_score"), py::arg("shape"), py::arg("color"), py::arg("hermite_order"),
        py::arg("starts"), py::arg("max_steps"), py::arg("rank"),
        "The screen behind ktshape.screen: (hits, skipped (title, position, reason), screened, unreadable, "
        "read_failed).");
  m.def("_prepare", &Prepare, py::arg("inputs"), py::arg("output"), py::arg("force_field"), py::arg("threads"),
        "The preparation behind ktshape.prepare: (molecules, conformers, unusable (title, position, reason), "
        "unreadable, read_failed).");
}

} // namespace KTShapePy
