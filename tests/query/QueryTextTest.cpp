// The text form of shape queries, the file-name front doors and the
// molecule/query conversions. Real queries come from the first CDK2 ligand of
// tests/data/cdk2.sdf (RDKit test data, BSD licence).
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/coloratoms.h"
#include "ktshape/queryio.h"
#include "platform/system/Strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace KTShape;
using KTSystem::KTGaussianBase;
using KTTest::CapturedReports;

namespace {

// The exponent that goes with a radius of 1.7: 2.344228685382786 / 2.89 is about 0.811152, which
// is exactly how it appears as the fifth field of the first SHAPEGAUSS record expected in the
// fixed-forms test.
constexpr double kCarbonExponent = 2.344228685382786 / (1.7 * 1.7);

// Writes the query in the text form to an in-memory stream; a failed write is recorded as a test
// failure, but whatever text was produced is still returned so the caller's checks run.
std::string Write(const KTShapeQueryBase& query) {
  KTPlatform::ktosstream out;
  EXPECT_TRUE(KTWriteAsciiShapeQuery(out, query));
  return out.str();
}

// Returns the reader's own result rather than asserting it, so the malformed-input tests can
// expect false and then inspect what was left in the query.
bool Read(const std::string& text, KTShapeQuery& query) {
  KTPlatform::ktisstream in(text);
  return KTReadAsciiShapeQuery(in, query);
}

// The shape or colour Gaussians of a query, copied out.
std::vector<KTGaussianBase> Gaussians(const KTShapeQueryBase& query, bool color = false) {
  // The getter allocates the iterator and hands it over, so it is held in a unique_ptr and deleted
  // when the function returns; the vector of values therefore does not depend on the iterator.
  std::unique_ptr<KTSystem::KTIterBase<const KTGaussianBase>> it(color ? query.GetColorGaussians()
                                                                       : query.GetShapeGaussians());
  std::vector<KTGaussianBase> all;
  for (; it->IsValid(); it->Next())
    all.push_back(it->Current());
  return all;
}

// Serialises a force field so two force fields can be compared by their written text as well as by
// operator==; the built-in tests compare only this way.
std::string CffText(const KTColorForceField& cff) {
  KTPlatform::ktosstream out;
  cff.Write(out);
  return out.str();
}

// The flag lives in the Gaussian's generic data; a Gaussian whose flag was never set is written
// with a trailing 0, as the second SHAPEGAUSS line of the fixed-forms test shows.
bool Molecular(const KTGaussianBase& g) { return g.GetData<bool>("molecular"); }

// A query of every kind of content: shape and colour Gaussians (one marked
// molecular), a force field that is not built in (so it travels as text) and
// a shape grid.
KTShapeQuery RichQuery() {
  KTShapeQuery query;
  query.SetTitle("rich query");
  // Flagged molecular, so its SHAPEGAUSS record ends in 1, while the next Gaussian, never flagged,
  // ends in 0.
  KTGaussianBase carbon(1.5, 0.0, -2.0, 2.7, kCarbonExponent);
  carbon.SetData("molecular", true);
  query.AddShapeGaussian(carbon);
  query.AddShapeGaussian(KTGaussianBase(-0.25, 3.125, 7.0, 2.7, 0.5));
  // The sixth argument is the colour type 3; a COLORGAUSS record carries it before the molecular
  // flag.
  query.AddColorGaussian(KTGaussianBase(0.0, 1.0, 2.0, -1.0, 1.0, 3));
  KTColorForceField noRings;
  // Writing a query with this force field produces FORCEFIELD 5 and a CUSTOMCOLORFORCEFIELD block,
  // as the fixed-forms test expects, so this query covers the block form.
  noRings.Init(KTColorFFType::ImplicitMillsDeanNoRings);
  query.SetColorForceField(noRings);
  // A 2x3x2 grid, 12 points, spacing 0.5, centred on (1, -1, 0.25) by the same constructor the
  // centre-and-extents tests use.
  KTSystem::KTScalarGrid grid(2, 3, 2, 0.5f, 1.0f, -1.0f, 0.25f);
  // Values 0, 0.1, ..., 1.1, so every point differs and a grid read back in the wrong order is
  // caught.
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    grid.SetValue(i, 0.1f * static_cast<float>(i));
  query.SetShapeGrid(grid);
  return query;
}

// Compares field by field: title, the counts of shape and colour Gaussians, every Gaussian's
// numbers, colour type and molecular flag, the force field's presence, equality and written text,
// and the grid values by index.
void ExpectSameContent(const KTShapeQuery& read, const KTShapeQuery& written) {
  EXPECT_STREQ(read.GetTitle(), written.GetTitle());
  std::vector<KTGaussianBase> a = Gaussians(read), expected = Gaussians(written);
  ASSERT_EQ(a.size(), expected.size());
  const std::vector<KTGaussianBase> c = Gaussians(read, true), d = Gaussians(written, true);
  ASSERT_EQ(c.size(), d.size());
  // Shape and colour lists are joined, so a single loop checks both and the index streamed into a
  // failure counts shape Gaussians first, then colour ones.
  a.insert(a.end(), c.begin(), c.end());
  expected.insert(expected.end(), d.begin(), d.end());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Six decimals of the single-precision values.
    EXPECT_NEAR(a[i].GetX(), expected[i].GetX(), 6e-7) << i;
    EXPECT_NEAR(a[i].GetY(), expected[i].GetY(), 6e-7) << i;
    EXPECT_NEAR(a[i].GetZ(), expected[i].GetZ(), 6e-7) << i;
    EXPECT_NEAR(a[i].GetPrefactor(), expected[i].GetPrefactor(), 6e-7) << i;
    EXPECT_NEAR(a[i].GetWidth(), expected[i].GetWidth(), 6e-7) << i;
    EXPECT_EQ(a[i].GetColorType(), expected[i].GetColorType()) << i;
    EXPECT_EQ(Molecular(a[i]), Molecular(expected[i])) << i;
  }
  // Presence must agree before either pointer is dereferenced below.
  ASSERT_EQ(read.GetColorForceField() != nullptr, written.GetColorForceField() != nullptr);
  if (written.GetColorForceField()) {
    EXPECT_TRUE(*read.GetColorForceField() == *written.GetColorForceField());
    EXPECT_EQ(CffText(*read.GetColorForceField()), CffText(*written.GetColorForceField()));
  }
  ASSERT_EQ(read.HasShapeGrid(), written.HasShapeGrid());
  // Values are compared by index over the written grid's points.
  for (unsigned i = 0; i < written.GetShapeGrid().GetSize(); ++i)
    EXPECT_EQ(read.GetShapeGrid().GetValue(i), written.GetShapeGrid().GetValue(i));
}

