// The overlap function a command uses, from --shape-func, --color-func and
// --shape-only.
#pragma once

#include "CommandLine.h"

#include "ktshape/shapefunc.h"

#include <memory>
#include <string>

namespace KTShapeTool {

/// The options every comparing command takes for its overlap function.
std::vector<OptionSpec> OverlapFunctionOptions();

/// Builds the function the arguments ask for; null with a one-line reason
/// for a choice that does not exist or is not available.
std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const Arguments& args, std::string& error);

} // namespace KTShapeTool
