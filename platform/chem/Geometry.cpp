/*
 * Implements quaternions, rotation matrices, translations and the KTTrans list on top of a few
 * row-major 3 x 3 helpers. Each point move goes through a small functor (Affine, Shift or Turn).
 * ForEachPoint hands it raw arrays and ForEachAtom hands it conformers; both load each point into
 * doubles, apply the functor and round back once. KTTrans keeps its elements in application order,
 * and GetAffine folds them into one matrix and offset that Affine computes once per Transform
 * call. Invalid quaternions and matrices are refused with warnings, while null arrays and bad
 * indices raise errors through KTThrow.
 */
#include "platform/chem/Geometry.h"

#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KTChem {

namespace {

using KTSystem::KTThrow::Error;
using KTSystem::KTThrow::Warning;

// Row-major identity. It starts GetAffine and is written out when a quaternion stands for no
// rotation.
const double kIdentity[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

// Computes m p for a column vector. out must not be p, because each row reads all three components
// of p.
void MulVec(const double m[9], const double p[3], double out[3]) {
  out[0] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2];
  out[1] = m[3] * p[0] + m[4] * p[1] + m[5] * p[2];
  out[2] = m[6] * p[0] + m[7] * p[1] + m[8] * p[2];
}

void RotateInPlace(const double m[9], double p[3]) {
  // Copies p first so MulVec never reads components it has already overwritten.
  const double in[3] = {p[0], p[1], p[2]};
  MulVec(m, in, p);
}

// out = a b (a applied after b); out may alias neither input.
void MulMat(const double a[9], const double b[9], double out[9]) {
  // Row r of a times column c of b. For example, out[1] = a[0] b[1] + a[1] b[4] + a[2] b[7].
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

bool AllFinite(const double* v, unsigned n) {
  // Any NaN or infinity among the n values fails.
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

// A quaternion stands for a rotation only when its length can be divided out.
bool IsRotation(double squaredNorm) { return squaredNorm > 0.0 && std::isfinite(squaredNorm); }

void ReportNoRotation(const char* caller, double squaredNorm) {
  Warning("%s: quaternion of squared length %g is no rotation; use a non-zero finite quaternion",
          caller, squaredNorm);
}

bool CheckArray(const void* xyz, unsigned n, const char* caller) {
  // A null pointer passes when n is 0, since nothing is read.
  if (xyz != nullptr || n == 0)
    return true;
  Error("%s: null coordinate array for %u points; pass 3 values per point", caller, n);
  return false;
}

// Coordinates are read into doubles and rounded back once, so chained
// elementary transforms never accumulate single precision error.
template <class T, class Fn> bool ForEachPoint(T* xyz, unsigned n, const char* caller, Fn&& fn) {
  if (!CheckArray(xyz, n, caller))
    return false;
  for (unsigned i = 0; i < n; ++i) {
    // The size_t cast keeps 3 * i from wrapping in unsigned arithmetic when i exceeds about 1.43
    // billion.
    T* c = xyz + 3 * static_cast<std::size_t>(i);
    double p[3] = {c[0], c[1], c[2]};
    fn(p);
    c[0] = static_cast<T>(p[0]);
    c[1] = static_cast<T>(p[1]);
    c[2] = static_cast<T>(p[2]);
  }
  return true;
}

// Only atoms that exist move: slots of deleted atoms keep their old values.
template <class Fn> void ForEachAtom(KTConfBase& conf, Fn&& fn) {
  // Iterates the parent molecule's atom list, not the conformer's storage, and writes each atom
  // back through SetCoords.
  for (const KTAtomBase* atom : conf.GetParent()->GetAtoms()) {
    float c[3];
    conf.GetCoords(atom, c);
    double p[3] = {c[0], c[1], c[2]};
    fn(p);
    c[0] = static_cast<float>(p[0]);
    c[1] = static_cast<float>(p[1]);
    c[2] = static_cast<float>(p[2]);
    conf.SetCoords(atom, c);
  }
}

// Holds the whole list as one R and t, built by GetAffine at construction. Each point then costs
// one matrix product and one add, however long the list is.
struct Affine {
  double R[9];
  double t[3];

  explicit Affine(const KTTrans& trans) { trans.GetAffine(R, t); }
  void operator()(double p[3]) const {
    RotateInPlace(R, p);
    p[0] += t[0];
    p[1] += t[1];
    p[2] += t[2];
  }
};

struct Shift {
  // Borrows the caller's array instead of copying it, so the array must outlive the functor.
  // GetAffine also uses it to add a translation to its running offset.
  const double* t;
  void operator()(double p[3]) const {
    p[0] += t[0];
    p[1] += t[1];
    p[2] += t[2];
  }
};

struct Turn {
  // Borrows the matrix the same way Shift borrows its offset.
  const double* m;
  void operator()(double p[3]) const { RotateInPlace(m, p); }
};

// lo_ starts at float max and hi_ at float lowest, so the first Add sets both to that point.
class BoundingBox {
public:
  void Add(const float p[3]) {
    for (unsigned k = 0; k < 3; ++k) {
      lo_[k] = std::min(lo_[k], p[k]);
      hi_[k] = std::max(hi_[k], p[k]);
    }
    empty_ = false;
  }

  // With lo -1 and hi 3 on an axis, this writes center 1 and extent 4. An empty box writes zeros
  // and returns false.
  bool Write(float center[3], float extents[3]) const {
    for (unsigned k = 0; k < 3; ++k) {
      // Midpoint and length in double: float sums of large opposite
      // coordinates would lose the low bits of a small box.
      center[k] = empty_ ? 0.0f : static_cast<float>(0.5 * (double(lo_[k]) + double(hi_[k])));
      extents[k] = empty_ ? 0.0f : static_cast<float>(double(hi_[k]) - double(lo_[k]));
    }
    return !empty_;
  }

private:
  float lo_[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()};
  float hi_[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::lowest()};
  bool empty_ = true;
};

// Both outputs are required, and nothing is written when either is null.
bool CheckBoxOutput(const float* center, const float* extents) {
  if (center != nullptr && extents != nullptr)
    return true;
  Error("KTGetCenterAndExtents: null center or extents; pass two arrays of 3 floats");
  return false;
}

} // namespace

// ------------------------------------------------------------------ KTQuaternion
double KTQuaternion::operator[](unsigned i) const {
  // Only indices 0 to 3 are valid; anything else reports an error and reads as 0.
  if (i < 4)
    return q_[i];
  Error("KTQuaternion::operator[]: component index %u out of range; use 0 (w) to 3 (z)", i);
  return 0.0;
}

void KTQuaternion::Set(double w, double x, double y, double z) {
  q_[0] = w;
  q_[1] = x;
  q_[2] = y;
  q_[3] = z;
}

double KTQuaternion::GetSquaredNorm() const {
  return q_[0] * q_[0] + q_[1] * q_[1] + q_[2] * q_[2] + q_[3] * q_[3];
}

bool KTQuaternion::Normalize() {
  const double n2 = GetSquaredNorm();
  // IsRotation rejects zero and non-finite lengths, and q_ is then left untouched.
  if (!IsRotation(n2)) {
    ReportNoRotation("KTQuaternion::Normalize", n2);
    return false;
  }
  // One square root and one division, then four multiplications.
  const double inv = 1.0 / std::sqrt(n2);
  for (double& c : q_)
    c *= inv;
  return true;
}

bool KTQuaternion::GetRotMatrix(double m[9]) const {
  const double n2 = GetSquaredNorm();
  if (!IsRotation(n2)) {
    ReportNoRotation("KTQuaternion::GetRotMatrix", n2);
    // The identity is written before returning false, so a caller that uses m anyway applies no
    // rotation.
    std::copy(kIdentity, kIdentity + 9, m);
    return false;
  }
  // Dividing by the squared length here equals normalising first, without
  // the square root.
  const double s = 2.0 / n2;
  // With q = (1, 0, 0, 1): n2 is 2 and s is 1, so m[1] = -1, m[3] = 1, m[0] = m[4] = 0 and m[8] =
  // 1, a quarter turn about z. With q = (2, 0, 0, 0): s is 0.5 and the result is the identity.
  const double w = q_[0], x = q_[1], y = q_[2], z = q_[3];
  m[0] = 1.0 - s * (y * y + z * z);
  m[1] = s * (x * y - w * z);
  m[2] = s * (x * z + w * y);
  m[3] = s * (x * y + w * z);
  m[4] = 1.0 - s * (x * x + z * z);
  m[5] = s * (y * z - w * x);
  m[6] = s * (x * z - w * y);
  m[7] = s * (y * z + w * x);
  m[8] = 1.0 - s * (x * x + y * y);
  return true;
}

bool KTQuaternion::FromRotMatrix(const double m[9]) {
  // Checked before the determinant, so that products of infinities never reach the comparison.
  if (!AllFinite(m, 9)) {
    Warning("KTQuaternion::FromRotMatrix: matrix has non-finite entries; pass a rotation matrix");
    return false;
  }
  // Cofactor expansion along the first row. Written as !(det > 0), so reflections, singular
  // matrices and a NaN from overflowing products are all refused. Only the sign is tested, and the
  // result is normalised at the end.
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!(det > 0.0)) {
    Warning("KTQuaternion::FromRotMatrix: matrix with determinant %g is no rotation; pass an "
            "orthonormal matrix with determinant 1",
            det);
    return false;
  }
  // Shepperd: take the square root of the largest of the four diagonal
  // combinations, so the divisor is never small and no angle loses digits.
  const double trace = m[0] + m[4] + m[8];
  double w, x, y, z;
  // The trace is largest exactly when w is the largest component. For the identity, s = 2 sqrt(4)
  // = 4 and w = 1. For diag(1, -1, -1) the second branch runs with s = 4, giving x = 1 and w = 0.
  if (trace >= m[0] && trace >= m[4] && trace >= m[8]) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    w = 0.25 * s;
    x = (m[7] - m[5]) / s;
    y = (m[2] - m[6]) / s;
    z = (m[3] - m[1]) / s;
  } else if (m[0] >= m[4] && m[0] >= m[8]) {
    const double s = 2.0 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
    w = (m[7] - m[5]) / s;
    x = 0.25 * s;
    y = (m[1] + m[3]) / s;
    z = (m[2] + m[6]) / s;
  } else if (m[4] >= m[8]) {
    const double s = 2.0 * std::sqrt(1.0 + m[4] - m[0] - m[8]);
    w = (m[2] - m[6]) / s;
    x = (m[1] + m[3]) / s;
    y = 0.25 * s;
    z = (m[5] + m[7]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m[8] - m[0] - m[4]);
    w = (m[3] - m[1]) / s;
    x = (m[2] + m[6]) / s;
    y = (m[5] + m[7]) / s;
    z = 0.25 * s;
  }
  // q and -q are the same rotation; w >= 0 makes the result unique except
  // for half turns.
  const double sign = w < 0.0 ? -1.0 : 1.0;
  // One factor both normalises and flips the sign, so inputs that are not quite orthonormal still
  // yield a unit quaternion.
  const double inv = sign / std::sqrt(w * w + x * x + y * y + z * z);
  Set(w * inv, x * inv, y * inv, z * inv);
  return true;
}

