/*
 * Builds the list of starting poses for an overlay, each a rotation quaternion followed by a
 * translation, stored as a KTTrans and flattened by GetStarts into 7 doubles. Inertial starts
 * first align the fit molecule to its own moment-of-inertia frame through AlignFit, which records
 * the fit's symmetry class. They then pick a set of quaternions from that class and the
 * reference's, and pair every stored translation with every quaternion. The subclasses differ in
 * where the translations come from: reference atoms, random draws, given points, given full
 * starts, or a single unchanged pose. SetupRef must run before Setup so that the reference
 * symmetry is known when the quaternions are chosen.
 */
#include "ktshape/starts.h"

#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace KTShape {

namespace {

using KTChem::KTAtomBase;
using KTChem::KTMolBase;
using KTChem::KTQuaternion;
using KTChem::KTTrans;
using KTSystem::KTThrow::Error;

// Plain components so the tables below can be constexpr; GetInertialQuaternions passes them to
// KTQuaternion in the order w, x, y, z.
struct Quat {
  double w, x, y, z;
};

// The quarter-turn components as they have always been stored: each is a few
// units in the ninth decimal off sqrt(1/2), and the two components of one turn
// differ. Recomputing them would shift every overlay started from them.
constexpr double a = 0.7071067818211392, b = 0.7071067805519557, c = -0.7071067792827723,
                 d = 0.7071067830903228, e = 0.7071067780135887, f = 0.7071067843595062,
                 g = 0.7071067856286897, h = 0.7071067767444054;

// Both molecules asymmetric: the identity and the half turns about z, y, x,
// the axis flips that keep handedness.
constexpr Quat kAsymmetric[4] = {{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, -1, 0}, {0, -1, 0, 0}};
// z is the distinct axis: quarter turns about it and half turns about the
// diagonals between x and y join the set.
constexpr Quat kAboutZ[8] = {{1, 0, 0, 0}, {a, 0, 0, b},   {0, 0, 0, 1},  {c, 0, 0, d},
                             {0, 0, -1, 0}, {0, -e, -f, 0}, {0, -1, 0, 0}, {0, -g, h, 0}};
// The same with x distinct, for prolate tops (the last two radii equal).
constexpr Quat kAboutX[8] = {{1, 0, 0, 0}, {a, b, 0, 0},   {0, 1, 0, 0},  {c, d, 0, 0},
                             {0, 0, -1, 0}, {0, 0, -f, e}, {0, 0, 0, 1}, {0, 0, h, g}};

// The zero translation: the first point of every atom-derived translation list and the shift of
// origin-centred starts.
const double kOrigin[3] = {0.0, 0.0, 0.0};

// 1 / 2147483647: a draw of the C library generator (at most 2^31 - 1 here)
// scaled to [-1, 1].
constexpr double kDrawScale = 4.656612875245797e-10;

bool AllFinite(const double* v, std::size_t n) {
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

// Atomic number 2 or more, so hydrogen is never counted as heavy.
bool IsHeavy(const KTAtomBase& atom) { return atom.GetAtomicNum() >= 2; }

unsigned CountHeavy(const KTMolBase& mol) {
  const std::vector<KTAtomBase*>& atoms = mol.GetAtoms();
  return static_cast<unsigned>(
      std::count_if(atoms.begin(), atoms.end(), [](const KTAtomBase* atom) { return IsHeavy(*atom); }));
}

// The origin, then the selected atoms of the active conformer in atom order.
template <class Select> std::vector<double> OriginAndAtoms(const KTMolBase& mol, Select select) {
  // The result holds 3 values per selected atom plus 3 for the origin; float coordinates are
  // widened to double.
  std::vector<double> points(kOrigin, kOrigin + 3);
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    if (!select(*atom))
      continue;
    float p[3];
    mol.GetCoords(atom, p);
    points.insert(points.end(), p, p + 3);
  }
  return points;
}

// A draw of the C library generator, negated when odd so both signs occur.
double SignedDraw() {
  // Example: r = 7 gives -7.0 and r = 8 gives 8.0, so every odd draw is negative and every even
  // draw non-negative.
  const int r = std::rand();
  return r % 2 != 0 ? -static_cast<double>(r) : static_cast<double>(r);
}

KTQuaternion RandomUnitQuaternion() {
  double q[4];
  double squared = 0.0;
  // Four zero draws in a row would be no rotation; draw again.
  while (squared == 0.0) {
    for (double& component : q)
      component = SignedDraw();
    squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  }
  // Normalises to unit length; squared is non-zero here, so the division is defined.
  const double scale = std::sqrt(1.0 / squared);
  return KTQuaternion(q[0] * scale, q[1] * scale, q[2] * scale, q[3] * scale);
}

bool IsValidStart(const double* start) {
  const double squared = start[0] * start[0] + start[1] * start[1] + start[2] * start[2] + start[3] * start[3];
  // The finiteness test on squared also rejects finite components whose squares overflow, such as
  // 1e200, which would otherwise give an infinite norm.
  return AllFinite(start, 7) && squared > 0.0 && std::isfinite(squared);
}

} // namespace

