// One query made of two: the merge of KTCreateQuery(query, a, b).
#include "ktshape/analysis.h"

#include "ktshape/querygrid.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

namespace KTShape {

namespace {

/// The colour force field of the merged query: none, a's or b's. False when
/// both carry one and they differ, for then no colour term could serve both.
bool MergeForceFields(KTShapeQuery& merged, const KTShapeQueryBase& a, const KTShapeQueryBase& b) {
  const KTColorForceField* fa = a.GetColorForceField();
  const KTColorForceField* fb = b.GetColorForceField();
  if (fa != nullptr && fb != nullptr && fa != fb && !(*fa == *fb)) {
    KTSystem::KTThrow::Error("KTCreateQuery: queries \"%s\" and \"%s\" carry different colour force fields; "
                             "give them the same force field to merge them; the query is unchanged",
                             a.GetTitle(), b.GetTitle());
    return false;
  }
  if (fa == nullptr && fb != nullptr)
    merged.SetColorForceField(*fb);
  return true;
}

void MergeMolecules(KTShapeQuery& merged, const KTShapeQueryBase& a, const KTShapeQueryBase& b) {
  if (!b.HasMolecule())
    return;
  KTChem::KTGraphMol joined(b.GetMolecule());
  if (a.HasMolecule())
    joined += a.GetMolecule();
  merged.SetMolecule(joined);
}

void AppendGaussians(KTShapeQuery& merged, const KTShapeQueryBase& b) {
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> it(b.GetShapeGaussians()); it; ++it)
    merged.AddShapeGaussian(*it);
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> it(b.GetColorGaussians()); it; ++it)
    merged.AddColorGaussian(*it);
}

/// a's grid is already in merged; b's is taken alone or summed with it.
bool MergeGrids(KTShapeQuery& merged, const KTShapeQueryBase& a, const KTShapeQueryBase& b) {
  if (!b.HasShapeGrid())
    return true;
  if (!a.HasShapeGrid()) {
    merged.SetShapeGrid(b.GetShapeGrid());
    return true;
  }
  return KTMergeGridsHelper(merged.GetShapeGrid(), a.GetShapeGrid(), b.GetShapeGrid(), GridSum);
}

} // namespace

bool KTCreateQuery(KTShapeQuery& query, const KTShapeQueryBase& a, const KTShapeQueryBase& b) {
  KTShapeQuery merged(a);
  if (!MergeForceFields(merged, a, b))
    return false;
  MergeMolecules(merged, a, b);
  AppendGaussians(merged, b);
  if (!MergeGrids(merged, a, b))
    return false;
  query = merged;
  return true;
}

} // namespace KTShape
