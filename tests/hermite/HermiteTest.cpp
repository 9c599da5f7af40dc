/*
 * Tests the Hermite shape expansion against values computed independently here. The
 * one-dimensional helpers (K, G, F numbers and their derivatives, the Hermite functions) are
 * checked against trapezoid integrals and central differences. The rotation matrix and basis
 * ordering are checked directly, and fitted expansions through their self overlaps, overlaps with
 * single Gaussians, grid round trips and moved coefficients. The helpers in the anonymous
 * namespace supply the reference values: a quadrature rule, an explicit Hermite sum, a molecule
 * builder, the exact squared-density integral and fixed-scale options. Each test builds its own
 * KTHermite or KTPrep and runs Setup or PrepCalcCoefficients before reading coefficients or
 * overlaps.
 */
#include "TestSupport.h"

#include "ktshape/gaussian.h"
#include "ktshape/hermite.h"
#include "platform/system/Grid.h"
#include "platform/system/MakeGaussians.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace KTShape;

namespace {

const double kPi = 3.14159265358979323846;
// Exponent of each atom Gaussian, alpha = scale^2 / 2, used as exp(-kAlpha d^2) when the test
// Gaussians are evaluated.
const double kAlpha = 0.5 * KTHermiteAtomScale * KTHermiteAtomScale;

/// Trapezoid rule over [-span, span]; the integrands decay like Gaussians.
template <class F> double Integrate(F f, double span = 12.0, int steps = 24000) {
  // With the defaults the step is 24 / 24000 = 0.001, fine enough for the 1e-9 tolerances below.
  const double h = 2.0 * span / steps;
  // The trapezoid rule gives half weight to the two end points.
  double sum = 0.5 * (f(-span) + f(span));
  for (int m = 1; m < steps; ++m)
    sum += f(-span + m * h);
  return sum * h;
}

/// H_n by the explicit sum n! sum_m (-1)^m (2u)^(n-2m) / (m! (n-2m)!).
double HermiteBySum(unsigned n, double u) {
  double sum = 0.0;
  // m runs while 2m <= n, e.g. n = 3 gives m = 0, 1. At u = 0 std::pow(0, 0) is 1, so the constant
  // term of even n survives.
  for (unsigned m = 0; 2 * m <= n; ++m)
    sum += std::pow(-1.0, m) * std::pow(2.0 * u, n - 2.0 * m) / (std::tgamma(m + 1.0) * std::tgamma(n - 2.0 * m + 1.0));
  return std::tgamma(n + 1.0) * sum;
}

// Builds a molecule of element 6 atoms, one per given point, so every atom maps to the same
// Gaussian.
KTChem::KTGraphMol Atoms(const std::vector<std::array<float, 3>>& xyz) {
  KTChem::KTGraphMol mol;
  for (const auto& p : xyz)
    mol.SetCoords(mol.NewAtom(6), p.data());
  return mol;
}

/// Integral of the squared atom density (every atom the fixed carbon
/// Gaussian): the sum of all pair overlaps, exact.
double SquaredDensityIntegral(const KTChem::KTMolBase& mol) {
  KTSystem::KTGaussianContainer gaussians;
  // Reads back the Gaussians the library itself places, so the reference uses the same centres as
  // the fit.
  KTSystem::KTMakeGaussians(mol, gaussians, KTHermiteAtomPrefactor);
  std::vector<double> xyz;
  const KTSystem::KTGaussianContainerBase& held = gaussians;
  // The unique_ptr deletes the iterator returned by GetGaussians when the function ends.
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(held.GetGaussians());
  for (; it->IsValid(); it->Next())
    xyz.insert(xyz.end(), {it->Current().GetX(), it->Current().GetY(), it->Current().GetZ()});
  double sum = 0.0;
  // Loops over ordered pairs, including a == b, so each distinct pair counts twice, as squaring a
  // sum of Gaussians needs.
  for (std::size_t a = 0; a < xyz.size(); a += 3)
    for (std::size_t b = 0; b < xyz.size(); b += 3) {
      const double d2 = std::pow(xyz[a] - xyz[b], 2) + std::pow(xyz[a + 1] - xyz[b + 1], 2) +
                        std::pow(xyz[a + 2] - xyz[b + 2], 2);
      // Two Gaussians exp(-alpha r^2) whose centres are d apart overlap by (pi / (2 alpha))^(3/2)
      // exp(-alpha d^2 / 2), scaled by both prefactors; at d = 0 this is P^2 (pi / 2 alpha)^(3/2).
      sum += KTHermiteAtomPrefactor * KTHermiteAtomPrefactor * std::pow(kPi / (2.0 * kAlpha), 1.5) *
             std::exp(-0.5 * kAlpha * d2);
    }
  return sum;
}

// Options with order N, the same lambda on every axis and optimal lambdas turned off, so each test
// controls the expansion scale itself.
KTHermiteOptions Fixed(unsigned N, double lambda = 1.0) {
  KTHermiteOptions options;
  options.SetNPolyMax(N);
  options.SetLambdaX(lambda);
  options.SetLambdaY(lambda);
  options.SetLambdaZ(lambda);
  options.SetUseOptimalLambdas(false);
  return options;
}

} // namespace