// The first CDK2 ligand as a query holding the prepared molecule.
KTShapeQuery LigandQuery() {
  // Converting with the implicit force field gives a query that holds the molecule;
  // MoleculeIsNotWritten relies on its title ZINC03814457 and on a force field that
  // IsCFFImplicitMillsDean accepts.
  KTShapeQuery query;
  KTConvertMoleculeToShapeQuery(query, KTChem::KTGraphMol(KTTest::PreparedMolecules("cdk2.sdf", 1).at(0)),
                                KTImplicitMillsDean());
  return query;
}

// Probes the two-argument stream writer with an empty query; BinaryFilesKeepTheMolecule is skipped
// when this returns false.
bool BinaryFormBuilt() {
  KTPlatform::ktosstream out;
  return KTWriteShapeQuery(out, KTShapeQuery());
}

} // namespace

// ------------------------------------------------------------------ writing
TEST(KTAsciiShapeQuery, EmptyQueryIsOneTitleLineAndReadsBackEmpty) {
  // An empty query writes only the TITLE keyword followed by one space.
  const std::string text = Write(KTShapeQuery());
  EXPECT_EQ(text, "TITLE \n");
  // The target starts with a title and a Gaussian, so a successful read of the empty text proves
  // that reading replaces a query's content instead of adding to it.
  KTShapeQuery back;
  back.SetTitle("old");
  back.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.7, 1.0));
  ASSERT_TRUE(Read(text, back));
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_STREQ(back.GetTitle(), "");
}

