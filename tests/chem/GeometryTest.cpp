/*
 * Checks quaternions, transform lists, the free rotate and translate functions, the bounding box
 * and the dimension classification against reference results worked out separately. The references
 * are an axis-angle rotation formula, hand-written 3x3 products and a list applied one element at
 * a time. CapturingHandler takes over error reporting for the scope it lives in, so a test can
 * compare the exact messages and how many there are. GappedMolecule deletes an atom after filling
 * its coordinate slot, so tests can confirm that only live atoms move or count. Random inputs come
 * from fixed-seed generators, so every run sees the same rotations and lists.
 */
#include "platform/chem/Geometry.h"

#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace KTChem;

namespace {

const double kPi = 3.14159265358979323846;

// Relative tolerance, scaled by max(|expected|, 1).
void ExpectClose(double expected, double actual, double tol, const std::string& what = "") {
  // With a tolerance of 1e-14, an expected 0 allows an absolute error of 1e-14, while an expected
  // 250 allows 2.5e-12.
  EXPECT_LE(std::fabs(actual - expected), tol * std::max(std::fabs(expected), 1.0))
      << what << ": expected " << expected << ", got " << actual;
}

// Compares the nine entries of two row-major 3x3 matrices and names the entry that fails.
void ExpectMatrixClose(const double* expected, const double* actual, double tol,
                       const std::string& what) {
  for (unsigned i = 0; i < 9; ++i)
    ExpectClose(expected[i], actual[i], tol, what + " entry " + std::to_string(i));
}

// Computes out = m p for a row-major m; out must not be p, so callers copy the result back
// afterwards.
void MulVec(const double m[9], const double p[3], double out[3]) {
  for (unsigned r = 0; r < 3; ++r)
    out[r] = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2];
}

// out = a b in row-major order, so applying out to a point applies b first and then a; out must
// not alias a or b.
void MulMat(const double a[9], const double b[9], double out[9]) {
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// Rotation by angle about a unit axis, written out independently of any
// quaternion: R = cos I + sin [k]x + (1 - cos) k k^T.
void AxisAngleMatrix(const double k[3], double angle, double m[9]) {
  const double c = std::cos(angle), s = std::sin(angle), v = 1.0 - c;
  // Row-major cross-product matrix of k, so that cross times p equals k x p.
  const double cross[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned col = 0; col < 3; ++col)
      m[3 * r + col] = (r == col ? c : 0.0) + s * cross[3 * r + col] + v * k[r] * k[col];
}

// The axis must be of unit length; only then does ToQuaternion, (cos angle/2, sin angle/2 times
// axis), give a unit quaternion.
struct AxisAngle {
  double axis[3];
  double angle;

  KTQuaternion ToQuaternion() const {
    const double s = std::sin(0.5 * angle);
    return KTQuaternion(std::cos(0.5 * angle), s * axis[0], s * axis[1], s * axis[2]);
  }
};

// Seeded random rotations plus the angles that stress a matrix-to-quaternion
// conversion: no turn, half turns about each axis (trace -1, w = 0) and
// nearly half turns, where dividing by w would lose every digit.
std::vector<AxisAngle> TestRotations() {
  // (r, r, r) and its sign variants are unit diagonals.
  const double r = 1.0 / std::sqrt(3.0);
  std::vector<AxisAngle> rotations = {
      {{1, 0, 0}, 0.0},       {{1, 0, 0}, kPi},        {{0, 1, 0}, kPi},
      {{0, 0, 1}, kPi},       {{r, r, r}, kPi},        {{r, -r, r}, kPi - 1e-9},
      {{0, 0, 1}, kPi / 2.0}, {{0, 1, 0}, -kPi / 3.0}, {{r, r, -r}, 1e-7},
  };
  // The fixed seed makes the same random rotations on every run.
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // Adds random rotations to the nine fixed ones until there are 60.
  while (rotations.size() < 60) {
    double k[3] = {uniform(rng), uniform(rng), uniform(rng)};
    const double n = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    // Keeping only points inside the unit ball makes directions uniform instead of biased toward
    // the cube's corners. Rejecting points nearer than 0.1 to the origin keeps the normalisation
    // from magnifying rounding.
    if (n < 0.1 || n > 1.0)
      continue;
    // Angles are uniform in (-pi, pi).
    rotations.push_back({{k[0] / n, k[1] / n, k[2] / n}, kPi * uniform(rng)});
  }
  return rotations;
}

// Installs itself as the error handler while it exists and puts the previous handler back when
// destroyed, so reports are captured for exactly its scope.
class CapturingHandler : public KTSystem::KTErrorHandlerBase {
public:
  CapturingHandler() { previous_ = KTSystem::KTSetErrorHandler(this); }
  ~CapturingHandler() override { KTSystem::KTSetErrorHandler(previous_); }
  // Both vectors grow together, so levels[i] belongs to messages[i].
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override {
    levels.push_back(level);
    messages.push_back(message);
  }

  std::vector<KTSystem::KTErrorLevel::Level> levels;
  std::vector<std::string> messages;

private:
  KTSystem::KTErrorHandlerBase* previous_;
};

// A list that mixes every element kind, with non-unit quaternions.
KTTrans RandomTrans(std::mt19937& rng) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  KTTrans trans;
  // Two translations, three rotations in the order translation, quaternion, matrix, translation,
  // quaternion. The inverse test depends on this order.
  trans.Add(KTTranslation(3.0 * uniform(rng), 3.0 * uniform(rng), 3.0 * uniform(rng)));
  // Components drawn from [-1, 1] give a quaternion of arbitrary length.
  trans.Add(KTQuaternion(uniform(rng), uniform(rng), uniform(rng), uniform(rng)));
  double m[9];
  KTQuaternion(uniform(rng), uniform(rng), uniform(rng), uniform(rng)).GetRotMatrix(m);
  trans.Add(KTRotMatrix(m));
  trans.Add(KTTranslation(5.0 * uniform(rng), 5.0 * uniform(rng), 5.0 * uniform(rng)));
  // w = 2 makes this quaternion longer than 1 whatever the other components are.
  trans.Add(KTQuaternion(2.0, uniform(rng), uniform(rng), uniform(rng)));
  return trans;
}

