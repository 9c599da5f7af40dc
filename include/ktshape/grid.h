// Reference grids (shape and colour) with their options, and the grid shape
// function: a reference filled once into a lattice of overlap values and
// derivatives, so that a fit atom costs one trilinear lookup.
#pragma once

#include "ktshape/color.h"
#include "ktshape/gaussian.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "ktshape/shapefunc.h"
#include "platform/system/Grid.h"
#include "platform/system/Options.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KTShape {


/// How a grid lookup turns the stored derivative channels into a gradient.
namespace KTDerivativeType {
/// Trilinear interpolation of the derivative channels, like the value.
constexpr unsigned Interpolated = 0;
/// The derivative channels of the cell corner nearest to the point.
constexpr unsigned NearestValue = 1;
} // namespace KTDerivativeType

/// Grid options ("Shape Grid Options"): "-gridSpacing" (Angstrom, 0.01 to 10,
/// default 0.25), "-gridBuffer" (Angstrom added around each atom beyond the
/// carbon radius, 0 to 50, default 3.0) and "-gridDerivType"
/// (interpolated|nearest, default nearest). Finer spacing costs memory with
/// the cube of 1/spacing; lattices beyond the platform grid's limit of 2^31
/// stored floats are refused when a grid is set up.
class KTShapeGridOptions : public KTSystem::KTOptions {
public:
  KTShapeGridOptions();
  /// A new copy; the caller owns it.
  KTShapeGridOptions* CreateCopy() const override { return new KTShapeGridOptions(*this); }

  double GetGridSpacing() const { return GetDouble("-gridSpacing"); }
  /// False (with a warning, value unchanged) outside 0.01 to 10 Angstrom.
  bool SetGridSpacing(double spacing) { return SetDouble("-gridSpacing", spacing); }
  double GetGridBuffer() const { return GetDouble("-gridBuffer"); }
  /// False (with a warning, value unchanged) outside 0 to 50 Angstrom.
  bool SetGridBuffer(double buffer) { return SetDouble("-gridBuffer", buffer); }
  /// A KTDerivativeType number.
  unsigned GetDerivType() const { return GetConst("-gridDerivType"); }
  /// False (with a warning, value unchanged) for a number that is no
  /// KTDerivativeType.
  bool SetDerivType(unsigned type) { return SetConst("-gridDerivType", type); }
};

/// The copy of the grid options that grids and grid functions keep.
class KTShapeGridOptionsPrivate : public KTShapeGridOptions {
public:
  KTShapeGridOptionsPrivate() = default;
  KTShapeGridOptionsPrivate(const KTShapeGridOptions& options) : KTShapeGridOptions(options) {}
  KTShapeGridOptionsPrivate& operator=(const KTShapeGridOptions& options) {
    KTShapeGridOptions::operator=(options);
    return *this;
  }
  KTShapeGridOptionsPrivate* CreateCopy() const override { return new KTShapeGridOptionsPrivate(*this); }
};

/// A lattice of 4 floats per point filled from Gaussians: channel 0 the sum of
/// the Gaussians at the point, channels 1 to 3 minus its derivative with
/// respect to x, y and z. Volume(p, grad) reads it back at any point by
/// trilinear interpolation. KTShapeGrid and KTColorGrid fill it from a
/// reference; this base holds the lattice, the fill and the lookup, and can
/// be filled directly (SetupDimensions, then FillGridValues).
///
/// The lookup reads a cache of the lattice made whenever the lattice changes.
/// Change the lattice only through this class (SetupDimensions, Clear, the
/// Setup of the derived grids), never through a KTMultiGrid reference: values
/// may be edited, but a resize behind the cache's back leaves it reading
/// freed storage.
class KTShapeGridBase : public KTSystem::KTMultiGrid<float> {
public:
  /// An empty grid (every lookup gives 0) keeping a copy of the options.
  explicit KTShapeGridBase(const KTShapeGridOptions& options = KTShapeGridOptions());
  KTShapeGridBase(const KTShapeGridBase& other);
  KTShapeGridBase& operator=(const KTShapeGridBase& other);
  ~KTShapeGridBase() override = default;
  /// A new copy of the most derived grid, values included; the caller owns it.
  virtual KTShapeGridBase* CreateCopy() const { return new KTShapeGridBase(*this); }

  const KTShapeGridOptionsPrivate& GetOptions() const { return options_; }
  /// Back to an empty grid (the options stay).
  void Clear();

