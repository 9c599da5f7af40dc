/*
 * Checks a shape function built on Hermite expansions of the reference and fit molecules. It
 * checks that a ligand scores a Tanimoto of one against itself, that overlap and Tanimoto scoring
 * report the same overlap, and that analytic gradients match finite differences. It also checks
 * that the function follows the exact shape function and drives an overlay back onto a moved
 * ligand. Before a function is called on a flat coordinate array, SetupRef takes the reference and
 * then Setup takes the fit; Overlap on a whole molecule is called with only SetupRef done. The
 * helpers build expansion options of a chosen order and shape options of a chosen score type.
 */
#include "TestSupport.h"

#include "ktshape/hermite.h"
#include "ktshape/overlay.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Geometry.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace KTShape;

namespace {

// Expansion options of maximum polynomial order N; all three lambdas are set to 0.6 whichever
// value the optimal-lambda flag takes.
KTHermiteOptions Order(unsigned N, bool optimal = false) {
  KTHermiteOptions options;
  options.SetNPolyMax(N);
  options.SetUseOptimalLambdas(optimal);
  options.SetLambdaX(0.6);
  options.SetLambdaY(0.6);
  options.SetLambdaZ(0.6);
  return options;
}

KTShapeOptions ScoredBy(unsigned scoreType) {
  KTShapeOptions options;
  options.SetScoreType(scoreType);
  return options;
}

// Root mean square distance over atoms of atomic number 2 or more, pairing atoms by their position
// in each molecule's atom list, so both must list the same atoms in the same order; with no such
// atoms the quotient is 0/0 and the result is NaN.
double HeavyAtomRMSD(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b) {
  double sum = 0.0;
  unsigned n = 0;
  float p[3], r[3];
  for (std::size_t i = 0; i < a.GetAtoms().size(); ++i) {
    if (a.GetAtoms()[i]->GetAtomicNum() < 2)
      continue;
    a.GetCoords(a.GetAtoms()[i], p);
    b.GetCoords(b.GetAtoms()[i], r);
    sum += (p[0] - r[0]) * (p[0] - r[0]) + (p[1] - r[1]) * (p[1] - r[1]) + (p[2] - r[2]) * (p[2] - r[2]);
    ++n;
  }
  return std::sqrt(sum / n);
}

} // namespace

TEST(KTHermiteShapeFunc, LigandAgainstItselfInPlaceScoresOne) {
  // The crystal ligands sit far from the origin; each expansion is about its
  // own centre, so the self Tanimoto is 1, never above.
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 4);
  // Runs every ligand first with fixed lambdas, then with optimal lambdas on both expansions.
  for (bool optimal : {false, true}) {
    KTHermiteShapeFunc f(KTShapeOptions(), Order(4, optimal), Order(4, optimal));
    for (const KTChem::KTMol& ligand : ligands) {
      ASSERT_TRUE(f.SetupRef(ligand));
      KTOverlapResults r;
      ASSERT_TRUE(f.Overlap(ligand, r));
      // This bound catches a self score just above one, such as 1.000005, that the 1e-5 tolerance
      // of the next check would let through.
      EXPECT_LE(r.GetShapeTanimoto(), 1.0f) << ligand.GetTitle();
      EXPECT_NEAR(r.GetShapeTanimoto(), 1.0f, 1e-5f) << ligand.GetTitle();
      // The reference self overlap reported in the results is the one held by the function's
      // Hermite overlap object.
      EXPECT_NEAR(r.GetRefSelfOverlap(), f.GetHermiteOverlap().GetRefSelfOverlap(), 1e-3);
    }
  }
}

