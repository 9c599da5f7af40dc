#include "OverlapChoice.h"

#include "ktshape/analytic.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/overlapfunc.h"

namespace KTShapeTool {

namespace {

std::unique_ptr<KTShape::KTShapeFunc> MakeShape(const std::string& kind) {
  const KTShape::KTShapeOptions options;
  if (kind == "exact")
    return std::make_unique<KTShape::KTExactShapeFunc>(options);
  if (kind == "analytic")
    return std::make_unique<KTShape::KTAnalyticShapeFunc>(options);
  if (kind == "grid")
    return std::make_unique<KTShape::KTGridShapeFunc>(options);
  return nullptr;
}

std::unique_ptr<KTShape::KTColorFunc> MakeColor(const std::string& kind) {
  const KTShape::KTColorOptions options;
  if (kind == "exact")
    return std::make_unique<KTShape::KTExactColorFunc>(options);
  if (kind == "analytic")
    return std::make_unique<KTShape::KTAnalyticColorFunc>(options);
  if (kind == "grid")
    return std::make_unique<KTShape::KTGridColorFunc>(options);
  return nullptr;
}

} // namespace

std::vector<OptionSpec> OverlapFunctionOptions() {
  return {{"--shape-func", "exact|analytic|grid", "shape overlap function (default grid)"},
          {"--color-func", "exact|analytic|grid|none", "colour overlap function (default exact)"},
          {"--shape-only", "", "score shape alone (the same as --color-func none)"}};
}

std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const Arguments& args, std::string& error) {
  const std::string shapeKind = args.Get("--shape-func", "grid");
  const std::string colorKind = args.Has("--shape-only") ? "none" : args.Get("--color-func", "exact");
  std::unique_ptr<KTShape::KTShapeFunc> shape = MakeShape(shapeKind);
  if (!shape) {
    error = "unknown --shape-func \"" + shapeKind + "\" (use exact, analytic or grid)";
    return nullptr;
  }
  if (colorKind == "none")
    return shape;
  std::unique_ptr<KTShape::KTColorFunc> color = MakeColor(colorKind);
  if (!color) {
    error = "unknown --color-func \"" + colorKind + "\" (use exact, analytic, grid or none)";
    return nullptr;
  }
  return std::make_unique<KTShape::KTOverlapFunc>(*shape, *color);
}

} // namespace KTShapeTool
