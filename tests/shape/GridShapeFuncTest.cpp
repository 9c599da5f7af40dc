#include "TestSupport.h"

#include "ktshape/grid.h"
#include "ktshape/prep.h"
#include "ktshape/query.h"
#include "platform/chem/Geometry.h"
#include "platform/system/Gaussian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace KTShape;

namespace {

// A rigid motion of a molecule: rotation by angle (degrees) about an axis
// through its bounding-box centre, then a shift.
KTChem::KTMol Moved(const KTChem::KTMol& mol, const double axis[3], double degrees, const double shift[3]) {
  KTChem::KTMol moved(mol);
  float centre[3], extents[3];
  KTChem::KTGetCenterAndExtents(moved, centre, extents);
  const double toOrigin[3] = {-centre[0], -centre[1], -centre[2]};
  const double back[3] = {centre[0] + shift[0], centre[1] + shift[1], centre[2] + shift[2]};
  const double half = 0.5 * degrees * 3.14159265358979323846 / 180.0;
  const double norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double s = std::sin(half) / norm;
  KTChem::KTTranslate(moved, toOrigin);
  KTChem::KTRotate(moved, KTChem::KTQuaternion(std::cos(half), axis[0] * s, axis[1] * s, axis[2] * s));
  KTChem::KTTranslate(moved, back);
  return moved;
}

// Shape Tanimoto of fit against ref, as the function reports it.
float Tanimoto(KTShapeFunc& f, const KTChem::KTMolBase& ref, const KTChem::KTMolBase& fit) {
  KTOverlapResults r;
  EXPECT_TRUE(f.SetupRef(ref));
  EXPECT_TRUE(f.Overlap(fit, r));
  return r.GetShapeTanimoto();
}

// A query holding the heavy atoms of a molecule as explicit carbon
// Gaussians, as written query files do.
KTShapeQuery CarbonQuery(const KTChem::KTMolBase& mol) {
  const KTShapeOptions shape;
  KTShapeQuery query;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() == 0)
      continue;
    float p[3];
    mol.GetCoords(atom, p);
    EXPECT_TRUE(query.AddShapeGaussian(KTSystem::KTGaussianBase(p[0], p[1], p[2], 2.7, shape.GetCarbonWidth())));
  }
  return query;
}

KTShapeGridOptions GridOptions(unsigned derivType) {
  KTShapeGridOptions options;
  EXPECT_TRUE(options.SetDerivType(derivType));
  return options;
}

} // namespace

/// The CDK2 crystal ligands, prepared once (hydrogens suppressed, colour
/// atoms added).
class KTGridShapeFuncTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ligands_ = new std::vector<KTChem::KTMol>(KTTest::ReadMolecules("cdk2.sdf", 12));
    KTOverlapPrep prep;
    for (KTChem::KTMol& mol : *ligands_)
      prep.Prep(mol);
  }
  static void TearDownTestSuite() {
    delete ligands_;
    ligands_ = nullptr;
  }
  static const std::vector<KTChem::KTMol>& Ligands() { return *ligands_; }

private:
  static std::vector<KTChem::KTMol>* ligands_;
};

std::vector<KTChem::KTMol>* KTGridShapeFuncTest::ligands_ = nullptr;

TEST_F(KTGridShapeFuncTest, TanimotoWithinOnePercentOfExactAtCrystalAndMovedPoses) {
  ASSERT_EQ(Ligands().size(), 12u);
  KTGridShapeFunc grid;
  KTExactShapeFunc exact;
  const double axes[3][3] = {{1, 0, 0}, {0.3, 1, -0.5}, {-1, 0.7, 0.2}};
  const double shifts[3][3] = {{0.3, 0, 0}, {-0.2, 0.4, 0.1}, {0.25, -0.25, -0.5}};
  for (std::size_t i = 0; i + 1 < Ligands().size(); ++i) {
    const KTChem::KTMol& ref = Ligands()[i];
    std::vector<KTChem::KTMol> poses = {Ligands()[i + 1]};
    for (int m = 0; m < 3; ++m)
      poses.push_back(Moved(Ligands()[i + 1], axes[m], 8.0 * (m + 1), shifts[m]));
    for (std::size_t p = 0; p < poses.size(); ++p) {
      const float expected = Tanimoto(exact, ref, poses[p]);
      const float actual = Tanimoto(grid, ref, poses[p]);
      EXPECT_NEAR(actual, expected, 0.01 * expected) << ref.GetTitle() << " pose " << p;
      EXPECT_GT(expected, 0.1) << "the poses still overlap";
    }
  }
}