  /// Starts an empty box: the first point added with ExpandMinMax makes it.
  static void InitMinMax(double boxMin[3], double boxMax[3]);
  /// Widens the box to hold every point within margin of c on each axis.
  static void ExpandMinMax(const double* c, double margin, double boxMin[3], double boxMax[3]);
  /// Point counts per axis of the lattice that covers the box with the
  /// options' spacing h and a margin of about one spacing:
  /// n = floor((max - min + 2h)/h) + 1. Counts the platform grid cannot hold
  /// come out as 0 or the largest unsigned, which SetupDimensions refuses.
  void CalcDimensions(const double boxMin[3], const double boxMax[3], unsigned dims[3]) const;
  /// New lattice of all zeros covering the box [boxMin, boxMax] (Angstrom):
  /// CalcDimensions points per axis around the box centre. False (after a
  /// KTThrow error from the platform grid) when the lattice is absurd; the
  /// grid is then unchanged.
  bool SetupDimensions(const double boxMin[3], const double boxMax[3]);
  /// Adds every Gaussian, with its carbonVolume field as amplitude A and the
  /// given exponent (1/Angstrom^2), to the lattice: A exp(-exponent d^2) to
  /// the value and 2 exponent d A exp(-exponent d^2) to the derivative
  /// channels, at the points within about the distance where |A|
  /// exp(-exponent d^2) falls to 0.001 (only the nearest point for |A| <
  /// 0.001). Values accumulate in single precision. The
  /// records are only read. False (after a KTThrow error, nothing added) for
  /// an exponent that is not positive and finite; Gaussians with a
  /// non-finite centre or amplitude are skipped with a warning.
  bool FillGridValues(const std::vector<KTGaussianPrivate*>& gaussians, double exponent);
  /// Rebuilds the lookup cache. The lattice-changing calls of this class
  /// already do; calling it again is harmless.
  void CashGridValues();

  /// Trilinear interpolation of the value channel at p (3 doubles,
  /// Angstrom). With grad, grad[0..2] is set (not added to) to minus the
  /// derivative of the value with respect to p, interpolated or taken from
  /// the nearest corner as the options' derivative type says. 0 (grad
  /// untouched) for an empty grid and when p is outside the lattice or on
  /// its last plane of points along an axis, where the cell's upper corners
  /// would be missing.
  double Volume(const double* p, double* grad) const;
  double Volume(const double* p) const { return Volume(p, nullptr); }
  /// The same with the derivative channels always interpolated.
  double InterpDerivVolume(const double* p, double* grad) const;

  /// The sum of Volume at the points x + offsets[0..n-1], taken in that
  /// order, with each point's gradient set at grad + offsets[a] when grad is
  /// given: the same numbers as a loop over Volume, with the derivative type
  /// decided once.
  double VolumeBatch(const double* x, const unsigned* offsets, std::size_t n, double* grad) const;

protected:
  /// Amplitudes given per Gaussian (same order) instead of their carbonVolume
  /// fields, so that callers never need to write into records they do not own.
  bool FillGridValues(const std::vector<KTGaussianPrivate*>& gaussians, const std::vector<double>& amplitudes,
                      double exponent);
  /// Multiplies every float of every channel by factor.
  void Scale(double factor);

  KTShapeGridOptionsPrivate options_;

private:
  // Only SetupDimensions and Clear change the lattice, so the cache stays right.
  using KTSystem::KTMultiGrid<float>::Resize;
  using KTSystem::KTMultiGrid<float>::SetMid;

  // Lookup cache (CashGridValues), kept apart so that a batch can copy it
  // into locals the gradient stores cannot alias.
  struct LookupCache {
    const float* data = nullptr;
    double invSpacing = 1.0;
    double mid[3] = {0.0, 0.0, 0.0};
    double half[3] = {0.0, 0.0, 0.0};     ///< (n - 1)/2 per axis
    double lastCell[3] = {-1.0, -1.0, -1.0}; ///< n - 1 per axis; -1 when empty, so nothing is inside
    std::ptrdiff_t strideY = 0, strideZ = 0; ///< floats between neighbours along y and z
  };

  template <bool InterpolateGradient, bool WithGradient>
  static double Lookup(const LookupCache& cache, const double* p, double* grad);
  template <bool InterpolateGradient, bool WithGradient>
  double SumLookups(const double* x, const unsigned* offsets, std::size_t n, double* grad) const;

  LookupCache cache_;
  bool interpolated_ = false;
};

