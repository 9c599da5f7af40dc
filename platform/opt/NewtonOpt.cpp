#include "platform/opt/NewtonOpt.h"

#include "platform/system/Throw.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace KTOpt {

namespace {

// Sufficient-decrease constant of the Armijo test: small, so that nearly any
// decrease along a Newton step is taken and the full step wins near the
// minimum, where it converges quadratically.
constexpr double kArmijo = 1e-4;
// Halvings are enough to shrink any finite step to round-off long before this.
constexpr int kMaxBacktracks = 60;
// A pivot of the LDLT factorisation below this fraction of the largest one
// counts as non-positive: the matrix is then too close to singular for a
// trustworthy Newton step.
constexpr double kPivotFloor = 1e-12;
// Eigenvalues of an indefinite or singular Hessian are floored at this
// fraction of the largest magnitude, which bounds the step along nearly flat
// directions.
constexpr double kEigenFloor = 1e-8;
constexpr double kStepTolerance = 1e-12;
constexpr double kValueTolerance = 1e-14;

double MaxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v)
    m = std::max(m, std::fabs(e));
  return m;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += a[i] * b[i];
  return sum;
}

} // namespace

// Eigen's solvers keep their own storage, which compute() reuses while the
// size stays the same.
struct KTNewtonOpt::Workspace {
  Eigen::MatrixXd hessian;
  Eigen::LDLT<Eigen::MatrixXd> ldlt;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen;
  Eigen::VectorXd projected;

  void Resize(unsigned n) {
    hessian.resize(n, n);
    projected.resize(n);
  }
};

KTNewtonOpt::KTNewtonOpt() : work_(std::make_unique<Workspace>()) {}

KTNewtonOpt::KTNewtonOpt(const KTNewtonOpt& other)
    : KTOptimizer1(other), iterLimit_(other.iterLimit_), tolerance_(other.tolerance_),
      work_(std::make_unique<Workspace>()) {}

KTNewtonOpt& KTNewtonOpt::operator=(const KTNewtonOpt& other) {
  iterLimit_ = other.iterLimit_;
  tolerance_ = other.tolerance_;
  return *this;
}

KTNewtonOpt::~KTNewtonOpt() = default;

void KTNewtonOpt::SetTolerance(double tolerance) {
  if (!(tolerance >= 0.0) || !std::isfinite(tolerance)) {
    KTSystem::KTThrow::Warning("KTNewtonOpt::SetTolerance: the tolerance must be a finite number >= 0 (%g); keeping %g",
                               tolerance, tolerance_);
    return;
  }
  tolerance_ = tolerance;
}

double KTNewtonOpt::operator()(KTFunc1& f, KTCheckpoint1*, const double* x0, double* x) {
  auto* f2 = dynamic_cast<KTFunc2*>(&f);
  if (f2 == nullptr) {
    KTSystem::KTThrow::Error("KTNewtonOpt: the function has no Hessian (it is not a KTFunc2); minimise it with a "
                             "gradient optimiser such as KTShapeBFGS");
    return 0.0;
  }
  if (x0 == nullptr || x == nullptr) {
    KTSystem::KTThrow::Error("KTNewtonOpt: null start or result array; pass NumVar() doubles for each");
    return 0.0;
  }
  n_ = f.NumVar();
  for (auto* v : {&x_, &g_, &d_, &trial_})
    v->resize(n_);
  packed_.resize(KTFunc2::PackedSize(n_));
  work_->Resize(n_);
  iterations_ = 0;

  std::copy(x0, x0 + n_, x_.begin());
  double fx = (*f2)(x_.data());
  while (iterations_ < iterLimit_) {
    if (!EvaluateDerivatives(*f2)) {
      KTSystem::KTThrow::Warning("KTNewtonOpt: the function gave no derivatives at the point reached after %u steps; "
                                 "stopping there",
                                 iterations_);
      break;
    }
    if (GradientConverged(fx))
      break;
    ChooseDirection();
    const double fPrevious = fx;
    double stepSize = 0.0;
    if (!SearchLine(*f2, fx, stepSize))
      break;
    ++iterations_;
    if (stepSize <= kStepTolerance * (1.0 + MaxAbs(x_)) ||
        std::fabs(fPrevious - fx) <= kValueTolerance * std::max(1.0, std::fabs(fx)))
      break;
  }
  std::copy(x_.begin(), x_.end(), x);
  return fx;
}

bool KTNewtonOpt::EvaluateDerivatives(KTFunc2& f) {
  std::fill(g_.begin(), g_.end(), 0.0);
  std::fill(packed_.begin(), packed_.end(), 0.0);
  if (!f(x_.data(), g_.data(), packed_.data()))
    return false;
  for (unsigned i = 0; i < n_; ++i)
    for (unsigned j = 0; j <= i; ++j)
      work_->hessian(i, j) = work_->hessian(j, i) = packed_[KTFunc2::PackedIndex(i, j)];
  return true;
}

bool KTNewtonOpt::GradientConverged(double fx) const {
  return MaxAbs(g_) <= tolerance_ * std::max(1.0, std::fabs(fx));
}

void KTNewtonOpt::ChooseDirection() {
  Eigen::Map<const Eigen::VectorXd> g(g_.data(), n_);
  Eigen::Map<Eigen::VectorXd> d(d_.data(), n_);
  Workspace& w = *work_;

  w.ldlt.compute(w.hessian);
  const auto pivots = w.ldlt.vectorD();
  const double largestPivot = pivots.cwiseAbs().maxCoeff();
  if (w.ldlt.info() == Eigen::Success && largestPivot > 0.0 && pivots.minCoeff() > kPivotFloor * largestPivot) {
    d = -w.ldlt.solve(g);
  } else {
    // Not positive definite: invert |H| on its eigenbasis instead.
    w.eigen.compute(w.hessian);
    const auto& values = w.eigen.eigenvalues();
    const double floor = kEigenFloor * values.cwiseAbs().maxCoeff();
    if (w.eigen.info() == Eigen::Success && floor > 0.0) {
      w.projected.noalias() = w.eigen.eigenvectors().transpose() * g;
      for (unsigned i = 0; i < n_; ++i)
        w.projected[i] /= std::max(std::fabs(values[i]), floor);
      d.noalias() = -(w.eigen.eigenvectors() * w.projected);
    } else {
      d = -g;
    }
  }
  const double slope = d.dot(g);
  if (!(slope < 0.0) || !std::isfinite(slope))
    d = -g;
}

bool KTNewtonOpt::SearchLine(KTFunc2& f, double& fx, double& stepSize) {
  const double slope = Dot(d_, g_);
  double t = 1.0;
  for (int tries = 0; tries < kMaxBacktracks; ++tries) {
    for (unsigned i = 0; i < n_; ++i)
      trial_[i] = x_[i] + t * d_[i];
    const double ft = f.CheckVariablesValidity(trial_.data()) ? f(trial_.data()) : NAN;
    if (ft < fx && ft <= fx + kArmijo * t * slope) {
      stepSize = t * MaxAbs(d_);
      x_.swap(trial_);
      fx = ft;
      return true;
    }
    // Minimum of the parabola through f(x), the slope there and f(x + t d),
    // kept within [0.1 t, 0.5 t]; plain halving where the value is unusable.
    double next = 0.5 * t;
    if (std::isfinite(ft)) {
      const double curvature = ft - fx - slope * t;
      if (curvature > 0.0)
        next = std::clamp(-slope * t * t / (2.0 * curvature), 0.1 * t, 0.5 * t);
    }
    t = next;
  }
  return false;
}

} // namespace KTOpt
