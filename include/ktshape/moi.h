// Moment-of-inertia frames of molecules, grids and shape queries: the
// transform into the frame (centre at the origin, principal axes on x, y, z,
// largest spread along x), the symmetry class of the principal extents, and
// the older orientation entry points.
#pragma once

#include "platform/chem/Geometry.h"

namespace KTChem {
class KTMolBase;
class KTMCMolBase;
} // namespace KTChem
namespace KTSystem {
class KTScalarGrid;
}

namespace KTShape {

class KTShapeQuery;

/// Which principal radii of gyration r1 >= r2 >= r3 coincide within the
/// symmetry threshold; the start generators pick their orientations by it.
namespace KTSymmetryClass {
constexpr unsigned AllDistinct = 0;
/// r1 and r2 coincide (an oblate top such as a flat ring).
constexpr unsigned FirstTwoEqual = 1;
/// r2 and r3 coincide (a prolate top such as a rod).
constexpr unsigned LastTwoEqual = 2;
constexpr unsigned AllEqual = 3;
/// No inertial analysis was made.
constexpr unsigned NotDetermined = 5;
} // namespace KTSymmetryClass

/// The weight of an atom or query Gaussian in the frame's centre and tensor;
/// a grid point weighs its value times the cell volume (spacing cubed).
constexpr double KTInertialPointWeight = 20.579525925066662;

// The frame of a molecule uses the atoms of its active conformer except
// hydrogens, colour atoms and Gaussian pseudo-atoms (all atoms when nothing
// else is left). threshold is the relative difference (0.15 is usual) under
// which two radii of gyration count as equal.

/// Appends to trans the translation that brings the weighted centre to the
/// origin, then the rotation whose rows are the principal axes (largest
/// second moment first), and returns the KTSymmetryClass. Returns
/// NotDetermined, leaving trans unchanged, after a warning for a molecule that
/// is not swept (atom indices with gaps), has no atoms or non-finite
/// coordinates.
unsigned KTGetMomentsOfInertiaTransform(KTChem::KTTrans& trans, const KTChem::KTMolBase& mol, double threshold);
/// The same for a grid, each point weighted by its value; NotDetermined (after
/// a warning, trans unchanged) when the values do not add up to a positive
/// finite weight.
unsigned KTGetMomentsOfInertiaTransform(KTChem::KTTrans& trans, const KTSystem::KTScalarGrid& grid,
                                        double threshold);
/// The same for a query: its molecule, shape grid and shape Gaussians form one
/// weighted set. An empty query is reported as an error and gets the identity
/// frame (class AllDistinct).
unsigned KTGetMomentsOfInertiaTransform(KTChem::KTTrans& trans, const KTShapeQuery& query, double threshold);

/// Moves the object into its frame and stores in back the transform that
/// returns it to where it was (back is replaced). A multi-conformer molecule
/// moves all its conformers by the frame of its active one. A grid is
/// resampled (trilinear) onto a lattice of the same spacing that covers the
/// moved grid, so values are smoothed slightly and the lattice may grow. The
/// result and the refusals are those of KTGetMomentsOfInertiaTransform; a
/// refused object stays where it is and back becomes empty.
unsigned KTOrientByMomentsOfInertia(KTChem::KTMolBase& mol, KTChem::KTTrans& back, double threshold);
unsigned KTOrientByMomentsOfInertia(KTSystem::KTScalarGrid& grid, KTChem::KTTrans& back, double threshold);
unsigned KTOrientByMomentsOfInertia(KTShapeQuery& query, KTChem::KTTrans& back, double threshold);

// Older entry points. They weigh every atom alike, use the heavy atoms (all
// atoms withHydrogens) and report failures through KTThrow warnings.

/// Moves the active conformer into its frame. False (nothing moved) for a
/// molecule that is not swept, has no atoms or, without hydrogens, only
/// hydrogens.
bool KTOrientByMomentsOfInertia(KTChem::KTMolBase& mol, bool withHydrogens);
/// Moves every conformer into its own frame; false when one is refused.
bool KTOrientByMomentsOfInertia(KTChem::KTMCMolBase& mol, bool withHydrogens);
/// The same frames through the older eigen solver; false when no atom is
/// left to use.
bool KTOldOrientByMomentsOfInertia(KTChem::KTMolBase& mol, bool withHydrogens);
bool KTOldOrientByMomentsOfInertia(KTChem::KTMCMolBase& mol, bool withHydrogens);
/// Writes the three principal moments of inertia of the active conformer
/// (unit masses, Å^2) in ascending order into moments[3], so moments[0]
/// belongs to the axis the frame puts on x. False (moments untouched) for a
/// null array or when no atom is left to use.
bool KTCalcMomentsOfInertia(const KTChem::KTMolBase& mol, float* moments, bool withHydrogens);

} // namespace KTShape
