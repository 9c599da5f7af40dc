/*
 * Tests the analytic shape overlap function against the exact one, the proxy grid that lists
 * nearby Gaussians, the analytic options, and the analytic colour evaluator. Exact functions and
 * plain pair sums serve as ground truth: without the proxy grid, or with a cutoff wide enough,
 * values and gradients must match, and with the default cutoff they must stay close. Helpers move
 * a pose rigidly about its centroid, compare an analytic gradient with central differences, and
 * build options. The AnalyticOnLigands fixture loads twelve prepared CDK2 ligands once for the
 * whole suite.
 */
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/analytic.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

using namespace KTShape;

namespace {

std::vector<KTChem::KTMol> PreparedCDK2(std::size_t count) { return KTTest::PreparedMolecules("cdk2.sdf", count); }

// A rigid motion of a pose: rotation by angle (radians) about an axis
// through the centroid, then a translation.
struct Motion {
  // Any non-zero axis; Moved normalises it. Angle in radians, shift in Angstrom.
  double axis[3];
  double angle;
  double shift[3];
};

// Takes the coordinates by value and returns the moved copy; x holds x, y, z per atom.
std::vector<double> Moved(std::vector<double> x, const Motion& m) {
  const std::size_t n = x.size() / 3;
  double centre[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a)
      centre[a] += x[3 * i + a] / n;
  const double len = std::sqrt(m.axis[0] * m.axis[0] + m.axis[1] * m.axis[1] + m.axis[2] * m.axis[2]);
  const double u[3] = {m.axis[0] / len, m.axis[1] / len, m.axis[2] / len};
  const double c = std::cos(m.angle), s = std::sin(m.angle);
  for (std::size_t i = 0; i < n; ++i) {
    double* p = &x[3 * i];
    // Rotation by Rodrigues' formula about the unit axis through the centroid: v cos + (u x v) sin
    // + u (u.v)(1 - cos), then the shift. With angle 0 this is the original point plus the shift.
    const double v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int a = 0; a < 3; ++a)
      p[a] = centre[a] + v[a] * c + cross[a] * s + u[a] * dot * (1 - c) + m.shift[a];
  }
  return x;
}

// The crystal pose and small rigid motions of it (a few degrees, a few
// tenths of an Angstrom), as an optimiser visits near a good overlay.
const Motion smallMotions[] = {
    {{1, 0, 0}, 0.0, {0.0, 0.0, 0.0}},        {{1, 0, 0}, 0.09, {0.2, 0.0, 0.0}},
    {{0, 1, 1}, -0.12, {0.0, -0.3, 0.1}},     {{1, -1, 1}, 0.05, {0.35, 0.25, -0.2}},
    {{0.3, 1, -0.4}, 0.17, {-0.1, 0.1, 0.4}},
};

// Central differences of f at x against the gradient of g (the same
// function, or a piecewise-constant variant of it), tolerance relative to the
// largest gradient entry.
void ExpectGradientMatches(KTShapeFunc& g, KTShapeFunc& f, std::vector<double> x, double tolerance) {
  std::vector<double> grad(x.size(), 0.0);
  // g supplies the analytic gradient, and f is differenced with step h = 1e-5 on each variable in
  // turn.
  g(x.data(), grad.data());
  const double h = 1e-5;
  std::vector<double> numeric(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double keep = x[i];
    x[i] = keep + h;
    const double plus = f(x.data());
    x[i] = keep - h;
    const double minus = f(x.data());
    // Restores the variable so that each difference changes one coordinate only.
    x[i] = keep;
    numeric[i] = (plus - minus) / (2 * h);
  }
  double scale = 0.0;
  for (double d : numeric)
    scale = std::max(scale, std::fabs(d));
  // Near an optimum every derivative is close to 0 and the check would pass whatever the gradient;
  // the ASSERT only leaves this helper.
  ASSERT_GT(scale, 1e-4) << "the pose must be off the optimum for the check to mean anything";
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(grad[i], numeric[i], tolerance * scale) << "variable " << i;
}

KTAnalyticOptions Analytic(bool proxy, unsigned expType, double cutoff = 3.0) {
  KTAnalyticOptions options;
  options.SetUseProxyGrid(proxy);
  options.SetExpType(expType);
  options.SetProxyGridCutoff(cutoff);
  return options;
}

KTShapeOptions Scored(unsigned scoreType) {
  KTShapeOptions options;
  options.SetScoreType(scoreType);
  return options;
}

