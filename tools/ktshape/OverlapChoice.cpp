#include "OverlapChoice.h"

namespace KTShapeTool {

std::vector<OptionSpec> OverlapFunctionOptions() {
  return {{"--shape-func", "exact|analytic|grid", "shape overlap function (default exact)"},
          {"--color-func", "exact|analytic|grid|none", "colour overlap function (default none)"},
          {"--shape-only", "", "score shape alone (the same as --color-func none)"}};
}

std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const Arguments& args, std::string& error) {
  const std::string shape = args.Get("--shape-func", "exact");
  const std::string color = args.Has("--shape-only") ? "none" : args.Get("--color-func", "none");
  if (shape != "exact" && shape != "analytic" && shape != "grid") {
    error = "unknown --shape-func \"" + shape + "\" (use exact, analytic or grid)";
    return nullptr;
  }
  if (color != "none" && color != "exact" && color != "analytic" && color != "grid") {
    error = "unknown --color-func \"" + color + "\" (use exact, analytic, grid or none)";
    return nullptr;
  }
  if (shape != "exact") {
    error = "--shape-func " + shape + " is not available in this version; use --shape-func exact";
    return nullptr;
  }
  if (color != "none") {
    error = "--color-func " + color + " is not available in this version; use --color-func none";
    return nullptr;
  }
  return std::make_unique<KTShape::KTExactShapeFunc>();
}

} // namespace KTShapeTool