/// The shape grid of a reference: at every point, the overlap (Angstrom^3) of
/// a carbon Gaussian centred there with the reference's shape Gaussians and
/// grid-point Gaussians. The grid shape function builds one per reference;
/// direct use:
///   KTShapeGrid grid(gridOptions);
///   if (grid.Setup(inquiry, shapeOptions)) value = grid.Volume(xyz, grad);
class KTShapeGrid : public KTShapeGridBase {
public:
  explicit KTShapeGrid(const KTShapeGridOptions& options = KTShapeGridOptions()) : KTShapeGridBase(options) {}
  ~KTShapeGrid() override = default;
  KTShapeGrid* CreateCopy() const override { return new KTShapeGrid(*this); }

  /// Fills the grid from the reference container with the carbon Gaussian of
  /// shapeOptions as probe. The box spans every shape Gaussian widened by the
  /// carbon radius plus "-gridBuffer" and every grid-point Gaussian widened by
  /// 0.5 Angstrom. False, with the grid unchanged, when the reference's
  /// Gaussians do not share one width (warning "Cannot use a query with
  /// gaussians as reference system with grid shape"), when it holds no
  /// Gaussians (warning) or when the lattice is refused (error).
  bool Setup(const KTShapeInquiry& ref, const KTShapeOptions& shapeOptions);
};

/// The grid of one colour interaction: at every point, the sum over the
/// reference colour Gaussians of -(weight * prefactor) exp(-range d^2), the
/// negated colour overlap that a fit colour atom of the interaction's second
/// type would have there. The grid colour function builds one per
/// interaction; GetType2() tells which fit colour atoms it scores.
class KTColorGrid : public KTShapeGridBase {
public:
  explicit KTColorGrid(const KTShapeGridOptions& options = KTShapeGridOptions()) : KTShapeGridBase(options) {}
  ~KTColorGrid() override = default;
  KTColorGrid* CreateCopy() const override { return new KTColorGrid(*this); }

  /// Fills the grid from the reference colour Gaussians of the interaction's
  /// first type (as KTColorInquiry::GetGaussians returns them; only read).
  /// The lattice covers the Gaussian centres plus the distance at which
  /// their terms fall to 0.001. False, with the grid unchanged, for an empty
  /// list (warning), an interaction whose range is not positive and finite
  /// (error) or a refused lattice (error).
  bool Setup(const std::vector<KTGaussianPrivate*>& gaussians, const KTColorInteraction& interaction);
  /// The colour type of the fit atoms this grid scores (0 before Setup).
  unsigned GetType2() const { return type2_; }

private:
  unsigned type2_ = 0;
};

/// Shape function that fills a grid from the reference once and then scores
/// each fit atom by a grid lookup, independent of the reference's size. It
/// treats every fit atom as a carbon Gaussian, so it needs the carbon radii
/// approximation. Accuracy follows "-gridSpacing": about 1% in Tanimoto at
/// the default 0.25 Angstrom. Use it like any KTShapeFunc: SetupRef, Setup,
/// then evaluate; copies need their reference and fit set again.
class KTGridShapeFunc : public KTShapeFunc {
public:
  /// Default grid options. Reports the error "RadiiApproximation must be
  /// KTOverlapRadii::Carbon for the KTGridShapeFunc." for other radii; such
  /// a function then refuses every molecule reference.
  explicit KTGridShapeFunc(const KTShapeOptions& options = KTShapeOptions());
  /// Default shape options.
  explicit KTGridShapeFunc(const KTShapeGridOptions& gridOptions);
  /// Both given; the radii approximation is not checked here.
  KTGridShapeFunc(const KTShapeOptions& options, const KTShapeGridOptions& gridOptions);
  /// Copies the options and the reference self-overlap; the grid of the copy
  /// is empty until its SetupRef.
  KTGridShapeFunc(const KTGridShapeFunc& other);
  KTGridShapeFunc& operator=(const KTGridShapeFunc& other);
  KTOverlapFuncBase* CreateCopy() const override { return new KTGridShapeFunc(*this); }

  /// Fills the grid from the prepared molecule and takes as reference
  /// self-overlap the molecule scored against its own grid, so that it
  /// scores Tanimoto 1 against itself. This also sets the molecule up as the
  /// fit. False (empty grid) when the grid refuses the reference.
  bool SetupRef(const KTChem::KTMolBase& ref) override;
  /// Reference Gaussians from a grid or a shape query, then the grid; the
  /// self-overlap stays the container's. False (empty grid) when the grid
  /// refuses them.
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  bool SetupRef(const KTShapeQuery& query) override;
  /// A copy of a prepared container. False, with a warning and nothing
  /// changed, when its Gaussians do not share one width.
  bool SetupRef(const KTShapeInquiry& inquiry) override;

