// Atom Gaussians of a molecule as platform Gaussian records.
//
//   KTSystem::KTGaussianContainer gaussians;
//   KTSystem::KTMakeGaussians(mol, gaussians, 2.7);
#pragma once

#include "platform/system/Gaussian.h"

namespace KTChem {
class KTMolBase;
}

namespace KTSystem {

/// Appends one Gaussian per heavy atom (atomic number above 1) of mol's
/// active conformer to out, in atom order: centre at the atom, the given
/// prefactor, and the exponent that gives the atom's volume for its radius
/// (the atom's own radius when set, else its Bondi van der Waals radius).
/// Hydrogens and colour atoms (atomic number 0) are left out. Returns the
/// number of Gaussians added; 0 (after a KTThrow error) for a prefactor that
/// is not a positive finite number.
unsigned KTMakeGaussians(const KTChem::KTMolBase& mol, KTGaussianContainerBase& out, double prefactor);

} // namespace KTSystem
