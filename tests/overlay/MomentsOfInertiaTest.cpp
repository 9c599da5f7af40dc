/*
 * Checks the principal-axis frame that KTGetMomentsOfInertiaTransform computes for molecules,
 * grids and shape queries, together with the cubic and eigen solvers beneath it and the older
 * bool-returning entry points. Helpers build point sets, move them by one fixed rotation and
 * shift, and measure centroid and second moments on their own, so a test can verify a result
 * without relying on the code under test. The transform form returns a translation followed by a
 * rotation matrix. The orient form also applies that transform and hands back its inverse, which
 * tests apply to recover the input. Refusals are checked through captured reports and through
 * outputs left unchanged.
 */
#include "TestSupport.h"

#include "ktshape/moi.h"
#include "ktshape/query.h"
#include "overlay/Roots.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/Hydrogens.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace KTShape;
using KTChem::KTGraphMol;
using KTChem::KTMolBase;
using KTChem::KTTrans;

namespace {

using Point = std::array<double, 3>;

// An arbitrary rotation and shift, so that no tensor below is diagonal.
const KTChem::KTQuaternion kTilt(0.8, 0.3, -0.4, 0.33);
// Tilt adds this after the rotation, and TiltedBlob centres its density here, so the grid test
// expects a frame translation of -kShift.
const double kShift[3] = {4.0, -2.5, 7.0};

// Adds one atom per point, element 6 (carbon) unless told otherwise, so by default every atom
// counts as heavy for Measure with minElement 2; coordinates are narrowed to float for SetCoords.
KTGraphMol Points(const std::vector<Point>& xyz, unsigned element = 6) {
  KTGraphMol mol;
  for (const Point& p : xyz) {
    const float c[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    mol.SetCoords(mol.NewAtom(element), c);
  }
  return mol;
}

// Six atoms at +-s on the axes: the radii of gyration are s / sqrt(3).
KTGraphMol AxisPoints(double rx, double ry, double rz) {
  // Scaling by sqrt(3) makes the requested value the radius: for rx = 3 the x atoms sit at
  // +-5.196, their squares sum to 54, and 54 / 6 atoms = 9 gives a radius of 3 along x.
  const double k = std::sqrt(3.0);
  const double x = rx * k, y = ry * k, z = rz * k;
  return Points({{x, 0, 0}, {-x, 0, 0}, {0, y, 0}, {0, -y, 0}, {0, 0, z}, {0, 0, -z}});
}

// The rotation comes before the shift; templated so the same fixed motion serves every molecule
// type that KTRotate and KTTranslate accept.
template <class Mol> void Tilt(Mol& mol) {
  KTChem::KTRotate(mol, kTilt);
  KTChem::KTTranslate(mol, kShift);
}

// A flat hexagon of carbons (radius 1.39) with hydrogens further out.
KTGraphMol Benzene() {
  std::vector<Point> carbons, hydrogens;
  // Angles step by pi/3, so each carbon and its hydrogen share a direction; the carbons are added
  // first and take the first six atom slots, and the hydrogens (element 1) follow.
  for (int i = 0; i < 6; ++i) {
    const double angle = i * 3.14159265358979323846 / 3.0;
    carbons.push_back({1.39 * std::cos(angle), 1.39 * std::sin(angle), 0.0});
    hydrogens.push_back({2.47 * std::cos(angle), 2.47 * std::sin(angle), 0.0});
  }
  KTGraphMol mol = Points(carbons);
  for (const Point& p : hydrogens) {
    const float c[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    mol.SetCoords(mol.NewAtom(1), c);
  }
  return mol;
}

// Flattens coordinates in GetAtoms order, three floats per atom, so tests can compare whole
// geometries before and after a move, either exactly or entry by entry.
std::vector<float> AllCoords(const KTMolBase& mol) {
  std::vector<float> xyz;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    float p[3];
    mol.GetCoords(atom, p);
    xyz.insert(xyz.end(), p, p + 3);
  }
  return xyz;
}

// m is row-major 3x3 with entry 3*r+c; GridSpread fills it about the weighted centre and per unit
// weight, rather than as raw sums about the origin.
struct Spread {
  double centre[3] = {0, 0, 0};
  double m[9] = {}; // second moments about the origin
};

// Centroid and second moments of the atoms whose atomic number reaches
// minElement (1: every real atom, 2: heavy atoms).
Spread Measure(const KTMolBase& mol, unsigned minElement) {
  Spread s;
  unsigned n = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() < minElement)
      continue;
    float p[3];
    mol.GetCoords(atom, p);
    ++n;
    for (int r = 0; r < 3; ++r) {
      s.centre[r] += p[r];
      for (int c = 0; c < 3; ++c)
        s.m[3 * r + c] += double(p[r]) * p[c];
    }
  }
  // Only the centre is averaged; m stays a raw sum of products about the origin, which
  // ExpectInFrame divides by its trace. Those sums equal the central moments only once the
  // centroid is at the origin, and ExpectInFrame checks that first.
  for (double& c : s.centre)
    c /= n;
  return s;
}