// No length check is needed here, because a zero quaternion just yields zero.
KTQuaternion KTQuaternion::Conjugate() const { return KTQuaternion(q_[0], -q_[1], -q_[2], -q_[3]); }

KTQuaternion KTQuaternion::Inverse() const {
  const double n2 = GetSquaredNorm();
  if (!IsRotation(n2)) {
    ReportNoRotation("KTQuaternion::Inverse", n2);
    return KTQuaternion();
  }
  // For q = (2, 0, 0, 0) this gives (0.5, 0, 0, 0), and the product of the two is exactly (1, 0,
  // 0, 0).
  return KTQuaternion(q_[0] / n2, -q_[1] / n2, -q_[2] / n2, -q_[3] / n2);
}

KTQuaternion KTQuaternion::operator*(const KTQuaternion& o) const {
  const double w1 = q_[0], x1 = q_[1], y1 = q_[2], z1 = q_[3];
  const double w2 = o.q_[0], x2 = o.q_[1], y2 = o.q_[2], z2 = o.q_[3];
  // No normalisation, so the product's length is the product of the two lengths.
  return KTQuaternion(w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2, w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
                      w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2, w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2);
}

bool KTQuaternion::Rotate(double xyz[3]) const {
  double m[9];
  // On failure the identity goes only into the local m, and xyz is left as it was.
  if (!GetRotMatrix(m))
    return false;
  RotateInPlace(m, xyz);
  return true;
}

