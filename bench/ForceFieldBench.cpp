// Colour perception throughput: the per-molecule cost of matching every
// pattern of a built-in force field, on the CDK2 crystal ligands.

#include "ktshape/color.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<KTChem::KTGraphMol> Ligands() {
  std::vector<KTChem::KTGraphMol> mols;
  KTChem::ktmolistream in;
  if (!in.open(std::string(KTSHAPE_TEST_DATA) + "/cdk2.sdf"))
    return mols;
  KTChem::KTGraphMol mol;
  while (KTChem::KTReadMolecule(in, mol)) {
    KTChem::KTSuppressHydrogens(mol);
    mols.push_back(mol);
  }
  return mols;
}

void PerceiveColour(benchmark::State& state) {
  KTShape::KTColorForceField cff;
  cff.Init(static_cast<unsigned>(state.range(0)));
  std::vector<KTChem::KTGraphMol> mols = Ligands();
  std::size_t i = 0;
  for (auto _ : state) {
    // A fresh copy each time, so the toolkit view is rebuilt as it is for
    // every newly read database molecule.
    KTChem::KTGraphMol mol(mols[i++ % mols.size()]);
    benchmark::DoNotOptimize(KTShape::KTCountColorFeatures(mol, cff));
  }
  state.counters["molecules/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(PerceiveColour)->Arg(1)->Arg(2);

void ReadSDF(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Ligands());
  state.counters["molecules/s"] =
      benchmark::Counter(47.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadSDF);

} // namespace
