#include "overlay/Roots.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KTShape {

namespace {

constexpr double kTwoPiThirds = 2.0943951023931957;

// Below this relative size a cubic's discriminant is rounding noise: the
// roots it would separate agree to about 1e-6 of their size.
constexpr double kDiscriminantTolerance = 1e-12;
// Eigenvalues this close (relative to the largest) share their axes.
constexpr double kEqualEigenvalues = 1e-6;
// An axis from a cross product shorter than this (relative to its factors)
// has no direction of its own.
constexpr double kVanishingCross = 1e-12;
// Bounds the lowering of the trial vector; a tensor needs at most two.
constexpr int kMaxTrials = 20;

const double kIdentity[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

bool AllFinite(const double* v, int n) {
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Norm(const double a[3]) { return std::sqrt(Dot(a, a)); }

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Scale(double a[3], double s) {
  a[0] *= s;
  a[1] *= s;
  a[2] *= s;
}

// a minus its component along the unit vector axis.
void RemoveComponent(double a[3], const double axis[3]) {
  const double d = Dot(a, axis);
  a[0] -= d * axis[0];
  a[1] -= d * axis[1];
  a[2] -= d * axis[2];
}

bool IsZero(const double a[3]) { return a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0; }

// (m - e I) v
void Shifted(const double m[9], double e, const double v[3], double out[3]) {
  out[0] = (m[0] - e) * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + (m[4] - e) * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + (m[8] - e) * v[2];
}

// Some unit vector perpendicular to the unit vector a: the coordinate axis
// least aligned with a, made orthogonal to it.
void Perpendicular(const double a[3], double out[3]) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(a[i]) < std::fabs(a[k]))
      k = i;
  out[0] = out[1] = out[2] = 0.0;
  out[k] = 1.0;
  RemoveComponent(out, a);
  Scale(out, 1.0 / Norm(out));
}

// Unit vector along the part of b orthogonal to the unit vector a, or any
// perpendicular to a when b has no such part; reach is the size b would have
// without cancellation, against which "no part" is judged.
void OrthogonalUnit(const double a[3], const double b[3], double reach, double out[3]) {
  std::copy(b, b + 3, out);
  RemoveComponent(out, a);
  const double n = Norm(out);
  if (n <= kVanishingCross * reach)
    Perpendicular(a, out);
  else
    Scale(out, 1.0 / n);
}

struct Trial {
  double v[3] = {0.343257, 0.847359, 0.127438};
  double u[3];    // (m - e_c I) v
  double axis[3]; // (m - e_b I) u
};

// Applies (m - e_c I), then (m - e_b I), to the trial vector: what survives
// lies along the axis of the third eigenvalue. The trial vector is lowered
// while a product vanishes exactly, which only a vector inside an
// eigenspace does.
bool SurvivingAxis(const double m[9], double eb, double ec, Trial& t) {
  for (int trial = 0; trial < kMaxTrials; ++trial) {
    Shifted(m, ec, t.v, t.u);
    if (IsZero(t.u)) {
      t.v[0] -= 0.1;
      continue;
    }
    Shifted(m, eb, t.u, t.axis);
    if (IsZero(t.axis)) {
      t.v[1] -= 0.1;
      continue;
    }
    return true;
  }
  return false;
}

void SetRows(const double a[3], const double b[3], const double c[3], double rows[9]) {
  std::copy(a, a + 3, rows);
  std::copy(b, b + 3, rows + 3);
  std::copy(c, c + 3, rows + 6);
}

// The axis of e1 is isolated directly; the third axis is u x a, which is
// along the axis of e3 because u has no component along it beyond e2's.
bool AxesOfDistinctLargest(const double m[9], double e2, double e3, double rows[9]) {
  Trial t;
  if (!SurvivingAxis(m, e2, e3, t))
    return false;
  double a[3] = {t.axis[0], t.axis[1], t.axis[2]};
  Scale(a, 1.0 / Norm(a));
  double cross[3], c2[3], c3[3];
  Cross(t.u, a, cross);
  // Collinear points (e2 = e3 = 0) leave u along a: any perpendicular pair
  // is then a principal frame.
  OrthogonalUnit(a, cross, Norm(t.u), c3);
  Cross(c3, a, c2);
  SetRows(a, c2, c3, rows);
  return true;
}

// With e1 = e2 (an oblate top such as a flat ring) the product that isolates
// e1's axis is pure rounding noise and may point anywhere, out of the plane
// included; the axis of the distinct e3 is isolated instead, and the first
// axis is the in-plane part of (m - e3 I) v.
bool AxesOfDistinctSmallest(const double m[9], double e1, double e2, double e3, double rows[9]) {
  Trial t;
  if (!SurvivingAxis(m, e1, e2, t))
    return false;
  double c3[3] = {t.axis[0], t.axis[1], t.axis[2]};
  Scale(c3, 1.0 / Norm(c3));
  double inPlane[3], a[3], c2[3];
  Shifted(m, e3, t.v, inPlane);
  OrthogonalUnit(c3, inPlane, Norm(inPlane), a);
  Cross(c3, a, c2);
  SetRows(a, c2, c3, rows);
  return true;
}

unsigned SolveLinear(double c, double d, double roots[3]) {
  if (c == 0.0)
    return 0;
  roots[0] = -d / c;
  return 1;
}

unsigned SolveQuadratic(double b, double c, double d, double roots[3]) {
  double disc = c * c - 4.0 * b * d;
  if (disc < 0.0) {
    if (-disc > kDiscriminantTolerance * (c * c + std::fabs(4.0 * b * d)))
      return 0;
    disc = 0.0;
  }
  // The root of larger magnitude first, the other from the product of the
  // roots, so neither loses digits to cancellation.
  const double q = -0.5 * (c + std::copysign(std::sqrt(disc), c));
  if (q == 0.0) {
    roots[0] = roots[1] = 0.0;
    return 2;
  }
  roots[0] = q / b;
  roots[1] = d / q;
  if (roots[0] > roots[1])
    std::swap(roots[0], roots[1]);
  return 2;
}

// x^3 + B x^2 + C x + D = 0 through the depressed cubic t^3 + p t + q = 0,
// x = t - B/3.
unsigned SolveMonicCubic(double B, double C, double D, double roots[3]) {
  const double shift = -B / 3.0;
  const double p = C - B * B / 3.0;
  const double q = 2.0 * B * B * B / 27.0 - B * C / 3.0 + D;
  const double half = 0.5 * q;
  const double third = p / 3.0;
  const double cube = third * third * third;
  const double disc = half * half + cube;
  if (third >= 0.0 && disc <= kDiscriminantTolerance * std::max(half * half, std::fabs(cube))) {
    roots[0] = roots[1] = roots[2] = shift + std::cbrt(-q);
    return 3;
  }
  if (disc > kDiscriminantTolerance * std::max(half * half, std::fabs(cube))) {
    // One real root (Cardano); the cube root of the larger term first, so the
    // second term comes from a quotient rather than a cancelling difference.
    const double u = std::cbrt(-half - std::copysign(std::sqrt(disc), half));
    roots[0] = shift + u - (u != 0.0 ? third / u : 0.0);
    return 1;
  }
  // Three real roots: twice the cube root of the modulus times the cosine of
  // a third of the angle, turned by thirds of a full circle.
  const double r = 2.0 * std::sqrt(-third);
  const double angle = std::acos(std::clamp(-half / std::sqrt(-cube), -1.0, 1.0)) / 3.0;
  roots[0] = shift + r * std::cos(angle);
  roots[1] = shift + r * std::cos(angle + kTwoPiThirds);
  roots[2] = shift + r * std::cos(angle + 2.0 * kTwoPiThirds);
  return 3;
}

// A Newton step on the monic cubic, kept only when it brings the value
// closer to zero (near a double root the step overshoots).
void Polish(double B, double C, double D, double& x) {
  auto f = [&](double y) { return ((y + B) * y + C) * y + D; };
  for (int step = 0; step < 2; ++step) {
    const double slope = (3.0 * x + 2.0 * B) * x + C;
    if (slope == 0.0)
      return;
    const double next = x - f(x) / slope;
    if (!(std::fabs(f(next)) < std::fabs(f(x))))
      return;
    x = next;
  }
}

void DiagonalEigen(const double m[9], double eigenvalues[3], double rmat[9]) {
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int i, int j) { return m[4 * i] > m[4 * j]; });
  std::fill(rmat, rmat + 9, 0.0);
  for (int r = 0; r < 3; ++r) {
    eigenvalues[r] = m[4 * order[r]];
    rmat[3 * r + order[r]] = 1.0;
  }
  // An odd permutation of the axes is a reflection: flip the last one.
  const int inversions = (order[0] > order[1]) + (order[0] > order[2]) + (order[1] > order[2]);
  if (inversions % 2 == 1)
    rmat[6 + order[2]] = -1.0;
}

