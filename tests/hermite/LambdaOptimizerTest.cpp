// The lambda derivatives of the Hermite self overlap and the lambda optimiser,
// on CDK2 crystal ligands (tests/data/cdk2.sdf, from RDKit's test data, BSD
// licence) moved to their box centre, where the expansion about the origin
// captures them.

#include "ktshape/hermite.h"
#include "platform/chem/Geometry.h"
#include "platform/opt/NewtonOpt.h"
#include "platform/system/MakeGaussians.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Vec = std::vector<double>;

// Reads the first index + 1 molecules from cdk2.sdf and keeps the one at index, so `at` throws if
// the file holds fewer. It then translates by minus the centre that KTGetCenterAndExtents reports,
// which puts that centre at the origin.
KTChem::KTMol CentredLigand(std::size_t index) {
  KTChem::KTMol mol = KTTest::ReadMolecules("cdk2.sdf", index + 1).at(index);
  float centre[3], extents[3];
  KTChem::KTGetCenterAndExtents(mol, centre, extents);
  const double shift[3] = {-centre[0], -centre[1], -centre[2]};
  KTChem::KTTranslate(mol, shift);
  return mol;
}

// A single carbon with its coordinates set exactly to the origin. The optimiser tests use it where
// the self overlap has a closed form.
KTChem::KTGraphMol SingleCarbonAtOrigin() {
  KTChem::KTGraphMol mol;
  mol.NewAtom(6);
  const double origin[3] = {0.0, 0.0, 0.0};
  mol.SetCoords(origin);
  return mol;
}

// Builds one Gaussian per atom and passes KTHermiteAtomPrefactor as the weight. The engine and the
// finite differences below both use this one container, so they differentiate the same function.
KTSystem::KTGaussianContainer AtomGaussians(const KTChem::KTMolBase& mol) {
  KTSystem::KTGaussianContainer gaussians;
  KTSystem::KTMakeGaussians(mol, gaussians, KTShape::KTHermiteAtomPrefactor);
  return gaussians;
}

// The last three KTPrep arguments are 0.5 * lambda^2 per axis. For example, lambda {0.8, 1.0, 1.3}
// gives {0.32, 0.5, 0.845}. The first argument, 2, is the basis these derivative tests run on; the
// same call with 1 is refused below.
KTShape::KTPrep Engine(unsigned N, const Vec& lambda) {
  return KTShape::KTPrep(2, N, 0.0, 0, 0, 0, 0.5 * lambda[0] * lambda[0], 0.5 * lambda[1] * lambda[1],
                         0.5 * lambda[2] * lambda[2]);
}

// The engine's own self overlap of the projection: the quantity differentiated.
double SelfOverlap(unsigned N, const Vec& lambda, const KTSystem::KTGaussianContainer& gaussians) {
  // Each call builds a fresh engine, so no state carries over between evaluations at different
  // lambdas.
  KTShape::KTPrep prep = Engine(N, lambda);
  prep.PrepCalcCoefficients(gaussians);
  return prep.PrepCalcSelfOverlap();
}

// The ten outputs are laid out as the tests read them: [0] is the self overlap, [1..3] are
// dS/dlambda_p and [4..9] are the second derivatives at 4 + Packed(p, q). The array starts zeroed.
Vec LambdaDerivs(unsigned N, const Vec& lambda, const KTSystem::KTGaussianContainer& gaussians) {
  Vec out(10, 0.0);
  Engine(N, lambda).PrepCalcLambdaDerivs(gaussians, out.data());
  return out;
}

// Takes v by value, so the caller's lambda vector is never changed by a shift.
Vec Shifted(Vec v, std::size_t axis, double by) {
  v[axis] += by;
  return v;
}

// Packed lower-triangle position of (p, q).
unsigned Packed(unsigned p, unsigned q) { return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p; }

