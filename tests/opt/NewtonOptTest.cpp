/*
 * Tests KTNewtonOpt on functions given by a value lambda and a derivative lambda that fills the
 * gradient and the packed Hessian. The checks cover known minima, never ending worse than the
 * start, zero-step and stationary starts, in-place results, bad input, declined derivatives and
 * copied settings. TestFunc counts value and derivative calls, so a test can check that no
 * derivatives were requested.
 */
#include "platform/opt/NewtonOpt.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Vec = std::vector<double>;

/// A test function given by its value and its derivatives (gradient and
/// packed Hessian written, not added, into zeroed arrays), counting calls.
class TestFunc : public KTOpt::KTFunc2 {
public:
  using Value = std::function<double(const double*)>;
  using Derivs = std::function<bool(const double*, double*, double*)>;
  TestFunc(unsigned n, Value value, Derivs derivs) : n_(n), value_(std::move(value)), derivs_(std::move(derivs)) {}

  unsigned NumVar() const override { return n_; }
  // Counts value-only calls.
  double operator()(const double* x) override {
    ++values;
    return value_(x);
  }
  // The gradient-only call fills a scratch Hessian that is thrown away, and it bumps neither
  // counter.
  double operator()(const double* x, double* g) override {
    Vec h(PackedSize(n_), 0.0);
    derivs_(x, g, h.data());
    return value_(x);
  }
  // Returns whatever the derivative lambda returns, so a lambda that returns false declines the
  // derivatives.
  bool operator()(const double* x, double* g, double* h) override {
    ++derivatives;
    return derivs_(x, g, h);
  }
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double*) override { return nullptr; }

  // Public, so tests can read how often each kind of call was made.
  int values = 0;
  int derivatives = 0;

private:
  unsigned n_;
  Value value_;
  Derivs derivs_;
};

// 1/2 x'Ax - b'x with a positive definite A; minimum at A^-1 b = (1, -2, 0.5).
TestFunc Quadratic() {
  // A is symmetric positive definite. The value is 1/2 (x - xMin)'A(x - xMin) - 7, so the minimum
  // is -7 at xMin.
  static const double A[3][3] = {{4, 1, 0}, {1, 3, -1}, {0, -1, 2}};
  static const double xMin[3] = {1, -2, 0.5};
  // Adds into g, so it relies on the caller passing a zeroed gradient.
  auto grad = [](const double* x, double* g) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        g[i] += A[i][j] * (x[j] - xMin[j]);
  };
  return TestFunc(
      3,
      [](const double* x) {
        double f = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            f += 0.5 * (x[i] - xMin[i]) * A[i][j] * (x[j] - xMin[j]);
        return f - 7.0;
      },
      [grad](const double* x, double* g, double* h) {
        // Only the lower triangle (j <= i) is written, at PackedIndex(i, j).
        grad(x, g);
        for (unsigned i = 0; i < 3; ++i)
          for (unsigned j = 0; j <= i; ++j)
            h[KTOpt::KTFunc2::PackedIndex(i, j)] = A[i][j];
        return true;
      });
}

// (1 - x)^2 + 100 (y - x^2)^2; minimum 0 at (1, 1) at the end of a curved
// valley, with an indefinite Hessian on part of the way.
TestFunc Rosenbrock() {
  return TestFunc(
      2, [](const double* x) { return std::pow(1 - x[0], 2) + 100 * std::pow(x[1] - x[0] * x[0], 2); },
      [](const double* x, double* g, double* h) {
        const double r = x[1] - x[0] * x[0];
        g[0] = -2 * (1 - x[0]) - 400 * x[0] * r;
        g[1] = 200 * r;
        // Packed order is xx, xy, yy. At the start (-1.2, 1), r = -0.44, so h[0] = 2 + 176 + 1152
        // = 1330.
        h[0] = 2 - 400 * r + 800 * x[0] * x[0];
        h[1] = -400 * x[0];
        h[2] = 200;
        return true;
      });
}

// x^4 - 2x^2 + y^2 + 0.3x: a local maximum in x at 0.0754 (H_xx < 0 for
// |x| < 0.577), minima at x = -1.0356 (lower) and x = 0.96015.
TestFunc DoubleWell() {
  return TestFunc(
      2, [](const double* x) { return std::pow(x[0], 4) - 2 * x[0] * x[0] + x[1] * x[1] + 0.3 * x[0]; },
      [](const double* x, double* g, double* h) {
        g[0] = 4 * std::pow(x[0], 3) - 4 * x[0] + 0.3;
        g[1] = 2 * x[1];
        // h_xx = 12x^2 - 4 is negative for |x| < 0.577. For example, x = 0.1 gives -3.88.
        h[0] = 12 * x[0] * x[0] - 4;
        h[1] = 0;
        h[2] = 2;
        return true;
      });
}

