// Gaussian volumes and shape multipoles of molecules, on the platform's
// Gaussian calculator with the settings below.

#include "ktshape/analysis.h"

#include "platform/chem/Elements.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/Molecule.h"
#include "platform/system/GaussianVolume.h"
#include "platform/system/Throw.h"

#include <limits>

namespace KTShape {

namespace {

// Prefactor 2.7, no probe radius, every intersection order, atoms below
// 0.1 Angstrom (colour atoms) left out, no lower bound on the volume, the
// default term cut-off, the active conformer.
KTSystem::Gaussian Calculator() {
  KTSystem::Gaussian calc;
  calc.prefactor = 2.7f;
  calc.probeRadius = 0.0f;
  calc.maxOrder = 0;
  calc.minRadius = 0.1f;
  calc.minVolume = std::numeric_limits<float>::lowest();
  calc.relativeCutoff = 0.0f;
  calc.conformer = -1;
  return calc;
}

// Colour atoms take no space; radii the caller assigned are kept, and a
// molecule without any gets Bondi's.
void CheckRadii(KTChem::KTMolBase& mol) {
  bool anyRadius = false;
  for (KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() == 0)
      atom->SetRadius(0.0f);
    anyRadius = anyRadius || atom->GetRadius() > 0.0f;
  }
  if (!anyRadius)
    KTChem::KTAssignBondiVdWRadii(mol);
}

} // namespace

float KTCalcVolume(const KTChem::KTMolBase& mol, bool withHydrogens) {
  if (mol.NumAtoms() == 0)
    return 0.0f;
  if (mol.NumAtoms() > 1 && KTChem::KTGetDimensionFromCoords(mol) == 0) {
    KTSystem::KTThrow::Warning("Input molecule to KTCalcVolume does not have coordinates");
    return 0.0f;
  }
  KTChem::KTGraphMol copy(mol);
  CheckRadii(copy);
  KTSystem::Gaussian calc = Calculator();
  const double volume = withHydrogens ? KTSystem::kt_calculate_volume_with_hydrogens(calc, copy)
                                      : KTSystem::kt_calculate_volume_no_hydrogens(calc, copy);
  return static_cast<float>(volume);
}

bool KTCalcShapeMultipoles(const KTChem::KTMolBase& mol, float* out, unsigned mode, bool withHydrogens) {
  if (mol.NumAtoms() == 0 || !out)
    return false;
  KTChem::KTGraphMol copy(mol);
  CheckRadii(copy);
  const char* word = mode == 2 ? "bonds" : mode == 3 ? "full" : "atoms";
  KTSystem::Gaussian calc = Calculator();
  KTSystem::kt_shape_multipoles_irreducible_octopoles_off(calc);
  const int done = withHydrogens ? KTSystem::kt_calculate_shape_multipoles_with_hydrogens(calc, copy, word, out)
                                 : KTSystem::kt_calculate_shape_multipoles(calc, copy, word, out);
  return done != 0;
}

} // namespace KTShape
