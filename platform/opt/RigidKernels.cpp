#include "platform/opt/RigidKernels.h"

#include <immintrin.h>

// The AVX2 loops keep one point's three coordinates (or one coordinate of
// four points) in the lanes of a register and do per lane what the scalar
// loops do per coordinate, so both give the same bits; the file is built with
// -ffp-contract=off so that no multiply-add is fused. AVX-512 machines run
// the AVX2 loops: the gradient sums must stay point after point, and a
// point has only three coordinates to spread over the lanes.

namespace KTMolPotential {

namespace {

void MoveScalar(const double R[9], const double shift[3], const double* p, std::size_t n, double* out) {
  for (std::size_t i = 0; i < 3 * n; i += 3) {
    const double* q = p + i / 3 * 4;
    out[i] = R[0] * q[0] + R[1] * q[1] + R[2] * q[2] + shift[0];
    out[i + 1] = R[3] * q[0] + R[4] * q[1] + R[5] * q[2] + shift[1];
    out[i + 2] = R[6] * q[0] + R[7] * q[1] + R[8] * q[2] + shift[2];
  }
}

void AddGradientScalar(const double* g, const double* p, std::size_t n, double G[9], double gt[3]) {
  for (std::size_t i = 0; i < 3 * n; i += 3) {
    const double* gi = g + i;
    const double* q = p + i / 3 * 4;
    for (int a = 0; a < 3; ++a) {
      gt[a] += gi[a];
      G[3 * a] += gi[a] * q[0];
      G[3 * a + 1] += gi[a] * q[1];
      G[3 * a + 2] += gi[a] * q[2];
    }
  }
}

__attribute__((target("avx2"))) inline __m256i FirstThreeLanes() { return _mm256_setr_epi64x(-1, -1, -1, 0); }

__attribute__((target("avx2"))) void MoveAvx2(const double R[9], const double shift[3], const double* p,
                                              std::size_t n, double* out) {
  const __m256d c0 = _mm256_setr_pd(R[0], R[3], R[6], 0.0);
  const __m256d c1 = _mm256_setr_pd(R[1], R[4], R[7], 0.0);
  const __m256d c2 = _mm256_setr_pd(R[2], R[5], R[8], 0.0);
  const __m256d s = _mm256_setr_pd(shift[0], shift[1], shift[2], 0.0);
  const __m256i three = FirstThreeLanes();
  const auto movePoint = [&](std::size_t k) __attribute__((target("avx2"))) {
    const double* q = p + 4 * k;
    const __m256d x = _mm256_mul_pd(c0, _mm256_broadcast_sd(q));
    const __m256d y = _mm256_mul_pd(c1, _mm256_broadcast_sd(q + 1));
    const __m256d z = _mm256_mul_pd(c2, _mm256_broadcast_sd(q + 2));
    _mm256_maskstore_pd(out + 3 * k, three, _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(x, y), z), s));
  };
  // Two points per pass: half the loop overhead.
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    movePoint(k);
    movePoint(k + 1);
  }
  if (k < n)
    movePoint(k);
}

