#include "platform/chem/MolStreams.h"

#include "platform/chem/Elements.h"
#include "platform/chem/RDKitBridge.h"
#include "platform/chem/V2000Table.h"
#include "platform/platform/Streams.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace KTChem {

using KTSystem::KTThrow::Error;
using KTSystem::KTThrow::Warning;

// ------------------------------------------------------------------ names
std::string KTGetFileExtension(const std::string& filename) {
  const std::size_t slash = filename.find_last_of("/\\");
  std::string base = KTSystem::KTToLower(slash == std::string::npos ? filename : filename.substr(slash + 1));
  std::string suffix;
  if (KTSystem::KTEndsWith(base, ".gz")) {
    suffix = ".gz";
    base.resize(base.size() - 3);
  }
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string::npos)
    return suffix.empty() ? std::string() : "gz";
  return base.substr(dot + 1) + suffix;
}

bool KTIsGzipName(const std::string& filename) {
  return KTSystem::KTEndsWith(KTSystem::KTToLower(filename), ".gz");
}

unsigned KTGetFileFormat(const std::string& filename) {
  std::string ext = KTGetFileExtension(filename);
  if (KTSystem::KTEndsWith(ext, ".gz"))
    ext.resize(ext.size() - 3);
  if (ext == "sdf" || ext == "sd" || ext == "mol" || ext == "mdl")
    return KTFormat::SDF;
  if (ext == "mol2")
    return KTFormat::MOL2;
  if (ext == "smi" || ext == "ism" || ext == "smiles" || ext == "can")
    return KTFormat::SMI;
  return KTFormat::Undefined;
}

// ------------------------------------------------------------------ reading
namespace {

const char* FormatName(unsigned format) {
  switch (format) {
  case KTFormat::SDF: return "SDF";
  case KTFormat::MOL2: return "MOL2";
  case KTFormat::SMI: return "SMILES";
  default: return "unknown";
  }
}

// The format named by a file's extension; reports an unknown one.
unsigned MoleculeFormatOf(const std::string& filename, const char* streamName) {
  const unsigned format = KTGetFileFormat(filename);
  if (format == KTFormat::Undefined)
    Error("KTChem::%s: %s: unknown molecule file type \"%s\" (use .sdf, .mol2 or .smi, optionally .gz)",
          streamName, filename.c_str(), KTGetFileExtension(filename).c_str());
  return format;
}

// Parses the data section that follows "M  END": "> <tag>" header lines,
// then value lines up to a blank line.
void ParseSDData(const std::vector<std::string>& lines, std::size_t first, KTConfBase& conf) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] != '>')
      continue;
    std::string tag;
    const std::size_t open = line.find('<');
    const std::size_t close = open == std::string::npos ? open : line.find('>', open + 1);
    tag = close != std::string::npos ? line.substr(open + 1, close - open - 1)
                                     : KTSystem::KTTrim(line.substr(1));
    std::string value;
    std::size_t j = i + 1;
    for (; j < lines.size() && !lines[j].empty(); ++j)
      value += (j > i + 1 ? "\n" : "") + lines[j];
    if (!tag.empty())
      KTSetSDData(conf, tag, value);
    i = j;
  }
}

std::string TitleOf(const std::vector<std::string>& lines, std::size_t index) {
  return index < lines.size() ? KTSystem::KTTrim(lines[index]) : std::string();
}

// Multi-conformer files repeat the connection table of a molecule for every
// conformer. A V2000 record whose connection table equals that of the record
// before in everything but the coordinate columns (1-30 of each atom line)
// is that molecule again, so only its coordinates need reading.
constexpr std::size_t coordinateColumns = 30;
// Index of the counts line, after the title, program and comment lines.
constexpr std::size_t countsLine = 3;

// Atom count of a V2000 counts line; 0 for V3000 or an unreadable line.
unsigned V2000AtomCount(const std::string& counts) {
  unsigned n = 0;
  if (counts.size() < 6 || counts.find("V3000") != std::string::npos ||
      !KTSystem::KTStringToNumber(KTSystem::KTTrim(counts.substr(0, 3)), n))
    return 0;
  return n;
}