// ------------------------------------------------------------------ KTRotMatrix
KTRotMatrix::KTRotMatrix(const double m[9]) { std::copy(m, m + 9, m_); }

// Widens each float entry to double.
KTRotMatrix::KTRotMatrix(const float m[9]) { std::copy(m, m + 9, m_); }

// An invalid q leaves the identity in m_, and GetRotMatrix warns.
KTRotMatrix::KTRotMatrix(const KTQuaternion& q) { q.GetRotMatrix(m_); }

void KTRotMatrix::GetValues(double m[9]) const { std::copy(m_, m_ + 9, m); }

KTRotMatrix KTRotMatrix::Transpose() const {
  // Swaps rows and columns, which inverts the matrix only when its rows are orthonormal.
  const double t[9] = {m_[0], m_[3], m_[6], m_[1], m_[4], m_[7], m_[2], m_[5], m_[8]};
  return KTRotMatrix(t);
}

// Delegates to the raw-array KTRotate, so the null check and its error name are KTRotate's.
bool KTRotMatrix::Apply(double* xyz, unsigned n) const { return KTRotate(xyz, n, m_); }

bool KTRotMatrix::Apply(float* xyz, unsigned n) const { return KTRotate(xyz, n, m_); }

// ------------------------------------------------------------------ KTTranslation
bool KTTranslation::Apply(double* xyz, unsigned n) const { return KTTranslate(xyz, n, t_); }