// A one-entry list pointing at g, which must outlive its use.
std::vector<KTGaussianPrivate*> OneGaussianAt(KTShapeGaussian& g) { return {&g}; }

} // namespace

// ------------------------------------------------------------------ options
// Any cutoff is an option value; the proxy grid bounds its cells and refuses
// a cutoff it cannot use when it is set up (tested below).
TEST(KTAnalyticOptions, DefaultsAndAnyCutoff) {
  // Cutoffs of any value are accepted, but NaN and an unknown exponential type are refused.
  KTAnalyticOptions options;
  EXPECT_EQ(options.GetTitle(), "Analytic Options");
  EXPECT_TRUE(options.GetUseProxyGrid());
  EXPECT_EQ(options.GetProxyGridCutoff(), 3.0);
  EXPECT_EQ(options.GetExpType(), KTExponentialType::Standard);
  ASSERT_TRUE(options.SetFromString("-expType", "tabulated"));
  EXPECT_EQ(options.GetExpType(), KTExponentialType::Tabulated);

  for (double cutoff : {0.0, -3.0, 0.25, 0.49, 50.5, 1e9}) {
    EXPECT_TRUE(options.SetProxyGridCutoff(cutoff)) << cutoff;
    EXPECT_EQ(options.GetProxyGridCutoff(), cutoff);
  }
  KTTest::CapturedReports reports;
  // A refused value leaves the previous cutoff, 1e9, in place.
  EXPECT_FALSE(options.SetProxyGridCutoff(std::nan("")));
  EXPECT_EQ(options.GetProxyGridCutoff(), 1e9);
  EXPECT_FALSE(options.SetExpType(2));
}

// A cutoff wider than the molecules makes every pair a neighbour, and one the
// proxy grid cannot use is reported and leaves every pair visited: either way
// the analytic function is the exact one.
TEST(KTAnalyticShapeFunc, WideCutoffsAreExactAndUnusableOnesAreReported) {
  // Compares wide and unusable cutoffs with the exact function on the same pair and pose.
  const std::vector<KTChem::KTMol> mols = PreparedCDK2(2);
  const std::vector<double> x = KTTest::Coords(mols[1]);
  KTExactShapeFunc exact;
  exact.SetupRef(mols[0]);
  exact.Setup(mols[1]);
  for (double cutoff : {100.0, 1e9}) {
    KTAnalyticShapeFunc wide(KTShapeOptions(), Analytic(true, KTExponentialType::Standard, cutoff));
    wide.SetupRef(mols[0]);
    wide.Setup(mols[1]);
    EXPECT_NEAR(wide(x.data()), exact(x.data()), 1e-12) << cutoff;
  }
  KTTest::CapturedReports reports;
  // A cutoff of 0 cannot set up the grid; it is reported, and every pair is visited, so the value
  // is still exact.
  KTAnalyticShapeFunc unusable(KTShapeOptions(), Analytic(true, KTExponentialType::Standard, 0.0));
  unusable.SetupRef(mols[0]);
  unusable.Setup(mols[1]);
  EXPECT_NEAR(unusable(x.data()), exact(x.data()), 1e-12);
  EXPECT_TRUE(reports.Contains("is not a positive number")) << reports.All();
}

// ------------------------------------------------------------------ proxy grid
TEST(KTProxyGrid, SingleGaussianAtTheOrigin) {
  // One Gaussian and cutoff 3: the box is the centre plus or minus the cutoff, two cells of 3 per
  // axis, 8 cells.
  const double origin[3] = {0.0, 0.0, 0.0};
  KTShapeGaussian g(2.7, 0.8, origin);
  KTProxyGrid grid(3.0);
  ASSERT_TRUE(grid.Setup(OneGaussianAt(g)));
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(grid.GetMinCorner()[a], -3.0);
    EXPECT_EQ(grid.GetMaxCorner()[a], 3.0);
    EXPECT_EQ(grid.GetDims()[a], 2);
    EXPECT_EQ(grid.GetCellSize()[a], 3.0);
  }
  ASSERT_EQ(grid.GetNumCells(), 8u);

  struct Probe {
    double p[3];
    bool sees;
  };
  // Cells come from truncating (p - lower corner) / cell size. For -3.5 that is -0.17, truncated
  // to cell 0; for -5.9 it is -0.97, still 0; for -6.0 it is exactly -1, outside. The corner at
  // 3.0 gives index 2, past the last cell.
  const Probe probes[] = {
      {{0.0, 0.0, 0.0}, true},    {{-2.9, 2.9, -2.9}, true},   {{2.999, 2.999, 2.999}, true},
      {{3.5, 0.0, 0.0}, false},   {{0.0, 3.0, 0.0}, false}, // the upper corner is outside
      {{-3.5, 0.0, 0.0}, true}, // less than a cell below the lower corner: truncated into cell 0
      {{0.0, 0.0, -5.9}, true},   {{0.0, 0.0, -6.0}, false},   {{0.0, std::nan(""), 0.0}, false},
      {{1e300, 0.0, 0.0}, false}, {{-1e300, 0.0, 0.0}, false},
  };
  for (const Probe& probe : probes) {
    const KTIndexRange seen = grid.GetIntcIndices(probe.p);
    if (probe.sees) {
      ASSERT_EQ(seen.size(), 1u) << probe.p[0] << " " << probe.p[1] << " " << probe.p[2];
      EXPECT_EQ(seen[0], 0u);
    } else {
      EXPECT_TRUE(seen.empty()) << probe.p[0] << " " << probe.p[1] << " " << probe.p[2];
    }
  }
}

