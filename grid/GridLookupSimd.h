// Trilinear lookups of many points in a 4-channel float lattice with AVX2
// or AVX-512: the batch behind KTShapeGridBase::VolumeBatch.
#pragma once

#include "platform/platform/Simd.h"

#include <cstddef>

namespace KTShape {

/// The lattice as a batch reads it: channels (value, then the derivative
/// along x, y, z) of point (i, j, k) start at data + 4 i + strideY j +
/// strideZ k. A point p lies at (p - mid) invSpacing + half in lattice units
/// and is looked up when that lies in [0, lastCell) on every axis.
struct KTGridLookupTable {
  const float* data = nullptr;
  double invSpacing = 1.0;
  double mid[3] = {0.0, 0.0, 0.0};
  double half[3] = {0.0, 0.0, 0.0};
  double lastCell[3] = {-1.0, -1.0, -1.0};
  int strideY = 0;
  int strideZ = 0;
};

/// The value channel interpolated at the points x + offsets[a], a < n, summed
/// in that order; with grad, grad + offsets[a] set to the derivative channels
/// of the corner nearest to each point that is looked up. The arithmetic of
/// each point is that of the scalar lookup, so the numbers are the same to
/// the last bit. level must be Avx2 or Avx512, supported by the CPU, and
/// the lattice must hold fewer than 2^31 floats.
double KTSumNearestLookups(KTPlatform::KTSimdLevel level, const KTGridLookupTable& table, const double* x,
                           const unsigned* offsets, std::size_t n, double* grad);

} // namespace KTShape
