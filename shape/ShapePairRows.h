// Sums of KTShapePairOverlap over one Gaussian's row of pairs, with AVX2 where
// the CPU has it: the self-overlap of every fit conformer is such a sum.
#pragma once

#include "ktshape/gaussian.h"
#include "platform/platform/Simd.h"

#include <cstddef>
#include <vector>

namespace KTShape {

/// The fields of the Gaussians that the pair overlap reads, as flat arrays,
/// followed by three Gaussians of prefactor 0 at 1e200 Angstrom (so that a
/// row ends in whole batches of four, whose extra pairs add exactly 0).
struct KTFlatGaussians {
  const double *x, *y, *z, *exponent, *prefactor;
};

/// total plus factor * KTShapePairOverlap(g[i], g[j]) for j = from .. n - 1
/// (n Gaussians in g), added in that order; flat holds the same Gaussians.
/// The vector loop gives the same bits as the scalar one.
double KTAddShapePairOverlaps(KTPlatform::KTSimdLevel level, double total, const std::vector<KTGaussianPrivate*>& g,
                              const KTFlatGaussians& flat, std::size_t i, std::size_t from, double factor);

} // namespace KTShape
