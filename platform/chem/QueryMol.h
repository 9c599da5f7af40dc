// The compiled form behind KTSubSearch, shared with the matchers that compile
// several patterns together. Internal to the platform layer.
#pragma once

// First of the RDKit headers: it says whether RDKit was built with a mutex in
// each recursive query, which moves the query molecule within the object, and
// QueryOps.h does not include it itself.
#include <RDGeneral/RDConfig.h>

#include <GraphMol/ROMol.h>

#include <memory>
#include <vector>

namespace KTChem {

struct KTQueryMol {
  std::unique_ptr<RDKit::ROMol> mol;
  // Each "$(...)" of the text compiled once more on its own, with its nested
  // parts replaced by any-atom, so that hydrogen expressions can be looked
  // for part by part.
  std::vector<std::unique_ptr<RDKit::ROMol>> recursiveParts;
};

} // namespace KTChem
