/*
 * Tests KTQuatAdaptor, which turns a shape function into one of seven variables: four quaternion
 * entries and a translation. It moves the fit by the normalised rotation, about the fit's centre
 * or the origin, then by the translation, and evaluates the wrapped function there. The call order
 * is SetupRef on the reference, then adaptor Setup on the fit. The tests cover finite-difference
 * gradients, invariance to quaternion length, gradients added into the caller's array, held
 * coordinates, the zero quaternion, ownership and bad input.
 */
#include "TestSupport.h"

#include "ktshape/shapefunc.h"
#include "platform/chem/Geometry.h"
#include "platform/opt/QuatAdaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using KTMolPotential::KTQuatAdaptor;

namespace {

// Two different CDK2 ligands in their common crystal frame: a partial
// overlap, so every gradient component is far from zero.
const std::vector<KTChem::KTMol>& Ligands() {
  // The molecules are static, so the file is read and prepared once and shared by every test.
  static const std::vector<KTChem::KTMol> mols = KTTest::PreparedMolecules("cdk2.sdf", 2);
  return mols;
}

// func is declared before adaptor, so it is constructed first and destroyed last, which keeps the
// adaptor's pointer to it valid. The adaptor does not own func, and it sets func up itself in
// Setup.
struct Overlap {
  KTShape::KTExactShapeFunc func;
  KTQuatAdaptor adaptor{&func, false, true};

