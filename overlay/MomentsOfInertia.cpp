// Moment-of-inertia frames. Every source (molecule atoms, grid points, query
// Gaussians) is read as a stream of weighted points, twice: once for the
// weighted centre, once for the second-moment tensor about it, so a distant
// centre costs no precision.
#include "ktshape/moi.h"

#include "ktshape/coloratoms.h"
#include "ktshape/prep.h"
#include "ktshape/query.h"
#include "overlay/Roots.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Grid.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace KTShape {

namespace {

using KTChem::KTAtomBase;
using KTChem::KTMCMolBase;
using KTChem::KTMolBase;
using KTChem::KTTrans;
using KTSystem::KTScalarGrid;
using KTSystem::KTThrow::Error;
using KTSystem::KTThrow::Warning;

// A grid point this far (in cells) outside the lattice still reads the edge,
// so points that a round trip maps back onto the border are not lost.
constexpr double kGridEdgeTolerance = 1e-6;

// ------------------------------------------------------------------ weighted points
// Flags by atom index. Hydrogens, colour atoms and Gaussian pseudo-atoms do
// not shape the frame, except when nothing else is left.
std::vector<char> CreateIgnoredList(const KTMolBase& mol) {
  // Sized by the largest atom index, so it can be indexed by GetIdx even when indices have gaps.
  std::vector<char> ignored(mol.GetMaxAtomIdx(), 0);
  const KTIsGaussianAtom isGaussian;
  bool all = true;
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    const bool ignore = atom->IsHydrogen() || KTIsColorAtom(*atom) || isGaussian(*atom);
    ignored[atom->GetIdx()] = ignore;
    all = all && ignore;
  }
  // If every atom would be ignored, none is, so a molecule of only hydrogens or colour atoms still
  // has a frame.
  if (all)
    std::fill(ignored.begin(), ignored.end(), 0);
  return ignored;
}

std::vector<char> HydrogenList(const KTMolBase& mol, bool withHydrogens) {
  // With hydrogens wanted, nothing is skipped and every flag stays 0.
  std::vector<char> skipped(mol.GetMaxAtomIdx(), 0);
  if (!withHydrogens)
    for (const KTAtomBase* atom : mol.GetAtoms())
      skipped[atom->GetIdx()] = atom->IsHydrogen();
  return skipped;
}

bool AllSkipped(const KTMolBase& mol, const std::vector<char>& skipped) {
  const std::vector<KTAtomBase*>& atoms = mol.GetAtoms();
  // True also for a molecule without atoms.
  return std::all_of(atoms.begin(), atoms.end(), [&](const KTAtomBase* a) { return skipped[a->GetIdx()] != 0; });
}

template <class Fn>
void ForEachAtom(const KTMolBase& mol, const std::vector<char>& skipped, double weight, Fn&& fn) {
  // Reads the active conformer only; OrientEachConformer changes it to visit the others.
  const KTChem::KTConfBase& conf = mol.GetActive();
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    if (skipped[atom->GetIdx()])
      continue;
    float p[3];
    conf.GetCoords(atom, p);
    fn(p[0], p[1], p[2], weight);
  }
}

// Each non-zero grid value becomes a point weighted by value times cell volume. With spacing 0.5 a
// cell is 0.125, so a value of 2 weighs 0.25. Negative values are kept and subtract weight.
template <class Fn> void ForEachGridPoint(const KTScalarGrid& grid, Fn&& fn) {
  const double spacing = grid.GetSpacing();
  const double cell = spacing * spacing * spacing;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    const float value = grid.GetValue(idx);
    if (value == 0.0f)
      continue;
    double x, y, z;
    grid.GridIdxToSpatialCoord(idx, x, y, z);
    fn(x, y, z, value * cell);
  }
}

// Shape Gaussians weigh the same as atoms, so a query's atoms and Gaussians count alike.
template <class Fn> void ForEachShapeGaussian(const KTShapeQueryBase& query, Fn&& fn) {
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> g(query.GetShapeGaussians()); g; ++g)
    fn(g->GetX(), g->GetY(), g->GetZ(), KTInertialPointWeight);
}

