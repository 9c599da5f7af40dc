#include "ktshape/grid.h"

#include "color/ColorForceFieldImpl.h"
#include "grid/GridLookupSimd.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KTShape {

namespace {

// Terms below this magnitude are left out of a grid: the fill reaches as far
// as |A| exp(-alpha r^2) stays above it.
constexpr double fillThreshold = 0.001;
// Every fit atom is scored as a carbon Gaussian of this prefactor.
constexpr double carbonPrefactor = 2.7;

/// Distance (Angstrom) at which |amplitude| exp(-exponent r^2) falls to the
/// fill threshold; 0 for amplitudes below it, which only reach their nearest
/// point.
double FillReach(double amplitude, double exponent) {
  const double a = std::fabs(amplitude);
  return a >= fillThreshold ? std::sqrt(std::log(a / fillThreshold) / exponent) : 0.0;
}

bool IsFinite(const double* xyz) { return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]); }

/// A point count from a real one; values the platform grid cannot hold come
/// out as 0 or the largest count, which its lattice check refuses with its
/// own message.
unsigned ToCount(double n) {
  if (!(n >= 1.0))
    return 0;
  return n < 4294967295.0 ? static_cast<unsigned>(n) : 4294967295u;
}

} // namespace

// ------------------------------------------------------------------ options
KTShapeGridOptions::KTShapeGridOptions() : KTSystem::KTOptions("Shape Grid Options") {
  // Below 0.01 A a reference grid needs gigabytes; above 10 A it no longer
  // resolves an atom.
  AddParameter(KTSystem::KTDoubleParameter("-gridSpacing", 0.25, "distance between grid points in Angstrom", 0.01,
                                           10.0));
  AddParameter(KTSystem::KTDoubleParameter(
      "-gridBuffer", 3.0, "Angstrom of grid beyond the carbon radius around each reference atom", 0.0, 50.0));
  AddParameter(KTSystem::KTConstParameter("-gridDerivType", KTDerivativeType::NearestValue,
                                          "gradient of a grid lookup: interpolated between the cell corners or "
                                          "taken from the nearest corner")
                   .AddLegalEntry("interpolated", KTDerivativeType::Interpolated)
                   .AddLegalEntry("nearest", KTDerivativeType::NearestValue));
}

// ------------------------------------------------------------------ base grid
KTShapeGridBase::KTShapeGridBase(const KTShapeGridOptions& options)
    : KTSystem::KTMultiGrid<float>(4), options_(options) {
  CashGridValues();
}

KTShapeGridBase::KTShapeGridBase(const KTShapeGridBase& other)
    : KTSystem::KTMultiGrid<float>(other), options_(other.options_) {
  // The cache of other points into other's storage.
  CashGridValues();
}

KTShapeGridBase& KTShapeGridBase::operator=(const KTShapeGridBase& other) {
  if (this != &other) {
    KTSystem::KTMultiGrid<float>::operator=(other);
    options_ = other.options_;
    CashGridValues();
  }
  return *this;
}

void KTShapeGridBase::Clear() {
  KTSystem::KTMultiGrid<float>::Clear();
  CashGridValues();
}

void KTShapeGridBase::CashGridValues() {
  interpolated_ = options_.GetDerivType() == KTDerivativeType::Interpolated;
  cache_.data = GetValues();
  if (cache_.data == nullptr) {
    std::fill(cache_.lastCell, cache_.lastCell + 3, -1.0);
    return;
  }
  const unsigned dims[3] = {GetXDim(), GetYDim(), GetZDim()};
  const double mids[3] = {GetXMid(), GetYMid(), GetZMid()};
  cache_.invSpacing = 1.0 / static_cast<double>(GetSpacing());
  for (int a = 0; a < 3; ++a) {
    cache_.mid[a] = mids[a];
    cache_.half[a] = 0.5 * (dims[a] - 1.0);
    cache_.lastCell[a] = dims[a] - 1.0;
  }
  cache_.strideY = 4 * static_cast<std::ptrdiff_t>(dims[0]);
  cache_.strideZ = cache_.strideY * dims[1];
}

