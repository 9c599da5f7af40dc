/*
 * Evaluates Gaussian overlaps for shape and color scoring. A shape pair uses the closed-form
 * overlap of two spherical Gaussians and returns zero past a cut-off without evaluating the
 * exponential. An AVX2 path evaluates four partners of row i at once from a flat
 * structure-of-arrays copy, and KTAddShapePairOverlaps finishes any remainder with the scalar
 * routine. Color Gaussians use a weighted exp(-beta d^2) form against another Gaussian or a point.
 * KTGaussianCont owns copies made through CreateCopy, and KTExpTable holds a shared
 * single-precision table of exp(-x).
 */
#include "ktshape/gaussian.h"

#include "platform/platform/VectorExp.h"
#include "shape/ShapePairRows.h"

#include <array>
#include <cmath>

#include <immintrin.h>

namespace KTShape {

namespace {

// pi^(3/2) rounded to single precision: the overlap integral's constant as the
// scores have always been computed.
constexpr double piThreeHalves = 5.568327903747559;
// Pairs whose exponent exceeds this contribute less than 1e-10 of their
// amplitude and are skipped without evaluating the exponential.
constexpr double shapeCutoff = 23.026;

double SquaredDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

} // namespace

// The centre is copied, so c only needs to stay alive for the call.
KTGaussianPrivate::KTGaussianPrivate(int idx, double p, double alpha, const double* c, unsigned type,
                                     double volume)
    : index(idx), center{c[0], c[1], c[2]}, prefactor(p), exponent(alpha), colorType(type),
      carbonVolume(volume) {}

namespace {

// The overlap of a and b, and k = alpha_a*alpha_b/(alpha_a+alpha_b) for the
// gradient; 0 beyond the cut-off.
double PairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b, double& k) {
  // The overlap is pi^(3/2) p_a p_b s^(3/2) exp(-k d^2) with s = 1/(alpha_a+alpha_b). For unit
  // prefactors, alpha 1 and d = 0: s = 0.5, k = 0.5, overlap = 5.568 * 0.3536 = 1.969.
  const double s = 1.0 / (a.exponent + b.exponent);
  k = a.exponent * b.exponent * s;
  const double e = k * SquaredDistance(a.center, b.center);
  // With k = 0.5 the cut-off is reached once d^2 > 46.05, i.e. d > 6.79.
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
  // The derivative of exp(-k|a-b|^2) with respect to a's centre is -2k(a-b) times the value. It is
  // added into grad, so the caller supplies the starting values, and past the cut-off grad is not
  // touched.
  const double f = -2.0 * k * v;
  for (int i = 0; i < 3; ++i)
    grad[i] += f * (a.center[i] - b.center[i]);
  return v;
}

namespace {

/// Four pairs (i, j..j+3) of PairOverlap's terms, lane by lane in its order.
__attribute__((target("avx2,fma"))) inline __m256d PairOverlaps4(const KTFlatGaussians& g, std::size_t i,
                                                                 std::size_t j) {
  // Row i is broadcast to all lanes, and partners j..j+3 are read with unaligned loads.
  const __m256d ai = _mm256_set1_pd(g.exponent[i]);
  const __m256d aj = _mm256_loadu_pd(g.exponent + j);
  const __m256d s = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(ai, aj));
  const __m256d k = _mm256_mul_pd(_mm256_mul_pd(ai, aj), s);
  const __m256d dx = _mm256_sub_pd(_mm256_set1_pd(g.x[i]), _mm256_loadu_pd(g.x + j));
  const __m256d dy = _mm256_sub_pd(_mm256_set1_pd(g.y[i]), _mm256_loadu_pd(g.y + j));
  const __m256d dz = _mm256_sub_pd(_mm256_set1_pd(g.z[i]), _mm256_loadu_pd(g.z + j));
  const __m256d d2 =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
  const __m256d e = _mm256_mul_pd(k, d2);
  // Lanes beyond the cut-off are marked here. The exponential is still evaluated for them, and
  // those lanes are zeroed afterwards, matching the scalar path's 0.
  const __m256d far = _mm256_cmp_pd(e, _mm256_set1_pd(shapeCutoff), _CMP_GT_OQ);
  __m256d v = _mm256_mul_pd(_mm256_set1_pd(piThreeHalves * g.prefactor[i]), _mm256_loadu_pd(g.prefactor + j));
  v = _mm256_mul_pd(_mm256_mul_pd(v, s), _mm256_sqrt_pd(s));
  // XOR with -0.0 flips only the sign bit, giving -e.
  v = _mm256_mul_pd(v, KTPlatform::KTExpAvx2(_mm256_xor_pd(e, _mm256_set1_pd(-0.0))));
  return _mm256_andnot_pd(far, v);
}

/// The whole batches of four of the row from j on; j is left at the rest.
__attribute__((target("avx2,fma"))) double AddPairOverlapsAvx2(double total, const KTFlatGaussians& g, std::size_t i,
                                                               std::size_t& j, std::size_t n, double factor) {
  // _mm256_store_pd needs 32-byte alignment. The lanes are then added one by one in j order, like
  // the scalar loop.
  alignas(32) double terms[4];
  for (; j + 4 <= n; j += 4) {
    _mm256_store_pd(terms, PairOverlaps4(g, i, j));
    for (double t : terms)
      total += factor * t;
  }
  return total;
}

} // namespace

