/*
 * Tests KTShape's Gaussian records and the tables and options that feed them. A shape pair overlap
 * is checked against a closed form, and its gradient against central differences. Carbon pairs
 * beyond the cut-off contribute nothing and leave the gradient untouched. The colour and grid
 * Gaussians, the deep-copying container, the truncating exponential table and the cached carbon
 * width in the options are also checked.
 */
#include "TestSupport.h"

#include "ktshape/gaussian.h"
#include "ktshape/prep.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KTShape;

namespace {
const double origin[3] = {0.0, 0.0, 0.0};
// Exponent of a carbon Gaussian of radius 1.7, from the formula.
const double carbon = 2.344228685382786 / (1.7 * 1.7);
} // namespace

TEST(KTShapeGaussian, PairOverlapFollowsTheGaussianProductFormula) {
  const double at[3] = {1.0, -0.5, 2.0};
  KTShapeGaussian a(2.7, carbon, origin);
  KTShapeGaussian b(3, 2.7, 0.6, at);
  // s, k and the squared distance d2 = 1 + 0.25 + 4 = 5.25 enter the product formula.
  const double s = 1.0 / (carbon + 0.6), k = carbon * 0.6 * s, d2 = 1.0 + 0.25 + 4.0;
  const double expected = 5.568327903747559 * 2.7 * 2.7 * s * std::sqrt(s) * std::exp(-k * d2);
  EXPECT_NEAR(a.Intersection(b), expected, 1e-12);
  EXPECT_NEAR(b.Intersection(a), expected, 1e-12) << "symmetric";

  double grad[3] = {0, 0, 0};
  // The gradient overload must return the same value as the plain one while filling grad.
  EXPECT_NEAR(a.Intersection(grad, b), expected, 1e-12);
  // Central differences of minus the overlap with respect to b's centre.
  const double h = 1e-6;
  for (int i = 0; i < 3; ++i) {
    double plus[3] = {at[0], at[1], at[2]}, minus[3] = {at[0], at[1], at[2]};
    plus[i] += h;
    minus[i] -= h;
    const double numeric = -(a.Intersection(KTShapeGaussian(2.7, 0.6, plus)) -
                             a.Intersection(KTShapeGaussian(2.7, 0.6, minus))) / (2 * h);
    // The 1e-7 tolerance absorbs the O(h^2) truncation of the central differences.
    EXPECT_NEAR(grad[i], numeric, 1e-7) << i;
  }
}

TEST(KTShapeGaussian, CarbonPairsAndTheCutoff) {
  KTShapeOptions options;
  ASSERT_TRUE(options.SetCarbonRadius(1.7));
  const double alpha = options.GetCarbonWidth();
  KTShapeGaussian a(2.7, alpha, origin);
  // This self-overlap matches the cached GetCarbonSelfOverlap checked in the options test.
  EXPECT_NEAR(a.Intersection(a), 19.64509, 1e-4);
  // The exponent k*d^2 reaches 23.026 at d = 7.5348 A for two carbons.
  const double near[3] = {7.5347, 0.0, 0.0}, beyond[3] = {7.5350, 0.0, 0.0};
  EXPECT_GT(a.Intersection(KTShapeGaussian(2.7, alpha, near)), 0.0);
  // The result must be exactly zero, not merely small.
  EXPECT_EQ(a.Intersection(KTShapeGaussian(2.7, alpha, beyond)), 0.0);
  // Nonzero starting values reveal any write to grad.
  double grad[3] = {1.0, 2.0, 3.0};
  a.Intersection(grad, KTShapeGaussian(2.7, alpha, beyond));
  EXPECT_EQ(grad[0], 1.0) << "pairs beyond the cut-off leave the gradient alone";
}

TEST(KTColorGaussian, OverlapsWeightsAndGradient) {
  const double at[3] = {0.5, 0.0, 0.0};
  KTColorGaussian donor(0, 1u, origin);
  KTColorGaussian query(1u, at, 2.0);
  EXPECT_EQ(query.prefactor, 2.0);
  EXPECT_EQ(donor.prefactor, 1.0);
  // The expected value is the query prefactor 2 times weight -1 times exp(-beta*d^2), with beta 1
  // and d^2 = 0.25.
  EXPECT_NEAR(donor.Intersection(query, -1.0, 1.0), 2.0 * -1.0 * std::exp(-0.25), 1e-12);
  // The trailing 3.0 takes the place of a query's prefactor.
  EXPECT_NEAR(donor.Intersection(at, -1.0, 1.0, 3.0), -3.0 * std::exp(-0.25), 1e-12);
  const double far[3] = {3.5, 0.0, 0.0};
  // A limit of 12 agrees with the exponential table, which returns 0 from -12 down.
  EXPECT_EQ(donor.Intersection(far, -1.0, 1.0, 1.0), 0.0) << "beta*d^2 = 12.25 > 12";
  double grad[3] = {0, 0, 0};
  const double v = donor.Intersection(grad, at, -1.0, 1.0, 1.0);
  // The x gradient is 2*beta*v*(donor x - query x) = 2*1*v*(-0.5).
  EXPECT_NEAR(grad[0], 2.0 * 1.0 * v * (0.0 - 0.5), 1e-12);
}