TEST(KTHermiteOptions, DefaultsAndOrderLimit) {
  KTHermiteOptions options;
  EXPECT_EQ(options.GetNPolyMax(), 4u);
  EXPECT_EQ(options.GetLambdaX(), 1.0);
  EXPECT_TRUE(options.GetUseOptimalLambdas());
  // Collects reports from here on so the rejection message can be checked.
  KTTest::CapturedReports reports;
  // 31 is one past the limit of 30; the setter returns false and keeps the previous order of 4.
  EXPECT_FALSE(options.SetNPolyMax(31));
  EXPECT_EQ(options.GetNPolyMax(), 4u);
  EXPECT_TRUE(reports.Contains("The entered value of NPolyMax (31) is larger than the maximum allowed one (30). "
                               "Will be ignored."))
      << reports.All();
  // 30 is the largest accepted order.
  EXPECT_TRUE(options.SetNPolyMax(30));
  EXPECT_EQ(options.GetNPolyMax(), 30u);
}

TEST(KTHermiteFunctions, OneDimensionalFormulasMatchIntegrals) {
  // tgamma_i(5) is 4! = 24, the Gamma function at an integer.
  EXPECT_EQ(tgamma_i(1), 1.0);
  EXPECT_EQ(tgamma_i(5), 24.0);
  for (unsigned n = 0; n <= 8; ++n) {
    // The norm of H_n with weight exp(-u^2); K(n) must match it to a relative 1e-9.
    const double norm = Integrate([n](double u) { return std::pow(HermiteBySum(n, u), 2) * std::exp(-u * u); });
    EXPECT_NEAR(K(n) / norm, 1.0, 1e-9) << "K(" << n << ")";
    for (double a : {0.4, 1.0, 2.5}) {
      // Span 20 leaves extra room for the slowest decay, a = 0.4. Odd n gives a zero moment, so
      // the tolerance is then absolute 1e-9.
      const double moment = Integrate([n, a](double u) { return std::pow(u, n) * std::exp(-a * u * u); }, 20.0);
      EXPECT_NEAR(G(n, a), moment, 1e-9 * std::max(1.0, moment)) << "G(" << n << ", " << a << ")";
    }
    for (double u : {-2.3, 0.0, 0.7, 3.1})
      EXPECT_NEAR(KTHermiteFunc(n, u), HermiteBySum(n, u) * std::exp(-u * u / 2), 1e-9 * std::max(1.0, K(n)));
  }
}

