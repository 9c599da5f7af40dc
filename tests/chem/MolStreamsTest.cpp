/*
 * Tests the molecule readers and writers. ktmolistream parses SDF, MOL2 and SMILES from files,
 * gzip files or strings, and groups consecutive records of one connection table into conformers of
 * a KTMol. It skips bad records with a report naming record, line and title, and counts them in
 * NumSkipped. A direct V2000 parser is switched with SetDirectV2000, and several tests read the
 * same text by both routes and require identical molecules, reports and pattern matches.
 * ktmolostream writes molecules back one record per conformer, and round trips check titles,
 * connection tables, coordinates and SD data.
 */
#include "TestSupport.h"

#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"
#include "platform/chem/Molecule.h"
#include "platform/chem/SubSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace KTChem;
using KTTest::CapturedReports;

namespace {

// The records of tests/data/cdk2.sdf, each with its "$$$$" line.
std::vector<std::string> CDK2Records() {
  const std::string text = KTTest::ReadFile(KTTest::DataFile("cdk2.sdf"));
  std::vector<std::string> records;
  std::size_t begin = 0;
  while (true) {
    // Each record ends at "$$$$\n", and end + 5 takes the separator into the record; any text
    // after the last separator is dropped.
    const std::size_t end = text.find("$$$$\n", begin);
    if (end == std::string::npos)
      break;
    records.push_back(text.substr(begin, end + 5 - begin));
    begin = end + 5;
  }
  return records;
}

// One KTMol is reused for every read and copied into the vector. Reading stops at the first false,
// whether at end of input or after a failure.
std::vector<KTMol> ReadAll(ktmolistream& in) {
  std::vector<KTMol> mols;
  KTMol mol;
  while (KTReadMolecule(in, mol))
    mols.push_back(mol);
  return mols;
}

std::vector<KTMol> ReadAllFromString(const std::string& text, unsigned format) {
  ktmolistream in;
  EXPECT_TRUE(in.openstring(text, format));
  return ReadAll(in);
}

// A V2000 record of ethanol's heavy atoms C-C-O: the C-O bond has the given
// bond type column (three characters) and the oxygen the given x column (ten).
std::string EthanolRecord(const std::string& title, const char* bondType = "  1",
                          const char* oxygenX = "    2.2000") {
  // The counts line declares 3 atoms and 2 bonds, and the C-C bond is always single; oxygenX must
  // be exactly ten characters to keep the columns aligned.
  return title + "\n     test          3D\n\n"
         "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
         "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
         "    1.5000    0.0000    0.1000 C   0  0  0  0  0  0  0  0  0  0  0  0\n" +
         std::string(oxygenX) + "    1.2000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
         "  1  2  1  0\n"
         "  2  3" + bondType + "  0\n"
         "M  END\n$$$$\n";
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one character after each hit, so overlapping occurrences are counted too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

} // namespace

TEST(KTGetFileExtension, CompoundAndCaseInsensitive) {
  // Only the last path component counts, so the dot in "dir.v2" is ignored. A ".gz" suffix joins
  // the extension before it, and the result is lower case.
  EXPECT_EQ(KTGetFileExtension("dir.v2/hits.SDF.GZ"), "sdf.gz");
  EXPECT_EQ(KTGetFileExtension("query.sq.gz"), "sq.gz");
  EXPECT_EQ(KTGetFileExtension("a.mol2"), "mol2");
  EXPECT_EQ(KTGetFileExtension("README"), "");
  EXPECT_EQ(KTGetFileFormat("x.sdf.gz"), KTFormat::SDF);
  EXPECT_EQ(KTGetFileFormat("x.smi"), KTFormat::SMI);
  // An extension outside the handled formats maps to Undefined.
  EXPECT_EQ(KTGetFileFormat("x.pdb"), KTFormat::Undefined);
}

TEST(ktmolistream, ReadsRealSDFWithTitlesCoordinatesAndData) {
  ktmolistream in;
  ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  const std::vector<KTMol> mols = ReadAll(in);
  // Each of the 47 records reads as its own molecule, so records and molecules agree and none are
  // skipped.
  EXPECT_EQ(mols.size(), 47u);
  EXPECT_EQ(in.NumRecords(), 47u);
  EXPECT_EQ(in.NumSkipped(), 0u);
  const KTMol& first = mols.front();
  EXPECT_EQ(first.GetTitle(), "ZINC03814457");
  EXPECT_EQ(first.NumAtoms(), 30u);
  EXPECT_EQ(first.GetDimension(), 3u);
  float xyz[3];
  first.GetCoords(first.GetAtom(0), xyz);
  EXPECT_FLOAT_EQ(xyz[0], 5.4230f);
  EXPECT_FLOAT_EQ(xyz[1], -0.4412f);
  EXPECT_FALSE(first.GetActive().GetSDData().empty()) << "SD data are kept";
}

TEST(ktmolistream, GroupsConsecutiveRecordsOfOneMoleculeIntoConformers) {
  const std::vector<std::string> records = CDK2Records();
  // Two conformers of record 0 (the second shifted), then record 1, then record 0 again: only
  // consecutive records group.
  std::string shifted = records[0];
  // Moves the x of the first atom by exactly 1.0, so the conformers differ and their difference
  // can be checked below.
  const std::size_t firstAtom = shifted.find("    5.4230");
  shifted.replace(firstAtom, 10, "    6.4230");
  // Record 0 after record 1 starts a new molecule rather than rejoining the first, giving three
  // molecules of 2, 1 and 1 conformers.
  const std::string text = records[0] + shifted + records[1] + records[0];
  const std::vector<KTMol> mols = ReadAllFromString(text, KTFormat::SDF);
  ASSERT_EQ(mols.size(), 3u);
  EXPECT_EQ(mols[0].NumConfs(), 2u);
  EXPECT_EQ(mols[1].NumConfs(), 1u);
  EXPECT_EQ(mols[2].NumConfs(), 1u);
  const auto confs = mols[0].GetConfs();
  EXPECT_FLOAT_EQ(confs[1]->GetCoords()[0] - confs[0]->GetCoords()[0], 1.0f);

  // Same title, different connection table: not conformers.
  std::string renamed = records[1];
  // Gives record 1 the title of record 0; the reader must still see two molecules because the
  // atoms and bonds differ.
  renamed.replace(0, renamed.find('\n'), "ZINC03814457");
  EXPECT_EQ(ReadAllFromString(records[0] + renamed, KTFormat::SDF).size(), 2u);
}

// Atoms, bonds, coordinates, dimension, title and SD data of two readings agree.
static void ExpectSameMolecule(const KTMolBase& a, const KTMolBase& b) {
  // The counts are asserted first so the per-index loops below never read past either molecule's
  // atoms or bonds.
  ASSERT_EQ(a.NumAtoms(), b.NumAtoms());
  ASSERT_EQ(a.NumBonds(), b.NumBonds());
  EXPECT_EQ(a.GetTitle(), b.GetTitle());
  EXPECT_EQ(a.GetDimension(), b.GetDimension());
  EXPECT_EQ(a.GetActive().GetSDData(), b.GetActive().GetSDData());
  for (unsigned i = 0; i < a.NumAtoms(); ++i) {
    const KTAtomBase& x = *a.GetAtoms()[i];
    const KTAtomBase& y = *b.GetAtoms()[i];
    EXPECT_EQ(x.GetAtomicNum(), y.GetAtomicNum());
    EXPECT_EQ(x.GetFormalCharge(), y.GetFormalCharge());
    EXPECT_EQ(x.GetIsotope(), y.GetIsotope());
    EXPECT_EQ(x.GetImplicitHCount(), y.GetImplicitHCount());
    EXPECT_EQ(x.IsAromatic(), y.IsAromatic());
    EXPECT_EQ(x.GetHyb(), y.GetHyb());
    EXPECT_EQ(x.GetIdx(), y.GetIdx());
    ASSERT_EQ(x.GetDegree(), y.GetDegree());
    // Neighbours are compared by bond index in order, so both readings must list each atom's bonds
    // the same way, not merely the same set.
    for (unsigned k = 0; k < x.GetDegree(); ++k)
      EXPECT_EQ(x.GetBonds()[k]->GetIdx(), y.GetBonds()[k]->GetIdx()) << "neighbour order of atom " << i;
    float p[3], q[3];
    a.GetCoords(&x, p);
    b.GetCoords(&y, q);
    // Coordinates must match exactly, not within a tolerance, since both readings start from the
    // same text.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(p[k], q[k]) << "atom " << i;
  }
  EXPECT_EQ(a.GetActive().GetTitle(), b.GetActive().GetTitle());
  for (unsigned i = 0; i < a.NumBonds(); ++i) {
    EXPECT_EQ(a.GetBonds()[i]->GetIdx(), b.GetBonds()[i]->GetIdx());
    EXPECT_EQ(a.GetBonds()[i]->GetBgn()->GetIdx(), b.GetBonds()[i]->GetBgn()->GetIdx());
    EXPECT_EQ(a.GetBonds()[i]->GetEnd()->GetIdx(), b.GetBonds()[i]->GetEnd()->GetIdx());
    EXPECT_EQ(a.GetBonds()[i]->GetOrder(), b.GetBonds()[i]->GetOrder());
    EXPECT_EQ(a.GetBonds()[i]->IsAromatic(), b.GetBonds()[i]->IsAromatic());
  }
}

TEST(ktmolistream, EveryRecordReadsAsItWouldAlone) {
  // After the first record of a connection table, records that repeat it
  // are read by their coordinates only; each must still read exactly as the
  // same record parsed on its own, and anything else must not be mistaken
  // for a repeat.
  const std::string first = CDK2Records()[0];
  // Returns a copy of the first record with the first occurrence of from replaced, so each entry
  // below differs from it in one field.
  auto edited = [&first](const std::string& from, const std::string& to) {
    std::string text = first;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each entry changes one thing against the first record, so a reader that reuses the previous
  // connection table is tested on coordinates, data, charge and number syntax in turn.
  const std::vector<std::string> records = {
      first,
      edited("    5.4230   -0.4412    0.7616", "    6.4230  -10.4412    2.7616"), // moved atom
      edited("> <Cluster>\n1\n", "> <Cluster>\n7\n"),                             // other data
      edited("0.0692 O   0  0", "0.0692 O   0  3"), // oxonium
      edited("    5.4230", "   5.42 30"),  // a field only the full parser reads
      first,
      edited("    5.4230", "    5.4z30"),  // unreadable
      edited("    5.4230", "   15.4230"),
      edited("    5.4230", "    5e0030"),  // an exponent, which the full parser refuses
  };
  std::string all;
  for (const std::string& r : records)
    all += r;
  CapturedReports reports;
  ktmolistream in;
  ASSERT_TRUE(in.openstring(all, KTFormat::SDF));
  std::vector<KTGraphMol> together;
  KTGraphMol mol;
  while (in.ReadRecord(mol))
    together.push_back(mol);
  // The two skips are the entries that do not parse, list positions 6 and 8, which the reports
  // number as records 7 and 9 because they count from 1.
  EXPECT_EQ(in.NumSkipped(), 2u) << reports.All();
  EXPECT_TRUE(reports.Contains("record 7 (line")) << reports.All();
  EXPECT_TRUE(reports.Contains("record 9 (line")) << reports.All();

  std::vector<KTGraphMol> alone;
  for (const std::string& r : records) {
    CapturedReports quiet;
    ktmolistream single;
    ASSERT_TRUE(single.openstring(r, KTFormat::SDF));
    if (single.ReadRecord(mol))
      alone.push_back(mol);
  }
  ASSERT_EQ(together.size(), alone.size());
  // Both lists drop the same two entries, leaving seven, so index i names the same record in
  // together and in alone.
  ASSERT_EQ(together.size(), records.size() - 2);
  for (std::size_t i = 0; i < together.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    ExpectSameMolecule(together[i], alone[i]);
  }
  // The oxonium edit puts charge code 3 in the seventh atom's line, which V2000 reads as a +1
  // charge.
  EXPECT_EQ(together[3].GetAtoms()[6]->GetFormalCharge(), 1);
  // SD data are (name, value) pairs; the second pair holds the Cluster value that was edited to 7.
  EXPECT_EQ(together[2].GetActive().GetSDData()[1].second, "7");

  // Grouped into conformers, every conformer keeps its own coordinates, title
  // and data; the oxonium record and the unreadable one break the runs.
  CapturedReports quiet;
  const std::vector<KTMol> grouped = ReadAllFromString(all, KTFormat::SDF);
  // These are indices into alone. The oxonium record has its own connection table and stands
  // alone, while alone[4] to alone[6] (list entries 4, 5 and 7) form one molecule.
  const std::vector<std::vector<std::size_t>> expected = {{0, 1, 2}, {3}, {4, 5, 6}};
  ASSERT_EQ(grouped.size(), expected.size());
  for (std::size_t m = 0; m < grouped.size(); ++m) {
    const auto confs = grouped[m].GetConfs();
    ASSERT_EQ(confs.size(), expected[m].size()) << "molecule " << m;
    for (std::size_t c = 0; c < confs.size(); ++c) {
      SCOPED_TRACE("molecule " + std::to_string(m) + ", conformer " + std::to_string(c));
      // A copy of the grouped molecule takes conformer c's coordinates and SD data, so it can be
      // compared with that record read on its own.
      KTGraphMol conformer(grouped[m]);
      conformer.GetActive().SetCoords(confs[c]->GetCoords());
      conformer.GetActive().GetSDData() = confs[c]->GetSDData();
      ExpectSameMolecule(conformer, alone[expected[m][c]]);
      EXPECT_EQ(confs[c]->GetTitle(), alone[expected[m][c]].GetTitle());
    }
  }
}

TEST(ktmolistream, BadRecordsAreReportedAndSkippedNotFatal) {
  const std::vector<std::string> records = CDK2Records();
  std::string brokenCounts = records[2];
  // Overwrites six characters of the counts line with letters, starting 30 characters before
  // "V2000", so the counts cannot be parsed.
  brokenCounts.replace(brokenCounts.find("V2000") - 30, 6, "xx yy ");
  std::string badValence = records[3];
  // Puts the symbol Zz in place of the first carbon of record 3.
  badValence.replace(badValence.find(" C   0"), 6, " Zz  0");
  // A record titled "orphan" with zero counts and no "M  END" line.
  const std::string noEnd = "orphan\n  header\n\n  0  0  0  0  0  0            999 V2000\n$$$$\n";
  const std::string truncated = records[4].substr(0, records[4].size() / 2);
  // Two good records surround four bad ones and an extra "$$$$" line; the truncated record ends
  // the text without a separator.
  const std::string text = records[0] + brokenCounts + badValence + "$$$$\n" + noEnd + records[1] + truncated;

  CapturedReports reports;
  ktmolistream in;
  ASSERT_TRUE(in.openstring(text, KTFormat::SDF));
  const std::vector<KTMol> mols = ReadAll(in);
  ASSERT_EQ(mols.size(), 2u) << reports.All();
  EXPECT_EQ(mols[0].GetTitle(), "ZINC03814457");
  EXPECT_EQ(mols[1].GetTitle(), CDK2Records()[1].substr(0, CDK2Records()[1].find('\n')));
  // Four skips for the four bad records, so the lone "$$$$" line after badValence adds none.
  EXPECT_EQ(in.NumSkipped(), 4u) << reports.All();
  // brokenCounts is the second record in the text.
  EXPECT_TRUE(reports.Contains("record 2 (line")) << reports.All();
  EXPECT_TRUE(reports.Contains("no \"M  END\" line")) << reports.All();
  EXPECT_TRUE(reports.Contains("truncated record at end of file")) << reports.All();
  EXPECT_TRUE(reports.Contains("title \"orphan\"")) << reports.All();
}

TEST(ktmolistream, SkipsRecordsThatNoMoleculeCanHold) {
  // Query and coordination bonds have no order, some aromatic bonds hide an
  // impossible valence, and MOL2 coordinates read "nan" as a number: taken
  // as they come, they would be written back as another molecule, or as one
  // that does not read back.
  auto mol2 = [](const std::string& title, const char* oxygenX) {
    return "@<TRIPOS>MOLECULE\n" + title + "\n2 1 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
           "1 C1 0.0 0.0 0.0 C.3 1 UNL 0.0\n2 O1 " + oxygenX + " 1.4 0.0 O.3 1 UNL 0.0\n"
           "@<TRIPOS>BOND\n1 1 2 1\n";
  };
  struct Case {
    unsigned format;
    std::string bad, good;
    const char* reason;
  };
  const char* const noOrder = "the bond between atoms 2 and 3 has no bond order";
  // A carbon with four single bonds and an aromatic one, which RDKit lets
  // pass until the aromatic bond is kekulised to a single one.
  const std::string hiddenValence = "bad\n     test          3D\n\n"
                                    "  6  6  0  0  0  0  0  0  0  0999 V2000\n"
                                    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "    0.7500    1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "   -0.8000   -0.9000    0.5000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "   -0.8000    0.3000   -1.2000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "    0.2000   -0.5000    1.4000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                    "  1  2  1  0\n  2  3  1  0\n  3  1  4  0\n  1  4  1  0\n  1  5  1  0\n"
                                    "  1  6  1  0\nM  END\n$$$$\n";
  // Each bad record is followed by a good one of the same format, so the reader must carry on
  // after the skip. Bond type codes 4 to 9 all end in the same no-order report.
  const Case cases[] = {
      {KTFormat::SDF, EthanolRecord("bad", "  4"), EthanolRecord("good"), noOrder}, // aromatic, not in a ring
      {KTFormat::SDF, EthanolRecord("bad", "  5"), EthanolRecord("good"), noOrder}, // single or double
      {KTFormat::SDF, EthanolRecord("bad", "  6"), EthanolRecord("good"), noOrder}, // single or aromatic
      {KTFormat::SDF, EthanolRecord("bad", "  7"), EthanolRecord("good"), noOrder}, // double or aromatic
      {KTFormat::SDF, EthanolRecord("bad", "  8"), EthanolRecord("good"), noOrder}, // any
      {KTFormat::SDF, EthanolRecord("bad", "  9"), EthanolRecord("good"), noOrder}, // coordination
      {KTFormat::SDF, hiddenValence, EthanolRecord("good"), "Explicit valence for atom # 0 C, 5"},
      {KTFormat::MOL2, mol2("bad", "nan"), mol2("good", "1.0"), "atom 2 has a coordinate that is not a finite number"},
  };
  for (const Case& c : cases) {
    CapturedReports reports;
    const std::vector<KTMol> mols = ReadAllFromString(c.bad + c.good, c.format);
    ASSERT_EQ(mols.size(), 1u) << c.bad << "\n" << reports.All();
    EXPECT_EQ(mols[0].GetTitle(), "good");
    // The report closes the location with the quoted title and a parenthesis before the reason.
    EXPECT_TRUE(reports.Contains("title \"bad\"): " + std::string(c.reason))) << reports.All();
  }
}

namespace {

// Records read one by one, by the direct V2000 parser where it applies or
// by the general parser alone, with the reports they cause.
struct RecordsRead {
  std::vector<KTGraphMol> mols;
  std::uint64_t direct = 0, skipped = 0;
  std::vector<std::string> reports;
};

// Reports are captured only while this function reads. SetDirectV2000 is set before the first
// record so the choice holds for every record of the stream.
RecordsRead ReadRecords(ktmolistream& in, bool direct) {
  RecordsRead read;
  CapturedReports reports;
  in.SetDirectV2000(direct);
  KTGraphMol mol;
  while (in.ReadRecord(mol))
    read.mols.push_back(mol);
  // NumDirectRecords counts the records the direct parser took; with it switched off the tests
  // expect 0.
  read.direct = in.NumDirectRecords();
  read.skipped = in.NumSkipped();
  for (const CapturedReports::Report& r : reports.Reports())
    read.reports.push_back(r.message);
  return read;
}

RecordsRead ReadRecordsFromString(const std::string& text, bool direct) {
  ktmolistream in;
  EXPECT_TRUE(in.openstring(text, KTFormat::SDF));
  return ReadRecords(in, direct);
}

void ExpectSameRecords(const RecordsRead& direct, const RecordsRead& general) {
  // Report messages are compared in order, so both routes must skip the same records with the same
  // wording.
  EXPECT_EQ(direct.reports, general.reports);
  EXPECT_EQ(direct.skipped, general.skipped);
  ASSERT_EQ(direct.mols.size(), general.mols.size());
  for (std::size_t i = 0; i < direct.mols.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i) + " \"" + general.mols[i].GetTitle() + "\"");
    ExpectSameMolecule(direct.mols[i], general.mols[i]);
  }
}

// One SD record as lines, with its connection table located.
struct RecordLines {
  // Splits on newlines and drops them; the record is expected to end with a newline, as those from
  // RecordTitled do.
  explicit RecordLines(const std::string& record) {
    for (std::size_t at = 0; at < record.size();) {
      const std::size_t newline = record.find('\n', at);
      lines.push_back(record.substr(at, newline - at));
      at = newline + 1;
    }
    // Index 3, after the title, program and comment lines, is the counts line: atoms in columns
    // 0-2 and bonds in columns 3-5.
    atoms = static_cast<std::size_t>(std::stoi(lines[3].substr(0, 3)));
    bonds = static_cast<std::size_t>(std::stoi(lines[3].substr(3, 3)));
  }
  // The atom block starts right after the counts line, and the bond block right after the atom
  // block.
  std::string& Atom(std::size_t i) { return lines[4 + i]; }
  std::string& Bond(std::size_t i) { return lines[4 + atoms + i]; }
  // The element symbol sits in columns 31-33. When no atom matches, the result is atoms, one past
  // the last index.
  std::size_t FirstAtom(const char* symbol) const {
    for (std::size_t i = 0; i < atoms; ++i)
      if (lines[4 + i].compare(31, 3, symbol) == 0)
        return i;
    return atoms;
  }
  void AddBeforeEnd(const std::string& line) {
    // Without an "M  END" line, find returns end and the line is appended.
    lines.insert(std::find(lines.begin(), lines.end(), "M  END"), line);
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    return text;
  }
  std::vector<std::string> lines;
  std::size_t atoms = 0, bonds = 0;
};

// The record of a title in a file of tests/data.
std::string RecordTitled(const std::string& file, const std::string& title) {
  const std::string text = KTTest::ReadFile(KTTest::DataFile(file));
  const std::size_t begin = text.find(title + "\n");
  // The first occurrence of the title followed by a newline starts the record, which runs through
  // its "$$$$\n".
  return text.substr(begin, text.find("$$$$\n", begin) + 5 - begin);
}

} // namespace