// Applies a list element by element, from the stored values alone.
void ApplyByHand(const KTTrans& trans, double p[3]) {
  // Applies the first added element first; GetAffine and Transform are checked against this order.
  for (const KTTransElement& e : trans) {
    double m[9], out[3];
    switch (e.kind) {
    case KTTransKind::Translation:
      for (unsigned k = 0; k < 3; ++k)
        p[k] += e.values[k];
      break;
    case KTTransKind::Quaternion:
      // Relies on the matrix of a quaternion ignoring its length, which
      // LengthDoesNotChangeTheRotation checks.
      KTQuaternion(e.values[0], e.values[1], e.values[2], e.values[3]).GetRotMatrix(m);
      MulVec(m, p, out);
      std::copy(out, out + 3, p);
      break;
    case KTTransKind::RotMatrix:
      // A matrix element stores its nine row-major entries in values.
      MulVec(e.values, p, out);
      std::copy(out, out + 3, p);
      break;
    }
  }
}

// Propanol-like heavy atoms in Angstrom, plus an atom deleted afterwards so
// the molecule has an index gap whose stale coordinates must not move.
struct GappedMolecule {
  KTGraphMol mol;
  unsigned deletedIdx = 0;
  float deletedXyz[3] = {40.0f, -40.0f, 40.0f};

  GappedMolecule() {
    const float coords[4][3] = {
        {-1.2f, 0.3f, 0.1f}, {0.2f, -0.4f, 0.0f}, {1.4f, 0.5f, -0.2f}, {2.6f, -0.3f, 0.4f}};
    const unsigned elements[4] = {6, 6, 6, 8};
    // previous is never set to the deleted atom, so the bonds form a chain over the four live
    // atoms.
    KTAtomBase* previous = nullptr;
    for (unsigned i = 0; i < 4; ++i) {
      KTAtomBase* atom = mol.NewAtom(elements[i]);
      mol.SetCoords(atom, coords[i]);
      if (previous)
        mol.NewBond(previous, atom);
      previous = atom;
      // The chlorine is made after the second atom and deleted at once, which leaves an index gap
      // between the second and third live atoms.
      if (i == 1) {
        KTAtomBase* doomed = mol.NewAtom(17);
        mol.SetCoords(doomed, deletedXyz);
        deletedIdx = doomed->GetIdx();
        mol.DeleteAtom(doomed);
      }
    }
  }
};