// ------------------------------------------------------------------ KTStarts
bool KTStarts::SetupRef(const KTMolBase&, unsigned refSymmetry) { return SetupRef(refSymmetry); }

// Only stores the class; GetInertialQuaternions reads it later through GetRefSymmetry.
bool KTStarts::SetupRef(unsigned refSymmetry) {
  refSymmetry_ = refSymmetry;
  return true;
}

// An empty list returns false without an error. Otherwise out must hold 7 doubles per start,
// filled with the 4 rotation values and then the 3 shift values, relying on AppendStart having
// added the rotation first.
bool KTStarts::GetStarts(double* out) const {
  if (starts_.empty())
    return false;
  if (out == nullptr) {
    Error("KTStarts::GetStarts: null output array; pass 7 doubles per start");
    return false;
  }
  for (const KTTrans& start : starts_) {
    const KTChem::KTTransElement& rotation = *start.begin();
    const KTChem::KTTransElement& shift = *(start.begin() + 1);
    std::copy(rotation.values, rotation.values + 4, out);
    std::copy(shift.values, shift.values + 3, out + 4);
    out += 7;
  }
  return true;
}

void KTStarts::AppendStart(const KTQuaternion& q, const double t[3]) {
  KTTrans start;
  // A start whose rotation or translation is refused by KTTrans is dropped without a report, so
  // the count can be below the product of translations and quaternions.
  if (start.Add(q) && start.Add(KTChem::KTTranslation(t)))
    starts_.push_back(start);
}

// ------------------------------------------------------------------ KTInertialStarts
bool KTInertialStarts::SetSymmetryThreshold(double threshold) {
  if (!(std::isfinite(threshold) && threshold >= 0.0)) {
    Error("KTInertialStarts::SetSymmetryThreshold: threshold %g is not a finite number >= 0; keeping %g",
          threshold, symmetryThreshold_);
    return false;
  }
  symmetryThreshold_ = threshold;
  return true;
}

bool KTInertialStarts::SetTranslations(const std::vector<double>& xyz) {
  if (xyz.size() % 3 != 0) {
    Error("KTInertialStarts::SetTranslations: %zu values are no whole number of points; pass 3 per point",
          xyz.size());
    return false;
  }
  if (!AllFinite(xyz.data(), xyz.size())) {
    Error("KTInertialStarts::SetTranslations: a coordinate is not finite; pass finite points");
    return false;
  }
  translations_ = xyz;
  return true;
}

void KTInertialStarts::GetInertialQuaternions(std::vector<KTQuaternion>& quaternions) const {
  const unsigned ref = GetRefSymmetry();
  // The four half-turn set is used only when both molecules have all radii distinct. If either is
  // LastTwoEqual, the x set is used even when the other is not. Every other combination uses the z
  // set, giving 8 quaternions.
  const bool asymmetric = ref == KTSymmetryClass::AllDistinct && fitSymmetry_ == KTSymmetryClass::AllDistinct;
  const bool aboutX = ref == KTSymmetryClass::LastTwoEqual || fitSymmetry_ == KTSymmetryClass::LastTwoEqual;
  const Quat* set = asymmetric ? kAsymmetric : aboutX ? kAboutX : kAboutZ;
  const std::size_t n = asymmetric ? 4 : 8;
  for (std::size_t i = 0; i < n; ++i)
    quaternions.emplace_back(set[i].w, set[i].x, set[i].y, set[i].z);
}

