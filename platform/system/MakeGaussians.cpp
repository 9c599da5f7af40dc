#include "platform/system/MakeGaussians.h"

#include "platform/chem/Elements.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

#include <cmath>

namespace KTSystem {

double KTGaussianExponentForRadius(double prefactor, double radius) {
  // p (pi/alpha)^(3/2) = 4/3 pi r^3  =>  alpha = pi (3 p / (4 pi r^3))^(2/3)
  const double pi = 3.14159265358979323846;
  return pi * std::pow(3.0 * prefactor / (4.0 * pi * radius * radius * radius), 2.0 / 3.0);
}

unsigned KTMakeGaussians(const KTChem::KTMolBase& mol, KTGaussianContainerBase& out, double prefactor) {
  if (!(prefactor > 0.0) || !std::isfinite(prefactor)) {
    KTThrow::Error("KTMakeGaussians: prefactor must be a positive number (%g)", prefactor);
    return 0;
  }
  unsigned added = 0;
  float xyz[3];
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() <= 1)
      continue;
    const float own = atom->GetRadius();
    const double radius = own > 0.0f ? own : KTChem::KTGetBondiVdWRadius(atom->GetAtomicNum());
    mol.GetCoords(atom, xyz);
    if (out.Add(KTGaussianBase(xyz[0], xyz[1], xyz[2], prefactor, KTGaussianExponentForRadius(prefactor, radius))))
      ++added;
  }
  return added;
}

} // namespace KTSystem
