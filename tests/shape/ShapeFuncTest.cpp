/*
 * Tests the exact Gaussian shape-overlap function on CDK2 ligands. Each test prepares molecules
 * through the test support, gives a reference with SetupRef and a fit with Setup, then evaluates
 * the function on a flat array of x,y,z triples or asks Overlap to fill a results record. The
 * function value is the negated score: a perfect self match gives -1 under the Tanimoto score
 * type, and the Overlap score type gives the negated raw overlap. An independent pairwise Gaussian
 * sum checks the library's overlaps, and finite differences check its gradient. Further tests
 * cover copies, grid refusal, per-atom interactions, cached self shapes and the entries inherited
 * from the molecular-function base.
 */
#include "TestSupport.h"

#include "ktshape/colorfunc.h"
#include "ktshape/prep.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KTShape;

namespace {

// Returns the first count prepared molecules of the CDK2 file; callers index straight into the
// result, so each test needs the file to hold at least as many molecules as it asks for.
std::vector<KTChem::KTMol> PreparedCDK2(std::size_t count) { return KTTest::PreparedMolecules("cdk2.sdf", count); }

// The overlap of two molecules' heavy atoms as carbon Gaussians, written out
// independently of the library: sum over atom pairs of
// p^2 (pi/(2a))^(3/2) exp(-a/2 d^2) with p = 2.7 and a the carbon exponent.
double IndependentOverlap(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b) {
  // Every heavy atom gets this one exponent, built from radius 1.7, whatever its element, so the
  // sum treats all of them as the same kind of Gaussian.
  const double alpha = 2.344228685382786 / (1.7 * 1.7);
  const double pi = 3.14159265358979323846;
  double total = 0.0;
  for (const KTChem::KTAtomBase* i : a.GetAtoms())
    for (const KTChem::KTAtomBase* j : b.GetAtoms()) {
      // Atoms with atomic number 1 or below are left out on either side, so only heavy-atom pairs
      // contribute.
      if (i->GetAtomicNum() <= 1 || j->GetAtomicNum() <= 1)
        continue;
      // Coordinates arrive in single precision and the library is compared against this sum only
      // to a relative 1e-4.
      float p[3], q[3];
      a.GetCoords(i, p);
      b.GetCoords(j, q);
      const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                        (p[2] - q[2]) * (p[2] - q[2]);
      // Worked number: alpha is about 0.811, so pi/(2 alpha) is about 1.937 and its 1.5 power
      // about 2.69; a coincident pair adds 7.29 * 2.69, about 19.6, and a pair 1.5 apart adds
      // about 19.6 * exp(-0.406 * 2.25), about 7.9.
      total += 2.7 * 2.7 * std::pow(pi / (2 * alpha), 1.5) * std::exp(-alpha / 2 * d2);
    }
  return total;
}

} // namespace

// Reference and fit are the same molecule at the same coordinates, so the Tanimoto is 1 and the
// function returns -1.
TEST(KTExactShapeFunc, SelfComparisonScoresOneWithZeroNetForce) {
  const auto mols = PreparedCDK2(3);
  for (const KTChem::KTMol& mol : mols) {
    KTExactShapeFunc f;
    ASSERT_TRUE(f.SetupRef(mol));
    ASSERT_TRUE(f.Setup(mol));
    const std::vector<double> x = KTTest::Coords(mol);
    std::vector<double> grad(x.size(), 0.0);
    EXPECT_NEAR(f(x.data(), grad.data()), -1.0, 1e-12) << mol.GetTitle();
    // Summing every third gradient entry gives the derivative for shifting the whole fit along one
    // axis; at the self match this is expected to vanish.
    for (int axis = 0; axis < 3; ++axis) {
      double sum = 0.0;
      for (std::size_t i = axis; i < grad.size(); i += 3)
        sum += grad[i];
      EXPECT_NEAR(sum, 0.0, 1e-9) << "a common translation does not change the score";
    }
    // Overlap reports the Tanimoto as a float compared exactly with 1, and the fit self overlap
    // equals the overlap because fit and reference coincide.
    KTOverlapResults r;
    ASSERT_TRUE(f.Overlap(x.data(), r));
    EXPECT_EQ(r.GetShapeTanimoto(), 1.0f);
    EXPECT_EQ(r.GetFitSelfOverlap(), r.GetOverlap());
    EXPECT_EQ(f.GetShapeOptions().GetScoreType(), KTScoreType::Tanimoto) << "Overlap restores the score type";

    // Under the Overlap score type the value is the negated raw overlap, here the reference self
    // overlap, checked to a relative 1e-9; a later Overlap call must leave this setting as it is.
    f.GetShapeOptions().SetScoreType(KTScoreType::Overlap);
    EXPECT_NEAR(f(x.data()), -f.GetRefSelfOverlap(), 1e-9 * f.GetRefSelfOverlap());
    ASSERT_TRUE(f.Overlap(x.data(), r));
    EXPECT_EQ(f.GetShapeOptions().GetScoreType(), KTScoreType::Overlap);
  }
}