TEST_F(KTGridShapeFuncTest, ReferenceAgainstItselfScoresExactlyOne) {
  for (const KTChem::KTMol& mol : Ligands()) {
    KTGridShapeFunc f;
    EXPECT_EQ(Tanimoto(f, mol, mol), 1.0f) << mol.GetTitle();
    // The grid's self-overlap replaces the exact one for the reference.
    KTExactShapeFunc exact;
    exact.SetupRef(mol);
    EXPECT_NEAR(f.GetRefSelfOverlap(), exact.GetRefSelfOverlap(), 0.01 * exact.GetRefSelfOverlap());
  }
}

// Largest gradient component, and largest deviations from central
// differences of the value (interpolated derivatives) and from the
// interpolated derivatives (nearest-corner ones), of fit against ref.
//
// Inside one cell the trilinear value is linear along each axis, so a
// central difference whose two points stay in that cell is its exact
// derivative: the mean slope across the cell. The interpolated derivative
// channels match that slope to O(h^2) at the middle of the cell along the
// axis differentiated, and drift from it by (f - 1/2) h d2V/dx2 elsewhere.
// So, for each axis in turn, every fit atom is placed at the fraction 0.5 of
// the cell that holds it along that axis and at 0.3 and 0.7 along the other
// two (at least 0.3 h from every face), and stepped by 0.2 h along that
// axis: no difference crosses a face. The nearest-corner channels there are
// the derivative half a cell away, O(h) from the interpolated ones.
namespace {

struct GradientErrors {
  double largest = 0.0, interpolated = 0.0, nearest = 0.0;
};

GradientErrors MeasureGradients(const KTChem::KTMolBase& ref, const KTChem::KTMolBase& fit, unsigned scoreType,
                                double spacing) {
  KTShapeOptions shape;
  shape.SetScoreType(scoreType);
  KTShapeGridOptions interpolatedOptions = GridOptions(KTDerivativeType::Interpolated);
  KTShapeGridOptions nearestOptions = GridOptions(KTDerivativeType::NearestValue);
  EXPECT_TRUE(interpolatedOptions.SetGridSpacing(spacing));
  EXPECT_TRUE(nearestOptions.SetGridSpacing(spacing));
  KTGridShapeFunc interpolated(shape, interpolatedOptions), nearest(shape, nearestOptions);
  for (KTGridShapeFunc* f : {&interpolated, &nearest}) {
    EXPECT_TRUE(f->SetupRef(ref));
    EXPECT_TRUE(f->Setup(fit));
  }
  const KTShapeGrid& grid = interpolated.GetGrid();
  const double h = grid.GetSpacing();
  const double mid[3] = {grid.GetXMid(), grid.GetYMid(), grid.GetZMid()};
  const unsigned dims[3] = {grid.GetXDim(), grid.GetYDim(), grid.GetZDim()};
  const double fractions[3][3] = {{0.5, 0.3, 0.7}, {0.3, 0.5, 0.7}, {0.3, 0.7, 0.5}};
  const std::vector<unsigned>& offsets = interpolated.GetFitMol().GetIntcVector();
  GradientErrors errors;
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<double> x = KTTest::Coords(fit);
    for (unsigned o : offsets)
      for (int a = 0; a < 3; ++a) {
        const double half = 0.5 * (dims[a] - 1.0);
        const double cell = std::floor((x[o + a] - mid[a]) / h + half);
        x[o + a] = mid[a] + (cell + fractions[axis][a] - half) * h;
      }
    std::vector<double> gradI(x.size(), 0.0), gradN(x.size(), 0.0);
    const double value = interpolated(x.data(), gradI.data());
    EXPECT_EQ(nearest(x.data(), gradN.data()), value) << "the value does not depend on the derivative type";
    EXPECT_LT(value, 0.0);
    const double step = 0.2 * h;
    for (unsigned o : offsets) {
      const unsigned v = o + axis;
      const double keep = x[v];
      x[v] = keep + step;
      const double plus = interpolated(x.data());
      x[v] = keep - step;
      const double minus = interpolated(x.data());
      x[v] = keep;
      const double numeric = (plus - minus) / (2 * step);
      errors.largest = std::max(errors.largest, std::fabs(numeric));
      errors.interpolated = std::max(errors.interpolated, std::fabs(gradI[v] - numeric));
      errors.nearest = std::max(errors.nearest, std::fabs(gradN[v] - gradI[v]));
    }
  }
  return errors;
}

} // namespace

