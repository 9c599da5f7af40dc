/*
 * Sums trilinear lookups of many points in a 4-channel float lattice, four points at a time with
 * AVX2 or eight with AVX-512, and optionally writes each looked-up point's nearest-corner
 * derivative channels into grad. KTSumNearestLookups picks the kernel by level and by whether grad
 * is given. Each kernel gathers a batch of coordinates through offsets and maps them to lattice
 * units. It then masks off lanes that are past n or outside the lattice, gathers the eight corner
 * values, interpolates them in double, and adds the lanes to the total in point order.
 */
#include "grid/GridLookupSimd.h"

#include <immintrin.h>

// Every lane repeats the scalar lookup's operations in its order: double
// coordinates, float differences of neighbouring corners widened to double,
// then the three interpolations. The file is built with -ffp-contract=off so
// that no multiply-add is fused, which would change the last bits.

namespace KTShape {

namespace {

// ------------------------------------------------------------------ AVX2
struct Avx2Lattice {
  // Each table field is broadcast to every lane once per call, so the batch loop only reads
  // registers.
  __m256d mid[3], half[3], last[3], inv;
  // Strides are 32-bit ints because corner indices are computed in four int lanes, counted in
  // floats.
  __m128i strideY, strideZ;
  const float* data;

  __attribute__((target("avx2"))) explicit Avx2Lattice(const KTGridLookupTable& t) {
    for (int a = 0; a < 3; ++a) {
      mid[a] = _mm256_set1_pd(t.mid[a]);
      half[a] = _mm256_set1_pd(t.half[a]);
      last[a] = _mm256_set1_pd(t.lastCell[a]);
    }
    inv = _mm256_set1_pd(t.invSpacing);
    strideY = _mm_set1_epi32(t.strideY);
    strideZ = _mm_set1_epi32(t.strideZ);
    data = t.data;
  }
};

__attribute__((target("avx2"))) inline __m256d Widen(__m128 f) { return _mm256_cvtps_pd(f); }

/// c0 + f (c1 - c0) with the difference taken in float.
__attribute__((target("avx2"))) inline __m256d LerpCorners(__m128 c0, __m128 c1, __m256d f) {
  // c0 and c1 are the value channels of corners that are neighbours along x, so they lie 4 floats
  // apart.
  return _mm256_add_pd(Widen(c0), _mm256_mul_pd(f, Widen(_mm_sub_ps(c1, c0))));
}

__attribute__((target("avx2"))) inline __m256d Lerp(__m256d a, __m256d b, __m256d f) {
  return _mm256_add_pd(a, _mm256_mul_pd(f, _mm256_sub_pd(b, a)));
}

// Scale 4 is sizeof(float), so an index counts floats from base.
__attribute__((target("avx2"))) inline __m128 Gather(const float* base, __m128i index) {
  return _mm_i32gather_ps(base, index, 4);
}

template <bool WithGradient>
__attribute__((target("avx2"))) double SumAvx2(const KTGridLookupTable& table, const double* x,
                                               const unsigned* offsets, std::size_t n, double* grad) {
  const Avx2Lattice L(table);
  const __m256d zero = _mm256_setzero_pd(), halfCell = _mm256_set1_pd(0.5);
  const __m256d stepX = _mm256_set1_pd(4.0), stepY = _mm256_set1_pd(table.strideY),
                stepZ = _mm256_set1_pd(table.strideZ);
  double total = 0.0;
  alignas(32) double value[4], gx[4], gy[4], gz[4];
  alignas(16) unsigned o[4];
  // All-ones marks a present lane; only the last, partial batch clears any of them, so full
  // batches never see a cleared lane.
  alignas(32) long long present[4] = {-1, -1, -1, -1};
  for (std::size_t a = 0; a < n; a += 4) {
    if (a + 4 <= n) {
      // The offsets are kept in o because the gradient loop needs each lane's offset again after
      // the arithmetic.
      _mm_store_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + a)));
    } else {
      // The last, partial batch: absent lanes read the first point of the
      // batch, a valid address, and are dropped.
      for (int l = 0; l < 4; ++l) {
        const bool there = a + l < n;
        o[l] = offsets[there ? a + l : a];
        present[l] = there ? -1 : 0;
      }
    }
    const __m128i io = _mm_load_si128(reinterpret_cast<const __m128i*>(o));
    // Scale 8 makes offsets count doubles; x, x + 1 and x + 2 give each point's x, y and z.
    const __m256d p[3] = {_mm256_i32gather_pd(x, io, 8), _mm256_i32gather_pd(x + 1, io, 8),
                          _mm256_i32gather_pd(x + 2, io, 8)};
    __m256d inside = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(present)));
    __m256d u[3];
    for (int d = 0; d < 3; ++d) {
      // Example: mid 0, inv 2, half 5 and p 1.3 give u = 7.6, so the cell is 7 and the fraction is
      // 0.6.
      u[d] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(p[d], L.mid[d]), L.inv), L.half[d]);
      // Ordered comparisons are false for NaN, so a NaN coordinate leaves its lane outside.
      inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(u[d], zero, _CMP_GE_OQ),
                                                   _mm256_cmp_pd(u[d], L.last[d], _CMP_LT_OQ)));
    }
    // Bit l is set only when lane l is both present and inside on all three axes.
    const int mask = _mm256_movemask_pd(inside);
    if (mask == 0)
      continue;
    __m128i cell[3];
    __m256d f[3];
    for (int d = 0; d < 3; ++d) {
      // Lanes outside look up lattice point 0, then are dropped.
      const __m256d safe = _mm256_and_pd(u[d], inside);
      // Truncation equals floor here because inside lanes have u >= 0; zeroed lanes give cell 0
      // and fraction 0.
      cell[d] = _mm256_cvttpd_epi32(safe);
      f[d] = _mm256_sub_pd(safe, _mm256_cvtepi32_pd(cell[d]));
    }
    // Cell x is shifted by 2, that is times 4 channels. Example: cell (7, 2, 1) with strideY 40
    // and strideZ 400 gives 28 + 80 + 400 = 508.
    const __m128i c000 = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(cell[0], 2), _mm_mullo_epi32(cell[1], L.strideY)),
                                       _mm_mullo_epi32(cell[2], L.strideZ));
    const __m128i c010 = _mm_add_epi32(c000, L.strideY);
    const __m128i c001 = _mm_add_epi32(c000, L.strideZ);
    const __m128i c011 = _mm_add_epi32(c001, L.strideY);
    // The neighbour along x starts 4 floats on, the size of one lattice point.
    const float* up = L.data + 4;
    const __m256d x00 = LerpCorners(Gather(L.data, c000), Gather(up, c000), f[0]);
    const __m256d x10 = LerpCorners(Gather(L.data, c010), Gather(up, c010), f[0]);
    const __m256d x01 = LerpCorners(Gather(L.data, c001), Gather(up, c001), f[0]);
    const __m256d x11 = LerpCorners(Gather(L.data, c011), Gather(up, c011), f[0]);
    // The x-interpolated edges are then blended along y, and the two results along z.
    const __m256d out = Lerp(Lerp(x00, x10, f[1]), Lerp(x01, x11, f[1]), f[2]);
    // The AND zeroes the values of outside lanes, so adding them leaves the total unchanged.
    _mm256_store_pd(value, _mm256_and_pd(out, inside));
    // Lanes are added one at a time in point order, keeping the scalar summation order; absent
    // lanes are not added.
    for (int l = 0; l < 4 && a + l < n; ++l)
      total += value[l];
    if constexpr (WithGradient) {
      // Strictly greater: a point halfway takes the lower corner.
      const __m256d shift =
          _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(_mm256_cmp_pd(f[0], halfCell, _CMP_GT_OQ), stepX),
                                      _mm256_and_pd(_mm256_cmp_pd(f[1], halfCell, _CMP_GT_OQ), stepY)),
                        _mm256_and_pd(_mm256_cmp_pd(f[2], halfCell, _CMP_GT_OQ), stepZ));
      // shift adds 4, strideY or strideZ for each axis whose fraction is above 0.5; all are exact
      // in double. Example: f = (0.6, 0.3, 0.5) gives shift 4, so the nearest corner is c000 + 4.
      const __m128i nearest = _mm_add_epi32(c000, _mm256_cvtpd_epi32(shift));
      _mm256_store_pd(gx, Widen(Gather(L.data + 1, nearest)));
      _mm256_store_pd(gy, Widen(Gather(L.data + 2, nearest)));
      _mm256_store_pd(gz, Widen(Gather(L.data + 3, nearest)));
      for (int l = 0; l < 4; ++l)
        if (mask & (1 << l)) {
          // Offsets index grad just as they index x, so a point's gradient lands in the three
          // doubles where its coordinates sit.
          double* g = grad + o[l];
          g[0] = gx[l];
          g[1] = gy[l];
          g[2] = gz[l];
        }
    }
  }
  return total;
}