// Eigenvalues of a symmetric matrix from its characteristic cubic, written
// for the shifted matrix (m - tr/3 I) / s so that the common part of the
// diagonal cancels exactly, not inside the polynomial's coefficients.
void SymmetricEigenvalues(const double m[9], double eigenvalues[3]) {
  const double mean = (m[0] + m[4] + m[8]) / 3.0;
  const double off = m[1] * m[1] + m[2] * m[2] + m[5] * m[5];
  const double d0 = m[0] - mean, d1 = m[4] - mean, d2 = m[8] - mean;
  const double s = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * off) / 6.0);
  const double b0 = d0 / s, b1 = d1 / s, b2 = d2 / s;
  const double b01 = m[1] / s, b02 = m[2] / s, b12 = m[5] / s;
  const double det = b0 * (b1 * b2 - b12 * b12) - b01 * (b01 * b2 - b12 * b02) + b02 * (b01 * b12 - b1 * b02);
  const double angle = std::acos(std::clamp(0.5 * det, -1.0, 1.0)) / 3.0;
  eigenvalues[0] = mean + 2.0 * s * std::cos(angle);
  eigenvalues[2] = mean + 2.0 * s * std::cos(angle + kTwoPiThirds);
  eigenvalues[1] = 3.0 * mean - eigenvalues[0] - eigenvalues[2];
}