TEST(KTAsciiShapeQuery, RecordsAreWrittenInTheirFixedForms) {
  const std::string text = Write(RichQuery());
  // Empty pieces are kept, so the trailing newline yields a final empty element and each index
  // below is an exact line position.
  const std::vector<std::string> lines = KTSystem::KTSplitKeepEmpty(text, '\n');
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "TITLE rich query");
  // The force field number follows the title; for a force field that is not written as its number,
  // the value 5 is used and the block comes after the Gaussians.
  EXPECT_EQ(lines[1], "FORCEFIELD 5");
  // Fields are x, y, z, prefactor, exponent and molecular flag, each number printed with six
  // decimals; 0.811152 is kCarbonExponent rounded.
  EXPECT_EQ(lines[2], "SHAPEGAUSS 1.500000 0.000000 -2.000000 2.700000 0.811152 1");
  EXPECT_EQ(lines[3], "SHAPEGAUSS -0.250000 3.125000 7.000000 2.700000 0.500000 0");
  // Colour records carry the colour type (3) before the molecular flag (0).
  EXPECT_EQ(lines[4], "COLORGAUSS 0.000000 1.000000 2.000000 -1.000000 1.000000 3 0");
  EXPECT_EQ(lines[5], "CUSTOMCOLORFORCEFIELD");
  // The grid block starts on the line right after the force field block's end marker.
  EXPECT_NE(text.find("\nENDFORCEFIELD\nSHAPEGRID\n"), std::string::npos);
  // The last eight characters are the grid's end marker and newline, so the grid block is the last
  // thing written.
  EXPECT_EQ(text.substr(text.size() - 8), "ENDGRID\n");

  KTShapeQuery builtIn;
  // A built-in force field is written as its number alone, with no block.
  builtIn.SetColorForceField(KTExplicitMillsDean());
  EXPECT_EQ(Write(builtIn), "TITLE \nFORCEFIELD 2\n");
}

TEST(KTAsciiShapeQuery, RichQueryRoundTrips) {
  const KTShapeQuery written = RichQuery();
  KTShapeQuery read;
  ASSERT_TRUE(Read(Write(written), read));
  ExpectSameContent(read, written);
}

TEST(KTAsciiShapeQuery, MoleculeIsNotWritten) {
  const KTShapeQuery ligand = LigandQuery();
  ASSERT_TRUE(ligand.HasMolecule());
  KTShapeQuery read;
  ASSERT_TRUE(Read(Write(ligand), read));
  // The text form has no record for the molecule, so the query read back has none, though the
  // title and the force field number survive.
  EXPECT_FALSE(read.HasMolecule());
  EXPECT_STREQ(read.GetTitle(), "ZINC03814457");
  ASSERT_NE(read.GetColorForceField(), nullptr);
  EXPECT_TRUE(IsCFFImplicitMillsDean(*read.GetColorForceField(), true));
}

// A title that would span lines or overflow the line reader is kept on one
// line, so the file still reads back.
TEST(KTAsciiShapeQuery, TitlesThatCannotBeOneLineAreWrittenOnOne) {
  // One title holds a line feed and a carriage return, the other is 3000 characters long.
  for (const std::string& title : {std::string("two\nlines\r"), std::string(3000, 't')}) {
    KTShapeQuery query;
    query.SetTitle(title);
    query.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.7, kCarbonExponent));
    CapturedReports reports;
    KTShapeQuery read;
    ASSERT_TRUE(Read(Write(query), read)) << reports.All();
    // Writing and reading each title together give exactly one warning.
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 1u);
    EXPECT_EQ(Gaussians(read).size(), 1u);
    // The long title reads back cut to 1017 characters; each line break character becomes a space,
    // so "two\nlines\r" reads back as "two lines ".
    const std::string expected = title.size() > 1000 ? title.substr(0, 1017) : "two lines ";
    EXPECT_EQ(read.GetTitle(), expected);
  }
}

