// An in-memory database of multi-conformer molecules read from a molecule
// stream, addressed by position.
#pragma once

#include "platform/chem/Molecule.h"

#include <memory>
#include <vector>

namespace KTChem {

class ktmolistream;

/// Every molecule of a stream, conformers grouped as the stream groups them
/// (consecutive records with the same title and connection table), held in
/// memory in file order; index i is the i-th molecule. Not thread-safe.
class KTMolDatabase {
public:
  KTMolDatabase();
  ~KTMolDatabase();
  KTMolDatabase(const KTMolDatabase&) = delete;
  KTMolDatabase& operator=(const KTMolDatabase&) = delete;

  /// Reads the stream from its current position to its end, replacing what
  /// was held. False, and nothing held, after a KTThrow error when the stream
  /// is not open or a read error cut the file short (records the stream
  /// skipped as unusable are reported by the stream and leave no gap).
  bool Open(ktmolistream& in);
  /// Number of molecules: valid indices are 0 to GetMaxMolIdx() - 1.
  unsigned GetMaxMolIdx() const { return static_cast<unsigned>(mols_.size()); }
  /// Copies molecule idx with all its conformers into mol. False, with mol
  /// unchanged, after a KTThrow error when idx is out of range.
  bool GetMolecule(KTMCMolBase& mol, unsigned idx) const;
  void Clear() { mols_.clear(); }

private:
  std::vector<std::unique_ptr<KTMol>> mols_;
};

} // namespace KTChem