// The frame: centroid at the origin, no cross moments, spread decreasing
// from x to z.
void ExpectInFrame(const KTMolBase& mol, unsigned minElement, const std::string& what) {
  const Spread s = Measure(mol, minElement);
  // The trace sets the scale, so the cross-moment and ordering tolerances are relative and hold
  // for small and large sets alike.
  const double scale = s.m[0] + s.m[4] + s.m[8];
  for (double c : s.centre)
    EXPECT_NEAR(c, 0.0, 1e-4) << what;
  // m is symmetric, so the three upper off-diagonal entries (xy, xz, yz) cover every cross moment.
  EXPECT_NEAR(s.m[1] / scale, 0.0, 1e-5) << what;
  EXPECT_NEAR(s.m[2] / scale, 0.0, 1e-5) << what;
  EXPECT_NEAR(s.m[5] / scale, 0.0, 1e-5) << what;
  // The order checks allow -1e-5 so that equal spreads, as in symmetric tops, still pass; x must
  // hold at least as much spread as y, and y at least as much as z.
  EXPECT_GE((s.m[0] - s.m[4]) / scale, -1e-5) << what;
  EXPECT_GE((s.m[4] - s.m[8]) / scale, -1e-5) << what;
}

// Cofactor expansion along the first row.
double Det(const double m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// All nine row dot products must match the identity, so the rows are unit length and mutually
// orthogonal; a determinant of +1 then rules out a reflection.
void ExpectProperRotation(const double r[9], const std::string& what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double dot = r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-9) << what << " rows " << i << ", " << j;
    }
  EXPECT_NEAR(Det(r), 1.0, 1e-9) << what;
}

// The frame transform: a translation, then a rotation matrix.
void ExpectFrameShape(const KTTrans& trans, const std::string& what) {
  // ASSERT on the count and on the second element's kind stops this helper before
  // GetElement(1)->values is read from a transform of the wrong shape; a wrong first kind is only
  // reported.
  ASSERT_EQ(trans.Size(), 2u) << what;
  EXPECT_EQ(trans.GetElement(0)->kind, KTChem::KTTransKind::Translation) << what;
  ASSERT_EQ(trans.GetElement(1)->kind, KTChem::KTTransKind::RotMatrix) << what;
  ExpectProperRotation(trans.GetElement(1)->values, what);
}

// Compares the rotation and offset that GetAffine fills for each transform, so two transforms
// built from different element lists pass when they describe the same motion.
void ExpectSameAffine(const KTTrans& a, const KTTrans& b, double tol, const std::string& what) {
  double Ra[9], ta[3], Rb[9], tb[3];
  a.GetAffine(Ra, ta);
  b.GetAffine(Rb, tb);
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(Ra[i], Rb[i], tol) << what << " rotation entry " << i;
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(ta[i], tb[i], tol) << what << " translation " << i;
}

// Reads the first i + 1 records of cdk2.sdf and keeps the last, so i is a zero-based record index:
// Ligand(3) is the fourth molecule.
KTGraphMol Ligand(std::size_t i) { return KTGraphMol(KTTest::ReadMolecules("cdk2.sdf", i + 1).back()); }

} // namespace

// ------------------------------------------------------------------ solvers
TEST(KTSolveCubicRoots, RealRootsAscendingWithMultiplicity) {
  // Each case gives a, b, c, d of a x^3 + b x^2 + c x + d and the real roots expected in ascending
  // order, with a repeated root listed once per multiplicity. A zero leading coefficient drops to
  // the quadratic or linear case, a nonzero constant yields no root, and a NaN coefficient yields
  // none either.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b, c, d;
    std::vector<double> roots;
  };
  const Case cases[] = {
      {1, -6, 11, -6, {1, 2, 3}},
      {1, -3, 0, 4, {-1, 2, 2}},                   // (x - 2)^2 (x + 1)
      {2, -24, 96, -128, {4, 4, 4}},               // 2 (x - 4)^3
      {1, -1001.001, 1001.001, -1, {1e-3, 1, 1e3}}, // six decades apart
      {1, 0, 0, -1, {1}},                          // two complex roots
      {1, 0, 1, 0, {0}},                           // x (x^2 + 1)
      {0, 1, -3, 2, {1, 2}},                       // quadratic
      {0, 1, -4, 4, {2, 2}},
      {0, 1, 0, 1, {}},
      {0, 0, 2, -4, {2}},                          // linear
      {0, 0, 0, 1, {}},
      {1, nan, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Only the first n entries are compared, so slots past the returned count may hold anything.
    double roots[3] = {-99, -99, -99};
    const unsigned n = kt_SolveCubicRoots(c.a, c.b, c.c, c.d, roots);
    const std::string what = std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) + " " +
                             std::to_string(c.d);
    ASSERT_EQ(n, c.roots.size()) << what;
    // Above 1 the tolerance is relative: the root 1e3 may be off by 1e-4, while the roots 1e-3 and
    // 1 must be within 1e-7.
    for (unsigned i = 0; i < n; ++i)
      EXPECT_NEAR(roots[i], c.roots[i], 1e-7 * std::max(1.0, std::fabs(c.roots[i]))) << what << " root " << i;
  }
}