// ------------------------------------------------------------------ reading
TEST(KTAsciiShapeQuery, KeywordCaseFollowsTheLineForm) {
  KTShapeQuery query;
  // Lower-case keywords are accepted for records.
  ASSERT_TRUE(Read("title lower case\nshapegauss 1 2 3 2.7 0.8 -4\n", query));
  EXPECT_STREQ(query.GetTitle(), "lower case");
  const std::vector<KTGaussianBase> g = Gaussians(query);
  ASSERT_EQ(g.size(), 1u);
  // A flag of -4 reads as molecular; a flag of 1.5 instead fails to parse, as the malformed-record
  // cases show.
  EXPECT_TRUE(Molecular(g[0]));

  CapturedReports reports;
  EXPECT_FALSE(Read("TITLE a\nendquery\nTITLE b\n", query));
  EXPECT_TRUE(reports.Contains("Unknown token reading line 2")) << reports.All();

  // The upper-case marker ends the read, so the SHAPEGAUSS after it is not read into this query.
  KTPlatform::ktisstream in("TITLE a\nENDQUERY\nSHAPEGAUSS 0 0 0 2.7 0.8 0\n");
  ASSERT_TRUE(KTReadAsciiShapeQuery(in, query));
  EXPECT_STREQ(query.GetTitle(), "a");
  // The same query object failed the previous read; this successful read leaves only the new
  // title.
  EXPECT_TRUE(query.IsEmpty());
}

TEST(KTAsciiShapeQuery, MalformedRecordsFailWithTheirLineNumber) {
  // Each case pairs input with the one warning it must give: comment and blank lines still count
  // toward the line number, a wrong field count, a colour type of -1 on a colour record, a
  // non-numeric or NaN field and a flag of 1.5 all fail as gaussians, a non-numeric force field
  // fails its record, and a leading space makes the keyword unknown.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"# comment\n\nTITLE t\nSHAPEGAUSS 1 2 3 2.7 0.8 0 9\n", "Unable to parse gaussian at line 4"},
      {"TITLE t\nCOLORGAUSS 1 2 3 2.7 0.8 0\n", "Unable to parse gaussian at line 2"},
      {"COLORGAUSS 1 2 3 2.7 0.8 -1 0\n", "Unable to parse gaussian at line 1"},
      {"SHAPEGAUSS 1 2 z 2.7 0.8 0\n", "Unable to parse gaussian at line 1"},
      {"SHAPEGAUSS 1 2 3 2.7 0.8 1.5\n", "Unable to parse gaussian at line 1"},
      {"SHAPEGAUSS 1 2 3 2.7 nan 0\n", "Unable to parse gaussian at line 1"},
      {"TITLE t\nFORCEFIELD one\n", "Unable to parse FORCEFIELD record at line 2"},
      {" TITLE t\n", "Unknown token beginning of line 1."},
      // Block lines count: the grid block spans lines 2 to 5.
      {"TITLE t\nSHAPEGRID\nKTSCALARGRID 1 1 2 1 0 0 0\n1 2\nENDGRID\nBOGUS x\n", "Unknown token reading line 6"},
  };
  for (const auto& c : cases) {
    KTShapeQuery query;
    CapturedReports reports;
    EXPECT_FALSE(Read(c.text, query)) << c.text;
    // Exactly one warning per case, and its message is compared whole.
    ASSERT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 1u) << c.text << reports.All();
    EXPECT_EQ(reports.Reports()[0].message, c.message) << c.text;
  }
}

TEST(KTAsciiShapeQuery, RecordsBeforeAFailureStay) {
  KTShapeQuery query;
  CapturedReports reports;
  // The third line has too few fields; the title and the Gaussian read before it remain after the
  // read returns false.
  EXPECT_FALSE(Read("TITLE kept\nSHAPEGAUSS 0 0 0 2.7 0.8 0\nSHAPEGAUSS 0 0\n", query));
  EXPECT_STREQ(query.GetTitle(), "kept");
  EXPECT_EQ(Gaussians(query).size(), 1u);
}

TEST(KTAsciiShapeQuery, DuplicateTitleAndForceFieldKeepTheFirstWithOneWarningEach) {
  KTShapeQuery query;
  CapturedReports reports;
  // Duplicates do not fail the read: the second TITLE and the second FORCEFIELD are each skipped
  // with one warning, in the order they are met.
  ASSERT_TRUE(Read("TITLE first\nFORCEFIELD 2\nTITLE second\nFORCEFIELD 1\n", query));
  EXPECT_STREQ(query.GetTitle(), "first");
  ASSERT_NE(query.GetColorForceField(), nullptr);
  EXPECT_TRUE(IsCFFExplicitMillsDean(*query.GetColorForceField(), true));
  ASSERT_EQ(reports.Reports().size(), 2u) << reports.All();
  EXPECT_EQ(reports.Reports()[0].message, "Duplicate title record found.  Skipping.");
  EXPECT_EQ(reports.Reports()[1].message, "Duplicate FORCEFIELD record found.  Skipping.");
}

