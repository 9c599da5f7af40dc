// The input molecules of the query builders: copied, checked and prepared
// once when they are set up, so builds work on molecules that overlay and
// turn into queries as they are.
#pragma once

#include "ktshape/color.h"
#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"
#include "platform/chem/Molecule.h"

#include <memory>
#include <string>
#include <vector>

namespace KTShape {
namespace BuilderInputs {

/// A copy of a force field, or null for none.
inline std::unique_ptr<KTColorForceField> CopyOf(const KTColorForceField* cff) {
  return cff ? std::make_unique<KTColorForceField>(*cff) : nullptr;
}

/// The preparation the builders apply: hydrogens suppressed; colour atoms
/// perceived with cff (or re-typed when present), or left alone without one.
KTOverlapPrep Preparer(const KTColorForceField* cff);

/// False, after an error naming the builder, for a force field that is not
/// ready; true for none (shape only) or a ready one.
bool UsableForceField(const KTColorForceField* cff, const char* builder);

/// Prepares a copy in place: hydrogens suppressed; with a force field, its
/// colour atoms perceived (colour atoms of another force field replaced,
/// with a warning), without one, colour atoms removed. False, after a
/// warning naming the molecule's 1-based position, for a molecule without
/// heavy atoms or without 3-D coordinates in some conformer.
bool Prepare(KTChem::KTGraphMol& mol, const KTColorForceField* cff, const char* builder, std::size_t position);
bool Prepare(KTChem::KTMol& mol, const KTColorForceField* cff, const char* builder, std::size_t position);

/// The warning when nothing of `seen` molecules could be used.
void NoMolecules(const char* builder, std::size_t seen);

/// Replaces molecules with the prepared molecules that next(mol) yields
/// until it returns false, and stored with a copy of cff (null: none). False
/// when the force field is not ready (nothing changes) or, after a warning,
/// when no molecule could be used.
template <class Mol, class Next>
bool Collect(const char* builder, const KTColorForceField* cff, Next next, std::vector<Mol>& molecules,
             std::unique_ptr<KTColorForceField>& stored) {
  if (!UsableForceField(cff, builder))
    return false;
  stored = CopyOf(cff);
  molecules.clear();
  std::size_t position = 0;
  for (Mol mol; next(mol);)
    if (Prepare(mol, stored.get(), builder, ++position))
      molecules.push_back(mol);
  if (molecules.empty()) {
    NoMolecules(builder, position);
    return false;
  }
  return true;
}

/// Sources for Collect: each call fills the next molecule; false at the end.
struct OneMolecule {
  const KTChem::KTMolBase& mol;
  bool given = false;
  bool operator()(KTChem::KTMolBase& out) {
    if (given)
      return false;
    out.Assign(mol);
    return given = true;
  }
};

struct MoleculeList {
  const std::vector<KTChem::KTGraphMol>& mols;
  std::size_t next = 0;
  bool operator()(KTChem::KTMolBase& out) {
    if (next == mols.size())
      return false;
    out.Assign(mols[next++]);
    return true;
  }
};

struct MoleculeStream {
  KTChem::ktmolistream& in;
  template <class Mol> bool operator()(Mol& out) { return KTChem::KTReadMolecule(in, out); }
};

} // namespace BuilderInputs
} // namespace KTShape