// make_rmat must return eigenvalues in decreasing order, and eigenvectors as rows that form a
// proper rotation. The cases cover an untilted diagonal in unsorted order, distinct values, a
// double value at either end, a triple value and a double zero; the last two leave some rows free
// to be any orthonormal choice.
TEST(MakeRmat, EigenvaluesDecreasingWithRightHandedEigenvectorRows) {
  struct Case {
    Point values; // eigenvalues along the rows of the tilt
    bool tilted;
  };
  const Case cases[] = {
      {{1, 3, 2}, false}, // diagonal, read directly
      {{3, 2, 1}, true},  {{5, 2, 2}, true}, {{5, 5, 1}, true}, {{4, 4, 4}, true}, {{0, 0, 7}, true},
  };
  for (const Case& c : cases) {
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Untilted cases keep R as the identity, so m is diagonal and the solver must still reorder
    // {1, 3, 2} to 3, 2, 1.
    if (c.tilted)
      kTilt.GetRotMatrix(R);
    // m = R^T diag(values) R: the eigenvector of values[k] is row k of R.
    double m[9] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          m[3 * i + j] += R[3 * k + i] * c.values[k] * R[3 * k + j];
    double eigenvalues[3], rows[9];
    const std::string what = std::to_string(c.values[0]) + " " + std::to_string(c.values[1]) + " " +
                             std::to_string(c.values[2]);
    ASSERT_TRUE(make_rmat(m, eigenvalues, rows)) << what;
    Point sorted = c.values;
    // Reverse iterators sort in descending order, the order make_rmat must return.
    std::sort(sorted.rbegin(), sorted.rend());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(eigenvalues[k], sorted[k], 1e-9) << what;
      // m row_k = lambda_k row_k
      for (int i = 0; i < 3; ++i) {
        // Each row is checked through m v = lambda v rather than against R, because an
        // eigenvector's sign is free, and for a repeated eigenvalue so is its direction.
        const double mv = m[3 * i] * rows[3 * k] + m[3 * i + 1] * rows[3 * k + 1] + m[3 * i + 2] * rows[3 * k + 2];
        EXPECT_NEAR(mv, eigenvalues[k] * rows[3 * k + i], 1e-9) << what << " axis " << k;
      }
    }
    ExpectProperRotation(rows, what);
  }
  double eigenvalues[3], rows[9];
  // An infinite diagonal entry must make make_rmat return false.
  const double bad[9] = {1, 0, 0, 0, std::numeric_limits<double>::infinity(), 0, 0, 0, 1};
  EXPECT_FALSE(make_rmat(bad, eigenvalues, rows));
}

// ------------------------------------------------------------------ symmetry classes
TEST(KTGetMomentsOfInertiaTransform, SymmetryClassFollowsTheRadiiOfGyration) {
  // AxisPoints gives radii of gyration r1, r2, r3 along the axes before tilting. threshold sets
  // how close radii must be to count as equal, so the same radii change class as it drops from
  // 0.15 to 0.05. Every case must also yield a translation-then-rotation transform that puts the
  // tilted atoms into the frame.
  struct Case {
    double r1, r2, r3, threshold;
    unsigned expected;
  };
  const Case cases[] = {
      {3.0, 2.7, 1.0, 0.15, KTSymmetryClass::FirstTwoEqual},
      {3.0, 1.2, 1.1, 0.15, KTSymmetryClass::LastTwoEqual},
      {3.0, 2.9, 2.8, 0.15, KTSymmetryClass::AllEqual},
      {3.0, 2.0, 1.0, 0.15, KTSymmetryClass::AllDistinct},
      {3.0, 2.7, 1.0, 0.05, KTSymmetryClass::AllDistinct},
      {3.0, 2.9, 2.8, 0.05, KTSymmetryClass::FirstTwoEqual},
      // A rod: r2 = r3 = 0 would be LastTwoEqual but for the zero-radius rule.
      {3.0, 0.0, 0.0, 0.15, KTSymmetryClass::AllDistinct},
  };
  for (const Case& c : cases) {
    KTGraphMol mol = AxisPoints(c.r1, c.r2, c.r3);
    Tilt(mol);
    const std::string what = std::to_string(c.r1) + " " + std::to_string(c.r2) + " " + std::to_string(c.r3) +
                             " at " + std::to_string(c.threshold);
    KTTrans trans;
    EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, mol, c.threshold), c.expected) << what;
    ExpectFrameShape(trans, what);
    trans.Transform(mol);
    ExpectInFrame(mol, 1, what);
  }
}

