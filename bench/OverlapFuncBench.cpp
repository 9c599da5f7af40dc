// One evaluation with gradient of each shape and colour function and of the
// combined default function, on CDK2 crystal ligand pairs of drug size (20 to
// 35 heavy atoms), and the one-time reference set-up of each; and the
// optimiser's evaluation of the default overlay (rigid-body variables) with
// each vector instruction set the CPU runs.
//
//   build/ktshape-bench --benchmark_filter=Eval
//
// "evals/s" is the rate of function-with-gradient evaluations; "pairs" is
// how many ligand pairs the evaluations cycle through.

#include "ktshape/analytic.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/overlapfunc.h"
#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"
#include "platform/opt/QuatAdaptor.h"
#include "platform/platform/Simd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using FunctionMaker = std::function<std::unique_ptr<KTShape::KTOverlapFuncBase>()>;

// Drug-sized CDK2 ligands, prepared once.
const std::vector<KTChem::KTGraphMol>& Ligands() {
  static const std::vector<KTChem::KTGraphMol> ligands = [] {
    std::vector<KTChem::KTGraphMol> mols;
    KTChem::ktmolistream in;
    if (!in.open(std::string(KTSHAPE_TEST_DATA) + "/cdk2.sdf"))
      return mols;
    KTShape::KTOverlapPrep prep;
    KTChem::KTGraphMol mol;
    while (KTChem::KTReadMolecule(in, mol)) {
      prep.Prep(mol);
      unsigned heavy = 0;
      for (const KTChem::KTAtomBase* a : mol.GetAtoms())
        heavy += a->GetAtomicNum() > 1;
      if (heavy >= 20 && heavy <= 35)
        mols.push_back(mol);
    }
    return mols;
  }();
  return ligands;
}

std::unique_ptr<KTShape::KTOverlapFuncBase> ExactShape() { return std::make_unique<KTShape::KTExactShapeFunc>(); }
std::unique_ptr<KTShape::KTOverlapFuncBase> AnalyticShape() {
  return std::make_unique<KTShape::KTAnalyticShapeFunc>(KTShape::KTShapeOptions());
}
std::unique_ptr<KTShape::KTOverlapFuncBase> GridShape() {
  return std::make_unique<KTShape::KTGridShapeFunc>(KTShape::KTShapeOptions());
}
std::unique_ptr<KTShape::KTOverlapFuncBase> ExactColor() { return std::make_unique<KTShape::KTExactColorFunc>(); }
std::unique_ptr<KTShape::KTOverlapFuncBase> AnalyticColor() {
  return std::make_unique<KTShape::KTAnalyticColorFunc>(KTShape::KTColorOptions());
}
std::unique_ptr<KTShape::KTOverlapFuncBase> GridColor() {
  return std::make_unique<KTShape::KTGridColorFunc>(KTShape::KTColorOptions());
}
// The library's default overlay function: grid shape plus exact colour.
std::unique_ptr<KTShape::KTOverlapFuncBase> DefaultCombined() {
  return std::make_unique<KTShape::KTOverlapFunc>(KTShape::KTGridShapeFunc(KTShape::KTShapeOptions()),
                                                  KTShape::KTExactColorFunc());
}
std::unique_ptr<KTShape::KTOverlapFuncBase> ExactCombined() {
  return std::make_unique<KTShape::KTOverlapFunc>(KTShape::KTExactShapeFunc(), KTShape::KTExactColorFunc());
}

// One function per ligand pair (i, i+1), each with its reference and fit set
// up, evaluated in turn.
void EvalWithGradient(benchmark::State& state, FunctionMaker make) {
  const auto& ligands = Ligands();
  std::vector<std::unique_ptr<KTShape::KTOverlapFuncBase>> functions;
  std::vector<std::vector<double>> coords;
  for (std::size_t i = 0; i + 1 < ligands.size() && functions.size() < 16; ++i) {
    auto f = make();
    f->SetupRef(ligands[i]);
    f->Setup(ligands[i + 1]);
    std::vector<double> x(3 * ligands[i + 1].GetMaxAtomIdx());
    ligands[i + 1].GetCoords(x.data());
    functions.push_back(std::move(f));
    coords.push_back(std::move(x));
  }
  if (functions.empty()) {
    state.SkipWithError("no drug-sized ligands found");
    return;
  }
  std::vector<double> grad;
  std::size_t k = 0;
  for (auto _ : state) {
    const std::vector<double>& x = coords[k];
    grad.assign(x.size(), 0.0);
    benchmark::DoNotOptimize((*functions[k])(x.data(), grad.data()));
    k = (k + 1) % functions.size();
  }
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["pairs"] = static_cast<double>(functions.size());
}

