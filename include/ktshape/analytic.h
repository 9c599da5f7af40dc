// The analytic shape function: the exact Gaussian pair overlap summed only
// over the reference Gaussians that a coarse cell lookup (the proxy grid)
// finds near each fit Gaussian, optionally with a tabulated exponential; and
// the lookup and evaluation pieces it shares with the analytic colour function.
#pragma once

#include "ktshape/color.h"
#include "ktshape/gaussian.h"
#include "ktshape/shapefunc.h"
#include "platform/system/Options.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace KTShape {


/// How the analytic evaluators compute exp(-e).
namespace KTExponentialType {
/// The C library's exp.
constexpr unsigned Standard = 0;
/// KTExpTable::Shared(): a truncating table lookup, about 1e-3 relative error,
/// and 0 for exponents of 12 and more.
constexpr unsigned Tabulated = 1;
} // namespace KTExponentialType

/// Analytic options ("Analytic Options"): "-useProxyGrid" (default true) limits
/// each fit Gaussian to the reference Gaussians of nearby cells;
/// "-proxyGridCutoff" (Angstrom, default 3.0) is the cell edge, so
/// every reference Gaussian within that distance on each axis is visited;
/// "-expType" (standard|tabulated, default standard) chooses the exponential.
/// Set them before handing the options to an analytic function, which keeps
/// its own copy.
class KTAnalyticOptions : public KTSystem::KTOptions {
public:
  KTAnalyticOptions();
  KTSystem::KTOptions* CreateCopy() const override { return new KTAnalyticOptions(*this); }

  bool GetUseProxyGrid() const { return GetBool("-useProxyGrid"); }
  bool SetUseProxyGrid(bool use) { return SetBool("-useProxyGrid", use); }
  /// Cell edge in Angstrom.
  double GetProxyGridCutoff() const { return GetDouble("-proxyGridCutoff"); }
  /// Any finite value is taken; the proxy grid refuses one that is not
  /// positive when it is set up.
  bool SetProxyGridCutoff(double cutoff) { return SetDouble("-proxyGridCutoff", cutoff); }
  /// A KTExponentialType value.
  unsigned GetExpType() const { return GetConst("-expType"); }
  /// False (with a warning, value unchanged) for a value that is no KTExponentialType.
  bool SetExpType(unsigned type) { return SetConst("-expType", type); }
};

/// A run of reference indices handed out by KTProxyGrid and KTAnalytic: a view
/// into the storage of the object that handed it out, valid until that
/// object's next Setup or destruction.
class KTIndexRange {
public:
  KTIndexRange() = default;
  KTIndexRange(const unsigned* first, const unsigned* last) : first_(first), last_(last) {}
  const unsigned* begin() const { return first_; }
  const unsigned* end() const { return last_; }
  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  unsigned operator[](std::size_t i) const { return first_[i]; }

private:
  const unsigned* first_ = nullptr;
  const unsigned* last_ = nullptr;
};

/// A uniform box of cells over a set of Gaussian centres, padded by one cell.
/// Each cell lists the Gaussians binned in it and in its 26 neighbours, so a
/// point sees every Gaussian within one cutoff of it on each axis (and some
/// up to two cutoffs away). Build it with the cutoff, Setup it on the
/// Gaussians, then ask GetIntcIndices for points.
class KTProxyGrid {
public:
  /// Cells of at least cutoff Angstrom per edge. A cutoff that is not a
  /// positive finite number is refused by Setup.
  explicit KTProxyGrid(double cutoff = 3.0);

  /// Bins the Gaussians' centres (the records are only read here). Boxes
  /// that would need more than GetMaxCells() cells get proportionally larger
  /// cells (reported at Info level): the lookup then visits more Gaussians,
  /// never fewer. False, with an error and an empty grid (every lookup
  /// empty), for a cutoff that is not positive or is too small to pad
  /// centres of that magnitude, or for a non-finite centre. An empty list
  /// gives an empty grid and true.
  bool Setup(const std::vector<KTGaussianPrivate*>& gaussians);

  /// Indices (positions in the Setup list) of the Gaussians to visit from a
  /// point (3 doubles, Angstrom); empty outside the box. A point less than
  /// one cell below the lower corner counts as in the first cell.
  KTIndexRange GetIntcIndices(const double* point) const;