// ------------------------------------------------------------------ the frame
struct Frame {
  double centre[3] = {0.0, 0.0, 0.0};
  double weight = 0.0;
  float tensor[9] = {};

  // The tensor is float, so a sum that overflowed the float range shows up here as infinite.
  bool IsFinite() const {
    auto finite = [](double v) { return std::isfinite(v); };
    return std::isfinite(weight) && std::all_of(centre, centre + 3, finite) &&
           std::all_of(tensor, tensor + 9, finite);
  }
};

// visit(fn) calls fn(x, y, z, weight) for every point, the same way each time.
// Without positive weight the centre stays at the origin.
template <class Visit> Frame MeasureFrame(Visit&& visit) {
  // Two passes over the same points: the first sums weight and weighted position, the second sums
  // second moments about the centre found in the first.
  Frame frame;
  double sum[3] = {0.0, 0.0, 0.0};
  visit([&](double x, double y, double z, double w) {
    sum[0] += w * x;
    sum[1] += w * y;
    sum[2] += w * z;
    frame.weight += w;
  });
  // Zero or negative total weight leaves the centre at the origin rather than dividing by it.
  if (frame.weight > 0.0)
    for (int k = 0; k < 3; ++k)
      frame.centre[k] = sum[k] / frame.weight;
  const double* c = frame.centre;
  double lower[6] = {}; // xx, yx, yy, zx, zy, zz
  visit([&](double x, double y, double z, double w) {
    const double dx = x - c[0], dy = y - c[1], dz = z - c[2];
    lower[0] += w * dx * dx;
    lower[1] += w * dy * dx;
    lower[2] += w * dy * dy;
    lower[3] += w * dz * dx;
    lower[4] += w * dz * dy;
    lower[5] += w * dz * dz;
  });
  // Expands the six lower-triangle sums into the full symmetric 3x3 matrix, row by row: xx yx zx /
  // yx yy zy / zx zy zz.
  const int index[9] = {0, 1, 3, 1, 2, 4, 3, 4, 5};
  for (int i = 0; i < 9; ++i)
    frame.tensor[i] = static_cast<float>(lower[index[i]]);
  return frame;
}

void ToDouble(const float tensor[9], double m[9]) { std::copy(tensor, tensor + 9, m); }

enum class AxesCase { Found, TooFewRoots, EqualRoots, Vanishing };

