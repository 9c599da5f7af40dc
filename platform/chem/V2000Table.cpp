#include "platform/chem/V2000Table.h"

#include "platform/chem/Elements.h"

#include <cstdint>
#include <cstring>

namespace KTChem {

namespace {

// Lines of a record: title, program and comment, then the counts line.
constexpr std::size_t countsLine = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A right-justified integer filling columns [first, first + width): spaces,
// an optional minus sign, at least one digit. Blank fields are declined: the
// full parser's reading of them is not ours to guess.
bool ReadInt(const std::string& line, std::size_t first, std::size_t width, int& value) {
  if (line.size() < first + width)
    return false;
  const char* c = line.data() + first;
  const char* last = c + width;
  while (c < last && *c == ' ')
    ++c;
  const bool negative = c < last && *c == '-';
  c += negative ? 1 : 0;
  if (c == last)
    return false;
  int v = 0;
  for (; c < last; ++c) {
    if (!IsDigit(*c))
      return false;
    v = 10 * v + (*c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Columns [first, first + width) hold a right-justified zero.
bool IsZeroField(const std::string& line, std::size_t first, std::size_t width) {
  int v = 1;
  return ReadInt(line, first, width, v) && v == 0;
}

// Every three-column field from column first to the end of the line is zero.
bool RestIsZero(const std::string& line, std::size_t first) {
  if (line.size() < first || (line.size() - first) % 3 != 0)
    return false;
  for (std::size_t c = first; c < line.size(); c += 3)
    if (!IsZeroField(line, c, 3))
      return false;
  return true;
}

// A coordinate in ten columns: spaces, then "-ddd.dddd" with digits on both
// sides of the point. The toolkit reads it as the nearest double, which we
// round to float. Digits as an integer over a power of ten give the same
// double: both are exact in a double, and division rounds to nearest.
bool ReadCoordinate(const std::string& line, std::size_t first, float& value) {
  static constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const char* c = line.data() + first;
  const char* last = c + 10;
  while (c < last && *c == ' ')
    ++c;
  const bool negative = c < last && *c == '-';
  c += negative ? 1 : 0;
  std::int64_t digits = 0;
  const char* whole = c;
  for (; c < last && IsDigit(*c); ++c)
    digits = 10 * digits + (*c - '0');
  if (c == whole || c == last || *c != '.')
    return false;
  const char* fraction = ++c;
  for (; c < last && IsDigit(*c); ++c)
    digits = 10 * digits + (*c - '0');
  if (c == fraction || c != last)
    return false;
  const double v = static_cast<double>(digits) / powersOfTen[last - fraction];
  value = static_cast<float>(negative ? -v : v);
  return true;
}

// Elements up to radon, the ones screening libraries hold, as written
// ("Cl", not "CL"); other symbols are left to the general parser.
unsigned AtomicNumberOf(const char* symbol, std::size_t length) {
  constexpr unsigned radon = 86;
  for (unsigned z = 1; z <= radon; ++z) {
    const char* known = KTGetAtomicSymbol(z);
    if (std::strlen(known) == length && std::memcmp(known, symbol, length) == 0)
      return z;
  }
  return 0;
}

// The charge code of the atom block: 1, 2, 3 for +3, +2, +1; 5, 6, 7 for
// -1, -2, -3. Code 4 (a doublet radical) is declined.
bool ChargeOfCode(int code, int& charge) {
  static constexpr int charges[8] = {0, 3, 2, 1, 0, -1, -2, -3};
  if (code < 0 || code > 7 || code == 4)
    return false;
  charge = charges[code];
  return true;
}

// "xxxxx.xxxxyyyyy.yyyyzzzzz.zzzz aaaddcccssshhhbbbvvv" and zero fields
// after (H0 designator, mapping and the rest); the line may end after any
// field from sss on. The parity (sss) is accepted: it feeds only stereo
// perception, which the molecule does not keep. The hydrogen count (hhh)
// and stereo care box (bbb) must be zero; the valence (vvv) is kept.
bool ReadAtomLine(const std::string& line, KTV2000Atom& atom) {
  constexpr std::size_t valenceColumn = 48;
  if (line.size() < 42 || (line.size() - 42) % 3 != 0 || line[30] != ' ')
    return false;
  for (int k = 0; k < 3; ++k)
    if (!ReadCoordinate(line, 10 * static_cast<std::size_t>(k), atom.xyz[k]))
      return false;
  std::size_t first = 31, last = 34;
  while (first < last && line[first] == ' ')
    ++first;
  while (last > first && line[last - 1] == ' ')
    --last;
  atom.atomicNum = AtomicNumberOf(line.data() + first, last - first);
  int code = 0, parity = 0, valence = 0;
  if (atom.atomicNum == 0 || !IsZeroField(line, 34, 2) || !ReadInt(line, 36, 3, code) ||
      !ChargeOfCode(code, atom.charge) || !ReadInt(line, 39, 3, parity) || parity < 0 || parity > 3)
    return false;
  for (std::size_t c = 42; c < line.size(); c += 3) {
    const bool ok = c == valenceColumn ? ReadInt(line, c, 3, valence) && valence >= 0 && valence <= 14
                                       : IsZeroField(line, c, 3);
    if (!ok)
      return false;
  }
  atom.valence = static_cast<unsigned>(valence);
  return true;
}

// Bond stereo codes that only mark wedges or unknown configuration: 1, 4, 6
// on single bonds, 3 on double bonds.
bool IsPlainStereo(unsigned order, int stereo) {
  return stereo == 0 || (order == 1 && (stereo == 1 || stereo == 4 || stereo == 6)) ||
         (order == 2 && stereo == 3);
}

// "111222tttsss" followed by zero fields (topology, reacting centre).
bool ReadBondLine(const std::string& line, unsigned atoms, KTV2000Bond& bond, bool& wedge) {
  int a = 0, b = 0, order = 0, stereo = 0;
  if (!ReadInt(line, 0, 3, a) || !ReadInt(line, 3, 3, b) || !ReadInt(line, 6, 3, order) ||
      !ReadInt(line, 9, 3, stereo) || !RestIsZero(line, 12))
    return false;
  if (a < 1 || b < 1 || a == b || static_cast<unsigned>(a) > atoms || static_cast<unsigned>(b) > atoms ||
      order < 1 || order > 3 || !IsPlainStereo(static_cast<unsigned>(order), stereo))
    return false;
  bond.bgn = static_cast<unsigned>(a - 1);
  bond.end = static_cast<unsigned>(b - 1);
  bond.order = static_cast<unsigned>(order);
  wedge = stereo == 1 || stereo == 6;
  return true;
}

// "M  CHGnn8 aaa vvv ..." and "M  ISOnn8 aaa vvv ...": a count of one to
// eight, then that many (atom, value) pairs in four columns each. The first
// "M  CHG" line replaces every charge of the atom block, as the format says.
bool ReadPropertyLine(const std::string& line, KTV2000Table& table, bool& chargesReset) {
  const bool charge = line.compare(0, 6, "M  CHG") == 0;
  if (!charge && line.compare(0, 6, "M  ISO") != 0)
    return false;
  int entries = 0;
  if (!ReadInt(line, 6, 3, entries) || entries < 1 || entries > 8 ||
      line.size() != 9 + 8 * static_cast<std::size_t>(entries))
    return false;
  if (charge && !chargesReset) {
    for (KTV2000Atom& atom : table.atoms)
      atom.charge = 0;
    chargesReset = true;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(entries); ++i) {
    int atom = 0, value = 0;
    if (!ReadInt(line, 9 + 8 * i, 4, atom) || !ReadInt(line, 13 + 8 * i, 4, value) || atom < 1 ||
        static_cast<std::size_t>(atom) > table.atoms.size())
      return false;
    KTV2000Atom& target = table.atoms[static_cast<std::size_t>(atom - 1)];
    if (charge)
      target.charge = value;
    else if (value > 0)
      target.isotope = static_cast<unsigned>(value);
    else
      return false;
  }
  return true;
}

// "aaabbblll..." with no atom lists, "V2000" in columns 35-39.
bool ReadCountsLine(const std::string& line, unsigned& atoms, unsigned& bonds) {
  int a = 0, b = 0, chiral = 0;
  if (line.size() < 39 || line.compare(34, 5, "V2000") != 0 || !ReadInt(line, 0, 3, a) ||
      !ReadInt(line, 3, 3, b) || !IsZeroField(line, 6, 3) || !ReadInt(line, 12, 3, chiral) || a < 1 ||
      b < 0 || chiral < 0 || chiral > 1)
    return false;
  atoms = static_cast<unsigned>(a);
  bonds = static_cast<unsigned>(b);
  return true;
}

} // namespace

bool KTReadPlainV2000(const std::vector<std::string>& lines, std::size_t end, KTV2000Table& table) {
  unsigned atoms = 0, bonds = 0;
  if (end >= lines.size() || end <= countsLine || !ReadCountsLine(lines[countsLine], atoms, bonds) ||
      countsLine + 1 + atoms + bonds > end)
    return false;
  table.atoms.resize(atoms);
  table.bonds.resize(bonds);
  std::size_t line = countsLine + 1;
  bool anyZ = false;
  for (KTV2000Atom& atom : table.atoms) {
    atom.isotope = 0;
    if (!ReadAtomLine(lines[line++], atom))
      return false;
    anyZ = anyZ || atom.xyz[2] != 0.0f;
  }
  table.wedges = false;
  for (KTV2000Bond& bond : table.bonds) {
    bool wedge = false;
    if (!ReadBondLine(lines[line++], atoms, bond, wedge))
      return false;
    table.wedges = table.wedges || wedge;
  }
  bool chargesReset = false;
  for (; line < end; ++line)
    if (!ReadPropertyLine(lines[line], table, chargesReset))
      return false;
  // Without "3D" in the header the record is 3-D only when some z is not zero.
  const std::string& header = lines[1];
  table.is3D = anyZ || (header.size() >= 22 && header.compare(20, 2, "3D") == 0);
  return true;
}

} // namespace KTChem
