// The stages a screen spends its time in, one at a time, on the bundled
// library: reading a molecule from SDF.gz, preparing it (hydrogens suppressed,
// colour perceived), both together (the per-molecule cost of a library stored
// one conformer per molecule), and the default overlay of one conformer on
// the bundled query (grid shape + exact colour, inertial starts).
//
//   build/ktshape-bench --benchmark_filter=Stage
//
// "items/s" counts molecules for the reading and preparing stages and
// conformers for the overlay.

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string examples = std::string(KTSHAPE_TEST_DATA) + "/../../examples";

// The first conformer of every molecule of the bundled library, written once
// as SDF.gz so that reading it costs what a one-conformer library costs.
const std::string& OneConformerLibrary() {
  static const std::string path = [] {
    const std::string out = "/tmp/ktshape-bench-one-conformer.sdf.gz";
    KTChem::ktmolistream in;
    KTChem::ktmolostream writer;
    if (!in.open(examples + "/library.sdf.gz") || !writer.open(out))
      return std::string();
    for (KTChem::KTMol mol; KTChem::KTReadMolecule(in, mol);)
      KTChem::KTWriteMolecule(writer, KTChem::KTGraphMol(mol));
    writer.close();
    return out;
  }();
  return path;
}

std::vector<KTChem::KTMol> ReadAll(const std::string& path) {
  std::vector<KTChem::KTMol> mols;
  KTChem::ktmolistream in;
  if (in.open(path))
    for (KTChem::KTMol mol; KTChem::KTReadMolecule(in, mol);)
      mols.push_back(mol);
  return mols;
}

// Reads the one-conformer library once per iteration, handing each molecule
// to `use`; counts molecules as the items processed.
template <class Use> void ReadEachIteration(benchmark::State& state, Use use) {
  std::size_t molecules = 0;
  for (auto _ : state) {
    KTChem::ktmolistream in;
    if (!in.open(OneConformerLibrary())) {
      state.SkipWithError("cannot write the one-conformer library");
      return;
    }
    for (KTChem::KTMol mol; KTChem::KTReadMolecule(in, mol); ++molecules)
      use(mol);
  }
  state.SetItemsProcessed(static_cast<int64_t>(molecules));
}

void StageRead(benchmark::State& state) {
  ReadEachIteration(state, [](KTChem::KTMol& mol) { benchmark::DoNotOptimize(mol); });
}
BENCHMARK(StageRead)->Unit(benchmark::kMillisecond);

void StagePrepare(benchmark::State& state) {
  const std::vector<KTChem::KTMol> mols = ReadAll(OneConformerLibrary());
  KTShape::KTOverlapPrep prep;
  std::size_t molecules = 0;
  for (auto _ : state)
    for (const KTChem::KTMol& mol : mols) {
      KTChem::KTMol copy(mol);
      prep.Prep(copy);
      ++molecules;
    }
  state.SetItemsProcessed(static_cast<int64_t>(molecules));
}
BENCHMARK(StagePrepare)->Unit(benchmark::kMillisecond);

void StageReadAndPrepare(benchmark::State& state) {
  KTShape::KTOverlapPrep prep;
  ReadEachIteration(state, [&prep](KTChem::KTMol& mol) { prep.Prep(mol); });
}
BENCHMARK(StageReadAndPrepare)->Unit(benchmark::kMillisecond);

void StageOverlayConformer(benchmark::State& state) {
  std::vector<KTChem::KTMol> query = ReadAll(examples + "/query.sdf");
  std::vector<KTChem::KTMol> fits = ReadAll(examples + "/library.sdf.gz");
  if (query.empty() || fits.empty()) {
    state.SkipWithError("cannot read the bundled query and library");
    return;
  }
  fits.resize(std::min<std::size_t>(fits.size(), 60));
  KTShape::KTOverlapPrep prep;
  prep.Prep(query.front());
  for (KTChem::KTMol& fit : fits)
    prep.Prep(fit);
  KTShape::KTOverlay overlay;
  overlay.SetupRef(query.front());
  std::size_t conformers = 0;
  for (auto _ : state)
    for (const KTChem::KTMol& fit : fits) {
      KTShape::KTBestOverlayScore best;
      overlay.BestOverlay(best, fit, KTShape::KTHighestTanimotoCombo());
      benchmark::DoNotOptimize(best);
      conformers += fit.NumConfs();
    }
  state.SetItemsProcessed(static_cast<int64_t>(conformers));
}
BENCHMARK(StageOverlayConformer)->Unit(benchmark::kMillisecond);

} // namespace
