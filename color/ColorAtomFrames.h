// Where each conformation of a molecule keeps the coordinates of its colour
// atoms and its cached self colour. Internal to the colour-atom code.
//
// A single-conformer molecule has one frame: its active conformer for
// coordinates and the molecule itself for the cache. A multi-conformer
// molecule has one frame per conformer, in conformer order, each conformer
// holding both. Deciding this from the object rather than from the static
// type keeps a KTMol handed over as KTMolBase& consistent in all conformers.
#pragma once

#include "platform/chem/Molecule.h"

#include <vector>

namespace KTShape {

template <class Conf, class Holder> struct KTColorAtomFrameOf {
  Conf* coords;
  Holder* cache;
};
using KTColorAtomFrame = KTColorAtomFrameOf<KTChem::KTConfBase, KTSystem::KTBase>;
using KTConstColorAtomFrame = KTColorAtomFrameOf<const KTChem::KTConfBase, const KTSystem::KTBase>;

std::vector<KTColorAtomFrame> KTGetColorAtomFrames(KTChem::KTMolBase& mol);
std::vector<KTConstColorAtomFrame> KTGetColorAtomFrames(const KTChem::KTMolBase& mol);

/// The holder of the cached self colour that molecule-level calls use.
const KTSystem::KTBase& KTActiveSelfColorHolder(const KTChem::KTMolBase& mol);
KTSystem::KTBase& KTActiveSelfColorHolder(KTChem::KTMolBase& mol);

/// The cached self colour on one holder (a molecule or a conformer).
bool KTHasSelfColor(const KTSystem::KTBase& holder);
float KTGetSelfColor(const KTSystem::KTBase& holder, bool all);
bool KTStoreSelfColor(KTSystem::KTBase& holder, float self, float selfAll);

} // namespace KTShape
