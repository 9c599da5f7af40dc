// The compiled form behind KTSubSearch, shared with the matchers that compile
// several patterns together. Internal to the platform layer.
#pragma once

// First of the RDKit headers: it says whether RDKit was built with a mutex in
// each recursive query, which moves the query molecule within the object, and
// QueryOps.h does not include it itself.
#include <RDGeneral/RDConfig.h>

#include <GraphMol/ROMol.h>

#include <memory>

namespace KTChem {

struct KTQueryMol {
  std::unique_ptr<RDKit::ROMol> mol;
};

} // namespace KTChem
