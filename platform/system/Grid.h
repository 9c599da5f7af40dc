// Regular 3-D lattices of values: KTScalarGrid holds one float per point,
// KTMultiGrid<T> several channels of T per point over one lattice.
//
// A lattice has nx, ny, nz points, a spacing h (Å) and a mid point
// (mx, my, mz): point (i, j, k) lies at
//   mid + (i - (nx-1)/2, j - (ny-1)/2, k - (nz-1)/2) * h
// and has the linear index i + j*nx + k*nx*ny (x fastest, z slowest).
// Spacing and mid point are kept in single precision, like the values;
// positions are computed from them in double precision.
//
// An empty grid (default constructed or cleared) has no points. Lattices with
// a spacing that is not a positive finite number, a mid point that is not
// finite, a point count of 0 or more than 2^31 stored values are refused with
// a KTThrow error, and the grid keeps what it had.
//
// Lattice, title and values are all reachable through the public interface,
// so the text and binary forms of grids can live outside these classes.
#pragma once

#include "platform/system/Base.h"
#include "platform/system/Throw.h"

#include <cstddef>
#include <string>
#include <vector>

namespace KTSystem {

/// Lattice geometry and title shared by the grid classes; it holds no values.
class KTGridBase : public KTBase {
public:
  /// Number of points, nx*ny*nz (0 for an empty grid).
  unsigned GetSize() const { return dims_[0] * dims_[1] * dims_[2]; }
  unsigned GetXDim() const { return dims_[0]; }
  unsigned GetYDim() const { return dims_[1]; }
  unsigned GetZDim() const { return dims_[2]; }
  /// Distance between neighbouring points, Å.
  float GetSpacing() const { return spacing_; }
  float GetXMid() const { return mid_[0]; }
  float GetYMid() const { return mid_[1]; }
  float GetZMid() const { return mid_[2]; }
  /// Moves the lattice; every value stays at its index. False (after a
  /// KTThrow error) when a coordinate is not finite; the grid is unchanged.
  bool SetMid(float x, float y, float z);

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  // Index and position conversions. Indices are not range checked: i, j, k
  // must be below the point counts and idx below GetSize().

  /// Linear index of point (i, j, k).
  unsigned GetGridIdx(unsigned i, unsigned j, unsigned k) const { return i + dims_[0] * (j + dims_[1] * k); }
  void GridIdxToIJK(unsigned idx, unsigned& i, unsigned& j, unsigned& k) const;
  /// Position of point (i, j, k), Å.
  void IJKToSpatialCoord(unsigned i, unsigned j, unsigned k, double& x, double& y, double& z) const;
  /// Position of the point with linear index idx, Å.
  void GridIdxToSpatialCoord(unsigned idx, double& x, double& y, double& z) const;

  /// True when (x, y, z) lies in the closed box spanned by the outermost
  /// points (false for an empty grid).
  bool IsInside(double x, double y, double z) const;
  /// The point nearest to (x, y, z), halves rounded up. False, with the
  /// indices untouched, when the position is not IsInside.
  bool SpatialCoordToNearestIJK(double x, double y, double z, unsigned& i, unsigned& j, unsigned& k) const;
  /// The lower corner of the cell holding (x, y, z), for interpolation: on an
  /// axis of n > 1 points the index is at most n-2, so index + 1 is a point
  /// too (a position on the upper face belongs to the last cell). False, with
  /// the indices untouched, when the position is not IsInside.
  bool SpatialCoordToLowerIJK(double x, double y, double z, unsigned& i, unsigned& j, unsigned& k) const;

protected:
  KTGridBase() = default;
  /// True when a lattice with valuesPerPoint values at each point is
  /// acceptable; otherwise a KTThrow error in the name of caller and false.
  static bool CheckLattice(const char* caller, unsigned nx, unsigned ny, unsigned nz, float spacing,
                           float mx, float my, float mz, unsigned valuesPerPoint);
  /// Takes a lattice that passed CheckLattice.
  void SetLattice(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my, float mz);

private:
  /// Coordinate of index i along an axis.
  double AxisCoord(int axis, double i) const;
  /// Shared by the nearest-point and lower-corner look-ups.
  bool SpatialCoordToIJK(double x, double y, double z, bool nearest, unsigned& i, unsigned& j,
                         unsigned& k) const;