// Every Gaussian within one cutoff of a point on every axis must be listed,
// once, and nothing beyond two cells: probed on a lattice over a real
// ligand's box at several cutoffs.
TEST(KTProxyGrid, ListsEveryGaussianWithinTheCutoffOnEachAxis) {
  // Probes a lattice of points in the grid box at four cutoffs and checks every Gaussian against
  // each point.
  const KTChem::KTMol mol = PreparedCDK2(1)[0];
  KTShapeOptions shapeOptions;
  KTShapeInquiry inquiry(shapeOptions);
  inquiry.Setup(mol);
  const std::vector<KTGaussianPrivate*>& gaussians = inquiry.GetGaussians();
  for (double cutoff : {0.5, 1.7, 3.0, 8.0}) {
    KTProxyGrid grid(cutoff);
    ASSERT_TRUE(grid.Setup(gaussians));
    const auto& lo = grid.GetMinCorner();
    const auto& hi = grid.GetMaxCorner();
    const auto& size = grid.GetCellSize();
    for (int a = 0; a < 3; ++a)
      EXPECT_GE(size[a], cutoff);
    // 0.37 is not a divisor of the cell sizes, so lattice points fall at varied places within
    // cells.
    const double step = 0.37;
    std::size_t probed = 0;
    for (double x = lo[0] + 0.01; x < hi[0]; x += step)
      for (double y = lo[1] + 0.01; y < hi[1]; y += step)
        for (double z = lo[2] + 0.01; z < hi[2]; z += step, ++probed) {
          const double p[3] = {x, y, z};
          const KTIndexRange seen = grid.GetIntcIndices(p);
          // A set of the listed indices; a size mismatch means a Gaussian was listed twice.
          const std::set<unsigned> unique(seen.begin(), seen.end());
          ASSERT_EQ(unique.size(), seen.size()) << "no Gaussian listed twice";
          for (unsigned i = 0; i < gaussians.size(); ++i) {
            // farthest is the largest per-axis distance; cells is that distance in cell units,
            // taken as the worst over the axes.
            double farthest = 0.0, cells = 0.0;
            for (int a = 0; a < 3; ++a) {
              const double d = std::fabs(gaussians[i]->center[a] - p[a]);
              farthest = std::max(farthest, d);
              cells = std::max(cells, d / size[a]);
            }
            const bool listed = unique.count(i) > 0;
            // Within the cutoff on every axis means it must be listed.
            ASSERT_TRUE(listed || farthest > cutoff) << "cutoff " << cutoff << ", Gaussian " << i << " at " << farthest;
            // Listed means less than two cells away on every axis.
            ASSERT_TRUE(!listed || cells < 2.0) << "cutoff " << cutoff << ", Gaussian " << i;
          }
        }
    // Guards against a degenerate lattice that would check almost nothing.
    EXPECT_GT(probed, 1000u);
  }
}