// Compares the analytic value, gradient and Hessian in lambda against central differences of the
// self overlap. The cases run from order 0 to order 12, on one carbon and on two ligands.
TEST(KTPrep, LambdaDerivativesMatchFiniteDifferencesOfTheSelfOverlap) {
  struct Case {
    std::string name;
    KTChem::KTMol mol;
    unsigned N;
    Vec lambda;
  };
  // This carbon sits away from the origin, unlike SingleCarbonAtOrigin. The shifted Gaussian is
  // not exactly one basis function here.
  KTChem::KTMol carbon;
  carbon.NewAtom(6);
  const double offCentre[3] = {0.7, -0.4, 1.1};
  carbon.SetCoords(offCentre);
  const std::vector<Case> cases = {
      {"one carbon, order 0", carbon, 0, {0.8, 1.0, 1.3}},
      {"one carbon, order 5", carbon, 5, {0.8, 1.0, 1.3}},
      {"ligand 0, order 4", CentredLigand(0), 4, {0.45, 0.6, 0.75}},
      {"ligand 3, order 8", CentredLigand(3), 8, {0.5, 0.55, 0.9}},
      {"ligand 3, order 12", CentredLigand(3), 12, {0.7, 0.6, 0.8}},
  };
  for (const Case& c : cases) {
    const KTSystem::KTGaussianContainer gaussians = AtomGaussians(c.mol);
    const Vec analytic = LambdaDerivs(c.N, c.lambda, gaussians);
    const double S = SelfOverlap(c.N, c.lambda, gaussians);
    // Requiring S > 1 keeps the tolerances, which scale with S, from shrinking towards zero.
    ASSERT_GT(S, 1.0) << c.name;
    // The value slot must reproduce the engine's own self overlap to 1e-12 relative.
    EXPECT_NEAR(analytic[0], S, 1e-12 * S) << c.name;
    const double tolerance = 1e-6 * S;
    for (unsigned p = 0; p < 3; ++p) {
      // The step is relative to the lambda being shifted. For example, lambda 0.8 gives h = 8e-6,
      // so the central difference has O(h^2) error, far below 1e-6 * S.
      const double h = 1e-5 * c.lambda[p];
      const double first = (SelfOverlap(c.N, Shifted(c.lambda, p, h), gaussians) -
                            SelfOverlap(c.N, Shifted(c.lambda, p, -h), gaussians)) /
                           (2 * h);
      EXPECT_NEAR(analytic[1 + p], first, tolerance) << c.name << " d/dl" << p;
      // Row p of the Hessian is checked against central differences of the analytic gradient along
      // axis p. Packed(p, q) == Packed(q, p), so each off-diagonal entry is checked from both
      // rows.
      const Vec plus = LambdaDerivs(c.N, Shifted(c.lambda, p, h), gaussians);
      const Vec minus = LambdaDerivs(c.N, Shifted(c.lambda, p, -h), gaussians);
      for (unsigned q = 0; q < 3; ++q)
        EXPECT_NEAR(analytic[4 + Packed(p, q)], (plus[1 + q] - minus[1 + q]) / (2 * h), tolerance)
            << c.name << " d2/dl" << p << "dl" << q;
    }
  }
}

// With basis 1, the output must be overwritten with zeros and a report raised.
TEST(KTPrep, LambdaDerivativesNeedTheHermiteBasis) {
  KTTest::CapturedReports reports;
  const KTSystem::KTGaussianContainer gaussians = AtomGaussians(SingleCarbonAtOrigin());
  // The 7.0 sentinel shows that a zero in the output was actually written.
  Vec out(10, 7.0);
  KTShape::KTPrep(1, 2, 0.0, 0, 0, 0, 0.5, 0.5, 0.5).PrepCalcLambdaDerivs(gaussians, out.data());
  EXPECT_EQ(out, Vec(10, 0.0));
  EXPECT_TRUE(reports.Contains("KTPrep::PrepCalcLambdaDerivs: lambda derivatives need the Hermite basis"))
      << reports.All();
}

// Central differences of the analytic gradient against the packed Hessian.
void ExpectHessianMatches(KTOpt::KTFunc2& f, const Vec& x, double tolerance, const std::string& what) {
  // h is the six-entry packed Hessian of three variables. The three-array call must succeed before
  // any difference is taken.
  Vec g(3, 0.0), h(6, 0.0);
  ASSERT_TRUE(f(x.data(), g.data(), h.data()));
  const double step = 1e-5;
  // plus and minus are zeroed before each call, so a function that adds to the gradient gives the
  // same numbers as one that writes it.
  for (unsigned p = 0; p < 3; ++p) {
    Vec plus(3, 0.0), minus(3, 0.0);
    f(Shifted(x, p, step).data(), plus.data());
    f(Shifted(x, p, -step).data(), minus.data());
    for (unsigned q = 0; q < 3; ++q) {
      const double numeric = (plus[q] - minus[q]) / (2 * step);
      // The tolerance is relative when |numeric| > 1 and absolute otherwise.
      EXPECT_NEAR(h[Packed(p, q)], numeric, tolerance * std::max(1.0, std::fabs(numeric))) << what << " " << p << q;
    }
  }
}