TEST(KTGridGaussian, CarriesWeightAndVolume) {
  KTGridGaussian g(0.5, 0.125, 1, 2, 3, 2.7, carbon);
  // 1.35 = 0.5 * 2.7, and SelfOverlap gives 0.5 squared times 0.125.
  EXPECT_DOUBLE_EQ(g.prefactor, 1.35);
  EXPECT_DOUBLE_EQ(g.carbonVolume, 1.35);
  EXPECT_DOUBLE_EQ(g.SelfOverlap(), 0.25 * 0.125);
  EXPECT_EQ(g.index, -1);
  EXPECT_EQ(g.center[2], 3.0);
}

TEST(KTGaussianCont, CopiesAreDeepAndKeepTheRecordKinds) {
  KTGaussianCont c;
  c.AddGaussian(KTShapeGaussian(2.7, carbon, origin));
  c.AddGaussian(KTGridGaussian(0.5, 1.0, 0, 0, 0, 2.7, carbon));
  KTGaussianCont copy(c);
  // Changing the original must not reach the copy, and the copy must keep the grid record's kind;
  // assignment then takes the new centre 9.
  c.GetGaussians()[0]->center[0] = 9.0;
  EXPECT_EQ(copy.GetGaussians()[0]->center[0], 0.0);
  EXPECT_NE(dynamic_cast<const KTGridGaussian*>(copy.GetGaussians()[1]), nullptr);
  copy = c;
  EXPECT_EQ(copy.GetGaussians()[0]->center[0], 9.0);
  c.Clear();
  EXPECT_EQ(c.Size(), 0u);
}

TEST(KTExpTable, TruncatingLookupAndRange) {
  const KTExpTable& t = KTExpTable::Shared();
  // Lookup truncates in steps of 0.001: -0.0005 maps to entry 0 and -11.9999 to entry 11999.
  EXPECT_EQ(t.Exp(-0.0005), t[0]);
  EXPECT_EQ(t[0], 1.0);
  EXPECT_EQ(t.Exp(-11.9999), t[11999]);
  EXPECT_EQ(t.Exp(-12.0), 0.0);
  EXPECT_EQ(t.Exp(-20.0), 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(t[3000]), static_cast<float>(std::exp(-3.0)));
  for (double x : {-0.3, -1.7, -5.25, -9.9})
    EXPECT_NEAR(t.Exp(x), std::exp(x), 2e-3 * std::exp(x)) << x;
  EXPECT_EQ(t[12000], 0.0);
}

TEST(KTShapeOptions, DefaultsAndTheCarbonCache) {
  KTShapeOptions o;
  EXPECT_EQ(o.GetTitle(), "Shape Options");
  EXPECT_DOUBLE_EQ(o.GetCarbonRadius(), 1.7);
  EXPECT_EQ(o.GetScoreType(), KTScoreType::Tanimoto);
  EXPECT_EQ(o.GetRadiiApprox(), KTOverlapRadii::Carbon);
  // A fresh set returns a literal width that differs in the ninth digit from the value
  // SetCarbonRadius(1.7) recomputes at 121.
  EXPECT_DOUBLE_EQ(o.GetCarbonWidth(), 0.811151803) << "the literal cache of a fresh option set";
  EXPECT_DOUBLE_EQ(o.GetCarbonSelfOverlap(), 19.6450958);
  EXPECT_NEAR(o.GetGaussWidth(1.7), 0.811151794, 1e-9);

  ASSERT_TRUE(o.SetCarbonRadius(1.9));
  // 1.9 squared is 3.61.
  EXPECT_NEAR(o.GetCarbonWidth(), 2.344228685382786 / 3.61, 1e-15);
  ASSERT_TRUE(o.SetCarbonRadius(1.7));
  EXPECT_NEAR(o.GetCarbonWidth(), 0.811151794, 1e-9);
  EXPECT_NEAR(o.GetCarbonSelfOverlap(), 19.6450955, 1e-6);
  // The half width is half the carbon width, 0.811151794 / 2.
  EXPECT_NEAR(o.GetCarbonHalfWidth(), 0.405575897, 1e-9);

  // Set through the generic interface (as the tool does): the cache follows.
  ASSERT_TRUE(o.SetFromString("-carbonRadius", "2.0"));
  EXPECT_NEAR(o.GetCarbonWidth(), 2.344228685382786 / 4.0, 1e-15);
  KTTest::CapturedReports reports;
  // Zero and negative radii are refused and reported, and the radius stays 2.0.
  EXPECT_FALSE(o.SetCarbonRadius(0.0));
  EXPECT_FALSE(o.SetCarbonRadius(-1.0));
  EXPECT_TRUE(reports.Contains("not a legal value for -carbonRadius"));
  EXPECT_NEAR(o.GetCarbonRadius(), 2.0, 1e-15);

  std::unique_ptr<KTSystem::KTOptions> copy(o.CreateCopy());
  // The copy carries the recomputed width, not the fresh literal.
  EXPECT_NEAR(static_cast<KTShapeOptions&>(*copy).GetCarbonWidth(), 2.344228685382786 / 4.0, 1e-15);
}
