#include "ReferenceInput.h"

#include "CommandLine.h"
#include "MoleculeInput.h"

#include "ktshape/prep.h"
#include "ktshape/queryio.h"

#include <cmath>

namespace KTShapeTool {

namespace {

// The text form keeps six decimals, so a carbon Gaussian written there reads
// back with a width a few 1e-7 off the carbon width; the grid shape function
// refuses references whose Gaussians are not all carbon-wide. Widths that
// equal the carbon width at that precision are made exact again.
void RestoreCarbonWidths(KTShape::KTShapeQuery& query) {
  const double carbon = KTShape::KTShapeOptions().GetCarbonWidth();
  std::unique_ptr<KTSystem::KTIterBase<KTSystem::KTGaussianBase>> it(query.GetShapeGaussians());
  for (; it && it->IsValid(); it->Next())
    if (std::fabs(it->Current().GetWidth() - carbon) < 1e-6)
      it->Current().SetWidth(carbon);
}

} // namespace

bool IsQueryFile(const std::string& path) { return KTShape::KTIsReadableShapeQuery(path); }

bool ReadQueryFile(const std::string& path, KTShape::KTShapeQuery& query, std::string& error) {
  CollectedReports reports;
  if (!KTShape::KTReadShapeQuery(path.c_str(), query)) {
    error = "cannot read the query file " + path + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  if (query.IsEmpty()) {
    error = "the query file " + path + " holds no shape or colour to compare with";
    return false;
  }
  RestoreCarbonWidths(query);
  return true;
}

bool ReadReference(const std::string& path, Reference& ref, std::string& error) {
  ref.isQuery = IsQueryFile(path);
  if (ref.isQuery)
    return ReadQueryFile(path, ref.query, error);
  if (!ReadReference(path, ref.molecule, error))
    return false;
  KTShape::KTOverlapPrep().Prep(ref.molecule);
  return true;
}

bool SetupFunctionRef(KTShape::KTOverlapFuncBase& function, const Reference& ref, std::string& error) {
  CollectedReports reports;
  if (ref.isQuery ? function.SetupRef(ref.query) : function.SetupRef(KTChem::KTGraphMol(ref.molecule)))
    return true;
  error = "cannot use the reference: " + reports.Joined();
  return false;
}

unsigned ReferenceConfIdx(const Reference& ref) { return ref.isQuery ? 0u : ref.molecule.GetActive().GetIdx(); }

bool ReferenceOverlay::Setup(const KTShape::KTOverlayOptions& options, const Reference& ref, std::string& error) {
  molecule_.reset();
  query_.reset();
  CollectedReports reports;
  bool ok = false;
  if (ref.isQuery) {
    query_ = std::make_unique<KTShape::KTOverlay>(options);
    ok = query_->SetupRef(ref.query);
  } else {
    molecule_ = std::make_unique<KTShape::KTMultiRefOverlay>(options);
    ok = molecule_->SetupRef(ref.molecule);
  }
  if (!ok)
    error = "cannot use the reference: " + reports.Joined();
  return ok;
}

KTSystem::KTIterBase<KTShape::KTBestOverlayResults>* ReferenceOverlay::Overlay(const KTChem::KTMCMolBase& fit) {
  return query_ ? query_->Overlay(fit) : molecule_->Overlay(fit);
}

bool ReferenceOverlay::BestOverlay(KTShape::KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                                   const KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore>& better) {
  return query_ ? query_->BestOverlay(best, fit, better) : molecule_->BestOverlay(best, fit, better);
}

} // namespace KTShapeTool