  /// Target cell edge (cutoff / reach), Angstrom.
  double GetSpacing() const { return spacing_; }
  /// Neighbourhood radius in cells: 1.
  int GetReach() const { return reach_; }
  const std::array<double, 3>& GetMinCorner() const { return min_; }
  const std::array<double, 3>& GetMaxCorner() const { return max_; }
  /// Actual cell edge per axis (at least the spacing), Angstrom.
  const std::array<double, 3>& GetCellSize() const { return size_; }
  /// Cell counts per axis; all 0 before a successful Setup.
  const std::array<int, 3>& GetDims() const { return dims_; }
  std::size_t GetNumCells() const { return cellStart_.empty() ? 0 : cellStart_.size() - 1; }
  /// The largest number of cells a grid is given (2^20).
  static constexpr std::size_t GetMaxCells() { return std::size_t(1) << 20; }

private:
  bool SetupDimensions(const std::vector<KTGaussianPrivate*>& gaussians);
  void FillupCells(const std::vector<KTGaussianPrivate*>& gaussians);
  std::size_t CellOf(const double* point) const;
  void Reset();

  int reach_ = 1;
  double spacing_;
  std::array<double, 3> min_{};
  std::array<double, 3> max_{};
  std::array<double, 3> size_{};
  std::array<int, 3> dims_{};
  // Cell c lists cellIndices_[cellStart_[c] .. cellStart_[c + 1]): one flat
  // array instead of one allocation per cell.
  std::vector<unsigned> cellStart_;
  std::vector<unsigned> cellIndices_;
};

/// What the analytic shape and colour evaluators share: a flat copy of the
/// reference Gaussians, the proxy-grid lookup and the exponential. Set it up
/// on a reference container's Gaussians, which must stay unchanged (and
/// alive) until the next Setup; the owning function re-runs Setup whenever
/// its reference changes. Options are read once, at construction. Not
/// copyable: build a new evaluator and set it up instead.
class KTAnalytic {
public:
  explicit KTAnalytic(const KTAnalyticOptions& options);
  KTAnalytic(const KTAnalytic&) = delete;
  KTAnalytic& operator=(const KTAnalytic&) = delete;
  virtual ~KTAnalytic() = default;

  /// Takes the Gaussians (pointers kept, not owned) and builds the lookup;
  /// where the proxy grid refuses them (reported), every pair is visited.
  /// An empty list leaves no reference: every lookup is then empty.
  void Setup(const std::vector<KTGaussianPrivate*>& gaussians);

  /// Reference indices to visit from a point (3 doubles, Angstrom): the proxy
  /// grid's list, or every index when the proxy grid is off or could not be
  /// built.
  KTIndexRange GetIndices(const double* point) const {
    return useGrid_ ? grid_.GetIntcIndices(point) : KTIndexRange(all_.data(), all_.data() + all_.size());
  }
  /// The i-th reference Gaussian, i below NumGaussians() (owned by the
  /// reference container).
  const KTGaussianPrivate* GetGauss(unsigned i) const { return gaussians_[i]; }
  std::size_t NumGaussians() const { return gaussians_.size(); }
  const KTAnalyticOptions& GetOptions() const { return options_; }
  const KTProxyGrid& GetProxyGrid() const { return grid_; }
  /// True when lookups go through the proxy grid.
  bool UsesProxyGrid() const { return useGrid_; }
  /// exp(x) as "-expType" asks (x <= 0).
  double Exp(double x) const { return tabulated_ ? table_->Exp(x) : std::exp(x); }

protected:
  const KTExpTable* table_;
  KTAnalyticOptions options_;
  KTProxyGrid grid_;
  // Read from options_ once: the copy is owned and never changes after
  // construction, so this gives the same results as reading "-expType" and
  // "-useProxyGrid" on every call, without a lookup by name per pair.
  bool tabulated_;
  bool proxyRequested_;
  bool useGrid_ = false;
  std::vector<unsigned> all_;
  std::vector<const KTGaussianPrivate*> gaussians_;
  // Flat copies of the reference, read by the evaluation loops.
  std::vector<double> centers_; ///< 3 per Gaussian
  std::vector<double> prefactors_;
  std::vector<double> exponents_;
  bool constWidth_ = true; ///< all exponents equal
};

/// The overlap of one fit shape Gaussian with a reference's shape Gaussians:
/// the pair overlap of KTShapePairOverlap over the proxy grid's neighbours.
/// KTAnalyticShapeFunc owns one; use it directly only to evaluate single
/// Gaussians against a KTShapeInquiry.
class KTShapeAnalytic : public KTAnalytic {
public:
  explicit KTShapeAnalytic(const KTAnalyticOptions& options = KTAnalyticOptions()) : KTAnalytic(options) {}

  /// The inquiry's shape and grid Gaussians become the reference; the inquiry
  /// must outlive their use.
  void Setup(const KTShapeInquiry& inquiry);
  using KTAnalytic::Setup;