TEST(KTAsciiShapeQuery, ForceFieldNumbersLoadTheBuiltIns) {
  // Numbers 1 to 4 select the four built-in force fields; each is compared by written text with
  // the built-in it names.
  const std::pair<const char*, const KTColorForceField*> cases[] = {
      {"1", &KTImplicitMillsDean()},
      {"2", &KTExplicitMillsDean()},
      {"3", &KTImplicitMillsDeanNoRings()},
      {"4", &KTExplicitMillsDeanNoRings()},
  };
  for (const auto& c : cases) {
    KTShapeQuery query;
    ASSERT_TRUE(Read(std::string("FORCEFIELD ") + c.first + "\n", query)) << c.first;
    ASSERT_NE(query.GetColorForceField(), nullptr);
    EXPECT_EQ(CffText(*query.GetColorForceField()), CffText(*c.second)) << c.first;
  }
}

// A number stands for the whole built-in: a force field that only agrees with
// it as far as it goes must be written in full, or it changes on disk.
TEST(KTAsciiShapeQuery, OnlyWholeBuiltInsAreWrittenAsTheirNumber) {
  // Differs from the built-in only by title.
  KTColorForceField renamed = KTImplicitMillsDean();
  renamed.SetTitle("renamed");
  KTColorForceField empty;
  // A Custom force field, so it has nothing in common with any built-in.
  ASSERT_TRUE(empty.Init(KTColorFFType::Custom));
  KTColorForceField lessInteractions = KTExplicitMillsDean();
  // GetImpl hands out a const implementation, so the test casts the const away to remove the (2,
  // 2) interaction from its own copy of the explicit force field.
  const_cast<KTColorForceFieldImpl*>(lessInteractions.GetImpl())->RemoveInteraction(2, 2);
  const struct {
    const char* what;
    const KTColorForceField* cff;
    const char* record;
  } cases[] = {
      {"implicit", &KTImplicitMillsDean(), "FORCEFIELD 1"},
      {"explicit", &KTExplicitMillsDean(), "FORCEFIELD 2"},
      {"renamed implicit", &renamed, "FORCEFIELD 1"}, // titles do not count here
      {"empty", &empty, "FORCEFIELD 5"},
      {"explicit less an interaction", &lessInteractions, "FORCEFIELD 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KTShapeQuery query;
    query.SetColorForceField(*c.cff);
    const std::string text = Write(query);
    // The expected record is searched for with its newline, so "FORCEFIELD 1" cannot match a
    // longer number.
    EXPECT_NE(text.find(std::string(c.record) + "\n"), std::string::npos) << text;
    KTShapeQuery back;
    ASSERT_TRUE(Read(text, back));
    ASSERT_NE(back.GetColorForceField(), nullptr);
    // KTSameColorForceField is the check for every case, so the renamed force field read back from
    // FORCEFIELD 1 still counts as the same; the written text changes when the content differs
    // from a whole built-in.
    EXPECT_TRUE(KTSameColorForceField(*back.GetColorForceField(), *c.cff));
  }
}

TEST(KTAsciiShapeQuery, BlocksAreRestoredAndLaterRecordsRead) {
  KTColorForceField noRings;
  noRings.Init(KTColorFFType::ImplicitMillsDeanNoRings);
  KTPlatform::ktosstream cff;
  noRings.Write(cff);
  // The force field block is its own Write output closed by a lower-case "endforcefield", then a
  // shape grid block and a colour grid block, and a SHAPEGAUSS after all blocks shows reading
  // resumes after them.
  const std::string text = "TITLE blocks\nCUSTOMCOLORFORCEFIELD\n" + cff.str() +
                           "endforcefield\nSHAPEGRID\nKTSCALARGRID 2 1 1 0.5 0 0 0\n1.5 -2\nENDGRID\n"
                           "COLORGRID\nKTSCALARGRID 1 1 2 1 0 0 0\n3 4\nENDGRID\nSHAPEGAUSS 0 0 0 2.7 0.8 0\n";
  KTShapeQuery query;
  CapturedReports reports;
  ASSERT_TRUE(Read(text, query)) << reports.All();
  // Not one report, so the COLORGRID block and the lower-case end marker are both accepted
  // silently.
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  ASSERT_NE(query.GetColorForceField(), nullptr);
  EXPECT_TRUE(*query.GetColorForceField() == noRings);
  ASSERT_TRUE(query.HasShapeGrid());
  // The 2x1x1 grid's two values come back in the order written.
  EXPECT_EQ(query.GetShapeGrid().GetValue(0u), 1.5f);
  EXPECT_EQ(query.GetShapeGrid().GetValue(1u), -2.0f);
  EXPECT_EQ(Gaussians(query).size(), 1u);
}

TEST(KTAsciiShapeQuery, QueriesSeparatedByEndQueryAreReadOneByOne) {
  // Two queries share one stream; each call reads up to ENDQUERY or the end of the stream.
  KTPlatform::ktisstream in("TITLE one\nSHAPEGAUSS 0 0 0 2.7 0.8 0\nENDQUERY\n"
                            "TITLE two\nSHAPEGAUSS 1 1 1 2.7 0.8 0\nSHAPEGAUSS 2 2 2 2.7 0.8 0\n");
  KTShapeQuery query;
  ASSERT_TRUE(KTReadAsciiShapeQuery(in, query));
  EXPECT_STREQ(query.GetTitle(), "one");
  EXPECT_EQ(Gaussians(query).size(), 1u);
  // The second call continues after ENDQUERY and replaces the first query's title and Gaussians.
  ASSERT_TRUE(KTReadAsciiShapeQuery(in, query));
  EXPECT_STREQ(query.GetTitle(), "two");
  EXPECT_EQ(Gaussians(query).size(), 2u);
  // At the end of the stream the query is left as it was.
  EXPECT_FALSE(KTReadAsciiShapeQuery(in, query));
  EXPECT_STREQ(query.GetTitle(), "two");
}

TEST(KTAsciiShapeQuery, InputWithoutRecordsIsNoQuery) {
  // Empty text, comments only and blank lines only each give false, since no record is read.
  for (const char* text : {"", "# only\n# comments\n", "\n\n"}) {
    KTShapeQuery query;
    EXPECT_FALSE(Read(text, query)) << '"' << text << '"';
  }
}

TEST(KTAsciiShapeQuery, ParseGaussianTakesAllFieldsOrNone) {
  // Every field starts at 9, so an unchanged g shows that a failed parse writes nothing.
  KTGaussianBase g(9, 9, 9, 9, 9, 9);
  // A non-numeric seventh field fails the whole parse.
  EXPECT_FALSE(ParseGaussian("1 2 3 4 5 6 x", g, true));
  EXPECT_EQ(g, KTGaussianBase(9, 9, 9, 9, 9, 9));
  // Tabs, newlines and repeated spaces all separate fields, and a seventh field of 0 leaves the
  // molecular flag false.
  ASSERT_TRUE(ParseGaussian(" 1\t2  3\n4 5 6 0 ", g, true));
  EXPECT_EQ(g, KTGaussianBase(1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(Molecular(g));
}

TEST(KTAsciiShapeQuery, ParseBlockStopsAtTheMarkerInAnyCase) {
  // The marker line matches in mixed case and may carry trailing text.
  KTPlatform::ktisstream in("a\nb\nEndGrid trailing\nafter\n");
  std::string block;
  EXPECT_TRUE(ParseBlock(in, block, "ENDGRID"));
  // Lines before the marker are joined by newlines with no final one.
  EXPECT_EQ(block, "a\nb");
  std::string next;
  // The stream is left at the line after the marker, which is consumed.
  ASSERT_TRUE(in.getline(next));
  EXPECT_EQ(next, "after");

  KTPlatform::ktisstream unterminated("x\ny");
  // Without a marker the result is false, but the block still holds every line read.
  EXPECT_FALSE(ParseBlock(unterminated, block, "ENDGRID"));
  EXPECT_EQ(block, "x\ny");
}

// ------------------------------------------------------------------ front doors
TEST(KTShapeQueryFiles, TextFilesRoundTripPlainAndCompressed) {
  const std::string dir = KTTest::TempDir("QueryTextFiles");
  const KTShapeQuery written = RichQuery();
  // The .gz name selects compressed output; the same text form is used either way.
  for (const std::string name : {"q.asq", "q.asq.gz"}) {
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(KTWriteShapeQuery(path.c_str(), written)) << name;
    KTShapeQuery read;
    ASSERT_TRUE(KTReadShapeQuery(path.c_str(), read)) << name;
    ExpectSameContent(read, written);
  }
  const std::string compressed = KTTest::ReadFile(dir + "/q.asq.gz");
  ASSERT_GE(compressed.size(), 2u);
  // The compressed file's first two bytes are checked, so a plain file written under the .gz name
  // would fail here.
  EXPECT_EQ(compressed.substr(0, 2), "\x1f\x8b");
}

TEST(KTShapeQueryFiles, BrokenFilesAreNotQueries) {
  const std::string dir = KTTest::TempDir("QueryTextBroken");
  const std::string good = dir + "/good.asq.gz";
  ASSERT_TRUE(KTWriteShapeQuery(good.c_str(), RichQuery()));
  const std::string compressed = KTTest::ReadFile(good);
  // Half of a valid compressed file, a .gz name holding plain text and a path that does not exist
  // must each fail; the reports are captured, so their warnings stay out of the test output.
  const std::string truncated = KTTest::WriteFile(dir + "/cut.asq.gz", compressed.substr(0, compressed.size() / 2));
  const std::string fake = KTTest::WriteFile(dir + "/fake.asq.gz", "TITLE not compressed\n");
  const std::string missing = dir + "/missing.asq";
  for (const std::string& path : {truncated, fake, missing}) {
    CapturedReports reports;
    KTShapeQuery query;
    EXPECT_FALSE(KTReadShapeQuery(path.c_str(), query)) << path;
  }
}

TEST(KTShapeQueryFiles, FileTypeChoosesTheFormat) {
  const std::string dir = KTTest::TempDir("QueryFileTypes");
  const std::string text = dir + "/q.asq";
  const KTShapeQuery written = RichQuery();
  ASSERT_TRUE(KTWriteShapeQuery(text.c_str(), written));

  // Unknown types: false, silently, and nothing is created.
  CapturedReports reports;
  KTShapeQuery query;
  const std::string unknown = dir + "/q.sdf";
  // The .sdf extension is no query type, so writing returns false.
  EXPECT_FALSE(KTWriteShapeQuery(unknown.c_str(), written));
  KTPlatform::ktisstream unread(KTTest::ReadFile(text));
  // Reading a stream with type 0 fails as well as reading the .sdf path.
  EXPECT_FALSE(KTReadShapeQuery(unread, query, 0) || KTReadShapeQuery(unknown.c_str(), query));
  // Unknown types give false without any report.
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  EXPECT_TRUE(KTTest::ReadFile(unknown).empty());

  KTPlatform::ktisstream in(KTTest::ReadFile(text));
  // The stream reader takes the type explicitly; Text reads the file's bytes back into the same
  // content.
  ASSERT_TRUE(KTReadShapeQuery(in, query, KTShapeQueryFileType::Text));
  ExpectSameContent(query, written);
  KTPlatform::ktosstream out;
  // Type 7 is not a file type, so the stream writer refuses it.
  EXPECT_FALSE(KTWriteShapeQuery(out, written, 7));
  EXPECT_TRUE(KTWriteShapeQuery(out, written, KTShapeQueryFileType::Text));
  // The Text stream writer produces the same bytes as writing to the .asq file, so the file writer
  // adds nothing for this extension.
  EXPECT_EQ(out.str(), KTTest::ReadFile(text));
}

TEST(KTShapeQueryFiles, PublicHandlesTakeOnlyTheBinaryForm) {
  const std::string dir = KTTest::TempDir("QueryPublic");
  const std::string text = dir + "/q.asq";
  ASSERT_TRUE(KTWriteShapeQuery(text.c_str(), RichQuery()));
  KTShapeQueryPublic handle;
  {
    CapturedReports reports;
    // For a public handle the text file is refused for reading and for writing, one warning each;
    // the first names the file.
    EXPECT_FALSE(KTReadShapeQuery(text.c_str(), handle));
    EXPECT_FALSE(KTWriteShapeQuery((dir + "/w.asq").c_str(), handle));
    ASSERT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 2u) << reports.All();
    EXPECT_EQ(reports.Reports()[0].message, text + " is not a valid KTShapeQueryPublic file type");
    // The handle stays false after the refused read.
    EXPECT_FALSE(static_cast<bool>(handle));
  }
  KTShapeQuery query;
  // The same file reads into a plain KTShapeQuery.
  EXPECT_TRUE(KTReadShapeQuery(text.c_str(), query));
}

TEST(KTShapeQueryFiles, BinaryFilesKeepTheMolecule) {
  if (!BinaryFormBuilt())
    GTEST_SKIP() << "the binary query form is not built yet";
  const std::string dir = KTTest::TempDir("QueryBinaryFiles");
  const KTShapeQuery written = LigandQuery();
  for (const std::string name : {"q.sq", "q.sq.gz"}) {
    const std::string path = dir + "/" + name;
    KTShapeQueryPublic handle;
    // GetImpl returns an assignable reference, which puts the ligand query inside the handle.
    handle.GetImpl() = written;
    ASSERT_TRUE(KTWriteShapeQuery(path.c_str(), handle)) << name;
    KTShapeQueryPublic read;
    ASSERT_TRUE(KTReadShapeQuery(path.c_str(), read)) << name;
    // After the binary round trip the query still holds only its molecule, with the same atom
    // count and title.
    EXPECT_TRUE(KTIsMolecularQuery(read.GetImpl()));
    EXPECT_EQ(read.GetImpl().GetMolecule().NumAtoms(), written.GetMolecule().NumAtoms());
    EXPECT_STREQ(read.GetTitle(), written.GetTitle());
  }
}

// ------------------------------------------------------------------ molecules
TEST(KTMolecularQuery, ConversionsBothWays) {
  KTChem::KTMol ligand = KTTest::PreparedMolecules("cdk2.sdf", 1).at(0);
  ASSERT_TRUE(KTHasColorAtoms(ligand));
  KTShapeQuery query;
  // The explicit force field is passed here, and the query keeps that one.
  KTConvertMoleculeToShapeQuery(query, KTChem::KTGraphMol(ligand), KTExplicitMillsDean());
  EXPECT_STREQ(query.GetTitle(), "ZINC03814457");
  ASSERT_NE(query.GetColorForceField(), nullptr);
  EXPECT_TRUE(IsCFFExplicitMillsDean(*query.GetColorForceField(), true));
  ASSERT_TRUE(KTIsMolecularQuery(query));

  KTChem::KTGraphMol back;
  // Converting back gives a molecule with the same number of atoms and of colour atoms.
  ASSERT_TRUE(KTConvertShapeQueryToMolecule(back, query));
  EXPECT_EQ(back.NumAtoms(), ligand.NumAtoms());
  EXPECT_EQ(KTCountColorAtoms(back), KTCountColorAtoms(ligand));

  // Anything besides the molecule makes it a query that is not a molecule.
  query.AddColorGaussian(KTGaussianBase(0, 0, 0, 1, 1, 1));
  EXPECT_FALSE(KTIsMolecularQuery(query));
  KTChem::KTGraphMol untouched;
  untouched.SetTitle("untouched");
  // A failed conversion leaves the target's title and atoms as they were.
  EXPECT_FALSE(KTConvertShapeQueryToMolecule(untouched, query));
  EXPECT_EQ(untouched.GetTitle(), "untouched");
  EXPECT_EQ(untouched.NumAtoms(), 0u);
  // An empty query is not molecular either.
  EXPECT_FALSE(KTIsMolecularQuery(KTShapeQuery()));
}

TEST(KTMolecularQuery, UntitledColourlessMoleculeIsNamedQueryWithoutForceField) {
  KTChem::KTGraphMol mol;
  mol.NewAtom(6);
  KTShapeQuery query;
  KTConvertMoleculeToShapeQuery(query, mol, KTImplicitMillsDean());
  // A molecule without a title gets the title "Query", and one without colour atoms gets no force
  // field even though one was passed.
  EXPECT_STREQ(query.GetTitle(), "Query");
  EXPECT_EQ(query.GetColorForceField(), nullptr);
  EXPECT_TRUE(query.HasMolecule());
}
