// The overlay optimiser: a BFGS quasi-Newton minimiser of functions of at most
// 7 variables (the rigid-body variables of a fit) and its cubic-interpolation
// line search that tests the strong Wolfe conditions.
#pragma once

#include "platform/opt/Optimizer.h"

#include <memory>

namespace KTOpt {

/// Line search of KTShapeBFGS: tries the given step, then refines a bracket
/// by cubic interpolation or extrapolation for a fixed number of passes.
/// Settings are fixed at construction; the call is const and keeps its state
/// in locals, so one object may serve several threads. Use the defaults
/// unless tracing the search (traceLevel 2 reports every branch through
/// KTThrow's Info level, which must be enabled to be seen).
class KTShape1LineMinimize : public KTLineMinimize {
public:
  struct Settings {
    /// Refinement passes beyond the first 2.
    unsigned extraPasses = 0;
    /// When extrapolating, also try the trial reflected about the upper end.
    bool allowAlternative = false;
    /// c1 of the sufficient-decrease test and c2 of the curvature test.
    double sufficientDecrease = 0.1;
    double curvatureRatio = 0.8;
    /// 2: report every branch (KTThrow Info); below 2: silent.
    int traceLevel = 0;
  };

  /// With the default settings.
  KTShape1LineMinimize();
  /// Settings whose tests cannot hold together (unless 0 < c1 < c2 < 1) are
  /// reported with a warning and replaced by the default c1 and c2.
  explicit KTShape1LineMinimize(const Settings& settings);
  const Settings& GetSettings() const { return settings_; }

  /// The search of KTLineMinimize for n <= 7 variables; d should have unit
  /// length. On success f and step hold the accepted point's value and step.
  /// Failures leave f and step untouched, except when the refinement ends
  /// without improving on f(x): then f holds the lowest value seen, step the
  /// bracket's upper end, and gNew the gradient at the lowest point. More
  /// than 7 variables or null arrays are reported as errors (false).
  bool operator()(unsigned n, const double* x, const double* d, const double* g, double* gNew, double* f, double* step,
                  KTFunc1& func) const override;
  /// A new search with the same settings; the caller owns it.
  KTShape1LineMinimize* CreateCopy() const override { return new KTShape1LineMinimize(*this); }

private:
  Settings settings_;
};

/// BFGS on the inverse Hessian for functions of at most 7 variables, made for
/// the rigid-body overlay: every call starts from the identity Hessian and a
/// step of 0.5, retries a failed line search once with a unit step, and
/// restarts in steepest descent once after a failure. It stops at an exactly
/// zero gradient, after three successive values within 0.001 of each other,
/// when a line search fails with no restart left, or at the iteration limit
/// (default 200). All storage lives in the object: a call allocates nothing.
/// One object serves one thread at a time.
class KTShapeBFGS : public KTOptimizer1 {
public:
  /// Largest number of variables.
  static constexpr unsigned MaxVar = 7;

  /// With a default KTShape1LineMinimize.
  KTShapeBFGS();
  /// With a copy of lineMinimize (made by its CreateCopy, owned here).
  explicit KTShapeBFGS(const KTLineMinimize& lineMinimize);
  /// Copies the settings and the line search (not the working storage).
  KTShapeBFGS(const KTShapeBFGS& other);
  KTShapeBFGS& operator=(const KTShapeBFGS& other);
  ~KTShapeBFGS() override;

  /// Largest number of iterations; 0 returns f(x0) after one evaluation.
  void SetIterLimit(unsigned limit) override { iterLimit_ = limit; }
  unsigned GetIterLimit() const override { return iterLimit_; }
  /// Has no effect: the gradient test is fixed at GetTolerance() = 1e-50 on
  /// the root-mean-square gradient, so in practice only an exactly zero
  /// gradient stops the run (the value test decides convergence).
  void SetTolerance(double tolerance) override {}
  double GetTolerance() const override;

  using KTOptimizer1::operator();
  /// Minimises f (at most 7 variables) from x0 and writes the best point
  /// reached to x (x may be x0). Returns f's value at x. More than 7
  /// variables or null arrays are reported as errors: 0 is returned and x is
  /// left unchanged. The checkpoint is not used.
  double operator()(KTFunc1& f, KTCheckpoint1* checkpoint, const double* x0, double* x) override;

private:
  /// Line search from x along d, with the single retry at a unit step; false
  /// when both attempts failed.
  bool SearchLine(KTFunc1& f, double fx, const double* x, double& step, double& stepIn, double& fNew);
  /// The BFGS update of H from the step s_ and y = gNew_ - gOld_.
  void UpdateInverseHessian();
  /// d = -H gNew, turned downhill if the update left H indefinite.
  void SetQuasiNewtonDirection();
  void ResetInverseHessian();

  std::unique_ptr<KTLineMinimize> lineMinimize_;
  unsigned iterLimit_ = 200;
  unsigned n_ = 0;
  double H_[MaxVar * MaxVar];
  double g_[MaxVar];
  double d_[MaxVar];
  double gOld_[MaxVar];
  double Hy_[MaxVar];
  double s_[MaxVar];
  double u_[MaxVar];
  double gNew_[MaxVar];
};

} // namespace KTOpt
