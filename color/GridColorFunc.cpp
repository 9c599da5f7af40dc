#include "ktshape/colorfunc.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/grid.h"
#include "platform/chem/Molecule.h"

namespace KTShape {

namespace {

// Colour features are small and sharp: a finer lattice than shape, with
// enough margin for the interaction to fade, and interpolated derivatives so
// the optimiser sees a continuous gradient.
KTShapeGridOptions ColorGridOptions() {
  KTShapeGridOptions options;
  options.SetGridSpacing(0.125);
  options.SetGridBuffer(3.6);
  options.SetDerivType(KTDerivativeType::Interpolated);
  return options;
}

} // namespace

KTGridColorFunc::KTGridColorFunc(const KTColorOptions& options)
    : KTColorFunc(options), gridOptions_(new KTShapeGridOptions(ColorGridOptions())) {}

KTGridColorFunc::KTGridColorFunc(const KTColorOptions& options, const KTShapeGridOptions& gridOptions)
    : KTColorFunc(options), gridOptions_(new KTShapeGridOptions(gridOptions)) {}

KTGridColorFunc::KTGridColorFunc(const KTShapeGridOptions& gridOptions)
    : KTColorFunc(KTColorOptions()), gridOptions_(new KTShapeGridOptions(gridOptions)) {}

KTGridColorFunc::KTGridColorFunc(const KTGridColorFunc& other)
    : KTOverlapFuncBase(other), KTColorFunc(other), gridOptions_(new KTShapeGridOptions(*other.gridOptions_)) {}

KTGridColorFunc& KTGridColorFunc::operator=(const KTGridColorFunc& other) {
  if (this != &other) {
    KTColorFunc::operator=(other);
    gridOptions_.reset(new KTShapeGridOptions(*other.gridOptions_));
    grids_.clear();
  }
  return *this;
}

KTGridColorFunc::~KTGridColorFunc() = default;

void KTGridColorFunc::ReferenceChanged() {
  grids_.clear();
  for (const KTColorInteraction& ia : Interactions()) {
    const std::vector<KTGaussianPrivate*>& gaussians = ref_->GetGaussians(ia.type1);
    if (gaussians.empty())
      continue;
    auto grid = std::make_unique<KTColorGrid>(*gridOptions_);
    if (grid->Setup(gaussians, ia))
      grids_.push_back(std::move(grid));
  }
}

double KTGridColorFunc::Calculate(const double* x, double* perAtom, double* grad) {
  const double m = multiplier_;
  double total = 0.0;
  for (const auto& grid : grids_)
    for (unsigned o : fit_->GetIntcVector(grid->GetType2())) {
      double v;
      if (grad != nullptr) {
        // The grid assigns its gradient; several grids may act on the same
        // fit atom (interactions sharing their second type), so add.
        double g[3] = {0.0, 0.0, 0.0};
        v = grid->Volume(x + o, g);
        grad[o] += g[0];
        grad[o + 1] += g[1];
        grad[o + 2] += g[2];
      } else {
        v = grid->Volume(x + o);
      }
      total += v;
      perAtom[o / 3] -= m * v;
    }
  // The grids hold minus the pair sum (and the derivative of their negated
  // value), so the overlap is -total and the gradient is already its own.
  return Finish(-total, grad);
}

} // namespace KTShape