// Collects xyz of live atoms only, in atom order and widened to double, so a deleted slot never
// appears.
std::vector<double> AtomCoords(const KTMolBase& mol) {
  std::vector<double> xyz;
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    float p[3];
    mol.GetCoords(atom, p);
    xyz.insert(xyz.end(), p, p + 3);
  }
  return xyz;
}

} // namespace

// ------------------------------------------------------------------ quaternions
TEST(KTQuaternion, MatrixMatchesAxisAngleAndRoundTrips) {
  // For each rotation the quaternion's matrix must match the axis-angle formula to 1e-14. The
  // matrix is then turned back into a quaternion, which must have w >= 0, unit length and the
  // starting components up to a shared sign.
  for (const AxisAngle& r : TestRotations()) {
    const std::string what = "angle " + std::to_string(r.angle);
    const KTQuaternion q = r.ToQuaternion();
    double m[9], expected[9];
    ASSERT_TRUE(q.GetRotMatrix(m));
    AxisAngleMatrix(r.axis, r.angle, expected);
    ExpectMatrixClose(expected, m, 1e-14, what);

    // A non-unit starting value shows that FromRotMatrix replaces every component.
    KTQuaternion back(0.3, 0.3, 0.3, 0.3);
    ASSERT_TRUE(back.FromRotMatrix(m));
    EXPECT_GE(back[0], 0.0) << what;
    ExpectClose(1.0, back.GetSquaredNorm(), 1e-15, what);
    // q and -q are one rotation; compare up to that sign.
    const double sign = (q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3]) < 0.0
                            ? -1.0
                            : 1.0;
    for (unsigned i = 0; i < 4; ++i)
      ExpectClose(q[i], sign * back[i], 1e-12, what + " component " + std::to_string(i));
  }
}

// For each of the 59 consecutive pairs, the matrix of q1 * q2 must equal M1 M2. So rotating by the
// product turns a point by q2 first and then by q1.
TEST(KTQuaternion, ProductRotatesByRightFactorFirst) {
  const std::vector<AxisAngle> rotations = TestRotations();
  for (std::size_t i = 0; i + 1 < rotations.size(); ++i) {
    const KTQuaternion q1 = rotations[i].ToQuaternion();
    const KTQuaternion q2 = rotations[i + 1].ToQuaternion();
    double m1[9], m2[9], expected[9], product[9];
    q1.GetRotMatrix(m1);
    q2.GetRotMatrix(m2);
    MulMat(m1, m2, expected);
    (q1 * q2).GetRotMatrix(product);
    ExpectMatrixClose(expected, product, 1e-13, "pair " + std::to_string(i));

    double p[3] = {1.5, -2.0, 0.7}, byParts[3] = {1.5, -2.0, 0.7};
    (q1 * q2).Rotate(p);
    q2.Rotate(byParts);
    q1.Rotate(byParts);
    for (unsigned k = 0; k < 3; ++k)
      ExpectClose(byParts[k], p[k], 1e-13, "rotated point");
  }
}

TEST(KTQuaternion, LengthDoesNotChangeTheRotation) {
  // Index 20 is one of the seeded random rotations.
  const KTQuaternion unit = TestRotations()[20].ToQuaternion();
  double expected[9];
  unit.GetRotMatrix(expected);
  // Scale -2 flips the quaternion to -q times 2, which still stands for the same rotation.
  for (double scale : {1e-3, 0.5, 3.7, 250.0, -2.0}) {
    const std::string what = "scale " + std::to_string(scale);
    const KTQuaternion q(scale * unit[0], scale * unit[1], scale * unit[2], scale * unit[3]);
    double m[9];
    ASSERT_TRUE(q.GetRotMatrix(m));
    ExpectMatrixClose(expected, m, 1e-14, what);

    // The conjugate and the inverse both undo the rotation; only the inverse
    // also cancels the length in the product.
    double p[3] = {0.4, 1.1, -3.0};
    q.Rotate(p);
    q.Conjugate().Rotate(p);
    ExpectClose(0.4, p[0], 1e-14, what);
    ExpectClose(1.1, p[1], 1e-14, what);
    ExpectClose(-3.0, p[2], 1e-14, what);
    const KTQuaternion one = q * q.Inverse();
    for (unsigned i = 0; i < 4; ++i)
      ExpectClose(i == 0 ? 1.0 : 0.0, one[i], 1e-14, what);

    KTQuaternion normalised = q;
    // Normalize must succeed for every scale, including 1e-3.
    ASSERT_TRUE(normalised.Normalize());
    ExpectClose(1.0, normalised.GetSquaredNorm(), 1e-15, what);
  }
}