namespace {

// Patterns with every primitive that reads perception: aromaticity, hydrogen
// counts (implicit ones included), degree, connectivity, valence, rings,
// ring sizes, ring bonds, charge, isotope, hybridisation, bond types.
const std::vector<KTSubSearch>& PerceptionPatterns() {
  // Built once on first use and shared by every call. A pattern that fails Init is reported but
  // still stays in the list.
  static const std::vector<KTSubSearch> searches = [] {
    std::vector<KTSubSearch> list;
    for (const char* pattern : {"[a]", "[A]", "[#7;H1]", "[#6;H3]", "[h1]", "[h0]", "[D3]", "[X4]", "[v4]", "[R]",
                                "[R2]", "[r5]", "[r6]", "[x3]", "[+]", "[-]", "[13C]", "[^2]", "[^3]", "*=*",
                                "*#*", "*:*", "*@*", "*!@*", "*-,:*", "[$([#6]=O)]", "[n;H0;X2]"}) {
      list.emplace_back();
      EXPECT_TRUE(list.back().Init(pattern)) << pattern;
    }
    return list;
  }();
  return searches;
}

std::vector<std::vector<unsigned>> MatchedIndices(const KTSubSearch& search, const KTMolBase& mol) {
  std::vector<std::vector<unsigned>> indices;
  // Atom indices keep their match order, so comparing these lists also requires the matches to
  // come in the same order.
  for (const KTMatch& match : search.Match(mol, false)) {
    indices.emplace_back();
    for (const KTAtomBase* atom : match)
      indices.back().push_back(atom->GetIdx());
  }
  return indices;
}

// Both molecules with their hydrogens suppressed, as the overlay prepares
// them, then perceived: hybridisation and every pattern agree.
void ExpectSameToPatterns(KTMolBase& a, KTMolBase& b) {
  // Both molecules are changed in place. Hybridisation is assigned only after Sweep, on the
  // molecules as they will be matched.
  KTSuppressHydrogens(a, false, false, true);
  KTSuppressHydrogens(b, false, false, true);
  a.Sweep();
  b.Sweep();
  KTAssignHybridization(a);
  KTAssignHybridization(b);
  ASSERT_EQ(a.NumAtoms(), b.NumAtoms());
  for (unsigned k = 0; k < a.NumAtoms(); ++k)
    EXPECT_EQ(a.GetAtoms()[k]->GetHyb(), b.GetAtoms()[k]->GetHyb()) << "atom " << k;
  const std::vector<KTSubSearch>& searches = PerceptionPatterns();
  // Patterns are compared by their position in the list, which is what a failure reports as p.
  for (std::size_t p = 0; p < searches.size(); ++p)
    EXPECT_EQ(MatchedIndices(searches[p], a), MatchedIndices(searches[p], b)) << "pattern " << p;
}

} // namespace

