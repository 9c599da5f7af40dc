// Small utilities on molecules and query molecules: the coordinate Tanimoto
// of two conformations, merging of nearby colour atoms, and the shape
// strength of query-molecule atoms.
#include "ktshape/analysis.h"

#include "ktshape/coloratoms.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/Molecule.h"

#include <string>
#include <vector>

namespace KTShape {

namespace {

// The tag is looked up once, on the first call.
unsigned ShapeStrengthTag() {
  static const unsigned tag = KTSystem::KTGetTag("shape_strength");
  return tag;
}

std::string ParentList(const KTChem::KTAtomBase& atom) {
  // An atom without parent data contributes an empty entry, so a merged list can read "A + ".
  return atom.HasData(KTGetColorParentTag()) ? atom.GetData<std::string>(KTGetColorParentTag()) : std::string();
}

} // namespace

double RMSTanimoto(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b) {
  // A different maximum atom index returns -1 instead of a score.
  const unsigned n = a.GetMaxAtomIdx();
  if (n != b.GetMaxAtomIdx())
    return -1.0;
  float center[3], extents[3];
  KTChem::KTGetCenterAndExtents(a, center, extents);
  std::vector<double> u(3 * static_cast<std::size_t>(n)), v(u.size());
  a.GetCoords(u.data());
  b.GetCoords(v.data());
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    // i % 3 picks the axis of each xyz triple; both conformations are centred on a's centre.
    const double p = u[i] - center[i % 3], q = v[i] - center[i % 3];
    ab += p * q;
    aa += p * p;
    bb += q * q;
  }
  // Identical coordinates give ab = aa = bb and so a score of 1.
  return ab / (aa + bb - ab);
}

// Distances are measured from each kept atom's place before merging, so the
// result does not depend on how many neighbours were folded in already.
bool KTMergeNeighborColorAtoms(KTChem::KTMolBase& mol, float cutoff) {
  // The atoms are held in a copy, so deleting atoms inside the loop does not disturb the
  // iteration; the flags mark atoms already merged away.
  const std::vector<KTChem::KTAtomBase*> atoms = mol.GetAtoms();
  std::vector<bool> deleted(mol.GetMaxAtomIdx(), false);
  const double cutoff2 = static_cast<double>(cutoff) * cutoff;
  bool merged = false;
  for (KTChem::KTAtomBase* a : atoms) {
    if (a->GetAtomicNum() != 0 || deleted[a->GetIdx()])
      continue;
    float at[3];
    mol.GetCoords(a, at);
    double sum[3] = {at[0], at[1], at[2]};
    unsigned n = 1;
    std::string parents = ParentList(*a);
    for (KTChem::KTAtomBase* b : atoms) {
      // Only dummy-element colour atoms with the same name merge.
      if (b == a || b->GetAtomicNum() != 0 || deleted[b->GetIdx()] || b->GetName() != a->GetName())
        continue;
      float xyz[3];
      mol.GetCoords(b, xyz);
      const double dx = xyz[0] - at[0], dy = xyz[1] - at[1], dz = xyz[2] - at[2];
      // Only strictly nearer than the cutoff.
      if (!(dx * dx + dy * dy + dz * dz < cutoff2))
        continue;
      for (int k = 0; k < 3; ++k)
        sum[k] += xyz[k];
      parents += " + " + ParentList(*b);
      deleted[b->GetIdx()] = true;
      mol.DeleteAtom(b);
      ++n;
    }
    // An atom with no close partner keeps its place and its data.
    if (n == 1)
      continue;
    merged = true;
    a->SetData(KTGetColorParentTag(), parents);
    // The kept atom moves to the mean of itself and the atoms merged into it; partners at x 0 and
    // 1 give x 0.5.
    const float mean[3] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                           static_cast<float>(sum[2] / n)};
    mol.SetCoords(a, mean);
  }
  return merged;
}

unsigned KTGetShapeAtomStrength(const KTShapeQueryBase&, const KTChem::KTAtomBase& atom) {
  // Unset strength reads as 1; the query argument is not consulted.
  return atom.HasData(ShapeStrengthTag()) ? atom.GetData<unsigned>(ShapeStrengthTag()) : 1u;
}

bool KTSetShapeAtomStrength(const KTShapeQueryBase& query, KTChem::KTAtomBase& atom, unsigned strength) {
  // Colour atoms and atoms outside the query's own molecule are refused.
  if (KTIsColorAtom(atom) || atom.GetParent() != &query.GetMolecule())
    return false;
  return atom.SetData(ShapeStrengthTag(), strength);
}

} // namespace KTShape