// Lines [3, end] of two records agree but for the coordinate columns.
bool SameTableButCoordinates(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             std::size_t end, unsigned atoms) {
  if (a.size() <= end || b.size() <= end || !KTSystem::KTStartsWith(b[end], "M  END"))
    return false;
  for (std::size_t i = 3; i <= end; ++i) {
    const bool atomLine = i >= 4 && i < 4 + atoms;
    if (!atomLine ? a[i] != b[i]
                  : a[i].size() < coordinateColumns || b[i].size() < coordinateColumns ||
                        a[i].compare(coordinateColumns, std::string::npos, b[i], coordinateColumns,
                                     std::string::npos) != 0)
      return false;
  }
  return true;
}

// x, y and z of a V2000 atom line; false when a field is not one plain
// number between spaces. Fixed notation only: the full parse refuses an
// exponent ("1e2"), and a record must read the same either way.
bool ReadAtomCoordinates(const std::string& line, float* xyz) {
  for (int k = 0; k < 3; ++k) {
    const char* first = line.data() + 10 * k;
    const char* last = first + 10;
    while (first < last && *first == ' ')
      ++first;
    const auto [end, error] = std::from_chars(first, last, xyz[k], std::chars_format::fixed);
    if (error != std::errc() || end == first || !std::isfinite(xyz[k]))
      return false;
    for (const char* c = end; c < last; ++c)
      if (*c != ' ')
        return false;
  }
  return true;
}

// RDKit parse of one record; null with a reason when it cannot be used.
std::unique_ptr<RDKit::RWMol> ParseRecord(unsigned format, const std::string& block, std::string& reason) {
  std::unique_ptr<RDKit::RWMol> rd;
  try {
    switch (format) {
    case KTFormat::SDF:
      // Sanitised here rather than by the parser, which would also perceive
      // stereochemistry (CIP ranks and all) that nothing of ours reads.
      rd.reset(RDKit::MolBlockToMol(block, false, false, true));
      if (rd)
        RDKit::MolOps::sanitizeMol(*rd);
      break;
    case KTFormat::MOL2: rd.reset(RDKit::Mol2BlockToMol(block, true, false)); break;
    default: rd.reset(RDKit::SmilesToMol(block)); break;
    }
  } catch (const std::exception& e) {
    reason = e.what();
    return nullptr;
  }
  if (!rd)
    reason = "the record does not parse";
  return rd;
}

} // namespace

ktmolistream::ktmolistream() : table_(std::make_unique<KTV2000Table>()) {}
ktmolistream::~ktmolistream() = default;

bool ktmolistream::open(const std::string& filename) {
  close();
  const unsigned format = MoleculeFormatOf(filename, "ktmolistream");
  if (format == KTFormat::Undefined)
    return false;
  auto in = std::make_unique<KTPlatform::ktifstream>(filename);
  if (!in->IsValid())
    return false; // the stream has reported why
  in_ = std::move(in);
  name_ = filename;
  format_ = format;
  return true;
}

bool ktmolistream::openstring(const std::string& text, unsigned format) {
  close();
  if (format == KTFormat::Undefined)
    return false;
  in_ = std::make_unique<KTPlatform::ktisstream>(text);
  name_ = "<string>";
  format_ = format;
  return true;
}

void ktmolistream::close() {
  in_.reset();
  name_.clear();
  format_ = KTFormat::Undefined;
  records_ = skipped_ = line_ = direct_ = 0;
  readErrorReported_ = false;
  hasPendingLine_ = false;
  pending_.reset();
  start_ = pendingStart_ = Start();
  runTitle_.clear();
  runStart_ = 0;
  lastSDF_.reset();
  lastSDFLines_.clear();
}

