#include "ktshape/analytic.h"

#include "color/ColorForceFieldImpl.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <numeric>

namespace KTShape {

namespace {

// The constants of the exact pair overlap (see KTShapePairOverlap), and the
// shorter rounding of pi^(3/2) that tabulated scores are defined with.
constexpr double piThreeHalves = 5.568327903747559;
constexpr double piThreeHalvesTabulated = 5.568328;
constexpr double shapeCutoff = 23.026;

// A cell lists the Gaussians of at most (2 * reach + 1)^3 bins.
constexpr unsigned neighbourBins = 27;

} // namespace

// ------------------------------------------------------------------ options
KTAnalyticOptions::KTAnalyticOptions() : KTSystem::KTOptions("Analytic Options") {
  AddParameter(KTSystem::KTBoolParameter("-useProxyGrid", true,
                                         "visit only the reference Gaussians in the cells around each fit Gaussian"));
  // Any value is taken: the proxy grid caps its cell count for small cutoffs
  // and reports one it cannot use (not positive) when it is set up.
  AddParameter(KTSystem::KTDoubleParameter(
      "-proxyGridCutoff", 3.0,
      "proxy grid cell edge in Angstrom: reference Gaussians this close on every axis are always visited"));
  AddParameter(KTSystem::KTConstParameter("-expType", KTExponentialType::Standard,
                                          "exponential of the shape pair overlap: exact, or a faster table "
                                          "(about 1e-3 relative error)")
                   .AddLegalEntry("standard", KTExponentialType::Standard)
                   .AddLegalEntry("tabulated", KTExponentialType::Tabulated));
}

// ------------------------------------------------------------------ proxy grid
KTProxyGrid::KTProxyGrid(double cutoff) : spacing_(cutoff / reach_) {}

void KTProxyGrid::Reset() {
  min_ = max_ = size_ = {};
  dims_ = {};
  cellStart_.clear();
  cellIndices_.clear();
}

bool KTProxyGrid::Setup(const std::vector<KTGaussianPrivate*>& gaussians) {
  Reset();
  if (!(spacing_ > 0.0 && std::isfinite(spacing_))) {
    KTSystem::KTThrow::Error("KTProxyGrid::Setup: cutoff %g is not a positive number of Angstrom; use about 3",
                             spacing_ * reach_);
    return false;
  }
  if (gaussians.empty())
    return true;
  // Each Gaussian appears in at most 27 cell lists, counted in unsigned.
  if (gaussians.size() > UINT_MAX / neighbourBins) {
    KTSystem::KTThrow::Error("KTProxyGrid::Setup: %zu Gaussians are too many for the lookup grid", gaussians.size());
    return false;
  }
  if (!SetupDimensions(gaussians)) {
    Reset();
    return false;
  }
  FillupCells(gaussians);
  return true;
}

bool KTProxyGrid::SetupDimensions(const std::vector<KTGaussianPrivate*>& gaussians) {
  min_.fill(std::numeric_limits<double>::infinity());
  max_.fill(-std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < gaussians.size(); ++i)
    for (int a = 0; a < 3; ++a) {
      const double c = gaussians[i]->center[a];
      if (!std::isfinite(c)) {
        KTSystem::KTThrow::Error("KTProxyGrid::Setup: Gaussian %zu has a non-finite centre; no lookup grid built", i);
        return false;
      }
      min_[a] = std::min(min_[a], c);
      max_[a] = std::max(max_[a], c);
    }
  const double pad = reach_ * spacing_;
  // Counted in doubles: a tiny cutoff or far-flung centres would overflow int.
  std::array<double, 3> cells{};
  for (int a = 0; a < 3; ++a) {
    // A pad lost to rounding would leave the outermost Gaussians on the
    // box's upper face, where lookups find nothing.
    const double lo = min_[a] - pad, hi = max_[a] + pad;
    if (lo == min_[a] || hi == max_[a]) {
      KTSystem::KTThrow::Error("KTProxyGrid::Setup: cutoff %g is too small for centres %g Angstrom from the "
                               "origin; no lookup grid built",
                               spacing_ * reach_, std::max(std::fabs(min_[a]), std::fabs(max_[a])));
      return false;
    }
    min_[a] = lo;
    max_[a] = hi;
    const double extent = max_[a] - min_[a];
    if (!std::isfinite(extent)) {
      KTSystem::KTThrow::Error("KTProxyGrid::Setup: Gaussian centres span more than a double holds; no lookup "
                               "grid built");
      return false;
    }
    cells[a] = std::clamp(std::floor(extent / spacing_), 1.0, static_cast<double>(GetMaxCells()));
  }
  // Halving the longest axis until the box fits keeps the cells close to
  // cubes; larger cells make the lookup visit more Gaussians, never fewer.
  const double wanted = cells[0] * cells[1] * cells[2];
  while (cells[0] * cells[1] * cells[2] > static_cast<double>(GetMaxCells())) {
    double& longest = *std::max_element(cells.begin(), cells.end());
    longest = std::floor(longest / 2);
  }
  for (int a = 0; a < 3; ++a) {
    dims_[a] = static_cast<int>(cells[a]);
    size_[a] = (max_[a] - min_[a]) / cells[a];
  }
  if (wanted > static_cast<double>(GetMaxCells()))
    KTSystem::KTThrow::Info("KTProxyGrid::Setup: %g Angstrom cells would need %.0f cells; using %d x %d x %d "
                            "larger cells",
                            spacing_, wanted, dims_[0], dims_[1], dims_[2]);
  return true;
}

std::size_t KTProxyGrid::CellOf(const double* point) const {
  std::size_t cell = 0, stride = 1;
  for (int a = 0; a < 3; ++a) {
    const double t = std::floor((point[a] - min_[a]) / size_[a]);
    cell += static_cast<std::size_t>(std::clamp(t, 0.0, dims_[a] - 1.0)) * stride;
    stride *= static_cast<std::size_t>(dims_[a]);
  }
  return cell;
}

void KTProxyGrid::FillupCells(const std::vector<KTGaussianPrivate*>& gaussians) {
  const std::size_t nx = dims_[0], ny = dims_[1], nz = dims_[2];
  const std::size_t numCells = nx * ny * nz;

  // Bins by counting sort, keeping list order within each bin.
  std::vector<std::size_t> binOf(gaussians.size());
  std::vector<unsigned> binStart(numCells + 1, 0);
  for (std::size_t i = 0; i < gaussians.size(); ++i) {
    binOf[i] = CellOf(gaussians[i]->center);
    ++binStart[binOf[i] + 1];
  }
  std::partial_sum(binStart.begin(), binStart.end(), binStart.begin());
  std::vector<unsigned> binItems(gaussians.size());
  std::vector<unsigned> next(binStart.begin(), binStart.end() - 1);
  for (std::size_t i = 0; i < gaussians.size(); ++i)
    binItems[next[binOf[i]]++] = static_cast<unsigned>(i);

  // Calls visit(first, last) for the bins around cell (ix, iy, iz), clamped
  // to the box, z outermost and x innermost.
  const auto forEachNeighbourBin = [&](std::size_t ix, std::size_t iy, std::size_t iz, auto&& visit) {
    const std::size_t r = static_cast<std::size_t>(reach_);
    for (std::size_t jz = iz > r ? iz - r : 0; jz <= std::min(iz + r, nz - 1); ++jz)
      for (std::size_t jy = iy > r ? iy - r : 0; jy <= std::min(iy + r, ny - 1); ++jy)
        for (std::size_t jx = ix > r ? ix - r : 0; jx <= std::min(ix + r, nx - 1); ++jx) {
          const std::size_t bin = jx + jy * nx + jz * nx * ny;
          visit(binItems.data() + binStart[bin], binItems.data() + binStart[bin + 1]);
        }
  };

  // Two passes over the cells (z outermost, x innermost: increasing linear
  // index): sizes first, so the lists go into one exactly sized array.
  cellStart_.assign(numCells + 1, 0);
  std::size_t cell = 0;
  for (std::size_t iz = 0; iz < nz; ++iz)
    for (std::size_t iy = 0; iy < ny; ++iy)
      for (std::size_t ix = 0; ix < nx; ++ix, ++cell) {
        unsigned count = 0;
        forEachNeighbourBin(ix, iy, iz, [&](const unsigned* first, const unsigned* last) {
          count += static_cast<unsigned>(last - first);
        });
        cellStart_[cell + 1] = cellStart_[cell] + count;
      }
  cellIndices_.resize(cellStart_.back());
  cell = 0;
  for (std::size_t iz = 0; iz < nz; ++iz)
    for (std::size_t iy = 0; iy < ny; ++iy)
      for (std::size_t ix = 0; ix < nx; ++ix, ++cell) {
        unsigned* out = cellIndices_.data() + cellStart_[cell];
        forEachNeighbourBin(ix, iy, iz,
                            [&](const unsigned* first, const unsigned* last) { out = std::copy(first, last, out); });
      }
}

KTIndexRange KTProxyGrid::GetIntcIndices(const double* point) const {
  if (cellStart_.empty())
    return {};
  std::size_t cell = 0, stride = 1;
  for (int a = 0; a < 3; ++a) {
    // Truncation towards zero: a point less than one cell below the lower
    // corner lands in cell 0. Compared as doubles first, so far-away or
    // non-finite points never reach the integer conversion.
    const double t = (point[a] - min_[a]) / size_[a];
    if (!(t > -1.0 && t < dims_[a]))
      return {};
    cell += static_cast<std::size_t>(static_cast<int>(t)) * stride;
    stride *= static_cast<std::size_t>(dims_[a]);
  }
  return {cellIndices_.data() + cellStart_[cell], cellIndices_.data() + cellStart_[cell + 1]};
}

// ------------------------------------------------------------------ shared evaluator
KTAnalytic::KTAnalytic(const KTAnalyticOptions& options)
    : table_(&KTExpTable::Shared()), options_(options), grid_(options.GetProxyGridCutoff()),
      tabulated_(options.GetExpType() == KTExponentialType::Tabulated), proxyRequested_(options.GetUseProxyGrid()) {}

void KTAnalytic::Setup(const std::vector<KTGaussianPrivate*>& gaussians) {
  const std::size_t n = gaussians.size();
  gaussians_.assign(gaussians.begin(), gaussians.end());
  all_.resize(n);
  std::iota(all_.begin(), all_.end(), 0u);
  centers_.resize(3 * n);
  prefactors_.resize(n);
  exponents_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy(gaussians[i]->center, gaussians[i]->center + 3, centers_.begin() + 3 * i);
    prefactors_[i] = gaussians[i]->prefactor;
    exponents_[i] = gaussians[i]->exponent;
  }
  constWidth_ = std::all_of(exponents_.begin(), exponents_.end(), [&](double e) { return e == exponents_[0]; });
  // A grid that cannot be built (reported by the grid) leaves every pair
  // visited: slower, never wrong.
  useGrid_ = proxyRequested_ && grid_.Setup(gaussians);
}

