/*
 * Prepares molecules for overlay. It sets hydrogens to the configured state, optionally adds or
 * fixes color atoms and reorders atoms so each color type forms one contiguous run, then zeroes
 * the radii of atoms with atomic number 0 before optionally assigning Bondi radii. The two
 * Initialize calls set the flags that PrepAny reads, so they must come before Prep.
 */
#include "ktshape/prep.h"

#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "platform/chem/Elements.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Sort.h"
#include "platform/system/Throw.h"

namespace KTShape {

void KTOverlapPrep::Initialize(const KTShapeOptions& options) {
  // Bondi radii are assigned only when the radii approximation is not Carbon.
  assignRadii_ = options.GetRadiiApprox() != KTOverlapRadii::Carbon;
}

void KTOverlapPrep::Initialize(const KTColorOptions& options) {
  assignColor_ = true;
  SetColorForceField(options.GetColorForceField());
}

void KTOverlapPrep::SetColorForceField(const KTColorForceField& cff) {
  // A field that is not ready is refused, and the previous cff_ is kept.
  if (!cff.Ready()) {
    KTSystem::KTThrow::Warning("Color force field given to KTOverlapPrep::SetColorForceField is not initialized");
    return;
  }
  cff_ = cff;
}

template <class Mol> bool KTOverlapPrep::PrepAny(Mol& mol) {
  if (keepHydrogens_)
    KTChem::KTAddExplicitHydrogens(mol, false, true);
  else
    KTChem::KTSuppressHydrogens(mol, false, false, true);
  mol.Sweep();
  if (assignColor_) {
    // With no ready force field, ImplicitMillsDean is used.
    if (!cff_.Ready())
      cff_.Init(KTColorFFType::ImplicitMillsDean);
    // Existing color atoms only get their types fixed; otherwise color atoms are added.
    if (KTHasColorAtoms(mol))
      KTFixColorAtomTypes(mol);
    else
      KTAddColorAtoms(mol, *cff_.GetImpl(), true);
    colorStarts_ = OrderColorAtoms(mol);
  }
  // Runs after color atoms are added, so any added with atomic number 0 also get radius 0.
  for (KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (atom->GetAtomicNum() == 0)
      atom->SetRadius(0.0f);
  if (assignRadii_)
    KTChem::KTAssignBondiVdWRadii(mol);
  return true;
}

bool KTOverlapPrep::Prep(KTChem::KTMolBase& mol) { return PrepAny(mol); }
bool KTOverlapPrep::Prep(KTChem::KTMCMolBase& mol) { return PrepAny(mol); }

std::vector<KTOverlapPrep::KTColorStart> KTOverlapPrep::OrderColorAtoms(KTChem::KTMolBase& mol) {
  std::vector<KTChem::KTAtomBase*> atoms = mol.GetAtoms();
  KTSystem::hanoisort(atoms.begin(), atoms.end(), [](const KTChem::KTAtomBase* a, const KTChem::KTAtomBase* b) {
    return KTGetColorType(a) < KTGetColorType(b);
  });
  // On failure the caller receives no color starts.
  if (!mol.OrderAtoms(atoms)) {
    KTSystem::KTThrow::Error("Unable to sort atoms!");
    return {};
  }
  // starts has one entry per type up to the largest one; types with no atoms keep a default entry.
  // For types 0,0,2,2,2: starts[0] = {0,2} and starts[2] = {2,3}.
  const unsigned lastType = atoms.empty() ? 0u : KTGetColorType(atoms.back());
  std::vector<KTColorStart> starts(lastType + 1);
  for (unsigned i = 0; i < atoms.size();) {
    const unsigned type = KTGetColorType(atoms[i]);
    unsigned end = i;
    while (end < atoms.size() && KTGetColorType(atoms[end]) == type)
      ++end;
    starts[type] = {i, end - i};
    i = end;
  }
  mol.Sweep();
  return starts;
}

// True for atomic number 0 with formal charge 3, or charge 2 or 3 when strict is off.
bool KTIsGaussianAtom::operator()(const KTChem::KTAtomBase& atom) const {
  if (atom.GetAtomicNum() != 0)
    return false;
  const int charge = atom.GetFormalCharge();
  return strict ? charge == 3 : (charge == 2 || charge == 3);
}

} // namespace KTShape