// The closed form loses half the digits of a repeated eigenvalue (the angle
// comes from an arccosine near its end point); the Rayleigh quotient of an
// axis errs only by the square of the axis' error.
void RefineEigenvalues(const double m[9], const double rows[9], double eigenvalues[3]) {
  for (int k = 0; k < 3; ++k) {
    double image[3];
    Shifted(m, 0.0, rows + 3 * k, image);
    eigenvalues[k] = Dot(rows + 3 * k, image);
  }
  eigenvalues[1] = std::min(eigenvalues[1], eigenvalues[0]);
  eigenvalues[2] = std::min(eigenvalues[2], eigenvalues[1]);
}

} // namespace

unsigned kt_SolveCubicRoots(double a, double b, double c, double d, double roots[3]) {
  const double coefficients[4] = {a, b, c, d};
  if (!AllFinite(coefficients, 4))
    return 0;
  if (a == 0.0)
    return b == 0.0 ? SolveLinear(c, d, roots) : SolveQuadratic(b, c, d, roots);
  const double B = b / a, C = c / a, D = d / a;
  const unsigned n = SolveMonicCubic(B, C, D, roots);
  for (unsigned i = 0; i < n; ++i)
    Polish(B, C, D, roots[i]);
  std::sort(roots, roots + n);
  return n;
}

bool kt_PrincipalAxes(const double m[9], double e1, double e2, double e3, double rows[9]) {
  std::copy(kIdentity, kIdentity + 9, rows);
  const double e[3] = {e1, e2, e3};
  if (!AllFinite(m, 9) || !AllFinite(e, 3))
    return false;
  const double size = std::max({std::fabs(e1), std::fabs(e2), std::fabs(e3)});
  const double tolerance = kEqualEigenvalues * size;
  const bool firstPair = std::fabs(e1 - e2) <= tolerance;
  const bool lastPair = std::fabs(e2 - e3) <= tolerance;
  if (firstPair && lastPair)
    return false;
  double found[9];
  const bool ok =
      firstPair ? AxesOfDistinctSmallest(m, e1, e2, e3, found) : AxesOfDistinctLargest(m, e2, e3, found);
  if (ok)
    std::copy(found, found + 9, rows);
  return ok;
}

bool make_rmat(const double m[9], double eigenvalues[3], double rmat[9]) {
  std::copy(kIdentity, kIdentity + 9, rmat);
  eigenvalues[0] = eigenvalues[1] = eigenvalues[2] = 0.0;
  if (!AllFinite(m, 9))
    return false;
  if (std::fabs(m[1]) < 1e-6 && std::fabs(m[2]) < 1e-6 && std::fabs(m[5]) < 1e-6) {
    DiagonalEigen(m, eigenvalues, rmat);
    return true;
  }
  SymmetricEigenvalues(m, eigenvalues);
  if (kt_PrincipalAxes(m, eigenvalues[0], eigenvalues[1], eigenvalues[2], rmat))
    RefineEigenvalues(m, rmat, eigenvalues);
  return true;
}

} // namespace KTShape