TEST(KTHermiteShapeFunc, ResultsInBothScoreTypes) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  const std::vector<double> x = KTTest::Coords(ligands[1]);
  KTOverlapResults byOverlap, byTanimoto;
  KTHermiteShapeFunc overlapFunc(ScoredBy(KTScoreType::Overlap), Order(4), Order(4));
  overlapFunc.SetupRef(ligands[0]);
  overlapFunc.Setup(ligands[1]);
  ASSERT_TRUE(overlapFunc.Overlap(x.data(), byOverlap));
  // In overlap scoring the function value is the overlap negated, so minimising the function
  // maximises the overlap.
  EXPECT_FLOAT_EQ(byOverlap.GetOverlap(), -static_cast<float>(overlapFunc(x.data())));
  const double A = overlapFunc.GetHermiteOverlap().GetRefSelfOverlap();
  const double B = byOverlap.GetFitSelfOverlap();
  // The fit self overlap reported in the results is at least the Hermite object's own value,
  // compared as float.
  EXPECT_GE(B, static_cast<float>(overlapFunc.GetHermiteOverlap().GetFitSelfOverlap()));
  // The reported Tanimoto is O / (A + B - O), with A from the Hermite reference expansion and B
  // the reported fit self overlap.
  EXPECT_NEAR(byOverlap.GetShapeTanimoto(), byOverlap.GetOverlap() / (A + B - byOverlap.GetOverlap()), 1e-5);

  KTHermiteShapeFunc tanimotoFunc(ScoredBy(KTScoreType::Tanimoto), Order(4), Order(4));
  tanimotoFunc.SetupRef(ligands[0]);
  tanimotoFunc.Setup(ligands[1]);
  ASSERT_TRUE(tanimotoFunc.Overlap(x.data(), byTanimoto));
  // The Tanimoto objective is on the exact self overlaps; converted back it
  // is the same overlap.
  const double T = -tanimotoFunc(x.data());
  // Unlike A above, these self overlaps come from the query and fit molecule objects; T must match
  // the Tanimoto rebuilt from them and the overlap found under overlap scoring.
  const double exactSum = tanimotoFunc.GetQuery().GetSelfOverlap() + tanimotoFunc.GetFitMol().GetSelfOverlap();
  EXPECT_NEAR(T, byOverlap.GetOverlap() / (exactSum - byOverlap.GetOverlap()), 1e-6);
  // Both score types report the same overlap, as a ratio within 1e-5 of one, and the same shape
  // Tanimoto.
  EXPECT_NEAR(byTanimoto.GetOverlap() / byOverlap.GetOverlap(), 1.0, 1e-5);
  EXPECT_NEAR(byTanimoto.GetShapeTanimoto(), byOverlap.GetShapeTanimoto(), 1e-5);
}

TEST(KTHermiteShapeFunc, GradientMatchesFiniteDifferences) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 3);
  for (unsigned scoreType : {KTScoreType::Overlap, KTScoreType::Tanimoto}) {
    // Uses order 6 under each score type, with gradients taken at the fit ligand's own crystal
    // coordinates.
    KTHermiteShapeFunc f(ScoredBy(scoreType), Order(6), Order(6));
    f.SetupRef(ligands[0]);
    f.Setup(ligands[2]);
    KTTest::ExpectGradientMatches(f, KTTest::Coords(ligands[2]), 1e-5,
                                  "hermite score type " + std::to_string(scoreType));
  }
}

TEST(KTHermiteShapeFunc, FitLambdasChangeOnlyTheReportedFitSelfOverlap) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  const std::vector<double> x = KTTest::Coords(ligands[1]);
  KTHermiteShapeFunc fixedFit(ScoredBy(KTScoreType::Overlap), Order(4), Order(4));
  // Only the fit expansion options differ: fixed lambdas in the first function, optimal lambdas in
  // the second.
  KTHermiteShapeFunc optimalFit(ScoredBy(KTScoreType::Overlap), Order(4), Order(4, true));
  KTOverlapResults a, b;
  for (KTHermiteShapeFunc* f : {&fixedFit, &optimalFit}) {
    f->SetupRef(ligands[0]);
    f->Setup(ligands[1]);
  }
  fixedFit.Overlap(x.data(), a);
  optimalFit.Overlap(x.data(), b);
  // The values are exactly equal, so the fit lambdas do not reach the objective value.
  EXPECT_EQ(fixedFit(x.data()), optimalFit(x.data()));
  // Optimal fit lambdas raise the reported fit self overlap above the fixed-lambda one.
  EXPECT_GT(b.GetFitSelfOverlap(), a.GetFitSelfOverlap());
}

