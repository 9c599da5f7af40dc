// Newton minimiser of functions with a Hessian.
#pragma once

#include "platform/opt/Optimizer.h"

#include <memory>
#include <vector>

namespace KTOpt {

/// Damped Newton minimiser of a KTFunc2 (value, gradient and packed Hessian).
///
/// Each iteration solves H d = -g by an LDLT factorisation. Where H is not
/// positive definite the step comes from H's eigen-decomposition with every
/// eigenvalue replaced by its magnitude (floored at a small fraction of the
/// largest), so negative curvature pushes the step downhill instead of
/// towards a saddle or maximum; if even that is no descent direction the
/// step is the negative gradient. A backtracking (Armijo) line search along
/// the step accepts only points that lower the value, so the point returned
/// is never worse than the start.
///
/// A run stops at the iteration limit (default 100), when the largest
/// gradient component falls below GetTolerance() * max(1, |f|) (default
/// 1e-8), when a step moves no variable by more than 1e-12 * (1 + |x|), when
/// the value changes by less than 1e-14 * max(1, |f|), or when the line
/// search finds no lower point. Working storage lives in the object and is
/// reused, so calls with the same number of variables allocate nothing. One
/// object serves one thread at a time.
class KTNewtonOpt : public KTOptimizer1 {
public:
  KTNewtonOpt();
  /// Copies the settings (not the working storage).
  KTNewtonOpt(const KTNewtonOpt& other);
  KTNewtonOpt& operator=(const KTNewtonOpt& other);
  ~KTNewtonOpt() override;

  /// Largest number of Newton steps; 0 returns f(x0) with x = x0.
  void SetIterLimit(unsigned limit) override { iterLimit_ = limit; }
  unsigned GetIterLimit() const override { return iterLimit_; }
  /// Relative gradient tolerance (see the class comment). Negative or
  /// non-finite values are reported with a warning and ignored.
  void SetTolerance(double tolerance) override;
  double GetTolerance() const override { return tolerance_; }

  /// Number of iterations (Newton steps taken) of the last call.
  unsigned GetIterations() const { return iterations_; }

  using KTOptimizer1::operator();
  /// Minimises f from x0 and writes the best point reached to x (f.NumVar()
  /// values each; x may be x0). Returns f's value at x. f must be a KTFunc2:
  /// a function without a Hessian, or null arrays, are reported as errors,
  /// and 0 is returned with x untouched. A function that declines its
  /// derivatives at some point ends the run there with a warning. The
  /// checkpoint is not used.
  double operator()(KTFunc1& f, KTCheckpoint1* checkpoint, const double* x0, double* x) override;

private:
  struct Workspace;

  /// Value, gradient and Hessian at x_ into fx, g_ and the workspace; false
  /// when f declines the derivatives.
  bool EvaluateDerivatives(KTFunc2& f);
  /// The search direction d_ for the current g_ and Hessian.
  void ChooseDirection();
  /// Backtracking along d_ from x_; on success moves x_ and fx, and writes
  /// the largest variable change to stepSize. False when no lower point was
  /// found.
  bool SearchLine(KTFunc2& f, double& fx, double& stepSize);
  bool GradientConverged(double fx) const;

  unsigned iterLimit_ = 100;
  double tolerance_ = 1e-8;
  unsigned iterations_ = 0;
  unsigned n_ = 0;
  std::vector<double> x_, g_, d_, trial_, packed_;
  std::unique_ptr<Workspace> work_;
};

} // namespace KTOpt
