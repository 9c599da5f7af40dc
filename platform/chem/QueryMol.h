// The compiled form behind KTSubSearch, shared with the matchers that compile
// several patterns together. Internal to the platform layer.
#pragma once

// First of the RDKit headers: it says whether RDKit was built with a mutex in
// each recursive query, which moves the query molecule within the object, and
// QueryOps.h does not include it itself.
#include <RDGeneral/RDConfig.h>

#include <GraphMol/ROMol.h>
#include <Query/Query.h>

#include <memory>

namespace KTChem {

struct KTQueryMol {
  std::unique_ptr<RDKit::ROMol> mol;
};

using KTAtomQuery = Queries::Query<int, const RDKit::Atom*, true>;

/// Query trees offer their children read-only; replacing or dropping the
/// children of a node needs the list itself, which a derived class may name.
struct KTQueryChildren : KTAtomQuery {
  static CHILD_VECT& Of(KTAtomQuery& query) { return query.*(&KTQueryChildren::d_children); }
};

} // namespace KTChem
