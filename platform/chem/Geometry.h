// Rigid-body geometry of the platform layer: quaternions, rotation matrices,
// translations, ordered transform lists (KTTrans) and the helpers that move
// molecules or read their bounding box and coordinate dimension.
//
// Everything is computed in double precision; molecule coordinates are
// floats, so moving a molecule rounds each coordinate once, after the whole
// transform has been applied. Rotation matrices are 9 doubles row-major and
// act on column vectors: p' = M p.
#pragma once

#include <vector>

namespace KTChem {

class KTMolBase;
class KTMCMolBase;
class KTConfBase;

/// A rotation as a quaternion (w scalar first, then x, y, z). Any non-zero
/// quaternion stands for the rotation of its normalised form, so optimisers
/// may work with unnormalised values. The default is the identity.
class KTQuaternion {
public:
  KTQuaternion() = default;
  KTQuaternion(double w, double x, double y, double z) : q_{w, x, y, z} {}

  /// Component i (0 = w, 1 = x, 2 = y, 3 = z); 0 and an error for i > 3.
  double operator[](unsigned i) const;
  void Set(double w, double x, double y, double z);
  /// Squared length w^2 + x^2 + y^2 + z^2.
  double GetSquaredNorm() const;

  /// Scales to unit length. False (and unchanged, with a warning) for a zero
  /// or non-finite quaternion, which stands for no rotation.
  bool Normalize();
  /// Row-major matrix of the rotation (of the normalised quaternion). A zero
  /// or non-finite quaternion writes the identity, warns and gives false.
  bool GetRotMatrix(double m[9]) const;
  /// Sets this quaternion from a rotation matrix (Shepperd's method, stable
  /// for every angle), normalised with w >= 0. False (and unchanged, with a
  /// warning) for a matrix with non-finite entries or a determinant <= 0,
  /// which is no rotation.
  bool FromRotMatrix(const double m[9]);

  /// The conjugate (w, -x, -y, -z): the inverse rotation for any non-zero
  /// quaternion.
  KTQuaternion Conjugate() const;
  /// The algebraic inverse (conjugate / squared norm), so q * q.Inverse() is
  /// exactly the identity for any length. A zero quaternion gives the
  /// identity and a warning.
  KTQuaternion Inverse() const;
  /// Hamilton product: q1 * q2 rotates by q2 first, then by q1.
  KTQuaternion operator*(const KTQuaternion& other) const;

  /// Rotates one point in place; false (point unchanged) as GetRotMatrix.
  bool Rotate(double xyz[3]) const;

private:
  double q_[4] = {1.0, 0.0, 0.0, 0.0};
};

/// A linear map as a row-major 3 x 3 matrix, p' = M p. Used for rotations
/// (Inverse of a KTTrans takes the transpose, so it assumes orthonormal
/// rows). The default is the identity.
class KTRotMatrix {
public:
  KTRotMatrix() = default;
  explicit KTRotMatrix(const double m[9]);
  /// Single precision matrix, as scores store it.
  explicit KTRotMatrix(const float m[9]);
  explicit KTRotMatrix(const KTQuaternion& q);

  double operator()(unsigned row, unsigned col) const { return m_[3 * row + col]; }
  const double* GetValues() const { return m_; }
  void GetValues(double m[9]) const;

