#include "OverlapChoice.h"

#include "ktshape/analytic.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/overlapfunc.h"
#include "platform/chem/Molecule.h"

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

namespace {

class IsHeavyAtom : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  bool operator()(const KTChem::KTAtomBase& atom) const override { return atom.GetAtomicNum() > 1; }
  IsHeavyAtom* CreateCopy() const override { return new IsHeavyAtom(*this); }
};

class HighestShapeTanimoto : public KTSystem::KTBinaryPredicate<KTShape::KTBestOverlayScore> {
public:
  bool operator()(const KTShape::KTBestOverlayScore& a, const KTShape::KTBestOverlayScore& b) const override {
    return a.GetShapeTanimoto() > b.GetShapeTanimoto();
  }
  HighestShapeTanimoto* CreateCopy() const override { return new HighestShapeTanimoto(*this); }
};

} // namespace

const char* StartsChoices() { return "inertial|random|atatom|subtesk|asis"; }

std::unique_ptr<KTShape::KTStarts> MakeStarts(const std::string& kind, std::string& error) {
  if (kind == "inertial")
    return std::make_unique<KTShape::KTInertialStarts>();
  if (kind == "random")
    return std::make_unique<KTShape::KTRandomStarts>();
  if (kind == "atatom")
    return std::make_unique<KTShape::KTAtAtomStarts>(IsHeavyAtom());
  if (kind == "subtesk")
    return std::make_unique<KTShape::KTSubteskStarts>();
  if (kind == "asis")
    return std::make_unique<KTShape::KTAsIsStarts>();
  error = "unknown --starts \"" + kind + "\" (use inertial, random, atatom, subtesk or asis)";
  return nullptr;
}

bool MakeRanking(const std::string& rank, Ranking& ranking, std::string& error) {
  if (rank == "tanimotocombo") {
    ranking.better = std::make_unique<KTShape::KTHighestTanimotoCombo>();
    ranking.value = [](const KTShape::KTBestOverlayScore& s) { return s.GetTanimotoCombo(); };
  } else if (rank == "combo") {
    ranking.better = std::make_unique<KTShape::KTHighestComboScore>();
    ranking.value = [](const KTShape::KTBestOverlayScore& s) { return s.GetComboScore(); };
  } else if (rank == "shape") {
    ranking.better = std::make_unique<HighestShapeTanimoto>();
    ranking.value = [](const KTShape::KTBestOverlayScore& s) { return s.GetShapeTanimoto(); };
  } else {
    error = "unknown --rank \"" + rank + "\" (use tanimotocombo, combo or shape)";
    return false;
  }
  return true;
}

std::vector<OptionSpec> OverlaySearchOptions() {
  return {{"--starts", StartsChoices(), "starting orientations (default inertial)"},
          {"--max-steps", "N", "optimiser iterations per start (default 200)"},
          {"--rank", "tanimotocombo|combo|shape", "score that ranks overlays (default tanimotocombo)"}};
}

bool MakeOverlaySettings(const Arguments& args, KTShape::KTOverlayOptions& options, Ranking& ranking,
                         std::string& error) {
  std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(args, error);
  if (!function)
    return false;
  std::unique_ptr<KTShape::KTStarts> starts = MakeStarts(args.Get("--starts", "inertial"), error);
  if (!starts)
    return false;
  options.SetOverlapFunc(*function);
  options.SetStarts(*starts);
  if (args.Has("--max-steps")) {
    CollectedReports reports;
    if (!options.SetFromString("-maxSteps", args.Get("--max-steps"))) {
      error = "bad --max-steps: " + reports.Joined();
      return false;
    }
  }
  return MakeRanking(args.Get("--rank", "tanimotocombo"), ranking, error);
}

} // namespace KTShapeTool
