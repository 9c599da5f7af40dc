// Hermite expansions of drug molecules (tests/data/drugs.sdf: 39 drugs, one
// conformer each) at orders 4, 8 and 12: the expansion set-up with and
// without lambda optimisation, and one evaluation with gradient of the
// Hermite shape function (a fit's atoms against a reference expansion).
//
//   build/ktshape-bench --benchmark_filter=Hermite
//
// "setups/s" is the rate of KTHermite::Setup calls; "evals/s" the rate of
// shape-function evaluations with gradient, "atoms/s" the fit atoms scored.

#include "BenchData.h"

#include "ktshape/hermite.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using KTBench::Drugs;

KTShape::KTHermiteOptions Options(unsigned order, bool optimiseLambdas) {
  KTShape::KTHermiteOptions options;
  options.SetNPolyMax(order);
  options.SetUseOptimalLambdas(optimiseLambdas);
  return options;
}

// Expansion of each drug in turn about its own centre.
void HermiteSetup(benchmark::State& state, bool optimiseLambdas) {
  const auto& drugs = Drugs();
  if (drugs.empty()) {
    state.SkipWithError("drugs.sdf not found");
    return;
  }
  const KTShape::KTHermiteOptions options = Options(static_cast<unsigned>(state.range(0)), optimiseLambdas);
  std::size_t k = 0;
  for (auto _ : state) {
    KTShape::KTHermite expansion(options);
    expansion.SetCentreOnObject(true);
    benchmark::DoNotOptimize(expansion.Setup(drugs[k]));
    k = (k + 1) % drugs.size();
  }
  state.counters["setups/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Drug pairs (i, i+1), each a Hermite shape function with the reference
// expanded (optimised lambdas) and the fit set up, evaluated in turn at the
// fit's own coordinates.
void HermiteShapeFuncEval(benchmark::State& state) {
  const auto& drugs = Drugs();
  const KTShape::KTHermiteOptions options = Options(static_cast<unsigned>(state.range(0)), true);
  std::vector<std::unique_ptr<KTShape::KTHermiteShapeFunc>> functions;
  std::vector<std::vector<double>> coords;
  for (std::size_t i = 0; i + 1 < drugs.size() && functions.size() < 8; ++i) {
    auto f = std::make_unique<KTShape::KTHermiteShapeFunc>(options, options);
    f->SetupRef(drugs[i]);
    f->Setup(drugs[i + 1]);
    std::vector<double> x(3 * drugs[i + 1].GetMaxAtomIdx());
    drugs[i + 1].GetCoords(x.data());
    functions.push_back(std::move(f));
    coords.push_back(std::move(x));
  }
  if (functions.empty()) {
    state.SkipWithError("drugs.sdf not found");
    return;
  }
  std::vector<double> grad;
  std::size_t k = 0, atoms = 0;
  for (auto _ : state) {
    const std::vector<double>& x = coords[k];
    grad.assign(x.size(), 0.0);
    benchmark::DoNotOptimize((*functions[k])(x.data(), grad.data()));
    atoms += x.size() / 3;
    k = (k + 1) % functions.size();
  }
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(HermiteSetup, FixedLambdas, false)->Arg(4)->Arg(8)->Arg(12);
BENCHMARK_CAPTURE(HermiteSetup, OptimisedLambdas, true)->Arg(4)->Arg(8)->Arg(12);
BENCHMARK(HermiteShapeFuncEval)->Arg(4)->Arg(8)->Arg(12);

} // namespace
