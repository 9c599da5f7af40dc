// Arbitrary bytes as an SD file, read molecule by molecule with their
// conformers. Three properties are checked:
//  - round trip: every molecule written back as SDF and re-read gives the
//    same molecules (titles, atoms, bonds, conformers, coordinates to the
//    precision of the written text, SD data);
//  - the conformer fast path: a record taken as a conformer straight from its
//    coordinates must give what a full parse of that record alone gives, so
//    each conformer is compared with its record read from a fresh stream;
//  - the direct V2000 parser: every record read with it gives exactly what
//    the general parser gives (every atom and bond property, coordinates to
//    the bit, SD data, the same records skipped).
// Run it with -detect_leaks=0 (and ASAN_OPTIONS=detect_leaks=0): RDKit's mol-block parser (2022.09) leaks the
// ring-bond query of some malformed bond lines inside the parse, where no
// caller can free it.
#include "FuzzSupport.h"

#include "platform/chem/MolStreams.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KTChem::KTConfBase;
using KTChem::KTGraphMol;
using KTChem::KTMol;

[[noreturn]] void Fail(const char* what, const std::string& title) {
  std::fprintf(stderr, "SDF reader: %s (molecule \"%s\")\n", what, title.c_str());
  std::abort();
}

std::vector<KTMol> ReadAll(const std::string& text) {
  KTChem::ktmolistream in;
  in.openstring(text, KTChem::KTFormat::SDF);
  std::vector<KTMol> mols;
  KTMol mol;
  while (in.ReadConformers(mol))
    mols.push_back(mol);
  return mols;
}

// The input cut after each "$$$$" line, as the reader delimits records.
std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t newline = text.find('\n', line);
    const std::size_t next = newline == std::string::npos ? text.size() : newline + 1;
    if (text.compare(line, 4, "$$$$") == 0) {
      records.push_back(text.substr(start, next - start));
      start = next;
    }
    line = next;
  }
  if (start < text.size())
    records.push_back(text.substr(start));
  return records;
}

// Every record read alone, with no earlier record to repeat.
std::vector<KTGraphMol> ReadEachAlone(const std::string& text) {
  std::vector<KTGraphMol> mols;
  for (const std::string& record : Records(text)) {
    KTChem::ktmolistream in;
    in.openstring(record, KTChem::KTFormat::SDF);
    KTGraphMol mol;
    while (in.ReadRecord(mol))
      mols.push_back(mol);
  }
  return mols;
}

// Within an absolute tolerance plus the relative rounding of a float.
bool SameCoordinates(const KTChem::KTMolBase& a, const KTConfBase& ca, const KTChem::KTMolBase& b,
                     const KTConfBase& cb, float tolerance) {
  for (std::size_t i = 0; i < a.GetAtoms().size(); ++i) {
    const float* p = ca.GetCoords() + 3 * a.GetAtoms()[i]->GetIdx();
    const float* q = cb.GetCoords() + 3 * b.GetAtoms()[i]->GetIdx();
    for (int k = 0; k < 3; ++k)
      if (!(std::fabs(p[k] - q[k]) <= tolerance + 1e-6f * std::fabs(p[k])))
        return false;
  }
  return true;
}

void CheckSameMolecule(const KTMol& a, const KTMol& b) {
  const std::string& title = a.GetTitle();
  if (a.GetTitle() != b.GetTitle())
    Fail("the title changed", title);
  if (a.NumAtoms() != b.NumAtoms() || a.NumBonds() != b.NumBonds() || !KTChem::KTSameConnectionTable(a, b))
    Fail("the connection table changed", title);
  if (a.NumConfs() != b.NumConfs())
    Fail("the number of conformers changed", title);
  const std::vector<KTConfBase*> confsA = a.GetConfs(), confsB = b.GetConfs();
  for (std::size_t c = 0; c < confsA.size(); ++c) {
    // Four decimals in the written text, plus float rounding of large values.
    if (!SameCoordinates(a, *confsA[c], b, *confsB[c], 1e-3f))
      Fail("coordinates changed", title);
    if (confsA[c]->GetSDData() != confsB[c]->GetSDData())
      Fail("SD data changed", title);
  }
}

void CheckRoundTrip(const std::vector<KTMol>& mols) {
  KTChem::ktmolostream out;
  out.openstring(KTChem::KTFormat::SDF);
  for (const KTMol& mol : mols)
    if (!out.WriteMolecule(mol))
      Fail("a molecule read cannot be written", mol.GetTitle());
  const std::vector<KTMol> again = ReadAll(out.GetString());
  if (again.size() != mols.size())
    Fail("the number of molecules changed", mols.empty() ? std::string() : mols[0].GetTitle());
  for (std::size_t i = 0; i < mols.size(); ++i)
    CheckSameMolecule(mols[i], again[i]);
}

