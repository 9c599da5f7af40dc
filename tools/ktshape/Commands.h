// The subcommands of the ktshape tool.
#pragma once

#include "CommandLine.h"

namespace KTShapeTool {

const Command& FeaturesCommand();
const Command& ScoreCommand();
const Command& OverlayCommand();
const Command& ScreenCommand();
const Command& QueryCommand();
const Command& PropertiesCommand();
const Command& ClusterCommand();
const Command& PrepareCommand();
const Command& MergeCommand();

} // namespace KTShapeTool