// The optimiser's variables are log lambda, and its value is minus the self overlap, so minimising
// it maximises the captured overlap.
TEST(KTBestLambdasOptimizer, ValueGradientAndHessianMatchTheEngine) {
  const KTChem::KTMol ligand = CentredLigand(3);
  const KTSystem::KTGaussianContainer gaussians = AtomGaussians(ligand);
  for (unsigned N : {2u, 6u, 10u}) {
    KTShape::KTBestLambdasOptimizer f(N);
    ASSERT_TRUE(f.Setup(ligand));
    EXPECT_EQ(f.NumVar(), 3u);
    const std::string what = "order " + std::to_string(N);
    for (const Vec& lambda : {Vec{1.0, 1.0, 1.0}, Vec{0.4, 0.65, 0.9}}) {
      // x = log lambda, so lambda {1, 1, 1} is the origin in x.
      const Vec x = {std::log(lambda[0]), std::log(lambda[1]), std::log(lambda[2])};
      const double S = SelfOverlap(N, lambda, gaussians);
      EXPECT_NEAR(f(x.data()), -S, 1e-12 * S) << what;
      Vec g(3, 0.0), h(6, 0.0);
      // The value-and-gradient call must return the same value as the value-only call.
      EXPECT_EQ(f(x.data(), g.data()), f(x.data())) << what;
      KTTest::ExpectGradientMatches(f, x, 1e-6, what);
      ExpectHessianMatches(f, x, 1e-6, what);
    }
  }
}

// The value is exactly zero once any lambda falls below 1e-5. The offset -1e-3 in log puts that
// axis at about 0.999e-5, and +1e-3 puts it at about 1.001e-5, where the value turns negative.
TEST(KTBestLambdasOptimizer, ValueIsExactlyZeroBelowTheSmallestLambda) {
  KTShape::KTBestLambdasOptimizer f(4);
  f.Setup(SingleCarbonAtOrigin());
  const double small = std::log(1e-5) - 1e-3;
  for (unsigned p = 0; p < 3; ++p) {
    // Only axis p is pushed below the threshold; the other two stay at lambda 1.
    const Vec x = Shifted({0.0, 0.0, 0.0}, p, small);
    Vec g(3, 0.0);
    EXPECT_EQ(f(x.data()), 0.0) << p;
    EXPECT_EQ(f(x.data(), g.data()), 0.0) << p;
  }
  const Vec justAbove = Shifted({0.0, 0.0, 0.0}, 1, std::log(1e-5) + 1e-3);
  EXPECT_LT(f(justAbove.data()), 0.0);
}

// A copy from CreateCopy and an assignment from an order-2 optimiser must both evaluate exactly
// like the original, and the assignment takes order 6.
TEST(KTBestLambdasOptimizer, CopiesEvaluateAlikeAndStubsReport) {
  KTTest::CapturedReports reports;
  KTShape::KTBestLambdasOptimizer f(6);
  f.Setup(CentredLigand(0));
  const Vec x = {-0.5, -0.3, -0.2};
  const std::unique_ptr<KTShape::KTBestLambdasOptimizer> copy(f.CreateCopy());
  KTShape::KTBestLambdasOptimizer assigned(2);
  assigned = f;
  EXPECT_EQ((*copy)(x.data()), f(x.data()));
  EXPECT_EQ(assigned(x.data()), f(x.data()));
  EXPECT_EQ(assigned.GetOrder(), 6u);

  // GetFComponents returns null and reports that it is not implemented.
  EXPECT_EQ(f.GetFComponents(x.data()), nullptr);
  EXPECT_TRUE(reports.Contains("This method has not been implemented yet.")) << reports.All();
  // An order above the maximum is clamped to KTHermiteMaxOrder and reported.
  KTShape::KTBestLambdasOptimizer tooHigh(31);
  EXPECT_EQ(tooHigh.GetOrder(), KTShape::KTHermiteMaxOrder);
  EXPECT_TRUE(reports.Contains("KTBestLambdasOptimizer: order 31 is above")) << reports.All();
}

