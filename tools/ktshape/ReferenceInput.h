// The reference of the comparing commands (score --ref, overlay --ref,
// screen --query): the first molecule of a molecule file, or the shape query
// of a query file (.sq, .sq.gz, .asq, .asq.gz), and the overlay onto it.
#pragma once

#include "ktshape/streaming.h"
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

/// Reads the reference a command names, by file type; false with a one-line
/// reason.
bool ReadReference(const std::string& path, KTShape::KTScreenReference& ref, std::string& error);

/// Makes the reference the function's: the molecule's first conformer or the
/// query. False with a one-line reason when the function refuses it.
bool SetupFunctionRef(KTShape::KTOverlapFuncBase& function, const KTShape::KTScreenReference& ref, std::string& error);

/// RefConfIdx of scores against the reference: the molecule's first
/// conformer, 0 for a query.
unsigned ReferenceConfIdx(const KTShape::KTScreenReference& ref);

} // namespace KTShapeTool
