#include "ktshape/optimizer.h"

#include "platform/platform/Simd.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace KTOpt {

namespace {

constexpr unsigned kMaxVar = KTShapeBFGS::MaxVar;

// Optimiser constants. The gradient tolerance is tiny on purpose: the value
// test below decides convergence, the gradient test only catches a start at
// an exact stationary point.
constexpr double kTolerance = 1e-50;
constexpr double kFunctionTolerance = 0.001;
constexpr double kCurvatureEpsilon = 3e-8;
constexpr double kInitialStep = 0.5;
constexpr double kRetryStep = 1e-5;
// The first trial is shortened this many times at most when it lands where
// the gradient vanishes (a fit moved clear of the reference).
constexpr int kZeroGradientTries = 5;

/// a . b over n entries; N > 0 fixes n at compile time, so that the loop
/// unrolls, with the same operations in the same order. The rigid-body case
/// of 7 variables always takes the unrolled loop.
template <unsigned N = 0> double Dot(const double* a, const double* b, unsigned n) {
  if constexpr (N == 0)
    if (n == kMaxVar)
      return Dot<kMaxVar>(a, b, n);
  const unsigned m = N > 0 ? N : n;
  double sum = 0.0;
  for (unsigned i = 0; i < m; ++i)
    sum += a[i] * b[i];
  return sum;
}

double RootMeanSquare(const double* v, unsigned n) { return n == 0 ? 0.0 : std::sqrt(Dot(v, v, n) / n); }

/// Reports through KTThrow's Info level when tracing is on; otherwise costs a
/// test.
struct Tracer {
  bool on;
  template <class... Args> void operator()(const char* format, Args... args) const {
    if (!on)
      return;
    if constexpr (sizeof...(Args) == 0)
      KTSystem::KTThrow::Info("%s", format);
    else
      KTSystem::KTThrow::Info(format, args...);
  }
};

/// A point on the search line: step along d, value, slope d.grad, gradient.
struct LinePoint {
  double step = 0.0;
  double f = 0.0;
  double slope = 0.0;
  double grad[kMaxVar] = {};
};

/// The cubic p(t) = fa + sa t + B t^2 + A t^3 through both ends of a bracket
/// (t measured from the lower end), and D = B^2 - 3 sa A.
struct Cubic {
  double A, B, D;
};

/// One call of KTShape1LineMinimize: the inputs, the trial buffer and the
/// bracket, all local to the call.
class LineSearch {
public:
  using Settings = KTShape1LineMinimize::Settings;

  LineSearch(const Settings& settings, unsigned n, const double* x, const double* d, const double* g, double* gNew,
             KTFunc1& func)
      : settings_(settings), trace_{settings.traceLevel >= 2}, n_(n), x_(x), d_(d), g_(g), gNew_(gNew), func_(func) {}

  bool Run(double* f, double* step);

private:
  bool FirstTrial(double& alpha, double& fb);
  bool Refine(LinePoint a, LinePoint b, double* f, double* step);
  double ChooseTrial(const LinePoint& a, const LinePoint& b, double& extrapolation, double& alternative) const;
  double CubicStep(const LinePoint& a, const LinePoint& b, const Cubic& c) const;
  double Double(const LinePoint& a, const LinePoint& b, double& extrapolation) const;
  void TryAlternative(double alternative, double upper, LinePoint& trial);
  bool ZeroGradientExit(const LinePoint& a, const LinePoint& b, double* f, double* step);
  bool Exhausted(const LinePoint& a, const LinePoint& b, const LinePoint& trial, double* f, double* step);

  /// func at x + lambda d, with the gradient into gNew when asked.
  double Evaluate(double lambda, bool withGradient);
  double Slope(const double* grad) const { return Dot(d_, grad, n_); }
  bool ZeroGradient() const { return Dot(gNew_, gNew_, n_) == 0.0; }
  void Keep(LinePoint& p, double lambda, double value, double slope) const;
  void TraceStart(double alpha) const;