// ------------------------------------------------------------------ real molecules
TEST(KTOrientByMomentsOfInertia, PutsEveryCdk2LigandIntoItsFrameAndBack) {
  // Each ligand is oriented in place and checked with minElement 2, that is over heavy atoms only;
  // applying back must then restore every coordinate, hydrogens included, to within 1e-4.
  for (KTChem::KTMol& ligand : KTTest::ReadMolecules("cdk2.sdf")) {
    KTGraphMol mol(ligand);
    const std::vector<float> before = AllCoords(mol);
    KTTrans back;
    const unsigned symmetry = KTOrientByMomentsOfInertia(mol, back, 0.15);
    EXPECT_NE(symmetry, KTSymmetryClass::NotDetermined) << mol.GetTitle();
    ExpectInFrame(mol, 2, mol.GetTitle());
    back.Transform(mol);
    const std::vector<float> after = AllCoords(mol);
    for (std::size_t i = 0; i < before.size(); ++i)
      ASSERT_NEAR(after[i], before[i], 1e-4) << mol.GetTitle() << " coordinate " << i;
  }
}

TEST(KTGetMomentsOfInertiaTransform, HydrogensAndColourAtomsDoNotMoveTheFrame) {
  // Each of the first five records is read raw and as KTTest prepares it; both forms must give the
  // same symmetry class and the same affine to within 1e-5.
  const std::vector<KTChem::KTMol> raw = KTTest::ReadMolecules("cdk2.sdf", 5);
  const std::vector<KTChem::KTMol> prepared = KTTest::PreparedMolecules("cdk2.sdf", 5);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    KTTrans withHydrogens, withColour;
    EXPECT_EQ(KTGetMomentsOfInertiaTransform(withHydrogens, raw[i], 0.15),
              KTGetMomentsOfInertiaTransform(withColour, prepared[i], 0.15));
    ExpectSameAffine(withHydrogens, withColour, 1e-5, raw[i].GetTitle());
  }
}

TEST(KTGetMomentsOfInertiaTransform, AMovedMoleculeChangesOnlyTheTranslation) {
  KTGraphMol mol = Ligand(0);
  KTTrans here, there;
  KTGetMomentsOfInertiaTransform(here, mol, 0.15);
  // The frame translation is minus the centroid, so moving the molecule by shift must leave the
  // rotation alone and lower the translation by shift: a translation of (-1, -1, -1) would become
  // (-13, 29, -6.5).
  const double shift[3] = {12.0, -30.0, 5.5};
  KTChem::KTTranslate(mol, shift);
  KTGetMomentsOfInertiaTransform(there, mol, 0.15);
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(here.GetElement(1)->values[i], there.GetElement(1)->values[i], 1e-5);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(there.GetElement(0)->values[k], here.GetElement(0)->values[k] - shift[k], 1e-4);
}

// ------------------------------------------------------------------ refusals and degenerate sets
TEST(KTGetMomentsOfInertiaTransform, RefusesUnsweptAndEmptyMolecules) {
  KTGraphMol mol = Ligand(0);
  // Deleting an atom without Sweep leaves the molecule unswept, and both entry points refuse an
  // unswept molecule.
  mol.DeleteAtom(mol.GetAtoms().back());
  const std::vector<float> before = AllCoords(mol);
  KTTest::CapturedReports reports;
  KTTrans trans;
  // A one-element transform placed beforehand shows that a refusal leaves trans as it was, while
  // the orient form empties its out transform and leaves the atoms where they were.
  trans.Add(KTChem::KTTranslation(1, 2, 3));
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, mol, 0.15), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(reports.Contains("Molecule must be swept before calling KTGetMomentsOfInertiaTransform"));
  EXPECT_EQ(trans.Size(), 1u);

  KTTrans back = trans;
  EXPECT_EQ(KTOrientByMomentsOfInertia(mol, back, 0.15), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_EQ(AllCoords(mol), before);

  // An empty molecule is refused with its own message, and trans is again left unchanged.
  KTGraphMol empty;
  reports.Clear();
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, empty, 0.15), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(reports.Contains("molecule has no atoms")) << reports.All();
  EXPECT_EQ(trans.Size(), 1u);
}

TEST(KTOrientByMomentsOfInertia, AMoleculeOfHydrogensUsesThemAll) {
  // With no heavy atoms the frame comes from all four hydrogens (element 1), so the check uses
  // minElement 1; the four points are not coplanar.
  KTGraphMol mol = Points({{1, 0, 0}, {3, 1, 0}, {0, 4, 1}, {2, 2, 5}}, 1);
  KTTrans back;
  KTOrientByMomentsOfInertia(mol, back, 0.15);
  ExpectInFrame(mol, 1, "hydrogens");
}

