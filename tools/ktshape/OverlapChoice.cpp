/*
 * Turns command-line choices into library objects: the overlap function (--shape-func,
 * --color-func, --shape-only, --hermite-order), the start generator, the ranking and --max-steps.
 * MakeOverlaySettings builds them in that order, stops at the first bad choice and leaves its
 * one-line reason in error. The option lists feed the help texts.
 */
#include "OverlapChoice.h"

#include "ktshape/choices.h"
#include "ktshape/hermite.h"

namespace KTShapeTool {

namespace {

/// The Hermite order of --hermite-order (default 4); false with a one-line
/// reason for anything but a whole number from 0 to 30.
bool HermiteOrder(const Arguments& args, unsigned& order, std::string& error) {
  const std::string text = args.Get("--hermite-order", "4");
  // Allowing at most two digits keeps std::stoul from throwing or overflowing. "", "-1", "4.5" and
  // "007" all fail this test, while "12" passes on to the range check.
  const bool digits = !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(text) > KTShape::KTHermiteMaxOrder) {
    error = "bad --hermite-order \"" + text + "\" (use a whole number from 0 to 30)";
    return false;
  }
  order = static_cast<unsigned>(std::stoul(text));
  return true;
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
  // --shape-only wins over any --color-func given alongside it.
  const std::string colorKind = args.Has("--shape-only") ? "none" : args.Get("--color-func", "exact");
  // An order given with another shape function is rejected rather than silently ignored.
  if (shapeKind != "hermite" && args.Has("--hermite-order")) {
    error = "--hermite-order needs --shape-func hermite";
    return nullptr;
  }
  // Stays 4 unless hermite is chosen, in which case HermiteOrder reads it, with 4 still the
  // default.
  unsigned order = 4;
  if (shapeKind == "hermite" && !HermiteOrder(args, order, error))
    return nullptr;
  // The result here serves only as a test of the shape name, so a bad shape name gets its own
  // message. A null result from KTMakeOverlapFunc below is then blamed on the colour name.
  if (!KTShape::KTMakeShapeFunc(shapeKind, order)) {
    error = "unknown --shape-func \"" + shapeKind + "\" (use exact, analytic, grid or hermite)";
    return nullptr;
  }
  std::unique_ptr<KTShape::KTOverlapFuncBase> function = KTShape::KTMakeOverlapFunc(shapeKind, colorKind, order);
  if (!function)
    error = "unknown --color-func \"" + colorKind + "\" (use exact, analytic, grid or none)";
  return function;
}

const char* StartsChoices() { return "inertial|random|atatom|subtesk|asis"; }

// A null result from the library means an unknown name; the message lists the names StartsChoices
// gives.
std::unique_ptr<KTShape::KTStarts> MakeStarts(const std::string& kind, std::string& error) {
  std::unique_ptr<KTShape::KTStarts> starts = KTShape::KTMakeStarts(kind);
  if (!starts)
    error = "unknown --starts \"" + kind + "\" (use inertial, random, atatom, subtesk or asis)";
  return starts;
}

// On an unknown name only error is set; ranking is left as the library left it.
bool MakeRanking(const std::string& rank, KTShape::KTRanking& ranking, std::string& error) {
  if (KTShape::KTMakeRanking(rank, ranking))
    return true;
  error = "unknown --rank \"" + rank + "\" (use tanimotocombo, combo or shape)";
  return false;
}

std::vector<OptionSpec> OverlaySearchOptions() {
  return {{"--starts", StartsChoices(), "starting orientations (default inertial)"},
          {"--max-steps", "N", "optimiser iterations per start (default 200)"},
          {"--rank", "tanimotocombo|combo|shape", "score that ranks overlays (default tanimotocombo)"}};
}

bool MakeOverlaySettings(const Arguments& args, KTShape::KTOverlayOptions& options, KTShape::KTRanking& ranking,
                         std::string& error) {
  // Each builder has already written its reason into error, so a failure just returns false.
  std::unique_ptr<KTShape::KTOverlapFuncBase> function = MakeOverlapFunction(args, error);
  if (!function)
    return false;
  std::unique_ptr<KTShape::KTStarts> starts = MakeStarts(args.Get("--starts", "inertial"), error);
  if (!starts)
    return false;
  options.SetOverlapFunc(*function);
  options.SetStarts(*starts);
  // Without --max-steps, the options keep their own optimiser step count.
  if (args.Has("--max-steps")) {
    // Collects whatever the library reports while parsing the value, for the message.
    CollectedReports reports;
    // The text is passed through unparsed to the library's "-maxSteps" option, so the library
    // decides what counts as valid.
    if (!options.SetFromString("-maxSteps", args.Get("--max-steps"))) {
      error = "bad --max-steps: " + reports.Joined();
      return false;
    }
  }
  // The ranking is chosen last, so on failure options are already filled in but the caller gets
  // false.
  return MakeRanking(args.Get("--rank", "tanimotocombo"), ranking, error);
}

} // namespace KTShapeTool