// Rows of the principal axes, largest second moment first; the identity in
// every case but Found.
AxesCase PrincipalRotation(const float tensor[9], double rows[9]) {
  // The eigenvalues are the roots of x^3 - trace*x^2 + minors*x - det, where minors is the sum of
  // the three 2x2 principal minors.
  double m[9];
  ToDouble(tensor, m);
  const double trace = m[0] + m[4] + m[8];
  const double minors = m[0] * m[4] - m[1] * m[3] + m[0] * m[8] - m[2] * m[6] + m[4] * m[8] - m[5] * m[7];
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  const double identity[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  std::copy(identity, identity + 9, rows);
  double e[3];
  // Fewer than three real roots leaves the identity, so the frame only moves the centre to the
  // origin.
  if (kt_SolveCubicRoots(1.0, -trace, minors, -det, e) < 3)
    return AxesCase::TooFewRoots;
  // Sorted by magnitude, so e[0] is the largest second moment; if even that is below 1e-9 the
  // points have no spread.
  std::sort(e, e + 3, [](double a, double b) { return std::fabs(a) > std::fabs(b); });
  if (std::fabs(e[0]) < 1e-9)
    return AxesCase::Vanishing;
  // Exactly equal roots give no preferred axes; near-equal roots go on to kt_PrincipalAxes, whose
  // failure also counts as equal roots.
  if (e[0] == e[1] && e[1] == e[2])
    return AxesCase::EqualRoots;
  return kt_PrincipalAxes(m, e[0], e[1], e[2], rows) ? AxesCase::Found : AxesCase::EqualRoots;
}

// scale turns the tensor's eigenvalues into squared radii of gyration.
unsigned GetSymmetry(const float tensor[9], double scale, double threshold) {
  double m[9], eigenvalues[3], rmat[9];
  ToDouble(tensor, m);
  make_rmat(m, eigenvalues, rmat);
  float r[3];
  for (int i = 0; i < 3; ++i) {
    // Dividing by the total weight makes each eigenvalue a squared radius of gyration; its square
    // root is the radius.
    const double squared = std::fabs(eigenvalues[i]) * scale;
    r[i] = squared > 0.0 ? static_cast<float>(std::sqrt(squared)) : 0.0f;
  }
  // A zero radius in the first or second place would divide by zero below, so it counts as all
  // distinct.
  if (r[0] == 0.0f || r[1] == 0.0f)
    return KTSymmetryClass::AllDistinct;
  // Relative differences of the radii against threshold. Radii 4, 3.9, 2 and threshold 0.05 give
  // firstPair 0.025 and outer 0.5, so the first two are equal and the third is not: FirstTwoEqual.
  const float firstPair = (r[0] - r[1]) / r[0];
  const float outer = (r[0] - r[2]) / r[0];
  const float lastPair = (r[1] - r[2]) / r[1];
  if (threshold > firstPair)
    return threshold > outer ? KTSymmetryClass::AllEqual : KTSymmetryClass::FirstTwoEqual;
  return threshold > lastPair ? KTSymmetryClass::LastTwoEqual : KTSymmetryClass::AllDistinct;
}

// Translation first, then rotation: the centre goes to the origin and the principal axes become x,
// y, z.
KTTrans FrameTransform(const double centre[3], const double rows[9]) {
  KTTrans trans;
  trans.Add(KTChem::KTTranslation(-centre[0], -centre[1], -centre[2]));
  trans.Add(KTChem::KTRotMatrix(rows));
  return trans;
}

// Appends to trans rather than replacing it; the symmetry class is measured on the tensor as it
// was found, whichever axes case occurred.
unsigned AppendFrame(KTTrans& trans, const Frame& frame, double threshold) {
  double rows[9];
  PrincipalRotation(frame.tensor, rows);
  trans.Add(FrameTransform(frame.centre, rows));
  // Without positive weight the scale is 0, every radius is 0, and the class is AllDistinct.
  return GetSymmetry(frame.tensor, frame.weight > 0.0 ? 1.0 / frame.weight : 0.0, threshold);
}

// True, after a warning, when any part of the frame is NaN or infinite; the caller then returns
// NotDetermined and trans is left as given.
bool ReportNonFinite(const Frame& frame, const char* what) {
  if (frame.IsFinite())
    return false;
  Warning("KTGetMomentsOfInertiaTransform: the %s has non-finite coordinates or values; nothing to orient", what);
  return true;
}

// ------------------------------------------------------------------ moving
bool MoveMolecule(KTMolBase& mol, const KTTrans& trans) {
  // A multi-conformer molecule is moved through the multi-conformer overload, so all its
  // conformers move; any other molecule goes through the plain overload.
  if (auto* mc = dynamic_cast<KTMCMolBase*>(&mol))
    return trans.Transform(*mc);
  return trans.Transform(mol);
}

// Trilinear value at p; 0 outside the lattice.
double Interpolate(const KTScalarGrid& grid, const double p[3]) {
  const unsigned dims[3] = {grid.GetXDim(), grid.GetYDim(), grid.GetZDim()};
  const double mid[3] = {grid.GetXMid(), grid.GetYMid(), grid.GetZMid()};
  const double spacing = grid.GetSpacing();
  unsigned lo[3];
  double frac[3];
  for (int k = 0; k < 3; ++k) {
    const double last = dims[k] - 1.0;
    // f is p in lattice units counted from the first point, with mid the centre of the lattice.
    // For 5 points, mid 0, spacing 0.5 and p 0.3: f = 0.6 + 2 = 2.6, so lo is 2 and frac is 0.6.
    const double f = (p[k] - mid[k]) / spacing + 0.5 * last;
    if (f < -kGridEdgeTolerance || f > last + kGridEdgeTolerance)
      return 0.0;
    // A single-point axis has no second point to blend with, so it reads that one point.
    if (dims[k] == 1) {
      lo[k] = 0;
      frac[k] = 0.0;
      continue;
    }
    // lo is capped at dims-2 so lo+1 stays inside the lattice; f on the last point, say 4 of 5,
    // gives lo 3 and frac 1, which reads point 4.
    const double g = std::clamp(f, 0.0, last);
    lo[k] = std::min(static_cast<unsigned>(g), dims[k] - 2);
    frac[k] = g - lo[k];
  }
  double value = 0.0;
  for (unsigned corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    unsigned ijk[3];
    for (int k = 0; k < 3; ++k) {
      const bool upper = (corner >> k) & 1u;
      weight *= upper ? frac[k] : 1.0 - frac[k];
      ijk[k] = lo[k] + upper;
    }
    // Corners of zero weight are skipped, so a lattice of two points in some axis never reads past
    // its end.
    if (weight != 0.0)
      value += weight * grid.GetValue(ijk[0], ijk[1], ijk[2]);
  }
  return value;
}

// A lattice keeps its axes, so a rotated grid is resampled onto a lattice of
// the same spacing around the moved box. False (after the lattice error)
// when that lattice is too large; the grid is then unchanged.
bool MoveGrid(KTScalarGrid& grid, const KTTrans& trans) {
  // An empty transform or an empty grid needs no resampling.
  if (trans.IsEmpty() || grid.GetSize() == 0)
    return true;
  double R[9], t[3];
  trans.GetAffine(R, t);
  double lo[3], hi[3];
  std::fill(lo, lo + 3, std::numeric_limits<double>::max());
  std::fill(hi, hi + 3, std::numeric_limits<double>::lowest());
  // The moved bounding box is taken over the eight transformed corner points of the lattice.
  for (unsigned corner = 0; corner < 8; ++corner) {
    double p[3];
    grid.IJKToSpatialCoord(corner & 1u ? grid.GetXDim() - 1 : 0, corner & 2u ? grid.GetYDim() - 1 : 0,
                           corner & 4u ? grid.GetZDim() - 1 : 0, p[0], p[1], p[2]);
    KTChem::KTRotate(p, 1, R);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k] + t[k]);
      hi[k] = std::max(hi[k], p[k] + t[k]);
    }
  }
  const double spacing = grid.GetSpacing();
  unsigned dims[3];
  float mid[3];
  for (int k = 0; k < 3; ++k) {
    // Points across the extent, inclusive: 2.0 wide at spacing 0.5 gives ceil(4 - 1e-6) + 1 = 5;
    // the small subtraction stops rounding noise from adding a point.
    dims[k] = static_cast<unsigned>(std::ceil((hi[k] - lo[k]) / spacing - 1e-6)) + 1;
    mid[k] = static_cast<float>(0.5 * (lo[k] + hi[k]));
  }
  // The source values are copied first, because Resize replaces the lattice they are read from.
  const KTScalarGrid source = grid;
  if (!grid.Resize(dims[0], dims[1], dims[2], grid.GetSpacing(), mid[0], mid[1], mid[2]))
    return false;
  // The transpose of R, used with the translation removed first, maps each new point back into the
  // old lattice, where it is interpolated.
  const double Rt[9] = {R[0], R[3], R[6], R[1], R[4], R[7], R[2], R[5], R[8]};
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    double p[3];
    grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
    for (int k = 0; k < 3; ++k)
      p[k] -= t[k];
    KTChem::KTRotate(p, 1, Rt);
    grid.SetValue(idx, static_cast<float>(Interpolate(source, p)));
  }
  return true;
}