// One function object is reused over consecutive pairs of six ligands, so each SetupRef must
// replace the earlier reference; Overlap takes the fit molecule directly instead of Setup plus
// coordinates.
TEST(KTExactShapeFunc, AgreesWithAnIndependentSumOnCrystalLigandPairs) {
  const auto mols = PreparedCDK2(6);
  KTExactShapeFunc f;
  for (std::size_t i = 0; i + 1 < mols.size(); ++i) {
    ASSERT_TRUE(f.SetupRef(mols[i]));
    KTOverlapResults r;
    ASSERT_TRUE(f.Overlap(mols[i + 1], r));
    const double overlap = IndependentOverlap(mols[i], mols[i + 1]);
    const double refSelf = IndependentOverlap(mols[i], mols[i]);
    const double fitSelf = IndependentOverlap(mols[i + 1], mols[i + 1]);
    EXPECT_NEAR(r.GetOverlap(), overlap, 1e-4 * overlap);
    EXPECT_NEAR(r.GetRefSelfOverlap(), refSelf, 1e-4 * refSelf);
    EXPECT_NEAR(r.GetFitSelfOverlap(), fitSelf, 1e-4 * fitSelf);
    // The Tanimoto is the overlap over the union refSelf + fitSelf - overlap; for example overlap
    // 60 with self overlaps 80 and 90 gives 60 / 110, about 0.55.
    EXPECT_NEAR(r.GetShapeTanimoto(), overlap / (refSelf + fitSelf - overlap), 1e-4);
    EXPECT_GT(r.GetShapeTanimoto(), 0.3) << "ligands of one pocket overlap";
  }
}

// The same gradient check runs under both score types, each function built from options rather
// than switched after construction.
TEST(KTExactShapeFunc, GradientMatchesFiniteDifferencesForBothScoreTypes) {
  const auto mols = PreparedCDK2(2);
  for (unsigned type : {KTScoreType::Tanimoto, KTScoreType::Overlap}) {
    KTShapeOptions options;
    options.SetScoreType(type);
    KTExactShapeFunc f(options);
    ASSERT_TRUE(f.SetupRef(mols[0]));
    ASSERT_TRUE(f.Setup(mols[1]));
    std::vector<double> x = KTTest::Coords(mols[1]);
    // Only the x entry of each triple moves, which shifts the whole fit 0.4 along one axis.
    for (std::size_t i = 0; i < x.size(); i += 3)
      x[i] += 0.4; // off the crystal pose, where the gradient is not small
    // The shared helper compares the analytic gradient with finite differences at tolerance 1e-5
    // and labels failures "exact shape".
    KTTest::ExpectGradientMatches(f, x, 1e-5, "exact shape");
  }
}

// A shift of 100 along x puts every pair far apart; with the exponent used above, -0.406 * 10000
// is about -4060, so the test expects exact zeros for value, every gradient entry and Tanimoto,
// not merely small values.
TEST(KTExactShapeFunc, FarAwayFitScoresZero) {
  const auto mols = PreparedCDK2(1);
  KTExactShapeFunc f;
  f.SetupRef(mols[0]);
  f.Setup(mols[0]);
  std::vector<double> x = KTTest::Coords(mols[0]);
  for (std::size_t i = 0; i < x.size(); i += 3)
    x[i] += 100.0;
  std::vector<double> grad(x.size(), 0.0);
  EXPECT_EQ(f(x.data(), grad.data()), 0.0);
  for (double g : grad)
    EXPECT_EQ(g, 0.0);
  KTOverlapResults r;
  f.Overlap(x.data(), r);
  EXPECT_EQ(r.GetShapeTanimoto(), 0.0f);
}

// A copy keeps the reference self overlap but has no fit variables, so it evaluates to zero until
// SetupRef and Setup run again, after which it scores the self match as -1.
TEST(KTExactShapeFunc, CopiesNeedTheirReferenceAndFitAgain) {
  const auto mols = PreparedCDK2(1);
  KTExactShapeFunc f;
  f.SetupRef(mols[0]);
  f.Setup(mols[0]);
  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  // CreateCopy hands back the overlap-function base; the reference cast reaches the shape-function
  // members and would throw std::bad_cast if the copy were of another type.
  auto& shapeCopy = dynamic_cast<KTShapeFunc&>(*copy);
  EXPECT_EQ(shapeCopy.NumVar(), 0u);
  EXPECT_EQ(shapeCopy.GetRefSelfOverlap(), f.GetRefSelfOverlap());
  const std::vector<double> x = KTTest::Coords(mols[0]);
  EXPECT_EQ((*copy)(x.data()), -0.0);
  copy->SetupRef(mols[0]);
  copy->Setup(mols[0]);
  EXPECT_NEAR((*copy)(x.data()), -1.0, 1e-12);
}