TEST(KTHermiteFunctions, FNumbersAndTheirDerivatives) {
  const unsigned N = 8;
  // Cases cover a positive, a negative and a zero shift b.
  for (const auto& ab : {std::array<double, 2>{0.9, 0.7}, {1.6, -2.0}, {0.5, 0.0}}) {
    const double a = ab[0], b = ab[1];
    // F holds entries 0..N+4, the count requested from GenerateFNumbers; the derivative arrays
    // need only 0..N.
    double F[N + 5], dF[N + 1], d2F[N + 1], dFa[N + 1], d2Fa[N + 1];
    GenerateFNumbers(N + 4, a, b, F);
    for (unsigned n = 0; n <= N; ++n) {
      // Reference F_n is the integral of H_n(u) exp(-u^2/2) exp(-(a u + b)^2 / 2).
      const double direct = Integrate([=](double u) {
        return HermiteBySum(n, u) * std::exp(-u * u / 2) * std::exp(-std::pow(a * u + b, 2) / 2);
      });
      EXPECT_NEAR(F[n], direct, 1e-8 * std::max(1.0, std::fabs(direct))) << "F" << n << " a " << a << " b " << b;
    }
    // dF, d2F are derivatives in b; the _b arrays are derivatives in a.
    GenerateFDerivatives(N, a, F, dF, d2F);
    GenerateFDerivatives_b(N, a, F, dFa, d2Fa);
    // Central differences with h = 1e-4. Second differences divide rounding error by h^2, so their
    // tolerance is widened by 1e3.
    const double h = 1e-4;
    double Fb[2][N + 5], Fa[2][N + 5];
    GenerateFNumbers(N + 4, a, b + h, Fb[0]);
    GenerateFNumbers(N + 4, a, b - h, Fb[1]);
    GenerateFNumbers(N + 4, a + h, b, Fa[0]);
    GenerateFNumbers(N + 4, a - h, b, Fa[1]);
    for (unsigned n = 0; n <= N; ++n) {
      const double tol = 1e-5 * std::max(1.0, std::fabs(F[n]) + std::fabs(d2Fa[n]));
      EXPECT_NEAR(dF[n], (Fb[0][n] - Fb[1][n]) / (2 * h), tol);
      EXPECT_NEAR(d2F[n], (Fb[0][n] - 2 * F[n] + Fb[1][n]) / (h * h), 1e3 * tol);
      EXPECT_NEAR(dFa[n], (Fa[0][n] - Fa[1][n]) / (2 * h), tol);
      EXPECT_NEAR(d2Fa[n], (Fa[0][n] - 2 * F[n] + Fa[1][n]) / (h * h), 1e3 * tol);
    }
  }
}

TEST(KTHermiteFunctions, RotationMatrixIsZYXProduct) {
  double R[9];
  // R is read row-major: R[7] is row 2, column 1.
  CreateRMat(kPi / 2, 0.0, 0.0, R);  // about x: y goes to z
  EXPECT_NEAR(R[7], 1.0, 1e-12);
  CreateRMat(0.0, 0.0, kPi / 2, R);  // about z: x goes to y
  // R[3] is row 1, column 0.
  EXPECT_NEAR(R[3], 1.0, 1e-12);
  CreateRMat(0.3, -1.1, 2.0, R);
  // For general angles every pair of rows has dot product 1 when equal and 0 otherwise; the bool r
  // == c converts to 1 or 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(R[3 * r] * R[3 * c] + R[3 * r + 1] * R[3 * c + 1] + R[3 * r + 2] * R[3 * c + 2], r == c, 1e-12);
}