void MoveGaussians(KTSystem::KTIterBase<KTSystem::KTGaussianBase>* gaussians, const KTTrans& trans) {
  for (KTSystem::KTIter<KTSystem::KTGaussianBase> g(gaussians); g; ++g) {
    double p[3] = {g->GetX(), g->GetY(), g->GetZ()};
    trans.Transform(p, 1);
    g->SetCenter(p[0], p[1], p[2]);
  }
}

// The grid goes first: it is the only part that can refuse, and then nothing
// has moved.
bool MoveQuery(KTShapeQuery& query, const KTTrans& trans) {
  // Nothing else is moved until the grid has accepted the transform, so a refused query is left
  // whole.
  if (!MoveGrid(query.GetShapeGrid(), trans))
    return false;
  trans.Transform(query.GetMolecule());
  MoveGaussians(query.GetShapeGaussians(), trans);
  MoveGaussians(query.GetColorGaussians(), trans);
  return true;
}

// The symmetry class is measured before anything moves; back is cleared first, so after a refusal
// it holds no transform and the result is NotDetermined.
template <class Object, class Move> unsigned Orient(Object& object, KTTrans& back, double threshold, Move move) {
  KTTrans trans;
  const unsigned symmetry = KTGetMomentsOfInertiaTransform(trans, object, threshold);
  back.Clear();
  if (!move(object, trans))
    return KTSymmetryClass::NotDetermined;
  // Only after a successful move does back become the inverse, which moves the object to where it
  // was.
  back = trans.Inverse();
  return symmetry;
}