// ------------------------------------------------------------------ shape
namespace {

// The width terms of a pair: s = 1/(a_ref + a_fit), k = a_ref*a_fit*s and
// sqrt(s). They depend only on the two exponents, so a reference of one
// width needs them once per fit Gaussian.
struct PairWidth {
  double s, k, rootS;
};

PairWidth Widths(double refExponent, double fitExponent) {
  const double s = 1.0 / (refExponent + fitExponent);
  return {s, refExponent * fitExponent * s, std::sqrt(s)};
}

// One reference-fit pair, operation for operation as KTShapePairOverlap(ref,
// fit) computes it: without the proxy grid and with the standard exponential
// the analytic function then equals the exact one bit for bit. The copy keeps
// the reference in flat arrays, which the per-record call could not use.
template <bool Tabulated>
double ShapePair(const double* refCenter, double refPrefactor, const PairWidth& w, const KTGaussianPrivate& fit,
                 double* grad, const KTExpTable& table) {
  const double d[3] = {refCenter[0] - fit.center[0], refCenter[1] - fit.center[1], refCenter[2] - fit.center[2]};
  const double e = w.k * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (e > shapeCutoff)
    return 0.0;
  const double exponential = Tabulated ? table.Exp(-e) : std::exp(-e);
  const double v =
      (Tabulated ? piThreeHalvesTabulated : piThreeHalves) * refPrefactor * fit.prefactor * w.s * w.rootS * exponential;
  if (grad != nullptr && v != 0.0) {
    const double f = -2.0 * w.k * v;
    grad[0] += f * d[0];
    grad[1] += f * d[1];
    grad[2] += f * d[2];
  }
  return v;
}

} // namespace