TEST(KTProxyGrid, AbsurdSpacingsGetBoundedCoarserCells) {
  const KTChem::KTMol mol = PreparedCDK2(1)[0];
  KTShapeOptions shapeOptions;
  KTShapeInquiry inquiry(shapeOptions);
  inquiry.Setup(mol);
  // Centres 1e7 Angstrom apart, where cells of the cutoff's size would be far too many.
  const double c0[3] = {0.0, 0.0, 0.0}, c1[3] = {1e7, -1e7, 3e6};
  KTShapeGaussian near(2.7, 0.8, c0), far(2.7, 0.8, c1);
  const std::vector<KTGaussianPrivate*> spread = {&near, &far};

  struct Case {
    const char* name;
    double cutoff;
    const std::vector<KTGaussianPrivate*>* gaussians;
  };
  const Case cases[] = {
      {"a tiny cutoff on a ligand", 1e-4, &inquiry.GetGaussians()},
      {"Gaussians 1e7 Angstrom apart", 3.0, &spread},
  };
  // In both cases setup still succeeds, with coarser cells and a "would need" report, and the cell
  // count stays within GetMaxCells.
  for (const Case& c : cases) {
    KTTest::CapturedReports reports;
    KTProxyGrid grid(c.cutoff);
    ASSERT_TRUE(grid.Setup(*c.gaussians)) << c.name;
    EXPECT_LE(grid.GetNumCells(), KTProxyGrid::GetMaxCells()) << c.name;
    EXPECT_TRUE(reports.Contains("would need")) << c.name << reports.All();
    // A Gaussian probed at its own centre is always within the cutoff of itself, so the list
    // cannot be empty.
    for (const KTGaussianPrivate* g : *c.gaussians) {
      const KTIndexRange seen = grid.GetIntcIndices(g->center);
      EXPECT_FALSE(seen.empty()) << c.name << ": a Gaussian always sees itself";
    }
  }
}

TEST(KTProxyGrid, RefusesBadCutoffsAndCentresWithAnEmptyGrid) {
  const double origin[3] = {0.0, 0.0, 0.0};
  const double nowhere[3] = {0.0, std::numeric_limits<double>::infinity(), 0.0};
  const double faraway[3] = {0.0, 1e17, 0.0}, offside[3] = {1.0, 2.0, 3.0};
  KTShapeGaussian good(2.7, 0.8, origin), bad(2.7, 0.8, nowhere), far(2.7, 0.8, faraway), off(2.7, 0.8, offside);
  const std::vector<KTGaussianPrivate*> fine = {&good}, broken = {&good, &bad}, huge = {&good, &far}, one = {&off};
  struct Case {
    double cutoff;
    const std::vector<KTGaussianPrivate*>* gaussians;
    const char* message;
  };
  // Non-positive or NaN cutoffs, a non-finite centre, and cutoffs too small for the spread of
  // centres all fail. The last two cases fail here rather than getting coarser cells as above.
  const Case cases[] = {
      {0.0, &fine, "KTProxyGrid::Setup: cutoff 0 is not a positive number"},
      {-3.0, &fine, "KTProxyGrid::Setup: cutoff -3 is not a positive number"},
      {std::nan(""), &fine, "is not a positive number"},
      {3.0, &broken, "KTProxyGrid::Setup: Gaussian 1 has a non-finite centre"},
      {1e-300, &one, "KTProxyGrid::Setup: cutoff 1e-300 is too small for centres"},
      {3.0, &huge, "KTProxyGrid::Setup: cutoff 3 is too small for centres"},
  };
  for (const Case& c : cases) {
    KTTest::CapturedReports reports;
    KTProxyGrid grid(c.cutoff);
    EXPECT_FALSE(grid.Setup(*c.gaussians));
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
    // A failed setup leaves no cells, so every lookup is empty.
    EXPECT_EQ(grid.GetNumCells(), 0u);
    EXPECT_TRUE(grid.GetIntcIndices(origin).empty());
  }
  // No Gaussians at all is a successful setup that lists nothing.
  KTProxyGrid empty(3.0);
  EXPECT_TRUE(empty.Setup({}));
  EXPECT_TRUE(empty.GetIntcIndices(origin).empty());
}

// ------------------------------------------------------------------ shape function
class AnalyticOnLigands : public ::testing::Test {
protected:
  // Loaded once per suite and freed after it, so Ligand is valid only while tests of this suite
  // run.
  static void SetUpTestSuite() { ligands_ = new std::vector<KTChem::KTMol>(PreparedCDK2(12)); }
  static void TearDownTestSuite() {
    delete ligands_;
    ligands_ = nullptr;
  }
  static const KTChem::KTMol& Ligand(std::size_t i) { return (*ligands_)[i]; }
  static std::size_t NumLigands() { return ligands_->size(); }

private:
  static std::vector<KTChem::KTMol>* ligands_;
};
std::vector<KTChem::KTMol>* AnalyticOnLigands::ligands_ = nullptr;