// ------------------------------------------------------------------ older entry points
// The older frames weigh every atom alike; the weight cancels in the frame.
Frame UnitWeightFrame(const KTMolBase& mol, const std::vector<char>& skipped) {
  return MeasureFrame([&](auto&& add) { ForEachAtom(mol, skipped, 1.0, add); });
}

void MoveToFrame(KTMolBase& mol, const double centre[3], const double rows[9]) {
  FrameTransform(centre, rows).Transform(mol);
}

bool KTPerformOrientByMomentsOfInertia(KTMolBase& mol, unsigned mode) {
  // Requires indices without gaps: the largest atom index must equal the atom count.
  if (mol.GetMaxAtomIdx() != mol.NumAtoms()) {
    Warning("Molecule must be swept before calling KTOrientByMomentsOfIntertia");
    return false;
  }
  if (mol.NumAtoms() == 0) {
    Warning("KTOrientByMomentsOfInertia: molecule has no atoms; nothing to orient");
    return false;
  }
  // Mode 2 keeps hydrogens; any other mode skips them.
  const std::vector<char> skipped = HydrogenList(mol, mode == 2);
  if (AllSkipped(mol, skipped)) {
    Warning("all atoms hydrogen in orient_by_m_i!\n");
    return false;
  }
  const Frame frame = UnitWeightFrame(mol, skipped);
  double rows[9];
  // A failed axis case only warns; the molecule is still moved, and with the identity rows that
  // only centres it.
  switch (PrincipalRotation(frame.tensor, rows)) {
  case AxesCase::TooFewRoots: Warning("rtype = -1"); break;
  case AxesCase::EqualRoots:
  case AxesCase::Vanishing: Warning("rtype is 0!"); break;
  case AxesCase::Found: break;
  }
  MoveToFrame(mol, frame.centre, rows);
  return true;
}

// Stops at the first refusal: what refuses a conformer (gaps, no usable
// atom) refuses them all.
template <class Fn> bool OrientEachConformer(KTMCMolBase& mol, Fn orient) {
  // The active conformer is restored even after a refusal; conformers before the refused one stay
  // oriented.
  const KTChem::KTConfBase* active = &mol.GetActive();
  bool ok = true;
  for (KTChem::KTConfBase* conf : mol.GetConfs()) {
    mol.SetActive(conf);
    ok = orient(static_cast<KTMolBase&>(mol));
    if (!ok)
      break;
  }
  mol.SetActive(active);
  return ok;
}

