// The overlap function a command uses, from --shape-func, --color-func and
// --shape-only.
#pragma once

#include "CommandLine.h"

#include "ktshape/choices.h"
#include "ktshape/overlay.h"
#include "ktshape/results.h"
#include "ktshape/shapefunc.h"
#include "ktshape/starts.h"

#include <functional>

#include <memory>
#include <string>

namespace KTShapeTool {

/// The options every comparing command takes for its overlap function.
std::vector<OptionSpec> OverlapFunctionOptions();

/// Builds the function the arguments ask for; null with a one-line reason
/// for a choice that does not exist or is not available.
std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const Arguments& args, std::string& error);

/// The start generators by name, for help texts.
const char* StartsChoices();
/// The start generator of --starts; null with a one-line reason for an
/// unknown name.
std::unique_ptr<KTShape::KTStarts> MakeStarts(const std::string& kind, std::string& error);

/// The ranking of --rank; false with a one-line reason for an unknown name.
bool MakeRanking(const std::string& rank, KTShape::KTRanking& ranking, std::string& error);

/// --starts, --max-steps and --rank: the options of the commands that
/// optimise overlays.
std::vector<OptionSpec> OverlaySearchOptions();

/// Overlay options and ranking from the arguments of such a command (function,
/// starts, --max-steps, --rank); false with a one-line reason.
bool MakeOverlaySettings(const Arguments& args, KTShape::KTOverlayOptions& options, KTShape::KTRanking& ranking,
                         std::string& error);

} // namespace KTShapeTool
