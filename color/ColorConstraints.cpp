// Constraint data on colour atoms: a radius (Angstrom) within which a
// matching feature is required, and optionally the user's text for it.
#include "ktshape/coloratoms.h"

#include "platform/system/Throw.h"

namespace KTShape {

using KTChem::KTAtomBase;

// The tag is looked up on the first call only; the static keeps the value for every later call.
unsigned KTGetConstraintStringTag() {
  static const unsigned tag = KTSystem::KTGetTag("constraint_string");
  return tag;
}

unsigned KTGetConstraintRadiusTag() {
  static const unsigned tag = KTSystem::KTGetTag("constraint_radius");
  return tag;
}

// An atom counts as a constraint only when a radius is stored; user text alone does not make one.
bool KTIsConstraintAtom(const KTAtomBase* atom) {
  return atom != nullptr && atom->HasData(KTGetConstraintRadiusTag());
}

bool KTIsUserDefinedConstraint(const KTAtomBase* atom) {
  return atom != nullptr && atom->HasData(KTGetConstraintStringTag());
}

// Both entries are removed, so neither the radius nor the user text survives; a null atom is
// ignored.
void KTClearConstraintAtom(KTAtomBase* atom) {
  if (atom == nullptr)
    return;
  atom->DeleteData(KTGetConstraintRadiusTag());
  atom->DeleteData(KTGetConstraintStringTag());
}

// Only atoms that KTIsColorAtom accepts take a radius; any other atom, null included, gets a
// warning and false, and nothing is stored.
bool KTSetConstraintRadius(KTAtomBase* atom, float radius) {
  if (!KTIsColorAtom(atom)) {
    KTSystem::KTThrow::Warning("Can't set constraint radius on non-color atom.");
    return false;
  }
  return atom->SetData(KTGetConstraintRadiusTag(), radius);
}

bool KTSetConstraintString(KTAtomBase* atom, const std::string& text) {
  if (!KTIsColorAtom(atom)) {
    KTSystem::KTThrow::Warning("Can't set constraint string on non-color atom.");
    return false;
  }
  return atom->SetData(KTGetConstraintStringTag(), text);
}

// Clearing first drops any earlier user text, so the atom ends as a constraint with a radius only,
// and KTIsUserDefinedConstraint then returns false.
bool KTSetConstraintAtom(KTAtomBase* atom, float radius) {
  KTClearConstraintAtom(atom);
  return KTSetConstraintRadius(atom, radius);
}

bool KTSetConstraintAtom(KTAtomBase* atom, const std::string& text, float radius) {
  // The string is stored only when the radius succeeded; nothing is cleared first, so if the
  // string fails, the new radius stays.
  return KTSetConstraintRadius(atom, radius) && KTSetConstraintString(atom, text);
}

float KTGetConstraintRadius(const KTAtomBase* atom) {
  // A null atom or a non-constraint atom gives a warning and 0, so a result of 0 may also mean
  // failure.
  if (!KTIsConstraintAtom(atom)) {
    KTSystem::KTThrow::Warning("Can't get constraint radius from non-constraint atom.");
    return 0.0f;
  }
  return atom->GetData<float>(KTGetConstraintRadiusTag());
}

std::string KTGetConstraintString(const KTAtomBase* atom) {
  // Without stored text this gives a warning and an empty string.
  if (!KTIsUserDefinedConstraint(atom)) {
    KTSystem::KTThrow::Warning("Need user defined constraint to retrieve string.");
    return std::string();
  }
  return atom->GetData<std::string>(KTGetConstraintStringTag());
}

} // namespace KTShape