__attribute__((target("avx2"))) void MoveBlocksAvx2(const double R[9], const double shift[3], const double* blocks,
                                                    std::size_t nBlocks, double* out) {
  __m256d r[9];
  for (int i = 0; i < 9; ++i)
    r[i] = _mm256_set1_pd(R[i]);
  const __m256d s0 = _mm256_set1_pd(shift[0]), s1 = _mm256_set1_pd(shift[1]), s2 = _mm256_set1_pd(shift[2]);
  for (std::size_t b = 0; b < nBlocks; ++b, blocks += 12, out += 12) {
    const __m256d x = _mm256_loadu_pd(blocks), y = _mm256_loadu_pd(blocks + 4), z = _mm256_loadu_pd(blocks + 8);
    const auto row = [&](int i, __m256d t) __attribute__((target("avx2"))) {
      return _mm256_add_pd(
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r[i], x), _mm256_mul_pd(r[i + 1], y)), _mm256_mul_pd(r[i + 2], z)),
          t);
    };
    // Each register permuted so that every output lane finds its value at
    // its own position in one of them: x' = (x0, x3, x2, x1), y' = (y1, y0,
    // y3, y2), z' = (z2, z1, z0, z3).
    const __m256d xp = _mm256_permute4x64_pd(row(0, s0), 0x6c);
    const __m256d yp = _mm256_permute4x64_pd(row(3, s1), 0xb1);
    const __m256d zp = _mm256_permute4x64_pd(row(6, s2), 0xc6);
    // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
    _mm256_storeu_pd(out, _mm256_blend_pd(_mm256_blend_pd(xp, yp, 0x2), zp, 0x4));
    _mm256_storeu_pd(out + 4, _mm256_blend_pd(_mm256_blend_pd(yp, zp, 0x2), xp, 0x4));
    _mm256_storeu_pd(out + 8, _mm256_blend_pd(_mm256_blend_pd(zp, xp, 0x2), yp, 0x4));
  }
}

/// One point's products added to the three rows (G[3a], G[3a + 1], G[3a + 2],
/// gt[a]); q is (x, y, z, 1), so gt[a] gains g_a * 1.
__attribute__((target("avx2"))) inline void AddPoint(const double* g, __m256d q, __m256d& r0, __m256d& r1,
                                                     __m256d& r2) {
  r0 = _mm256_add_pd(r0, _mm256_mul_pd(_mm256_broadcast_sd(g), q));
  r1 = _mm256_add_pd(r1, _mm256_mul_pd(_mm256_broadcast_sd(g + 1), q));
  r2 = _mm256_add_pd(r2, _mm256_mul_pd(_mm256_broadcast_sd(g + 2), q));
}

__attribute__((target("avx2"))) void AddGradientAvx2(const double* g, const double* p, std::size_t n, double G[9],
                                                     double gt[3]) {
  __m256d r0 = _mm256_setr_pd(G[0], G[1], G[2], gt[0]);
  __m256d r1 = _mm256_setr_pd(G[3], G[4], G[5], gt[1]);
  __m256d r2 = _mm256_setr_pd(G[6], G[7], G[8], gt[2]);
  // Two points per pass, still one after the other for every sum.
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    AddPoint(g + 3 * k, _mm256_loadu_pd(p + 4 * k), r0, r1, r2);
    AddPoint(g + 3 * k + 3, _mm256_loadu_pd(p + 4 * k + 4), r0, r1, r2);
  }
  if (k < n)
    AddPoint(g + 3 * k, _mm256_loadu_pd(p + 4 * k), r0, r1, r2);
  alignas(32) double lanes[4];
  const __m256d rows[3] = {r0, r1, r2};
  for (int a = 0; a < 3; ++a) {
    _mm256_store_pd(lanes, rows[a]);
    G[3 * a] = lanes[0];
    G[3 * a + 1] = lanes[1];
    G[3 * a + 2] = lanes[2];
    gt[a] = lanes[3];
  }
}

} // namespace

void KTMovePoints(KTPlatform::KTSimdLevel level, const double R[9], const double shift[3], const double* p,
                  std::size_t n, double* out) {
  if (level == KTPlatform::KTSimdLevel::Scalar)
    MoveScalar(R, shift, p, n, out);
  else
    MoveAvx2(R, shift, p, n, out);
}

void KTMoveBlocks(const double R[9], const double shift[3], const double* blocks, std::size_t nBlocks, double* out) {
  MoveBlocksAvx2(R, shift, blocks, nBlocks, out);
}

void KTAddRigidGradient(KTPlatform::KTSimdLevel level, const double* g, const double* p, std::size_t n, double G[9],
                        double gt[3]) {
  if (level == KTPlatform::KTSimdLevel::Scalar)
    AddGradientScalar(g, p, n, G, gt);
  else
    AddGradientAvx2(g, p, n, G, gt);
}

} // namespace KTMolPotential