TEST(KTPolyBasis, CountAndOrderOfTheBasis) {
  for (unsigned N : {0u, 1u, 4u, 10u})
    EXPECT_EQ(KTPolyBasis(2, N, 0.5, 0.5, 0.5).GetM(), (N + 1) * (N + 2) * (N + 3) / 6);
  const KTPolyBasis basis(2, 2, 0.5, 0.5, 0.5);
  // Lexicographic order with i varying slowest; Index must invert Exponent for every entry.
  const int expected[][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 2, 0},
                             {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}};
  for (unsigned b = 0; b < 10; ++b) {
    for (unsigned axis = 0; axis < 3; ++axis)
      EXPECT_EQ(basis.Exponent(b, axis), expected[b][axis]);
    EXPECT_EQ(basis.Index(expected[b][0], expected[b][1], expected[b][2]), b);
  }
  // Spacing 1 with three points per axis; the checked coordinates all lie in {-1, 0, 1}.
  const KTSimpleGrid grid(1.0, 3, 3, 3);
  EXPECT_EQ(grid.GridElementCoord(0, 0), -1.0);
  EXPECT_EQ(grid.GridElementCoord(1, 1), 0.0);
  EXPECT_EQ(grid.GridElementCoord(2, 2), 1.0);
  EXPECT_EQ(grid.GridElementCoord(3, 2), 0.0);
}

TEST(KTPrep, SingleAtomAtOriginHasEvenCoefficientsOnly) {
  KTHermite hermite(Fixed(6, 0.9));
  ASSERT_TRUE(hermite.Setup(Atoms({{0, 0, 0}})));
  // 0.405 equals 0.9^2 / 2, matching the lambda 0.9 of the KTHermite above; the exact equality at
  // the next check relies on the two setups agreeing.
  KTPrep prep(2, 6, 0, 0, 0, 0, 0.405, 0.405, 0.405);
  KTSystem::KTGaussianContainer one;
  one.Add(KTSystem::KTGaussianBase(0, 0, 0, 2.7, kAlpha));
  prep.PrepCalcCoefficients(one);
  const KTPolyBasis& basis = prep.GetBasis();
  for (unsigned b = 0; b < basis.GetM(); ++b) {
    const int i = basis.Exponent(b, 0), j = basis.Exponent(b, 1), k = basis.Exponent(b, 2);
    const double c = prep.PCElement(i, j, k);
    EXPECT_EQ(c, hermite.GetCoefficientVector()[b]);
    // A single Gaussian at the origin is even in every axis, so any odd exponent gives an exactly
    // zero coefficient.
    if (i % 2 || j % 2 || k % 2)
      EXPECT_EQ(c, 0.0) << i << j << k;
    else
      EXPECT_GT(std::fabs(c), 1e-6) << i << j << k;
  }
  // Out-of-range indices, negative or above the order 6, return 0.
  EXPECT_EQ(prep.PCElement(-1, 0, 0), 0.0);
  EXPECT_EQ(prep.PCElement(0, 0, 7), 0.0);
}

TEST(KTPrep, SelfOverlapApproachesSquaredDensityIntegral) {
  // A real ligand, centred, with a scale that suits it.
  std::vector<KTChem::KTMol> mols = KTTest::ReadMolecules("cdk2.sdf", 1);
  const double exact = SquaredDensityIntegral(mols[0]);
  double previous = 0.0;
  // A larger order projects onto a larger space, so the self overlap must grow. It never exceeds
  // the exact integral beyond a 1e-12 relative rounding margin, and at N = 14 it reaches over 95%
  // of it.
  for (unsigned N : {2u, 6u, 10u, 14u}) {
    KTHermite hermite(Fixed(N, 0.6));
    hermite.SetCentreOnObject(true);
    ASSERT_TRUE(hermite.Setup(mols[0]));
    const double S = hermite.GetSelfOverlap();
    EXPECT_GT(S, previous) << N;
    EXPECT_LE(S, exact * (1 + 1e-12)) << N;
    previous = S;
  }
  EXPECT_GT(previous / exact, 0.95);
}

