// The best scores a reference and a fit could reach: every shape and colour
// feature of one lying on its counterpart in the other.

#include "ktshape/analysis.h"

#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "ktshape/prep.h"
#include "ktshape/results.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <vector>

namespace KTShape {

namespace {

// The active conformer of mol with its colour atoms: those it carries, or
// those the force field perceives on it. Empty types when it has none.
std::vector<unsigned> ColorTypes(KTChem::KTGraphMol& copy, const KTColorForceField& cff) {
  if (!KTHasColorAtoms(copy))
    KTAddColorAtoms(copy, cff, false);
  std::vector<unsigned> types;
  for (KTSystem::KTIter<const KTChem::KTAtomBase> it = KTGetColorAtoms(static_cast<const KTChem::KTMolBase&>(copy));
       it; ++it)
    types.push_back(KTGetAtomColorType(*it));
  return types;
}

// Sum of the interaction weights of every reference-fit feature pair.
float PairWeights(const std::vector<unsigned>& refTypes, const std::vector<unsigned>& fitTypes,
                  const KTColorForceField& cff) {
  float total = 0.0f;
  for (unsigned ta : refTypes)
    for (unsigned tb : fitTypes)
      for (const KTColorInteraction& interaction : cff.GetInteractions())
        if ((interaction.type1 == ta && interaction.type2 == tb) ||
            (interaction.type1 == tb && interaction.type2 == ta))
          total += interaction.weight;
  return total;
}

// The most attractive overlap of features paired one to one: pairs are taken
// most attractive first while both features are free. For force fields whose
// types interact only with themselves (the built-in ones) this is the exact
// optimum, the smaller count of each type times its weight.
float OneToOneOverlap(const std::vector<unsigned>& refTypes, const std::vector<unsigned>& fitTypes,
                      const KTColorForceField& cff) {
  struct Pair {
    float weight;
    unsigned ref, fit;
  };
  std::vector<Pair> pairs;
  for (unsigned i = 0; i < refTypes.size(); ++i)
    for (unsigned j = 0; j < fitTypes.size(); ++j) {
      const float weight = PairWeights({refTypes[i]}, {fitTypes[j]}, cff);
      if (weight < 0.0f)
        pairs.push_back({weight, i, j});
    }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.weight < b.weight; });
  std::vector<bool> refUsed(refTypes.size(), false), fitUsed(fitTypes.size(), false);
  float total = 0.0f;
  for (const Pair& p : pairs)
    if (!refUsed[p.ref] && !fitUsed[p.fit]) {
      refUsed[p.ref] = fitUsed[p.fit] = true;
      total += p.weight;
    }
  return total;
}

float MaxColorScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit, const KTColorForceField& cff,
                    bool scaled) {
  KTChem::KTGraphMol refCopy(ref), fitCopy(fit);
  const std::vector<unsigned> refTypes = ColorTypes(refCopy, cff);
  if (refTypes.empty())
    return 0.0f;
  const std::vector<unsigned> fitTypes = ColorTypes(fitCopy, cff);
  if (fitTypes.empty())
    return 0.0f;
  const float total = PairWeights(refTypes, fitTypes, cff);
  if (!scaled)
    return total;
  const float cached = KTGetCachedSelfColor(ref.GetActive(), false);
  const float self = cached != 0.0f ? cached : KTSelfColor(refCopy, cff, false);
  if (self == 0.0f) {
    // A force field whose types do not score against themselves gives no
    // scale; a ratio would be infinite.
    KTSystem::KTThrow::Warning("KTGetMaxTheoreticalScaledColorScore: the reference's self colour is 0 under "
                               "this force field; no scaled score");
    return 0.0f;
  }
  return total / self;
}

} // namespace

// The self overlaps are those of one default shape overlap (hydrogens
// suppressed, carbon radii, every Gaussian pair): KTSelfShape gives the same
// numbers as the legacy single-call overlap without its deprecation notice.
float KTGetMaxTheoreticalShapeTanimoto(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit) {
  const float a = KTSelfShape(ref), b = KTSelfShape(fit);
  return KTOverlapTanimoto(a, b, std::min(a, b));
}

float KTGetMaxTheoreticalColorScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                    const KTColorForceField& cff) {
  return MaxColorScore(ref, fit, cff, false);
}

float KTGetMaxTheoreticalScaledColorScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                          const KTColorForceField& cff) {
  return MaxColorScore(ref, fit, cff, true);
}

float KTGetMaxTheoreticalComboScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                    const KTColorForceField& cff) {
  return KTGetMaxTheoreticalShapeTanimoto(ref, fit) + KTGetMaxTheoreticalScaledColorScore(ref, fit, cff);
}

// The colour Tanimoto of the all-pairs maximum would not be a Tanimoto: with
// two donors on each side it is -4 / (-2 - 2 + 4), a division by zero, and two
// donors against three give -6. A feature can lie on only one feature of the
// other molecule, so the best overlap pairs features one to one; with the
// same-atom self colours that keeps the result within [0, 1] and makes a
// molecule against itself 1.
float KTGetMaxTheoreticalColorTanimoto(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                       const KTColorForceField& cff) {
  KTChem::KTGraphMol refCopy(ref), fitCopy(fit);
  KTOverlapPrep prep;
  prep.SetColorForceField(cff);
  prep.Prep(refCopy);
  prep.Prep(fitCopy);
  const std::vector<unsigned> refTypes = ColorTypes(refCopy, cff), fitTypes = ColorTypes(fitCopy, cff);
  if (refTypes.empty() || fitTypes.empty())
    return 0.0f;
  return KTOverlapTanimoto(KTSelfColor(refCopy, cff, false), KTSelfColor(fitCopy, cff, false),
                           OneToOneOverlap(refTypes, fitTypes, cff));
}

float KTGetMaxTheoreticalTanimotoCombo(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                       const KTColorForceField& cff) {
  return KTGetMaxTheoreticalShapeTanimoto(ref, fit) + KTGetMaxTheoreticalColorTanimoto(ref, fit, cff);
}

} // namespace KTShape