// Zero, NaN and infinite quaternions make Normalize, GetRotMatrix, Rotate and Inverse fail. The
// matrix falls back to the identity, the point stays unchanged and the inverse has w = 1, with one
// report per call.
TEST(KTQuaternion, RejectsValuesThatAreNoRotation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const KTQuaternion& bad : {KTQuaternion(0, 0, 0, 0), KTQuaternion(nan, 0, 0, 0),
                                  KTQuaternion(1, inf, 0, 0)}) {
    CapturingHandler handler;
    KTQuaternion q = bad;
    EXPECT_FALSE(q.Normalize());
    double m[9];
    EXPECT_FALSE(q.GetRotMatrix(m));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A bitwise comparison: the fallback must be exactly the identity.
    EXPECT_EQ(0, std::memcmp(identity, m, sizeof m));
    double p[3] = {1, 2, 3};
    EXPECT_FALSE(q.Rotate(p));
    EXPECT_EQ(2.0, p[1]);
    const KTQuaternion inverse = q.Inverse();
    EXPECT_EQ(1.0, inverse[0]);
    ASSERT_EQ(4u, handler.messages.size());
    // The first report, from Normalize, is a warning.
    EXPECT_EQ(KTSystem::KTErrorLevel::Warning, handler.levels[0]);
    EXPECT_NE(std::string::npos, handler.messages[0].find("KTQuaternion::Normalize: quaternion of "
                                                          "squared length"));
    EXPECT_NE(std::string::npos, handler.messages[1].find("KTQuaternion::GetRotMatrix:"));
    EXPECT_NE(std::string::npos, handler.messages[3].find("KTQuaternion::Inverse:"));
  }

  // An out-of-range component index returns 0 and reports an error, not a warning.
  CapturingHandler handler;
  KTQuaternion q;
  EXPECT_EQ(0.0, q[4]);
  ASSERT_EQ(1u, handler.messages.size());
  EXPECT_EQ(KTSystem::KTErrorLevel::Error, handler.levels[0]);
  EXPECT_EQ("KTQuaternion::operator[]: component index 4 out of range; use 0 (w) to 3 (z)",
            handler.messages[0]);
}

// A reflection, a zero matrix and a NaN entry each make FromRotMatrix fail and leave the
// quaternion as it was, with a single report.
TEST(KTQuaternion, FromRotMatrixRejectsReflectionsAndNonFiniteEntries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double m[9];
    const char* message;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, -1}, "determinant -1 is no rotation"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "determinant 0 is no rotation"},
      {{1, 0, 0, 0, nan, 0, 0, 0, 1}, "non-finite entries"},
  };
  for (const Case& c : cases) {
    CapturingHandler handler;
    KTQuaternion q(0.5, 0.5, 0.5, 0.5);
    EXPECT_FALSE(q.FromRotMatrix(c.m)) << c.message;
    EXPECT_EQ(0.5, q[0]);
    EXPECT_EQ(0.5, q[3]);
    ASSERT_EQ(1u, handler.messages.size());
    EXPECT_NE(std::string::npos, handler.messages[0].find(c.message)) << handler.messages[0];
    // Position 0 means the message starts with this prefix.
    EXPECT_EQ(0u, handler.messages[0].find("KTQuaternion::FromRotMatrix: "));
  }
}