// Without the proxy grid, the analytic value and gradient must equal the exact ones bit for bit,
// over five ligand pairs, each small motion and both score types.
TEST_F(AnalyticOnLigands, WithoutProxyGridItIsTheExactFunctionBitForBit) {
  for (unsigned scoreType : {KTScoreType::Tanimoto, KTScoreType::Overlap}) {
    KTAnalyticShapeFunc analytic(Scored(scoreType), Analytic(false, KTExponentialType::Standard));
    KTExactShapeFunc exact(Scored(scoreType));
    for (std::size_t i = 0; i + 1 < 6; ++i) {
      analytic.SetupRef(Ligand(i));
      exact.SetupRef(Ligand(i));
      analytic.Setup(Ligand(i + 1));
      exact.Setup(Ligand(i + 1));
      for (const Motion& m : smallMotions) {
        const std::vector<double> x = Moved(KTTest::Coords(Ligand(i + 1)), m);
        std::vector<double> ga(x.size(), 0.0), ge(x.size(), 0.0);
        ASSERT_EQ(analytic(x.data(), ga.data()), exact(x.data(), ge.data())) << "pair " << i;
        ASSERT_EQ(ga, ge) << "pair " << i;
      }
    }
  }
}

// A reference container holding grid Gaussians as well (as a query with a
// grid gives): the grid points count in the analytic sum as in the exact one.
TEST_F(AnalyticOnLigands, GridGaussiansOfTheReferenceCountAsInTheExactFunction) {
  KTShapeOptions shapeOptions = Scored(KTScoreType::Overlap);
  KTShapeInquiry reference(shapeOptions);
  KTSystem::KTScalarGrid grid(6, 6, 6, 1.0f);
  const std::vector<double> centre = KTTest::Coords(Ligand(0));
  // KTTest::Coords holds x, y, z per atom, so the grid is centred on the first atom, not on the
  // centroid.
  ASSERT_TRUE(grid.SetMid(static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2])));
  for (unsigned k = 0; k < 6; ++k)
    grid.SetValue(k, 2, 5 - k, 0.25f * (k + 1));
  reference.Setup(grid);
  reference.Add(Ligand(0));
  // The reference must really hold grid Gaussians for the test to mean anything.
  ASSERT_FALSE(reference.GetGridGaussians().empty());

  for (bool proxy : {false, true}) {
    KTAnalyticShapeFunc analytic(shapeOptions, Analytic(proxy, KTExponentialType::Standard, 50.0));
    KTExactShapeFunc exact(shapeOptions);
    analytic.SetupRef(reference);
    exact.SetupRef(reference);
    analytic.Setup(Ligand(1));
    exact.Setup(Ligand(1));
    const std::vector<double> x = KTTest::Coords(Ligand(1));
    if (proxy) {
      EXPECT_NEAR(analytic(x.data()), exact(x.data()), 1e-12 * std::fabs(exact(x.data())))
          << "a 50 Angstrom cell reaches every pair";
    } else {
      EXPECT_EQ(analytic(x.data()), exact(x.data()));
    }
  }
}

// With cutoffs of 0.5 and 3, some self pairs are dropped; the in-place self Tanimoto O/(A+B-O)
// still equals 1 only if the self overlaps are cut the same way as the overlap.
TEST_F(AnalyticOnLigands, SelfComparisonInPlaceScoresOneEvenWhenPairsAreCut) {
  for (unsigned expType : {KTExponentialType::Standard, KTExponentialType::Tabulated})
    for (double cutoff : {0.5, 3.0}) {
      KTAnalyticShapeFunc f(Analytic(true, expType, cutoff));
      for (std::size_t i = 0; i < 4; ++i) {
        const KTChem::KTMol& mol = Ligand(i);
        ASSERT_TRUE(f.SetupRef(mol));
        // The analytic reference self overlap must fall below the query's full one, showing that
        // pairs were cut.
        ASSERT_LT(f.GetRefSelfOverlap(), (1 - 1e-6) * f.GetQuery().GetSelfOverlap())
            << "the proxy grid drops pairs of " << mol.GetTitle() << " at cutoff " << cutoff;
        KTOverlapResults r;
        ASSERT_TRUE(f.Overlap(mol, r));
        EXPECT_EQ(r.GetShapeTanimoto(), 1.0f) << mol.GetTitle() << " at cutoff " << cutoff;
      }
    }
}

