#include "TestSupport.h"

#include "ktshape/optimizer.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Geometry.h"
#include "platform/opt/QuatAdaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using KTOpt::KTShape1LineMinimize;
using KTOpt::KTShapeBFGS;

namespace {

/// An analytic test function that counts its evaluations. The body returns
/// the value and, when grad is given, adds the gradient to it.
class Function : public KTOpt::KTFunc1 {
public:
  using Body = std::function<double(const double* x, double* grad)>;
  Function(unsigned n, Body body) : n_(n), body_(std::move(body)) {}

  unsigned NumVar() const override { return n_; }
  double operator()(const double* x) override {
    ++evaluations;
    return body_(x, nullptr);
  }
  double operator()(const double* x, double* grad) override {
    ++evaluations;
    return body_(x, grad);
  }
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double*) override {
    return KTSystem::KTMakeIter(std::vector<KTOpt::KTFComponent>());
  }

  int evaluations = 0;

private:
  unsigned n_;
  Body body_;
};

/// scale * sum w_i (x_i - c_i)^2 / 2 with w_i = i + 1: minimum 0 at c.
Function Quadratic(std::vector<double> centre, double scale = 1.0) {
  const unsigned n = static_cast<unsigned>(centre.size());
  return Function(n, [centre, scale](const double* x, double* grad) {
    double f = 0.0;
    for (std::size_t i = 0; i < centre.size(); ++i) {
      const double w = scale * (i + 1.0), dx = x[i] - centre[i];
      f += 0.5 * w * dx * dx;
      if (grad)
        grad[i] += w * dx;
    }
    return f;
  });
}

/// scale * ((1 - x)^2 + 100 (y - x^2)^2): minimum 0 at (1, 1) at the end of a
/// curved valley.
Function Rosenbrock(double scale) {
  return Function(2, [scale](const double* x, double* grad) {
    const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
    if (grad) {
      grad[0] += scale * (-2.0 * a - 400.0 * x[0] * b);
      grad[1] += scale * 200.0 * b;
    }
    return scale * (a * a + 100.0 * b * b);
  });
}

/// -scale * sqrt(x) on x > 0: no minimum, and from x = 0.1 the first trial of
/// every line search passes both Wolfe tests, whatever the step.
Function NegativeRoot(double scale) {
  return Function(1, [scale](const double* x, double* grad) {
    const double r = std::sqrt(x[0]);
    if (grad)
      grad[0] += -scale * 0.5 / r;
    return -scale * r;
  });
}

/// -exp(-x^2): the profile of a Gaussian overlap along a line, concave in
/// its tails.
Function GaussianWell() {
  return Function(1, [](const double* x, double* grad) {
    const double e = std::exp(-x[0] * x[0]);
    if (grad)
      grad[0] += 2.0 * x[0] * e;
    return -e;
  });
}

/// -(1 - x^2)^2 inside |x| < 1, exactly 0 outside: a well whose gradient
/// vanishes beyond its edge, like an overlap once the fit has left.
Function CompactWell() {
  return Function(1, [](const double* x, double* grad) {
    if (std::fabs(x[0]) >= 1.0)
      return 0.0;
    const double u = 1.0 - x[0] * x[0];
    if (grad)
      grad[0] += 4.0 * x[0] * u;
    return -u * u;
  });
}

/// What the optimiser asked of its line search.
struct SearchLog {
  std::vector<double> firstSteps;
};

/// One scripted answer: fail (f and step untouched), or accept the trial
/// step, or accept the given step instead.
struct Answer {
  bool ok;
  double step = 0.0;
};

/// A line search that logs each call's first trial step and answers from a
/// script; past the script's end (or without one) it runs the real search.
class LoggedLineSearch : public KTOpt::KTLineMinimize {
public:
  LoggedLineSearch(SearchLog* log, std::vector<Answer> script) : log_(log), script_(std::move(script)) {}