// Delegates to the raw-array KTTranslate, with the same null check.
bool KTTranslation::Apply(float* xyz, unsigned n) const { return KTTranslate(xyz, n, t_); }

// ------------------------------------------------------------------ KTTrans
unsigned KTTransElement::NumValues() const {
  switch (kind) {
  case KTTransKind::Quaternion: return 4;
  case KTTransKind::RotMatrix: return 9;
  // Translation falls to the default; values has room for 9 whichever kind is stored.
  default: return 3;
  }
}

KTQuaternion KTTransElement::GetQuaternion() const {
  return KTQuaternion(values[0], values[1], values[2], values[3]);
}

KTRotMatrix KTTransElement::GetRotMatrix() const {
  // Quaternion elements become their matrix and matrix elements are copied. GetAffine calls this
  // only for rotation elements.
  return kind == KTTransKind::Quaternion ? KTRotMatrix(GetQuaternion()) : KTRotMatrix(values);
}

KTTranslation KTTransElement::GetTranslation() const { return KTTranslation(values); }

bool KTTrans::Add(const KTQuaternion& q) {
  const double n2 = q.GetSquaredNorm();
  // Rejecting here means stored quaternions never make GetRotMatrix warn later.
  if (!IsRotation(n2)) {
    ReportNoRotation("KTTrans::Add", n2);
    return false;
  }
  // The unused slots of values are zero-initialised by the aggregate initialiser.
  elements_.push_back({KTTransKind::Quaternion, {q[0], q[1], q[2], q[3]}});
  return true;
}

