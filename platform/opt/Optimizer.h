// Bases of the local optimisers and their line searches: a minimiser of a
// KTFunc1 from a start point, and a one-dimensional search along a direction
// that one of those minimisers calls once per iteration.
#pragma once

#include "platform/opt/Func.h"

namespace KTOpt {

/// Observer of an optimisation's progress. Optimisers accept one for
/// interface compatibility; none of this layer calls it, so it is only
/// declared.
class KTCheckpoint1;

/// Minimises a function with a gradient from a start point. Concrete
/// optimisers keep their working storage in the object, so one object serves
/// one thread at a time and can be reused for any number of calls.
class KTOptimizer1 {
public:
  virtual ~KTOptimizer1();

  /// Largest number of iterations of one call.
  virtual void SetIterLimit(unsigned limit) = 0;
  /// Gradient tolerance of the convergence test (optimisers may fix it).
  virtual void SetTolerance(double tolerance) = 0;
  virtual unsigned GetIterLimit() const = 0;
  virtual double GetTolerance() const = 0;

  /// Minimises f from x0 (f.NumVar() values) and writes the best point reached
  /// to x (f.NumVar() values; x may be x0). Returns f's value there; 0 on bad
  /// input (reported through KTThrow, x unchanged).
  virtual double operator()(KTFunc1& f, const double* x0, double* x);
  /// The same with a progress observer (may be null).
  virtual double operator()(KTFunc1& f, KTCheckpoint1* checkpoint, const double* x0, double* x) = 0;
};

/// A search for a step length along a direction, called by a KTOptimizer1.
/// Line searches hold only settings, so the call is const and may be shared
/// by copies; CreateCopy lets an optimiser own a copy of one handed to it.
class KTLineMinimize {
public:
  virtual ~KTLineMinimize();

  /// Searches along d from x for a step that lowers func.
  /// n: number of variables; x, d, g: the point, the search direction and the
  /// gradient at x (n values each, not changed); gNew receives the gradient at
  /// the returned point (n values); f holds func(x) on entry and the value at
  /// the returned point on success; step holds the first trial step length on
  /// entry and the accepted one on success. False when no acceptable step was
  /// found; f and step may then have been rewritten, as each search documents.
  virtual bool operator()(unsigned n, const double* x, const double* d, const double* g, double* gNew, double* f,
                          double* step, KTFunc1& func) const = 0;
  /// Per-variable step limits (n values). Line searches of this layer take
  /// none: nothing is stored and the result is false.
  virtual bool SetMaxStep(unsigned n, double* maxStep);
  /// A new line search with the same settings; the caller owns it.
  virtual KTLineMinimize* CreateCopy() const = 0;
};

} // namespace KTOpt