bool ktmolistream::IsValid() const { return in_ && in_->IsValid(); }
bool ktmolistream::Failed() const { return in_ && in_->Failed(); }
std::uint64_t ktmolistream::BytesRead() const { return in_ ? in_->rawtell() : 0; }
std::uint64_t ktmolistream::BytesTotal() const { return in_ ? in_->size() : 0; }

void ktmolistream::Skip(std::uint64_t line, const std::string& title, const std::string& reason) {
  ++skipped_;
  Warning("%s: record %llu (line %llu%s%s%s): %s; skipped", name_.c_str(),
          static_cast<unsigned long long>(records_), static_cast<unsigned long long>(line),
          title.empty() ? "" : ", title \"", title.c_str(), title.empty() ? "" : "\"", reason.c_str());
}

// Reading stops at a read error, but a multi-conformer read asks for the
// next record again after the one it ended on: the error is reported once,
// where it happened.
bool ktmolistream::ReadLine(std::string& line) {
  if (in_->getline(line)) {
    ++line_;
    return true;
  }
  if (in_->Failed() && !readErrorReported_) {
    readErrorReported_ = true;
    Error("%s: read error after line %llu; the rest of the file is lost", name_.c_str(),
          static_cast<unsigned long long>(line_));
  }
  return false;
}

bool ktmolistream::NextSDFText(SDFText& text) {
  while (true) {
    text.firstLine = line_ + 1;
    text.start.offset = in_->tell();
    const std::uint64_t raw = in_->rawtell();
    bool terminated = false;
    // Lines are read into the strings of the record before, so that records
    // of one size (the conformers of a molecule) reuse their storage.
    std::size_t count = 0;
    while (true) {
      if (count == text.lines.size())
        text.lines.emplace_back();
      if (!ReadLine(text.lines[count]))
        break;
      if (KTSystem::KTStartsWith(text.lines[count], "$$$$")) {
        terminated = true;
        break;
      }
      ++count;
    }
    text.lines.resize(count);
    if (in_->Failed())
      return false;
    bool blank = true;
    for (const std::string& l : text.lines)
      blank = blank && KTSystem::KTTrim(l).empty();
    if (blank) {
      if (!terminated)
        return false; // end of input
      continue;       // an empty record between two "$$$$" lines
    }
    ++records_;
    // Unusable records count too, so that every reader of the file, whatever
    // it skips or parses, sees the same runs.
    if (records_ == 1 || TitleOf(text.lines, 0) != runTitle_) {
      runTitle_ = TitleOf(text.lines, 0);
      runStart_ = raw;
    }
    text.start.runStart = runStart_;
    // The three header lines and the counts line are free of "M  END" even
    // when they read like it (a title may): the table ends after them.
    text.end = std::min(countsLine + 1, text.lines.size());
    while (text.end < text.lines.size() && !KTSystem::KTStartsWith(text.lines[text.end], "M  END"))
      ++text.end;
    if (text.end == text.lines.size()) {
      Skip(text.firstLine, TitleOf(text.lines, 0),
           terminated ? "no \"M  END\" line in the record" : "truncated record at end of file");
      continue;
    }
    return true;
  }
}

bool ktmolistream::ParseSDFText(const SDFText& text, KTMolBase& mol) {
  KTClearSDData(mol);
  mol.ClearData();
  const std::string title = TitleOf(text.lines, 0);
  if (ReadRepeatedTable(text)) {
    mol.Assign(*lastSDF_);
    mol.SetCoords(coordinates_.data());
  } else if (ReadDirectV2000(text, mol)) {
    RememberConnectionTable(text, mol);
  } else {
    std::string block;
    for (std::size_t i = 0; i <= text.end; ++i)
      block += text.lines[i] + "\n";
    std::string reason;
    auto rd = ParseRecord(KTFormat::SDF, block, reason);
    if (!rd || !KTFromRDKit(*rd, mol, reason)) {
      lastSDF_.reset();
      Skip(text.firstLine, title, reason);
      return false;
    }
    RememberConnectionTable(text, mol);
  }
  mol.SetTitle(title);
  mol.GetActive().SetTitle(title);
  ParseSDData(text.lines, text.end + 1, mol.GetActive());
  return true;
}

