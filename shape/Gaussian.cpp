#include "ktshape/gaussian.h"

#include <array>
#include <cmath>

namespace KTShape {

namespace {

// pi^(3/2) rounded to single precision: the overlap integral's constant as the
// scores have always been computed.
constexpr double piThreeHalves = 5.568327903747559;
// Pairs whose exponent exceeds this contribute less than 1e-10 of their
// amplitude and are skipped without evaluating the exponential.
constexpr double shapeCutoff = 23.026;
constexpr double colorCutoff = 12.0;

double SquaredDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

} // namespace

KTGaussianPrivate::KTGaussianPrivate(int idx, double p, double alpha, const double* c, unsigned type,
                                     double volume)
    : index(idx), center{c[0], c[1], c[2]}, prefactor(p), exponent(alpha), colorType(type),
      carbonVolume(volume) {}

namespace {

// The overlap of a and b, and k = alpha_a*alpha_b/(alpha_a+alpha_b) for the
// gradient; 0 beyond the cut-off.
double PairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b, double& k) {
  const double s = 1.0 / (a.exponent + b.exponent);
  k = a.exponent * b.exponent * s;
  const double e = k * SquaredDistance(a.center, b.center);
  if (e > shapeCutoff)
    return 0.0;
  return piThreeHalves * a.prefactor * b.prefactor * s * std::sqrt(s) * std::exp(-e);
}

} // namespace

double KTShapePairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b) {
  double k;
  return PairOverlap(a, b, k);
}

double KTShapePairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b, double* grad) {
  double k;
  const double v = PairOverlap(a, b, k);
  if (v == 0.0)
    return 0.0;
  const double f = -2.0 * k * v;
  for (int i = 0; i < 3; ++i)
    grad[i] += f * (a.center[i] - b.center[i]);
  return v;
}

KTShapeGaussian::KTShapeGaussian(double p, double alpha, const double* c)
    : KTGaussianPrivate(-1, p, alpha, c) {}

KTShapeGaussian::KTShapeGaussian(int idx, double p, double alpha, const double* c)
    : KTGaussianPrivate(idx, p, alpha, c) {}

KTColorGaussian::KTColorGaussian(unsigned type, const double* c, double weight)
    : KTGaussianPrivate(-1, weight, 1.0, c, type) {}

KTColorGaussian::KTColorGaussian(int idx, unsigned type, const double* c)
    : KTGaussianPrivate(idx, 1.0, 1.0, c, type) {}

double KTColorGaussian::Intersection(const KTGaussianPrivate& other, double w, double beta) const {
  const double e = beta * SquaredDistance(center, other.center);
  if (e > colorCutoff)
    return 0.0;
  return other.prefactor * (w * prefactor) * std::exp(-e);
}

double KTColorGaussian::Intersection(const double* point, double w, double beta, double s) const {
  const double e = beta * SquaredDistance(center, point);
  if (e > colorCutoff)
    return 0.0;
  return prefactor * w * s * std::exp(-e);
}

double KTColorGaussian::Intersection(double* grad, const double* point, double w, double beta,
                                     double s) const {
  const double e = beta * SquaredDistance(center, point);
  if (e > colorCutoff)
    return 0.0;
  const double v = prefactor * w * s * std::exp(-e);
  for (int i = 0; i < 3; ++i)
    grad[i] += 2.0 * beta * v * (center[i] - point[i]);
  return v;
}

KTGridGaussian::KTGridGaussian(double w, double V, double x, double y, double z, double base, double alpha)
    : KTGaussianPrivate(-1, base * w, alpha, std::array<double, 3>{x, y, z}.data(), 0, base * w), gridWeight(w),
      gridVolume(V) {}

KTGaussianCont::KTGaussianCont(const KTGaussianCont& other) {
  gaussians_.reserve(other.gaussians_.size());
  for (const KTGaussianPrivate* g : other.gaussians_)
    gaussians_.push_back(g->CreateCopy());
}

KTGaussianCont& KTGaussianCont::operator=(const KTGaussianCont& other) {
  if (this != &other) {
    KTGaussianCont copy(other);
    gaussians_.swap(copy.gaussians_);
  }
  return *this;
}

KTGaussianCont::~KTGaussianCont() { Clear(); }

void KTGaussianCont::AddGaussian(const KTGaussianPrivate& record) { gaussians_.push_back(record.CreateCopy()); }

void KTGaussianCont::Clear() {
  for (KTGaussianPrivate* g : gaussians_)
    delete g;
  gaussians_.clear();
}

KTExpTable::KTExpTable() {
  const double step = std::exp(-1.0 / resolution);
  for (int row = 0; row < range; ++row) {
    float* entry = table_ + row * resolution;
    entry[0] = static_cast<float>(std::exp(-static_cast<double>(row)));
    for (int k = 1; k < resolution; ++k)
      entry[k] = static_cast<float>(static_cast<double>(entry[k - 1]) * step);
  }
  table_[range * resolution] = 0.0f;
}

const KTExpTable& KTExpTable::Shared() {
  static const KTExpTable table;
  return table;
}

} // namespace KTShape