TEST_F(KTGridShapeFuncTest, GradientsAgreeWithDifferencesOfTheInterpolatedValue) {
  for (unsigned scoreType : {KTScoreType::Overlap, KTScoreType::Tanimoto}) {
    SCOPED_TRACE(scoreType);
    const GradientErrors coarse = MeasureGradients(Ligands()[0], Ligands()[1], scoreType, 0.25);
    const GradientErrors fine = MeasureGradients(Ligands()[0], Ligands()[1], scoreType, 0.125);
    ASSERT_GT(coarse.largest, 0.0);
    EXPECT_LT(coarse.interpolated, 0.015 * coarse.largest);
    EXPECT_LT(coarse.nearest, 0.25 * coarse.largest);
    // Halving the spacing quarters an interpolation error (a wrong weight or
    // sign would not shrink at all) and halves the nearest-corner offset.
    EXPECT_LT(fine.interpolated, 0.35 * coarse.interpolated);
    EXPECT_LT(fine.nearest, 0.6 * coarse.nearest);
  }
}

TEST_F(KTGridShapeFuncTest, QueryGaussiansOfCarbonWidthAreScoredLikeAtoms) {
  // Query Gaussians carry no grid amplitude of their own.
  const KTShapeQuery query = CarbonQuery(Ligands()[2]);
  KTGridShapeFunc grid;
  KTExactShapeFunc exact;
  ASSERT_TRUE(grid.SetupRef(query));
  ASSERT_TRUE(exact.SetupRef(query));
  EXPECT_EQ(grid.GetRefSelfOverlap(), exact.GetRefSelfOverlap()) << "a query keeps the container's self-overlap";
  for (std::size_t i = 3; i < 6; ++i) {
    KTOverlapResults g, e;
    ASSERT_TRUE(grid.Overlap(Ligands()[i], g));
    ASSERT_TRUE(exact.Overlap(Ligands()[i], e));
    EXPECT_NEAR(g.GetOverlap(), e.GetOverlap(), 0.01 * e.GetOverlap());
    EXPECT_GT(e.GetShapeTanimoto(), 0.2f);
  }
}

