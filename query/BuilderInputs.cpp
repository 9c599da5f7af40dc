/*
 * Checks and prepares the molecules the query builders start from. PrepareAny drops a molecule
 * without heavy atoms or without 3-D coordinates, with a warning. It then brings the molecule's
 * colour atoms into line with the force field and runs the shared preparation that Preparer
 * builds. UsableForceField rejects a force field that is not ready before any molecule is touched,
 * and NoMolecules reports when every candidate was dropped.
 */
#include "BuilderInputs.h"

#include "ktshape/coloratoms.h"
#include "platform/chem/Geometry.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

namespace KTShape {
namespace BuilderInputs {

namespace {

bool HasHeavyAtom(const KTChem::KTMolBase& mol) {
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (atom->GetAtomicNum() > 1)
      return true;
  return false;
}

bool Has3DCoords(const KTChem::KTGraphMol& mol) { return KTChem::KTGetDimensionFromCoords(mol) == 3; }

bool Has3DCoords(const KTChem::KTMol& mol) {
  // Works on a copy, so switching the active conformer leaves the caller's molecule as it was; one
  // conformer that is not 3-D fails the molecule, and a molecule with no conformers passes.
  KTChem::KTMol probe(mol);
  for (const KTChem::KTConfBase* conf : probe.GetConfs()) {
    probe.SetActive(conf);
    if (KTChem::KTGetDimensionFromCoords(probe) != 3)
      return false;
  }
  return true;
}

// Colour atoms typed by another force field would be scored against the
// wrong interactions: each must carry a type of cff under that type's name.
bool ColorAtomsBelongTo(const KTChem::KTMolBase& mol, const KTColorForceField& cff) {
  for (KTSystem::KTIter<const KTChem::KTAtomBase> it(KTGetColorAtoms(mol)); it; ++it) {
    const unsigned type = KTGetAtomColorType(*it);
    // Type 0 and any type above cff.GetNumTypes() are rejected before GetTypeName is asked, so
    // with 4 types a colour atom of type 5 fails without a lookup.
    if (type == 0 || type > cff.GetNumTypes() || cff.GetTypeName(type) != it->GetName())
      return false;
  }
  return true;
}

template <class Mol>
bool PrepareAny(Mol& mol, const KTColorForceField* cff, const char* builder, std::size_t position) {
  // The heavy-atom test comes first, so a molecule lacking both is reported as having no heavy
  // atoms.
  const char* why = !HasHeavyAtom(mol) ? "has no heavy atoms" : !Has3DCoords(mol) ? "has no 3-D coordinates" : nullptr;
  if (why != nullptr) {
    KTSystem::KTThrow::Warning("%s::SetupQuery: molecule %zu (\"%s\") %s; left out", builder, position,
                               mol.GetTitle().c_str(), why);
    return false;
  }
  if (cff != nullptr && KTHasColorAtoms(mol) && !ColorAtomsBelongTo(mol, *cff)) {
    KTSystem::KTThrow::Warning("%s::SetupQuery: the colour atoms of molecule %zu (\"%s\") are not those of the "
                               "force field \"%s\"; perceived again with it",
                               builder, position, mol.GetTitle().c_str(), cff->GetTitle());
    // Removing the foreign colour atoms lets the preparation below perceive them afresh with cff.
    KTRemoveColorAtoms(mol);
  }
  // Without a force field Preparer switches colour assignment off, so any colour atoms already
  // present are removed here.
  if (cff == nullptr)
    KTRemoveColorAtoms(mol);
  return Preparer(cff).Prep(mol);
}

} // namespace

KTOverlapPrep Preparer(const KTColorForceField* cff) {
  KTOverlapPrep prep;
  if (cff != nullptr)
    prep.SetColorForceField(*cff);
  else
    prep.SetAssignColor(false);
  return prep;
}

bool UsableForceField(const KTColorForceField* cff, const char* builder) {
  if (cff == nullptr || cff->Ready())
    return true;
  KTSystem::KTThrow::Error("%s::SetupQuery: the colour force field has no patterns or interactions; give a "
                           "loaded one, or none for shape-only queries",
                           builder);
  return false;
}

bool Prepare(KTChem::KTGraphMol& mol, const KTColorForceField* cff, const char* builder, std::size_t position) {
  return PrepareAny(mol, cff, builder, position);
}

bool Prepare(KTChem::KTMol& mol, const KTColorForceField* cff, const char* builder, std::size_t position) {
  return PrepareAny(mol, cff, builder, position);
}

void NoMolecules(const char* builder, std::size_t seen) {
  KTSystem::KTThrow::Warning("%s::SetupQuery: none of the %zu molecules given can be used; nothing to build from",
                             builder, seen);
}

} // namespace BuilderInputs
} // namespace KTShape