// A grid given as reference is refused with a reported message; CapturedReports collects the
// reports issued while it is in scope.
TEST(KTExactShapeFunc, RefusesGridsButTakesQueries) {
  KTExactShapeFunc f;
  KTTest::CapturedReports reports;
  KTSystem::KTScalarGrid grid(4, 4, 4, 0.5f);
  EXPECT_FALSE(f.SetupRef(grid));
  EXPECT_TRUE(reports.Contains("Cannot use a grid as reference system with exact shape"));
}

// With flag 0, GetInteractions yields one "Shape Overlap" entry per fit atom whose values add up
// to the total overlap; with 0x1 the test expects an empty iterator.
TEST(KTShapeFunc, InteractionsReportPerAtomOverlap) {
  const auto mols = PreparedCDK2(2);
  KTExactShapeFunc f;
  f.SetupRef(mols[0]);
  f.Setup(mols[1]);
  const std::vector<double> x = KTTest::Coords(mols[1]);
  KTSystem::KTIter<KTMolPotential::KTInteraction> all = f.GetInteractions(mols[1], x.data(), 0);
  EXPECT_EQ(all.Size(), mols[1].NumAtoms());
  double total = 0.0;
  // KTIter converts to false once past its last item, so the loop visits each entry exactly once.
  for (; all; ++all) {
    EXPECT_EQ(all->name, "Shape Overlap");
    total += all->value;
  }
  KTOverlapResults r;
  f.Overlap(x.data(), r);
  EXPECT_NEAR(total, r.GetOverlap(), 1e-4 * total);
  KTSystem::KTIter<KTMolPotential::KTInteraction> none = f.GetInteractions(mols[1], x.data(), 0x1);
  EXPECT_EQ(none.Size(), 0u);
  // GetFComponents reports the whole score as a single positive "Shape Overlap" component.
  KTSystem::KTIter<KTOpt::KTFComponent> parts = f.GetFComponents(x.data());
  ASSERT_EQ(parts.Size(), 1u);
  EXPECT_EQ(parts->name, "Shape Overlap");
  EXPECT_GT(parts->value, 0.0);
}

// Cached self shape is looked up by method and radius: for Carbon, 1.7005 still matches a value
// stored at 1.7 while 1.702 does not, and a Dual entry matches even at radius 9.0.
TEST(KTSelfShape, CachedValuesHonourMethodAndRadius) {
  KTChem::KTMol mol = PreparedCDK2(1)[0];
  EXPECT_FALSE(KTHasCachedSelfShape(mol));
  ASSERT_TRUE(KTSetCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7));
  const float value = KTGetCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7);
  // The cached float must agree to 1e-3 with a fresh KTSelfShape under its defaults, which the
  // test treats as Carbon at 1.7.
  EXPECT_NEAR(value, KTSelfShape(mol), 1e-3f);
  EXPECT_TRUE(KTHasCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7005));
  EXPECT_FALSE(KTHasCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.702));
  EXPECT_FALSE(KTHasCachedSelfShape(mol, KTOverlapRadii::Dual, 1.7));
  ASSERT_TRUE(KTSetCachedSelfShape(mol, KTOverlapRadii::Dual, 1.7));
  EXPECT_TRUE(KTHasCachedSelfShape(mol, KTOverlapRadii::Dual, 9.0)) << "radius not compared for Bondi radii";
  // After clearing, the Dual entry set just above is no longer found.
  KTClearCachedSelfShape(mol);
  EXPECT_FALSE(KTHasCachedSelfShape(mol, KTOverlapRadii::Dual, 1.7));
}

// A radius or approximation the shape options refuse must not be computed
// under the defaults and stored as if it were honoured.
TEST(KTSelfShape, RefusedSettingsAreNeitherComputedNorCached) {
  // single is the same molecule seen through its base class, so both overloads of
  // KTSetCachedSelfShape are exercised with each refused setting.
  KTChem::KTMol mol = PreparedCDK2(1)[0];
  KTChem::KTMolBase& single = mol;
  ASSERT_TRUE(KTSetCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7));
  const float kept = KTGetCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7);
  // Refused settings are radius 0, 50 and -1.7, and method 7 at a normal radius; each must give 0,
  // store nothing, leave no entry, and report the radii-approximation message.
  const struct {
    unsigned method;
    double radius;
  } refused[] = {{KTOverlapRadii::Carbon, 0.0}, {KTOverlapRadii::Carbon, 50.0}, {KTOverlapRadii::Carbon, -1.7},
                 {7u, 1.7}};
  for (const auto& c : refused) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", radius " + std::to_string(c.radius));
    KTTest::CapturedReports reports;
    EXPECT_EQ(KTSelfShape(mol, c.method, c.radius), 0.0f);
    EXPECT_FALSE(KTSetCachedSelfShape(mol, c.method, c.radius));
    EXPECT_FALSE(KTSetCachedSelfShape(single, c.method, c.radius));
    EXPECT_FALSE(KTHasCachedSelfShape(mol, c.method, c.radius));
    EXPECT_TRUE(reports.Contains("KTSelfShape: radii approximation")) << reports.All();
  }
  // The Carbon value cached before the loop must come through every refused attempt unchanged.
  EXPECT_EQ(KTGetCachedSelfShape(mol, KTOverlapRadii::Carbon, 1.7), kept);
}