TEST(KTOrientByMomentsOfInertia, SymmetricTopsAndSphereLikeSets) {
  // An oblate top: the ring's plane becomes xy and its normal z, hydrogens
  // or not.
  KTGraphMol benzene = Benzene();
  Tilt(benzene);
  KTTrans back;
  // Six carbons and six hydrogens on a flat ring give two equal spreads in the plane, so the class
  // is FirstTwoEqual and every atom, hydrogens included, must end with z near 0.
  EXPECT_EQ(KTOrientByMomentsOfInertia(benzene, back, 0.15), KTSymmetryClass::FirstTwoEqual);
  for (const KTChem::KTAtomBase* atom : benzene.GetAtoms()) {
    float p[3];
    benzene.GetCoords(atom, p);
    EXPECT_NEAR(p[2], 0.0, 1e-4) << "atom " << atom->GetIdx();
  }
  // Inverting back must give the translation-then-rotation form again.
  ExpectFrameShape(back.Inverse(), "benzene");

  // Cube corners: all moments equal, no preferred axes, identity rotation.
  std::vector<Point> corners;
  // Bits 0, 1 and 2 of i choose -0.5 or 1.5 for x, y and z, so the centroid is (0.5, 0.5, 0.5).
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? 1.5 : -0.5, i & 2 ? 1.5 : -0.5, i & 4 ? 1.5 : -0.5});
  KTGraphMol cube = Points(corners);
  KTTrans trans;
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, cube, 0.15), KTSymmetryClass::AllEqual);
  ExpectFrameShape(trans, "cube");
  // With all moments equal, the rotation must be exactly the identity and the translation exactly
  // minus the centroid, hence EXPECT_EQ and EXPECT_DOUBLE_EQ rather than tolerances.
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(trans.GetElement(1)->values[i], identity[i]);
  for (int k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(trans.GetElement(0)->values[k], -0.5);

  // A tilted octahedron: equal moments whatever the tilt.
  KTGraphMol octahedron = AxisPoints(1.0, 1.0, 1.0);
  Tilt(octahedron);
  // Cleared before each reuse so that the two-element count in ExpectFrameShape reflects this call
  // alone.
  trans.Clear();
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, octahedron, 0.15), KTSymmetryClass::AllEqual);
  ExpectFrameShape(trans, "octahedron");

  // Collinear atoms leave two axes free: x runs along the line and the other
  // two complete a right-handed frame.
  KTGraphMol rod = Points({{0, 0, 0}, {1, 2, 2}, {2, 4, 4}, {4, 8, 8}});
  trans.Clear();
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, rod, 0.15), KTSymmetryClass::AllDistinct);
  ExpectFrameShape(trans, "rod");
  const double* x = trans.GetElement(1)->values;
  // Row 0 of the rotation is the new x axis. The line's direction (1, 2, 2) has length 3, so |row
  // 0 . (1, 2, 2)| / 3 = 1 means x runs parallel to the line in either sense.
  EXPECT_NEAR(std::fabs(x[0] + 2 * x[1] + 2 * x[2]) / 3.0, 1.0, 1e-6);
}

// ------------------------------------------------------------------ grids
namespace {

// An elongated Gaussian density, tilted and shifted: spreads 2, 1.2 and 0.6
// Angstrom along the rows of the tilt, centred at kShift.
KTSystem::KTScalarGrid TiltedBlob(double rows[9]) {
  // The tilt's rotation rows are written to the caller's rows so the test can compare the frame
  // axes with them.
  kTilt.GetRotMatrix(rows);
  // 61 points at 0.25 spacing span 15 Angstrom per axis.
  KTSystem::KTScalarGrid grid(61, 61, 61, 0.25f, float(kShift[0]), float(kShift[1]), float(kShift[2]));
  const double sigma[3] = {2.0, 1.2, 0.6};
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    double p[3];
    grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
    double exponent = 0.0;
    for (int k = 0; k < 3; ++k) {
      // along is the offset from kShift projected on row k. For a point 2 Angstrom out along row
      // 0, exponent = 4 / 8 = 0.5 and the value is exp(-0.5), about 0.61.
      const double along = rows[3 * k] * (p[0] - kShift[0]) + rows[3 * k + 1] * (p[1] - kShift[1]) +
                           rows[3 * k + 2] * (p[2] - kShift[2]);
      exponent += along * along / (2 * sigma[k] * sigma[k]);
    }
    grid.SetValue(idx, float(std::exp(-exponent)));
  }
  return grid;
}