// The reference set after the fit must not disturb it: 3 variables per atom index, and the same
// value as setting up the other way round.
TEST_F(AnalyticOnLigands, SettingTheReferenceLeavesTheFitAlone) {
  KTAnalyticShapeFunc refFirst, fitFirst;
  refFirst.SetupRef(Ligand(0));
  refFirst.Setup(Ligand(1));
  fitFirst.Setup(Ligand(1));
  fitFirst.SetupRef(Ligand(0));
  EXPECT_EQ(fitFirst.NumVar(), 3 * Ligand(1).GetMaxAtomIdx());
  const std::vector<double> x = KTTest::Coords(Ligand(1));
  EXPECT_EQ(fitFirst(x.data()), refFirst(x.data()));
}

// The proxy grid drops pairs 3 to 7.5 Angstrom apart; on real ligand pairs,
// at the crystal poses and near them, that must not move the Tanimoto by
// more than half a percent.
TEST_F(AnalyticOnLigands, DefaultsStayWithinHalfAPercentOfExactNearCrystalPoses) {
  // Default analytic options (proxy grid on), compared with exact over all consecutive ligand
  // pairs and small motions.
  KTAnalyticShapeFunc analytic;
  KTExactShapeFunc exact;
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < NumLigands(); ++i) {
    analytic.SetupRef(Ligand(i));
    exact.SetupRef(Ligand(i));
    analytic.Setup(Ligand(i + 1));
    exact.Setup(Ligand(i + 1));
    for (const Motion& m : smallMotions) {
      const std::vector<double> x = Moved(KTTest::Coords(Ligand(i + 1)), m);
      KTOverlapResults ra, re;
      analytic.Overlap(x.data(), ra);
      exact.Overlap(x.data(), re);
      // A floor on the exact Tanimoto keeps the relative deviation from blowing up on near-empty
      // overlaps.
      ASSERT_GT(re.GetShapeTanimoto(), 0.2f);
      const double deviation = std::fabs(ra.GetShapeTanimoto() / re.GetShapeTanimoto() - 1.0);
      worst = std::max(worst, deviation);
      EXPECT_LE(deviation, 0.005) << Ligand(i).GetTitle() << " / " << Ligand(i + 1).GetTitle();
    }
  }
  // If nothing was ever cut, the bound above would prove nothing about the grid.
  EXPECT_GT(worst, 0.0) << "the proxy grid should cut some pairs";
}

TEST_F(AnalyticOnLigands, GradientMatchesCentralDifferences) {
  for (unsigned scoreType : {KTScoreType::Tanimoto, KTScoreType::Overlap}) {
    KTAnalyticShapeFunc f(Scored(scoreType), KTAnalyticOptions());
    f.SetupRef(Ligand(0));
    f.Setup(Ligand(1));
    // smallMotions[3] moves the fit off its crystal pose, so the gradient is not near zero.
    const std::vector<double> x = Moved(KTTest::Coords(Ligand(1)), smallMotions[3]);
    ExpectGradientMatches(f, f, x, 1e-6);
  }
}

// The table is constant over steps of 0.001 in the exponent, so finite
// differences of the tabulated function are 0 or spikes. Its gradient uses
// the analytic derivative with tabulated values, so it is compared with the
// standard function's differences; the table's relative error of about 1e-3
// per pair sets the tolerance.
TEST_F(AnalyticOnLigands, TabulatedGradientFollowsTheStandardFunction) {
  for (unsigned scoreType : {KTScoreType::Tanimoto, KTScoreType::Overlap}) {
    KTAnalyticShapeFunc tabulated(Scored(scoreType), Analytic(true, KTExponentialType::Tabulated));
    KTAnalyticShapeFunc standard(Scored(scoreType), KTAnalyticOptions());
    for (KTAnalyticShapeFunc* f : {&tabulated, &standard}) {
      f->SetupRef(Ligand(0));
      f->Setup(Ligand(1));
    }
    const std::vector<double> x = Moved(KTTest::Coords(Ligand(1)), smallMotions[3]);
    // Tabulated gradient against differences of the standard function, with a tolerance of 3e-3 of
    // the largest entry.
    ExpectGradientMatches(tabulated, standard, x, 3e-3);
  }
}