void ReferenceSetup(benchmark::State& state, FunctionMaker make) {
  const auto& ligands = Ligands();
  if (ligands.empty()) {
    state.SkipWithError("no drug-sized ligands found");
    return;
  }
  auto f = make();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->SetupRef(ligands[k]));
    k = (k + 1) % ligands.size();
  }
  state.counters["setups/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// The default overlay's function behind the rigid-body adaptor, as the
// optimiser calls it, per ligand pair at a pose of partial overlap. Argument:
// the instruction set (0 scalar, 1 AVX2, 2 AVX-512).
void RigidEvalWithGradient(benchmark::State& state) {
  const auto level = static_cast<KTPlatform::KTSimdLevel>(state.range(0));
  const KTPlatform::KTSimdLevel cap = KTPlatform::KTLimitSimdLevel(level);
  const auto& ligands = Ligands();
  if (KTPlatform::KTGetSimdLevel() != level || ligands.size() < 2) {
    KTPlatform::KTLimitSimdLevel(cap);
    state.SkipWithError("instruction set not available or no ligands");
    return;
  }
  const KTShape::KTOverlayOptions options;
  std::vector<std::unique_ptr<KTShape::KTOverlapFuncBase>> functions;
  std::vector<std::unique_ptr<KTMolPotential::KTQuatAdaptor>> adaptors;
  for (std::size_t i = 0; i + 1 < ligands.size() && functions.size() < 16; ++i) {
    functions.emplace_back(options.GetOverlapFunc().CreateCopy());
    functions.back()->SetupRef(ligands[i]);
    adaptors.push_back(std::make_unique<KTMolPotential::KTQuatAdaptor>(functions.back().get(), false, true));
    adaptors.back()->Setup(ligands[i + 1]);
  }
  const double pose[7] = {0.95, 0.1, -0.2, 0.15, 0.3, -0.2, 0.1};
  double grad[7];
  std::size_t k = 0;
  for (auto _ : state) {
    std::fill(grad, grad + 7, 0.0);
    benchmark::DoNotOptimize((*adaptors[k])(pose, grad));
    k = (k + 1) % adaptors.size();
  }
  KTPlatform::KTLimitSimdLevel(cap);
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(RigidEvalWithGradient)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_CAPTURE(EvalWithGradient, ExactShape, ExactShape);
BENCHMARK_CAPTURE(EvalWithGradient, AnalyticShape, AnalyticShape);
BENCHMARK_CAPTURE(EvalWithGradient, GridShape, GridShape);
BENCHMARK_CAPTURE(EvalWithGradient, ExactColor, ExactColor);
BENCHMARK_CAPTURE(EvalWithGradient, AnalyticColor, AnalyticColor);
BENCHMARK_CAPTURE(EvalWithGradient, GridColor, GridColor);
BENCHMARK_CAPTURE(EvalWithGradient, DefaultCombined, DefaultCombined);
BENCHMARK_CAPTURE(EvalWithGradient, ExactShapePlusExactColor, ExactCombined);

BENCHMARK_CAPTURE(ReferenceSetup, ExactShape, ExactShape);
BENCHMARK_CAPTURE(ReferenceSetup, AnalyticShape, AnalyticShape);
BENCHMARK_CAPTURE(ReferenceSetup, GridShape, GridShape);
BENCHMARK_CAPTURE(ReferenceSetup, ExactColor, ExactColor);
BENCHMARK_CAPTURE(ReferenceSetup, AnalyticColor, AnalyticColor);
BENCHMARK_CAPTURE(ReferenceSetup, GridColor, GridColor);
BENCHMARK_CAPTURE(ReferenceSetup, DefaultCombined, DefaultCombined);

} // namespace