// Weighted centre and second moments about it (per unit weight), computed
// here point by point.
Spread GridSpread(const KTSystem::KTScalarGrid& grid, double& weight) {
  // Two passes are needed: the weighted centre must be known before the central moments can be
  // summed.
  Spread s;
  weight = 0.0;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    double p[3];
    grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
    weight += grid.GetValue(idx);
    for (int k = 0; k < 3; ++k)
      s.centre[k] += grid.GetValue(idx) * p[k];
  }
  for (double& c : s.centre)
    c /= weight;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    double p[3];
    grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        s.m[3 * r + c] += grid.GetValue(idx) * (p[r] - s.centre[r]) * (p[c] - s.centre[c]) / weight;
  }
  // Scaling by spacing cubed turns the sum of values into a volume integral; this comes after the
  // moments, which were already divided by the unscaled weight.
  weight *= std::pow(grid.GetSpacing(), 3);
  return s;
}

} // namespace

TEST(KTOrientByMomentsOfInertia, GridFrameFollowsTheDensityAndResamplingKeepsIt) {
  double rows[9];
  KTSystem::KTScalarGrid grid = TiltedBlob(rows);
  grid.SetTitle("blob");
  KTTrans trans;
  // The spreads 2 > 1.2 > 0.6 are all distinct, so each frame row k must be parallel, up to sign,
  // to tilt row k, and the translation must be -kShift.
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, grid, 0.15), KTSymmetryClass::AllDistinct);
  ExpectFrameShape(trans, "grid");
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(trans.GetElement(0)->values[k], -kShift[k], 1e-3);
    const double* axis = trans.GetElement(1)->values + 3 * k;
    const double dot = axis[0] * rows[3 * k] + axis[1] * rows[3 * k + 1] + axis[2] * rows[3 * k + 2];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6) << "axis " << k;
  }

  double weight, movedWeight;
  // The weight is measured before orienting, because orienting replaces the grid's values with the
  // resampled density.
  GridSpread(grid, weight);
  KTTrans back;
  EXPECT_EQ(KTOrientByMomentsOfInertia(grid, back, 0.15), KTSymmetryClass::AllDistinct);
  // back must be the inverse of the transform computed before, to 1e-12, and the grid must keep
  // its title and spacing.
  ExpectSameAffine(back, trans.Inverse(), 1e-12, "back");
  EXPECT_EQ(grid.GetTitle(), "blob");
  EXPECT_EQ(grid.GetSpacing(), 0.25f);
  // The resampled density: same weight, centred, spreads 2, 1.2, 0.6 along
  // x, y, z (trilinear resampling widens each by a few hundredths).
  const Spread s = GridSpread(grid, movedWeight);
  EXPECT_NEAR(movedWeight, weight, 1e-3 * weight);
  // The variances are the squared spreads: 2^2 = 4, 1.2^2 = 1.44, 0.6^2 = 0.36; s.m[4*k] picks the
  // diagonal entries 0, 4 and 8.
  const double variance[3] = {4.0, 1.44, 0.36};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s.centre[k], 0.0, 1e-3);
    EXPECT_NEAR(s.m[4 * k], variance[k], 0.03) << "axis " << k;
  }
  EXPECT_NEAR(s.m[1], 0.0, 1e-3);
  EXPECT_NEAR(s.m[2], 0.0, 1e-3);
  EXPECT_NEAR(s.m[5], 0.0, 1e-3);
}

TEST(KTGetMomentsOfInertiaTransform, RefusesAGridWithoutWeight) {
  KTTest::CapturedReports reports;
  // The expected report says this grid has no positive weight; both forms must refuse, leave their
  // transforms empty and keep the grid's 125 points.
  KTSystem::KTScalarGrid zeros(5, 5, 5, 0.5f);
  KTTrans trans, back;
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, zeros, 0.15), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(trans.IsEmpty());
  EXPECT_EQ(KTOrientByMomentsOfInertia(zeros, back, 0.15), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_EQ(zeros.GetSize(), 125u);
  EXPECT_TRUE(reports.Contains("no positive weight")) << reports.All();
}

