/*
 * Moves hydrogens between explicit atoms and implicit counts on their heavy neighbours.
 * Suppression picks the hydrogens that may go, adds one to each neighbour's implicit count and
 * deletes the atom. If no hydrogen atoms remain, it puts back the hydrogen-free mirror it took
 * first. Addition converts the molecule to RDKit and lets RDKit add the hydrogens. It then maps
 * each new RDKit hydrogen back through atomIdx to its heavy atom, builds the atom and bond, and
 * copies coordinates into each conformer.
 */
#include "platform/chem/Hydrogens.h"

#include "platform/chem/Molecule.h"
#include "platform/chem/RDKitBridge.h"

#include <GraphMol/MolOps.h>

namespace KTChem {

namespace {

// Atomic numbers 7, 8, 15 and 16: N, O, P and S.
bool IsPolar(const KTAtomBase* atom) {
  const unsigned z = atom->GetAtomicNum();
  return z == 7 || z == 8 || z == 15 || z == 16;
}

bool IsSuppressible(const KTAtomBase* h, bool retainPolar, bool retainIsotopes) {
  if (!h->IsHydrogen() || h->GetFormalCharge() != 0 || h->GetDegree() != 1)
    return false;
  if (retainIsotopes && h->GetIsotope() > 1)
    return false;
  // front() is the only bond, since degree 1 was required above.
  const KTAtomBase* nbr = h->GetBonds().front()->GetNbr(h);
  // In H2 each hydrogen's neighbour is a hydrogen, so both atoms stay.
  if (nbr->IsHydrogen())
    return false;
  return !(retainPolar && IsPolar(nbr));
}

} // namespace

unsigned KTSuppressHydrogens(KTMolBase& mol, bool retainPolar, bool /*retainStereo*/,
                             bool retainIsotopes) {
  // Taken first: the changes below drop it. When every hydrogen atom goes,
  // the molecule becomes the one it describes.
  const std::shared_ptr<const KTMolMirror> perceived = mol.GetHydrogenFreeMirror();
  // All candidates are collected before any deletion, so the loop over GetAtoms does not run while
  // atoms are being removed.
  std::vector<KTAtomBase*> doomed;
  for (KTAtomBase* atom : mol.GetAtoms())
    if (IsSuppressible(atom, retainPolar, retainIsotopes))
      doomed.push_back(atom);
  for (KTAtomBase* h : doomed) {
    KTAtomBase* nbr = h->GetBonds().front()->GetNbr(h);
    nbr->SetImplicitHCount(nbr->GetImplicitHCount() + 1);
    mol.DeleteAtom(h);
  }
  // The mirror is set only when the remaining atom count equals its size. For example, a molecule
  // of 10 atoms, 4 of them hydrogen, has a 6-atom mirror; if retainPolar keeps one OH hydrogen, 7
  // atoms remain and the mirror is not set.
  if (perceived && perceived->atomIdx.size() == mol.NumAtoms())
    mol.SetMirror(*perceived);
  return static_cast<unsigned>(doomed.size());
}

unsigned KTAddExplicitHydrogens(KTMolBase& mol, bool polarOnly, bool setCoords) {
  std::vector<unsigned> atomIdx;
  // atomIdx maps each RDKit atom index to this molecule's atom index.
  auto rd = KTToRDKit(mol, true, atomIdx);
  const unsigned before = rd->getNumAtoms();
  std::vector<unsigned> onlyOn;
  for (unsigned i = 0; i < before; ++i)
    if (!polarOnly || IsPolar(mol.GetAtom(atomIdx[i])))
      onlyOn.push_back(i);
  // addHs appends the new hydrogens after the existing atoms, so indices from before onwards are
  // exactly the added ones.
  RDKit::MolOps::addHs(*rd, false, setCoords, &onlyOn);

  auto* mc = dynamic_cast<KTMCMolBase*>(&mol);
  std::vector<KTConfBase*> confs = mc ? mc->GetConfs() : std::vector<KTConfBase*>{&mol.GetActive()};
  for (unsigned i = before; i < rd->getNumAtoms(); ++i) {
    const RDKit::Atom* h = rd->getAtomWithIdx(i);
    if (h->getDegree() != 1)
      continue;
    const unsigned heavyIdx = (*rd->getAtomNeighbors(h).first);
    KTAtomBase* heavy = mol.GetAtom(atomIdx[heavyIdx]);
    KTAtomBase* atom = mol.NewAtom(1);
    mol.NewBond(heavy, atom, 1);
    // The count is lowered only when positive, so it never goes below zero.
    if (heavy->GetImplicitHCount() > 0)
      heavy->SetImplicitHCount(heavy->GetImplicitHCount() - 1);
    // RDKit conformer c supplies the coordinates of the c-th conformer, so conformers are paired
    // by order.
    for (std::size_t c = 0; c < confs.size() && setCoords; ++c) {
      const RDGeom::Point3D& p = rd->getConformer(static_cast<int>(c)).getAtomPos(i);
      const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
      confs[c]->SetCoords(atom, xyz);
    }
  }
  return rd->getNumAtoms() - before;
}

} // namespace KTChem