// A borrowed molecule for the older eigen-solver routines, which read its
// active conformer and, through a movable handle, move it. Results are
// non-zero on success.
namespace KTQuarbChem {

struct KTHandle {
  const KTMolBase* mol = nullptr;
  KTMolBase* movable = nullptr;
};

KTHandle KTAcquireHandle(KTMolBase& mol) { return KTHandle{&mol, &mol}; }
// A const molecule gets no movable pointer, so it can be measured but OrientHandle returns 0 for
// it.
KTHandle KTAcquireHandle(const KTMolBase& mol) { return KTHandle{&mol, nullptr}; }
void KTReleaseHandle(KTHandle& handle) { handle = KTHandle(); }

// Eigenvalues (decreasing) and axes of the unit-weight frame; false when no
// atom is left to use.
bool Eigen(const KTMolBase& mol, bool withHydrogens, Frame& frame, double eigenvalues[3], double rows[9]) {
  const std::vector<char> skipped = HydrogenList(mol, withHydrogens);
  if (mol.NumAtoms() == 0 || AllSkipped(mol, skipped))
    return false;
  frame = UnitWeightFrame(mol, skipped);
  double m[9];
  ToDouble(frame.tensor, m);
  return make_rmat(m, eigenvalues, rows);
}

int OrientHandle(const KTHandle& handle, bool withHydrogens) {
  Frame frame;
  double eigenvalues[3], rows[9];
  // Fails for a handle without a movable molecule, and when no usable atom is left.
  if (handle.movable == nullptr || !Eigen(*handle.mol, withHydrogens, frame, eigenvalues, rows))
    return 0;
  MoveToFrame(*handle.movable, frame.centre, rows);
  return 1;
}

// Principal moments of inertia of unit masses: the trace of the second
// moments less each principal second moment.
int MeasureHandle(const KTHandle& handle, float* moments, bool withHydrogens) {
  Frame frame;
  double eigenvalues[3], rows[9];
  if (handle.mol == nullptr || !Eigen(*handle.mol, withHydrogens, frame, eigenvalues, rows))
    return 0;
  // Principal moments from second moments: eigenvalues 10, 5 and 1 give trace 16 and moments 6, 11
  // and 15.
  const double trace = eigenvalues[0] + eigenvalues[1] + eigenvalues[2];
  for (int i = 0; i < 3; ++i)
    moments[i] = static_cast<float>(trace - eigenvalues[i]);
  return 1;
}

int kt_orient_by_moments_of_inertia(const KTHandle& handle) { return OrientHandle(handle, false); }
int kt_orient_by_moments_of_inertia_with_hydrogens(const KTHandle& handle) { return OrientHandle(handle, true); }
int kt_moments_of_inertia(const KTHandle& handle, float* moments) {
  return MeasureHandle(handle, moments, false);
}
int kt_moments_of_inertia_with_hydrogens(const KTHandle& handle, float* moments) {
  return MeasureHandle(handle, moments, true);
}

} // namespace KTQuarbChem

// Text for the warnings, matching which atoms the hydrogen setting leaves usable.
const char* UsableAtoms(bool withHydrogens) { return withHydrogens ? "no atoms" : "no atoms besides hydrogens"; }

} // namespace

// ------------------------------------------------------------------ frames
unsigned KTGetMomentsOfInertiaTransform(KTTrans& trans, const KTMolBase& mol, double threshold) {
  // Same gap and empty checks as the older entry point, but the result is a symmetry class rather
  // than a flag.
  if (mol.GetMaxAtomIdx() != mol.NumAtoms()) {
    Warning("Molecule must be swept before calling KTGetMomentsOfInertiaTransform");
    return KTSymmetryClass::NotDetermined;
  }
  if (mol.NumAtoms() == 0) {
    Warning("KTGetMomentsOfInertiaTransform: molecule has no atoms; nothing to orient");
    return KTSymmetryClass::NotDetermined;
  }
  // Unlike the older entry points, hydrogens, colour atoms and Gaussian pseudo-atoms are left out
  // here; they all count again only when nothing else would be left.
  const std::vector<char> ignored = CreateIgnoredList(mol);
  const Frame frame = MeasureFrame([&](auto&& add) { ForEachAtom(mol, ignored, KTInertialPointWeight, add); });
  if (ReportNonFinite(frame, "molecule"))
    return KTSymmetryClass::NotDetermined;
  return AppendFrame(trans, frame, threshold);
}

unsigned KTGetMomentsOfInertiaTransform(KTTrans& trans, const KTScalarGrid& grid, double threshold) {
  // Grid points are weighted by value times cell volume, so the frame does not depend on the grid
  // spacing.
  const Frame frame = MeasureFrame([&](auto&& add) { ForEachGridPoint(grid, add); });
  if (ReportNonFinite(frame, "grid"))
    return KTSymmetryClass::NotDetermined;
  // The weight must be checked here: a grid with no non-zero values, or values that sum to zero or
  // less, has no centre to move to.
  if (!(frame.weight > 0.0)) {
    Warning("KTGetMomentsOfInertiaTransform: grid values add up to %g, no positive weight; nothing to orient",
            frame.weight);
    return KTSymmetryClass::NotDetermined;
  }
  return AppendFrame(trans, frame, threshold);
}