  const Settings& settings_;
  const Tracer trace_;
  const unsigned n_;
  const double* x_;
  const double* d_;
  const double* g_;
  double* gNew_;
  KTFunc1& func_;
  double f0_ = 0.0;
  double s0_ = 0.0;
  double trialX_[kMaxVar] = {};
};

double LineSearch::Evaluate(double lambda, bool withGradient) {
  for (unsigned i = 0; i < n_; ++i)
    trialX_[i] = x_[i] + lambda * d_[i];
  if (!withGradient)
    return func_(trialX_);
  std::fill(gNew_, gNew_ + n_, 0.0);
  return func_(trialX_, gNew_);
}

void LineSearch::Keep(LinePoint& p, double lambda, double value, double slope) const {
  p.step = lambda;
  p.f = value;
  p.slope = slope;
  std::copy(gNew_, gNew_ + n_, p.grad);
}

void LineSearch::TraceStart(double alpha) const {
  if (!trace_.on)
    return;
  // The trace always shows 7 components, as in the rigid-body case.
  double p[kMaxVar] = {}, d[kMaxVar] = {};
  std::copy(x_, x_ + n_, p);
  std::copy(d_, d_ + n_, d);
  trace_("\nIn LineMin_E\n");
  trace_("alpha %f p = {%f,%f,%f,%f,%f,%f,%f}\nd={%f,%f,%f,%f,%f,%f,%f}", alpha, p[0], p[1], p[2], p[3], p[4], p[5],
         p[6], d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
}

bool LineSearch::Run(double* f, double* step) {
  f0_ = *f;
  s0_ = Slope(g_);
  double alpha = *step;
  TraceStart(alpha);
  double fb = 0.0;
  if (!FirstTrial(alpha, fb))
    return false;

  const double sb = Slope(gNew_);
  if (s0_ > 0.0) {
    trace_("wrong direction!!");
    return false;
  }
  const double c1 = settings_.sufficientDecrease, c2 = settings_.curvatureRatio;
  const double armijo = f0_ + c1 * alpha * s0_;
  const double ratio = std::fabs(sb / s0_);
  trace_("initial f1 and f2= %e %e, line %e %e, grads %e %e %e %e", f0_, fb, armijo, alpha, s0_, sb, ratio, c2);
  if (fb < armijo && ratio < c2) {
    trace_("return on initial step, %f %f, %f %f", alpha, fb, s0_, sb);
    *step = alpha;
    *f = fb;
    return true;
  }
  if (!(fb < armijo))
    trace_("initial step fails on value %f>%f", fb, armijo);
  else
    trace_("initial step fails on gradient %f>%f", ratio, c2);

  LinePoint a, b;
  a.f = f0_;
  a.slope = s0_;
  std::copy(g_, g_ + n_, a.grad);
  Keep(b, alpha, fb, sb);
  return Refine(a, b, f, step);
}

bool LineSearch::FirstTrial(double& alpha, double& fb) {
  for (int tries = 1;; ++tries) {
    fb = Evaluate(alpha, true);
    if (trace_.on) {
      double gr[kMaxVar] = {};
      std::copy(gNew_, gNew_ + n_, gr);
      trace_("f2 %E grad_far_orig %0.2E %0.2E %0.2E %0.2E %0.2E %0.2E %0.2E", fb, gr[0], gr[1], gr[2], gr[3], gr[4],
             gr[5], gr[6]);
    }
    // A zero gradient usually means the step left the function's support,
    // but a trial that passes the decrease test has landed on the minimum.
    if (!ZeroGradient() || (s0_ <= 0.0 && fb < f0_ + settings_.sufficientDecrease * alpha * s0_))
      return true;
    trace_("stepped to zero gradients! reduce by 0.5");
    if (tries == kZeroGradientTries) {
      trace_("failed to find step without zero gradients");
      return false;
    }
    alpha *= 0.1;
  }
}

bool LineSearch::Refine(LinePoint a, LinePoint b, double* f, double* step) {
  const double c1 = settings_.sufficientDecrease, c2 = settings_.curvatureRatio;
  LinePoint trial = b;
  double extrapolation = 0.0;
  const unsigned passes = settings_.extraPasses + 2;
  for (unsigned pass = 0; pass < passes; ++pass) {
    trace_("try: %d", static_cast<int>(pass));
    const double h = b.step - a.step;
    if (h * h * h == 0.0) {
      trace_("zero stepsize in LineMinimize");
      return false;
    }
    trace_("g1,g2  is %e, %e", a.slope, b.slope);
    double alternative = 0.0;
    const double lambda = ChooseTrial(a, b, extrapolation, alternative);
    trial.step = lambda;
    trial.f = Evaluate(lambda, true);
    trace_("new f is %f", trial.f);
    trace_("la is %f", lambda);
    // As for the first trial: a zero gradient with a sufficient decrease is
    // the minimum along the line, and is accepted below.
    if (ZeroGradient() && !(trial.f < a.f + c1 * s0_ * lambda && trial.f < b.f))
      return ZeroGradientExit(a, b, f, step);
    if (alternative > 0.0)
      TryAlternative(alternative, b.step, trial);
    const double st = Slope(gNew_);
    trace_("new gradient i.p. is %f", st);
    const double bound = a.f + c1 * s0_ * trial.step;
    const double ratio = std::fabs(st / s0_);
    if (trial.f < bound && trial.f < b.f && ratio < c2) {
      *step = trial.step;
      *f = trial.f;
      return true;
    }
    if (!(trial.f < bound && trial.f < b.f))
      trace_("because function f= %f> %f", trial.f, std::min(bound, b.f));
    else
      trace_("because grad ratio = %f> %f", ratio, c2);
    trace_("must try again");
    Keep(trial, trial.step, trial.f, st);

    // Each end keeps its value, slope and gradient.
    if (trial.step >= b.step) {
      if (b.slope < 0.0)
        a = b;
      b = trial;
    } else if (trial.slope > 0.0 || trial.f > a.f) {
      b = trial;
    } else {
      a = trial;
    }
  }
  trace_("exhausted tries");
  return Exhausted(a, b, trial, f, step);
}

double LineSearch::ChooseTrial(const LinePoint& a, const LinePoint& b, double& extrapolation,
                               double& alternative) const {
  const double h = b.step - a.step;
  const double fd = b.f - a.f;
  const double A = ((a.slope + b.slope) * h - 2.0 * fd) / (h * h * h);
  const double B = (3.0 * fd - (2.0 * a.slope + b.slope) * h) / (h * h);
  const Cubic cubic{A, B, B * B - 3.0 * a.slope * A};
  double lambda;
  if (cubic.A == 0.0) {
    lambda = a.step - a.slope / (2.0 * cubic.B);
    trace_("suggested l is %e, from %e and %e, %e", lambda, a.step, b.step, extrapolation);
  } else if (b.slope < 0.0) {
    if (cubic.A <= 0.0 && cubic.D <= 0.0) {
      trace_("negative gradient: extrapolating by doubling");
      lambda = Double(a, b, extrapolation);
    } else {
      lambda = CubicStep(a, b, cubic);
      if (cubic.A <= 0.0 && settings_.allowAlternative && lambda < b.step) {
        alternative = 2.0 * b.step - lambda;
        trace_("negative gradient: extrapolating with an alternative: step=%f", alternative);
      } else {
        trace_("negative gradient: extrapolating %f %f", lambda, b.step);
      }
    }
    trace_("suggested l is %e, from %e and %e, %e", lambda, a.step, b.step, extrapolation);
  } else {
    trace_("positive gradient: interpolating");
    lambda = CubicStep(a, b, cubic);
    trace_("suggested l is %e, between %e and %e, t is %e", lambda, a.step, b.step, lambda - a.step);
  }
  // A line without curvature (A = B = 0) has no finite minimum of the model:
  // extrapolate as when the cubic has none, rather than evaluate the
  // function at an infinite or undefined step.
  if (!std::isfinite(lambda))
    lambda = Double(a, b, extrapolation);
  return lambda;
}

double LineSearch::CubicStep(const LinePoint& a, const LinePoint& b, const Cubic& c) const {
  const double h = b.step - a.step;
  // D >= 0 wherever the cubic step is taken, up to rounding, which could
  // make it slightly negative and the root undefined.
  const double t = (std::sqrt(std::max(c.D, 0.0)) - c.B) / (3.0 * c.A);
  if (std::fabs(t) <= 2.0 * std::fabs(h))
    return a.step + t;
  // Too far: prefer the minimum of the quadratic part when it is nearer.
  const double q = a.step - a.slope / (2.0 * c.B);
  return std::fabs(q - a.step) < std::fabs(t) ? q : t;
}

double LineSearch::Double(const LinePoint& a, const LinePoint& b, double& extrapolation) const {
  const double h = extrapolation != 0.0 ? extrapolation : b.step - a.step;
  extrapolation = 2.0 * h;
  return a.step + extrapolation;
}

void LineSearch::TryAlternative(double alternative, double upper, LinePoint& trial) {
  const double fAlt = Evaluate(alternative, false);
  trace_("alternative f is %f compared to %f, %f %f %f", fAlt, trial.f, alternative, trial.step, upper);
  if (fAlt < trial.f) {
    trial.f = Evaluate(alternative, true);
    trial.step = alternative;
  }
}

bool LineSearch::ZeroGradientExit(const LinePoint& a, const LinePoint& b, double* f, double* step) {
  trace_("stepped into a zero gradient area");
  if (b.f < a.f) {
    *f = Evaluate(b.step, true);
    *step = b.step;
    return true;
  }
  if (a.f < f0_) {
    Evaluate(a.step, true);
    *step = a.step;
    *f = a.f;
    return true;
  }
  trace_("failed to improve by line search");
  return false;
}

bool LineSearch::Exhausted(const LinePoint& a, const LinePoint& b, const LinePoint& trial, double* f, double* step) {
  const LinePoint* pick = &trial;
  if (!(trial.f <= a.f && trial.f <= b.f))
    pick = b.f < a.f ? &b : &a;
  std::copy(pick->grad, pick->grad + n_, gNew_);
  *step = pick->step;
  *f = pick->f;
  if (f0_ <= pick->f) {
    trace_("f=%f is no improvement %f %f", pick->f, f0_, b.step);
    *step = b.step;
    return false;
  }
  return true;
}

} // namespace

// ------------------------------------------------------------------ line search
KTShape1LineMinimize::KTShape1LineMinimize() = default;

KTShape1LineMinimize::KTShape1LineMinimize(const Settings& settings) : settings_(settings) {
  const double c1 = settings_.sufficientDecrease, c2 = settings_.curvatureRatio;
  if (!(0.0 < c1 && c1 < c2 && c2 < 1.0)) {
    KTSystem::KTThrow::Warning("KTShape1LineMinimize: sufficient decrease %g and curvature ratio %g do not satisfy "
                               "0 < c1 < c2 < 1; using 0.1 and 0.8",
                               c1, c2);
    settings_.sufficientDecrease = Settings().sufficientDecrease;
    settings_.curvatureRatio = Settings().curvatureRatio;
  }
}

bool KTShape1LineMinimize::operator()(unsigned n, const double* x, const double* d, const double* g, double* gNew,
                                      double* f, double* step, KTFunc1& func) const {
  if (n > kMaxVar) {
    KTSystem::KTThrow::Error("KTShape1LineMinimize: %u variables, at most %u are supported; search along fewer "
                             "variables",
                             n, kMaxVar);
    return false;
  }
  if (f == nullptr || step == nullptr || (n > 0 && (!x || !d || !g || !gNew))) {
    KTSystem::KTThrow::Error("KTShape1LineMinimize: null argument; pass the point, direction, gradients, value "
                             "and step");
    return false;
  }
  LineSearch search(settings_, n, x, d, g, gNew, func);
  return search.Run(f, step);
}

// ------------------------------------------------------------------ optimiser
KTShapeBFGS::KTShapeBFGS() : lineMinimize_(new KTShape1LineMinimize()) {}

KTShapeBFGS::KTShapeBFGS(const KTLineMinimize& lineMinimize) : lineMinimize_(lineMinimize.CreateCopy()) {}

KTShapeBFGS::KTShapeBFGS(const KTShapeBFGS& other)
    : KTOptimizer1(other), lineMinimize_(other.lineMinimize_->CreateCopy()), iterLimit_(other.iterLimit_) {}

KTShapeBFGS& KTShapeBFGS::operator=(const KTShapeBFGS& other) {
  if (this != &other) {
    lineMinimize_.reset(other.lineMinimize_->CreateCopy());
    iterLimit_ = other.iterLimit_;
  }
  return *this;
}

KTShapeBFGS::~KTShapeBFGS() = default;

double KTShapeBFGS::GetTolerance() const { return kTolerance; }

double KTShapeBFGS::operator()(KTFunc1& func, KTCheckpoint1*, const double* x0, double* x) {
  const unsigned n = func.NumVar();
  if (n > MaxVar) {
    KTSystem::KTThrow::Error("KTShapeBFGS: the function has %u variables, at most %u are supported; optimise fewer "
                             "variables",
                             n, MaxVar);
    return 0.0;
  }
  if (n > 0 && (x0 == nullptr || x == nullptr)) {
    KTSystem::KTThrow::Error("KTShapeBFGS: null start or result array; pass %u values for each", n);
    return 0.0;
  }
  n_ = n;
  if (x != x0)
    std::copy(x0, x0 + n, x);
  std::fill(g_, g_ + n, 0.0);
  double fx = func(x, g_);
  if (RootMeanSquare(g_, n) < kTolerance)
    return fx;
  ResetInverseHessian();
  for (unsigned i = 0; i < n; ++i)
    d_[i] = -g_[i];
  double step = kInitialStep;
  if (iterLimit_ == 0)
    return fx;

  bool restartAllowed = true;
  double fPrev2 = fx;
  for (unsigned k = 0;; ++k) {
    const double fPrev = fx;
    const double dd = Dot(d_, d_, n);
    if (dd == 0.0)
      return fx;
    const double scale = 1.0 / std::sqrt(dd);
    for (unsigned i = 0; i < n; ++i)
      d_[i] *= scale;
    std::copy(g_, g_ + n, gOld_);

    double stepIn = step;
    double fNew = fx;
    if (!SearchLine(func, fx, x, step, stepIn, fNew)) {
      if (k == 0 || !restartAllowed)
        return fx;
      // Steepest descent from the same point; allowed again only after a
      // successful step. The line search leaves g unchanged.
      ResetInverseHessian();
      for (unsigned i = 0; i < n; ++i)
        d_[i] = -gOld_[i];
      restartAllowed = false;
      if (k + 1 >= iterLimit_)
        return fx;
      continue;
    }

    fx = fNew;
    for (unsigned i = 0; i < n; ++i) {
      s_[i] = step * d_[i];
      x[i] += s_[i];
    }
    if (RootMeanSquare(gNew_, n) < kTolerance)
      return fx;
    UpdateInverseHessian();
    SetQuasiNewtonDirection();
    // A search that keeps accepting its first trial is taking steps too
    // short for the function: lengthen them.
    if (k >= 1 && step == stepIn)
      step *= 2.0;
    if (k >= 2 && std::fabs(fPrev - fx) < kFunctionTolerance && std::fabs(fPrev - fPrev2) < kFunctionTolerance &&
        std::fabs(fPrev2 - fx) < kFunctionTolerance)
      return fx;
    restartAllowed = true;
    if (k + 1 >= iterLimit_)
      return fx;
    fPrev2 = fPrev;
  }
}

bool KTShapeBFGS::SearchLine(KTFunc1& func, double fx, const double* x, double& step, double& stepIn, double& fNew) {
  const KTLineMinimize& search = *lineMinimize_;
  bool ok = search(n_, x, d_, g_, gNew_, &fNew, &step, func);
  // One retry with a unit step after a vanishing step or a failure; a failed
  // unit step has had its chance. The retry starts again from f(x), not from
  // whatever value a failed search left behind, so that an accepted step
  // always lowers the function.
  if (step < kRetryStep || (!ok && stepIn != 1.0)) {
    step = 1.0;
    stepIn = 1.0;
    fNew = fx;
    ok = search(n_, x, d_, g_, gNew_, &fNew, &step, func);
  }
  return ok;
}

void KTShapeBFGS::ResetInverseHessian() {
  std::fill(H_, H_ + n_ * n_, 0.0);
  for (unsigned i = 0; i < n_; ++i)
    H_[i * n_ + i] = 1.0;
}

namespace {

// The matrix work of one iteration, for n variables, with N as in Dot: the
// rigid-body overlay always has 7.

/// out_i = sum over j of H_ij v_j for 7 variables, each sum taken over j in
/// order as Dot does, four rows at a time.
__attribute__((target("avx2"))) void MatVecAvx2(const double* H, const double* v, double* out) {
  const __m128i rows0 = _mm_setr_epi32(0, 7, 14, 21), rows1 = _mm_setr_epi32(28, 35, 42, 42);
  const __m256d zero = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256d sum0 = zero, sum1 = zero;
  for (unsigned j = 0; j < 7; ++j) {
    const __m256d vj = _mm256_broadcast_sd(v + j);
    sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(_mm256_mask_i32gather_pd(zero, H + j, rows0, all, 8), vj));
    sum1 = _mm256_add_pd(sum1, _mm256_mul_pd(_mm256_mask_i32gather_pd(zero, H + j, rows1, all, 8), vj));
  }
  _mm256_storeu_pd(out, sum0);
  _mm256_maskstore_pd(out + 4, _mm256_setr_epi64x(-1, -1, -1, 0), sum1);
}

/// H v into out, as m rows of Dot<N>.
template <unsigned N> void MatVec(unsigned m, const double* H, const double* v, double* out) {
  if (N == 7 && KTPlatform::KTGetSimdLevel() != KTPlatform::KTSimdLevel::Scalar) {
    MatVecAvx2(H, v, out);
    return;
  }
  for (unsigned i = 0; i < m; ++i)
    out[i] = Dot<N>(H + i * m, v, m);
}

/// The update's last loop for 7 variables, a row of H in two registers, with
/// the scalar loop's operations in its order for every element.
__attribute__((target("avx2"))) void AddRankThreeAvx2(double* H, double rho, const double* s, double kappa,
                                                      const double* Hy, double yHy, const double* u) {
  const __m256i three = _mm256_setr_epi64x(-1, -1, -1, 0);
  const __m256d s0 = _mm256_loadu_pd(s), s1 = _mm256_maskload_pd(s + 4, three);
  const __m256d h0 = _mm256_loadu_pd(Hy), h1 = _mm256_maskload_pd(Hy + 4, three);
  const __m256d u0 = _mm256_loadu_pd(u), u1 = _mm256_maskload_pd(u + 4, three);
  for (unsigned i = 0; i < 7; ++i) {
    const __m256d a = _mm256_set1_pd(rho * s[i]), b = _mm256_set1_pd(kappa * Hy[i]), c = _mm256_set1_pd(yHy * u[i]);
    double* row = H + 7 * i;
    const __m256d d0 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, s0), _mm256_mul_pd(b, h0)), _mm256_mul_pd(c, u0));
    const __m256d d1 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, s1), _mm256_mul_pd(b, h1)), _mm256_mul_pd(c, u1));
    _mm256_storeu_pd(row, _mm256_add_pd(_mm256_loadu_pd(row), d0));
    _mm256_maskstore_pd(row + 4, three, _mm256_add_pd(_mm256_maskload_pd(row + 4, three), d1));
  }
}

