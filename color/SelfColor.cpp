// The self colour cached on molecules and conformers, so a database molecule's
// self colour is computed once rather than once per comparison.
#include "ktshape/coloratoms.h"

#include "color/ColorAtomFrames.h"
#include "color/ColorForceFieldImpl.h"
#include "ktshape/colorfunc.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <memory>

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

// The colour atoms the colour containers take in: those of a colour type.
std::vector<ColorPoint> ColorPoints(const KTMolBase& mol, const KTConfBase& coords) {
  std::vector<ColorPoint> points;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    const unsigned type = KTIsColorAtom(atom) ? KTGetAtomColorType(*atom) : 0u;
    if (type == 0)
      continue;
    float xyz[3];
    coords.GetCoords(atom, xyz);
    points.push_back({type, {xyz[0], xyz[1], xyz[2]}});
  }
  return points;
}

// The same-atom terms: each colour atom meets itself through the first
// interaction of its own type with itself; later ones of that pair, and atoms
// whose type has none, add nothing.
double SameAtomSelfColor(const std::vector<ColorPoint>& points, const KTColorForceFieldImpl& cff) {
  double self = 0.0;
  for (const ColorPoint& p : points)
    for (const KTColorInteraction& ia : cff.GetInteractions())
      if (ia.type1 == p.type && ia.type2 == p.type) {
        self += ia.weight;
        break;
      }
  return self;
}

// Matches the colour functions' self colour: each interaction (t1, t2, weight
// w, range b) adds w * exp(-b * d^2) for every colour atom of type t1 against
// every colour atom of type t2, prefactors 1, nothing where b * d^2 > 12.
double AllSelfColor(const std::vector<ColorPoint>& points, const KTColorForceFieldImpl& cff) {
  double selfAll = 0.0;
  for (const KTColorInteraction& ia : cff.GetInteractions())
    for (const ColorPoint& a : points) {
      if (a.type != ia.type1)
        continue;
      for (const ColorPoint& b : points) {
        if (b.type != ia.type2)
          continue;
        const double dx = a.xyz[0] - b.xyz[0], dy = a.xyz[1] - b.xyz[1], dz = a.xyz[2] - b.xyz[2];
        const double exponent = ia.range * (dx * dx + dy * dy + dz * dz);
        if (exponent <= exponentCutoff)
          selfAll += ia.weight * std::exp(-exponent);
      }
    }
  return selfAll;
}

bool ReportUnready(const KTColorForceField& cff) {
  if (cff.Ready())
    return false;
  KTSystem::KTThrow::Warning("CFF passed to KTSelfColor not initialized");
  return true;
}

// A copy prepared for colour as overlap preparation does it (hydrogens
// suppressed; colour atoms kept, or perceived with cff when there are none),
// with all the conformers of a multi-conformer molecule.
std::unique_ptr<KTMolBase> ColorPreparedCopy(const KTMolBase& mol, const KTColorForceField& cff) {
  KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  if (const auto* mc = dynamic_cast<const KTMCMolBase*>(&mol)) {
    auto copy = std::make_unique<KTChem::KTMol>(*mc);
    prep.Prep(*copy);
    return copy;
  }
  auto copy = std::make_unique<KTChem::KTGraphMol>(mol);
  prep.Prep(*copy);
  return copy;
}

// Stores the self colour of each of source's conformations on the matching
// conformation of target (the same molecule, or the molecule source was
// prepared from).
bool StoreSelfColors(const KTMolBase& source, KTMolBase& target, const KTColorForceFieldImpl& cff) {
  const std::vector<KTConstColorAtomFrame> from = KTGetColorAtomFrames(source);
  const std::vector<KTColorAtomFrame> to = KTGetColorAtomFrames(target);
  bool stored = from.size() == to.size();
  for (std::size_t i = 0; stored && i < from.size(); ++i) {
    const std::vector<ColorPoint> points = ColorPoints(source, *from[i].coords);
    stored = KTStoreSelfColor(*to[i].cache, static_cast<float>(SameAtomSelfColor(points, cff)),
                              static_cast<float>(AllSelfColor(points, cff)));
  }
  return stored;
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

// A molecule whose colour atoms are not perceived yet gets the values of the
// colour atoms KTSelfColor would perceive, not those of no colour at all.
bool KTSetCachedSelfColor(KTMolBase& mol, const KTColorForceField& cff) {
  if (ReportUnready(cff))
    return false;
  if (KTHasColorAtoms(mol))
    return StoreSelfColors(mol, mol, *cff.GetImpl());
  return StoreSelfColors(*ColorPreparedCopy(mol, cff), mol, *cff.GetImpl());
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

float KTSelfColor(const KTMolBase& mol, const KTColorForceField& cff, bool all) {
  if (ReportUnready(cff))
    return 0.0f;
  KTChem::KTGraphMol copy(mol);
  KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  prep.Prep(copy);
  if (all) {
    KTColorInquiry inquiry(&cff);
    inquiry.Setup(copy);
    return static_cast<float>(inquiry.CalcSelfColor());
  }
  return static_cast<float>(SameAtomSelfColor(ColorPoints(copy, copy.GetActive()), *cff.GetImpl()));
}

} // namespace KTShape
