/*
 * Builds one Gaussian per heavy atom of a molecule and appends it to a container. The prefactor is
 * checked once, and kappa is derived from it once before the loop. Each atom then supplies a
 * centre and a radius for KTGetWidth. The returned count covers only Gaussians that the
 * container's Add accepted.
 */
#include "platform/system/MakeGaussians.h"

#include "platform/chem/Elements.h"
#include "platform/chem/Molecule.h"
#include "platform/system/GaussianGrid.h"
#include "platform/system/Throw.h"

#include <cmath>

namespace KTSystem {

unsigned KTMakeGaussians(const KTChem::KTMolBase& mol, KTGaussianContainerBase& out, double prefactor) {
  if (!(prefactor > 0.0) || !std::isfinite(prefactor)) {
    KTThrow::Error("KTMakeGaussians: prefactor must be a positive number (%g)", prefactor);
    return 0;
  }
  const double kappa = KTGetKappa(prefactor);
  unsigned added = 0;
  float xyz[3];
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() <= 1)
      continue;
    const float own = atom->GetRadius();
    // A radius of 0 or below on the atom counts as unset and falls back to the element's Bondi
    // radius.
    const double radius = own > 0.0f ? own : KTChem::KTGetBondiVdWRadius(atom->GetAtomicNum());
    mol.GetCoords(atom, xyz);
    if (out.Add(KTGaussianBase(xyz[0], xyz[1], xyz[2], prefactor, KTGetWidth(kappa, radius))))
      ++added;
  }
  return added;
}

} // namespace KTSystem
