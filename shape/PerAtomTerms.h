// Per-atom terms of an overlap function as interaction records: one record
// per fit atom, in atom order, with the atom's share of the value and the
// gradient at its coordinates. Internal to the library.
#pragma once

#include "platform/chem/Molecule.h"
#include "platform/opt/MolFunc.h"
#include "platform/system/Iterators.h"

#include <string>
#include <vector>

namespace KTShape {

/// perAtom holds one value per atom index, grad three per atom index. The
/// caller owns the iterator.
inline KTSystem::KTIterBase<KTMolPotential::KTInteraction>*
KTPerAtomTerms(const KTChem::KTMolBase& fit, const char* name, const std::vector<double>& perAtom,
               const std::vector<double>& grad) {
  std::vector<KTMolPotential::KTInteraction> terms;
  terms.reserve(fit.NumAtoms());
  for (const KTChem::KTAtomBase* atom : fit.GetAtoms()) {
    const unsigned i = atom->GetIdx();
    KTMolPotential::KTInteraction term;
    term.name = name;
    term.atoms = {atom};
    term.value = perAtom[i];
    term.grad[0] = grad[3 * i];
    term.grad[1] = grad[3 * i + 1];
    term.grad[2] = grad[3 * i + 2];
    terms.push_back(std::move(term));
  }
  return KTSystem::KTMakeIter(std::move(terms));
}

} // namespace KTShape
