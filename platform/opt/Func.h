// Functions of many variables for the optimisers: a value, optionally a
// gradient, and named components of the value for reporting.
#pragma once

#include "platform/system/Iterators.h"

#include <string>
#include <vector>

namespace KTOpt {

/// One named part of a function value ("Shape Overlap", ...).
struct KTFComponent {
  std::string name;
  double value = 0.0;
};

/// A function of NumVar() doubles.
class KTFunc0 {
public:
  virtual ~KTFunc0() = default;
  virtual unsigned NumVar() const = 0;
  /// The value at x (x holds NumVar() doubles).
  virtual double operator()(const double* x) = 0;
  /// The named parts of the value at x; the caller owns the iterator.
  virtual KTSystem::KTIterBase<KTFComponent>* GetFComponents(const double* x) = 0;
};

/// A function with a first derivative.
class KTFunc1 : public virtual KTFunc0 {
public:
  using KTFunc0::operator();
  /// The value at x; when grad is not null, the gradient is added to grad
  /// (NumVar() doubles, which the caller zeroes).
  virtual double operator()(const double* x, double* grad) = 0;
  /// Single-precision entry of batched device evaluators: *x points to
  /// NumVar() floats. Here the value at those variables is computed in double
  /// precision; a null pointer gives 0.
  virtual double operator()(const float** x);
  /// False when x is outside the function's domain (the optimisers then
  /// shorten their step).
  virtual bool CheckVariablesValidity(const double* x) { return x != nullptr; }
  /// True when x and y describe the same state within tolerance (for
  /// functions with symmetric parameterisations); by default never.
  virtual bool IsRedundant(const double* x, const double* y, double tolerance) const { return false; }
};

/// A function with first and second derivatives, for Newton-type
/// optimisers.
class KTFunc2 : public virtual KTFunc1 {
public:
  using KTFunc1::operator();
  /// The Hessian's packed lower triangle for n variables: n(n+1)/2 doubles in
  /// the order (xx, yx, yy, zx, zy, zz, ...), element (i, j) with j <= i at
  /// i(i+1)/2 + j.
  static unsigned PackedSize(unsigned n) { return n * (n + 1) / 2; }
  static unsigned PackedIndex(unsigned i, unsigned j) { return i * (i + 1) / 2 + j; }

  /// The gradient at x is added to g (NumVar() doubles) and the Hessian to h
  /// (PackedSize(NumVar()) doubles, packed as above); the caller zeroes both.
  /// False when the derivatives cannot be computed at x (g and h are then
  /// meaningless).
  virtual bool operator()(const double* x, double* g, double* h) = 0;
};

inline double KTFunc1::operator()(const float** x) {
  if (x == nullptr || *x == nullptr)
    return 0.0;
  const std::vector<double> wide(*x, *x + NumVar());
  return (*this)(wide.data());
}

} // namespace KTOpt
