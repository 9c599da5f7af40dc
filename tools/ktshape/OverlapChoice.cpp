#include "OverlapChoice.h"

#include "ktshape/analytic.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/hermite.h"
#include "ktshape/overlapfunc.h"
#include "platform/chem/Molecule.h"

namespace KTShapeTool {

namespace {

/// The Hermite order of --hermite-order (default 4); false with a one-line
/// reason for anything but a whole number from 0 to 30.
bool HermiteOrder(const Arguments& args, unsigned& order, std::string& error) {
  const std::string text = args.Get("--hermite-order", "4");
  const bool digits = !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(text) > KTShape::KTHermiteMaxOrder) {
    error = "bad --hermite-order \"" + text + "\" (use a whole number from 0 to 30)";
    return false;
  }
  order = static_cast<unsigned>(std::stoul(text));
  return true;
}

std::unique_ptr<KTShape::KTShapeFunc> MakeHermiteShape(const Arguments& args, std::string& error) {
  unsigned order = 4;
  if (!HermiteOrder(args, order, error))
    return nullptr;
  KTShape::KTHermiteOptions hermite;
  hermite.SetNPolyMax(order);
  return std::make_unique<KTShape::KTHermiteShapeFunc>(KTShape::KTShapeOptions(), hermite, hermite);
}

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
  return {{"--shape-func", "exact|analytic|grid|hermite", "shape overlap function (default grid)"},
          {"--hermite-order", "N", "largest order of the Hermite expansion, 0 to 30 (default 4)"},
          {"--color-func", "exact|analytic|grid|none", "colour overlap function (default exact)"},
          {"--shape-only", "", "score shape alone (the same as --color-func none)"}};
}

std::unique_ptr<KTShape::KTOverlapFuncBase> MakeOverlapFunction(const Arguments& args, std::string& error) {
  const std::string shapeKind = args.Get("--shape-func", "grid");
  const std::string colorKind = args.Has("--shape-only") ? "none" : args.Get("--color-func", "exact");
  if (shapeKind != "hermite" && args.Has("--hermite-order")) {
    error = "--hermite-order needs --shape-func hermite";
    return nullptr;
  }
  std::unique_ptr<KTShape::KTShapeFunc> shape =
      shapeKind == "hermite" ? MakeHermiteShape(args, error) : MakeShape(shapeKind);
  if (!shape) {
    if (error.empty())
      error = "unknown --shape-func \"" + shapeKind + "\" (use exact, analytic, grid or hermite)";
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