bool KTTrans::Add(const KTRotMatrix& m) {
  if (!AllFinite(m.GetValues(), 9)) {
    Warning("KTTrans::Add: rotation matrix has non-finite entries; pass a finite matrix");
    return false;
  }
  // The empty braces zero all nine values before the copy.
  KTTransElement e{KTTransKind::RotMatrix, {}};
  m.GetValues(e.values);
  elements_.push_back(e);
  return true;
}

bool KTTrans::Add(const KTTranslation& t) {
  if (!AllFinite(t.GetValues(), 3)) {
    Warning("KTTrans::Add: translation has non-finite entries; pass a finite translation");
    return false;
  }
  elements_.push_back({KTTransKind::Translation, {t[0], t[1], t[2]}});
  return true;
}

void KTTrans::Add(const KTTrans& other) {
  // Copy first: appending a list to itself would read from a vector that is
  // reallocating.
  const std::vector<KTTransElement> appended = other.elements_;
  elements_.insert(elements_.end(), appended.begin(), appended.end());
}

const KTTransElement* KTTrans::GetElement(unsigned i) const {
  if (i < elements_.size())
    return &elements_[i];
  // Size() supplies the element count reported in the error message.
  Error("KTTrans::GetElement: index %u out of range; the list holds %u elements", i, Size());
  return nullptr;
}

KTTrans KTTrans::Inverse() const {
  KTTrans inverse;
  inverse.elements_.reserve(elements_.size());
  // Reverse order undoes the last applied element first. For example, [R, T] becomes [-T, R
  // transposed], mapping y back to R^T (y - t).
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    KTTransElement e = *it;
    switch (e.kind) {
    case KTTransKind::Quaternion:
      // The conjugate keeps the length, so stored values stay as readable
      // as the original's.
      e.values[1] = -e.values[1];
      e.values[2] = -e.values[2];
      e.values[3] = -e.values[3];
      break;
    // The transpose is taken from the stored matrix, read through GetRotMatrix.
    case KTTransKind::RotMatrix: it->GetRotMatrix().Transpose().GetValues(e.values); break;
    case KTTransKind::Translation:
      e.values[0] = -e.values[0];
      e.values[1] = -e.values[1];
      e.values[2] = -e.values[2];
      break;
    }
    inverse.elements_.push_back(e);
  }
  return inverse;
}

void KTTrans::GetAffine(double R[9], double t[3]) const {
  // Starts from the identity map, and each element composes on the left.
  std::copy(kIdentity, kIdentity + 9, R);
  t[0] = t[1] = t[2] = 0.0;
  for (const KTTransElement& e : elements_) {
    if (e.kind == KTTransKind::Translation) {
      // A translation moves only t; R is unchanged.
      Shift{e.values}(t);
      continue;
    }
    // Appending rotation M to x -> R x + t gives x -> (M R) x + M t.
    const KTRotMatrix M = e.GetRotMatrix();
    double product[9];
    // The product goes into a temporary because MulMat cannot write into R while reading it.
    MulMat(M.GetValues(), R, product);
    std::copy(product, product + 9, R);
    RotateInPlace(M.GetValues(), t);
  }
}

bool KTTrans::Transform(double* xyz, unsigned n) const {
  // GetAffine runs once per call here, not once per point.
  return ForEachPoint(xyz, n, "KTTrans::Transform", Affine(*this));
}

bool KTTrans::Transform(float* xyz, unsigned n) const {
  return ForEachPoint(xyz, n, "KTTrans::Transform", Affine(*this));
}

bool KTTrans::Transform(KTConfBase& conf) const {
  // ForEachAtom has no failure path, so this always returns true.
  ForEachAtom(conf, Affine(*this));
  return true;
}

// Only the active conformer moves; other conformers keep their coordinates.
bool KTTrans::Transform(KTMolBase& mol) const { return Transform(mol.GetActive()); }