  using KTShapeFunc::operator();
  /// Every fit atom looked up in the grid in one loop, without the per-atom
  /// terms of Calculate: the value the optimiser asks for a hundred times
  /// per start.
  double operator()(const double* x, double* grad) override;

  using KTShapeFunc::Calculate;
  /// The grid lookup at xyz; the fit Gaussian's own width and prefactor are
  /// not read. Sets grad[0..2] when given.
  double Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) override {
    return grid_->Volume(xyz, grad);
  }

  const KTShapeGridOptionsPrivate& GetGridOptions() const { return gridOptions_; }
  const KTShapeGrid& GetGrid() const { return *grid_; }

private:
  /// Fills the grid from the reference container; on failure empties it, so
  /// that a refused reference is never scored against an older one's grid.
  bool FillGrid();

  KTShapeGridOptionsPrivate gridOptions_;
  std::unique_ptr<KTShapeGrid> grid_;
};

// ------------------------------------------------------------------ lookup
// Inline: it runs once per fit atom per function evaluation.

template <bool InterpolateGradient, bool WithGradient>
inline double KTShapeGridBase::Lookup(const LookupCache& cache, const double* p, double* grad) {
  const double u = (p[0] - cache.mid[0]) * cache.invSpacing + cache.half[0];
  const double v = (p[1] - cache.mid[1]) * cache.invSpacing + cache.half[1];
  const double w = (p[2] - cache.mid[2]) * cache.invSpacing + cache.half[2];
  // One test per axis covers "outside", "last layer", an empty grid
  // (lastCell -1) and NaN coordinates.
  if (!(u >= 0.0 && u < cache.lastCell[0] && v >= 0.0 && v < cache.lastCell[1] && w >= 0.0 &&
        w < cache.lastCell[2]))
    return 0.0;
  // Signed conversions: the tests above keep the coordinates within the
  // lattice, far below 2^63, where they truncate as unsigned ones would but
  // in one instruction each way.
  const std::int64_t i = static_cast<std::int64_t>(u);
  const std::int64_t j = static_cast<std::int64_t>(v);
  const std::int64_t k = static_cast<std::int64_t>(w);
  const double fu = u - static_cast<double>(i);
  const double fv = v - static_cast<double>(j);
  const double fw = w - static_cast<double>(k);
  const float* c000 = cache.data + 4 * i + cache.strideY * j + cache.strideZ * k;
  const float* c010 = c000 + cache.strideY;
  const float* c001 = c000 + cache.strideZ;
  const float* c011 = c001 + cache.strideY;
  // Along x, then y, then z, for the channels interpolated.
  constexpr int channels = InterpolateGradient ? 4 : 1;
  double out[4];
  for (int ch = 0; ch < channels; ++ch) {
    const double x00 = c000[ch] + fu * (c000[ch + 4] - c000[ch]);
    const double x10 = c010[ch] + fu * (c010[ch + 4] - c010[ch]);
    const double x01 = c001[ch] + fu * (c001[ch + 4] - c001[ch]);
    const double x11 = c011[ch] + fu * (c011[ch + 4] - c011[ch]);
    const double y0 = x00 + fv * (x10 - x00);
    const double y1 = x01 + fv * (x11 - x01);
    out[ch] = y0 + fw * (y1 - y0);
  }
  if constexpr (WithGradient) {
    if constexpr (InterpolateGradient) {
      grad[0] = out[1];
      grad[1] = out[2];
      grad[2] = out[3];
    } else {
      // Strictly greater: a point halfway takes the lower corner.
      const float* nearest =
          c000 + (fu > 0.5 ? 4 : 0) + (fv > 0.5 ? cache.strideY : 0) + (fw > 0.5 ? cache.strideZ : 0);
      grad[0] = nearest[1];
      grad[1] = nearest[2];
      grad[2] = nearest[3];
    }
  }
  return out[0];
}

inline double KTShapeGridBase::Volume(const double* p, double* grad) const {
  if (grad == nullptr)
    return Lookup<false, false>(cache_, p, nullptr);
  if (interpolated_)
    return Lookup<true, true>(cache_, p, grad);
  return Lookup<false, true>(cache_, p, grad);
}

inline double KTShapeGridBase::InterpDerivVolume(const double* p, double* grad) const {
  return grad != nullptr ? Lookup<true, true>(cache_, p, grad) : Lookup<false, false>(cache_, p, nullptr);
}

} // namespace KTShape