// ------------------------------------------------------------------ queries
TEST(KTGetMomentsOfInertiaTransform, AQueryWeighsItsMoleculeAndGaussiansAlike) {
  KTGraphMol ligand = Ligand(0);
  KTTrans fromMolecule;
  // The symmetry class and transform of the bare ligand are the reference for both queries.
  const unsigned symmetry = KTGetMomentsOfInertiaTransform(fromMolecule, ligand, 0.15);

  KTShapeQuery withMolecule;
  withMolecule.SetMolecule(ligand);
  KTTrans trans;
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, withMolecule, 0.15), symmetry);
  ExpectSameAffine(trans, fromMolecule, 1e-9, "molecule query");

  // The heavy atoms as shape Gaussians, half of them on the molecule.
  KTShapeQuery mixed;
  KTGraphMol half(ligand);
  // Every second heavy atom, starting with the first, becomes a shape Gaussian at its position and
  // is deleted from the copy half, where it is found by the same index; hydrogens stay on half.
  unsigned heavy = 0;
  for (const KTChem::KTAtomBase* atom : ligand.GetAtoms()) {
    if (atom->IsHydrogen())
      continue;
    float p[3];
    ligand.GetCoords(atom, p);
    if (heavy++ % 2 == 0) {
      mixed.AddShapeGaussian(KTSystem::KTGaussianBase(p[0], p[1], p[2], 2.7, 0.81));
      half.DeleteAtom(half.GetAtom(atom->GetIdx()));
    }
  }
  // Deleting leaves half unswept, and an unswept molecule is refused, so Sweep must come before
  // SetMolecule.
  half.Sweep();
  mixed.SetMolecule(half);
  trans.Clear();
  // The same class and a transform within 1e-5 mean each Gaussian here weighs like the heavy atom
  // it replaced.
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, mixed, 0.15), symmetry);
  ExpectSameAffine(trans, fromMolecule, 1e-5, "molecule and Gaussians");
}

TEST(KTOrientByMomentsOfInertia, AQueryMovesAsOneAndAnEmptyQueryIsReported) {
  KTShapeQuery query;
  KTGraphMol ligand = Ligand(3);
  query.SetMolecule(ligand);
  query.AddShapeGaussian(KTSystem::KTGaussianBase(1.0, 2.0, 3.0, 2.7, 0.81));
  query.AddColorGaussian(KTSystem::KTGaussianBase(-1.0, 0.5, 2.0, -1.0, 0.8, 3));
  // expected is computed before orienting, while the query is still in place, and is then compared
  // with what orienting did to each part.
  KTTrans expected;
  KTGetMomentsOfInertiaTransform(expected, query, 0.15);
  KTTrans back;
  KTOrientByMomentsOfInertia(query, back, 0.15);

  // Every part moved by the same transform.
  expected.Transform(ligand);
  // The molecule must match the ligand moved by expected exactly, not just within a tolerance.
  EXPECT_EQ(AllCoords(query.GetMolecule()), AllCoords(ligand));
  double shape[3] = {1.0, 2.0, 3.0}, colour[3] = {-1.0, 0.5, 2.0};
  // Transform(point, 1) moves the one three-coordinate point held in the array.
  expected.Transform(shape, 1);
  expected.Transform(colour, 1);
  KTSystem::KTIter<const KTSystem::KTGaussianBase> s(static_cast<const KTShapeQuery&>(query).GetShapeGaussians());
  KTSystem::KTIter<const KTSystem::KTGaussianBase> c(static_cast<const KTShapeQuery&>(query).GetColorGaussians());
  EXPECT_NEAR(s->GetX(), shape[0], 1e-12);
  EXPECT_NEAR(s->GetZ(), shape[2], 1e-12);
  EXPECT_NEAR(c->GetY(), colour[1], 1e-12);
  // The colour type 3 given to the constructor must survive the move.
  EXPECT_EQ(c->GetColorType(), 3u);
  ExpectSameAffine(back, expected.Inverse(), 1e-12, "back");

  KTTest::CapturedReports reports;
  KTShapeQuery empty;
  KTTrans trans;
  // An empty query is reported as one error, yet it returns AllDistinct with a well-formed
  // transform equal to the identity (tolerance 0), unlike the NotDetermined of an empty molecule.
  EXPECT_EQ(KTGetMomentsOfInertiaTransform(trans, empty, 0.15), KTSymmetryClass::AllDistinct);
  EXPECT_TRUE(reports.Contains("Cannot calculate MOI for empty query"));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  ExpectFrameShape(trans, "empty query");
  ExpectSameAffine(trans, KTTrans(), 0.0, "empty query");
}

// ------------------------------------------------------------------ older entry points
TEST(KTOrientByMomentsOfInertia, OlderFormsOrientHeavyAtomsOrAllAtoms) {
  // The bool forms take withHydrogens: false measures heavy atoms only and true measures every
  // atom, matched here by minElement 2 or 1. mol is reread before the second form because the
  // first one moved it.
  for (bool withHydrogens : {false, true}) {
    KTGraphMol mol = Ligand(5);
    EXPECT_TRUE(KTOrientByMomentsOfInertia(mol, withHydrogens));
    ExpectInFrame(mol, withHydrogens ? 1 : 2, "closed form");
    mol = Ligand(5);
    EXPECT_TRUE(KTOldOrientByMomentsOfInertia(mol, withHydrogens));
    ExpectInFrame(mol, withHydrogens ? 1 : 2, "older solver");
  }

  // Every conformer into its own frame, the active one kept.
  KTChem::KTMol conformers(Ligand(7));
  // The second conformer is a tilted copy, so the two conformers start in different places.
  KTGraphMol moved = Ligand(7);
  Tilt(moved);
  conformers.NewConf(moved);
  // Unary + turns each captureless lambda into a plain function pointer, which gives the
  // initializer list a single element type.
  for (auto orient : {+[](KTChem::KTMCMolBase& m) { return KTOrientByMomentsOfInertia(m, false); },
                      +[](KTChem::KTMCMolBase& m) { return KTOldOrientByMomentsOfInertia(m, false); }}) {
    KTChem::KTMol mol(conformers);
    // The active conformer must be the same object after orienting, and every conformer must be in
    // its own heavy-atom frame.
    const KTChem::KTConfBase* active = &mol.GetActive();
    EXPECT_TRUE(orient(mol));
    EXPECT_EQ(&mol.GetActive(), active);
    for (KTChem::KTConfBase* conf : mol.GetConfs()) {
      mol.SetActive(conf);
      ExpectInFrame(mol, 2, "conformer " + std::to_string(conf->GetIdx()));
    }
  }
}

