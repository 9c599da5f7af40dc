// Stable sorting: elements that compare equal keep their input order, which
// is what makes rankings reproducible (ties keep database order).
#pragma once

#include <algorithm>

namespace KTSystem {

/// Stable merge sort of [first, last) by less(a, b).
template <class Iterator, class Less> void hanoisort(Iterator first, Iterator last, Less less) {
  std::stable_sort(first, last, less);
}

} // namespace KTSystem