unsigned KTInertialStarts::AlignFit(const KTMolBase& fit, KTTrans& moiTrans) {
  // Also stores the class, which GetInertialQuaternions needs, so this must run before any start
  // set is built.
  fitSymmetry_ = KTGetMomentsOfInertiaTransform(moiTrans, fit, symmetryThreshold_);
  return fitSymmetry_;
}

void KTInertialStarts::MakeStarts() {
  std::vector<KTQuaternion> quaternions;
  GetInertialQuaternions(quaternions);
  EmptyStarts();
  // Translations form the outer loop. For example, 3 points and 8 quaternions give 24 starts, the
  // first 8 all at the first point.
  for (std::size_t i = 0; i < translations_.size(); i += 3)
    for (const KTQuaternion& q : quaternions)
      AppendStart(q, &translations_[i]);
}

unsigned KTInertialStarts::Setup(const KTMolBase& fit, KTTrans& moiTrans) {
  AlignFit(fit, moiTrans);
  MakeStarts();
  return fitSymmetry_;
}

// ------------------------------------------------------------------ KTAtAtomStarts
KTAtAtomStarts::KTAtAtomStarts(const KTSystem::KTUnaryPredicate<KTAtomBase>& predicate)
    : predicate_(predicate.CreateCopy()) {}

KTAtAtomStarts::KTAtAtomStarts(const KTAtAtomStarts& other)
    : KTInertialStarts(other), predicate_(other.predicate_->CreateCopy()) {}

KTAtAtomStarts& KTAtAtomStarts::operator=(const KTAtAtomStarts& other) {
  if (this != &other) {
    KTInertialStarts::operator=(other);
    predicate_.reset(other.predicate_->CreateCopy());
  }
  return *this;
}

bool KTAtAtomStarts::SetupRef(const KTMolBase& ref, unsigned refSymmetry) {
  ClearTranslations();
  const bool ok = KTStarts::SetupRef(ref, refSymmetry);
  // The translations are the origin followed by every reference atom accepted by the predicate.
  // The return of SetTranslations is not part of the result, which reflects only the symmetry
  // step.
  SetTranslations(OriginAndAtoms(ref, [this](const KTAtomBase& atom) { return (*predicate_)(atom); }));
  return ok;
}

// ------------------------------------------------------------------ KTRandomStarts
bool KTRandomStarts::SetMaxRandomTranslation(double maxShift) {
  if (!(std::isfinite(maxShift) && maxShift >= 0.0)) {
    Error("KTRandomStarts::SetMaxRandomTranslation: %g is not a finite distance >= 0; keeping %g", maxShift,
          maxRandomTranslation_);
    return false;
  }
  maxRandomTranslation_ = maxShift;
  return true;
}

unsigned KTRandomStarts::Setup(const KTMolBase& fit, KTTrans& moiTrans) {
  const unsigned symmetry = AlignFit(fit, moiTrans);
  const auto clock = static_cast<std::uint32_t>(std::time(nullptr));
  // Seeds the process-wide C generator, so a non-zero randomSeed_ reproduces the same starts,
  // while 0 takes the clock and differs from run to run.
  std::srand(randomSeed_ != 0 ? randomSeed_ : clock);
  EmptyStarts();
  for (unsigned i = 0; i < numRandomStarts_; ++i) {
    const KTQuaternion q = RandomUnitQuaternion();
    double t[3];
    for (double& component : t)
      component = maxRandomTranslation_ * kDrawScale * SignedDraw();
    AppendStart(q, t);
  }
  return symmetry;
}

// ------------------------------------------------------------------ KTCartesianStarts
bool KTCartesianStarts::SetStartPoints(const double* xyz, unsigned n) {
  if (xyz == nullptr && n > 0) {
    Error("KTCartesianStarts::SetStartPoints: null array for %u points; pass 3 doubles per point", n);
    return false;
  }
  // numStartPoints_ changes only once the points are accepted, so a rejected call keeps the
  // previous count and points.
  if (!SetTranslations(std::vector<double>(xyz, xyz + 3 * static_cast<std::size_t>(n))))
    return false;
  numStartPoints_ = n;
  return true;
}