  unsigned dims_[3] = {0, 0, 0};
  float spacing_ = 1.0f;
  float mid_[3] = {0.0f, 0.0f, 0.0f};
  std::string title_;
};

/// A lattice with one float per point, for densities and other scalar fields.
///   KTScalarGrid grid(nx, ny, nz, 0.5f, mx, my, mz);   // all values 0
///   grid.SetValue(i, j, k, v);
/// Copies are deep and independent.
class KTScalarGrid : public KTGridBase {
public:
  /// An empty grid (no points).
  KTScalarGrid() = default;
  /// A grid of zeros; an absurd lattice is reported and leaves the grid empty.
  KTScalarGrid(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx = 0.0f, float my = 0.0f,
               float mz = 0.0f);

  /// New lattice, every value 0. False (after a KTThrow error) when the
  /// lattice is refused; the grid keeps its lattice and values.
  bool Resize(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx = 0.0f, float my = 0.0f,
              float mz = 0.0f);
  /// Back to the empty state of a default-constructed grid (title and generic
  /// data included).
  void Clear() { *this = KTScalarGrid(); }

  float GetValue(unsigned idx) const { return values_[idx]; }
  float GetValue(unsigned i, unsigned j, unsigned k) const { return values_[GetGridIdx(i, j, k)]; }
  void SetValue(unsigned idx, float value) { values_[idx] = value; }
  void SetValue(unsigned i, unsigned j, unsigned k, float value) { values_[GetGridIdx(i, j, k)] = value; }
  /// The GetSize() values in linear-index order (null for an empty grid).
  float* GetValues() { return values_.empty() ? nullptr : values_.data(); }
  const float* GetValues() const { return values_.empty() ? nullptr : values_.data(); }

private:
  std::vector<float> values_;
};

/// A lattice with a fixed number of channels of T per point (for example a
/// value and its three derivatives). Values are stored point by point: the
/// channels of linear index idx are GetValues()[idx * GetNumChannels() + c],
/// so a lookup reads one contiguous run per point.
template <class T> class KTMultiGrid : public KTGridBase {
public:
  /// An empty grid with the given number of channels (0 is reported and
  /// taken as 1).
  explicit KTMultiGrid(unsigned channels = 1) : channels_(channels == 0 ? 1 : channels) {
    if (channels == 0)
      KTThrow::Error("KTMultiGrid::KTMultiGrid: a grid needs at least one channel; using 1");
  }
  /// A grid of T() values; an absurd lattice is reported and leaves it empty.
  KTMultiGrid(unsigned channels, unsigned nx, unsigned ny, unsigned nz, float spacing, float mx = 0.0f,
              float my = 0.0f, float mz = 0.0f)
      : KTMultiGrid(channels) {
    Resize(nx, ny, nz, spacing, mx, my, mz);
  }

  /// New lattice with the current channel count, every value T(). False
  /// (after a KTThrow error) when refused; the grid is unchanged.
  bool Resize(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my, float mz) {
    return Resize(nx, ny, nz, spacing, mx, my, mz, channels_);
  }
  /// The same with a new channel count (0 is refused).
  bool Resize(unsigned nx, unsigned ny, unsigned nz, float spacing, float mx, float my, float mz,
              unsigned channels) {
    if (!CheckLattice("KTMultiGrid::Resize", nx, ny, nz, spacing, mx, my, mz, channels))
      return false;
    // Allocated before anything changes, so a failed allocation leaves the grid as it was.
    values_ = std::vector<T>(static_cast<std::size_t>(nx) * ny * nz * channels, T());
    channels_ = channels;
    SetLattice(nx, ny, nz, spacing, mx, my, mz);
    return true;
  }
  /// Back to an empty grid; the channel count stays.
  void Clear() { *this = KTMultiGrid(channels_); }

  unsigned GetNumChannels() const { return channels_; }
  T GetValue(unsigned channel, unsigned idx) const { return values_[Offset(channel, idx)]; }
  void SetValue(unsigned channel, unsigned idx, T value) { values_[Offset(channel, idx)] = value; }
  /// All values, point by point (null for an empty grid).
  T* GetValues() { return values_.empty() ? nullptr : values_.data(); }
  const T* GetValues() const { return values_.empty() ? nullptr : values_.data(); }

private:
  std::size_t Offset(unsigned channel, unsigned idx) const {
    return static_cast<std::size_t>(idx) * channels_ + channel;
  }

  unsigned channels_;
  std::vector<T> values_;
};

} // namespace KTSystem