TEST(KTHermiteShapeFunc, GridReferenceScoresLikeItsMolecule) {
  // A grid drawn from the reference's expansion stands in for the reference.
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  KTHermite expansion(Order(4));
  // Centring on the molecule is switched on before Setup reads the ligand.
  expansion.SetCentreOnObject(true);
  ASSERT_TRUE(expansion.Setup(ligands[0]));
  KTSystem::KTScalarGrid grid;
  // Fills the grid from the reference expansion; fromGrid then takes this grid as its reference in
  // place of the molecule.
  expansion.CreateGrid(grid, 0.4f);
  KTHermiteShapeFunc fromMol(ScoredBy(KTScoreType::Overlap), Order(4), Order(4));
  KTHermiteShapeFunc fromGrid(ScoredBy(KTScoreType::Overlap), Order(4), Order(4));
  ASSERT_TRUE(fromMol.SetupRef(ligands[0]));
  ASSERT_TRUE(fromGrid.SetupRef(grid));
  const std::vector<double> x = KTTest::Coords(ligands[1]);
  fromMol.Setup(ligands[1]);
  fromGrid.Setup(ligands[1]);
  // The two objective values must agree to within one percent.
  EXPECT_NEAR(fromGrid(x.data()) / fromMol(x.data()), 1.0, 0.01);
}

TEST(KTHermiteShapeFunc, OverlayOfMovedLigandComesBack) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 3);
  KTOverlayOptions options;
  options.SetOverlapFunc(KTHermiteShapeFunc(KTShapeOptions(), Order(4, true), Order(4, true)));
  KTOverlay overlay(options);
  // A fixed seed makes the random motions, and so the test, the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const KTChem::KTMol& ligand : ligands) {
    ASSERT_TRUE(overlay.SetupRef(ligand));
    KTChem::KTMol moved(ligand);
    double q[4] = {unit(random), unit(random), unit(random), unit(random)};
    // Dividing by the norm makes q a unit quaternion, which is a pure rotation with no scaling.
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    KTChem::KTTrans motion;
    motion.Add(KTChem::KTQuaternion(q[0] / norm, q[1] / norm, q[2] / norm, q[3] / norm));
    // Each translation component lies in [-3, 3].
    motion.Add(KTChem::KTTranslation(3 * unit(random), 3 * unit(random), 3 * unit(random)));
    motion.Transform(moved);
    KTBestOverlayScore best;
    // Overlays the moved copy onto the reference and keeps the result with the highest Tanimoto
    // combo.
    ASSERT_TRUE(overlay.BestOverlay(best, moved, KTHighestTanimotoCombo()));
    EXPECT_GT(best.GetShapeTanimoto(), 0.98f) << ligand.GetTitle();
    EXPECT_LE(best.GetShapeTanimoto(), 1.0f) << ligand.GetTitle();
    // Applying the best transform to a copy of the moved ligand should undo the random motion,
    // leaving heavy atoms within 0.5 RMSD of the original; the copy keeps the atom order that
    // HeavyAtomRMSD relies on.
    KTChem::KTGraphMol back(moved);
    ASSERT_TRUE(best.Transform(back));
    EXPECT_LT(HeavyAtomRMSD(back, ligand), 0.5) << ligand.GetTitle();
  }
}

TEST(KTHermiteShapeFunc, TracksExactShapeTanimotoOnCrystalPairs) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 8);
  KTExactShapeFunc exact;
  KTHermiteShapeFunc hermite(KTShapeOptions(), Order(4, true), Order(4, true));
  double worst = 0.0;
  // Scores every ordered pair of the eight ligands, self pairs included, with both functions;
  // worst keeps the largest absolute Tanimoto difference.
  for (std::size_t r = 0; r < ligands.size(); ++r) {
    exact.SetupRef(ligands[r]);
    hermite.SetupRef(ligands[r]);
    for (std::size_t f = 0; f < ligands.size(); ++f) {
      KTOverlapResults e, h;
      exact.Overlap(ligands[f], e);
      hermite.Overlap(ligands[f], h);
      worst = std::max(worst, std::fabs(double(e.GetShapeTanimoto()) - h.GetShapeTanimoto()));
      EXPECT_LE(h.GetShapeTanimoto(), 1.0f);
    }
  }
  EXPECT_LT(worst, 0.25);
}
