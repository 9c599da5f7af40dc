/*
 * Checks the built-in colour force fields loaded by number. It pins the raw texts' line makeup and
 * what loading yields: type ids, colorer order and patterns, and interactions. It also covers the
 * ringless variants, write-then-read round trips, the identity predicates, title handling when
 * reloading, a shared instance under concurrent first use, and feature counts on benzene. Count
 * sorts text lines by their leading keyword, and ColorerTypeNames and Repeat turn colorer lists
 * into vectors of type names that can be compared directly.
 */
#include "TestSupport.h"

#include "color/BuiltinForceFieldTexts.h"
#include "color/ColorForceFieldImpl.h"
#include "ktshape/color.h"
#include "platform/chem/MolStreams.h"
#include "platform/platform/Streams.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KTShape;

namespace {

struct TextCounts {
  // One counter per line kind. lines counts every line, so a non-blank line with no '#' and no
  // known keyword raises only lines.
  unsigned lines = 0, comments = 0, defines = 0, types = 0, patterns = 0, interactions = 0, blank = 0;
};

TextCounts Count(const std::string& text) {
  TextCounts c;
  std::size_t begin = 0;
  // Using <= gives one extra pass when the text ends in '\n', which counts an empty last line as
  // blank. "A\nB" gives 2 lines, "A\n" gives 2 lines with 1 blank, and "" gives 1 blank line.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(begin, end - begin);
    ++c.lines;
    // Blank is tested first, so line[0] is only read on a non-empty line. '#' counts only in the
    // first column.
    if (line.find_first_not_of(" \t") == std::string::npos)
      ++c.blank;
    else if (line[0] == '#')
      ++c.comments;
    else if (line.compare(0, 7, "DEFINE ") == 0)
      ++c.defines;
    else if (line.compare(0, 5, "TYPE ") == 0)
      ++c.types;
    else if (line.compare(0, 8, "PATTERN ") == 0)
      ++c.patterns;
    else if (line.compare(0, 12, "INTERACTION ") == 0)
      ++c.interactions;
    begin = end + 1;
  }
  return c;
}

std::vector<std::string> ColorerTypeNames(const KTColorForceField& cff) {
  // Keeps colorer order and maps each numeric type back to its name through the force field.
  std::vector<std::string> names;
  for (const KTAtomColorer& c : cff.GetImpl()->GetColorers())
    names.push_back(cff.GetTypeName(c.type));
  return names;
}

std::vector<std::string> Repeat(std::vector<std::pair<const char*, int>> runs) {
  // Expands (name, count) runs in order: {{"rings", 4}, {"hydrophobe", 9}} gives four "rings"
  // followed by nine "hydrophobe", 13 entries.
  std::vector<std::string> names;
  for (const auto& run : runs)
    names.insert(names.end(), run.second, run.first);
  return names;
}

KTChem::KTGraphMol FromSmiles(const std::string& smiles) {
  // Unlike the substructure-test helper, no title is appended; callers put the title in the string
  // themselves.
  KTChem::ktmolistream in;
  EXPECT_TRUE(in.openstring(smiles + "\n", KTChem::KTFormat::SMI));
  KTChem::KTGraphMol mol;
  EXPECT_TRUE(KTChem::KTReadMolecule(in, mol));
  return mol;
}

} // namespace

TEST(BuiltinForceFields, TextsHaveTheDocumentedShape) {
  const TextCounts implicitText = Count(KTImplicitChargeCFFText);
  // Both texts have 211 lines. Comments plus defines make 175 in each (111 + 64 and 107 + 68), and
  // the remaining 36 are 6 types, 24 patterns and 6 interactions.
  EXPECT_EQ(implicitText.lines, 211u);
  EXPECT_EQ(implicitText.comments, 111u);
  EXPECT_EQ(implicitText.defines, 64u);
  EXPECT_EQ(implicitText.types, 6u);
  EXPECT_EQ(implicitText.patterns, 24u);
  EXPECT_EQ(implicitText.interactions, 6u);
  EXPECT_EQ(implicitText.blank, 0u);
  const TextCounts explicitText = Count(KTExplicitChargeCFFText);
  EXPECT_EQ(explicitText.lines, 211u);
  EXPECT_EQ(explicitText.comments, 107u);
  EXPECT_EQ(explicitText.defines, 68u);
  EXPECT_EQ(explicitText.types, 6u);
  EXPECT_EQ(explicitText.patterns, 24u);
  EXPECT_EQ(explicitText.interactions, 6u);
  EXPECT_EQ(explicitText.blank, 0u);
  for (const char* text : {KTImplicitChargeCFFText, KTExplicitChargeCFFText}) {
    const std::string s = text;
    // No trailing newline, so Count finds no empty last line, and no title line, which fits the
    // empty title checked on load.
    EXPECT_NE(s.back(), '\n');
    EXPECT_EQ(s.find("#TITLE"), std::string::npos);
  }
}