bool ktmolistream::ReadDirectV2000(const SDFText& text, KTMolBase& mol) {
  if (!directV2000_ || !KTReadPlainV2000(text.lines, text.end, *table_) || !KTFromV2000Table(*table_, mol))
    return false;
  ++direct_;
  return true;
}

bool ktmolistream::ReadSDFRecord(KTMolBase& mol) {
  while (NextSDFText(sdfText_))
    if (ParseSDFText(sdfText_, mol))
      return true;
  return false;
}

bool ktmolistream::ReadRepeatedTable(const SDFText& text) {
  if (!lastSDF_ || text.end != lastSDFLines_.size() - 1 ||
      !SameTableButCoordinates(lastSDFLines_, text.lines, text.end, lastSDF_->NumAtoms()))
    return false;
  // The header's dimension code; without "3D" the record is 3-D only when
  // some z is not zero, as when it is parsed in full.
  const std::string& header = text.lines[1];
  const bool declared3D = header.size() >= 22 && header.compare(20, 2, "3D") == 0;
  coordinates_.resize(3 * static_cast<std::size_t>(lastSDF_->NumAtoms()));
  bool anyZ = false;
  for (std::size_t i = 0; i < lastSDF_->NumAtoms(); ++i) {
    if (!ReadAtomCoordinates(text.lines[4 + i], &coordinates_[3 * i]))
      return false;
    anyZ = anyZ || coordinates_[3 * i + 2] != 0.0f;
  }
  return declared3D || anyZ;
}

void ktmolistream::RememberConnectionTable(const SDFText& text, const KTMolBase& mol) {
  const unsigned atoms = V2000AtomCount(text.lines.size() > 3 ? text.lines[3] : std::string());
  // Coordinates are read in file order into atom indices: only a molecule
  // whose indices are exactly its file positions can be repeated that way.
  if (atoms == 0 || atoms != mol.NumAtoms() || atoms != mol.GetMaxAtomIdx() || mol.GetDimension() != 3) {
    lastSDF_.reset();
    return;
  }
  if (!lastSDF_)
    lastSDF_ = std::make_unique<KTGraphMol>();
  lastSDF_->Assign(mol);
  lastSDFLines_.assign(text.lines.begin(), text.lines.begin() + static_cast<std::ptrdiff_t>(text.end) + 1);
}

bool ktmolistream::AddRepeatedConformer(const SDFText& text, KTMCMolBase& mol) {
  const std::string title = TitleOf(text.lines, 0);
  // The size test only guards the copy: a repeated table always matches.
  if (title != mol.GetTitle() || !ReadRepeatedTable(text) ||
      coordinates_.size() != 3 * static_cast<std::size_t>(mol.GetMaxAtomIdx()))
    return false;
  KTConfBase* conf = mol.NewConf(coordinates_.data());
  conf->SetTitle(title);
  ParseSDData(text.lines, text.end + 1, *conf);
  return true;
}

bool ktmolistream::ReadMOL2Record(KTMolBase& mol) {
  std::string line;
  while (true) {
    // Find the start of the next record.
    if (!hasPendingLine_) {
      while (ReadLine(line)) {
        if (KTSystem::KTStartsWith(line, "@<TRIPOS>MOLECULE")) {
          hasPendingLine_ = true;
          break;
        }
      }
      if (!hasPendingLine_)
        return false;
    }
    hasPendingLine_ = false;
    const std::uint64_t firstLine = line_;
    std::string block = "@<TRIPOS>MOLECULE\n";
    std::vector<std::string> lines;
    while (ReadLine(line)) {
      if (KTSystem::KTStartsWith(line, "@<TRIPOS>MOLECULE")) {
        hasPendingLine_ = true;
        break;
      }
      block += line + "\n";
      lines.push_back(line);
    }
    if (in_->Failed())
      return false;
    ++records_;
    const std::string title = TitleOf(lines, 0);
    std::string reason;
    auto rd = ParseRecord(KTFormat::MOL2, block, reason);
    if (!rd || !KTFromRDKit(*rd, mol, reason)) {
      Skip(firstLine, title, reason);
      continue;
    }
    mol.SetTitle(title);
    mol.GetActive().SetTitle(title);
    return true;
  }
}