namespace {

// Templates on the cache type, which is private to the grid class.
template <class Cache> KTGridLookupTable VectorTable(const Cache& cache) {
  KTGridLookupTable table;
  table.data = cache.data;
  table.invSpacing = cache.invSpacing;
  for (int a = 0; a < 3; ++a) {
    table.mid[a] = cache.mid[a];
    table.half[a] = cache.half[a];
    table.lastCell[a] = cache.lastCell[a];
  }
  table.strideY = static_cast<int>(cache.strideY);
  table.strideZ = static_cast<int>(cache.strideZ);
  return table;
}

/// The vector lookups index the floats of a lattice with 32-bit integers.
template <class Cache> bool FitsVectorIndices(const Cache& cache) {
  return cache.data != nullptr && static_cast<double>(cache.strideZ) * (cache.lastCell[2] + 1.0) < 2147483647.0;
}

} // namespace

template <bool InterpolateGradient, bool WithGradient>
double KTShapeGridBase::SumLookups(const double* x, const unsigned* offsets, std::size_t n, double* grad) const {
  const LookupCache cache = cache_;
  double total = 0.0;
  for (std::size_t a = 0; a < n; ++a)
    total += Lookup<InterpolateGradient, WithGradient>(cache, x + offsets[a],
                                                       WithGradient ? grad + offsets[a] : nullptr);
  return total;
}

double KTShapeGridBase::VolumeBatch(const double* x, const unsigned* offsets, std::size_t n, double* grad) const {
  const KTPlatform::KTSimdLevel level = KTPlatform::KTGetSimdLevel();
  if (level != KTPlatform::KTSimdLevel::Scalar && (grad == nullptr || !interpolated_) && FitsVectorIndices(cache_))
    return KTSumNearestLookups(level, VectorTable(cache_), x, offsets, n, grad);
  if (grad == nullptr)
    return SumLookups<false, false>(x, offsets, n, nullptr);
  if (interpolated_)
    return SumLookups<true, true>(x, offsets, n, grad);
  return SumLookups<false, true>(x, offsets, n, grad);
}

void KTShapeGridBase::InitMinMax(double boxMin[3], double boxMax[3]) {
  std::fill(boxMin, boxMin + 3, std::numeric_limits<double>::infinity());
  std::fill(boxMax, boxMax + 3, -std::numeric_limits<double>::infinity());
}

void KTShapeGridBase::ExpandMinMax(const double* c, double margin, double boxMin[3], double boxMax[3]) {
  for (int a = 0; a < 3; ++a) {
    boxMin[a] = std::min(boxMin[a], c[a] - margin);
    boxMax[a] = std::max(boxMax[a], c[a] + margin);
  }
}

void KTShapeGridBase::CalcDimensions(const double boxMin[3], const double boxMax[3], unsigned dims[3]) const {
  const double h = options_.GetGridSpacing();
  for (int a = 0; a < 3; ++a)
    dims[a] = ToCount(std::floor((boxMax[a] - boxMin[a] + 2.0 * h) / h) + 1.0);
}

bool KTShapeGridBase::SetupDimensions(const double boxMin[3], const double boxMax[3]) {
  const double h = options_.GetGridSpacing();
  unsigned n[3];
  CalcDimensions(boxMin, boxMax, n);
  float mid[3];
  for (int a = 0; a < 3; ++a)
    mid[a] = static_cast<float>(0.5 * (boxMin[a] + boxMax[a]));
  if (!Resize(n[0], n[1], n[2], static_cast<float>(h), mid[0], mid[1], mid[2]))
    return false;
  CashGridValues();
  return true;
}

bool KTShapeGridBase::FillGridValues(const std::vector<KTGaussianPrivate*>& gaussians, double exponent) {
  std::vector<double> amplitudes;
  amplitudes.reserve(gaussians.size());
  for (const KTGaussianPrivate* g : gaussians)
    amplitudes.push_back(g->carbonVolume);
  return FillGridValues(gaussians, amplitudes, exponent);
}