// ------------------------------------------------------------------ AVX-512
__attribute__((target("avx512f"))) inline __m512d Widen8(__m256 f) { return _mm512_cvtps_pd(f); }

__attribute__((target("avx512f"))) inline __m512d LerpCorners8(__m256 c0, __m256 c1, __m512d f) {
  return _mm512_add_pd(Widen8(c0), _mm512_mul_pd(f, Widen8(_mm256_sub_ps(c1, c0))));
}

__attribute__((target("avx512f"))) inline __m512d Lerp8(__m512d a, __m512d b, __m512d f) {
  return _mm512_add_pd(a, _mm512_mul_pd(f, _mm512_sub_pd(b, a)));
}

__attribute__((target("avx512f"))) inline __m256 Gather8(const float* base, __m256i index) {
  return _mm256_i32gather_ps(base, index, 4);
}

template <bool WithGradient>
__attribute__((target("avx512f"))) double SumAvx512(const KTGridLookupTable& table, const double* x,
                                                   const unsigned* offsets, std::size_t n, double* grad) {
  // Here the broadcasts are plain locals rather than a lattice struct.
  const __m512d zero = _mm512_setzero_pd(), halfCell = _mm512_set1_pd(0.5), inv = _mm512_set1_pd(table.invSpacing);
  const __m256i strideY = _mm256_set1_epi32(table.strideY), strideZ = _mm256_set1_epi32(table.strideZ);
  const __m512d stepX = _mm512_set1_pd(4.0), stepY = _mm512_set1_pd(table.strideY),
                stepZ = _mm512_set1_pd(table.strideZ);
  double total = 0.0;
  alignas(64) double value[8];
  alignas(32) unsigned o[8];
  for (std::size_t a = 0; a < n; a += 8) {
    const std::size_t count = n - a < 8 ? n - a : 8;
    // Example: with 3 points left, count is 3 and the mask is 0b111.
    const __mmask8 present = static_cast<__mmask8>((1u << count) - 1u);
    // Absent lanes read point a, a valid address, and are dropped.
    for (std::size_t l = 0; l < 8; ++l)
      o[l] = offsets[l < count ? a + l : a];
    const __m256i io = _mm256_load_si256(reinterpret_cast<const __m256i*>(o));
    __mmask8 inside = present;
    __m512d u[3];
    for (int d = 0; d < 3; ++d) {
      const __m512d p = _mm512_i32gather_pd(io, x + d, 8);
      u[d] = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(p, _mm512_set1_pd(table.mid[d])), inv),
                           _mm512_set1_pd(table.half[d]));
      // The masked compare only tests lanes that are still inside, so the mask narrows axis by
      // axis.
      inside = _mm512_mask_cmp_pd_mask(inside, u[d], zero, _CMP_GE_OQ);
      inside = _mm512_mask_cmp_pd_mask(inside, u[d], _mm512_set1_pd(table.lastCell[d]), _CMP_LT_OQ);
    }
    if (inside == 0)
      continue;
    __m256i cell[3];
    __m512d f[3];
    for (int d = 0; d < 3; ++d) {
      // maskz zeroes the outside lanes, doing the job of the AND in the AVX2 path.
      const __m512d safe = _mm512_maskz_mov_pd(inside, u[d]);
      cell[d] = _mm512_cvttpd_epi32(safe);
      f[d] = _mm512_sub_pd(safe, _mm512_cvtepi32_pd(cell[d]));
    }
    const __m256i c000 = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(cell[0], 2), _mm256_mullo_epi32(cell[1], strideY)),
        _mm256_mullo_epi32(cell[2], strideZ));
    const __m256i c010 = _mm256_add_epi32(c000, strideY);
    const __m256i c001 = _mm256_add_epi32(c000, strideZ);
    const __m256i c011 = _mm256_add_epi32(c001, strideY);
    const float* data = table.data;
    const __m512d x00 = LerpCorners8(Gather8(data, c000), Gather8(data + 4, c000), f[0]);
    const __m512d x10 = LerpCorners8(Gather8(data, c010), Gather8(data + 4, c010), f[0]);
    const __m512d x01 = LerpCorners8(Gather8(data, c001), Gather8(data + 4, c001), f[0]);
    const __m512d x11 = LerpCorners8(Gather8(data, c011), Gather8(data + 4, c011), f[0]);
    const __m512d out = Lerp8(Lerp8(x00, x10, f[1]), Lerp8(x01, x11, f[1]), f[2]);
    // Outside lanes are stored as zero, and only the first count lanes are then added in order.
    _mm512_store_pd(value, _mm512_maskz_mov_pd(inside, out));
    for (std::size_t l = 0; l < count; ++l)
      total += value[l];
    if constexpr (WithGradient) {
      // Strictly greater: a point halfway takes the lower corner.
      const __m512d shift =
          _mm512_add_pd(_mm512_add_pd(_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(f[0], halfCell, _CMP_GT_OQ), stepX),
                                      _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(f[1], halfCell, _CMP_GT_OQ), stepY)),
                        _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(f[2], halfCell, _CMP_GT_OQ), stepZ));
      const __m256i nearest = _mm256_add_epi32(c000, _mm512_cvtpd_epi32(shift));
      for (int d = 0; d < 3; ++d)
        _mm512_mask_i32scatter_pd(grad + d, inside, io, Widen8(Gather8(data + 1 + d, nearest)), 8);
    }
  }
  return total;
}

} // namespace

double KTSumNearestLookups(KTPlatform::KTSimdLevel level, const KTGridLookupTable& table, const double* x,
                           const unsigned* offsets, std::size_t n, double* grad) {
  // A null grad selects the instantiation whose gradient work is compiled out; any level other
  // than Avx512 goes to AVX2.
  if (level == KTPlatform::KTSimdLevel::Avx512)
    return grad != nullptr ? SumAvx512<true>(table, x, offsets, n, grad)
                           : SumAvx512<false>(table, x, offsets, n, nullptr);
  return grad != nullptr ? SumAvx2<true>(table, x, offsets, n, grad) : SumAvx2<false>(table, x, offsets, n, nullptr);
}

} // namespace KTShape
