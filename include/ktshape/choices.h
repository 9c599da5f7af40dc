// Overlap functions, start generators and rankings by their short names, as
// the command-line tool and the Python module offer them.
//
//   shape functions:   "exact", "analytic", "grid" (the default), "hermite"
//   colour functions:  "exact" (the default), "analytic", "grid", "none"
//   starts:            "inertial" (the default), "random", "atatom", "subtesk", "asis"
//   rankings:          "tanimotocombo" (the default), "combo", "shape"
#pragma once

#include "ktshape/results.h"
#include "ktshape/shapefunc.h"
#include "ktshape/starts.h"
#include "platform/system/Predicates.h"

#include <functional>
#include <memory>
#include <string>

namespace KTShape {

class KTColorFunc;
class KTColorOptions;

/// A shape function by name with default options; the Hermite expansion goes
/// up to hermiteOrder (0 to KTHermiteMaxOrder). Null for an unknown name or
/// an order out of range.
std::unique_ptr<KTShapeFunc> KTMakeShapeFunc(const std::string& name, unsigned hermiteOrder = 4);
/// A colour function by name with the given options (default: the implicit
/// force field); null for an unknown name (and for "none", which means no
/// colour function).
std::unique_ptr<KTColorFunc> KTMakeColorFunc(const std::string& name);
std::unique_ptr<KTColorFunc> KTMakeColorFunc(const std::string& name, const KTColorOptions& options);
/// The shape function, combined with the colour function unless colour is
/// "none"; null when either name is unknown.
std::unique_ptr<KTOverlapFuncBase> KTMakeOverlapFunc(const std::string& shape, const std::string& color,
                                                     unsigned hermiteOrder = 4);
/// A start generator by name ("atatom" starts at heavy atoms); null for an
/// unknown name.
std::unique_ptr<KTStarts> KTMakeStarts(const std::string& name);

/// The score that ranks overlays: an ordering predicate and the value it
/// orders by.
struct KTRanking {
  std::shared_ptr<const KTSystem::KTBinaryPredicate<KTBestOverlayScore>> better;
  std::function<float(const KTBestOverlayScore&)> value;
};
/// A ranking by name; false, ranking unchanged, for an unknown name.
bool KTMakeRanking(const std::string& name, KTRanking& ranking);

} // namespace KTShape