TEST_F(KTGridShapeFuncTest, RefusedReferencesAreNeverScoredAgainstAnOldGrid) {
  KTShapeOptions dual;
  ASSERT_TRUE(dual.SetRadiiApprox(KTOverlapRadii::Dual));
  KTTest::CapturedReports reports;
  {
    KTGridShapeFunc checked(dual);
    EXPECT_TRUE(reports.Contains("RadiiApproximation must be KTOverlapRadii::Carbon for the KTGridShapeFunc."));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  }
  reports.Clear();
  for (const KTShapeOptions& shape : {KTShapeOptions(), dual}) {
    KTGridShapeFunc unchecked(shape, KTShapeGridOptions());
    KTGridShapeFunc fromGrid{KTShapeGridOptions()};
    EXPECT_EQ(fromGrid.GetShapeOptions().GetRadiiApprox(), KTOverlapRadii::Carbon);
  }
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();

  const KTChem::KTMol& ref = Ligands()[0];
  const std::vector<double> x = KTTest::Coords(ref);

  // A container of Bondi-radius Gaussians is refused before anything changes.
  KTGridShapeFunc f;
  ASSERT_TRUE(f.SetupRef(ref));
  ASSERT_TRUE(f.Setup(ref));
  const double before = f(x.data());
  KTChem::KTMol bondi(ref);
  KTOverlapPrep prep;
  prep.Initialize(dual);
  prep.Prep(bondi);
  KTShapeInquiry inquiry(dual);
  inquiry.Setup(bondi);
  EXPECT_FALSE(f.SetupRef(inquiry));
  EXPECT_TRUE(reports.Contains("Cannot use a query with gaussians as reference system with grid shape"));
  EXPECT_EQ(f(x.data()), before);

  // A molecule refused by the grid after the container took it in (Bondi
  // radii, allowed by the two-option constructor) leaves an empty grid,
  // not the previous reference's.
  KTGridShapeFunc unchecked(dual, KTShapeGridOptions());
  ASSERT_TRUE(unchecked.SetupRef(CarbonQuery(ref))) << "carbon Gaussians are fine";
  ASSERT_GT(unchecked.GetGrid().Volume(x.data()), 1.0);
  reports.Clear();
  EXPECT_FALSE(unchecked.SetupRef(bondi));
  EXPECT_TRUE(reports.Contains("Cannot use a query with gaussians as reference system with grid shape"));
  EXPECT_EQ(unchecked.GetGrid().GetSize(), 0u);
  EXPECT_EQ(unchecked.GetGrid().Volume(x.data()), 0.0);
}

TEST_F(KTGridShapeFuncTest, CopiesKeepGridOptionsAndNeedTheirReferenceAgain) {
  KTShapeGridOptions options = GridOptions(KTDerivativeType::Interpolated);
  ASSERT_TRUE(options.SetGridSpacing(0.4));
  KTGridShapeFunc f(options);
  const KTChem::KTMol& mol = Ligands()[4];
  ASSERT_TRUE(f.SetupRef(mol));
  ASSERT_TRUE(f.Setup(mol));
  const std::vector<double> x = KTTest::Coords(mol);
  const double value = f(x.data());

  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  auto& grid = dynamic_cast<KTGridShapeFunc&>(*copy);
  EXPECT_EQ(grid.GetGridOptions().GetGridSpacing(), 0.4);
  EXPECT_EQ(grid.GetGridOptions().GetDerivType(), KTDerivativeType::Interpolated);
  EXPECT_EQ(grid.GetGrid().GetSize(), 0u);
  EXPECT_EQ(grid.GetRefSelfOverlap(), f.GetRefSelfOverlap());
  ASSERT_TRUE(grid.SetupRef(mol));
  ASSERT_TRUE(grid.Setup(mol));
  EXPECT_EQ((*copy)(x.data()), value);
  EXPECT_EQ(grid.GetGrid().GetSpacing(), 0.4f);
}

TEST_F(KTGridShapeFuncTest, DensityGridReferencesKeepTheirOwnSelfOverlap) {
  KTSystem::KTScalarGrid density(5, 5, 5, 0.5f, 1.0f, 2.0f, 3.0f);
  density.SetValue(2, 2, 2, 1.0f);
  density.SetValue(3, 2, 2, 0.5f);
  KTGridShapeFunc f;
  ASSERT_TRUE(f.SetupRef(density));
  EXPECT_DOUBLE_EQ(f.GetRefSelfOverlap(), (1.0 + 0.25) * 0.125);
  EXPECT_GT(f.GetGrid().GetSize(), 0u);

  KTExactShapeFunc exact;
  KTTest::CapturedReports reports;
  EXPECT_FALSE(exact.SetupRef(density)) << "only the grid function takes density references";
}
