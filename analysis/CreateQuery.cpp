// Queries made from one molecule, through the simple query builder so they
// are prepared exactly as built query models are.
#include "ktshape/analysis.h"

#include "ktshape/builders.h"

namespace KTShape {

bool KTCreateQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, const KTColorForceField* cff) {
  KTSimpleSQBuilder builder;
  builder.SetupQuery(mol, cff);
  if (!builder.BuildQuery(nullptr) || builder.GetActive() == nullptr)
    return false;
  query = KTShapeQuery(*builder.GetActive());
  return true;
}

bool KTCreateQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, unsigned cffType) {
  const KTColorForceField* cff = cffType == KTColorFFType::ImplicitMillsDean   ? &KTImplicitMillsDean()
                                 : cffType == KTColorFFType::ExplicitMillsDean ? &KTExplicitMillsDean()
                                                                               : nullptr;
  return KTCreateQuery(query, mol, cff);
}

} // namespace KTShape