  KTRotMatrix Transpose() const;
  /// Applies the matrix to n points of 3 coordinates in place.
  bool Apply(double* xyz, unsigned n = 1) const;
  bool Apply(float* xyz, unsigned n = 1) const;

private:
  double m_[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

/// A shift by (x, y, z) in Angstrom. The default is zero.
class KTTranslation {
public:
  KTTranslation() = default;
  KTTranslation(double x, double y, double z) : t_{x, y, z} {}
  explicit KTTranslation(const double t[3]) : t_{t[0], t[1], t[2]} {}

  double operator[](unsigned i) const { return i < 3 ? t_[i] : 0.0; }
  const double* GetValues() const { return t_; }
  KTTranslation Inverse() const { return KTTranslation(-t_[0], -t_[1], -t_[2]); }
  /// Shifts n points of 3 coordinates in place.
  bool Apply(double* xyz, unsigned n = 1) const;
  bool Apply(float* xyz, unsigned n = 1) const;

private:
  double t_[3] = {0.0, 0.0, 0.0};
};

/// Kind of one element of a KTTrans.
enum class KTTransKind : unsigned { Quaternion, RotMatrix, Translation };

/// One element of a KTTrans: its kind and its values (4 quaternion
/// components w, x, y, z; 9 matrix entries row-major; or 3 shifts).
struct KTTransElement {
  KTTransKind kind;
  double values[9];

  unsigned NumValues() const;
  KTQuaternion GetQuaternion() const;
  KTRotMatrix GetRotMatrix() const;
  KTTranslation GetTranslation() const;
};

/// An ordered list of rotations and translations, applied first to last.
/// Build it with Add, apply it to points, conformers or molecules with
/// Transform, undo it with Inverse(), or read it as one affine map with
/// GetAffine. It is a small value type: copy it freely.
class KTTrans {
public:
  /// Appends one element. False (nothing appended, with a warning) for
  /// non-finite values or a zero quaternion, so every stored element is a
  /// valid transform.
  bool Add(const KTQuaternion& q);
  bool Add(const KTRotMatrix& m);
  bool Add(const KTTranslation& t);
  /// Appends every element of other (other may be this list).
  void Add(const KTTrans& other);
  void Clear() { elements_.clear(); }
  bool IsEmpty() const { return elements_.empty(); }
  unsigned Size() const { return static_cast<unsigned>(elements_.size()); }

  /// Element i, or nullptr (with an error) when i >= Size().
  const KTTransElement* GetElement(unsigned i) const;
  std::vector<KTTransElement>::const_iterator begin() const { return elements_.begin(); }
  std::vector<KTTransElement>::const_iterator end() const { return elements_.end(); }

  /// The list that undoes this one: the elements inverted, in reverse order
  /// (quaternions conjugated, matrices transposed, translations negated).
  KTTrans Inverse() const;
  /// The whole list as one map x -> R x + t (R row-major).
  void GetAffine(double R[9], double t[3]) const;

  /// Moves n points of 3 coordinates in place. False (with an error) for a
  /// null array with n > 0.
  bool Transform(double* xyz, unsigned n) const;
  bool Transform(float* xyz, unsigned n) const;
  /// Moves the atoms of one conformer.
  bool Transform(KTConfBase& conf) const;
  /// Moves the active conformer.
  bool Transform(KTMolBase& mol) const;
  /// Moves every conformer.
  bool Transform(KTMCMolBase& mol) const;

private:
  std::vector<KTTransElement> elements_;
};

/// Rotations and translations of molecules (the active conformer), of one
/// conformer or of n points of 3 coordinates. Only atoms that exist move:
/// coordinate slots of deleted atoms are left alone. False, with nothing
/// moved, for a null array with n > 0 (an error) or a zero or non-finite
/// quaternion (a warning).
bool KTRotate(KTMolBase& mol, const KTQuaternion& q);
bool KTRotate(KTMolBase& mol, const KTRotMatrix& m);
bool KTRotate(KTConfBase& conf, const KTQuaternion& q);
bool KTRotate(KTConfBase& conf, const KTRotMatrix& m);
bool KTRotate(float* xyz, unsigned n, const double m[9]);
bool KTRotate(double* xyz, unsigned n, const double m[9]);
bool KTTranslate(KTMolBase& mol, const double t[3]);
bool KTTranslate(KTConfBase& conf, const double t[3]);
bool KTTranslate(float* xyz, unsigned n, const double t[3]);
bool KTTranslate(double* xyz, unsigned n, const double t[3]);

/// Axis-aligned bounding box of the atoms of the active conformer: center is
/// the box midpoint, extents the edge lengths (max - min per axis), in
/// Angstrom. False, with both set to zero, for a molecule without atoms (no
/// box; not reported as an error).
bool KTGetCenterAndExtents(const KTMolBase& mol, float center[3], float extents[3]);
/// The same for n points of 3 coordinates; false and zeros when n is 0, and
/// an error for a null array with n > 0.
bool KTGetCenterAndExtents(const float* xyz, unsigned n, float center[3], float extents[3]);

/// Dimension of the atom coordinates of the active conformer: 0 when every
/// coordinate is 0 or there are no atoms (no coordinates), 2 when every z is 0
/// but some x or y is not (a flat depiction), 3 otherwise.
unsigned KTGetDimensionFromCoords(const KTMolBase& mol);
/// The same for any conformer of mol.
unsigned KTGetDimensionFromCoords(const KTMolBase& mol, const KTConfBase& conf);

} // namespace KTChem
