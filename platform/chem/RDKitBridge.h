// The one place where the platform's molecules meet RDKit. Everything that
// needs the toolkit (SMARTS matching, aromaticity, ring and hybridisation
// perception, file parsing, hydrogen placement) converts here, once per
// molecule change or file record. Internal to the platform layer: no public
// header includes this file.
#pragma once

#include "platform/chem/Molecule.h"

#include <GraphMol/RWMol.h>

#include <memory>
#include <string>
#include <vector>

namespace KTChem {

/// RDKit view of a molecule: atoms in the molecule's atom order, hydrogens
/// counted on their atoms exactly as the molecule counts them, aromaticity,
/// rings and hybridisation perceived. Read-only once built, so that copies
/// of a molecule can share it.
struct KTMolMirror {
  std::shared_ptr<const RDKit::ROMol> mol;
  std::vector<unsigned> atomIdx; ///< RDKit atom index -> our atom index
  bool perceived = false;        ///< full sanitisation succeeded
};

/// Builds the view (used through KTMolBase::GetMirror, which caches it).
std::unique_ptr<KTMolMirror> KTBuildMirror(const KTMolBase& mol);

/// Converts a molecule to RDKit with coordinates: one RDKit conformer per
/// conformer (all of them for a multi-conformer molecule when allConfs, else
/// the active one). Returns the RDKit atom index -> our atom index map in
/// atomIdx. Perception as for the mirror.
std::unique_ptr<RDKit::RWMol> KTToRDKit(const KTMolBase& mol, bool allConfs,
                                        std::vector<unsigned>& atomIdx);

/// Replaces mol's atoms and bonds by those of an RDKit molecule (with its
/// first conformer as the coordinates, when it has one). Bond orders are
/// stored in Kekulé form, aromatic flags as perceived. Title and data are not
/// touched. False, with the reason in error and mol unchanged, when the
/// molecule cannot be kekulised or has a bond with no order (a query bond
/// such as "single or double", a dative bond).
bool KTFromRDKit(const RDKit::ROMol& rd, KTMolBase& mol, std::string& error);

struct KTV2000Table;

/// Replaces mol's atoms and bonds by those of a plain V2000 table
/// (KTReadPlainV2000), perceived exactly as KTFromRDKit perceives RDKit's
/// parse of the same record: same atoms, charges, isotopes, hydrogen counts,
/// aromatic flags, hybridisation, Kekulé bonds and coordinates. Hydrogen atoms
/// that are neutral, without isotope and singly bonded to a heavy atom are
/// perceived as counts on that atom, which makes the perception cheap; a table
/// with any other hydrogen atom, or one that RDKit would refuse, returns false
/// with mol unchanged, and the record is then to be read in full. Title and
/// data are not touched.
bool KTFromV2000Table(const KTV2000Table& table, KTMolBase& mol);

/// Our hybridisation code for RDKit's.
unsigned KTFromRDKitHybridization(RDKit::Atom::HybridizationType h);

/// Silences RDKit's own logging (we report through KTThrow). Idempotent.
void KTQuietRDKit();

} // namespace KTChem