bool KTTrans::Transform(KTMCMolBase& mol) const {
  // One affine map is built once and shared by every conformer.
  const Affine affine(*this);
  for (KTConfBase* conf : mol.GetConfs())
    ForEachAtom(*conf, affine);
  return true;
}

// ------------------------------------------------------------------ free functions
bool KTRotate(KTConfBase& conf, const KTRotMatrix& m) {
  // Turn borrows m's own storage for the duration of the call.
  ForEachAtom(conf, Turn{m.GetValues()});
  return true;
}

bool KTRotate(KTConfBase& conf, const KTQuaternion& q) {
  double m[9];
  // An invalid q leaves the conformer unchanged; GetRotMatrix has already warned.
  if (!q.GetRotMatrix(m))
    return false;
  ForEachAtom(conf, Turn{m});
  return true;
}

// Only the active conformer rotates.
bool KTRotate(KTMolBase& mol, const KTQuaternion& q) { return KTRotate(mol.GetActive(), q); }

bool KTRotate(KTMolBase& mol, const KTRotMatrix& m) { return KTRotate(mol.GetActive(), m); }

bool KTRotate(float* xyz, unsigned n, const double m[9]) {
  // The double matrix is applied in double; float coordinates are rounded once each.
  return ForEachPoint(xyz, n, "KTRotate", Turn{m});
}

bool KTRotate(double* xyz, unsigned n, const double m[9]) {
  return ForEachPoint(xyz, n, "KTRotate", Turn{m});
}

bool KTTranslate(KTConfBase& conf, const double t[3]) {
  // Shift borrows t, and no null check is made on it.
  ForEachAtom(conf, Shift{t});
  return true;
}

bool KTTranslate(KTMolBase& mol, const double t[3]) { return KTTranslate(mol.GetActive(), t); }

bool KTTranslate(float* xyz, unsigned n, const double t[3]) {
  return ForEachPoint(xyz, n, "KTTranslate", Shift{t});
}

bool KTTranslate(double* xyz, unsigned n, const double t[3]) {
  // Like the float overload, this reports a null array with n > 0 under the name KTTranslate.
  return ForEachPoint(xyz, n, "KTTranslate", Shift{t});
}

// ------------------------------------------------------------------ box and dimension
bool KTGetCenterAndExtents(const KTMolBase& mol, float center[3], float extents[3]) {
  // Outputs are checked first, so nothing is read or written when either is null.
  if (!CheckBoxOutput(center, extents))
    return false;
  const KTConfBase& conf = mol.GetActive();
  BoundingBox box;
  // Reads only atoms in the molecule's list, at their positions in the active conformer.
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    float p[3];
    conf.GetCoords(atom, p);
    box.Add(p);
  }
  return box.Write(center, extents);
}

bool KTGetCenterAndExtents(const float* xyz, unsigned n, float center[3], float extents[3]) {
  if (!CheckBoxOutput(center, extents))
    return false;
  BoundingBox box;
  // A null array with n > 0 reports an error but still writes zeros and returns false, because the
  // box stays empty.
  if (CheckArray(xyz, n, "KTGetCenterAndExtents"))
    for (unsigned i = 0; i < n; ++i)
      box.Add(xyz + 3 * static_cast<std::size_t>(i));
  return box.Write(center, extents);
}

// Delegates with the active conformer.
unsigned KTGetDimensionFromCoords(const KTMolBase& mol) { return KTGetDimensionFromCoords(mol, mol.GetActive()); }

unsigned KTGetDimensionFromCoords(const KTMolBase& mol, const KTConfBase& conf) {
  // flat records whether any x or y is non-zero, and the first non-zero z returns 3 at once.
  // Points (1, 0, 0) and (0, 0, 0) give 2; all zeros, or no atoms, give 0.
  bool flat = false;
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    float p[3];
    conf.GetCoords(atom, p);
    if (p[2] != 0.0f)
      return 3;
    flat = flat || p[0] != 0.0f || p[1] != 0.0f;
  }
  return flat ? 2 : 0;
}

} // namespace KTChem