bool KTShapeGridBase::FillGridValues(const std::vector<KTGaussianPrivate*>& gaussians,
                                     const std::vector<double>& amplitudes, double exponent) {
  if (!(exponent > 0.0) || !std::isfinite(exponent)) {
    KTSystem::KTThrow::Error("KTShapeGridBase::FillGridValues: the exponent must be positive and finite (%g); "
                             "nothing was added",
                             exponent);
    return false;
  }
  if (GetSize() == 0)
    return true;
  const double h = GetSpacing();
  const long long dims[3] = {GetXDim(), GetYDim(), GetZDim()};
  const double mids[3] = {GetXMid(), GetYMid(), GetZMid()};
  double first[3], last[3];
  for (int a = 0; a < 3; ++a) {
    first[a] = mids[a] - 0.5 * (dims[a] - 1.0) * h;
    last[a] = mids[a] + 0.5 * (dims[a] - 1.0) * h;
  }
  float* values = GetValues();
  // Per-axis offsets d from the centre and exp(-exponent d^2) of the points
  // a Gaussian reaches: exp(-a|d|^2) = ex * ey * ez, so a fill costs three
  // short exponential tables per Gaussian instead of one exp per point.
  std::vector<double> offsets[3], exps[3];
  std::size_t skipped = 0;
  for (std::size_t g = 0; g < gaussians.size(); ++g) {
    const double* c = gaussians[g]->center;
    const double amplitude = amplitudes[g];
    if (!IsFinite(c) || !std::isfinite(amplitude)) {
      ++skipped;
      continue;
    }
    const double reach = FillReach(amplitude, exponent);
    bool meets = true;
    double nearest[3], delta2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      meets = meets && c[a] + reach >= first[a] && c[a] - reach <= last[a];
      // Nearest point per axis, halves rounded up; it may lie off the lattice.
      const double u = (c[a] - first[a]) / h;
      nearest[a] = std::floor(u + 0.5);
      delta2 += (u - nearest[a]) * (u - nearest[a]);
    }
    if (!meets)
      continue;
    // Integer radius around the nearest point, in steps.
    const double radius = std::floor(std::sqrt(delta2) + reach / h);
    long long lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      // Clipped to the lattice in double, so absurd reaches cannot overflow.
      lo[a] = static_cast<long long>(std::max(0.0, nearest[a] - radius));
      hi[a] = static_cast<long long>(std::min(dims[a] - 1.0, nearest[a] + radius));
    }
    if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2])
      continue;
    for (int a = 0; a < 3; ++a) {
      offsets[a].clear();
      exps[a].clear();
      for (long long i = lo[a]; i <= hi[a]; ++i) {
        const double d = mids[a] + (i - 0.5 * (dims[a] - 1.0)) * h - c[a];
        offsets[a].push_back(d);
        exps[a].push_back(std::exp(-exponent * d * d));
      }
    }
    const double radius2 = radius * radius;
    const double twoExponent = 2.0 * exponent;
    for (long long k = lo[2]; k <= hi[2]; ++k) {
      const double sc = k - nearest[2];
      for (long long j = lo[1]; j <= hi[1]; ++j) {
        const double sb = j - nearest[1];
        const double rest = radius2 - sb * sb - sc * sc;
        if (rest < 0.0)
          continue;
        // Points of the row inside the sphere a^2 + b^2 + c^2 <= radius^2.
        const double span = std::floor(std::sqrt(rest));
        const auto from = static_cast<long long>(std::max(static_cast<double>(lo[0]), nearest[0] - span));
        const auto to = static_cast<long long>(std::min(static_cast<double>(hi[0]), nearest[0] + span));
        const double eyz = amplitude * exps[1][j - lo[1]] * exps[2][k - lo[2]];
        const double dy = offsets[1][j - lo[1]], dz = offsets[2][k - lo[2]];
        float* row = values + 4 * (static_cast<std::size_t>(dims[0]) * (j + dims[1] * k));
        for (long long i = from; i <= to; ++i) {
          const double e = eyz * exps[0][i - lo[0]];
          const double de = twoExponent * e;
          float* point = row + 4 * i;
          point[0] += static_cast<float>(e);
          point[1] += static_cast<float>(de * offsets[0][i - lo[0]]);
          point[2] += static_cast<float>(de * dy);
          point[3] += static_cast<float>(de * dz);
        }
      }
    }
  }
  if (skipped != 0)
    KTSystem::KTThrow::Warning("KTShapeGridBase::FillGridValues: %zu Gaussians with a non-finite centre or "
                               "amplitude were left out of the grid",
                               skipped);
  return true;
}

void KTShapeGridBase::Scale(double factor) {
  float* values = GetValues();
  const std::size_t n = 4 * static_cast<std::size_t>(GetSize());
  for (std::size_t i = 0; i < n; ++i)
    values[i] = static_cast<float>(values[i] * factor);
}

