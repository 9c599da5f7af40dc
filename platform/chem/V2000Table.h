// The connection table of a plain V2000 SD record, read straight from its
// lines: elements, charges, isotopes, coordinates and Kekulé bonds.
//
// Screening reads millions of records, nearly all of them plain: atoms of
// elements up to radon, single, double and triple bonds, "M  CHG" and "M  ISO"
// lines. Such a record is read here without the toolkit's general parser;
// anything else (V3000, aromatic or query bonds, query atoms, atom lists,
// aliases, radicals, hydrogen-count fields, other property lines,
// a field that does not read as a plain number) is declined, and the caller
// reads the record in full instead. Declining is always safe; accepting must
// give the table the full parse gives. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KTChem {

struct KTV2000Atom {
  unsigned atomicNum = 0;
  int charge = 0;
  unsigned isotope = 0; ///< 0 when the record gives none
  unsigned valence = 0; ///< total valence from the valence field; 0 when not given
  float xyz[3] = {0.0f, 0.0f, 0.0f};
};

struct KTV2000Bond {
  unsigned bgn = 0, end = 0; ///< atom positions, from 0
  unsigned order = 1;        ///< 1, 2 or 3
};

struct KTV2000Table {
  std::vector<KTV2000Atom> atoms;
  std::vector<KTV2000Bond> bonds;
  bool is3D = false;
  bool wedges = false; ///< some bond is drawn as a wedge (stereo 1 or 6)
};

/// Reads lines [0, end] of a record, end being its "M  END" line, into table
/// (whose storage is reused). False when the record is not plain V2000 as
/// described above; table is then unspecified.
bool KTReadPlainV2000(const std::vector<std::string>& lines, std::size_t end, KTV2000Table& table);

} // namespace KTChem
