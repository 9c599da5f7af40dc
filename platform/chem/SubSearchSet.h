// SMARTS patterns matched together, sharing the work of their recursive parts.
#pragma once

#include "platform/chem/SubSearch.h"

#include <memory>
#include <vector>

namespace KTChem {

struct KTSubSearchSetData; // compiled patterns and parts (SubSearchSet.cpp)

/// One match of one pattern of a KTSubSearchSet.
struct KTPatternMatch {
  unsigned pattern; ///< index of the pattern, in the order of Add
  KTMatch atoms;    ///< target atoms in the order of the pattern's atoms
};

/// Patterns compiled together to be matched all at once on each molecule.
/// Every distinct recursive part "$(...)" of the patterns, nested ones
/// included, is evaluated once per molecule for every atom, and the patterns
/// read that result; parts that many patterns share (force-field macros) cost
/// once instead of once per pattern and atom. The matches are exactly those
/// of KTSubSearch::Match with unique matches, pattern by pattern. Copies share
/// the compiled patterns; matching is safe from several threads at once.
class KTSubSearchSet {
public:
  KTSubSearchSet();
  KTSubSearchSet(const KTSubSearchSet& other);
  KTSubSearchSet& operator=(const KTSubSearchSet& other);
  ~KTSubSearchSet();

  /// Adds a compiled pattern after the others; false, with nothing added,
  /// when the search is not valid.
  bool Add(const KTSubSearch& search);
  unsigned NumPatterns() const;

  /// Appends every unique match of every pattern on mol to matches: patterns
  /// in the order they were added and, within a pattern, matches in the order
  /// KTSubSearch::Match gives them.
  void Match(const KTMolBase& mol, std::vector<KTPatternMatch>& matches) const;

private:
  std::shared_ptr<KTSubSearchSetData> data_;
};

} // namespace KTChem