unsigned KTGetMomentsOfInertiaTransform(KTTrans& trans, const KTShapeQuery& query, double threshold) {
  const KTMolBase& mol = query.GetMolecule();
  const std::vector<char> ignored = query.HasMolecule() ? CreateIgnoredList(mol) : std::vector<char>();
  // The molecule's atoms, the grid points and the shape Gaussians feed one stream, so the query
  // gets one combined frame; the same sources are read in both passes.
  const Frame frame = MeasureFrame([&](auto&& add) {
    if (query.HasMolecule())
      ForEachAtom(mol, ignored, KTInertialPointWeight, add);
    if (query.HasShapeGrid())
      ForEachGridPoint(query.GetShapeGrid(), add);
    ForEachShapeGaussian(query, add);
  });
  if (ReportNonFinite(frame, "query"))
    return KTSymmetryClass::NotDetermined;
  if (!(frame.weight > 0.0))
    Error("Cannot calculate MOI for empty query");
  return AppendFrame(trans, frame, threshold);
}

// These three overloads only differ in how the object is moved; the frame and symmetry class come
// from the matching KTGetMomentsOfInertiaTransform.
unsigned KTOrientByMomentsOfInertia(KTMolBase& mol, KTTrans& back, double threshold) {
  return Orient(mol, back, threshold, MoveMolecule);
}

unsigned KTOrientByMomentsOfInertia(KTScalarGrid& grid, KTTrans& back, double threshold) {
  return Orient(grid, back, threshold, MoveGrid);
}

unsigned KTOrientByMomentsOfInertia(KTShapeQuery& query, KTTrans& back, double threshold) {
  return Orient(query, back, threshold, MoveQuery);
}

// ------------------------------------------------------------------ older entry points
bool KTOrientByMomentsOfInertia(KTMolBase& mol, bool withHydrogens) {
  // Mode 2 is the hydrogen-keeping mode of KTPerformOrientByMomentsOfInertia.
  return KTPerformOrientByMomentsOfInertia(mol, withHydrogens ? 2 : 1);
}

// Orients every conformer on its own frame, stopping at the first conformer that is refused.
bool KTOrientByMomentsOfInertia(KTMCMolBase& mol, bool withHydrogens) {
  return OrientEachConformer(mol,
                             [&](KTMolBase& conf) { return KTOrientByMomentsOfInertia(conf, withHydrogens); });
}

// The handle is released before the result is checked, so it never outlives this call.
bool KTOldOrientByMomentsOfInertia(KTMolBase& mol, bool withHydrogens) {
  KTQuarbChem::KTHandle handle = KTQuarbChem::KTAcquireHandle(mol);
  const int result = withHydrogens ? KTQuarbChem::kt_orient_by_moments_of_inertia_with_hydrogens(handle)
                                   : KTQuarbChem::kt_orient_by_moments_of_inertia(handle);
  KTQuarbChem::KTReleaseHandle(handle);
  if (result == 0)
    Warning("KTOldOrientByMomentsOfInertia: the molecule has %s; nothing to orient", UsableAtoms(withHydrogens));
  return result != 0;
}

bool KTOldOrientByMomentsOfInertia(KTMCMolBase& mol, bool withHydrogens) {
  return OrientEachConformer(mol,
                             [&](KTMolBase& conf) { return KTOldOrientByMomentsOfInertia(conf, withHydrogens); });
}

// moments must hold three floats; it is written only on success.
bool KTCalcMomentsOfInertia(const KTMolBase& mol, float* moments, bool withHydrogens) {
  if (moments == nullptr) {
    Error("KTCalcMomentsOfInertia: null moments array; pass an array of 3 floats");
    return false;
  }
  KTQuarbChem::KTHandle handle = KTQuarbChem::KTAcquireHandle(mol);
  const int result = withHydrogens ? KTQuarbChem::kt_moments_of_inertia_with_hydrogens(handle, moments)
                                   : KTQuarbChem::kt_moments_of_inertia(handle, moments);
  KTQuarbChem::KTReleaseHandle(handle);
  if (result == 0)
    Warning("KTCalcMomentsOfInertia: the molecule has %s; nothing to measure", UsableAtoms(withHydrogens));
  return result != 0;
}

} // namespace KTShape
