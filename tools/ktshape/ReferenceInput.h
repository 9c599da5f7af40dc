// The reference of the comparing commands (score --ref, overlay --ref,
// screen --query): the first molecule of a molecule file, or the shape query
// of a query file (.sq, .sq.gz, .asq, .asq.gz), and the overlay onto it.
#pragma once

#include "ktshape/overlay.h"
#include "ktshape/query.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Molecule.h"

#include <memory>
#include <string>

namespace KTShapeTool {

/// True for the names the tool reads and writes as shape queries.
bool IsQueryFile(const std::string& path);

/// Reads a query file; false with a one-line reason when it cannot be read or
/// holds nothing to compare with.
bool ReadQueryFile(const std::string& path, KTShape::KTShapeQuery& query, std::string& error);

/// A molecule (all conformers, prepared for overlap) or a shape query.
struct Reference {
  bool isQuery = false;
  KTChem::KTMol molecule;
  KTShape::KTShapeQuery query;
};

/// Reads the reference a command names, by file type; false with a one-line
/// reason.
bool ReadReference(const std::string& path, Reference& ref, std::string& error);

/// Makes the reference the function's: the molecule's first conformer or the
/// query. False with a one-line reason when the function refuses it.
bool SetupFunctionRef(KTShape::KTOverlapFuncBase& function, const Reference& ref, std::string& error);

/// RefConfIdx of scores against the reference: the molecule's first
/// conformer, 0 for a query.
unsigned ReferenceConfIdx(const Reference& ref);

/// Overlays onto every conformer of a reference molecule, or onto a query.
/// One per thread, like the library's overlays.
class ReferenceOverlay {
public:
  /// False with a one-line reason when the reference cannot be used.
  bool Setup(const KTShape::KTOverlayOptions& options, const Reference& ref, std::string& error);
  /// After a successful Setup only. Result sets with RefConfIdx set (0 for a
  /// query); the caller owns the iterator.
  KTSystem::KTIterBase<KTShape::KTBestOverlayResults>* Overlay(const KTChem::KTMCMolBase& fit);
  bool BestOverlay(KTShape::KTBestOverlayScore& best, const KTChem::KTMCMolBase& fit,
                   const KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore>& better);

private:
  std::unique_ptr<KTShape::KTMultiRefOverlay> molecule_;
  std::unique_ptr<KTShape::KTOverlay> query_;
};

} // namespace KTShapeTool