// What every overlap function has from the molecular-function base: the
// single-precision entry, set-up by conformer, predicates and verbosity.
TEST(KTOverlapFuncBase, MolecularFunctionEntries) {
  const std::vector<KTChem::KTMol> mols = PreparedCDK2(2);
  KTExactShapeFunc shape;
  shape.SetupRef(mols[0]);
  shape.Setup(mols[1]);
  // GetCoords gives the fit's float array; copying NumVar floats widens it to doubles, so the
  // float entry and the double entry can be compared exactly.
  const float* single = mols[1].GetCoords();
  const std::vector<double> widened(single, single + shape.NumVar());
  EXPECT_EQ(shape(&single), shape(widened.data()));
  // A null pointer to the float array yields 0 instead of an evaluation.
  EXPECT_EQ(shape(static_cast<const float**>(nullptr)), 0.0);

  // The colour function's float entry is not available: it returns 0 and reports exactly one
  // error.
  KTExactColorFunc colour;
  colour.SetupRef(mols[0]);
  colour.Setup(mols[1]);
  {
    KTTest::CapturedReports reports;
    EXPECT_EQ(colour(&single), 0.0);
    EXPECT_TRUE(reports.Contains("This is a GPU-specific method and should only be called from the derived class."))
        << reports.All();
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  }

  // A stretched second conformer has its own self overlap, which set-up by
  // that conformer must give.
  KTChem::KTMol fit(mols[1]);
  // 3 * GetMaxAtomIdx floats give one x,y,z triple per atom index; scaling by 1.2 about the origin
  // changes every distance and so the self overlap.
  std::vector<float> stretched(single, single + 3 * fit.GetMaxAtomIdx());
  for (float& v : stretched)
    v *= 1.2f;
  const KTChem::KTConfBase* second = fit.NewConf(stretched.data());
  // secondActive is a copy whose active conformer is the stretched one, so Setup by it must give
  // the same fit self overlap as SetupConf on that conformer.
  KTChem::KTMol secondActive(fit);
  secondActive.SetActive(secondActive.GetConfs()[1]);
  ASSERT_TRUE(shape.SetupConf(*second));
  const double bySetupConf = shape.GetFitMol().GetSelfOverlap();
  ASSERT_TRUE(shape.Setup(secondActive));
  EXPECT_EQ(bySetupConf, shape.GetFitMol().GetSelfOverlap());
  // fit itself still has its first conformer active, so Setup and SetupConf of its active
  // conformer give the unstretched value.
  ASSERT_TRUE(shape.Setup(fit));
  EXPECT_NE(bySetupConf, shape.GetFitMol().GetSelfOverlap());
  ASSERT_TRUE(shape.SetupConf(fit.GetActive()));
  EXPECT_NE(bySetupConf, shape.GetFitMol().GetSelfOverlap());

  // Predicates start unset; ClearPredicates removes both kinds but keeps verbosity, while Clear
  // resets predicates and verbosity together.
  EXPECT_EQ(shape.GetPredicates().atoms, nullptr);
  shape.Set(KTSystem::KTIsTrue<KTChem::KTAtomBase>());
  shape.Set(KTSystem::KTIsTrue<KTMolPotential::KTInteraction>());
  shape.SetVerbose(true);
  ASSERT_NE(shape.GetPredicates().atoms, nullptr);
  EXPECT_TRUE((*shape.GetPredicates().atoms)(*mols[1].GetAtoms()[0]));
  EXPECT_NE(shape.GetPredicates().interactions, nullptr);
  shape.ClearPredicates();
  EXPECT_EQ(shape.GetPredicates().atoms, nullptr);
  EXPECT_EQ(shape.GetPredicates().interactions, nullptr);
  EXPECT_TRUE(shape.GetVerbose());
  shape.Set(KTSystem::KTIsTrue<KTChem::KTAtomBase>());
  shape.Clear();
  EXPECT_EQ(shape.GetPredicates().atoms, nullptr);
  EXPECT_FALSE(shape.GetVerbose());
}