/// The BFGS update of H from the step s and y = gNew - gOld (written over
/// gOld); Hy and u are scratch.
template <unsigned N>
void UpdateHessian(unsigned n, double* H, const double* s, const double* gNew, double* gOld, double* Hy, double* u) {
  const unsigned m = N > 0 ? N : n;
  double* y = gOld;
  for (unsigned i = 0; i < m; ++i)
    y[i] = gNew[i] - gOld[i];
  MatVec<N>(m, H, y, Hy);
  const double sy = Dot<N>(s, y, m);
  const double yHy = Dot<N>(y, Hy, m);
  const double yy = Dot<N>(y, y, m);
  const double ss = Dot<N>(s, s, m);
  // The curvature test is on sy^2, so a large negative sy also updates H
  // (which may then be indefinite; the direction is turned downhill after).
  // yHy = 0 can only happen then, and would fill H with infinities.
  if (!(sy * sy > kCurvatureEpsilon * yy * ss) || yHy == 0.0)
    return;
  const double rho = 1.0 / sy;
  const double kappa = -1.0 / yHy;
  for (unsigned i = 0; i < m; ++i)
    u[i] = rho * s[i] + kappa * Hy[i];
  if (N == 7 && KTPlatform::KTGetSimdLevel() != KTPlatform::KTSimdLevel::Scalar) {
    AddRankThreeAvx2(H, rho, s, kappa, Hy, yHy, u);
    return;
  }
  for (unsigned i = 0; i < m; ++i)
    for (unsigned j = 0; j < m; ++j)
      H[i * m + j] += rho * s[i] * s[j] + kappa * Hy[i] * Hy[j] + yHy * u[i] * u[j];
}

/// d = -H gNew, turned downhill if needed.
template <unsigned N> void QuasiNewtonDirection(unsigned n, const double* H, const double* gNew, double* d) {
  const unsigned m = N > 0 ? N : n;
  MatVec<N>(m, H, gNew, d);
  for (unsigned i = 0; i < m; ++i)
    d[i] = -d[i];
  if (Dot<N>(d, gNew, m) > 0.0)
    for (unsigned i = 0; i < m; ++i)
      d[i] = -d[i];
}

} // namespace

void KTShapeBFGS::UpdateInverseHessian() {
  if (n_ == MaxVar)
    UpdateHessian<MaxVar>(n_, H_, s_, gNew_, gOld_, Hy_, u_);
  else
    UpdateHessian<0>(n_, H_, s_, gNew_, gOld_, Hy_, u_);
}

void KTShapeBFGS::SetQuasiNewtonDirection() {
  if (n_ == MaxVar)
    QuasiNewtonDirection<MaxVar>(n_, H_, gNew_, d_);
  else
    QuasiNewtonDirection<0>(n_, H_, gNew_, d_);
  std::copy(gNew_, gNew_ + n_, g_);
}

} // namespace KTOpt
