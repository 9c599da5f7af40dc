// Separable contraction shared by the grid projection and the quadrature of
// moved expansions: out[b] = sum over points of value * Tx_i * Ty_j * Tz_k.
#pragma once

#include "ktshape/hermite.h"

#include <cstddef>
#include <vector>

namespace KTShape {

/// values[x + n0 (y + n1 z)] on an n0 x n1 x n2 lattice; tables[axis] holds
/// (N+1) x n[axis] entries (order-major). Contracts x, then y, then z.
template <class T>
void KTContractSeparable(const T* values, const unsigned* n, const std::vector<double>* tables,
                         const KTPolyBasis& basis, double* out) {
  const unsigned n1 = basis.GetNMaxPower() + 1;
  std::vector<double> byX(static_cast<std::size_t>(n[2]) * n[1] * n1, 0.0);
  for (std::size_t yz = 0; yz < static_cast<std::size_t>(n[1]) * n[2]; ++yz)
    for (unsigned i = 0; i < n1; ++i) {
      double sum = 0.0;
      for (unsigned x = 0; x < n[0]; ++x)
        sum += values[yz * n[0] + x] * tables[0][static_cast<std::size_t>(i) * n[0] + x];
      byX[yz * n1 + i] = sum;
    }
  std::vector<double> byXY(static_cast<std::size_t>(n[2]) * n1 * n1, 0.0);
  for (std::size_t z = 0; z < n[2]; ++z)
    for (unsigned y = 0; y < n[1]; ++y)
      for (unsigned i = 0; i < n1; ++i)
        for (unsigned j = 0; j + i < n1; ++j)
          byXY[(z * n1 + i) * n1 + j] += byX[(z * n[1] + y) * n1 + i] * tables[1][static_cast<std::size_t>(j) * n[1] + y];
  for (unsigned b = 0; b < basis.GetM(); ++b) {
    const unsigned i = basis.Exponent(b, 0), j = basis.Exponent(b, 1), k = basis.Exponent(b, 2);
    double sum = 0.0;
    for (std::size_t z = 0; z < n[2]; ++z)
      sum += byXY[(z * n1 + i) * n1 + j] * tables[2][static_cast<std::size_t>(k) * n[2] + z];
    out[b] = sum;
  }
}

} // namespace KTShape