TEST(KTPrep, PolynomialAndHermiteBasesSpanTheSameSpace) {
  // Both bases span polynomials of degree N times exp(-L t^2); with the true
  // Gram matrix the projections, and so the self overlaps, agree.
  KTSystem::KTGaussianContainer gaussians;
  for (const auto& p : {std::array<double, 3>{0.3, -0.5, 0.2}, {1.4, 0.1, -0.3}, {-0.9, 0.8, 0.6}})
    gaussians.Add(KTSystem::KTGaussianBase(p[0], p[1], p[2], 2.7, kAlpha));
  for (unsigned N : {0u, 2u, 4u}) {
    // Both preps share order and scales and differ only in the first argument, which selects the
    // basis compared here.
    KTPrep hermite(2, N, 0, 0, 0, 0, 0.3, 0.4, 0.35), polynomial(1, N, 0, 0, 0, 0, 0.3, 0.4, 0.35);
    hermite.PrepCalcCoefficients(gaussians);
    polynomial.PrepCalcCoefficients(gaussians);
    EXPECT_NEAR(polynomial.PrepCalcSelfOverlap() / hermite.PrepCalcSelfOverlap(), 1.0, 1e-8) << N;
  }
}

TEST(KTHermiteOverlap, EqualsIntegralOfExpansionTimesGaussianAndGradient) {
  KTHermite ref(Fixed(4, 0.8));
  ref.SetCentreOnObject(true);
  ASSERT_TRUE(ref.Setup(Atoms({{1.0f, 0.5f, -0.3f}, {2.3f, 0.9f, 0.2f}, {1.4f, -0.8f, 0.6f}})));
  KTHermiteOverlap overlap;
  overlap.SetupRef(ref);
  KTSystem::KTScalarGrid image;
  // Samples the expansion on a cube of spacing 0.25.
  ref.CreateGrid(image, 0.25f);
  const double centre[3] = {1.9, 0.2, -0.1};
  const KTShapeGaussian g(KTHermiteAtomPrefactor, kAlpha, centre);
  double integral = 0.0, x, y, z;
  for (unsigned idx = 0; idx < image.GetSize(); ++idx) {
    image.GridIdxToSpatialCoord(idx, x, y, z);
    const double d2 = std::pow(x - centre[0], 2) + std::pow(y - centre[1], 2) + std::pow(z - centre[2], 2);
    // Summing value times Gaussian and multiplying by the cell volume 0.25^3 approximates the
    // overlap integral.
    integral += image.GetValue(idx) * KTHermiteAtomPrefactor * std::exp(-kAlpha * d2);
  }
  integral *= std::pow(0.25, 3);
  double grad[3];
  const double value = overlap.overlap(g, grad);
  EXPECT_NEAR(value / integral, 1.0, 1e-5);
  // Passing a null gradient must not change the value.
  EXPECT_EQ(overlap.overlap(g, nullptr), value);
  const double h = 1e-5;
  for (int d = 0; d < 3; ++d) {
    double moved[3] = {centre[0], centre[1], centre[2]};
    moved[d] += h;
    const double up = overlap.overlap(KTShapeGaussian(KTHermiteAtomPrefactor, kAlpha, moved), nullptr);
    moved[d] -= 2 * h;
    const double down = overlap.overlap(KTShapeGaussian(KTHermiteAtomPrefactor, kAlpha, moved), nullptr);
    // Each gradient component must match a central difference with h = 1e-5.
    EXPECT_NEAR(grad[d], (up - down) / (2 * h), 1e-6 * std::max(1.0, std::fabs(grad[d]))) << d;
  }
}