bool KTCartesianStarts::GetStartPoints(double* xyz) const {
  const std::size_t n = 3 * static_cast<std::size_t>(numStartPoints_);
  // The points may have been replaced through the inertial interface; never
  // write more than the caller sized for, nor read more than is stored.
  if (n == 0 || GetTranslations().size() < n)
    return false;
  if (xyz == nullptr) {
    Error("KTCartesianStarts::GetStartPoints: null output array; pass 3 doubles per point");
    return false;
  }
  std::copy(GetTranslations().begin(), GetTranslations().begin() + n, xyz);
  return true;
}

void KTCartesianStarts::ClearStartPoints() {
  ClearTranslations();
  numStartPoints_ = 0;
}

// ------------------------------------------------------------------ KTQuatStarts
unsigned KTQuatStarts::Setup(const KTMolBase& fit, KTTrans& moiTrans) { return AlignFit(fit, moiTrans); }

bool KTQuatStarts::SetStarts(const double* data, unsigned n) {
  if (data == nullptr && n > 0) {
    Error("KTQuatStarts::SetStarts: null array for %u starts; pass 7 doubles per start", n);
    return false;
  }
  // Every start is checked before any change, so one bad start leaves the earlier list untouched.
  for (unsigned i = 0; i < n; ++i)
    if (!IsValidStart(data + 7 * static_cast<std::size_t>(i))) {
      Error("KTQuatStarts::SetStarts: start %u has a zero or non-finite quaternion or a non-finite translation; "
            "pass a non-zero quaternion and finite numbers",
            i);
      return false;
    }
  EmptyStarts();
  for (unsigned i = 0; i < n; ++i) {
    const double* start = data + 7 * static_cast<std::size_t>(i);
    AppendStart(KTQuaternion(start[0], start[1], start[2], start[3]), start + 4);
  }
  return true;
}

// ------------------------------------------------------------------ KTSubteskStarts
bool KTSubteskStarts::SetupRef(const KTMolBase& ref, unsigned refSymmetry) {
  refHeavyAtomCount_ = CountHeavy(ref);
  const bool ok = KTStarts::SetupRef(ref, refSymmetry);
  // Only heavy atoms of the reference, after the origin, become translations for the inertial path
  // below.
  SetTranslations(OriginAndAtoms(ref, IsHeavy));
  return ok;
}

unsigned KTSubteskStarts::Setup(const KTMolBase& fit, KTTrans& moiTrans) {
  // With no heavy reference atom, or a fit no larger than the reference, the ordinary inertial
  // starts are built at the reference's heavy atoms.
  if (refHeavyAtomCount_ == 0 || CountHeavy(fit) <= refHeavyAtomCount_)
    return KTInertialStarts::Setup(fit, moiTrans);
  // The larger fit: its centre and each of its heavy atoms in turn go onto
  // the reference's centre. Only the fit's own frame moves its atoms here,
  // whatever moiTrans held before.
  KTTrans frame;
  const unsigned symmetry = AlignFit(fit, frame);
  moiTrans.Add(frame);
  std::vector<KTQuaternion> quaternions;
  GetInertialQuaternions(quaternions);
  EmptyStarts();
  // The first starts leave the fit's centre on the origin, one per quaternion.
  for (const KTQuaternion& q : quaternions)
    AppendStart(q, kOrigin);
  for (const KTAtomBase* atom : fit.GetAtoms()) {
    if (!IsHeavy(*atom))
      continue;
    float c[3];
    fit.GetCoords(atom, c);
    double p[3] = {c[0], c[1], c[2]};
    frame.Transform(p, 1);
    for (const KTQuaternion& q : quaternions) {
      double t[3] = {p[0], p[1], p[2]};
      q.Rotate(t);
      t[0] = -t[0];
      t[1] = -t[1];
      t[2] = -t[2];
      // t = -q(p), so rotating the atom's frame position p by q and adding t puts that atom
      // exactly on the origin, the reference's centre.
      AppendStart(q, t);
    }
  }
  return symmetry;
}

// ------------------------------------------------------------------ KTAsIsStarts
unsigned KTAsIsStarts::Setup(const KTMolBase&, KTTrans&) {
  EmptyStarts();
  // One start with a zero shift; no alignment is done and moiTrans is left as passed.
  AppendStart(KTQuaternion(), kOrigin);
  return KTSymmetryClass::NotDetermined;
}

} // namespace KTShape