// ------------------------------------------------------------------ transform lists
TEST(KTTrans, AffineEqualsApplyingTheListInOrder) {
  std::mt19937 rng(7u);
  for (unsigned round = 0; round < 20; ++round) {
    const KTTrans trans = RandomTrans(rng);
    double R[9], t[3];
    trans.GetAffine(R, t);
    // The origin maps straight to t, so t is checked on its own as well as R.
    const double original[3][3] = {{0.0, 0.0, 0.0}, {1.0, -2.0, 3.5}, {-7.25, 4.0, 0.125}};
    std::vector<double> points(&original[0][0], &original[0][0] + 9);
    // A float copy of the same points goes through the float overload.
    std::vector<float> floats(points.begin(), points.end());
    ASSERT_TRUE(trans.Transform(points.data(), 3));
    ASSERT_TRUE(trans.Transform(floats.data(), 3));
    for (unsigned i = 0; i < 3; ++i) {
      double byHand[3] = {original[i][0], original[i][1], original[i][2]};
      ApplyByHand(trans, byHand);
      double affine[3];
      MulVec(R, original[i], affine);
      for (unsigned k = 0; k < 3; ++k) {
        // R p + t must agree with the by-hand application.
        ExpectClose(byHand[k], affine[k] + t[k], 1e-13, "affine");
        ExpectClose(byHand[k], points[3 * i + k], 1e-13, "double points");
        // One rounding to float at the end, not one per element.
        EXPECT_EQ(static_cast<float>(points[3 * i + k]), floats[3 * i + k]);
      }
    }
  }
}

TEST(KTTrans, InverseUndoesTheListAndReversesIt) {
  std::mt19937 rng(11u);
  const KTTrans trans = RandomTrans(rng);
  const KTTrans inverse = trans.Inverse();
  ASSERT_EQ(trans.Size(), inverse.Size());
  // The original kinds are translation, quaternion, matrix, translation, quaternion. Reversed,
  // they start quaternion, translation, matrix.
  EXPECT_EQ(KTTransKind::Quaternion, inverse.GetElement(0)->kind);
  EXPECT_EQ(KTTransKind::Translation, inverse.GetElement(1)->kind);
  EXPECT_EQ(KTTransKind::RotMatrix, inverse.GetElement(2)->kind);
  // The inverse's last element undoes the first translation, so its z value is negated.
  EXPECT_EQ(-trans.GetElement(0)->values[2], inverse.GetElement(4)->values[2]);

  double R[9], t[3], Ri[9], ti[3], product[9];
  trans.GetAffine(R, t);
  inverse.GetAffine(Ri, ti);
  // Ri R is the identity when the inverse also reverses the order of the rotations.
  MulMat(Ri, R, product);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ExpectMatrixClose(identity, product, 1e-14, "R^-1 R");

  std::vector<double> points = {1.0, 2.0, 3.0, -4.5, 0.0, 12.0};
  const std::vector<double> original = points;
  trans.Transform(points.data(), 2);
  inverse.Transform(points.data(), 2);
  for (std::size_t i = 0; i < points.size(); ++i)
    ExpectClose(original[i], points[i], 1e-13, "restored");

  KTTrans twice = trans;
  // Appending the list to itself turns 5 elements into 10, so the rotation part becomes R R.
  twice.Add(twice);
  ASSERT_EQ(2 * trans.Size(), twice.Size());
  double R2[9], t2[3], expected[9];
  twice.GetAffine(R2, t2);
  MulMat(R, R, expected);
  ExpectMatrixClose(expected, R2, 1e-13, "appended to itself");

  KTTrans empty;
  EXPECT_TRUE(empty.IsEmpty());
  // Inverting an empty list gives an empty list.
  EXPECT_TRUE(empty.Inverse().IsEmpty());
  twice.Clear();
  EXPECT_EQ(0u, twice.Size());
}