  bool operator()(unsigned n, const double* x, const double* d, const double* g, double* gNew, double* f, double* step,
                  KTOpt::KTFunc1& func) const override {
    const std::size_t call = log_->firstSteps.size();
    log_->firstSteps.push_back(*step);
    if (call >= script_.size())
      return KTShape1LineMinimize()(n, x, d, g, gNew, f, step, func);
    const Answer& answer = script_[call];
    if (!answer.ok)
      return false;
    if (answer.step != 0.0)
      *step = answer.step;
    std::vector<double> trial(n);
    for (unsigned i = 0; i < n; ++i)
      trial[i] = x[i] + *step * d[i];
    std::fill(gNew, gNew + n, 0.0);
    *f = func(trial.data(), gNew);
    return true;
  }
  KTLineMinimize* CreateCopy() const override { return new LoggedLineSearch(log_, script_); }

private:
  SearchLog* log_;
  std::vector<Answer> script_;
};

/// Runs a line search on func from x along d with first step alpha.
struct LineRun {
  bool ok;
  double f, step;
  std::vector<double> gNew;
  int evaluations;
};

LineRun SearchLine(Function& func, std::vector<double> x, std::vector<double> d, double alpha,
                   const KTShape1LineMinimize& search = KTShape1LineMinimize()) {
  const unsigned n = func.NumVar();
  std::vector<double> g(n, 0.0);
  LineRun run{false, func(x.data(), g.data()), alpha, std::vector<double>(n, 0.0), 0};
  func.evaluations = 0;
  run.ok = search(n, x.data(), d.data(), g.data(), run.gNew.data(), &run.f, &run.step, func);
  run.evaluations = func.evaluations;
  return run;
}

} // namespace

// ------------------------------------------------------------------ line search
TEST(KTShape1LineMinimize, FirstTrialsOnAQuadratic) {
  // f = x^2 / 2 from x = 1 along -1 (f = 0.5, slope -1), unless said
  // otherwise. A quadratic is its own cubic model, so one refinement lands on
  // the minimum exactly.
  struct Case {
    const char* what;
    double x, d, alpha;
    bool ok;
    int evaluations;
    double step, f;
  } cases[] = {
      {"first trial passes both tests", 1.0, -1.0, 0.9, true, 1, 0.9, 0.005},
      {"overshoot: interpolate onto the minimum", 1.0, -1.0, 3.0, true, 2, 1.0, 0.0},
      {"undershoot: extrapolate onto the minimum", 10.0, -1.0, 0.5, true, 2, 10.0, 0.0},
      {"uphill direction: fail untouched", 1.0, 1.0, 0.5, false, 1, 0.5, 0.5},
      {"zero first step: fail untouched", 1.0, -1.0, 0.0, false, 1, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    Function f = Quadratic({0.0});
    const LineRun run = SearchLine(f, {c.x}, {c.d}, c.alpha);
    EXPECT_EQ(run.ok, c.ok) << c.what;
    EXPECT_EQ(run.evaluations, c.evaluations) << c.what;
    EXPECT_DOUBLE_EQ(run.step, c.step) << c.what;
    EXPECT_NEAR(run.f, c.f, 1e-12) << c.what;
    if (c.ok) {
      EXPECT_NEAR(run.gNew[0], c.x + run.step * c.d, 1e-12) << c.what << ": gradient at the accepted point";
    }
  }
}

TEST(KTShape1LineMinimize, RefinementBranchesOnWells) {
  // Each case reaches the branch whose trace text is given; every accepted
  // point must be lower than the start, with its value and gradient handed
  // back. The search runs along +x from x0 < 0, downhill.
  struct Case {
    const char* branch;
    bool compact;
    double x0, alpha;
    bool alternative;
    bool ok;
    int evaluations;
  } cases[] = {
      {"negative gradient: extrapolating 0.924", false, -0.9, 0.3, false, true, 2},
      {"positive gradient: interpolating", false, -0.5, 3.0, false, true, 2},
      {"negative gradient: extrapolating by doubling", false, -2.5, 0.3, false, true, 3},
      {"is no improvement", false, -1.5, 0.3, false, false, 3},
      {"negative gradient: extrapolating with an alternative", false, -1.5, 0.3, true, true, 5},
      {"stepped into a zero gradient area", true, -0.9, 0.3, false, true, 3},
      {"stepped to zero gradients! reduce by 0.5", true, -0.9, 3.0, false, true, 4},
  };
  for (const Case& c : cases) {
    KTShape1LineMinimize::Settings settings;
    settings.traceLevel = 2;
    settings.allowAlternative = c.alternative;
    Function f = c.compact ? CompactWell() : GaussianWell();
    double g0 = 0.0;
    const double f0 = f(&c.x0, &g0);
    KTTest::CapturedReports reports;
    const LineRun run = SearchLine(f, {c.x0}, {1.0}, c.alpha, KTShape1LineMinimize(settings));
    EXPECT_TRUE(reports.Contains(c.branch)) << c.branch << "\n" << reports.All();
    EXPECT_EQ(run.ok, c.ok) << c.branch;
    EXPECT_EQ(run.evaluations, c.evaluations) << c.branch;
    if (!run.ok) {
      EXPECT_GE(run.f, f0) << c.branch << ": the lowest value seen, no better than the start";
      continue;
    }
    EXPECT_LT(run.f, f0) << c.branch;
    const double x = c.x0 + run.step;
    double g = 0.0;
    EXPECT_DOUBLE_EQ(run.f, f(&x, &g)) << c.branch;
    EXPECT_DOUBLE_EQ(run.gNew[0], g) << c.branch;
  }
}

TEST(KTShape1LineMinimize, GivesUpAfterFiveZeroGradientsShorteningTheStep) {
  std::vector<double> trials;
  Function flat(1, [&trials](const double* x, double*) {
    trials.push_back(x[0]);
    return 0.0;
  });
  const double x = 0.0, d = 1.0, g = -1.0;
  double gNew = 7.0, f = 0.0, step = 2.0;
  EXPECT_FALSE(KTShape1LineMinimize()(1, &x, &d, &g, &gNew, &f, &step, flat));
  ASSERT_EQ(trials.size(), 5u);
  for (std::size_t i = 0; i < trials.size(); ++i)
    EXPECT_DOUBLE_EQ(trials[i], 2.0 * std::pow(0.1, static_cast<double>(i)));
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(step, 2.0);
}

TEST(KTShape1LineMinimize, TracesEveryBranchOnlyWhenAsked) {
  KTShape1LineMinimize::Settings settings;
  settings.traceLevel = 2;
  KTTest::CapturedReports reports;
  Function f = Quadratic({0.0});
  SearchLine(f, {1.0}, {-1.0}, 0.9, KTShape1LineMinimize(settings));
  EXPECT_TRUE(reports.Contains("In LineMin_E")) << reports.All();
  EXPECT_TRUE(reports.Contains("return on initial step")) << reports.All();
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Info), reports.Reports().size());

  reports.Clear();
  SearchLine(f, {1.0}, {-1.0}, 0.9);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
}

