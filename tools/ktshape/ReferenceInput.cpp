/*
 * Reads a command's reference either as a shape query file or as a molecule, and hands it to
 * overlap functions. A path is treated as a query when KTIsReadableShapeQuery accepts it.
 * ReadReference sets isQuery and fills query or molecule, and SetupFunctionRef and
 * ReferenceConfIdx later branch on that flag.
 */
#include "ReferenceInput.h"

#include "CommandLine.h"
#include "MoleculeInput.h"

#include "ktshape/prep.h"
#include "ktshape/queryio.h"

namespace KTShapeTool {

bool IsQueryFile(const std::string& path) { return KTShape::KTIsReadableShapeQuery(path); }

bool ReadQueryFile(const std::string& path, KTShape::KTShapeQuery& query, std::string& error) {
  CollectedReports reports;
  if (!KTShape::KTReadShapeQuery(path.c_str(), query)) {
    error = "cannot read the query file " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  // A query with no shape or colour is rejected even though it was read successfully.
  if (query.IsEmpty()) {
    error = "the query file " + path + " holds no shape or colour to compare with";
    return false;
  }
  // Called only after a successful, non-empty read.
  KTShape::KTRestoreCarbonWidths(query);
  return true;
}

bool ReadReference(const std::string& path, KTShape::KTScreenReference& ref, std::string& error) {
  ref.isQuery = IsQueryFile(path);
  if (ref.isQuery)
    return ReadQueryFile(path, ref.query, error);
  if (!ReadReference(path, ref.molecule, error))
    return false;
  // Molecule references are prepared for overlap after reading. Query references are not.
  KTShape::KTOverlapPrep().Prep(ref.molecule);
  return true;
}

bool SetupFunctionRef(KTShape::KTOverlapFuncBase& function, const KTShape::KTScreenReference& ref, std::string& error) {
  CollectedReports reports;
  // A molecule reference is passed as a KTGraphMol built from the stored molecule.
  if (ref.isQuery ? function.SetupRef(ref.query) : function.SetupRef(KTChem::KTGraphMol(ref.molecule)))
    return true;
  error = "cannot use the reference: " + reports.Joined();
  return false;
}

// A query has no conformers, so it reports index 0.
unsigned ReferenceConfIdx(const KTShape::KTScreenReference& ref) { return ref.isQuery ? 0u : ref.molecule.GetActive().GetIdx(); }

} // namespace KTShapeTool
