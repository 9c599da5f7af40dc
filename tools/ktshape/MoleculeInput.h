// Reading the molecules a command works on, with the checks that turn bad
// input into one clear message.
#pragma once

#include "platform/chem/Molecule.h"

#include <string>

namespace KTShapeTool {

/// Reads the first molecule of a file (all its conformers) as a reference.
/// False with a one-line reason when the file cannot be read, holds no
/// molecule, or its first molecule has no 3-D coordinates or no heavy atom.
bool ReadReference(const std::string& path, KTChem::KTMol& ref, std::string& error);

/// Why a molecule cannot be overlaid ("" when it can): no 3-D coordinates in
/// some conformer, or no heavy atom.
std::string UnusableReason(const KTChem::KTMCMolBase& mol);

} // namespace KTShapeTool
