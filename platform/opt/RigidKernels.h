// The loops of a rigid-body move over many points: placing them and carrying
// a Cartesian gradient back to the rotation and translation, with AVX2 where
// the CPU has it.
#pragma once

#include "platform/platform/Simd.h"

#include <cstddef>

namespace KTMolPotential {

/// out = R p + shift for the n points p, given as (x, y, z, 1) in 4 doubles
/// each and written as 3 doubles each (row-major R), in the same operations
/// and order at every level: ((R00 p0 + R01 p1) + R02 p2) + shift0, and so on.
void KTMovePoints(KTPlatform::KTSimdLevel level, const double R[9], const double shift[3], const double* p,
                  std::size_t n, double* out);

/// The same with AVX2 for nBlocks blocks of four points given as x[4], y[4],
/// z[4] (12 doubles per block), written as 12 doubles per block. The CPU
/// must have AVX2.
void KTMoveBlocks(const double R[9], const double shift[3], const double* blocks, std::size_t nBlocks, double* out);

/// Adds, point by point in order, g_a p_b to G[3a + b] and g_a to gt[a], for
/// the n points p, given as (x, y, z, 1), with Cartesian gradients g (3
/// doubles each): the gradient with respect to the matrix and the
/// translation of a rigid move.
void KTAddRigidGradient(KTPlatform::KTSimdLevel level, const double* g, const double* p, std::size_t n, double G[9],
                        double gt[3]);

} // namespace KTMolPotential
