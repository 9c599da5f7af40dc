// The compact string that stands in for a molecule's colour atoms while it is
// stored: "name;type;parents" pieces joined by ":", then "|self|selfAll" per
// conformer. Parents are atom identifiers, so the string stays valid only as
// long as the molecule's other atoms keep their order.
#include "ktshape/coloratoms.h"

#include "color/ColorAtomFrames.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

namespace KTShape {

using KTChem::KTMCMolBase;
using KTChem::KTMolBase;

namespace {

// Values are written for every conformer or for none: a conformer without a
// cache must not come back with a cached self colour of 0.
std::string SelfColorFields(const KTMolBase& mol) {
  const std::vector<KTConstColorAtomFrame> frames = KTGetColorAtomFrames(mol);
  for (const KTConstColorAtomFrame& frame : frames)
    if (!KTHasSelfColor(*frame.cache))
      return std::string();
  std::string fields;
  for (const KTConstColorAtomFrame& frame : frames)
    fields +=
        KTSystem::KTFormat("|%f|%f", KTGetSelfColor(*frame.cache, false), KTGetSelfColor(*frame.cache, true));
  return fields;
}

void RestoreSelfColor(KTMolBase& mol, const std::vector<std::string>& fields) {
  const std::vector<KTColorAtomFrame> frames = KTGetColorAtomFrames(mol);
  if (fields.size() != 2 * frames.size() + 1)
    return;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    float self = 0.0f, selfAll = 0.0f;
    if (KTSystem::KTStringToNumber(fields[2 * k + 1], self) &&
        KTSystem::KTStringToNumber(fields[2 * k + 2], selfAll))
      KTStoreSelfColor(*frames[k].cache, self, selfAll);
  }
}

// Adds the colour atoms of the pieces that read as "name;type;parents";
// returns how many. Type 0 is kept: a colour atom added by hand may carry it.
unsigned RestoreColorAtoms(KTMolBase& mol, const std::string& atoms) {
  unsigned count = 0;
  for (const std::string& piece : KTSystem::KTTokenize(atoms, ":")) {
    const std::vector<std::string> fields = KTSystem::KTTokenize(piece, ";");
    unsigned type = 0;
    if (fields.size() != 3 || !KTSystem::KTStringToNumber(fields[1], type)) {
      KTSystem::KTThrow::Warning("Corrupted Color atom data on %s.", mol.GetTitle().c_str());
      continue;
    }
    // Placed from the parents below, once all atoms are back.
    KTAddColorAtomWithoutCoords(mol, type, fields[0], fields[2]);
    ++count;
  }
  return count;
}

} // namespace

unsigned KTGenerateColorString(const KTMolBase& mol, std::string& text) {
  text.clear();
  unsigned count = 0;
  if (KTHasColorAtoms(mol))
    for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
      if (KTIsColorAtom(atom)) {
        text += (count++ == 0 ? "" : ":") + atom->GetName() + ";" +
                std::to_string(KTGetAtomColorType(*atom)) + ";" +
                atom->GetData<std::string>(KTGetColorParentTag());
      }
  text += SelfColorFields(mol);
  return count;
}

unsigned KTGenerateColorString(const KTMCMolBase& mol, std::string& text) {
  return KTGenerateColorString(static_cast<const KTMolBase&>(mol), text);
}

unsigned KTCompressColorAtoms(KTMolBase& mol) {
  std::string text;
  const unsigned count = KTGenerateColorString(mol, text);
  mol.SetData(KTGetColorStringTag(), text);
  KTRemoveColorAtoms(mol);
  return count;
}

unsigned KTCompressColorAtoms(KTMCMolBase& mol) { return KTCompressColorAtoms(static_cast<KTMolBase&>(mol)); }

unsigned KTUncompressColorAtoms(KTMolBase& mol) {
  const char* title = mol.GetTitle().c_str();
  if (!KTHasCompressedColorAtoms(mol)) {
    KTSystem::KTThrow::Warning("No color data in KTUncompressColorAtoms for %s.", title);
    return 0;
  }
  const std::vector<std::string> fields =
      KTSystem::KTSplitKeepEmpty(mol.GetData<std::string>(KTGetColorStringTag()), '|');
  if (fields.size() > 1)
    RestoreSelfColor(mol, fields);
  const unsigned count = RestoreColorAtoms(mol, fields.front());
  mol.SetData(KTGetColorMolTag(), count > 0);
  KTAssignColorAtomID(mol);
  if (!KTSetCoordsFromColorParents(mol)) {
    KTRemoveColorAtoms(mol);
    KTSystem::KTThrow::Warning("Failed to set color atom coordinates for %s.", title);
    return 0;
  }
  KTDeleteCompressedColorAtoms(mol);
  return count;
}

unsigned KTUncompressColorAtoms(KTMCMolBase& mol) {
  return KTUncompressColorAtoms(static_cast<KTMolBase&>(mol));
}

bool KTDeleteCompressedColorAtoms(KTMolBase& mol) { return mol.DeleteData(KTGetColorStringTag()); }

} // namespace KTShape