TEST(KTTrans, RejectsInvalidElementsAndArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double badMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, nan};
  CapturingHandler handler;
  KTTrans trans;
  // Each of the three invalid elements is refused with a report, and the list stays empty.
  EXPECT_FALSE(trans.Add(KTQuaternion(0, 0, 0, 0)));
  EXPECT_FALSE(trans.Add(KTRotMatrix(badMatrix)));
  EXPECT_FALSE(trans.Add(KTTranslation(0, nan, 0)));
  EXPECT_TRUE(trans.IsEmpty());
  trans.Add(KTTranslation(1, 2, 3));
  // After the one valid translation, index 1 is past the end, so the call returns nullptr and
  // reports.
  EXPECT_EQ(nullptr, trans.GetElement(1));
  EXPECT_FALSE(trans.Transform(static_cast<double*>(nullptr), 2));
  // A null array with zero points succeeds without a report; the expected list holds no message
  // for it.
  EXPECT_TRUE(trans.Transform(static_cast<float*>(nullptr), 0));
  const std::vector<std::string> expected = {
      "KTTrans::Add: quaternion of squared length 0 is no rotation; use a non-zero finite "
      "quaternion",
      "KTTrans::Add: rotation matrix has non-finite entries; pass a finite matrix",
      "KTTrans::Add: translation has non-finite entries; pass a finite translation",
      "KTTrans::GetElement: index 1 out of range; the list holds 1 elements",
      "KTTrans::Transform: null coordinate array for 2 points; pass 3 values per point",
  };
  EXPECT_EQ(expected, handler.messages);
}

// ------------------------------------------------------------------ molecules
TEST(KTTrans, MovesExistingAtomsOfAMoleculeAndInverseRestoresThem) {
  GappedMolecule fixture;
  KTGraphMol& mol = fixture.mol;
  const std::vector<double> before = AtomCoords(mol);
  std::mt19937 rng(3u);
  const KTTrans trans = RandomTrans(rng);

  // Coordinates are floats, so the moved atoms are compared at 1e-6. Inverting rounds to float a
  // second time, so restored atoms allow 1e-5.
  ASSERT_TRUE(trans.Transform(mol));
  const std::vector<double> after = AtomCoords(mol);
  for (std::size_t i = 0; i < before.size(); i += 3) {
    double p[3] = {before[i], before[i + 1], before[i + 2]};
    ApplyByHand(trans, p);
    for (unsigned k = 0; k < 3; ++k)
      ExpectClose(p[k], after[i + k], 1e-6, "moved atom");
  }
  // The deleted atom's slot sits at 3 * deletedIdx in the raw array and must keep its bytes
  // unchanged.
  const float* slot = mol.GetCoords() + 3 * fixture.deletedIdx;
  EXPECT_EQ(0, std::memcmp(fixture.deletedXyz, slot, sizeof fixture.deletedXyz));

  ASSERT_TRUE(trans.Inverse().Transform(mol));
  const std::vector<double> restored = AtomCoords(mol);
  for (std::size_t i = 0; i < before.size(); ++i)
    ExpectClose(before[i], restored[i], 1e-5, "restored atom");
}

TEST(KTTrans, MovesEveryConformerOfAMultiConformerMolecule) {
  GappedMolecule fixture;
  // KTMol is built from the gapped molecule, so its conformers carry the same index gap.
  KTMol mol(fixture.mol);
  KTConfBase* second = mol.NewConf();
  const float shifted[3] = {9.0f, 8.0f, -7.0f};
  // The second conformer differs at its first atom, so the two conformers cannot be confused.
  second->SetCoords(mol.GetAtoms()[0], shifted);
  std::mt19937 rng(5u);
  const KTTrans trans = RandomTrans(rng);

  std::vector<std::vector<double>> before;
  for (KTConfBase* conf : mol.GetConfs()) {
    // SetActive chooses the conformer that AtomCoords reads.
    mol.SetActive(conf);
    before.push_back(AtomCoords(mol));
  }
  ASSERT_TRUE(trans.Transform(mol));
  std::vector<std::vector<double>> moved;
  for (std::size_t c = 0; c < before.size(); ++c) {
    mol.SetActive(mol.GetConfs()[c]);
    moved.push_back(AtomCoords(mol));
    for (std::size_t i = 0; i < moved[c].size(); i += 3) {
      double p[3] = {before[c][i], before[c][i + 1], before[c][i + 2]};
      ApplyByHand(trans, p);
      for (unsigned k = 0; k < 3; ++k)
        ExpectClose(p[k], moved[c][i + k], 1e-6, "conformer " + std::to_string(c));
    }
  }

  // Seen as a single-conformer molecule, only the active conformer moves.
  mol.SetActive(mol.GetConfs()[0]);
  // The cast selects the KTMolBase overload, which moves only the active conformer.
  ASSERT_TRUE(trans.Inverse().Transform(static_cast<KTMolBase&>(mol)));
  const std::vector<double> restored = AtomCoords(mol);
  for (std::size_t i = 0; i < restored.size(); ++i)
    ExpectClose(before[0][i], restored[i], 1e-5, "active conformer restored");
  mol.SetActive(second);
  // The second conformer keeps exactly the coordinates the first transform gave it.
  EXPECT_EQ(moved[1], AtomCoords(mol));
}