void KTShapeAnalytic::Setup(const KTShapeInquiry& inquiry) {
  // Grid Gaussians of a query reference count as the exact function counts
  // them: after the shape Gaussians, in the same sum.
  if (inquiry.GetGridGaussians().empty()) {
    KTAnalytic::Setup(inquiry.GetGaussians());
    return;
  }
  std::vector<KTGaussianPrivate*> all(inquiry.GetGaussians());
  all.insert(all.end(), inquiry.GetGridGaussians().begin(), inquiry.GetGridGaussians().end());
  KTAnalytic::Setup(all);
}

template <bool Tabulated, bool ConstWidth>
double KTShapeAnalytic::Sum(KTIndexRange indices, const KTGaussianPrivate& fit, double* grad) const {
  PairWidth w{};
  if constexpr (ConstWidth)
    w = Widths(exponents_[indices[0]], fit.exponent);
  double total = 0.0;
  for (unsigned r : indices) {
    if constexpr (!ConstWidth)
      w = Widths(exponents_[r], fit.exponent);
    total += ShapePair<Tabulated>(&centers_[3 * static_cast<std::size_t>(r)], prefactors_[r], w, fit, grad, *table_);
  }
  return total;
}

double KTShapeAnalytic::Volume(const KTGaussianPrivate& fit, double* grad) const {
  const KTIndexRange indices = GetIndices(fit.center);
  if (indices.empty())
    return 0.0;
  if (tabulated_)
    return constWidth_ ? Sum<true, true>(indices, fit, grad) : Sum<true, false>(indices, fit, grad);
  return constWidth_ ? Sum<false, true>(indices, fit, grad) : Sum<false, false>(indices, fit, grad);
}