TEST(KTHermite, OverlapOfTheFitItselfIsTheSelfOverlap) {
  // <P rho, rho> = <P rho, P rho>: summing the per-atom overlaps of the
  // expanded molecule gives back its self overlap, wherever it sits.
  const KTChem::KTGraphMol mol = Atoms({{7.0f, -3.0f, 2.0f}, {8.4f, -2.6f, 2.3f}, {7.6f, -4.2f, 1.2f}});
  KTHermite hermite(Fixed(6, 0.7));
  hermite.SetCentreOnObject(true);
  ASSERT_TRUE(hermite.Setup(mol));
  KTHermiteOverlap overlap;
  overlap.SetupRef(hermite);
  double sum = 0.0;
  float xyz[3];
  // Coordinates come back as float and are widened for KTShapeGaussian.
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    mol.GetCoords(atom, xyz);
    const double c[3] = {xyz[0], xyz[1], xyz[2]};
    sum += overlap.overlap(KTShapeGaussian(KTHermiteAtomPrefactor, kAlpha, c), nullptr);
  }
  EXPECT_NEAR(sum / hermite.GetSelfOverlap(), 1.0, 1e-10);
}

TEST(KTHermite, CentringKeepsTheSelfOverlapOfAMovedMolecule) {
  const std::vector<std::array<float, 3>> atoms = {{0.2f, 0.1f, 0.0f}, {1.5f, 0.3f, 0.1f}, {0.6f, -1.1f, 0.4f}};
  std::vector<std::array<float, 3>> moved = atoms;
  // Shifts every atom by (6, -4, 3).
  for (auto& p : moved)
    p = {p[0] + 6.0f, p[1] - 4.0f, p[2] + 3.0f};
  KTHermite atOrigin(Fixed(4)), farAway(Fixed(4)), farCentred(Fixed(4));
  farCentred.SetCentreOnObject(true);
  atOrigin.Setup(Atoms(atoms));
  farAway.Setup(Atoms(moved));
  farCentred.Setup(Atoms(moved));
  // Without centring, the moved molecule lies far from the basis centre, so less than a tenth of
  // its self overlap is captured and the coefficients change.
  EXPECT_LT(farAway.GetSelfOverlap(), 0.1 * atOrigin.GetSelfOverlap());
  EXPECT_NE(farAway.GetCoefficientVector(), atOrigin.GetCoefficientVector());
  KTHermite centred(Fixed(4));
  centred.SetCentreOnObject(true);
  centred.Setup(Atoms(atoms));
  // With centring on, the moved and unmoved molecules give the same self overlap to 1e-6.
  EXPECT_NEAR(farCentred.GetSelfOverlap() / centred.GetSelfOverlap(), 1.0, 1e-6);
}

TEST(KTHermite, GridOfAnExpansionExpandsBackToIt) {
  // Wherever the grid lies, its expansion about its mid point recovers the
  // coefficients the grid was drawn from (up to the tails the cube cuts off).
  KTHermite source(Fixed(4, 0.8));
  source.SetCentreOnObject(true);
  ASSERT_TRUE(source.Setup(Atoms({{5.0f, 2.0f, -1.0f}, {6.2f, 2.4f, -0.6f}})));
  KTSystem::KTScalarGrid grid;
  source.CreateGrid(grid, 0.3f);
  KTHermite back(Fixed(4, 0.8));
  ASSERT_TRUE(back.Setup(grid));
  // Tolerances of 3e-3 and 2e-3 allow for sampling at spacing 0.3 and the cut-off tails.
  EXPECT_NEAR(back.GetSelfOverlap() / source.GetSelfOverlap(), 1.0, 3e-3);
  for (std::size_t b = 0; b < back.GetCoefficientVector().size(); ++b)
    EXPECT_NEAR(back.GetCoefficientVector()[b], source.GetCoefficientVector()[b], 2e-3);
}

