#include "color/ColorPairs.h"

#include "platform/platform/VectorExp.h"

#include <cmath>

#include <immintrin.h>

// The AVX2 loop does per lane what the scalar one does per pair, with the C
// library's exponential (see VectorExp.h), and adds the results in the same
// order, so both give the same bits. The file is built with
// -ffp-contract=off: the only fused operations are the exponential's.

namespace KTShape {

namespace {

struct PairArrays {
  const double *cx, *cy, *cz, *amplitude, *beta, *twoBeta;
  const unsigned* offsets;
};

template <bool WithGradient>
double SumScalar(const PairArrays& p, const double* x, std::size_t n, double* grad, double* perAtom, double scale) {
  double total = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned o = p.offsets[k];
    const double d[3] = {p.cx[k] - x[o], p.cy[k] - x[o + 1], p.cz[k] - x[o + 2]};
    const double e = p.beta[k] * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Not "e <= cutoff": a NaN exponent yields a NaN term, as it always has.
    // The terms left out are exactly 0 and change no sum, which starts at +0.
    if (e > KTColorPairCutoff)
      continue;
    const double v = p.amplitude[k] * std::exp(-e);
    if constexpr (WithGradient) {
      const double f = p.twoBeta[k] * v;
      grad[o] += f * d[0];
      grad[o + 1] += f * d[1];
      grad[o + 2] += f * d[2];
    }
    total += v;
    if (perAtom != nullptr)
      perAtom[o / 3] += scale * v;
  }
  return total;
}

/// n is a multiple of 4. The four pairs of a batch are computed side by side,
/// then added one after the other.
template <bool WithGradient>
__attribute__((target("avx2,fma"))) double SumAvx2(const PairArrays& p, const double* x, std::size_t n, double* grad) {
  const __m256d cutoff = _mm256_set1_pd(KTColorPairCutoff);
  const __m256d sign = _mm256_set1_pd(-0.0);
  alignas(32) double term[4], gx[4], gy[4], gz[4];
  double total = 0.0;
  for (std::size_t k = 0; k < n; k += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.offsets + k));
    const __m256d dx = _mm256_sub_pd(_mm256_loadu_pd(p.cx + k), _mm256_i32gather_pd(x, o, 8));
    const __m256d dy = _mm256_sub_pd(_mm256_loadu_pd(p.cy + k), _mm256_i32gather_pd(x + 1, o, 8));
    const __m256d dz = _mm256_sub_pd(_mm256_loadu_pd(p.cz + k), _mm256_i32gather_pd(x + 2, o, 8));
    const __m256d d2 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const __m256d e = _mm256_mul_pd(_mm256_loadu_pd(p.beta + k), d2);
    const int near = ~_mm256_movemask_pd(_mm256_cmp_pd(e, cutoff, _CMP_GT_OQ)) & 0xf;
    if (near == 0)
      continue;
    const __m256d v = _mm256_mul_pd(_mm256_loadu_pd(p.amplitude + k), KTPlatform::KTExpAvx2(_mm256_xor_pd(e, sign)));
    _mm256_store_pd(term, v);
    if constexpr (WithGradient) {
      const __m256d f = _mm256_mul_pd(_mm256_loadu_pd(p.twoBeta + k), v);
      _mm256_store_pd(gx, _mm256_mul_pd(f, dx));
      _mm256_store_pd(gy, _mm256_mul_pd(f, dy));
      _mm256_store_pd(gz, _mm256_mul_pd(f, dz));
    }
    // Scalar adds: a pair often follows one on the same atom, whose sums a
    // wide load could not take straight from the pending stores.
    for (int l = 0; l < 4; ++l) {
      if (!(near & (1 << l)))
        continue;
      if constexpr (WithGradient) {
        double* at = grad + p.offsets[k + l];
        at[0] += gx[l];
        at[1] += gy[l];
        at[2] += gz[l];
      }
      total += term[l];
    }
  }
  return total;
}

} // namespace

void KTColorPairs::Build(const std::vector<KTColorInteraction>& interactions, const KTColorInquiry& ref,
                         const KTColorMol& fit) {
  for (std::vector<double>* v : {&cx_, &cy_, &cz_, &amplitude_, &beta_, &twoBeta_})
    v->clear();
  offsets_.clear();
  for (const KTColorInteraction& ia : interactions) {
    const std::vector<unsigned>& offsets = fit.GetIntcVector(ia.type2);
    for (const KTGaussianPrivate* g : ref.GetGaussians(ia.type1))
      for (unsigned o : offsets) {
        cx_.push_back(g->center[0]);
        cy_.push_back(g->center[1]);
        cz_.push_back(g->center[2]);
        // Intersection's prefactor * w * 1.0 and 2.0 * beta, to the bit.
        amplitude_.push_back(g->prefactor * ia.weight);
        beta_.push_back(ia.range);
        twoBeta_.push_back(2.0 * ia.range);
        offsets_.push_back(o);
      }
  }
  // Pairs far beyond the cut-off fill the last batch of four, so that the
  // vector loop needs no scalar tail. Their point is a real pair's, so that
  // a NaN coordinate spoils nothing the real pairs would not.
  while (!offsets_.empty() && offsets_.size() % 4 != 0) {
    for (std::vector<double>* v : {&cx_, &cy_, &cz_})
      v->push_back(1e200);
    amplitude_.push_back(0.0);
    beta_.push_back(1.0);
    twoBeta_.push_back(2.0);
    offsets_.push_back(offsets_.front());
  }
}

double KTColorPairs::Sum(KTPlatform::KTSimdLevel level, const double* x, double* grad, double* perAtom,
                         double scale) const {
  const PairArrays p{cx_.data(), cy_.data(), cz_.data(), amplitude_.data(), beta_.data(), twoBeta_.data(),
                     offsets_.data()};
  const std::size_t n = offsets_.size();
  if (level == KTPlatform::KTSimdLevel::Scalar || perAtom != nullptr)
    return grad != nullptr ? SumScalar<true>(p, x, n, grad, perAtom, scale)
                           : SumScalar<false>(p, x, n, nullptr, perAtom, scale);
  return grad != nullptr ? SumAvx2<true>(p, x, n, grad) : SumAvx2<false>(p, x, n, nullptr);
}

} // namespace KTShape