  /// Overlap (Angstrom^3) of fit with the reference Gaussians near its
  /// centre; 0 outside the proxy box. With grad, adds the derivative of the
  /// negated overlap with respect to fit's centre to grad[0..2].
  double Volume(const KTGaussianPrivate& fit, double* grad = nullptr) const;
  /// One pair with the tabulated exponential (and pi^(3/2) as 5.568328); the
  /// gradient as in Volume.
  double TabExpVolume(const KTGaussianPrivate& ref, const KTGaussianPrivate& fit, double* grad = nullptr) const;

private:
  template <bool Tabulated, bool ConstWidth>
  double Sum(KTIndexRange indices, const KTGaussianPrivate& fit, double* grad) const;
};

/// The colour overlap of fit positions with the reference colour Gaussians of
/// one interaction's first type, with that interaction's weight and range. The
/// analytic colour function owns one per interaction and feeds it the fit
/// colour atoms of GetType2().
class KTColorAnalytic : public KTAnalytic {
public:
  explicit KTColorAnalytic(const KTAnalyticOptions& options = KTAnalyticOptions()) : KTAnalytic(options) {}

  /// Reference colour Gaussians (pointers kept, not owned, as
  /// KTColorInquiry::GetGaussians returns them) scored by interaction.
  void Setup(const std::vector<KTGaussianPrivate*>& gaussians, const KTColorInteraction& interaction);

  /// Colour type of the fit atoms this interaction scores.
  unsigned GetType2() const { return type2_; }
  /// Interaction weight (negative: attractive).
  double GetWeight() const { return weight_; }
  /// Interaction range beta (1/Angstrom^2).
  double GetExponent() const { return exponent_; }

  /// Sum over nearby reference Gaussians of p * w * exp(-beta * d^2) (0 where
  /// beta * d^2 > 12) at a point (3 doubles, Angstrom). With grad, adds the
  /// derivative of the sum with respect to the point to grad[0..2].
  double Volume(const double* point, double* grad = nullptr) const;
  /// One reference Gaussian's term at a point, gradient as in Volume. Both
  /// exponential types use the standard exponential here.
  double TabExpVolume(const KTGaussianPrivate& ref, const double* point, double* grad = nullptr) const;

private:
  unsigned type2_ = 0;
  double weight_ = 0.0;
  double exponent_ = 0.0;
};

/// The fast shape function: the exact function's pair overlaps, but each fit
/// Gaussian only meets the reference Gaussians in its proxy-grid neighbourhood,
/// optionally with a tabulated exponential. With "-useProxyGrid" false and the
/// standard exponential it equals KTExactShapeFunc bit for bit. Takes molecules,
/// shape queries and prepared containers as reference; grids are refused.
class KTAnalyticShapeFunc : public KTShapeFunc {
public:
  /// Default analytic options. Reports an error when the radii approximation
  /// is not KTOverlapRadii::Carbon (the function still works).
  explicit KTAnalyticShapeFunc(const KTShapeOptions& shapeOptions = KTShapeOptions());
  /// Default shape options.
  explicit KTAnalyticShapeFunc(const KTAnalyticOptions& analyticOptions);
  /// Both given; any radii approximation.
  KTAnalyticShapeFunc(const KTShapeOptions& shapeOptions, const KTAnalyticOptions& analyticOptions);
  /// Copies both option sets; the copy must receive its reference and fit again.
  KTAnalyticShapeFunc(const KTAnalyticShapeFunc& other);
  KTAnalyticShapeFunc& operator=(const KTAnalyticShapeFunc& other);
  KTOverlapFuncBase* CreateCopy() const override { return new KTAnalyticShapeFunc(*this); }

  /// Reference from a prepared molecule. Its self-overlap is computed with
  /// this function, so the molecule scored against itself in place has
  /// Tanimoto 1 even where the proxy grid drops pairs. The fit is not
  /// touched. True.
  bool SetupRef(const KTChem::KTMolBase& ref) override;
  /// Warns "Cannot use a grid as reference system with analytic shape";
  /// false, reference unchanged.
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  /// Reference from a query or a prepared container (copied), keeping the
  /// container's exact self-overlap. True.
  bool SetupRef(const KTShapeQuery& query) override;
  bool SetupRef(const KTShapeInquiry& inquiry) override;

  using KTShapeFunc::Calculate;
  double Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) override;

  /// The options in force; fixed at construction.
  const KTAnalyticOptions& GetAnalyticOptions() const { return analyticOptions_; }

private:
  KTAnalyticOptions analyticOptions_;
  std::unique_ptr<KTShapeAnalytic> analytic_;
};

} // namespace KTShape
