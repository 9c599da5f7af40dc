// Molecules the benchmarks share, read once per process.
#pragma once

#include "platform/chem/MolStreams.h"

#include <string>
#include <vector>

namespace KTBench {

/// The drugs of tests/data/drugs.sdf as read (hydrogens as in the file);
/// empty when the file cannot be read.
inline const std::vector<KTChem::KTGraphMol>& Drugs() {
  static const std::vector<KTChem::KTGraphMol> drugs = [] {
    std::vector<KTChem::KTGraphMol> mols;
    KTChem::ktmolistream in;
    if (!in.open(std::string(KTSHAPE_TEST_DATA) + "/drugs.sdf"))
      return mols;
    for (KTChem::KTGraphMol mol; KTChem::KTReadMolecule(in, mol);)
      mols.push_back(mol);
    return mols;
  }();
  return drugs;
}

} // namespace KTBench