TEST(KTShape1LineMinimize, BadInputIsReportedAndRefused) {
  KTTest::CapturedReports reports;
  Function wide(8, [](const double*, double*) { return 0.0; });
  double v[8] = {}, f = 1.0, step = 0.5;
  EXPECT_FALSE(KTShape1LineMinimize()(8, v, v, v, v, &f, &step, wide));
  EXPECT_TRUE(reports.Contains("KTShape1LineMinimize: 8 variables, at most 7")) << reports.All();
  EXPECT_FALSE(KTShape1LineMinimize()(1, nullptr, v, v, v, &f, &step, wide));
  EXPECT_TRUE(reports.Contains("KTShape1LineMinimize: null argument")) << reports.All();
  EXPECT_EQ(wide.evaluations, 0);

  KTShape1LineMinimize::Settings settings;
  settings.sufficientDecrease = 0.9;
  const KTShape1LineMinimize search(settings);
  EXPECT_TRUE(reports.Contains("do not satisfy 0 < c1 < c2 < 1")) << reports.All();
  EXPECT_EQ(search.GetSettings().sufficientDecrease, 0.1);
  EXPECT_EQ(search.GetSettings().curvatureRatio, 0.8);
}

// ------------------------------------------------------------------ optimiser
TEST(KTShapeBFGS, MinimisesAnalyticFunctions) {
  // Scaled so that the value test (three values within 0.001) stops close
  // to the minimum.
  struct Case {
    const char* what;
    Function func;
    std::vector<double> x0, minimum;
  } cases[] = {
      {"shifted 7-d quadratic",
       Quadratic({0.3, -1.2, 2.0, 0.7, -0.4, 1.1, 0.0}, 1000.0),
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       {0.3, -1.2, 2.0, 0.7, -0.4, 1.1, 0.0}},
      {"Rosenbrock", Rosenbrock(1000.0), {-1.2, 1.0}, {1.0, 1.0}},
  };
  for (Case& c : cases) {
    KTShapeBFGS bfgs;
    std::vector<double> x(c.x0.size());
    const double value = bfgs(c.func, c.x0.data(), x.data());
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i], c.minimum[i], 1e-2) << c.what << " variable " << i;
    EXPECT_DOUBLE_EQ(value, c.func(x.data())) << c.what << ": the value returned is the value at x";
  }
}

