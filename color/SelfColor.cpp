// The self colour cached on molecules and conformers, so a database molecule's
// self colour is computed once rather than once per comparison.
#include "ktshape/coloratoms.h"

#include "color/ColorAtomFrames.h"
#include "color/ColorForceFieldImpl.h"

#include <cmath>

namespace KTShape {

using KTChem::KTConfBase;
using KTChem::KTMCMolBase;
using KTChem::KTMolBase;

namespace {

struct SelfColorTags {
  unsigned self = KTSystem::KTGetTag("_selfcolor_");
  unsigned all = KTSystem::KTGetTag("_selfallcolor_");
};

const SelfColorTags& Tags() {
  static const SelfColorTags tags;
  return tags;
}

// The colour functions drop pair terms past this exponent; the cache must
// agree with what they compute.
constexpr double exponentCutoff = 12.0;

struct ColorPoint {
  unsigned type;
  double xyz[3];
};

std::vector<ColorPoint> ColorPoints(const KTMolBase& mol, const KTConfBase& coords) {
  std::vector<ColorPoint> points;
  if (!KTHasColorAtoms(mol))
    return points;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (KTIsColorAtom(atom)) {
      float xyz[3];
      coords.GetCoords(atom, xyz);
      points.push_back({KTGetAtomColorType(*atom), {xyz[0], xyz[1], xyz[2]}});
    }
  return points;
}

// Matches the colour functions' self colour: each interaction (t1, t2, weight
// w, range b) adds w * exp(-b * d^2) for every colour atom of type t1 against
// every colour atom of type t2, prefactors 1, nothing where b * d^2 > 12. A
// colour atom meets itself when t1 == t2; "self" keeps only those terms.
void CalcSelfColor(const std::vector<ColorPoint>& points, const KTColorForceFieldImpl& cff, double& self,
                   double& selfAll) {
  self = selfAll = 0.0;
  for (const KTColorInteraction& ia : cff.GetInteractions())
    for (const ColorPoint& a : points) {
      if (a.type != ia.type1)
        continue;
      if (ia.type1 == ia.type2)
        self += ia.weight;
      for (const ColorPoint& b : points) {
        if (b.type != ia.type2)
          continue;
        const double dx = a.xyz[0] - b.xyz[0], dy = a.xyz[1] - b.xyz[1], dz = a.xyz[2] - b.xyz[2];
        const double exponent = ia.range * (dx * dx + dy * dy + dz * dz);
        if (exponent <= exponentCutoff)
          selfAll += ia.weight * std::exp(-exponent);
      }
    }
}

} // namespace

bool KTHasSelfColor(const KTSystem::KTBase& holder) { return holder.HasData(Tags().self); }

float KTGetSelfColor(const KTSystem::KTBase& holder, bool all) {
  return holder.GetData<float>(all ? Tags().all : Tags().self);
}

bool KTStoreSelfColor(KTSystem::KTBase& holder, float self, float selfAll) {
  const bool storedSelf = holder.SetData(Tags().self, self);
  const bool storedAll = holder.SetData(Tags().all, selfAll);
  return storedSelf && storedAll;
}

bool KTSetCachedSelfColor(KTMolBase& mol, float self, float selfAll) {
  return KTStoreSelfColor(KTActiveSelfColorHolder(mol), self, selfAll);
}

bool KTSetCachedSelfColor(KTConfBase& conf, float self, float selfAll) {
  return KTStoreSelfColor(conf, self, selfAll);
}

bool KTSetCachedSelfColor(KTMolBase& mol, const KTColorForceField& cff) {
  bool stored = true;
  for (const KTColorAtomFrame& frame : KTGetColorAtomFrames(mol)) {
    double self = 0.0, selfAll = 0.0;
    CalcSelfColor(ColorPoints(mol, *frame.coords), *cff.GetImpl(), self, selfAll);
    stored = KTStoreSelfColor(*frame.cache, static_cast<float>(self), static_cast<float>(selfAll)) && stored;
  }
  return stored;
}

bool KTSetCachedSelfColor(KTMCMolBase& mol, const KTColorForceField& cff) {
  return KTSetCachedSelfColor(static_cast<KTMolBase&>(mol), cff);
}

float KTGetCachedSelfColor(const KTMolBase& mol, bool all) {
  return KTGetSelfColor(KTActiveSelfColorHolder(mol), all);
}

float KTGetCachedSelfColor(const KTConfBase& conf, bool all) { return KTGetSelfColor(conf, all); }

bool KTHasCachedSelfColor(const KTMolBase& mol) { return KTHasSelfColor(KTActiveSelfColorHolder(mol)); }

bool KTHasCachedSelfColor(const KTMCMolBase& mol) {
  return KTHasCachedSelfColor(static_cast<const KTMolBase&>(mol));
}

// The molecule itself is cleared too: a multi-conformer molecule copied from
// a single-conformer one may still carry that molecule's values.
void KTClearCachedSelfColor(KTMolBase& mol) {
  mol.DeleteData(Tags().self);
  mol.DeleteData(Tags().all);
  for (const KTColorAtomFrame& frame : KTGetColorAtomFrames(mol)) {
    frame.cache->DeleteData(Tags().self);
    frame.cache->DeleteData(Tags().all);
  }
}

void KTClearCachedSelfColor(KTMCMolBase& mol) { KTClearCachedSelfColor(static_cast<KTMolBase&>(mol)); }

} // namespace KTShape
