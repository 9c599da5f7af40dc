#include "platform/system/Grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace KTSystem {

namespace {

// Beyond this a grid is a mistake (a spacing in the wrong unit, a box from a
// broken input) rather than a request: 2^31 floats are already 8 GiB.
constexpr std::uint64_t kMaxGridValues = std::uint64_t(1) << 31;

bool AllFinite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

} // namespace

bool KTGridBase::CheckLattice(const char* caller, unsigned nx, unsigned ny, unsigned nz, float spacing,
                              float mx, float my, float mz, unsigned valuesPerPoint) {
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
    KTThrow::Error("%s: the spacing must be a positive finite length in Angstrom (%g); the grid is unchanged",
                   caller, spacing);
    return false;
  }
  if (!AllFinite(mx, my, mz)) {
    KTThrow::Error("%s: the mid point must be finite (%g, %g, %g); the grid is unchanged", caller, mx, my,
                   mz);
    return false;
  }
  if (nx == 0 || ny == 0 || nz == 0 || valuesPerPoint == 0) {
    KTThrow::Error("%s: every axis needs at least one point and every point a channel (%u x %u x %u points, "
                   "%u channels); the grid is unchanged",
                   caller, nx, ny, nz, valuesPerPoint);
    return false;
  }
  // Checked after every factor: the running product stays at most 2^31, so one
  // more 32-bit count cannot wrap it.
  std::uint64_t values = valuesPerPoint;
  for (unsigned n : {nx, ny, nz}) {
    if (values * n > kMaxGridValues) {
      KTThrow::Error("%s: %u x %u x %u points with %u channels exceed the limit of 2^31 stored values; use a "
                     "coarser spacing or a smaller box",
                     caller, nx, ny, nz, valuesPerPoint);
      return false;
    }
    values *= n;
  }
  return true;
}

void KTGridBase::SetLattice(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my,
                            float mz) {
  dims_[0] = nx;
  dims_[1] = ny;
  dims_[2] = nz;
  spacing_ = spacing;
  mid_[0] = mx;
  mid_[1] = my;
  mid_[2] = mz;
}

bool KTGridBase::SetMid(float x, float y, float z) {
  if (!AllFinite(x, y, z)) {
    KTThrow::Error("KTGridBase::SetMid: the mid point must be finite (%g, %g, %g); the grid is unchanged", x,
                   y, z);
    return false;
  }
  mid_[0] = x;
  mid_[1] = y;
  mid_[2] = z;
  return true;
}

double KTGridBase::AxisCoord(int axis, double i) const {
  // The first and last points come out as mid -/+ ((n-1)/2)*h exactly, so
  // IsInside and the positions of the outermost points agree to the bit.
  return double(mid_[axis]) + (i - 0.5 * (dims_[axis] - 1.0)) * double(spacing_);
}

void KTGridBase::GridIdxToIJK(unsigned idx, unsigned& i, unsigned& j, unsigned& k) const {
  i = idx % dims_[0];
  const unsigned row = idx / dims_[0];
  j = row % dims_[1];
  k = row / dims_[1];
}

void KTGridBase::IJKToSpatialCoord(unsigned i, unsigned j, unsigned k, double& x, double& y, double& z) const {
  x = AxisCoord(0, i);
  y = AxisCoord(1, j);
  z = AxisCoord(2, k);
}

void KTGridBase::GridIdxToSpatialCoord(unsigned idx, double& x, double& y, double& z) const {
  unsigned i, j, k;
  GridIdxToIJK(idx, i, j, k);
  IJKToSpatialCoord(i, j, k, x, y, z);
}

bool KTGridBase::IsInside(double x, double y, double z) const {
  if (GetSize() == 0)
    return false;
  const double coords[3] = {x, y, z};
  for (int a = 0; a < 3; ++a)
    if (!(coords[a] >= AxisCoord(a, 0) && coords[a] <= AxisCoord(a, dims_[a] - 1)))
      return false;
  return true;
}

bool KTGridBase::SpatialCoordToIJK(double x, double y, double z, bool nearest, unsigned& i, unsigned& j,
                                   unsigned& k) const {
  if (!IsInside(x, y, z))
    return false;
  const double coords[3] = {x, y, z};
  unsigned ijk[3];
  for (int a = 0; a < 3; ++a) {
    const double units = (coords[a] - AxisCoord(a, 0)) / double(spacing_);
    // The caps absorb rounding of the division at the upper face.
    const unsigned last = nearest || dims_[a] == 1 ? dims_[a] - 1 : dims_[a] - 2;
    ijk[a] = std::min(static_cast<unsigned>(std::floor(nearest ? units + 0.5 : units)), last);
  }
  i = ijk[0];
  j = ijk[1];
  k = ijk[2];
  return true;
}

bool KTGridBase::SpatialCoordToNearestIJK(double x, double y, double z, unsigned& i, unsigned& j,
                                          unsigned& k) const {
  return SpatialCoordToIJK(x, y, z, true, i, j, k);
}

bool KTGridBase::SpatialCoordToLowerIJK(double x, double y, double z, unsigned& i, unsigned& j,
                                        unsigned& k) const {
  return SpatialCoordToIJK(x, y, z, false, i, j, k);
}

KTScalarGrid::KTScalarGrid(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my, float mz) {
  Resize(nx, ny, nz, spacing, mx, my, mz);
}

bool KTScalarGrid::Resize(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my, float mz) {
  if (!CheckLattice("KTScalarGrid::Resize", nx, ny, nz, spacing, mx, my, mz, 1))
    return false;
  // Allocated before anything changes, so a failed allocation leaves the grid as it was.
  values_ = std::vector<float>(static_cast<std::size_t>(nx) * ny * nz, 0.0f);
  SetLattice(nx, ny, nz, spacing, mx, my, mz);
  return true;
}

} // namespace KTSystem