TEST(ktmolistream, DirectV2000ReadsRealMoleculesAsTheGeneralParserDoes) {
  // Charged and zwitterionic drugs, valence fields, aromatic heterocycles,
  // explicit hydrogens (drugs*.sdf) and hydrogen-free crystal ligands
  // (cdk2.sdf); the libraries repeat connection tables for conformers.
  for (const char* file :
       {"cdk2.sdf", "drugs.sdf", "drugs_charged.sdf", "library_sample.sdf.gz", "library_spread.sdf.gz"}) {
    SCOPED_TRACE(file);
    ktmolistream direct, general;
    ASSERT_TRUE(direct.open(KTTest::DataFile(file)));
    ASSERT_TRUE(general.open(KTTest::DataFile(file)));
    const RecordsRead fast = ReadRecords(direct, true);
    const RecordsRead full = ReadRecords(general, false);
    // The direct route must take at least one record of each file, and the general route none.
    EXPECT_GT(fast.direct, 0u);
    EXPECT_EQ(full.direct, 0u);
    ExpectSameRecords(fast, full);
  }
}

TEST(ktmolistream, DirectV2000ReadsWhatItCanAndLeavesTheRestToTheGeneralParser) {
  // Metronidazole: nitro group with charges and valence fields, imidazole,
  // explicit hydrogens. Each variant reads the same by both routes (same
  // molecule, or the same skip report); `direct` says whether the direct
  // parser takes it.
  const std::string metronidazole = RecordTitled("drugs.sdf", "metronidazole");
  // Zero-based index of the first hydrogen in metronidazole's atom block, used by the edits that
  // target a hydrogen.
  const std::size_t hydrogen = RecordLines(metronidazole).FirstAtom("H  ");
  struct Variant {
    const char* name;
    std::function<void(RecordLines&)> edit;
    bool direct;
    const char* title = "metronidazole";
  };
  // Fosfomycin's phosphorus (atom 5) with its four neighbours in a square
  // around it: RDKit then perceives square-planar stereo from the
  // coordinates, which changes the hybridisation it gives the atom.
  const auto squarePlanarPhosphorus = [](RecordLines& r) {
    // Atom 5 sits at zero-based index 4. Its neighbours at indices 3, 5, 6 and 7 are placed 1.6
    // away along plus and minus x and y, at the phosphorus z.
    const std::size_t phosphorus = 4;
    const double x = std::stod(r.Atom(phosphorus).substr(0, 10));
    const double y = std::stod(r.Atom(phosphorus).substr(10, 10));
    const double z = std::stod(r.Atom(phosphorus).substr(20, 10));
    const double offsets[4][2] = {{1.6, 0.0}, {-1.6, 0.0}, {0.0, 1.6}, {0.0, -1.6}};
    const std::size_t neighbours[4] = {3, 5, 6, 7};
    for (int k = 0; k < 4; ++k) {
      char xyz[40];
      // Rewrites only the three ten-column coordinate fields, columns 0-29, of each neighbour
      // line.
      std::snprintf(xyz, sizeof xyz, "%10.4f%10.4f%10.4f", x + offsets[k][0], y + offsets[k][1], z);
      r.Atom(neighbours[k]).replace(0, 30, xyz);
    }
  };
  // Each edit changes one feature, and direct false marks those the direct parser declines,
  // leaving only caffeine to it. Index strings add 101 or 1001 and drop the leading digit:
  // hydrogen 9 gives "10" for M  ISO and "010" for the bond's first atom.
  const Variant variants[] = {
      {"fosfomycin as written", [](RecordLines&) {}, true, "fosfomycin"},
      {"square-planar phosphorus", squarePlanarPhosphorus, true, "fosfomycin"},
      {"square-planar phosphorus, wedges in 2-D",
       [](RecordLines& r) {
         // Columns 20-21 of the program line hold the dimension code, and zeroed z columns make
         // the record flat.
         r.lines[1].replace(20, 2, "2D");
         for (std::size_t i = 0; i < r.atoms; ++i)
           r.Atom(i).replace(20, 10, "    0.0000");
       },
       false, "fosfomycin"},
      {"as written", [](RecordLines&) {}, true},
      {"2-D",
       [](RecordLines& r) {
         r.lines[1].replace(20, 2, "2D");
         for (std::size_t i = 0; i < r.atoms; ++i)
           r.Atom(i).replace(20, 10, "    0.0000");
       },
       true},
      {"carbon-13", [](RecordLines& r) { r.AddBeforeEnd("M  ISO  1   1  13"); }, true},
      {"charges in the atom block only",
       [](RecordLines& r) {
         // Removes the first M  CHG line, which the record must have, so the charges come from the
         // atom block alone.
         r.lines.erase(std::find_if(r.lines.begin(), r.lines.end(),
                                    [](const std::string& l) { return l.compare(0, 6, "M  CHG") == 0; }));
         // Charge codes sit in columns 36-38; in V2000, 3 means +1 and 5 means -1.
         r.Atom(5).replace(36, 3, "  3");
         r.Atom(7).replace(36, 3, "  5");
       },
       true},
      {"atom-block charge overridden by M  CHG", [](RecordLines& r) { r.Atom(0).replace(36, 3, "  3"); }, true},
      {"no valence fields",
       [](RecordLines& r) {
         // Valence fields sit in columns 48-50, where 0 gives no valence.
         for (std::size_t i = 0; i < r.atoms; ++i)
           r.Atom(i).replace(48, 3, "  0");
       },
       true},
      {"sp3 carbon with a positive charge", [](RecordLines& r) { r.AddBeforeEnd("M  CHG  1   1   1"); }, false},
      {"deuterium", [hydrogen](RecordLines& r) { r.AddBeforeEnd("M  ISO  1 " + std::to_string(hydrogen + 101).substr(1) + "   2"); }, false},
      {"aromatic bond type", [](RecordLines& r) { r.Bond(1).replace(6, 3, "  4"); }, false},
      {"query bond", [](RecordLines& r) { r.Bond(0).replace(6, 3, "  8"); }, false},
      {"radical", [](RecordLines& r) { r.AddBeforeEnd("M  RAD  1   1   2"); }, false},
      {"hydrogen count field", [](RecordLines& r) { r.Atom(0).replace(42, 3, "  2"); }, false},
      {"valence field beyond the bonds", [](RecordLines& r) { r.Atom(0).replace(48, 3, "  5"); }, false},
      {"zero valence field", [](RecordLines& r) { r.Atom(0).replace(48, 3, " 15"); }, false},
      {"alias", [](RecordLines& r) { r.AddBeforeEnd("A    1"); r.AddBeforeEnd("Me"); }, false},
      {"V3000 counts line", [](RecordLines& r) { r.lines[3].replace(34, 5, "V3000"); }, false},
      {"repeated bond", [](RecordLines& r) { r.Bond(1) = r.Bond(0); }, false},
      {"hydrogen on hydrogen", [hydrogen](RecordLines& r) { r.Bond(r.bonds - 1).replace(0, 3, std::to_string(hydrogen + 1001).substr(1)); }, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Each variant starts from a fresh copy and is followed by caffeine, so the stream must carry
    // on past the edited record.
    RecordLines record(RecordTitled("drugs.sdf", v.title));
    v.edit(record);
    const std::string text = record.Text() + RecordTitled("drugs.sdf", "caffeine");
    RecordsRead fast = ReadRecordsFromString(text, true);
    RecordsRead full = ReadRecordsFromString(text, false);
    // Expects 2 when the direct parser takes both records and 1 when it takes caffeine only.
    EXPECT_EQ(fast.direct, v.direct ? 2u : 1u);
    ExpectSameRecords(fast, full);
    ASSERT_FALSE(fast.mols.empty());
    EXPECT_EQ(fast.mols.back().GetTitle(), "caffeine");
    // Bounded by both sizes because an ASSERT failing inside ExpectSameRecords returns only from
    // that helper, not from this test.
    for (std::size_t i = 0; i < fast.mols.size() && i < full.mols.size(); ++i)
      ExpectSameToPatterns(fast.mols[i], full.mols[i]);
  }
}

TEST(ktmolistream, DirectV2000MoleculesLookTheSameToPatternsOnceHydrogensAreSuppressed) {
  // The direct parser perceives each molecule with its hydrogens counted on
  // their atoms, and that perception becomes the toolkit view of the
  // molecule once KTSuppressHydrogens has made it so, instead of a second
  // one. Patterns must not tell it from a view perceived afresh.
  std::size_t reused = 0;
  for (const char* file : {"cdk2.sdf", "drugs.sdf", "drugs_charged.sdf", "library_spread.sdf.gz"}) {
    ktmolistream direct, general;
    ASSERT_TRUE(direct.open(KTTest::DataFile(file)));
    ASSERT_TRUE(general.open(KTTest::DataFile(file)));
    RecordsRead fast = ReadRecords(direct, true);
    RecordsRead full = ReadRecords(general, false);
    ASSERT_EQ(fast.mols.size(), full.mols.size()) << file;
    for (std::size_t i = 0; i < fast.mols.size(); ++i) {
      SCOPED_TRACE(std::string(file) + ": " + fast.mols[i].GetTitle());
      // Counts molecules whose hydrogen-free mirror is set; the general route must never set one.
      reused += fast.mols[i].GetHydrogenFreeMirror() != nullptr;
      EXPECT_EQ(full.mols[i].GetHydrogenFreeMirror(), nullptr);
      ExpectSameToPatterns(fast.mols[i], full.mols[i]);
    }
  }
  // The threshold is summed over all four files.
  EXPECT_GT(reused, 100u) << "the direct parser's perception is rarely kept";
}

TEST(ktmolistream, EmptyAndUnreadableInputs) {
  const std::string dir = KTTest::TempDir("inputs");
  {
    CapturedReports reports;
    ktmolistream in;
    // An empty file opens but yields no molecule and no report.
    ASSERT_TRUE(in.open(KTTest::WriteFile(dir + "/empty.sdf", "")));
    KTMol mol;
    EXPECT_FALSE(KTReadMolecule(in, mol));
    EXPECT_TRUE(reports.Reports().empty());
  }
  {
    CapturedReports reports;
    ktmolistream in;
    // A .gz name on bytes that are not gzip is refused at open.
    EXPECT_FALSE(in.open(KTTest::WriteFile(dir + "/fake.sdf.gz", "not gzip at all")));
    EXPECT_TRUE(reports.Contains("not a gzip file")) << reports.All();
  }
  {
    CapturedReports reports;
    ktmolistream in;
    EXPECT_FALSE(in.open(dir + "/missing.sdf"));
    EXPECT_TRUE(reports.Contains("missing.sdf")) << reports.All();
  }
  {
    CapturedReports reports;
    ktmolistream in;
    // The extension decides the type, and pdb is not one that can be read.
    EXPECT_FALSE(in.open(KTTest::WriteFile(dir + "/molecules.pdb", "ATOM")));
    EXPECT_TRUE(reports.Contains("unknown molecule file type \"pdb\"")) << reports.All();
  }
}

TEST(ktmolistream, CorruptGzipStopsWithOneErrorAfterTheGoodPart) {
  ktmolistream cdk2;
  ASSERT_TRUE(cdk2.open(KTTest::DataFile("cdk2.sdf")));
  const std::vector<KTMol> originals = ReadAll(cdk2);
  const std::string dir = KTTest::TempDir("gz");
  for (const std::string name : {"ligands.sdf.gz", "ligands.mol2.gz", "ligands.smi.gz"}) {
    const std::string path = dir + "/" + name;
    {
      ktmolostream out;
      // All 47 molecules are written in the format and compression named by the extension, then
      // the file is cut to half its bytes.
      ASSERT_TRUE(out.open(path));
      for (const KTMol& mol : originals)
        ASSERT_TRUE(out.WriteMolecule(mol));
      ASSERT_TRUE(out.close());
    }
    std::string bytes = KTTest::ReadFile(path);
    KTTest::WriteFile(path, bytes.substr(0, bytes.size() / 2));
    CapturedReports reports;
    ktmolistream in;
    ASSERT_TRUE(in.open(path));
    const std::vector<KTMol> mols = ReadAll(in);
    // Half the file must give some but not all of the molecules.
    EXPECT_GT(mols.size(), 0u) << name;
    EXPECT_LT(mols.size(), 47u) << name;
    EXPECT_TRUE(in.Failed()) << name;
    // Reading is asked for more after the error; it is not reported again.
    EXPECT_EQ(Occurrences(reports.All(), "read error after line"), 1u) << name << "\n" << reports.All();
    EXPECT_EQ(Occurrences(reports.All(), "cannot decompress"), 1u) << name << "\n" << reports.All();
  }
}

TEST(ktmolostream, RoundTripsThroughEveryFormat) {
  ktmolistream in;
  ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  const std::vector<KTMol> originals = ReadAll(in);
  const std::string dir = KTTest::TempDir("roundtrip");
  // Each name picks format and compression by its extension.
  for (const std::string name : {"out.sdf", "out.sdf.gz", "out.mol2", "out.mol2.gz", "out.smi"}) {
    {
      ktmolostream out;
      ASSERT_TRUE(out.open(dir + "/" + name));
      for (const KTMol& mol : originals) {
        KTMol copy(mol);
        // Every copy gets a Score item, which is checked on reading back for the SD files only.
        KTSetSDData(copy, "Score", "0.75");
        ASSERT_TRUE(out.WriteMolecule(copy)) << name;
      }
      ASSERT_TRUE(out.close());
    }
    ktmolistream back;
    ASSERT_TRUE(back.open(dir + "/" + name)) << name;
    CapturedReports reports;
    const std::vector<KTMol> mols = ReadAll(back);
    ASSERT_EQ(mols.size(), originals.size()) << name << "\n" << reports.All();
    for (std::size_t i = 0; i < mols.size(); ++i) {
      EXPECT_EQ(mols[i].GetTitle(), originals[i].GetTitle()) << name;
      if (name == "out.smi") {
        // SMILES carries no coordinates, so these molecules read back with dimension 0 and skip
        // the checks below.
        EXPECT_EQ(mols[i].GetDimension(), 0u);
        continue;
      }
      EXPECT_TRUE(KTSameConnectionTable(mols[i], originals[i])) << name << " " << mols[i].GetTitle();
      const float* a = mols[i].GetCoords();
      const float* b = originals[i].GetCoords();
      // Three coordinates per atom index, each compared within 1e-4.
      for (unsigned k = 0; k < 3 * originals[i].GetMaxAtomIdx(); ++k)
        ASSERT_NEAR(a[k], b[k], 1e-4) << name;
      if (name.find("sdf") != std::string::npos) {
        EXPECT_EQ(KTGetSDData(mols[i], "Score"), "0.75");
      }
    }
  }
}

TEST(ktmolostream, WritesEveryConformerWithItsOwnData) {
  ktmolistream in;
  ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  KTMol mol;
  ASSERT_TRUE(KTReadMolecule(in, mol));
  // The second conformer alone carries the ConfTag item.
  KTConfBase* second = mol.NewConf();
  KTSetSDData(*second, "ConfTag", "second");
  ktmolostream out;
  ASSERT_TRUE(out.openstring(KTFormat::SDF));
  ASSERT_TRUE(out.WriteMolecule(mol));
  const std::string text = out.GetString();
  std::size_t records = 0;
  for (std::size_t p = text.find("$$$$"); p != std::string::npos; p = text.find("$$$$", p + 1))
    ++records;
  // One record per conformer.
  EXPECT_EQ(records, 2u);
  // The item ends the second record, just before its terminator.
  EXPECT_NE(text.find("> <ConfTag>\nsecond\n\n$$$$"), std::string::npos);
  const std::vector<KTMol> back = ReadAllFromString(text, KTFormat::SDF);
  ASSERT_EQ(back.size(), 1u);
  // Read back, the two records merge into one molecule again.
  EXPECT_EQ(back[0].NumConfs(), 2u);
}

TEST(ktmolostream, WritesCoordinatesBeyondTheV2000ColumnsReadably) {
  // Ten columns hold -9999.9999 to 99999.9999; further out the fields run
  // together. One conformer in range, one not: both must read back, still
  // as two conformers of one molecule.
  const std::vector<KTMol> mols = ReadAllFromString(
      EthanolRecord("far", "  1", "   99999.9") + EthanolRecord("far", "  1", " -142257.0"), KTFormat::SDF);
  // Same title and table, so the two records are one molecule of two conformers. Its second oxygen
  // x, -142257.0, lies outside the ten-column range.
  ASSERT_EQ(mols.size(), 1u);
  ASSERT_EQ(mols[0].NumConfs(), 2u);
  ktmolostream out;
  ASSERT_TRUE(out.openstring(KTFormat::SDF));
  ASSERT_TRUE(out.WriteMolecule(mols[0]));
  CapturedReports reports;
  const std::vector<KTMol> back = ReadAllFromString(out.GetString(), KTFormat::SDF);
  ASSERT_EQ(back.size(), 1u) << reports.All();
  ASSERT_EQ(back[0].NumConfs(), 2u) << out.GetString();
  for (unsigned c = 0; c < 2; ++c) {
    float written[3], original[3];
    const KTAtomBase* oxygen = back[0].GetAtoms()[2];
    back[0].GetConf(c)->GetCoords(oxygen, written);
    mols[0].GetConf(c)->GetCoords(mols[0].GetAtoms()[2], original);
    // The oxygen x of each conformer must come back within 1e-2.
    EXPECT_NEAR(written[0], original[0], 1e-2) << "conformer " << c;
  }
}

TEST(ktmolistream, HeaderLinesThatReadLikeTheTableEndAreText) {
  // A title is trimmed when read, so " M  END ..." comes out, and is written
  // back, at the start of the line; the header lines must stay text either way.
  std::string record = EthanolRecord(" M  END of the title");
  // Fills the empty comment line, the third header line, with text that also begins with M  END.
  record.replace(record.find("3D\n\n") + 3, 0, "M  END in the comment");
  CapturedReports reports;
  // The second record has the same title and table, so the two should read as conformers of one
  // molecule.
  const std::vector<KTMol> mols = ReadAllFromString(record + EthanolRecord(" M  END of the title"), KTFormat::SDF);
  ASSERT_EQ(mols.size(), 1u) << reports.All();
  // The leading space is trimmed on read.
  EXPECT_EQ(mols[0].GetTitle(), "M  END of the title");
  EXPECT_EQ(mols[0].NumConfs(), 2u);
  ktmolostream out;
  ASSERT_TRUE(out.openstring(KTFormat::SDF));
  ASSERT_TRUE(out.WriteMolecule(mols[0]));
  const std::vector<KTMol> back = ReadAllFromString(out.GetString(), KTFormat::SDF);
  ASSERT_EQ(back.size(), 1u) << reports.All();
  EXPECT_EQ(back[0].GetTitle(), "M  END of the title");
  EXPECT_EQ(back[0].NumConfs(), 2u);
}

TEST(ktmolistream, ReadsSmilesWithTitlesAndSkipsBadLines) {
  CapturedReports reports;
  const std::vector<KTMol> mols =
      ReadAllFromString("SMILES Name\nCCO ethanol\n\nC1CC bad ring\nc1ccccc1 benzene ring\n", KTFormat::SMI);
  ASSERT_EQ(mols.size(), 2u);
  EXPECT_EQ(mols[0].GetTitle(), "ethanol");
  EXPECT_EQ(mols[1].GetTitle(), "benzene ring");
  // Benzene's first atom must read as aromatic with one implicit hydrogen.
  EXPECT_EQ(mols[1].GetAtoms()[0]->GetImplicitHCount(), 1u);
  EXPECT_TRUE(mols[1].GetAtoms()[0]->IsAromatic());
  EXPECT_TRUE(reports.Contains("title \"bad ring\"")) << reports.All();
}

TEST(ktmolistream, SurvivesRandomCorruption) {
  // Seeded byte flips, deletions and duplications of real records: every
  // record must come out read or reported, never crash or hang the reader.
  const std::string original = KTTest::ReadFile(KTTest::DataFile("cdk2.sdf")).substr(0, 20000);
  // A fixed seed makes every run apply the same edits.
  std::mt19937 random(12345);
  const char alphabet[] = "0123456789 .-+CNOSM$>\n<abcdefV";
  for (int trial = 0; trial < 60; ++trial) {
    std::string text = original;
    for (int edit = 0; edit < 40; ++edit) {
      // Deletions remove at most 49 characters 40 times from 20000, so the text never empties and
      // the modulo stays defined.
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
      // sizeof alphabet - 1 leaves out the terminating NUL.
      case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
      case 1: text.erase(at, random() % 50); break;
      default: text.insert(at, text.substr(random() % text.size(), random() % 80)); break;
      }
    }
    CapturedReports reports;
    ktmolistream in;
    ASSERT_TRUE(in.openstring(text, KTFormat::SDF));
    KTGraphMol mol;
    std::uint64_t read = 0;
    while (KTReadMolecule(in, mol))
      ++read;
    // Every record the reader counted must be either returned or skipped.
    EXPECT_EQ(read + in.NumSkipped(), in.NumRecords()) << "trial " << trial;
  }
}