double KTShapeAnalytic::TabExpVolume(const KTGaussianPrivate& ref, const KTGaussianPrivate& fit, double* grad) const {
  return ShapePair<true>(ref.center, ref.prefactor, Widths(ref.exponent, fit.exponent), fit, grad, *table_);
}

// ------------------------------------------------------------------ colour
namespace {

// p * w * exp(-beta*d^2) and its derivative with respect to the point, as
// KTColorGaussian::Intersection(point, w, beta, 1.0) computes them (a scale
// of exactly 1 changes no bit).
double ColorPair(const double* refCenter, double refPrefactor, double weight, double beta, const double* point,
                 double* grad) {
  const double d[3] = {refCenter[0] - point[0], refCenter[1] - point[1], refCenter[2] - point[2]};
  const double e = beta * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (e > KTColorPairCutoff)
    return 0.0;
  const double v = refPrefactor * weight * std::exp(-e);
  if (grad != nullptr)
    for (int i = 0; i < 3; ++i)
      grad[i] += 2.0 * beta * v * d[i];
  return v;
}

} // namespace

void KTColorAnalytic::Setup(const std::vector<KTGaussianPrivate*>& gaussians, const KTColorInteraction& interaction) {
  type2_ = interaction.type2;
  weight_ = interaction.weight;
  exponent_ = interaction.range;
  KTAnalytic::Setup(gaussians);
}

// The tabulated colour term is defined with the standard exponential too
// (only shape pairs use the table), so one loop serves both types and colour
// scores do not depend on "-expType".
double KTColorAnalytic::Volume(const double* point, double* grad) const {
  double total = 0.0;
  for (unsigned r : GetIndices(point))
    total += ColorPair(&centers_[3 * static_cast<std::size_t>(r)], prefactors_[r], weight_, exponent_, point, grad);
  return total;
}

double KTColorAnalytic::TabExpVolume(const KTGaussianPrivate& ref, const double* point, double* grad) const {
  return ColorPair(ref.center, ref.prefactor, weight_, exponent_, point, grad);
}

} // namespace KTShape