void CheckConformersAgainstRecords(const std::vector<KTMol>& mols, const std::string& text) {
  const std::vector<KTGraphMol> records = ReadEachAlone(text);
  std::size_t next = 0;
  for (const KTMol& mol : mols)
    for (const KTConfBase* conf : mol.GetConfs()) {
      if (next == records.size())
        Fail("more conformers than usable records", mol.GetTitle());
      const KTGraphMol& record = records[next++];
      if (record.GetTitle() != mol.GetTitle() || !KTChem::KTSameConnectionTable(mol, record))
        Fail("a conformer is not the molecule of its record", mol.GetTitle());
      // Both read the same text; only float rounding may differ.
      if (!SameCoordinates(mol, *conf, record, record.GetActive(), 1e-6f))
        Fail("a conformer's coordinates differ from its record's", mol.GetTitle());
      if (conf->GetSDData() != record.GetActive().GetSDData())
        Fail("a conformer's SD data differ from its record's", mol.GetTitle());
    }
  if (next != records.size())
    Fail("fewer conformers than usable records", records[next].GetTitle());
}

// Everything a reader sets, compared exactly.
bool SameRecord(const KTGraphMol& a, const KTGraphMol& b) {
  if (a.GetTitle() != b.GetTitle() || a.GetActive().GetTitle() != b.GetActive().GetTitle() ||
      a.GetDimension() != b.GetDimension() || a.NumAtoms() != b.NumAtoms() || a.NumBonds() != b.NumBonds() ||
      a.GetMaxAtomIdx() != b.GetMaxAtomIdx() || a.GetActive().GetSDData() != b.GetActive().GetSDData())
    return false;
  for (std::size_t i = 0; i < a.GetAtoms().size(); ++i) {
    const KTChem::KTAtomBase* x = a.GetAtoms()[i];
    const KTChem::KTAtomBase* y = b.GetAtoms()[i];
    if (x->GetIdx() != y->GetIdx() || x->GetAtomicNum() != y->GetAtomicNum() ||
        x->GetFormalCharge() != y->GetFormalCharge() || x->GetIsotope() != y->GetIsotope() ||
        x->GetImplicitHCount() != y->GetImplicitHCount() || x->IsAromatic() != y->IsAromatic() ||
        x->GetHyb() != y->GetHyb() || x->GetDegree() != y->GetDegree())
      return false;
    for (std::size_t k = 0; k < x->GetBonds().size(); ++k)
      if (x->GetBonds()[k]->GetIdx() != y->GetBonds()[k]->GetIdx())
        return false;
  }
  for (std::size_t i = 0; i < a.GetBonds().size(); ++i) {
    const KTChem::KTBondBase* x = a.GetBonds()[i];
    const KTChem::KTBondBase* y = b.GetBonds()[i];
    if (x->GetBgn()->GetIdx() != y->GetBgn()->GetIdx() || x->GetEnd()->GetIdx() != y->GetEnd()->GetIdx() ||
        x->GetOrder() != y->GetOrder() || x->IsAromatic() != y->IsAromatic())
      return false;
  }
  const std::size_t values = 3 * static_cast<std::size_t>(a.GetMaxAtomIdx());
  return std::memcmp(a.GetCoords(), b.GetCoords(), values * sizeof(float)) == 0;
}

void CheckDirectAgainstGeneral(const std::string& text) {
  KTChem::ktmolistream direct, general;
  direct.openstring(text, KTChem::KTFormat::SDF);
  general.openstring(text, KTChem::KTFormat::SDF);
  general.SetDirectV2000(false);
  KTGraphMol a, b;
  while (true) {
    const bool moreA = direct.ReadRecord(a);
    const bool moreB = general.ReadRecord(b);
    if (moreA != moreB)
      Fail("the direct parser reads another number of records", moreA ? a.GetTitle() : b.GetTitle());
    if (!moreA)
      break;
    if (!SameRecord(a, b))
      Fail("the direct parser reads another molecule", b.GetTitle());
  }
  if (direct.NumSkipped() != general.NumSkipped())
    Fail("the direct parser skips other records", std::string());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KTFuzz::SilenceReports();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<KTMol> mols = ReadAll(text);
  CheckRoundTrip(mols);
  CheckConformersAgainstRecords(mols, text);
  CheckDirectAgainstGeneral(text);
  return 0;
}
