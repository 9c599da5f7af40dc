// One-dimensional Hermite building blocks, the basis tables and the small
// centred grid of the expansion engine.
#include "ktshape/hermite.h"

#include "platform/system/Throw.h"

#include <cmath>

namespace KTShape {

namespace {
// sqrt(pi), used by the normalisation and moment formulas below.
constexpr double kSqrtPi = 1.77245385091;
}

// Returns (n-1)! for n >= 1, built as the product 2 * 3 * ... * (n-1); for example, n = 5 gives
// 24. Any n <= 2 gives 1.
double tgamma_i(int n) {
  double result = 1.0;
  for (int m = 2; m < n; ++m)
    result *= m;
  return result;
}

// n! 2^n sqrt(pi), the integral of H_n(u)^2 exp(-u^2); for example, K(2) = 2 * 4 * sqrt(pi).
double K(unsigned n) { return std::ldexp(tgamma_i(static_cast<int>(n) + 1), static_cast<int>(n)) * kSqrtPi; }

double G(unsigned n, double a) {
  // Odd moments of the even weight vanish by symmetry.
  if (n % 2 != 0)
    return 0.0;
  // The moment of u^(2m) under exp(-a u^2) is (2m)!/(m! 4^m) sqrt(pi) a^(-(2m+1)/2);
  // built as the product of (2l-1)/2 to stay exact for large m.
  double factor = 1.0;
  // For example, n = 4 gives factor (1/2)(3/2) = 3/4, so G = 0.75 sqrt(pi) a^(-5/2).
  for (unsigned l = 1; l <= n / 2; ++l)
    factor *= (2.0 * l - 1.0) / 2.0;
  return factor * kSqrtPi * std::pow(a, -(static_cast<double>(n) + 1.0) / 2.0);
}

// Returns H_n(u) exp(-u^2/2). For n = 2 the loop gives 2u and then 2u*2u - 2 = 4u^2 - 2.
double KTHermiteFunc(unsigned n, double u) {
  // The three-term recurrence H_{m+1} = 2u H_m - 2m H_{m-1} is the explicit
  // sum evaluated without cancelling factorials.
  double previous = 0.0;
  double current = 1.0;
  for (unsigned m = 0; m < n; ++m) {
    const double next = 2.0 * u * current - 2.0 * m * previous;
    previous = current;
    current = next;
  }
  return current * std::exp(-0.5 * u * u);
}

// F must hold N + 1 entries; each term for n >= 2 uses the two before it.
void GenerateFNumbers(unsigned N, double a, double b, double* F) {
  const double s = 1.0 + a * a;
  F[0] = kSqrtPi * std::sqrt(2.0 / s) * std::exp(-b * b / (2.0 * s));
  if (N == 0)
    return;
  const double c1 = -2.0 * a * b / s;
  const double c2 = 2.0 * (1.0 - a * a) / s;
  F[1] = c1 * F[0];
  for (unsigned n = 2; n <= N; ++n)
    F[n] = c1 * F[n - 1] + (n - 1) * c2 * F[n - 2];
}

namespace {
/// F[n] with 0 for negative n.
double FAt(const double* F, int n) { return n < 0 ? 0.0 : F[n]; }
} // namespace

// Reads F[n+1] and F[n+2], so F must have been generated up to N + 2.
void GenerateFDerivatives(unsigned N, double a, const double* F, double* dF, double* d2F) {
  for (int n = 0; n <= static_cast<int>(N); ++n) {
    if (dF != nullptr)
      dF[n] = (0.5 * F[n + 1] - n * FAt(F, n - 1)) / a;
    if (d2F != nullptr)
      d2F[n] = (n * (n - 1.0) * FAt(F, n - 2) - (n + 0.5) * F[n] + 0.25 * F[n + 2]) / (a * a);
  }
}

// Reads F up to index N + 2 for dF and up to N + 4 for d2F. Either output may be null to skip it.
void GenerateFDerivatives_b(unsigned N, double a, const double* F, double* dF, double* d2F) {
  for (int n = 0; n <= static_cast<int>(N); ++n) {
    const double nn = n;
    if (dF != nullptr)
      dF[n] = (-0.5 * F[n] + 0.25 * F[n + 2] - nn * (nn - 1.0) * FAt(F, n - 2)) / a;
    if (d2F != nullptr)
      d2F[n] = ((0.25 - 0.5 * nn * (nn + 1.0)) * F[n] + nn * (nn - 1.0) * (nn - 2.0) * (nn - 3.0) * FAt(F, n - 4) +
                2.0 * nn * (nn - 1.0) * FAt(F, n - 2) - 0.5 * F[n + 2] + F[n + 4] / 16.0) /
               (a * a);
  }
}

// A row-major 3x3 matrix; a, b and c are angles in radians about x, y and z.
void CreateRMat(double a, double b, double c, double* R) {
  const double ca = std::cos(a), sa = std::sin(a);
  const double cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  // Rz(c) Ry(b) Rx(a)
  R[0] = cc * cb;
  R[1] = cc * sb * sa - sc * ca;
  R[2] = cc * sb * ca + sc * sa;
  R[3] = sc * cb;
  R[4] = sc * sb * sa + cc * ca;
  R[5] = sc * sb * ca - cc * sa;
  R[6] = -sb;
  R[7] = cb * sa;
  R[8] = cb * ca;
}

KTPolyBasis::KTPolyBasis(unsigned type, unsigned N, double Lx, double Ly, double Lz)
    : type_(type), N_(N), L_{Lx, Ly, Lz} {
  InitBasis();
}

// An order above the maximum leaves an empty basis with M_ = 0. Otherwise terms are numbered with
// i outermost and k innermost, over i + j + k <= N. For N = 1 this gives (0,0,0) 0, (0,0,1) 1,
// (0,1,0) 2 and (1,0,0) 3. Cube entries outside that simplex stay 0.
void KTPolyBasis::InitBasis() {
  index_.clear();
  exponents_.clear();
  M_ = 0;
  if (N_ > KTHermiteMaxOrder) {
    KTSystem::KTThrow::Error("KTPolyBasis::InitBasis: order %u is above the largest supported (%u)", N_,
                             KTHermiteMaxOrder);
    return;
  }
  const unsigned n1 = N_ + 1;
  index_.assign(static_cast<std::size_t>(n1) * n1 * n1, 0u);
  exponents_.reserve(3u * (N_ + 1) * (N_ + 2) * (N_ + 3) / 6);
  for (unsigned i = 0; i <= N_; ++i)
    for (unsigned j = 0; j <= N_ - i; ++j)
      for (unsigned k = 0; k <= N_ - i - j; ++k) {
        index_[(i * n1 + j) * n1 + k] = M_++;
        exponents_.insert(exponents_.end(), {static_cast<int>(i), static_cast<int>(j), static_cast<int>(k)});
      }
}

double KTPolyBasis::GetLambda(unsigned axis) const { return std::sqrt(2.0 * L_[axis]); }

void KTSimpleGrid::InitGrid() {
  for (int axis = 0; axis < 3; ++axis)
    min_[axis] = MinXYZCalculator(n_[axis], s_);
}

// Axes beyond z return 0.
double KTSimpleGrid::GridElementCoord(unsigned axis, unsigned m) const {
  return axis < 3 ? m * s_ + min_[axis] : 0.0;
}

// InitGrid must run after the values change, or min_ would keep the old grid's origin.
void KTSimpleGrid::SetGridValues(double s, unsigned nx, unsigned ny, unsigned nz) {
  s_ = s;
  n_[0] = nx;
  n_[1] = ny;
  n_[2] = nz;
  InitGrid();
}

void KTSimpleGrid::GetGridValues(double& s, unsigned& nx, unsigned& ny, unsigned& nz) const {
  s = s_;
  nx = n_[0];
  ny = n_[1];
  nz = n_[2];
}

} // namespace KTShape
