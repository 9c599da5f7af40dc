/*
 * Keeps every molecule of a stream in memory as a vector of owned molecules. Open reads conformer
 * groups one at a time with ReadConformers until it returns false, then keeps everything only if
 * the stream did not fail. GetMolecule copies one molecule out by position.
 */
#include "platform/chem/MolDatabase.h"

#include "platform/chem/MolStreams.h"
#include "platform/system/Throw.h"

namespace KTChem {

KTMolDatabase::KTMolDatabase() = default;
KTMolDatabase::~KTMolDatabase() = default;

bool KTMolDatabase::Open(ktmolistream& in) {
  // Cleared first, so a failed open never leaves molecules from an earlier stream.
  Clear();
  if (!in.IsValid()) {
    KTSystem::KTThrow::Error("KTMolDatabase::Open: the molecule stream is not open; open a file first");
    return false;
  }
  auto mol = std::make_unique<KTMol>();
  while (in.ReadConformers(*mol)) {
    mols_.push_back(std::move(mol));
    // A fresh molecule is needed each time because the moved-from pointer is null.
    mol = std::make_unique<KTMol>();
  }
  if (in.Failed()) {
    // A database that silently lacks the end of its file would screen as if
    // complete; refuse it instead.
    KTSystem::KTThrow::Error("KTMolDatabase::Open: %s could not be read to its end (%u molecules read); "
                             "nothing is kept",
                             in.GetName().c_str(), GetMaxMolIdx());
    // Cleared only after the message, so the count it reports is the number read before the
    // failure.
    Clear();
    return false;
  }
  return true;
}

bool KTMolDatabase::GetMolecule(KTMCMolBase& mol, unsigned idx) const {
  if (idx >= mols_.size()) {
    KTSystem::KTThrow::Error("KTMolDatabase::GetMolecule: index %u is out of range (%u molecules)", idx,
                             GetMaxMolIdx());
    return false;
  }
  // The database keeps its own molecule; mol receives a copy.
  mol.Assign(*mols_[idx]);
  return true;
}

} // namespace KTChem
