// The exact colour overlap of one reference and one fit as a flat list of
// pairs: built when either changes, then evaluated with no per-pair lookups
// of interactions, containers or records.
#pragma once

#include "color/ColorForceFieldImpl.h"
#include "ktshape/gaussian.h"
#include "ktshape/inquiry.h"
#include "platform/platform/Simd.h"

#include <cstddef>
#include <vector>

namespace KTShape {

/// Every (interaction, reference colour Gaussian of its first type, fit
/// colour atom of its second type) triple, in that order, with what the term
/// needs: the reference centre, the amplitude prefactor * weight, the
/// interaction's exponent and the fit atom's offset in the variables.
class KTColorPairs {
public:
  /// Lists the pairs of ref and fit under the interactions; the containers
  /// are only read now. Keeps the storage of earlier lists.
  void Build(const std::vector<KTColorInteraction>& interactions, const KTColorInquiry& ref, const KTColorMol& fit);

  /// Sum of the terms p w exp(-beta d^2) at the fit coordinates x (0 beyond
  /// KTColorPairCutoff), added in pair order; with grad, each term's
  /// derivative is added at its fit atom, also in pair order (several pairs
  /// share an atom). The numbers are those of KTColorGaussian::Intersection,
  /// at every level.
  double Sum(const double* x, double* grad) { return Sum(KTPlatform::KTGetSimdLevel(), x, grad, nullptr, 0.0); }
  /// The same with the given instruction set; with perAtom, scale times each
  /// term is also added to perAtom[offset / 3] (a scalar loop then).
  double Sum(KTPlatform::KTSimdLevel level, const double* x, double* grad, double* perAtom, double scale) const;

private:
  std::vector<double> cx_, cy_, cz_, amplitude_, beta_, twoBeta_;
  std::vector<unsigned> offsets_;
};

} // namespace KTShape
