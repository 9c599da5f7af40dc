#include "platform/system/GaussianGrid.h"

#include "platform/system/Throw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace KTSystem {

namespace {

// The grid reaches out to where a Gaussian has fallen to 1e-3 of its
// prefactor. Each Gaussian is summed only out to 1e-6 of it: a point then
// misses a millionth of the peak of each distant Gaussian, and a Gaussian
// costs a small cube of points instead of the whole grid.
const double kCoverLog = std::log(1e3);
const double kSumLog = std::log(1e6);

struct Flat {
  double centre[3];
  double prefactor;
  double width;
};

/// The Gaussians as plain records; false (after a KTThrow error) when one has
/// a width that does not decay.
bool FlattenGaussians(const KTGaussianContainerBase& gaussians, std::vector<Flat>& flat) {
  flat.reserve(gaussians.NumGaussians());
  for (KTIter<const KTGaussianBase> it(gaussians.GetGaussians()); it; ++it) {
    if (!(it->GetWidth() > 0.0)) {
      KTThrow::Error("KTMakeGaussianRepGrid: Gaussian %zu has a width (exponent) of %g; every width must be a "
                     "positive number of 1/Angstrom^2; no grid is made",
                     flat.size() + 1, it->GetWidth());
      return false;
    }
    flat.push_back({{it->GetX(), it->GetY(), it->GetZ()}, it->GetPrefactor(), it->GetWidth()});
  }
  return true;
}

/// Lattice of the given spacing around every Gaussian's 1e-3 sphere plus one
/// spacing; false (after a KTThrow error from the grid) when it is too large.
bool SizeGrid(const std::vector<Flat>& flat, float spacing, KTScalarGrid& grid) {
  double lo[3], hi[3];
  std::fill(lo, lo + 3, std::numeric_limits<double>::max());
  std::fill(hi, hi + 3, std::numeric_limits<double>::lowest());
  for (const Flat& g : flat) {
    const double reach = std::sqrt(kCoverLog / g.width) + spacing;
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], g.centre[a] - reach);
      hi[a] = std::max(hi[a], g.centre[a] + reach);
    }
  }
  double points[3];
  for (int a = 0; a < 3; ++a) {
    // (n - 1) spacings span at least hi - lo; more than 2^31 points per axis
    // is refused by the grid anyway, so the cap only keeps the cast defined.
    points[a] = std::min(std::ceil((hi[a] - lo[a]) / spacing) + 1.0, 4294967295.0);
  }
  return grid.Resize(static_cast<unsigned>(points[0]), static_cast<unsigned>(points[1]),
                     static_cast<unsigned>(points[2]), spacing, static_cast<float>(0.5 * (lo[0] + hi[0])),
                     static_cast<float>(0.5 * (lo[1] + hi[1])), static_cast<float>(0.5 * (lo[2] + hi[2])));
}

/// Where the points of one axis lie: the coordinate of index 0, and count.
struct Axis {
  double origin;
  unsigned points;
};

Axis GridAxis(const KTScalarGrid& grid, int axis) {
  double start[3];
  grid.IJKToSpatialCoord(0, 0, 0, start[0], start[1], start[2]);
  const unsigned dims[3] = {grid.GetXDim(), grid.GetYDim(), grid.GetZDim()};
  return {start[axis], dims[axis]};
}

/// The index range [first, last] of one axis within reach of a centre and
/// the Gaussian's factor exp(-width * d^2) at each of them; false when the
/// range misses the grid.
bool AxisFactors(const Axis& axis, double h, double centre, double width, double reach, unsigned& first,
                 unsigned& last, std::vector<double>& factor) {
  const double from = std::max(0.0, std::ceil((centre - reach - axis.origin) / h));
  const double to = std::min(axis.points - 1.0, std::floor((centre + reach - axis.origin) / h));
  if (from > to)
    return false;
  first = static_cast<unsigned>(from);
  last = static_cast<unsigned>(to);
  for (unsigned i = first; i <= last; ++i) {
    const double d = axis.origin + i * h - centre;
    factor[i] = std::exp(-width * d * d);
  }
  return true;
}

