/*
 * Counts how many colourer matches each type id has on one molecule; ids index the vector
 * directly, so it holds GetNumTypes()+1 slots.
 */
#include "ktshape/color.h"

#include "color/ColorForceFieldImpl.h"

namespace KTShape {

std::vector<unsigned> KTCountColorFeatures(KTChem::KTMolBase& mol, const KTColorForceField& cff) {
  if (!cff.Ready())
    return {};
  std::vector<unsigned> counts(cff.GetNumTypes() + 1, 0u);
  for (const KTColorMatch& match : cff.GetImpl()->MatchColorers(mol))
    if (match.type < counts.size())
      ++counts[match.type];
  return counts;
}

} // namespace KTShape
