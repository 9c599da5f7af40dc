/*
 * Gives molecular functions their predicate copies and conformer setup. KTMolFuncPredicates owns
 * each predicate through unique_ptr and copies it with CreateCopy, and the Set overloads do the
 * same with the predicate passed in. SetupConf finds the conformer's molecule and, for a
 * multi-conformer one, sets up a copy with that conformer active.
 */
#include "platform/opt/MolFunc.h"

#include "platform/chem/Molecule.h"

#include <algorithm>

namespace KTMolPotential {

namespace {

template <class P> std::unique_ptr<P> CopyOf(const std::unique_ptr<P>& p) {
  // A null predicate stays null; otherwise the CreateCopy result is owned by the new pointer.
  return std::unique_ptr<P>(p ? p->CreateCopy() : nullptr);
}

} // namespace

KTMolFuncPredicates::KTMolFuncPredicates(const KTMolFuncPredicates& other)
    : atoms(CopyOf(other.atoms)), atomPairs(CopyOf(other.atomPairs)), bonds(CopyOf(other.bonds)),
      interactions(CopyOf(other.interactions)) {}

KTMolFuncPredicates& KTMolFuncPredicates::operator=(const KTMolFuncPredicates& other) {
  if (this != &other) {
    atoms = CopyOf(other.atoms);
    atomPairs = CopyOf(other.atomPairs);
    bonds = CopyOf(other.bonds);
    interactions = CopyOf(other.interactions);
  }
  return *this;
}

KTMolFuncPredicates::~KTMolFuncPredicates() = default;

// A conformer of a multi-conformer molecule is set up as a copy of the
// molecule with that conformer active, so that conformer-level data (cached
// self overlaps) comes with it.
bool KTMolFunc::SetupConf(const KTChem::KTConfBase& conf) {
  const KTChem::KTMolBase* mol = conf.GetParent();
  if (mol == nullptr)
    return false;
  const auto* mc = dynamic_cast<const KTChem::KTMCMolBase*>(mol);
  // When the parent is not a multi-conformer molecule, Setup runs on the parent as it stands.
  if (mc == nullptr)
    return Setup(*mol);
  const std::vector<KTChem::KTConfBase*> confs = mc->GetConfs();
  const auto at = std::find(confs.begin(), confs.end(), &conf);
  if (at == confs.end())
    return false;
  KTChem::KTMol copy(*mc);
  // Conformers are matched by position, because the copy's conformers are different objects from
  // conf.
  copy.SetActive(copy.GetConfs()[static_cast<std::size_t>(at - confs.begin())]);
  // The copy is local and ends with this call.
  return Setup(copy);
}

void KTMolFunc::Clear() {
  ClearPredicates();
  verbose_ = false;
}

void KTMolFunc::Set(const KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>& atoms) {
  predicates_.atoms.reset(atoms.CreateCopy());
}

void KTMolFunc::Set(const KTSystem::KTBinaryPredicate<KTChem::KTAtomBase>& atomPairs) {
  predicates_.atomPairs.reset(atomPairs.CreateCopy());
}

void KTMolFunc::Set(const KTSystem::KTUnaryPredicate<KTChem::KTBondBase>& bonds) {
  predicates_.bonds.reset(bonds.CreateCopy());
}

void KTMolFunc::Set(const KTSystem::KTUnaryPredicate<KTInteraction>& interactions) {
  predicates_.interactions.reset(interactions.CreateCopy());
}

// A default-constructed set has all four predicates null.
void KTMolFunc::ClearPredicates() { predicates_ = KTMolFuncPredicates(); }

} // namespace KTMolPotential