TEST(KTRotate, FreeFunctionsAgreeWithTransformLists) {
  const KTQuaternion q = TestRotations()[30].ToQuaternion();
  // A quaternion four times too long must rotate exactly like q.
  const KTQuaternion stretched(4.0 * q[0], 4.0 * q[1], 4.0 * q[2], 4.0 * q[3]);
  const double t[3] = {0.5, -1.5, 2.25};
  KTTrans trans;
  trans.Add(q);
  trans.Add(KTTranslation(t));

  // Three copies of the gapped molecule: moved by the list, by the free functions with the
  // stretched quaternion, and by the free functions with q's matrix.
  GappedMolecule byList, byQuaternion, byMatrix;
  trans.Transform(byList.mol);
  ASSERT_TRUE(KTRotate(byQuaternion.mol, stretched));
  ASSERT_TRUE(KTTranslate(byQuaternion.mol, t));
  ASSERT_TRUE(KTRotate(byMatrix.mol, KTRotMatrix(q)));
  ASSERT_TRUE(KTTranslate(byMatrix.mol, t));
  const std::vector<double> expected = AtomCoords(byList.mol);
  for (const GappedMolecule* m : {&byQuaternion, &byMatrix}) {
    const std::vector<double> got = AtomCoords(m->mol);
    for (std::size_t i = 0; i < expected.size(); ++i)
      ExpectClose(expected[i], got[i], 1e-6, "free functions");
    const float* slot = m->mol.GetCoords() + 3 * m->deletedIdx;
    EXPECT_EQ(0, std::memcmp(m->deletedXyz, slot, sizeof m->deletedXyz));
  }

  // The unit vectors along x and y, once as doubles and once as floats.
  double points[6] = {1, 0, 0, 0, 1, 0};
  float floats[6] = {1, 0, 0, 0, 1, 0};
  double m[9];
  q.GetRotMatrix(m);
  ASSERT_TRUE(KTRotate(points, 2, m));
  ASSERT_TRUE(KTRotate(floats, 2, m));
  ASSERT_TRUE(KTTranslate(points, 2, t));
  ASSERT_TRUE(KTTranslate(floats, 2, t));
  for (unsigned i = 0; i < 6; ++i) {
    // Rotating the unit vectors gives the matrix columns.
    ExpectClose(m[3 * (i % 3) + i / 3] + t[i % 3], points[i], 1e-15, "rotated unit vector");
    EXPECT_FLOAT_EQ(static_cast<float>(points[i]), floats[i]);
  }

  // A zero quaternion is refused and leaves the molecule as it was. A null array is refused too,
  // and the translate report comes second.
  CapturingHandler handler;
  EXPECT_FALSE(KTRotate(byList.mol, KTQuaternion(0, 0, 0, 0)));
  EXPECT_EQ(expected, AtomCoords(byList.mol));
  EXPECT_FALSE(KTTranslate(static_cast<float*>(nullptr), 1, t));
  ASSERT_EQ(2u, handler.messages.size());
  EXPECT_EQ("KTTranslate: null coordinate array for 1 points; pass 3 values per point",
            handler.messages[1]);
}