  explicit Overlap(bool aboutCentre) {
    EXPECT_TRUE(func.SetupRef(Ligands()[0]));
    // The centre mode must be chosen before Setup on the fit.
    adaptor.SetTranslateRefToGC(aboutCentre);
    EXPECT_TRUE(adaptor.Setup(Ligands()[1]));
  }
};

// Variable vectors: identity, a unit rotation with a shift, the same
// rotation as longer and shorter quaternions, and an arbitrary one.
const std::vector<std::vector<double>> kVariables = {
    {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {0.87287156, 0.29095719, -0.19397146, 0.33945005, 0.4, -0.3, 0.5},
    {2.1821789, 0.72739297, -0.48492865, 0.84862512, 0.4, -0.3, 0.5},
    {0.26186147, 0.087287156, -0.058191437, 0.10183502, 0.4, -0.3, 0.5},
    {0.2, -1.1, 0.7, 0.4, -0.8, 0.2, 0.1},
};

// Scales only the four quaternion entries and leaves the translation alone.
std::vector<double> Scaled(std::vector<double> v, double factor) {
  for (int i = 0; i < 4; ++i)
    v[i] *= factor;
  return v;
}

} // namespace

TEST(KTQuatAdaptor, GradientMatchesCentralDifferencesOnARealOverlap) {
  for (bool aboutCentre : {false, true}) {
    Overlap o(aboutCentre);
    // Runs every variable vector in both modes, including rows 3 and 4, which are row 2's
    // quaternion times 2.5 and 0.3.
    for (const std::vector<double>& x : kVariables)
      KTTest::ExpectGradientMatches(o.adaptor, x, 1e-6,
                                    "about centre " + std::to_string(aboutCentre) + ", q0 " + std::to_string(x[0]));
  }
}

TEST(KTQuatAdaptor, MovesTheFitByTheNormalisedQuaternionThenTheTranslation) {
  const KTChem::KTMolBase& fit = Ligands()[1];
  const std::vector<double> original = KTTest::Coords(fit);
  double centre[3] = {0.0, 0.0, 0.0};
  // The fit's centre is the plain mean of its atom coordinates, indexed by GetIdx.
  for (const KTChem::KTAtomBase* atom : fit.GetAtoms())
    for (int k = 0; k < 3; ++k)
      centre[k] += original[3 * atom->GetIdx() + k] / fit.GetAtoms().size();

  for (bool aboutCentre : {false, true}) {
    Overlap o(aboutCentre);
    for (const std::vector<double>& x : kVariables) {
      // The same motion built from the platform's quaternion.
      const KTChem::KTQuaternion q(x[0], x[1], x[2], x[3]);
      std::vector<double> expected = original;
      for (const KTChem::KTAtomBase* atom : fit.GetAtoms()) {
        double* p = &expected[3 * atom->GetIdx()];
        // About the centre, each atom is rotated relative to the centroid. Otherwise it is rotated
        // about the origin; either way x[4..6] is added afterwards.
        const double c[3] = {aboutCentre ? centre[0] : 0.0, aboutCentre ? centre[1] : 0.0,
                             aboutCentre ? centre[2] : 0.0};
        double v[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        ASSERT_TRUE(q.Rotate(v));
        for (int k = 0; k < 3; ++k)
          p[k] = v[k] + c[k] + x[4 + k];
      }
      std::vector<double> moved(o.adaptor.NumCoords());
      ASSERT_TRUE(o.adaptor.TransformCoords(x.data(), moved.data()));
      for (const KTChem::KTAtomBase* atom : fit.GetAtoms())
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(moved[3 * atom->GetIdx() + k], expected[3 * atom->GetIdx() + k], 1e-9);
      // The adaptor's value must equal the wrapped function evaluated at the coordinates it
      // produced.
      EXPECT_DOUBLE_EQ(o.adaptor(x.data()), o.func(moved.data())) << "evaluates the function where it moves the fit";
    }
  }
}

TEST(KTQuatAdaptor, DependsOnlyOnTheQuaternionsDirection) {
  Overlap o(false);
  const std::vector<double>& x = kVariables[1];
  std::vector<double> g(7, 0.0);
  const double value = o.adaptor(x.data(), g.data());
  // The value depends only on the quaternion's direction, so the quaternion gradient is orthogonal
  // to q.
  EXPECT_NEAR(g[0] * x[0] + g[1] * x[1] + g[2] * x[2] + g[3] * x[3], 0.0, 1e-12)
      << "no gradient along the quaternion itself";
  for (double factor : {3.0, 0.25}) {
    const std::vector<double> y = Scaled(x, factor);
    std::vector<double> gy(7, 0.0);
    EXPECT_NEAR(o.adaptor(y.data(), gy.data()), value, 1e-14);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(gy[i], g[i] / factor, 1e-12) << "the gradient scales as 1/|q|, component " << i;
    for (int i = 4; i < 7; ++i)
      EXPECT_NEAR(gy[i], g[i], 1e-12);
  }
}

TEST(KTQuatAdaptor, AddsToTheCallersGradient) {
  Overlap o(true);
  const std::vector<double>& x = kVariables[4];
  std::vector<double> fresh(7, 0.0), offset(7, 1.0);
  o.adaptor(x.data(), fresh.data());
  o.adaptor(x.data(), offset.data());
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(offset[i], fresh[i] + 1.0, 1e-12);
}

TEST(KTQuatAdaptor, HeldCoordinatesAreReplacedAndKeptApartFromTheCallersArray) {
  Overlap o(false);
  std::vector<double> coords = KTTest::Coords(Ligands()[1]);
  // Shifts x, y and z by 0.5, 1.5 and 2.5, since the coordinates come three per atom.
  for (std::size_t i = 0; i < coords.size(); ++i)
    coords[i] += 0.5 + i % 3;
  ASSERT_TRUE(o.adaptor.SetCoords(coords.data()));
  const double identity[7] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const double atReference = o.adaptor(identity);
  // At the identity, the adaptor evaluates the coordinates handed to SetCoords.
  EXPECT_DOUBLE_EQ(atReference, o.func(coords.data()));

  // Writing moved coordinates into the array the fit came from (as the
  // overlay driver does) leaves the held fit alone.
  ASSERT_TRUE(o.adaptor.TransformCoords(kVariables[4].data(), coords.data()));
  EXPECT_DOUBLE_EQ(o.adaptor(identity), atReference);
}

TEST(KTQuatAdaptor, ZeroQuaternionStandsForNoRotation) {
  Overlap o(true);
  const double zero[7] = {0.0, 0.0, 0.0, 0.0, 0.1, 0.2, 0.3};
  const double identity[7] = {1.0, 0.0, 0.0, 0.0, 0.1, 0.2, 0.3};
  // A zero quaternion or a NaN translation fails the validity check.
  EXPECT_FALSE(o.adaptor.CheckVariablesValidity(zero));
  EXPECT_TRUE(o.adaptor.CheckVariablesValidity(identity));
  const double nan[7] = {1.0, 0.0, 0.0, 0.0, std::nan(""), 0.0, 0.0};
  EXPECT_FALSE(o.adaptor.CheckVariablesValidity(nan));

  std::vector<double> gZero(7, 0.0), gIdentity(7, 0.0);
  // In evaluation, the zero quaternion behaves as the identity: the same value, a zero quaternion
  // gradient and the same translation gradient.
  EXPECT_DOUBLE_EQ(o.adaptor(zero, gZero.data()), o.adaptor(identity, gIdentity.data()));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gZero[i], 0.0);
  for (int i = 4; i < 7; ++i)
    EXPECT_DOUBLE_EQ(gZero[i], gIdentity[i]);

  KTTest::CapturedReports reports;
  std::vector<double> a(o.adaptor.NumCoords()), b(o.adaptor.NumCoords());
  // TransformCoords returns false for the zero quaternion, yet it still writes the unrotated
  // coordinates, so a equals b.
  EXPECT_FALSE(o.adaptor.TransformCoords(zero, a.data()));
  EXPECT_TRUE(reports.Contains("KTQuatAdaptor::TransformCoords: quaternion (0, 0, 0, 0) is no rotation"))
      << reports.All();
  ASSERT_TRUE(o.adaptor.TransformCoords(identity, b.data()));
  EXPECT_EQ(a, b) << "written unrotated";
}

TEST(KTQuatAdaptor, SetsTheFunctionUpOnlyWhenAskedAndDeletesItOnlyWhenOwned) {
  const KTChem::KTMol& ref = Ligands()[0];
  const KTChem::KTMol& fit = Ligands()[1];
  KTTest::CapturedReports reports;
  {
    KTShape::KTExactShapeFunc func;
    func.SetupRef(ref);
    // The third argument is false, so Setup does not set the function up. The function has seen
    // only the reference, so it reports 0 variables and Setup is refused.
    KTQuatAdaptor adaptor(&func, false, false);
    EXPECT_FALSE(adaptor.Setup(fit)) << "the function was never set up";
    EXPECT_TRUE(reports.Contains("KTQuatAdaptor::Setup: the function has 0 variables")) << reports.All();
    func.Setup(fit);
    EXPECT_TRUE(adaptor.Setup(fit));
    // The coordinate array covers 3 * GetMaxAtomIdx entries.
    EXPECT_EQ(adaptor.NumCoords(), 3 * fit.GetMaxAtomIdx());
  }

  // Tracked records its own destruction, which shows whether the adaptor deleted it.
  struct Tracked : KTShape::KTExactShapeFunc {
    bool* deleted;
    explicit Tracked(bool* flag) : deleted(flag) {}
    ~Tracked() override { *deleted = true; }
  };
  bool deleted = false;
  Tracked kept(&deleted);
  { KTQuatAdaptor borrowing(&kept, false, true); }
  EXPECT_FALSE(deleted);
  { KTQuatAdaptor owning(new Tracked(&deleted), true, true); }
  EXPECT_TRUE(deleted);
}

TEST(KTQuatAdaptor, BadInputIsReportedAndRefused) {
  KTTest::CapturedReports reports;
  // A null function is reported at construction. The adaptor then returns 0 from evaluation and
  // refuses Setup.
  KTQuatAdaptor none(nullptr, false, true);
  EXPECT_TRUE(reports.Contains("KTQuatAdaptor: no function given")) << reports.All();
  const double identity[7] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double grad[7] = {};
  EXPECT_EQ(none(identity, grad), 0.0);
  EXPECT_FALSE(none.Setup(Ligands()[1]));
  std::unique_ptr<KTSystem::KTIterBase<KTOpt::KTFComponent>> components(none.GetFComponents(identity));
  // Even without a function, GetFComponents returns a non-null iterator, which the unique_ptr
  // deletes here.
  ASSERT_NE(components, nullptr);

  KTShape::KTExactShapeFunc func;
  KTQuatAdaptor adaptor(&func, false, true);
  const double xyz[3] = {0.0, 0.0, 0.0};
  // SetCoords is refused before Setup and refused for null, and each refusal is reported.
  EXPECT_FALSE(adaptor.SetCoords(xyz));
  EXPECT_TRUE(reports.Contains("KTQuatAdaptor::SetCoords: no fit molecule; call Setup first")) << reports.All();
  ASSERT_TRUE(adaptor.Setup(Ligands()[1]));
  EXPECT_FALSE(adaptor.SetCoords(nullptr));
  EXPECT_TRUE(reports.Contains("KTQuatAdaptor::SetCoords: null coordinates")) << reports.All();
  // A null output array and a null variable array are both refused.
  EXPECT_FALSE(adaptor.TransformCoords(identity, nullptr));
  EXPECT_FALSE(adaptor.CheckVariablesValidity(nullptr));
}