TEST(BuiltinForceFields, LoadWithTypesPatternsAndInteractionsInOrder) {
  // Captures reports across both loads; the end of the test requires that there were none.
  KTTest::CapturedReports reports;
  for (unsigned type : {1u, 2u}) {
    KTColorForceField cff;
    ASSERT_TRUE(cff.Init(type));
    EXPECT_TRUE(cff.Ready());
    EXPECT_STREQ(cff.GetTitle(), "");
    ASSERT_EQ(cff.GetNumTypes(), 6u);
    const char* names[] = {"donor", "acceptor", "cation", "anion", "rings", "hydrophobe"};
    for (unsigned id = 1; id <= 6; ++id)
      EXPECT_EQ(cff.GetType(names[id - 1]), id);
    EXPECT_EQ(cff.GetType("RDummy"), 0u);
    EXPECT_EQ(cff.GetType("RAttach"), 0u);

    // The two built-ins differ only in whether cation or anion colorers come last. Both have 4 + 9
    // + 1 + 1 + 4 + 5 = 24 colorers, one per PATTERN line.
    const auto expected =
        type == 1 ? Repeat({{"rings", 4}, {"hydrophobe", 9}, {"acceptor", 1}, {"donor", 1}, {"cation", 4}, {"anion", 5}})
                  : Repeat({{"rings", 4}, {"hydrophobe", 9}, {"acceptor", 1}, {"donor", 1}, {"anion", 5}, {"cation", 4}});
    EXPECT_EQ(ColorerTypeNames(cff), expected);
    const auto& colorers = cff.GetImpl()->GetColorers();
    // The four ring colorers come first, as rings of four, five, six and seven ring atoms.
    EXPECT_EQ(colorers[0].pattern, "[R]~1~[R]~[R]~[R]1");
    EXPECT_EQ(colorers[1].pattern, "[R]~1~[R]~[R]~[R]~[R]1");
    EXPECT_EQ(colorers[2].pattern, "[R]~1~[R]~[R]~[R]~[R]~[R]1");
    EXPECT_EQ(colorers[3].pattern, "[R]~1~[R]~[R]~[R]~[R]~[R]~[R]1");

    const auto& interactions = cff.GetImpl()->GetInteractions();
    ASSERT_EQ(interactions.size(), 6u);
    // Interaction order is not type-id order: rings come third. Every interaction is a gaussian
    // between a type and itself, with weight -1 and radius and range 1.
    const char* order[] = {"donor", "acceptor", "rings", "cation", "anion", "hydrophobe"};
    for (unsigned i = 0; i < 6; ++i) {
      EXPECT_EQ(interactions[i].type1, cff.GetType(order[i]));
      EXPECT_EQ(interactions[i].type2, interactions[i].type1);
      EXPECT_EQ(interactions[i].kind, "gaussian");
      EXPECT_EQ(interactions[i].weight, -1.0f);
      EXPECT_EQ(interactions[i].radius, 1.0f);
      EXPECT_EQ(interactions[i].range, 1.0f);
    }
  }
  EXPECT_TRUE(reports.Reports().empty()) << "built-in texts load without a report:\n" << reports.All();
}

TEST(BuiltinForceFields, RinglessVariantsKeepTheRingType) {
  for (unsigned type : {3u, 4u}) {
    // The ringless variants keep rings as type 5 but no colorer produces it: 20 colorers (24 minus
    // the 4 ring ones) and 5 interactions (6 minus rings).
    KTColorForceField cff;
    ASSERT_TRUE(cff.Init(type));
    EXPECT_EQ(cff.GetType("rings"), 5u);
    EXPECT_EQ(cff.GetImpl()->GetColorers().size(), 20u);
    for (const KTAtomColorer& c : cff.GetImpl()->GetColorers())
      EXPECT_NE(c.type, 5u);
    EXPECT_EQ(cff.NumInteractions(), 5u);
  }
}

TEST(BuiltinForceFields, WriteThenReadGivesAnEqualForceField) {
  for (unsigned type = 1; type <= 4; ++type) {
    KTColorForceField cff;
    ASSERT_TRUE(cff.Init(type));
    KTPlatform::ktosstream out;
    // Round trip through a text stream for all four built-ins; equality is checked in both operand
    // orders.
    ASSERT_TRUE(cff.Write(out));
    KTPlatform::ktisstream in(out.str());
    KTColorForceField back;
    ASSERT_TRUE(back.Init(in, false)) << type;
    EXPECT_TRUE(back == cff) << type;
    EXPECT_TRUE(cff == back) << type;
  }
}

