// Preparing multi-conformer molecules for screening databases: clustering a
// molecule's conformers by shape-and-colour similarity, and packing a whole
// molecule into one compressed data item (and back).
//
//   unsigned clusters = KTShape::ClusterConfs(mol, 1.2);  // conformers now cluster by cluster
//   KTShape::CompressMol(mol);                            // one dummy atom + "_molstring_"
//   KTShape::UncompressMol(mol);                          // the molecule again
//
// Both work on the molecule they are given and keep nothing of their own;
// use one molecule per thread.
#pragma once

#include "platform/chem/Molecule.h"
#include "platform/platform/Streams.h"

#include <string>

namespace KTShape {

/// "_molstring_": the packed molecule, a string item on a packed molecule.
std::string TESKDBMolKey();
/// "_numconfs_": the conformer count (unsigned) of a packed molecule.
std::string TESKDBNumConfs();

/// Groups the conformers of mol by their best TanimotoCombo overlay (shape
/// plus colour Tanimoto, 0 to 2) under the built-in force field 1 with colour
/// optimised, through the legacy KTBestOverlay (which warns once per process
/// that it is deprecated).
///
/// The active conformer heads the first cluster; every conformer not yet
/// placed joins the current head when its score against it reaches
/// threshold, and the least similar of the rest heads the next cluster. The
/// conformers are then reordered cluster by cluster (head first, members in
/// their previous order); conformer indices are kept. A head carries the
/// conformer data "ref conf" = true, a member "sim conf" = the position of
/// its head in the new order (markers of an earlier clustering are removed
/// first). Writes the title and "<conformers> -> <clusters>" to progress.
///
/// Returns the number of clusters; 0, with a KTThrow error and the molecule
/// unchanged, for a molecule without atoms or a NaN threshold.
unsigned ClusterConfs(KTChem::KTMCMolBase& mol, double threshold,
                      KTPlatform::ktostream& progress = KTPlatform::kterr());

/// Packs mol: its colour atoms become their compact string, the whole
/// molecule (every conformer with its coordinates, titles, SD data and
/// conformer data; atoms, charges, bonds and their data; molecule data) is
/// stored gzip-compressed under TESKDBMolKey(), its conformer count under
/// TESKDBNumConfs(), and mol is left with its title and one atom of atomic
/// number 0. Colour atoms that their string could not rebuild (no parent
/// list, or data beyond type and parents) travel as atoms instead. A packed
/// molecule is left as it is. False, with a KTThrow error and mol unchanged,
/// only when compression fails.
bool CompressMol(KTChem::KTMCMolBase& mol);

/// Unpacks a molecule packed by CompressMol: the stored molecule replaces
/// mol, with the title of the packed molecule, its "TESK_Serial_Number"
/// (int) and "Worst" (float) items where it had them, and its colour atoms
/// rebuilt. True, and nothing changed, for a molecule that is not packed.
/// False, with a KTThrow error and mol left packed as it was, when the packed
/// string is damaged (not gzip, truncated, a failed checksum or a malformed
/// record).
bool UncompressMol(KTChem::KTMCMolBase& mol);

} // namespace KTShape
