/*
 * Reads the reference molecule and applies the overlay usability check, turning each kind of
 * failure into a single message that names the file.
 */
#include "MoleculeInput.h"

#include "CommandLine.h"

#include "ktshape/prepareddb.h"
#include "platform/chem/MolStreams.h"

namespace KTShapeTool {

// Delegates to the library's check; an empty result is the only sign that the molecule can be
// overlaid.
std::string UnusableReason(const KTChem::KTMCMolBase& mol) { return KTShape::KTUnusableForOverlay(mol); }

bool ReadReference(const std::string& path, KTChem::KTMol& ref, std::string& error) {
  KTChem::ktmolistream in;
  {
    // The reports live only in this scope, so the error holds just what open reported.
    CollectedReports reports;
    if (!in.open(path)) {
      error = "cannot read the reference file: " + reports.Joined();
      return false;
    }
  }
  // Only the first molecule is taken; any later ones in the file are ignored.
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
