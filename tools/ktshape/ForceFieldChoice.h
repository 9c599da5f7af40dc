// The colour force field a command uses, from --ff.
#pragma once

#include "ktshape/color.h"

#include <string>

namespace KTShapeTool {

/// The --ff choices, for help texts.
const char* ForceFieldChoices();

/// Loads a built-in force field by name (implicit, explicit, implicit-norings,
/// explicit-norings) or a CFF file; false with a one-line reason when it
/// cannot be read or defines nothing to perceive or score.
bool LoadForceField(const std::string& choice, KTShape::KTColorForceField& cff, std::string& error);

/// The --ff name of a built-in force field, or "a custom force field" with
/// its title, for messages.
std::string ForceFieldName(const KTShape::KTColorForceField& cff);

} // namespace KTShapeTool