/// Adds one Gaussian to the grid: exp(-w r^2) factorises over the axes, so
/// each point costs two multiplications.
void AddGaussian(const Flat& g, KTScalarGrid& grid, std::array<std::vector<double>, 3>& factors) {
  const double reach = std::sqrt(kSumLog / g.width);
  unsigned first[3], last[3];
  for (int a = 0; a < 3; ++a)
    if (!AxisFactors(GridAxis(grid, a), grid.GetSpacing(), g.centre[a], g.width, reach, first[a], last[a],
                     factors[a]))
      return;
  float* values = grid.GetValues();
  for (unsigned k = first[2]; k <= last[2]; ++k)
    for (unsigned j = first[1]; j <= last[1]; ++j) {
      const double pyz = g.prefactor * factors[1][j] * factors[2][k];
      float* row = values + grid.GetGridIdx(0, j, k);
      for (unsigned i = first[0]; i <= last[0]; ++i)
        row[i] += static_cast<float>(pyz * factors[0][i]);
    }
}

/// Upper index and fraction from the lower point towards it along one axis,
/// for a coordinate inside the grid; a single-point axis has no second point.
void AxisCell(const KTScalarGrid& grid, int a, double x, unsigned lower, unsigned& upper, double& t) {
  const Axis axis = GridAxis(grid, a);
  if (axis.points == 1) {
    upper = lower;
    t = 0.0;
    return;
  }
  const double h = grid.GetSpacing();
  upper = lower + 1;
  t = std::clamp((x - (axis.origin + lower * h)) / h, 0.0, 1.0);
}

} // namespace

double KTGetKappa(double prefactor) {
  const double pi = std::acos(-1.0);
  const double threeQuarters = 0.75 * prefactor;
  return std::cbrt(pi * threeQuarters * threeQuarters);
}

KTScalarGrid KTMakeGaussianRepGrid(const KTGaussianContainerBase& gaussians, float spacing) {
  KTScalarGrid grid;
  if (gaussians.NumGaussians() == 0) {
    KTThrow::Error("KTMakeGaussianRepGrid: no Gaussians to make a grid of; the grid is empty");
    return grid;
  }
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
    KTThrow::Error("KTMakeGaussianRepGrid: the spacing must be a positive finite length in Angstrom (%g); the "
                   "grid is empty",
                   spacing);
    return grid;
  }
  std::vector<Flat> flat;
  if (!FlattenGaussians(gaussians, flat) || !SizeGrid(flat, spacing, grid))
    return KTScalarGrid();
  std::array<std::vector<double>, 3> factors = {std::vector<double>(grid.GetXDim()),
                                                std::vector<double>(grid.GetYDim()),
                                                std::vector<double>(grid.GetZDim())};
  for (const Flat& g : flat)
    AddGaussian(g, grid, factors);
  return grid;
}

float KTLinearInterpolate(const KTScalarGrid& grid, const double xyz[3]) {
  if (xyz == nullptr) {
    KTThrow::Error("KTLinearInterpolate: null point; pass 3 coordinates in Angstrom");
    return 0.0f;
  }
  unsigned lower[3];
  if (!grid.SpatialCoordToLowerIJK(xyz[0], xyz[1], xyz[2], lower[0], lower[1], lower[2]))
    return 0.0f;
  unsigned upper[3];
  double t[3];
  for (int a = 0; a < 3; ++a)
    AxisCell(grid, a, xyz[a], lower[a], upper[a], t[a]);
  // Blend along x on the four edges, then along y, then along z.
  double face[2];
  for (int dz = 0; dz < 2; ++dz) {
    const unsigned k = dz ? upper[2] : lower[2];
    double edge[2];
    for (int dy = 0; dy < 2; ++dy) {
      const unsigned j = dy ? upper[1] : lower[1];
      const double v0 = grid.GetValue(lower[0], j, k);
      const double v1 = grid.GetValue(upper[0], j, k);
      edge[dy] = v0 + t[0] * (v1 - v0);
    }
    face[dz] = edge[0] + t[1] * (edge[1] - edge[0]);
  }
  return static_cast<float>(face[0] + t[2] * (face[1] - face[0]));
}

} // namespace KTSystem