TEST(KTShapeBFGS, ConvergedStartStaysPut) {
  const std::vector<double> centre = {0.3, -1.2, 2.0};
  Function f = Quadratic(centre);
  SearchLog log;
  KTShapeBFGS bfgs(LoggedLineSearch(&log, {}));
  std::vector<double> x(3, 9.0);
  EXPECT_EQ(bfgs(f, centre.data(), x.data()), 0.0);
  EXPECT_EQ(x, centre);
  EXPECT_EQ(f.evaluations, 1);
  EXPECT_TRUE(log.firstSteps.empty());
}

TEST(KTShapeBFGS, RetriesRestartsAndStopsAsScripted) {
  // On -sqrt(x) from 0.1 every accepted step goes uphill in x, so the
  // script alone decides the run. Each iteration's first step is 0.5,
  // doubled after a second accepted first trial; a retry uses 1.
  const bool F = false, T = true;
  struct Case {
    const char* what;
    std::vector<Answer> script;
    unsigned iterLimit;
    std::vector<double> firstSteps;
    double moved;
  } cases[] = {
      {"failure in the first iteration: retried once, then x = x0", {{F}, {F}}, 200, {0.5, 1.0}, 0.0},
      {"a retry that succeeds goes on", {{F}, {T}}, 1, {0.5, 1.0}, 1.0},
      {"a vanishing step is retried with a unit step", {{T, 1e-6}, {T}}, 1, {0.5, 1.0}, 1.0},
      {"iteration limit 1: one search", {{T}}, 1, {0.5}, 0.5},
      {"iteration limit 0: no search", {}, 0, {}, 0.0},
      {"accepted first trials double the step", {{T}, {T}, {T}, {T}}, 4, {0.5, 0.5, 1.0, 2.0}, 4.0},
      {"a second failure after the restart ends the run", {{T}, {F}, {F}, {F}}, 200, {0.5, 0.5, 1.0, 1.0}, 0.5},
      {"a success re-arms the restart",
       {{T}, {F}, {F}, {T}, {F}, {F}, {F}},
       200,
       {0.5, 0.5, 1.0, 1.0, 2.0, 1.0, 1.0},
       1.5},
      {"a restart counts against the iteration limit", {{T}, {F}, {F}, {T}}, 2, {0.5, 0.5, 1.0}, 0.5},
  };
  for (const Case& c : cases) {
    Function f = NegativeRoot(1.0);
    SearchLog log;
    KTShapeBFGS bfgs(LoggedLineSearch(&log, c.script));
    bfgs.SetIterLimit(c.iterLimit);
    const double x0 = 0.1;
    double x = 0.0;
    const double value = bfgs(f, &x0, &x);
    EXPECT_EQ(log.firstSteps, c.firstSteps) << c.what;
    EXPECT_NEAR(x, x0 + c.moved, 1e-12) << c.what;
    EXPECT_DOUBLE_EQ(value, -std::sqrt(x)) << c.what;
  }
}

TEST(KTShapeBFGS, ValueTestStopsFromTheThirdIterationOnAndStepsDouble) {
  // The real line search accepts every first trial on -scale sqrt(x), so the
  // step doubles from the second iteration on. With a tiny scale every value
  // is within 0.001 of the last: the run ends after exactly 3 iterations.
  struct Case {
    double scale;
    unsigned iterLimit;
    std::vector<double> firstSteps;
  } cases[] = {
      {1.0, 5, {0.5, 0.5, 1.0, 2.0, 4.0}},
      {1e-5, 200, {0.5, 0.5, 1.0}},
  };
  for (const Case& c : cases) {
    Function f = NegativeRoot(c.scale);
    SearchLog log;
    KTShapeBFGS bfgs(LoggedLineSearch(&log, {}));
    bfgs.SetIterLimit(c.iterLimit);
    const double x0 = 0.1;
    double x = 0.0;
    bfgs(f, &x0, &x);
    EXPECT_EQ(log.firstSteps, c.firstSteps) << "scale " << c.scale;
    double travelled = 0.0;
    for (double s : c.firstSteps)
      travelled += s;
    EXPECT_NEAR(x, x0 + travelled, 1e-12) << "scale " << c.scale;
  }
}