bool ktmolistream::ReadSMILESRecord(KTMolBase& mol) {
  std::string line;
  while (ReadLine(line)) {
    const std::vector<std::string> tokens = KTSystem::KTTokenize(line);
    if (tokens.empty() || tokens[0][0] == '#')
      continue;
    if (line_ == 1 && KTSystem::KTToLower(tokens[0]) == "smiles")
      continue; // a column header
    ++records_;
    std::string title;
    for (std::size_t i = 1; i < tokens.size(); ++i)
      title += (i > 1 ? " " : "") + tokens[i];
    std::string reason;
    auto rd = ParseRecord(KTFormat::SMI, tokens[0], reason);
    if (!rd || !KTFromRDKit(*rd, mol, reason)) {
      Skip(line_, title, reason.empty() ? "invalid SMILES " + tokens[0] : reason);
      continue;
    }
    mol.SetTitle(title);
    mol.GetActive().SetTitle(title);
    return true;
  }
  return false;
}

bool ktmolistream::NextRawRecord(KTMolBase& mol) {
  if (!in_)
    return false;
  KTClearSDData(mol);
  mol.ClearData();
  switch (format_) {
  case KTFormat::SDF: return ReadSDFRecord(mol);
  case KTFormat::MOL2: return ReadMOL2Record(mol);
  case KTFormat::SMI: return ReadSMILESRecord(mol);
  default: return false;
  }
}

bool ktmolistream::ReadRecord(KTMolBase& mol) {
  if (pending_) {
    mol.Swap(*pending_);
    pending_.reset();
    return true;
  }
  return NextRawRecord(mol);
}

bool ktmolistream::ReadConformers(KTMCMolBase& mol) {
  // The look-ahead record goes straight into mol; a new record is read
  // aside first, so that mol stays as it was at the end of input.
  if (pending_) {
    mol.Swap(*pending_);
    pending_.reset();
    start_ = pendingStart_;
  } else {
    KTGraphMol record;
    if (!NextRawRecord(record))
      return false;
    mol.Swap(record);
    start_ = sdfText_.start;
  }
  auto next = std::make_unique<KTGraphMol>();
  while (true) {
    if (format_ != KTFormat::SDF) {
      if (!NextRawRecord(*next))
        break;
    } else {
      // A record that repeats the last connection table becomes a conformer
      // straight from its coordinates.
      if (!NextSDFText(sdfText_))
        break;
      if (AddRepeatedConformer(sdfText_, mol) || !ParseSDFText(sdfText_, *next))
        continue;
    }
    if (next->GetTitle() != mol.GetTitle() || !KTSameConnectionTable(mol, *next)) {
      pending_ = std::move(next);
      pendingStart_ = sdfText_.start;
      break;
    }
    mol.NewConf(*next);
  }
  return true;
}