// The constructor taking only shape options reports one error unless the radii are Carbon; the
// two-argument constructor reports nothing and keeps the radii as given.
TEST(KTAnalyticShapeFunc, OnlyTheShapeOptionsConstructorDemandsCarbonRadii) {
  struct Case {
    unsigned radii;
    bool reported;
  };
  const Case cases[] = {{KTOverlapRadii::Carbon, false}, {KTOverlapRadii::Dual, true}, {KTOverlapRadii::All, true}};
  for (const Case& c : cases) {
    KTShapeOptions options;
    ASSERT_TRUE(options.SetRadiiApprox(c.radii));
    KTTest::CapturedReports reports;
    KTAnalyticShapeFunc f(options);
    EXPECT_EQ(reports.Contains("RadiiApproximation must be KTOverlapRadii::Carbon for the KTAnalyticShapeFunc."),
              c.reported)
        << reports.All();
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), c.reported ? 1u : 0u);

    reports.Clear();
    KTAnalyticShapeFunc both(options, KTAnalyticOptions());
    EXPECT_TRUE(reports.Reports().empty()) << reports.All();
    EXPECT_EQ(both.GetShapeOptions().GetRadiiApprox(), c.radii);
  }
}

// A grid reference is refused with a report, and the earlier reference still gives the same value.
TEST_F(AnalyticOnLigands, RefusesGridReferencesAndKeepsItsReference) {
  KTAnalyticShapeFunc f;
  f.SetupRef(Ligand(0));
  f.Setup(Ligand(1));
  const std::vector<double> x = KTTest::Coords(Ligand(1));
  const double before = f(x.data());
  KTTest::CapturedReports reports;
  KTSystem::KTScalarGrid grid(4, 4, 4, 0.5f);
  EXPECT_FALSE(f.SetupRef(grid));
  EXPECT_TRUE(reports.Contains("Cannot use a grid as reference system with analytic shape")) << reports.All();
  EXPECT_EQ(f(x.data()), before);
}

// A reference without Gaussians must not leave the previous reference's
// Gaussians in the lookup (they belonged to a container that is gone).
TEST_F(AnalyticOnLigands, AnEmptyReferenceReplacesThePreviousOne) {
  KTShapeOptions options = Scored(KTScoreType::Overlap);
  KTAnalyticShapeFunc f(options);
  f.SetupRef(Ligand(0));
  f.Setup(Ligand(0));
  const std::vector<double> x = KTTest::Coords(Ligand(0));
  // With the Overlap score type, f returns the negated overlap, so a ligand overlaid on itself
  // gives a large negative number.
  ASSERT_LT(f(x.data()), -100.0);
  KTShapeInquiry nothing(options);
  f.SetupRef(nothing);
  // An empty reference leaves no pair to sum, so the value is a negated zero (compared equal to
  // 0).
  EXPECT_EQ(f(x.data()), -0.0);
}

TEST_F(AnalyticOnLigands, CopiesKeepTheOptionsAndNeedTheirReferenceAgain) {
  const KTAnalyticOptions options = Analytic(true, KTExponentialType::Tabulated, 2.0);
  KTAnalyticShapeFunc f(Scored(KTScoreType::Overlap), options);
  f.SetupRef(Ligand(0));
  f.Setup(Ligand(1));
  const std::vector<double> x = KTTest::Coords(Ligand(1));

  // The copy keeps the options and the reference self overlap but has no fit (NumVar 0), so Setup
  // must be called on it again.
  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  auto& analyticCopy = dynamic_cast<KTAnalyticShapeFunc&>(*copy);
  EXPECT_EQ(analyticCopy.GetAnalyticOptions().GetExpType(), KTExponentialType::Tabulated);
  EXPECT_EQ(analyticCopy.GetAnalyticOptions().GetProxyGridCutoff(), 2.0);
  EXPECT_EQ(analyticCopy.GetRefSelfOverlap(), f.GetRefSelfOverlap());
  EXPECT_EQ(analyticCopy.NumVar(), 0u);
  copy->SetupRef(Ligand(0));
  copy->Setup(Ligand(1));
  EXPECT_EQ((*copy)(x.data()), f(x.data()));

  KTAnalyticShapeFunc assigned;
  assigned.SetupRef(Ligand(2));
  // Assignment replaces the reference already set; the reference and fit are set up again before
  // the values are compared.
  assigned = f;
  EXPECT_EQ(assigned.GetAnalyticOptions().GetProxyGridCutoff(), 2.0);
  assigned.SetupRef(Ligand(0));
  assigned.Setup(Ligand(1));
  EXPECT_EQ(assigned(x.data()), f(x.data()));

  // Per-atom terms come from a copy set up on this function's reference.
  KTSystem::KTIter<KTMolPotential::KTInteraction> terms = f.GetInteractions(Ligand(1), x.data(), 0);
  double total = 0.0;
  for (; terms; ++terms)
    total += terms->value;
  // total is positive here, so 1e-9 * total is a relative tolerance.
  EXPECT_NEAR(total, -f(x.data()), 1e-9 * total);
}