// The double well with a wrong Hessian: scaled, so that a "Newton" step is
// far too long (0 < scale < 1) or points uphill (scale < 0).
TestFunc WrongHessian(double scale) {
  // honest is captured by value in both lambdas. They are mutable because TestFunc's call
  // operators are not const.
  TestFunc honest = DoubleWell();
  return TestFunc(
      2, [honest](const double* x) mutable { return honest(x); },
      [honest, scale](const double* x, double* g, double* h) mutable {
        honest(x, g, h);
        // Scales all three packed entries, the off-diagonal included.
        for (int i = 0; i < 3; ++i)
          h[i] *= scale;
        return true;
      });
}

// x is resized to match x0 and zeroed before the optimiser writes into it.
double Minimise(KTOpt::KTNewtonOpt& opt, TestFunc& f, const Vec& x0, Vec& x) {
  x.assign(x0.size(), 0.0);
  return opt(f, x0.data(), x.data());
}

// The three-array call is the only one that returns derivatives, so a Hessian array is supplied
// even though only g is used.
Vec GradientAt(TestFunc& f, const Vec& x) {
  Vec g(x.size(), 0.0), h(KTOpt::KTFunc2::PackedSize(static_cast<unsigned>(x.size())), 0.0);
  f(x.data(), g.data(), h.data());
  return g;
}

TEST(KTNewtonOpt, ReachesKnownMinima) {
  struct Case {
    std::string name;
    std::function<TestFunc()> make;
    Vec x0;
    Vec xMin;
    double fMin;
    int maxIterations;
  };
  const std::vector<Case> cases = {
      {"quadratic", Quadratic, {10, 10, -10}, {1, -2, 0.5}, -7.0, 2},
      {"rosenbrock", Rosenbrock, {-1.2, 1}, {1, 1}, 0.0, 60},
      {"indefinite start", DoubleWell, {0.1, 1}, {0.9601495555, 0}, -0.7058535189717372, 30},
  };
  for (const Case& c : cases) {
    TestFunc f = c.make();
    KTOpt::KTNewtonOpt opt;
    Vec x;
    const double value = Minimise(opt, f, c.x0, x);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i], c.xMin[i], 1e-6) << c.name << " variable " << i;
    for (double gi : GradientAt(f, x))
      EXPECT_NEAR(gi, 0.0, 1e-7) << c.name;
    EXPECT_NEAR(value, c.fMin, 1e-6) << c.name;
    // The returned value must be exactly f at the returned point, not an estimate.
    EXPECT_EQ(value, f(x.data())) << c.name;
    EXPECT_LE(static_cast<int>(opt.GetIterations()), c.maxIterations) << c.name;
  }
}

// On a quadratic the Newton step is exact, so one iteration lands on the minimum.
TEST(KTNewtonOpt, QuadraticTakesTheFullNewtonStep) {
  TestFunc f = Quadratic();
  KTOpt::KTNewtonOpt opt;
  Vec x;
  Minimise(opt, f, {3, 4, 5}, x);
  EXPECT_EQ(opt.GetIterations(), 1u);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], -2.0, 1e-12);
  EXPECT_NEAR(x[2], 0.5, 1e-12);
}

// Every case gives a Hessian or a start that makes the plain Newton step useless. The result must
// still be strictly lower than the start value.
TEST(KTNewtonOpt, NeverReturnsAPointWorseThanTheStart) {
  struct Case {
    std::string name;
    std::function<TestFunc()> make;
    Vec x0;
    unsigned iterLimit;
  };
  const std::vector<Case> cases = {
      {"negated Hessian", [] { return WrongHessian(-1.0); }, {0.1, 1}, 100},
      {"negated Hessian near a minimum", [] { return WrongHessian(-1.0); }, {0.9, 0.01}, 100},
      {"Hessian 1000 times too small", [] { return WrongHessian(1e-3); }, {0.5, 0.3}, 100},
      {"rosenbrock, 3 steps", Rosenbrock, {-1.2, 1}, 3},
      {"double well near its maximum in x", DoubleWell, {0.0754, 0.0}, 100},
  };
  for (const Case& c : cases) {
    TestFunc f = c.make();
    KTOpt::KTNewtonOpt opt;
    opt.SetIterLimit(c.iterLimit);
    Vec x;
    const double value = Minimise(opt, f, c.x0, x);
    const double start = f(c.x0.data());
    EXPECT_LT(value, start) << c.name;
    EXPECT_EQ(value, f(x.data())) << c.name;
    EXPECT_LE(opt.GetIterations(), c.iterLimit) << c.name;
  }
}