TEST(KTShapeBFGS, SettingsAndBadInput) {
  KTShapeBFGS bfgs;
  EXPECT_EQ(bfgs.GetIterLimit(), 200u);
  EXPECT_EQ(bfgs.GetTolerance(), 1e-50);
  bfgs.SetTolerance(0.1);
  EXPECT_EQ(bfgs.GetTolerance(), 1e-50) << "the gradient tolerance is fixed";
  bfgs.SetIterLimit(17);
  const KTShapeBFGS copy(bfgs);
  EXPECT_EQ(copy.GetIterLimit(), 17u);

  KTTest::CapturedReports reports;
  Function wide = Quadratic(std::vector<double>(8, 1.0));
  std::vector<double> x0(8, 0.0), x(8, 5.0);
  EXPECT_EQ(bfgs(wide, x0.data(), x.data()), 0.0);
  EXPECT_TRUE(reports.Contains("KTShapeBFGS: the function has 8 variables, at most 7")) << reports.All();
  EXPECT_EQ(x, std::vector<double>(8, 5.0));
  EXPECT_EQ(wide.evaluations, 0);

  Function f = Quadratic({1.0});
  EXPECT_EQ(bfgs(f, nullptr, x.data()), 0.0);
  EXPECT_TRUE(reports.Contains("KTShapeBFGS: null start or result array")) << reports.All();
}

TEST(KTShapeBFGS, RecoversASelfOverlayFromAPerturbedPose) {
  const std::vector<KTChem::KTMol> mols = KTTest::PreparedMolecules("cdk2.sdf", 3);
  for (const KTChem::KTMol& mol : mols) {
    KTShape::KTExactShapeFunc func;
    ASSERT_TRUE(func.SetupRef(mol));
    KTMolPotential::KTQuatAdaptor adaptor(&func, false, true);
    adaptor.SetTranslateRefToGC(false);
    ASSERT_TRUE(adaptor.Setup(mol));

    // Turn the ligand by 25 degrees about an oblique axis through its first
    // atom and shift it by 0.6 A.
    std::vector<double> coords = KTTest::Coords(mol);
    const double half = 0.5 * 25.0 * 3.14159265358979 / 180.0;
    const double axis[3] = {0.48, 0.6, 0.64};
    const KTChem::KTQuaternion turn(std::cos(half), std::sin(half) * axis[0], std::sin(half) * axis[1],
                                    std::sin(half) * axis[2]);
    const unsigned pivot = mol.GetAtoms().front()->GetIdx();
    const double p[3] = {coords[3 * pivot], coords[3 * pivot + 1], coords[3 * pivot + 2]};
    for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
      double* c = &coords[3 * atom->GetIdx()];
      double v[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
      turn.Rotate(v);
      c[0] = v[0] + p[0] + 0.6;
      c[1] = v[1] + p[1];
      c[2] = v[2] + p[2];
    }
    ASSERT_TRUE(adaptor.SetCoords(coords.data()));

    const double start[7] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_LT(-adaptor(start), 0.8) << mol.GetTitle() << ": the perturbation must matter";
    double x[7];
    KTShapeBFGS bfgs;
    const double value = bfgs(adaptor, start, x);
    EXPECT_DOUBLE_EQ(value, adaptor(x)) << mol.GetTitle();

    std::vector<double> moved(adaptor.NumCoords());
    ASSERT_TRUE(adaptor.TransformCoords(x, moved.data()));
    KTShape::KTOverlapResults results;
    ASSERT_TRUE(func.Overlap(moved.data(), results));
    EXPECT_GT(results.GetShapeTanimoto(), 0.99f) << mol.GetTitle();
  }
}