// The batch limit of g.size()+3 lets the last batch cover every j below g.size(). For example,
// with from = 1 and six Gaussians, the batches start at 1 and 5, so lanes 6 to 8 are read from
// flat and added into the total. flat must therefore hold three readable entries past g.size(). On
// the scalar level only the loop below runs.
double KTAddShapePairOverlaps(KTPlatform::KTSimdLevel level, double total, const std::vector<KTGaussianPrivate*>& g,
                              const KTFlatGaussians& flat, std::size_t i, std::size_t from, double factor) {
  std::size_t j = from;
  if (level != KTPlatform::KTSimdLevel::Scalar)
    total = AddPairOverlapsAvx2(total, flat, i, j, g.size() + 3, factor);
  for (; j < g.size(); ++j)
    total += factor * KTShapePairOverlap(*g[i], *g[j]);
  return total;
}

KTShapeGaussian::KTShapeGaussian(double p, double alpha, const double* c)
    : KTGaussianPrivate(-1, p, alpha, c) {}

KTShapeGaussian::KTShapeGaussian(int idx, double p, double alpha, const double* c)
    : KTGaussianPrivate(idx, p, alpha, c) {}

// The weight becomes the prefactor and the exponent is fixed at 1.
KTColorGaussian::KTColorGaussian(unsigned type, const double* c, double weight)
    : KTGaussianPrivate(-1, weight, 1.0, c, type) {}

KTColorGaussian::KTColorGaussian(int idx, unsigned type, const double* c)
    : KTGaussianPrivate(idx, 1.0, 1.0, c, type) {}

// The value is other.p * w * p * exp(-beta d^2), and zero once beta d^2 exceeds KTColorPairCutoff.
double KTColorGaussian::Intersection(const KTGaussianPrivate& other, double w, double beta) const {
  const double e = beta * SquaredDistance(center, other.center);
  if (e > KTColorPairCutoff)
    return 0.0;
  return other.prefactor * (w * prefactor) * std::exp(-e);
}

double KTColorGaussian::Intersection(const double* point, double w, double beta, double s) const {
  const double e = beta * SquaredDistance(center, point);
  if (e > KTColorPairCutoff)
    return 0.0;
  return prefactor * w * s * std::exp(-e);
}

// Gradient with respect to point: d/dpoint of exp(-beta|c-point|^2) is 2 beta (c - point) times
// the value. It is added into grad.
double KTColorGaussian::Intersection(double* grad, const double* point, double w, double beta,
                                     double s) const {
  const double e = beta * SquaredDistance(center, point);
  if (e > KTColorPairCutoff)
    return 0.0;
  const double v = prefactor * w * s * std::exp(-e);
  for (int i = 0; i < 3; ++i)
    grad[i] += 2.0 * beta * v * (center[i] - point[i]);
  return v;
}

// The prefactor and the carbon volume are both base * w. The temporary centre array is copied by
// the base constructor.
KTGridGaussian::KTGridGaussian(double w, double V, double x, double y, double z, double base, double alpha)
    : KTGaussianPrivate(-1, base * w, alpha, std::array<double, 3>{x, y, z}.data(), 0, base * w), gridWeight(w),
      gridVolume(V) {}

// CreateCopy keeps each record's dynamic type, and the copy owns its own records.
KTGaussianCont::KTGaussianCont(const KTGaussianCont& other) {
  gaussians_.reserve(other.gaussians_.size());
  for (const KTGaussianPrivate* g : other.gaussians_)
    gaussians_.push_back(g->CreateCopy());
}

// The copy is finished before the swap, so a failed copy leaves this container unchanged; the old
// records are freed when copy is destroyed.
KTGaussianCont& KTGaussianCont::operator=(const KTGaussianCont& other) {
  if (this != &other) {
    KTGaussianCont copy(other);
    gaussians_.swap(copy.gaussians_);
  }
  return *this;
}

KTGaussianCont::~KTGaussianCont() { Clear(); }

// Stores an owned copy; the caller keeps its record.
void KTGaussianCont::AddGaussian(const KTGaussianPrivate& record) { gaussians_.push_back(record.CreateCopy()); }

void KTGaussianCont::Clear() {
  for (KTGaussianPrivate* g : gaussians_)
    delete g;
  gaussians_.clear();
}

// Entry k of row r holds exp(-(r + k/resolution)). Each row restarts from the exact exp(-r), so
// rounding from repeated multiplication by step never runs longer than one row. With resolution 4,
// row 2 holds exp(-2), exp(-2.25), exp(-2.5) and exp(-2.75). The final entry is 0 for arguments at
// or beyond range.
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
  // A function-local static is built once, on the first call, and C++11 makes that initialisation
  // thread-safe.
  static const KTExpTable table;
  return table;
}

} // namespace KTShape
