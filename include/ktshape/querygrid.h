// Query grids and grid utilities: a shape query (or its colour) sampled as a
// density grid, a grid enlarged to cover a box, and two grids merged point by
// point (sum, average, maximum or minimum).
//
//   KTSystem::KTScalarGrid grid;
//   if (KTMakeShapeGrid(query, grid))
//     KTMergeGrids(merged, grid, other, KTGridMergeMode::Sum);
//
// The grids are the platform's KTSystem::KTScalarGrid; every function copies
// what it reads and writes only its output argument.
#pragma once

#include "ktshape/query.h"
#include "platform/system/Grid.h"

namespace KTShape {

/// The density grid of a query: its explicit shape Gaussians (shape true) or
/// colour Gaussians (shape false), and for each atom of its molecule that is
/// not a hydrogen and is a colour atom exactly when shape is false, a carbon
/// Gaussian (prefactor 2.7, radius 1.7 Å) at the atom counted
/// KTGetShapeAtomStrength times. For shape, a query's shape grid is added:
/// alone it is copied; with Gaussians the Gaussians are sampled at 0.5 Å and
/// the query grid summed in (KTMergeGrids, Sum). Otherwise the Gaussians are
/// sampled at 0.25 Å. False, with grid unchanged and a KTThrow warning, when
/// the query has nothing of the kind asked for.
bool KTMakeQueryGrid(const KTShapeQuery& query, KTSystem::KTScalarGrid& grid, bool shape);
/// KTMakeQueryGrid(query, grid, true).
bool KTMakeShapeGrid(const KTShapeQuery& query, KTSystem::KTScalarGrid& grid);

/// Enlarges grid, keeping its spacing and every value at its position, so
/// that it covers the box center ± extents/2 (3 floats each, Å). A grid is
/// taken to cover half a spacing beyond its outermost points. Layers are
/// added below and above as needed, and one more on the high side when that
/// makes their sum even; new points get fill. Nothing changes when the grid
/// already covers the box. False (after a KTThrow error, grid unchanged) for
/// an empty grid, null or non-finite arrays, negative extents or a result
/// too large to hold.
bool KTExpandGrid(KTSystem::KTScalarGrid& grid, const float* center, const float* extents, float fill);

/// The ways KTMergeGrids combines a point of the first grid with the second.
namespace KTGridMergeMode {
constexpr unsigned Sum = 1;
constexpr unsigned Average = 2;
constexpr unsigned Maximum = 3;
constexpr unsigned Minimum = 4;
} // namespace KTGridMergeMode

/// Combines two grids into out (KTGridMergeMode). out is a copy of a
/// enlarged to cover b's box (KTExpandGrid, fill 0); at each of its points in
/// b's closed box where b, interpolated trilinearly, is positive, the value
/// becomes the combination of a's value there (0 where a did not reach) and
/// b's. Other points keep a's value. out may be a or b. False (after a
/// KTThrow error, out unchanged) for an unknown mode, for an a without points
/// or when the enlarged grid cannot be held; an empty b merges nothing and
/// out is a copy of a.
bool KTMergeGrids(KTSystem::KTScalarGrid& out, const KTSystem::KTScalarGrid& a, const KTSystem::KTScalarGrid& b,
                  unsigned mode);

/// The merge operators: the new value of a point from its current value and
/// b's positive value there.
float GridSum(float current, float value);
/// (current + value) / 2, even where current is 0.
float GridAve(float current, float value);
float GridMax(float current, float value);
float GridMin(float current, float value);

/// KTMergeGrids with any operator of the form above; same answers.
bool KTMergeGridsHelper(KTSystem::KTScalarGrid& out, const KTSystem::KTScalarGrid& a,
                        const KTSystem::KTScalarGrid& b, float (*op)(float current, float value));

} // namespace KTShape