TEST(KTNewtonOpt, StopsAtTheStartWithoutSteps) {
  // Iteration limit 0: the start's value, no derivatives asked for.
  TestFunc rosen = Rosenbrock();
  KTOpt::KTNewtonOpt limited;
  limited.SetIterLimit(0);
  Vec x;
  // With a limit of 0, the start value and the start point come back, and the derivative count
  // stays 0.
  EXPECT_EQ(Minimise(limited, rosen, {-1.2, 1}, x), rosen(Vec{-1.2, 1}.data()));
  EXPECT_EQ(x, (Vec{-1.2, 1}));
  EXPECT_EQ(rosen.derivatives, 0);

  // A stationary start (a saddle of x^2 - y^2): converged at once.
  TestFunc saddle(
      2, [](const double* v) { return v[0] * v[0] - v[1] * v[1]; },
      [](const double* v, double* g, double* h) {
        g[0] = 2 * v[0];
        g[1] = -2 * v[1];
        h[0] = 2;
        // h[1] is left at the zero the optimiser supplies, which makes the Hessian diag(2, -2).
        h[2] = -2;
        return true;
      });
  KTOpt::KTNewtonOpt opt;
  // The gradient is exactly zero at the origin, so the optimiser stops with 0 iterations even
  // though the Hessian is indefinite.
  EXPECT_EQ(Minimise(opt, saddle, {0, 0}, x), 0.0);
  EXPECT_EQ(x, (Vec{0, 0}));
  EXPECT_EQ(opt.GetIterations(), 0u);

  // x may be the start array itself.
  TestFunc quad = Quadratic();
  Vec inPlace = {0, 0, 0};
  // The same array is passed as the start and the result.
  opt(quad, inPlace.data(), inPlace.data());
  EXPECT_NEAR(inPlace[1], -2.0, 1e-12);
}

TEST(KTNewtonOpt, ReportsBadInputAndDeclinedDerivatives) {
  KTTest::CapturedReports reports;
  KTOpt::KTNewtonOpt opt;
  Vec x = {5, 5};

  // A function without a Hessian is refused, x untouched.
  class GradientOnly : public KTOpt::KTFunc1 {
  public:
    unsigned NumVar() const override { return 2; }
    double operator()(const double* v) override { return v[0] * v[0]; }
    double operator()(const double* v, double* g) override {
      g[0] += 2 * v[0];
      return v[0] * v[0];
    }
    KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double*) override { return nullptr; }
  } gradientOnly;
  const Vec start = {1, 1};
  // A KTFunc1 gives no Hessian, so the call returns 0 and x keeps {5, 5}.
  EXPECT_EQ(opt(gradientOnly, start.data(), x.data()), 0.0);
  EXPECT_EQ(x, (Vec{5, 5}));
  EXPECT_TRUE(reports.Contains("KTNewtonOpt: the function has no Hessian")) << reports.All();

  TestFunc quad = Quadratic();
  EXPECT_EQ(opt(quad, nullptr, x.data()), 0.0);
  EXPECT_TRUE(reports.Contains("KTNewtonOpt: null start or result array")) << reports.All();

  // Derivatives declined at the start: the start is returned with a warning.
  TestFunc declining(
      2, [](const double* v) { return v[0] * v[0] + v[1] * v[1]; }, [](const double*, double*, double*) { return false; });
  // With derivatives declined at (1, 1), the start and its value 1 + 1 = 2 are returned.
  EXPECT_EQ(opt(declining, start.data(), x.data()), 2.0);
  EXPECT_EQ(x, start);
  EXPECT_TRUE(reports.Contains("KTNewtonOpt: the function gave no derivatives")) << reports.All();

  // A negative tolerance is reported and ignored, so this default-constructed optimiser keeps
  // 1e-8.
  opt.SetTolerance(-1.0);
  EXPECT_EQ(opt.GetTolerance(), 1e-8);
  EXPECT_TRUE(reports.Contains("KTNewtonOpt::SetTolerance")) << reports.All();
}

// Both copy construction and assignment carry over the iteration limit and the tolerance, and the
// copy obeys its limit.
TEST(KTNewtonOpt, CopiesKeepTheSettings) {
  KTOpt::KTNewtonOpt opt;
  opt.SetIterLimit(7);
  opt.SetTolerance(1e-4);
  KTOpt::KTNewtonOpt copy(opt);
  KTOpt::KTNewtonOpt assigned;
  assigned = opt;
  for (const KTOpt::KTNewtonOpt* o : {&copy, &assigned}) {
    EXPECT_EQ(o->GetIterLimit(), 7u);
    EXPECT_EQ(o->GetTolerance(), 1e-4);
  }
  TestFunc f = Rosenbrock();
  Vec x;
  Minimise(copy, f, {-1.2, 1}, x);
  EXPECT_LE(copy.GetIterations(), 7u);
}

} // namespace