TEST(BuiltinForceFields, IdentityTests) {
  EXPECT_FALSE(KTImplicitMillsDean() == KTExplicitMillsDean());
  // Predicates take a built-in by value; with false as the second argument, a copy with a changed
  // title still counts as that built-in.
  EXPECT_TRUE(IsCFFKTDefault(KTImplicitMillsDean(), false));
  EXPECT_TRUE(IsCFFImplicitMillsDean(KTImplicitMillsDean(), true));
  EXPECT_TRUE(IsCFFExplicitMillsDean(KTExplicitMillsDean()));
  EXPECT_TRUE(IsCFFImplicitMillsDeanNoRings(KTImplicitMillsDeanNoRings()));
  EXPECT_TRUE(IsCFFExplicitMillsDeanNoRings(KTExplicitMillsDeanNoRings()));
  EXPECT_FALSE(IsCFFCustom(KTExplicitMillsDeanNoRings()));
  KTColorForceField titled(KTExplicitMillsDean());
  titled.SetTitle("renamed");
  EXPECT_TRUE(IsCFFExplicitMillsDean(titled, false));
  KTColorForceField custom(KTImplicitMillsDean());
  // Replacing the interactions turns the copy into a custom field, as does a default-constructed
  // one.
  custom.ClearInteractions();
  custom.AddInteraction(1, 2, "gaussian", -1.0f, 1.0f);
  EXPECT_TRUE(IsCFFCustom(custom));
  EXPECT_TRUE(IsCFFCustom(KTColorForceField()));
}

// Loading by number clears the force field, and clearing keeps the title.
TEST(BuiltinForceFields, LoadingByNumberGivesTheBuiltinAndKeepsTheTitle) {
  // Write's result is ignored here; only the produced text is compared.
  auto text = [](const KTColorForceField& cff) {
    KTPlatform::ktosstream out;
    cff.Write(out);
    return out.str();
  };
  for (unsigned type = 1; type <= 4; ++type) {
    SCOPED_TRACE(type);
    const KTColorForceField* builtin = KTBuiltinColorForceField(type);
    ASSERT_NE(builtin, nullptr);
    KTColorForceField loaded;
    loaded.SetTitle("before");
    ASSERT_TRUE(loaded.Init(type));
    // Init by number replaces the content, but the earlier title survives. == still holds against
    // the untitled built-in, so equality does not depend on the title.
    EXPECT_TRUE(loaded == *builtin && *builtin == loaded);
    EXPECT_STREQ(loaded.GetTitle(), "before");
    KTColorForceField titled(*builtin);
    titled.SetTitle("before");
    // The written text does include the title, so it is compared with a built-in copy given the
    // same title.
    EXPECT_EQ(text(loaded), text(titled));
    // The implementation class keeps the title across Init by number as well.
    KTColorForceFieldImpl parsed;
    parsed.SetTitle("before");
    ASSERT_TRUE(parsed.Init(type));
    EXPECT_EQ(parsed.GetTitle(), "before");
  }
  // Custom has no built-in instance, and an unknown number fails with a report.
  EXPECT_EQ(KTBuiltinColorForceField(KTColorFFType::Custom), nullptr);
  KTTest::CapturedReports reports;
  KTColorForceField unknown;
  EXPECT_FALSE(unknown.Init(9));
  EXPECT_TRUE(reports.Contains("Unknown Color Force-Field Type."));
}

TEST(BuiltinForceFields, SharedInstancesLoadOnceUnderConcurrentFirstUse) {
  std::vector<const KTColorForceField*> seen(6);
  std::vector<std::thread> threads;
  // Six threads ask for the shared instance at once; each must get the same address.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&seen, t] { seen[t] = &KTExplicitMillsDeanNoRings(); });
  for (auto& t : threads)
    t.join();
  for (const KTColorForceField* p : seen)
    EXPECT_EQ(p, seen[0]);
  // The shared instance is fully loaded: 20 colorers, as in a ringless variant.
  EXPECT_EQ(seen[0]->GetImpl()->GetColorers().size(), 20u);
}

TEST(BuiltinForceFields, BenzeneHasOneRingFeatureOnlyWithRingColour) {
  KTChem::KTGraphMol benzene = FromSmiles("c1ccccc1 benzene");
  for (unsigned type = 1; type <= 4; ++type) {
    KTColorForceField cff;
    ASSERT_TRUE(cff.Init(type));
    const std::vector<unsigned> counts = KTCountColorFeatures(benzene, cff);
    // One slot per type id plus slot 0, so 7 entries for 6 types. Slot 5 is rings: one benzene
    // ring for fields 1 and 2, none for the ringless 3 and 4.
    ASSERT_EQ(counts.size(), 7u);
    EXPECT_EQ(counts[5], type <= 2 ? 1u : 0u) << type;
  }
  // A default-constructed field is not ready, and counting with it gives an empty vector.
  EXPECT_TRUE(KTCountColorFeatures(benzene, KTColorForceField()).empty()) << "not ready";
}
