// Gaussian volume and shape multipoles of drug-sized molecules (the 39
// drugs of tests/data, 10 to 40 heavy atoms), heavy atoms only and with
// hydrogens, through the library call and through a reused calculator.
//
//   build/ktshape-bench --benchmark_filter=Volume

#include "BenchData.h"

#include "ktshape/analysis.h"
#include "platform/chem/Elements.h"
#include "platform/system/GaussianVolume.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using KTBench::Drugs;

// Bondi spheres of every drug, as the calculator takes them.
std::vector<std::vector<KTSystem::KTGaussianSphere>> DrugSpheres(bool withHydrogens) {
  std::vector<std::vector<KTSystem::KTGaussianSphere>> all;
  for (const KTChem::KTGraphMol& mol : Drugs()) {
    std::vector<KTSystem::KTGaussianSphere> spheres;
    for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
      if (atom->IsHydrogen() && !withHydrogens)
        continue;
      float xyz[3];
      mol.GetCoords(atom, xyz);
      spheres.push_back({xyz[0], xyz[1], xyz[2], KTChem::KTGetBondiVdWRadius(atom->GetAtomicNum())});
    }
    all.push_back(spheres);
  }
  return all;
}

void CountMolecules(benchmark::State& state) {
  state.counters["mols/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// KTCalcVolume as callers use it: a molecule copy, radii, then the sum.
void BM_VolumeOfDrug(benchmark::State& state) {
  const bool withHydrogens = state.range(0) != 0;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KTShape::KTCalcVolume(Drugs()[i], withHydrogens));
    i = (i + 1) % Drugs().size();
  }
  CountMolecules(state);
}
BENCHMARK(BM_VolumeOfDrug)->Arg(0)->Arg(1)->ArgName("hydrogens");

// The inclusion-exclusion sum alone, on a calculator that keeps its arrays.
void BM_VolumeCalculator(benchmark::State& state) {
  const std::vector<std::vector<KTSystem::KTGaussianSphere>> spheres = DrugSpheres(state.range(0) != 0);
  KTSystem::Gaussian calc;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(calc.Volume(spheres[i]));
    i = (i + 1) % spheres.size();
  }
  CountMolecules(state);
}
BENCHMARK(BM_VolumeCalculator)->Arg(0)->Arg(1)->ArgName("hydrogens");

void BM_VolumeShapeMultipoles(benchmark::State& state) {
  std::size_t i = 0;
  float out[14];
  for (auto _ : state) {
    benchmark::DoNotOptimize(KTShape::KTCalcShapeMultipoles(Drugs()[i], out, 1, state.range(0) != 0));
    i = (i + 1) % Drugs().size();
  }
  CountMolecules(state);
}
BENCHMARK(BM_VolumeShapeMultipoles)->Arg(0)->Arg(1)->ArgName("hydrogens");

} // namespace
