// Query grids and grid utilities.
#include "ktshape/querygrid.h"

#include "ktshape/analysis.h"
#include "ktshape/coloratoms.h"
#include "platform/chem/Molecule.h"
#include "platform/system/GaussianGrid.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>

namespace KTShape {

using KTSystem::KTGaussianBase;
using KTSystem::KTGaussianContainer;
using KTSystem::KTScalarGrid;

namespace {

// Spacings of query grids: a lone Gaussian grid is sampled finely; next to a
// stored grid, which is usually coarse, a finer sampling gains nothing.
constexpr float kGaussianGridSpacing = 0.25f;
constexpr float kBesideGridSpacing = 0.5f;

// Lattice positions are rebuilt from single-precision mid points, so a point
// meant to lie on a box face can miss it by rounding; this much of a spacing
// still counts as on the face.
constexpr double kFaceTolerance = 1e-4;

void CollectGaussians(KTSystem::KTIterBase<const KTGaussianBase>* gaussians, KTGaussianContainer& out) {
  for (KTSystem::KTIter<const KTGaussianBase> it(gaussians); it; ++it)
    out.Add(*it);
}

/// One carbon Gaussian per heavy shape atom (shape) or per colour atom, its
/// prefactor multiplied by the atom's strength: the density of that many
/// coincident Gaussians, whatever the strength.
void CollectAtoms(const KTShapeQuery& query, bool shape, KTGaussianContainer& out) {
  const KTChem::KTMolBase& mol = query.GetMolecule();
  const double prefactor = 2.7;
  const double width = KTSystem::KTGetWidth(KTSystem::KTGetKappa(prefactor), 1.7);
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() == 1 || KTIsColorAtom(atom) == shape)
      continue;
    const unsigned strength = KTGetShapeAtomStrength(query, *atom);
    if (strength == 0)
      continue;
    float xyz[3];
    mol.GetCoords(atom, xyz);
    out.Add(KTGaussianBase(xyz[0], xyz[1], xyz[2], prefactor * strength, width));
  }
}

struct Span {
  double lo[3];
  double hi[3];
};

/// The box spanned by a grid's outermost points.
Span PointBox(const KTScalarGrid& grid) {
  Span box;
  grid.IJKToSpatialCoord(0, 0, 0, box.lo[0], box.lo[1], box.lo[2]);
  grid.IJKToSpatialCoord(grid.GetXDim() - 1, grid.GetYDim() - 1, grid.GetZDim() - 1, box.hi[0], box.hi[1],
                         box.hi[2]);
  return box;
}

/// Points to add on one side of an axis so that the grid's reach (half a
/// spacing beyond its outermost point) gets to the target; 0 when it does.
/// A gap in absurd units (more than 2^32 points) gives -1.
double LayersToAdd(double gap, double spacing) {
  const double layers = std::max(0.0, std::ceil(gap / spacing - kFaceTolerance));
  return layers < 4294967296.0 ? layers : -1.0;
}

bool CheckBox(const float* center, const float* extents) {
  if (center == nullptr || extents == nullptr) {
    KTSystem::KTThrow::Error("KTExpandGrid: null center or extents; pass two arrays of 3 floats");
    return false;
  }
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(center[a]) || !(extents[a] >= 0.0f) || !std::isfinite(extents[a])) {
      KTSystem::KTThrow::Error("KTExpandGrid: the box must have a finite center and non-negative finite extents "
                               "(center %g, extent %g on axis %d); the grid is unchanged",
                               center[a], extents[a], a);
      return false;
    }
  return true;
}

/// Index range [first, last] of out's points along one axis that lie in
/// [lo, hi]; false when there is none.
bool AxisRange(const KTScalarGrid& out, const Span& outBox, int axis, double lo, double hi, unsigned& first,
               unsigned& last) {
  const unsigned dims[3] = {out.GetXDim(), out.GetYDim(), out.GetZDim()};
  const double h = out.GetSpacing();
  const double from = std::max(0.0, std::ceil((lo - outBox.lo[axis]) / h - kFaceTolerance));
  const double to = std::min(dims[axis] - 1.0, std::floor((hi - outBox.lo[axis]) / h + kFaceTolerance));
  if (from > to)
    return false;
  first = static_cast<unsigned>(from);
  last = static_cast<unsigned>(to);
  return true;
}

/// Applies op at every point of out within b's closed box where b is positive.
void MergeInto(KTScalarGrid& out, const KTScalarGrid& b, float (*op)(float, float)) {
  const Span bBox = PointBox(b);
  const Span outBox = PointBox(out);
  unsigned first[3], last[3];
  for (int a = 0; a < 3; ++a)
    if (!AxisRange(out, outBox, a, bBox.lo[a], bBox.hi[a], first[a], last[a]))
      return;
  for (unsigned k = first[2]; k <= last[2]; ++k)
    for (unsigned j = first[1]; j <= last[1]; ++j)
      for (unsigned i = first[0]; i <= last[0]; ++i) {
        double p[3];
        out.IJKToSpatialCoord(i, j, k, p[0], p[1], p[2]);
        // Points within the face tolerance read the face itself.
        for (int a = 0; a < 3; ++a)
          p[a] = std::clamp(p[a], bBox.lo[a], bBox.hi[a]);
        const float v = KTSystem::KTLinearInterpolate(b, p);
        if (v > 0.0f)
          out.SetValue(i, j, k, op(out.GetValue(i, j, k), v));
      }
}

} // namespace

