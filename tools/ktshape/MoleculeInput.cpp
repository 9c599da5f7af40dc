#include "MoleculeInput.h"

#include "CommandLine.h"

#include "platform/chem/Geometry.h"
#include "platform/chem/MolStreams.h"

namespace KTShapeTool {

std::string UnusableReason(const KTChem::KTMCMolBase& mol) {
  bool heavy = false;
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    heavy = heavy || a->GetAtomicNum() > 1;
  if (!heavy)
    return "it has no heavy atoms";
  KTChem::KTMol copy(mol);
  for (KTChem::KTConfBase* conf : copy.GetConfs()) {
    copy.SetActive(conf);
    if (KTChem::KTGetDimensionFromCoords(copy) != 3)
      return copy.NumConfs() > 1 ? "conformer " + std::to_string(conf->GetIdx()) + " has no 3-D coordinates"
                                 : "it has no 3-D coordinates";
  }
  return std::string();
}

bool ReadReference(const std::string& path, KTChem::KTMol& ref, std::string& error) {
  KTChem::ktmolistream in;
  {
    CollectedReports reports;
    if (!in.open(path)) {
      error = "cannot read the reference file: " + reports.Joined();
      return false;
    }
  }
  if (!KTChem::KTReadMolecule(in, ref)) {
    error = "no molecule could be read from the reference file " + path;
    return false;
  }
  const std::string reason = UnusableReason(ref);
  if (!reason.empty()) {
    error = "the reference \"" + ref.GetTitle() + "\" in " + path + " cannot be used: " + reason;
    return false;
  }
  return true;
}

} // namespace KTShapeTool