TEST(KTOrientByMomentsOfInertia, OlderFormsReportWhatTheyCannotOrient) {
  KTTest::CapturedReports reports;
  KTGraphMol unswept = Ligand(0);
  // Deleting the first atom without Sweep makes the molecule unswept; the call must fail, report
  // it and leave every coordinate as it was.
  unswept.DeleteAtom(unswept.GetAtoms().front());
  const std::vector<float> before = AllCoords(unswept);
  EXPECT_FALSE(KTOrientByMomentsOfInertia(unswept, true));
  EXPECT_TRUE(reports.Contains("Molecule must be swept before calling KTOrientByMomentsOfIntertia"));
  EXPECT_EQ(AllCoords(unswept), before);

  // Three hydrogens with withHydrogens false leave nothing to measure, so all three bool forms
  // fail; with true the same atoms are oriented.
  KTGraphMol hydrogens = Points({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}, 1);
  reports.Clear();
  EXPECT_FALSE(KTOrientByMomentsOfInertia(hydrogens, false));
  EXPECT_TRUE(reports.Contains("all atoms hydrogen in orient_by_m_i!\n"));
  EXPECT_FALSE(KTOldOrientByMomentsOfInertia(hydrogens, false));
  float moments[3];
  EXPECT_FALSE(KTCalcMomentsOfInertia(hydrogens, moments, false));
  EXPECT_TRUE(KTOrientByMomentsOfInertia(hydrogens, true));
  ExpectInFrame(hydrogens, 1, "hydrogens");

  // Equal moments: the molecule is only centred, after the closed form says
  // its roots coincide.
  reports.Clear();
  // Corners at 0 and 2 give equal moments and a centroid of (1, 1, 1). The far corner (2, 2, 2)
  // landing exactly on (1, 1, 1) shows a pure shift of -1 on each axis with no rotation.
  KTGraphMol cube =
      Points({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}});
  EXPECT_TRUE(KTOrientByMomentsOfInertia(cube, false));
  EXPECT_TRUE(reports.Contains("rtype is 0!"));
  float corner[3];
  cube.GetCoords(cube.GetAtoms().back(), corner);
  EXPECT_EQ(corner[0], 1.0f);
  EXPECT_EQ(corner[1], 1.0f);
  EXPECT_EQ(corner[2], 1.0f);

  reports.Clear();
  // A null moments array must fail with exactly one error report.
  EXPECT_FALSE(KTCalcMomentsOfInertia(cube, nullptr, true));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
}

TEST(KTCalcMomentsOfInertia, PrincipalMomentsOfUnitMassesAscending) {
  // +-3 on x, +-2 on y, +-1 on z (hydrogens there): I_x = 2*4 + 2*1, I_y =
  // 2*9 + 2*1, I_z = 2*9 + 2*4; without the hydrogens the z terms go.
  KTGraphMol mol = Points({{3, 0, 0}, {-3, 0, 0}, {0, 2, 0}, {0, -2, 0}});
  for (float z : {1.0f, -1.0f}) {
    const float p[3] = {0.0f, 0.0f, z};
    mol.SetCoords(mol.NewAtom(1), p);
  }
  Tilt(mol);
  struct Case {
    bool withHydrogens;
    float expected[3];
  };
  // Each expected triple is ascending: 10, 20, 26 with hydrogens and 8, 18, 26 without. I_z stays
  // 26 because the hydrogens lie on z and add nothing to it. The tilt must not change any moment.
  const Case cases[] = {{true, {10, 20, 26}}, {false, {8, 18, 26}}};
  for (const Case& c : cases) {
    float moments[3];
    ASSERT_TRUE(KTCalcMomentsOfInertia(mol, moments, c.withHydrogens));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(moments[k], c.expected[k], 1e-4) << "with hydrogens " << c.withHydrogens << " moment " << k;
  }
}