bool KTMakeQueryGrid(const KTShapeQuery& query, KTScalarGrid& grid, bool shape) {
  KTGaussianContainer gaussians;
  CollectGaussians(shape ? query.GetShapeGaussians() : query.GetColorGaussians(), gaussians);
  if (query.HasMolecule())
    CollectAtoms(query, shape, gaussians);

  if (shape && query.HasShapeGrid()) {
    if (gaussians.NumGaussians() == 0) {
      grid = query.GetShapeGrid();
      return true;
    }
    const KTScalarGrid made = KTSystem::KTMakeGaussianRepGrid(gaussians, kBesideGridSpacing);
    return made.GetSize() > 0 && KTMergeGridsHelper(grid, made, query.GetShapeGrid(), GridSum);
  }
  if (gaussians.NumGaussians() == 0) {
    KTSystem::KTThrow::Warning("KTMakeQueryGrid: query \"%s\" has no %s to make a grid of; the grid is unchanged",
                               query.GetTitle(),
                               shape ? "molecule atoms, shape Gaussians or shape grid"
                                     : "colour atoms or colour Gaussians");
    return false;
  }
  KTScalarGrid made = KTSystem::KTMakeGaussianRepGrid(gaussians, kGaussianGridSpacing);
  if (made.GetSize() == 0)
    return false;
  grid = std::move(made);
  return true;
}

bool KTMakeShapeGrid(const KTShapeQuery& query, KTScalarGrid& grid) { return KTMakeQueryGrid(query, grid, true); }

bool KTExpandGrid(KTScalarGrid& grid, const float* center, const float* extents, float fill) {
  if (grid.GetSize() == 0) {
    KTSystem::KTThrow::Error("KTExpandGrid: the grid has no points, so it has no spacing or position to grow "
                             "from; the grid is unchanged");
    return false;
  }
  if (!CheckBox(center, extents))
    return false;
  const double h = grid.GetSpacing();
  const unsigned dims[3] = {grid.GetXDim(), grid.GetYDim(), grid.GetZDim()};
  const float mids[3] = {grid.GetXMid(), grid.GetYMid(), grid.GetZMid()};
  unsigned lo[3], size[3];
  float mid[3];
  bool grows = false;
  for (int a = 0; a < 3; ++a) {
    const double reach = 0.5 * dims[a] * h;
    const double below = LayersToAdd((mids[a] - reach) - (center[a] - 0.5 * double(extents[a])), h);
    double above = LayersToAdd((center[a] + 0.5 * double(extents[a])) - (mids[a] + reach), h);
    if (below < 0.0 || above < 0.0 || dims[a] + below + above > 4294967295.0) {
      KTSystem::KTThrow::Error("KTExpandGrid: covering the box (center %g, extent %g on axis %d) at spacing %g "
                               "needs more points than a grid can hold; the grid is unchanged",
                               center[a], extents[a], a, h);
      return false;
    }
    // An even number of added layers, as grids are conventionally grown.
    if (std::fmod(below + above, 2.0) != 0.0)
      above += 1.0;
    grows = grows || below + above > 0.0;
    lo[a] = static_cast<unsigned>(below);
    size[a] = dims[a] + static_cast<unsigned>(below + above);
    mid[a] = static_cast<float>(mids[a] + 0.5 * (above - below) * h);
  }
  if (!grows)
    return true;

  KTScalarGrid expanded = grid; // keeps title and generic data
  if (!expanded.Resize(size[0], size[1], size[2], grid.GetSpacing(), mid[0], mid[1], mid[2]))
    return false;
  if (fill != 0.0f)
    std::fill(expanded.GetValues(), expanded.GetValues() + expanded.GetSize(), fill);
  for (unsigned k = 0; k < dims[2]; ++k)
    for (unsigned j = 0; j < dims[1]; ++j) {
      const float* from = grid.GetValues() + grid.GetGridIdx(0, j, k);
      std::copy(from, from + dims[0], expanded.GetValues() + expanded.GetGridIdx(lo[0], j + lo[1], k + lo[2]));
    }
  grid = std::move(expanded);
  return true;
}

float GridSum(float current, float value) { return current + value; }
float GridAve(float current, float value) { return (current + value) * 0.5f; }
float GridMax(float current, float value) { return std::max(current, value); }
float GridMin(float current, float value) { return std::min(current, value); }

bool KTMergeGridsHelper(KTScalarGrid& out, const KTScalarGrid& a, const KTScalarGrid& b,
                        float (*op)(float current, float value)) {
  if (a.GetSize() == 0) {
    KTSystem::KTThrow::Error("KTMergeGrids: the first grid has no points to merge into; the output is unchanged");
    return false;
  }
  KTScalarGrid merged = a;
  if (b.GetSize() > 0) {
    const Span box = PointBox(b);
    float center[3], extents[3];
    for (int d = 0; d < 3; ++d) {
      extents[d] = static_cast<float>(box.hi[d] - box.lo[d]);
      center[d] = static_cast<float>(0.5 * (box.lo[d] + box.hi[d]));
    }
    if (!KTExpandGrid(merged, center, extents, 0.0f))
      return false;
    MergeInto(merged, b, op);
  }
  out = std::move(merged);
  return true;
}

bool KTMergeGrids(KTScalarGrid& out, const KTScalarGrid& a, const KTScalarGrid& b, unsigned mode) {
  float (*const ops[])(float, float) = {GridSum, GridAve, GridMax, GridMin};
  if (mode < KTGridMergeMode::Sum || mode > KTGridMergeMode::Minimum) {
    KTSystem::KTThrow::Error("KTMergeGrids: unknown merge mode %u; use 1 (sum), 2 (average), 3 (maximum) or 4 "
                             "(minimum); the output is unchanged",
                             mode);
    return false;
  }
  return KTMergeGridsHelper(out, a, b, ops[mode - 1]);
}

} // namespace KTShape