TEST(KTHermite, CreateGridSizeBounds) {
  KTHermite hermite(Fixed(2));
  ASSERT_TRUE(hermite.Setup(Atoms({{0.5f, 0.0f, 0.0f}})));
  KTTest::CapturedReports reports;
  KTSystem::KTScalarGrid grid;
  // Spacing 10 gives five points per axis and raises no report.
  hermite.CreateGrid(grid, 10.0f);
  EXPECT_EQ(grid.GetXDim(), 5u);
  EXPECT_TRUE(reports.Reports().empty());
  // Spacing 0.01 would need more than 300 points per axis, so each axis is clamped to 300 and a
  // warning is reported.
  hermite.CreateGrid(grid, 0.01f);
  EXPECT_EQ(grid.GetXDim(), 300u);
  EXPECT_EQ(grid.GetZDim(), 300u);
  EXPECT_TRUE(reports.Contains("requires grid size exceeding maximum allowed of 300")) << reports.All();
  hermite.CreateGrid(grid, 0.0f);
  // Spacing 0 adds exactly one Error-level report; the earlier clamp message is not counted at
  // that level.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
}

TEST(KTPrep, MovedExpansionByBothMethodsWithDerivatives) {
  KTSystem::KTGaussianContainer gaussians;
  for (const auto& p : {std::array<double, 3>{0.3, -0.5, 0.2}, {1.4, 0.1, -0.3}, {-0.9, 0.8, 0.6}})
    gaussians.Add(KTSystem::KTGaussianBase(p[0], p[1], p[2], 2.7, kAlpha));
  KTPrep prep(2, 6, 0, 0, 0, 0, 0.3, 0.3, 0.3);
  prep.PrepCalcCoefficients(gaussians);
  const unsigned M = prep.GetBasis().GetM();
  const double angles[3] = {0.4, -0.2, 0.7}, pivot[3] = {0.2, 0.1, 0.0};
  // A pure rotation keeps the equal-scale basis space: both methods agree to
  // the truncation of the Gaussians alone.
  const double none[3] = {0.0, 0.0, 0.0};
  // Each output holds 7 blocks of M: block 0 is the moved coefficients and blocks 1..6 their
  // derivatives in the three angles, then the three shifts.
  std::vector<double> general(7 * M), gaussian(7 * M);
  ASSERT_TRUE(prep.RotateTranslatePrepGeneralMethod(7, angles, none, nullptr, general.data()));
  ASSERT_TRUE(prep.RotateTranslatePrepGaussianMethod(gaussians, angles, none, nullptr, gaussian.data()));
  for (unsigned b = 0; b < M; ++b)
    EXPECT_NEAR(general[b], gaussian[b], 0.05 * std::fabs(gaussian[0])) << b;
  // Derivative blocks against central differences, for both methods.
  const double shift[3] = {0.3, -0.2, 0.1};
  const double h = 1e-5;
  for (int method = 0; method < 2; ++method) {
    // Runs the method selected by the loop with the given angles and shift about the fixed pivot.
    auto run = [&](const double* a, const double* s, double* out) {
      return method == 0 ? prep.RotateTranslatePrepGeneralMethod(7, a, s, pivot, out)
                         : prep.RotateTranslatePrepGaussianMethod(gaussians, a, s, pivot, out);
    };
    std::vector<double> at(7 * M), up(7 * M), down(7 * M);
    run(angles, shift, at.data());
    for (int p = 0; p < 6; ++p) {
      double a[2][3] = {{angles[0], angles[1], angles[2]}, {angles[0], angles[1], angles[2]}};
      double s[2][3] = {{shift[0], shift[1], shift[2]}, {shift[0], shift[1], shift[2]}};
      (p < 3 ? a[0][p] : s[0][p - 3]) += h;
      (p < 3 ? a[1][p] : s[1][p - 3]) -= h;
      run(a[0], s[0], up.data());
      run(a[1], s[1], down.data());
      // Checks every seventh basis function against the difference of the block 0 outputs.
      for (unsigned b = 0; b < M; b += 7)
        EXPECT_NEAR(at[(1 + p) * M + b], (up[b] - down[b]) / (2 * h), 1e-6 + 1e-5 * std::fabs(at[(1 + p) * M + b]))
            << "method " << method << " parameter " << p << " b " << b;
    }
  }
}