// ------------------------------------------------------------------ box and dimension
TEST(KTGetCenterAndExtents, BoxOfAtomsIgnoresDeletedSlots) {
  KTGraphMol mol;
  const float coords[3][3] = {{0.0f, 0.0f, 0.0f}, {2.0f, -1.0f, 4.0f}, {1.0f, 3.0f, -2.0f}};
  for (const auto& c : coords)
    mol.SetCoords(mol.NewAtom(6), c);
  const float far[3] = {100.0f, 100.0f, 100.0f};
  KTAtomBase* doomed = mol.NewAtom(8);
  mol.SetCoords(doomed, far);
  mol.DeleteAtom(doomed);

  float center[3], extents[3];
  ASSERT_TRUE(KTGetCenterAndExtents(mol, center, extents));
  // Over the live atoms x runs 0..2, y -1..3 and z -2..4. The centre is the midpoint (1, 1, 1) and
  // the extents are the full widths (2, 4, 6); the deleted atom at 100 plays no part.
  const float expectedCenter[3] = {1.0f, 1.0f, 1.0f}, expectedExtents[3] = {2.0f, 4.0f, 6.0f};
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(expectedCenter[k], center[k]);
    EXPECT_EQ(expectedExtents[k], extents[k]);
  }

  float rawCenter[3], rawExtents[3];
  // The raw-array overload must give the same box bit for bit.
  ASSERT_TRUE(KTGetCenterAndExtents(&coords[0][0], 3, rawCenter, rawExtents));
  EXPECT_EQ(0, std::memcmp(center, rawCenter, sizeof center));
  EXPECT_EQ(0, std::memcmp(extents, rawExtents, sizeof extents));

  const float single[3] = {-3.5f, 2.0f, 7.0f};
  // A single point is its own centre and has zero width.
  ASSERT_TRUE(KTGetCenterAndExtents(single, 1, center, extents));
  EXPECT_EQ(-3.5f, center[0]);
  EXPECT_EQ(0.0f, extents[2]);
}

TEST(KTGetCenterAndExtents, NoAtomsGivesFalseAndZeros) {
  // Preset to 5 to show that failure overwrites both outputs with zeros.
  float center[3] = {5, 5, 5}, extents[3] = {5, 5, 5};
  EXPECT_FALSE(KTGetCenterAndExtents(KTGraphMol(), center, extents));
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(0.0f, center[k]);
    EXPECT_EQ(0.0f, extents[k]);
  }
  // The handler is installed only now, so the empty-molecule call above is not captured.
  CapturingHandler handler;
  center[1] = 5.0f;
  // A null coordinate array still zeroes center before the call returns false.
  EXPECT_FALSE(KTGetCenterAndExtents(nullptr, 2, center, extents));
  EXPECT_EQ(0.0f, center[1]);
  EXPECT_FALSE(KTGetCenterAndExtents(KTGraphMol(), nullptr, extents));
  const std::vector<std::string> expected = {
      "KTGetCenterAndExtents: null coordinate array for 2 points; pass 3 values per point",
      "KTGetCenterAndExtents: null center or extents; pass two arrays of 3 floats",
  };
  EXPECT_EQ(expected, handler.messages);
}

// In these cases no atoms or all-zero coordinates give 0. A nonzero x or y with every z at zero
// gives 2, and any nonzero z, even -1e-3 or on a lone atom, gives 3.
TEST(KTGetDimensionFromCoords, ClassifiesCoordinates) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> atoms;
    unsigned expected;
  } cases[] = {
      {"empty", {}, 0},
      {"all zero", {{0, 0, 0}, {0, 0, 0}}, 0},
      {"flat", {{0, 0, 0}, {1.5f, 0, 0}, {0, -0.7f, 0}}, 2},
      {"only y set", {{0, 0, 0}, {0, 0.8f, 0}}, 2},
      {"one atom off the plane", {{1, 2, 0}, {0, 0, 0}, {0, 0, -1e-3f}}, 3},
      {"only z set", {{0, 0, 2}}, 3},
  };
  for (const Case& c : cases) {
    KTGraphMol mol;
    for (const auto& xyz : c.atoms)
      mol.SetCoords(mol.NewAtom(6), xyz.data());
    EXPECT_EQ(c.expected, KTGetDimensionFromCoords(mol)) << c.name;

    // A deleted atom's stale z must not make a flat molecule look 3-D.
    const float off[3] = {0, 0, 5};
    // A hydrogen at z = 5 is added and deleted, so its stale coordinates stay in the array.
    KTAtomBase* doomed = mol.NewAtom(1);
    mol.SetCoords(doomed, off);
    mol.DeleteAtom(doomed);
    EXPECT_EQ(c.expected, KTGetDimensionFromCoords(mol)) << c.name << " with a gap";
  }
}
