// Density grids of Gaussians and the helpers around them: the exponent of a
// Gaussian that has the volume of a hard sphere, a grid sampled from a set of
// Gaussians, and trilinear interpolation of a grid.
//
//   const double alpha = KTGetWidth(KTGetKappa(2.7), 1.7);   // carbon, 1/Å^2
//   KTScalarGrid grid = KTMakeGaussianRepGrid(gaussians, 0.5f);
//   float v = KTLinearInterpolate(grid, xyz);
#pragma once

#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"

#include <cmath>

namespace KTSystem {

/// kappa of a Gaussian of the given prefactor whose integral equals the
/// volume of a sphere: prefactor (pi/alpha)^(3/2) = 4/3 pi r^3 gives
/// alpha = kappa / r^2 with kappa = pi (3 prefactor / (4 pi))^(2/3)
/// = cbrt(pi (3 prefactor / 4)^2); 2.3442286854 for the shape prefactor
/// 2.7 (the shape options' carbon width uses it rounded to 16 digits).
double KTGetKappa(double prefactor);

/// Exponent alpha (1/Å^2) of the Gaussian of that kappa standing for a
/// sphere of radius (Å): kappa / radius^2.
inline double KTGetWidth(double kappa, double radius) { return kappa / (radius * radius); }

/// The inverse of KTGetWidth: the sphere radius (Å) of a Gaussian of that
/// kappa and exponent, sqrt(kappa / width).
inline double KTGetRadius(double kappa, double width) { return std::sqrt(kappa / width); }

/// A grid of the given spacing (Å) whose value at each point is the sum of
/// the Gaussians there. It covers every Gaussian out to where it has fallen
/// below 1e-3 of its own prefactor (so a lookup outside the grid misses at
/// most that much of any one Gaussian), plus one spacing; each Gaussian is
/// summed out to 1e-6 of its prefactor. An empty container, a Gaussian whose
/// width is not positive, a spacing that is not a positive finite number or
/// a lattice too large to hold is reported through KTThrow and gives an empty
/// grid.
KTScalarGrid KTMakeGaussianRepGrid(const KTGaussianContainerBase& gaussians, float spacing);

/// Trilinear interpolation of grid at xyz (Å). 0 outside the box spanned by
/// the outermost points and for an empty grid; on an axis with a single
/// point the value of that layer is taken.
float KTLinearInterpolate(const KTScalarGrid& grid, const double xyz[3]);

} // namespace KTSystem
