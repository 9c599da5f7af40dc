// Self-overlaps cached on molecules and conformers, so screening computes a
// database molecule's self shape once, not once per comparison.
#include "ktshape/shapefunc.h"

#include "platform/chem/Molecule.h"
#include "platform/system/Throw.h"

#include <cmath>

namespace KTShape {

namespace {

// Tags of the three cached data items; the carbon radius is stored only for the carbon
// approximation, where it sets the Gaussian width.
struct SelfShapeTags {
  unsigned value = KTSystem::KTGetTag("_selfshape_");
  unsigned method = KTSystem::KTGetTag("_selfshapemethod_");
  unsigned carbonRadius = KTSystem::KTGetTag("_selfshapecradius_");
};

// A function-local static, so the tag lookups by string run once, on the first call.
const SelfShapeTags& Tags() {
  static const SelfShapeTags tags;
  return tags;
}

// Radii within this distance count as the same carbon radius.
constexpr double radiusTolerance = 0.001;

bool HasCached(const KTSystem::KTBase& holder, unsigned method, double carbonRadius) {
  const SelfShapeTags& tags = Tags();
  if (!holder.HasData(tags.value) || !holder.HasData(tags.method) ||
      holder.GetData<unsigned>(tags.method) != method)
    return false;
  if (method != KTOverlapRadii::Carbon)
    return true;
  return std::fabs(holder.GetData<float>(tags.carbonRadius) - carbonRadius) <= radiusTolerance;
}

// Returns 0 on a miss, so a caller that must tell a miss from a real value asks HasCached first.
float GetCached(const KTSystem::KTBase& holder, unsigned method, double carbonRadius) {
  return HasCached(holder, method, carbonRadius) ? holder.GetData<float>(Tags().value) : 0.0f;
}

// Overwrites any earlier entry; a radius left from an earlier carbon entry is ignored by HasCached
// once the method differs.
void Store(KTSystem::KTBase& holder, float value, unsigned method, double carbonRadius) {
  const SelfShapeTags& tags = Tags();
  holder.SetData(tags.value, value);
  holder.SetData(tags.method, method);
  if (method == KTOverlapRadii::Carbon)
    holder.SetData(tags.carbonRadius, static_cast<float>(carbonRadius));
}

// The options a self shape is computed under; false (after the option set's
// own report) when they refuse the radius or the approximation, since a value
// computed under other settings must never be labelled with these.
bool SelfShapeOptions(unsigned method, double carbonRadius, KTShapeOptions& options) {
  // The && stops at a refused approximation, so the radius is then never set; every caller
  // discards the partly changed options on false.
  if (options.SetRadiiApprox(method) && options.SetCarbonRadius(carbonRadius))
    return true;
  KTSystem::KTThrow::Warning("KTSelfShape: radii approximation %u with carbon radius %g cannot be used; no self "
                             "shape computed or cached",
                             method, carbonRadius);
  return false;
}

// Preparation runs on a copy, so the caller's molecule is left unchanged; colour atoms are not
// assigned, and atom radii are assigned only when the approximation is not carbon.
float SelfShape(const KTChem::KTMolBase& mol, const KTShapeOptions& options) {
  KTOverlapPrep prep;
  prep.SetAssignColor(false);
  prep.SetAssignRadii(options.GetRadiiApprox() != KTOverlapRadii::Carbon);
  KTChem::KTGraphMol copy(mol);
  prep.Prep(copy);
  KTShapeInquiry inquiry(options);
  inquiry.Setup(copy);
  return static_cast<float>(inquiry.GetSelfOverlap());
}

} // namespace

float KTSelfShape(const KTChem::KTMolBase& mol, unsigned method, double carbonRadius) {
  KTShapeOptions options;
  // Returns 0 without computing anything when the settings are refused.
  return SelfShapeOptions(method, carbonRadius, options) ? SelfShape(mol, options) : 0.0f;
}

bool KTHasCachedSelfShape(const KTChem::KTMolBase& mol, unsigned method, double carbonRadius) {
  return HasCached(mol, method, carbonRadius);
}

bool KTHasCachedSelfShape(const KTChem::KTMCMolBase& mol, unsigned method, double carbonRadius) {
  // A multi-conformer molecule answers for its active conformer only.
  return HasCached(mol.GetActive(), method, carbonRadius);
}

bool KTHasCachedSelfShape(const KTChem::KTConfBase& conf, unsigned method, double carbonRadius) {
  return HasCached(conf, method, carbonRadius);
}

float KTGetCachedSelfShape(const KTChem::KTMolBase& mol, unsigned method, double carbonRadius) {
  return GetCached(mol, method, carbonRadius);
}

float KTGetCachedSelfShape(const KTChem::KTMCMolBase& mol, unsigned method, double carbonRadius) {
  return GetCached(mol.GetActive(), method, carbonRadius);
}

float KTGetCachedSelfShape(const KTChem::KTConfBase& conf, unsigned method, double carbonRadius) {
  return GetCached(conf, method, carbonRadius);
}

bool KTSetCachedSelfShape(KTChem::KTMolBase& mol, unsigned method, double carbonRadius) {
  KTShapeOptions options;
  if (!SelfShapeOptions(method, carbonRadius, options))
    return false;
  // Computes afresh even when a matching value is already cached.
  Store(mol, SelfShape(mol, options), method, carbonRadius);
  return true;
}

bool KTSetCachedSelfShape(KTChem::KTMCMolBase& mol, unsigned method, double carbonRadius) {
  const std::vector<KTChem::KTConfBase*> confs = mol.GetConfs();
  KTShapeOptions options;
  // The options are checked before any conformer is touched; a molecule with no conformers caches
  // nothing and returns false.
  if (confs.empty() || !SelfShapeOptions(method, carbonRadius, options))
    return false;
  const KTChem::KTConfBase* active = &mol.GetActive();
  for (KTChem::KTConfBase* conf : confs) {
    // Each conformer is made active so SelfShape reads its coordinates, and its value is stored on
    // that conformer; the original active conformer is restored after the loop.
    mol.SetActive(conf);
    Store(*conf, SelfShape(mol, options), method, carbonRadius);
  }
  mol.SetActive(active);
  return true;
}

// Deleting the value alone is enough for HasCached to miss, whatever method and radius stay
// stored.
void KTClearCachedSelfShape(KTChem::KTMolBase& mol) { mol.DeleteData(Tags().value); }

void KTClearCachedSelfShape(KTChem::KTMCMolBase& mol) {
  for (KTChem::KTConfBase* conf : mol.GetConfs())
    conf->DeleteData(Tags().value);
}

} // namespace KTShape