// ------------------------------------------------------------------ shape grid
bool KTShapeGrid::Setup(const KTShapeInquiry& ref, const KTShapeOptions& shapeOptions) {
  if (!ref.GaussHasConstWidth()) {
    KTSystem::KTThrow::Warning("Cannot use a query with gaussians as reference system with grid shape");
    return false;
  }
  const std::vector<KTGaussianPrivate*>& atoms = ref.GetGaussians();
  const std::vector<KTGaussianPrivate*>& points = ref.GetGridGaussians();
  if (atoms.empty() && points.empty()) {
    KTSystem::KTThrow::Warning("KTShapeGrid::Setup: the reference holds no shape or grid-point Gaussians; the "
                               "grid is unchanged");
    return false;
  }
  // Atoms keep their full reach inside the box; grid points stand for a
  // density that already spans its own region.
  const double atomMargin = shapeOptions.GetCarbonRadius() + options_.GetGridBuffer();
  constexpr double pointMargin = 0.5;
  double boxMin[3], boxMax[3];
  InitMinMax(boxMin, boxMax);
  for (const KTGaussianPrivate* g : atoms)
    ExpandMinMax(g->center, atomMargin, boxMin, boxMax);
  for (const KTGaussianPrivate* g : points)
    ExpandMinMax(g->center, pointMargin, boxMin, boxMax);
  if (!SetupDimensions(boxMin, boxMax))
    return false;

  const double carbonWidth = shapeOptions.GetCarbonWidth();
  if (!points.empty()) {
    // A carbon probe sampled over the reference density: sum of
    // 2.7 w exp(-alpha d^2) times the cell volume of the reference grid.
    FillGridValues(points, carbonWidth);
    Scale(static_cast<const KTGridGaussian*>(points.front())->GetVolume());
  }
  if (!atoms.empty()) {
    // The probe's overlap with a Gaussian of exponent a at distance d is
    // its overlap at d = 0 times exp(-(a ac/(a + ac)) d^2); all reference
    // Gaussians share a, and ac/2 is the carbon half width. The amplitude
    // is computed rather than read from carbonVolume so that query
    // Gaussians, which carry none, are scored like atoms.
    const double a = atoms.front()->exponent;
    std::vector<double> amplitudes;
    amplitudes.reserve(atoms.size());
    for (const KTGaussianPrivate* g : atoms)
      amplitudes.push_back(KTShapePairOverlap(*g, KTShapeGaussian(carbonPrefactor, carbonWidth, g->center)));
    FillGridValues(atoms, amplitudes, a * carbonWidth / (a + carbonWidth));
  }
  CashGridValues();
  return true;
}

// ------------------------------------------------------------------ colour grid
bool KTColorGrid::Setup(const std::vector<KTGaussianPrivate*>& gaussians, const KTColorInteraction& interaction) {
  if (gaussians.empty()) {
    KTSystem::KTThrow::Warning("KTColorGrid::Setup: no colour Gaussians given; the grid is unchanged");
    return false;
  }
  const double weight = interaction.weight, range = interaction.range;
  if (!std::isfinite(weight) || !(range > 0.0) || !std::isfinite(range)) {
    KTSystem::KTThrow::Error("KTColorGrid::Setup: the interaction needs a finite weight and a positive finite "
                             "range (weight %g, range %g); the grid is unchanged",
                             weight, range);
    return false;
  }
  // The amplitude includes the Gaussian's prefactor, as the exact colour
  // overlap does: query features carry their weight there (atoms carry 1).
  std::vector<double> amplitudes;
  amplitudes.reserve(gaussians.size());
  double largest = 0.0;
  for (const KTGaussianPrivate* g : gaussians) {
    amplitudes.push_back(-weight * g->prefactor);
    if (std::isfinite(amplitudes.back()))
      largest = std::max(largest, std::fabs(amplitudes.back()));
  }
  // The lattice extends as far as the terms reach: a box of the centres
  // alone would give fit features a few tenths of an Angstrom off a
  // reference feature no colour score and no pull towards it.
  const double margin = FillReach(largest, range);
  double boxMin[3], boxMax[3];
  InitMinMax(boxMin, boxMax);
  for (const KTGaussianPrivate* g : gaussians)
    ExpandMinMax(g->center, margin, boxMin, boxMax);
  if (!SetupDimensions(boxMin, boxMax))
    return false;
  FillGridValues(gaussians, amplitudes, range);
  type2_ = interaction.type2;
  CashGridValues();
  return true;
}

} // namespace KTShape