// One atom Gaussian at the origin is exactly h_0 on each axis when lambda is
// the atom scale: the optimum captures the whole self overlap,
// w^2 (pi / 2 alpha)^(3/2) with 2 alpha = scale^2. The optimum is very flat
// (the captured norm falls off at high order), so the lambdas found lie near
// the scale rather than on it.
TEST(KTBestLambdasOptimizer, SingleAtomAtTheOriginGetsEqualLambdasCapturingAllOfIt) {
  const double scale = KTShape::KTHermiteAtomScale;
  const double w = KTShape::KTHermiteAtomPrefactor;
  const double whole = w * w * std::pow(M_PI / (scale * scale), 1.5);
  const KTSystem::KTGaussianContainer gaussians = AtomGaussians(SingleCarbonAtOrigin());
  // One symmetric start and one spread start must both end within 0.03 of the atom scale on every
  // axis and capture the closed-form overlap to 1e-9.
  for (const Vec& start : {Vec{1.0, 1.0, 1.0}, Vec{0.5, 1.0, 2.0}}) {
    KTShape::KTHermiteOptions options;
    options.SetLambdaX(start[0]);
    options.SetLambdaY(start[1]);
    options.SetLambdaZ(start[2]);
    const Vec best = KTShape::GetBestLambdas(4, options, SingleCarbonAtOrigin());
    ASSERT_EQ(best.size(), 3u);
    for (unsigned p = 0; p < 3; ++p)
      EXPECT_NEAR(best[p], scale, 0.03) << start[0] << " axis " << p;
    EXPECT_NEAR(SelfOverlap(4, best, gaussians), whole, 1e-9 * whole) << start[0];
  }
  // With default options the three lambdas must come out equal to 1e-8.
  const Vec fromSymmetric = KTShape::GetBestLambdas(4, KTShape::KTHermiteOptions(), SingleCarbonAtOrigin());
  EXPECT_NEAR(fromSymmetric[1], fromSymmetric[0], 1e-8);
  EXPECT_NEAR(fromSymmetric[2], fromSymmetric[0], 1e-8);
}

// The optimum must beat lambda {1, 1, 1} and lose overlap when any one lambda is scaled by 0.98 or
// 1.02.
TEST(KTBestLambdasOptimizer, BestLambdasMaximiseTheCapturedSelfOverlap) {
  const KTChem::KTMol ligand = CentredLigand(3);
  const KTSystem::KTGaussianContainer gaussians = AtomGaussians(ligand);
  for (unsigned N : {4u, 8u}) {
    const Vec best = KTShape::GetBestLambdas(N, KTShape::KTHermiteOptions(), ligand);
    const double S = SelfOverlap(N, best, gaussians);
    EXPECT_GT(S, SelfOverlap(N, {1.0, 1.0, 1.0}, gaussians)) << N;
    for (unsigned p = 0; p < 3; ++p)
      for (double factor : {0.98, 1.02})
        EXPECT_LT(SelfOverlap(N, Shifted(best, p, (factor - 1.0) * best[p]), gaussians), S) << N << " axis " << p;
    // Stationary: the derivatives vanish relative to S.
    const Vec d = LambdaDerivs(N, best, gaussians);
    // lambda_p * dS/dlambda_p is dS/dlog lambda_p, the gradient in the optimiser's own variables,
    // so it is the quantity that must vanish.
    for (unsigned p = 0; p < 3; ++p)
      EXPECT_NEAR(best[p] * d[1 + p], 0.0, 1e-7 * S) << N << " axis " << p;
  }
}

// A non-positive start on one axis must give exactly the result of the reference, whose Y is left
// at its default, plus a single warning.
TEST(KTBestLambdasOptimizer, NonPositiveStartsAreReplacedWithOneAndReported) {
  const KTChem::KTMol ligand = CentredLigand(0);
  KTShape::KTHermiteOptions reference;
  reference.SetLambdaX(0.6);
  const Vec expected = KTShape::GetBestLambdas(4, reference, ligand);

  KTTest::CapturedReports reports;
  KTShape::KTHermiteOptions negativeY = reference;
  negativeY.SetLambdaY(-2.0);
  // Equality here shows that the -2.0 start on Y is replaced by the same value the reference uses
  // on Y.
  EXPECT_EQ(KTShape::GetBestLambdas(4, negativeY, ligand), expected);
  ASSERT_EQ(reports.Reports().size(), 1u) << reports.All();
  EXPECT_EQ(reports.Reports()[0].level, KTSystem::KTErrorLevel::Warning);
  EXPECT_EQ(reports.Reports()[0].message, "LambdaY initial value passed to Lambda optimizer is <= 0.0. Instead "
                                          "defaulf value of 1.0 will be used");

  reports.Clear();
  // Zero, negative and NaN starts each raise one report. They come in X, Y, Z order, and NaN gets
  // its own not-finite message.
  KTShape::KTHermiteOptions zeroXZ;
  zeroXZ.SetLambdaX(0.0);
  zeroXZ.SetLambdaZ(-1.0);
  zeroXZ.SetLambdaY(NAN);
  KTShape::GetBestLambdas(4, zeroXZ, ligand);
  ASSERT_EQ(reports.Reports().size(), 3u) << reports.All();
  EXPECT_NE(reports.Reports()[0].message.find("LambdaX initial value"), std::string::npos);
  EXPECT_NE(reports.Reports()[1].message.find("LambdaY initial value passed to Lambda optimizer is not a finite"),
            std::string::npos);
  EXPECT_NE(reports.Reports()[2].message.find("LambdaZ initial value"), std::string::npos);
}

} // namespace