// ------------------------------------------------------------------ colour
// The colour evaluator of each interaction of the built-in force field, on a
// real ligand's colour atoms, probed at another ligand's atoms.
TEST_F(AnalyticOnLigands, ColorAnalyticMatchesTheColourPairSum) {
  KTColorForceField builtin;
  // Initialises the built-in colour force field and its list of interactions.
  ASSERT_TRUE(builtin.Init(1u));
  KTColorInquiry reference(&builtin);
  reference.Setup(Ligand(0));
  const std::vector<double> probes = Moved(KTTest::Coords(Ligand(1)), smallMotions[2]);
  unsigned checked = 0;
  for (const KTColorInteraction& interaction : builtin.GetImpl()->GetInteractions()) {
    // Reference colour Gaussians of the interaction's first type; an interaction with none is
    // skipped.
    const std::vector<KTGaussianPrivate*>& gaussians = reference.GetGaussians(interaction.type1);
    if (gaussians.empty())
      continue;
    ++checked;
    // A cutoff beyond the interaction's reach (beta*d^2 = 12) loses no term.
    const double reach = std::sqrt(12.0 / interaction.range) + 0.01;
    KTColorAnalytic all(Analytic(false, KTExponentialType::Standard));
    KTColorAnalytic tabulated(Analytic(false, KTExponentialType::Tabulated));
    KTColorAnalytic proxy(Analytic(true, KTExponentialType::Standard, std::max(0.5, reach)));
    for (KTColorAnalytic* a : {&all, &tabulated, &proxy})
      a->Setup(gaussians, interaction);
    EXPECT_EQ(all.GetType2(), interaction.type2);
    EXPECT_EQ(all.GetWeight(), static_cast<double>(interaction.weight));
    EXPECT_EQ(all.GetExponent(), static_cast<double>(interaction.range));
    // The proxy grid must actually be in use for the proxy comparisons to mean anything.
    ASSERT_TRUE(proxy.UsesProxyGrid());

    // Each probe is one atom's x, y, z from the moved second ligand.
    for (std::size_t o = 0; o + 2 < probes.size(); o += 3) {
      const double* p = &probes[o];
      double expected = 0.0, expectedGrad[3] = {0.0, 0.0, 0.0};
      for (const KTGaussianPrivate* g : gaussians)
        expected += static_cast<const KTColorGaussian*>(g)->Intersection(expectedGrad, p, interaction.weight,
                                                                         interaction.range, 1.0);
      double grad[3] = {0.0, 0.0, 0.0}, tabGrad[3] = {0.0, 0.0, 0.0}, proxyGrad[3] = {0.0, 0.0, 0.0};
      // Without the proxy grid the value must match the pair sum exactly.
      ASSERT_EQ(all.Volume(p, grad), expected);
      EXPECT_EQ(tabulated.Volume(p, tabGrad), expected) << "colour terms always use the standard exponential";
      EXPECT_NEAR(proxy.Volume(p, proxyGrad), expected, 1e-12);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(grad[a], expectedGrad[a]);
        EXPECT_EQ(tabGrad[a], expectedGrad[a]);
        EXPECT_NEAR(proxyGrad[a], expectedGrad[a], 1e-12);
      }
      // The gradient is the derivative of the value with respect to the point.
      const double h = 1e-6;
      // Central differences with h = 1e-6 on each axis of the probe point.
      for (int a = 0; a < 3; ++a) {
        double plus[3] = {p[0], p[1], p[2]}, minus[3] = {p[0], p[1], p[2]};
        plus[a] += h;
        minus[a] -= h;
        EXPECT_NEAR(grad[a], (all.Volume(plus) - all.Volume(minus)) / (2 * h), 1e-6);
      }
    }
  }
  // More than one interaction had reference Gaussians, so more than one evaluator was checked.
  EXPECT_GT(checked, 1u) << "the ligand has several kinds of colour feature";
}