bool ktmolistream::SkipRunsBefore(std::uint64_t runStart) {
  if (!in_ || format_ != KTFormat::SDF)
    return false;
  if (pending_) {
    if (pendingStart_.runStart >= runStart)
      return true;
    pending_.reset();
  }
  // Runs start in file order: once one is reached, every later record is
  // read as usual, an unusable first record skipped as ReadConformers would.
  auto record = std::make_unique<KTGraphMol>();
  while (NextSDFText(sdfText_)) {
    if (sdfText_.start.runStart < runStart || !ParseSDFText(sdfText_, *record))
      continue;
    pending_ = std::move(record);
    pendingStart_ = sdfText_.start;
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ writing
namespace {

std::string SybylType(const RDKit::Atom& a) {
  const int z = a.getAtomicNum();
  const unsigned heavyAndH = a.getDegree() + a.getTotalNumHs();
  const auto hyb = a.getHybridization();
  auto doubleBondsTo = [&a](int element) {
    unsigned n = 0;
    for (const RDKit::Bond* b : a.getOwningMol().atomBonds(&a))
      n += b->getBondType() == RDKit::Bond::DOUBLE && b->getOtherAtom(&a)->getAtomicNum() == element;
    return n;
  };
  switch (z) {
  case 0: return "Du";
  case 1: return "H";
  case 6:
    if (a.getIsAromatic())
      return "C.ar";
    return hyb == RDKit::Atom::SP ? "C.1" : hyb == RDKit::Atom::SP2 ? "C.2" : "C.3";
  case 7:
    if (a.getIsAromatic())
      return "N.ar";
    if (a.getFormalCharge() > 0 && heavyAndH == 4)
      return "N.4";
    if (hyb == RDKit::Atom::SP)
      return "N.1";
    if (doubleBondsTo(6) + doubleBondsTo(7) + doubleBondsTo(8) > 0)
      return "N.2";
    return hyb == RDKit::Atom::SP2 ? "N.pl3" : "N.3";
  case 8: return doubleBondsTo(6) + doubleBondsTo(7) + doubleBondsTo(15) + doubleBondsTo(16) ? "O.2" : "O.3";
  case 15: return "P.3";
  case 16: {
    const unsigned oxo = doubleBondsTo(8);
    return oxo == 1 ? "S.O" : oxo >= 2 ? "S.O2" : a.getDegree() == 1 && doubleBondsTo(6) ? "S.2" : "S.3";
  }
  default: return KTGetAtomicSymbol(static_cast<unsigned>(z));
  }
}

// Bonds are written in Kekule form: readers rebuild aromaticity from it
// reliably, while "ar" bonds in fused heteroaromatics often cannot be
// turned back into a valid structure.
std::string SybylBond(const KTBondBase& b) { return std::to_string(b.GetOrder()); }

std::string Mol2Block(const KTMolBase& mol, const RDKit::ROMol& rd, const std::vector<unsigned>& atomIdx,
                      int confId, const std::string& title) {
  std::string text = "@<TRIPOS>MOLECULE\n" + title + "\n";
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%u %u 0 0 0\nSMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n",
                rd.getNumAtoms(), rd.getNumBonds());
  text += buffer;
  const RDKit::Conformer& conf = rd.getConformer(confId);
  for (const RDKit::Atom* a : rd.atoms()) {
    const KTAtomBase* atom = mol.GetAtom(atomIdx[a->getIdx()]);
    std::string name = atom->GetName();
    if (name.empty() || name.find_first_of(" \t") != std::string::npos)
      name = std::string(KTGetAtomicSymbol(atom->GetAtomicNum())) + std::to_string(a->getIdx() + 1);
    const RDGeom::Point3D& p = conf.getAtomPos(a->getIdx());
    std::snprintf(buffer, sizeof buffer, "%7u %-8s %10.4f %10.4f %10.4f %-6s 1 UNL1 %8.4f\n", a->getIdx() + 1,
                  name.c_str(), p.x, p.y, p.z, SybylType(*a).c_str(), atom->GetPartialCharge());
    text += buffer;
  }
  text += "@<TRIPOS>BOND\n";
  for (const RDKit::Bond* b : rd.bonds()) {
    const KTBondBase* bond = mol.GetBond(mol.GetAtom(atomIdx[b->getBeginAtomIdx()]),
                                         mol.GetAtom(atomIdx[b->getEndAtomIdx()]));
    std::snprintf(buffer, sizeof buffer, "%6u %5u %5u %s\n", b->getIdx() + 1, b->getBeginAtomIdx() + 1,
                  b->getEndAtomIdx() + 1, SybylBond(*bond).c_str());
    text += buffer;
  }
  return text;
}

// V2000 atom lines hold each coordinate in ten columns with four decimals,
// from -9999.9999 to 99999.9999; beyond, the columns run into each other and
// the record reads back as other numbers. Such a conformer is written in
// V3000, whose coordinates have no fixed width.
bool FitsV2000Columns(const RDKit::Conformer& conf) {
  for (const RDGeom::Point3D& p : conf.getPositions())
    for (const double v : {p.x, p.y, p.z})
      if (!(v > -9999.99995 && v < 99999.99995))
        return false;
  return true;
}

std::string SDDataBlock(const KTConfBase& conf) {
  std::string text;
  for (const auto& pair : conf.GetSDData())
    text += "> <" + pair.first + ">\n" + pair.second + "\n\n";
  return text;
}

} // namespace

ktmolostream::ktmolostream() = default;
ktmolostream::~ktmolostream() { close(); }

bool ktmolostream::open(const std::string& filename) {
  close();
  const unsigned format = MoleculeFormatOf(filename, "ktmolostream");
  if (format == KTFormat::Undefined)
    return false;
  auto out = std::make_unique<KTPlatform::ktofstream>(filename);
  if (!out->IsValid())
    return false;
  out_ = std::move(out);
  name_ = filename;
  format_ = format;
  return true;
}

bool ktmolostream::openstring(unsigned format) {
  close();
  if (format == KTFormat::Undefined)
    return false;
  out_ = std::make_unique<KTPlatform::ktosstream>();
  name_ = "<string>";
  format_ = format;
  return true;
}

const std::string& ktmolostream::GetString() const {
  static const std::string empty;
  const auto* s = dynamic_cast<const KTPlatform::ktosstream*>(out_.get());
  return s ? s->str() : empty;
}

bool ktmolostream::close() {
  auto* file = dynamic_cast<KTPlatform::ktofstream*>(out_.get());
  if (file == nullptr)
    return !out_ || !out_->Failed(); // in-memory output stays readable
  const bool ok = !file->Failed() && file->close();
  if (!ok)
    Error("%s: could not write all molecules (disk full or file removed?)", name_.c_str());
  out_.reset();
  format_ = KTFormat::Undefined;
  return ok;
}

bool ktmolostream::IsValid() const { return out_ && out_->IsValid() && !out_->Failed(); }

bool ktmolostream::WriteMolecule(const KTMolBase& mol) {
  const auto* mc = dynamic_cast<const KTMCMolBase*>(&mol);
  if (mc == nullptr)
    return WriteConformer(mol, mol.GetActive());
  for (const KTConfBase* conf : mc->GetConfs())
    if (!WriteConformer(mol, *conf))
      return false;
  return true;
}

bool ktmolostream::WriteConformer(const KTMolBase& mol, const KTConfBase& conf) {
  if (!IsValid())
    return false;
  std::vector<unsigned> atomIdx;
  const auto* mc = dynamic_cast<const KTMCMolBase*>(&mol);
  auto rd = KTToRDKit(mol, true, atomIdx);
  int confId = 0;
  if (mc != nullptr) {
    const auto confs = mc->GetConfs();
    for (std::size_t i = 0; i < confs.size(); ++i)
      if (confs[i] == &conf)
        confId = static_cast<int>(i);
  }
  const std::string title = mol.GetTitle();
  std::string text;
  try {
    switch (format_) {
    case KTFormat::SDF:
      rd->setProp(RDKit::common_properties::_Name, title);
      text = RDKit::MolToMolBlock(*rd, true, confId, true, !FitsV2000Columns(rd->getConformer(confId))) +
             SDDataBlock(conf) + "$$$$\n";
      break;
    case KTFormat::MOL2: text = Mol2Block(mol, *rd, atomIdx, confId, title); break;
    default: text = RDKit::MolToSmiles(*rd) + (title.empty() ? "" : " " + title) + "\n"; break;
    }
  } catch (const std::exception& e) {
    Error("%s: cannot write molecule \"%s\" as %s: %s", name_.c_str(), title.c_str(), FormatName(format_),
          e.what());
    return false;
  }
  return out_->write(text.data(), text.size());
}

} // namespace KTChem
