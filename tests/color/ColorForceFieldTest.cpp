/*
 * Tests the color force field's reading, writing, comparison and editing through its public object
 * and its implementation object. Most tests parse CFF text from an in-memory stream with ReadCFF,
 * inspect types, colorers and interactions, and then write the field back with WriteCFF or compare
 * fields with operator==. CapturedReports collects the messages raised while it is alive, so each
 * test can check the wording and level of what the reader reported. Every test builds its own
 * force field; only the smallCFF text is shared. The round-trip tests need Write to emit text that
 * Init parses back into an equal field.
 */
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/color.h"
#include "platform/platform/Streams.h"
#include "platform/system/Iterators.h"

#include <gtest/gtest.h>

#include <random>

using KTShape::KTColorForceField;
using KTTest::CapturedReports;

namespace {

// Reads CFF text; returns Init's result.
bool ReadCFF(KTColorForceField& cff, const std::string& text) {
  // The false argument keeps Init quiet. Passing true adds the Info progress reports checked in
  // VerboseReadingReportsProgress.
  KTPlatform::ktisstream in(text);
  return cff.Init(in, false);
}

// Serialises through Write into a string stream so tests can search the text or read it back.
std::string WriteCFF(const KTColorForceField& cff) {
  KTPlatform::ktosstream out;
  cff.Write(out);
  return out.str();
}

// Two types, two patterns and two same-type interactions. The donor pattern uses the hydroxyl
// macro, so reading this text exercises macro expansion.
const char* const smallCFF = "#TITLE small\n"
                             "DEFINE hydroxyl [OX2;H1]\n"
                             "TYPE donor\n"
                             "TYPE acceptor\n"
                             "PATTERN donor [$hydroxyl,$([NX3;!H0])]\n"
                             "PATTERN acceptor [#8]\n"
                             "INTERACTION donor donor attractive gaussian weight=1.0 radius=1.0\n"
                             "INTERACTION acceptor acceptor attractive gaussian weight=1.0 radius=1.0";

// A macro doubled depth times: its expansion has 2^depth atoms, so it must be
// refused before it is built. The PATTERN is line depth + 2.
std::string NestedMacros(int depth) {
  std::string text = "TYPE donor\nDEFINE m0 [C]\n";
  for (int level = 1; level < depth; ++level)
    text += "DEFINE m" + std::to_string(level) + " $m" + std::to_string(level - 1) + "$m" +
            std::to_string(level - 1) + "\n";
  return text + "PATTERN donor $m" + std::to_string(depth - 1) + "\n";
}

// Needs at least one stored interaction, because it takes back() of the interaction list.
const KTShape::KTColorInteraction& LastInteraction(const KTColorForceField& cff) {
  return cff.GetImpl()->GetInteractions().back();
}

} // namespace

TEST(KTColorForceField, DefaultHasEightTypesAndIsNotReady) {
  KTColorForceField cff;
  // A default-built field has the eight built-in types with ids 1 to 8 in the order of names
  // below. It is still not Ready.
  EXPECT_EQ(cff.GetNumTypes(), 8u);
  EXPECT_FALSE(cff.Ready());
  const char* names[] = {"donor", "acceptor", "cation", "anion", "rings", "hydrophobe", "RDummy", "RAttach"};
  for (unsigned id = 1; id <= 8; ++id) {
    EXPECT_EQ(cff.GetTypeName(id), names[id - 1]);
    EXPECT_EQ(cff.GetType(names[id - 1]), id);
  }
  // Lookups use 0 as the "no such type" id and an empty string as the name of an unknown id.
  EXPECT_EQ(cff.GetType("Donor"), 0u) << "type names are case-sensitive";
  EXPECT_EQ(cff.GetTypeName(9), "");
  EXPECT_STREQ(cff.GetTitle(), "");
}

TEST(KTColorForceField, TypesIterateInNameOrder) {
  KTColorForceField cff;
  std::vector<unsigned> ids;
  KTSystem::KTIter<unsigned> it = cff.GetTypes();
  for (; it; ++it)
    ids.push_back(*it);
  // acceptor, anion, cation, donor, hydrophobe, RAttach, RDummy, rings (byte order: upper case first)
  EXPECT_EQ(ids, (std::vector<unsigned>{8, 7, 2, 4, 3, 1, 6, 5}));
  EXPECT_EQ(cff.AddType("donor"), 1u) << "adding an existing type returns its id";
  // A new name takes the next free id after the eight built-in ones.
  EXPECT_EQ(cff.AddType(std::string("metal")), 9u);
}

TEST(KTColorForceField, InitCustomIsEmptyAndUnknownNumbersFail) {
  KTColorForceField cff;
  // Custom clears every type, so the field has nothing to color with and stays not Ready.
  EXPECT_TRUE(cff.Init(KTShape::KTColorFFType::Custom));
  EXPECT_EQ(cff.GetNumTypes(), 0u);
  EXPECT_FALSE(cff.Ready());
  // Each of these unsigned values must make Init fail and raise the same report.
  for (unsigned bad : {0u, 6u, 1000u}) {
    CapturedReports reports;
    EXPECT_FALSE(cff.Init(bad));
    EXPECT_TRUE(reports.Contains("Unknown Color Force-Field Type.")) << bad;
  }
}

TEST(KTColorForceField, ReadsCFFTextWithMacrosAndTitle) {
  KTColorForceField cff;
  ASSERT_TRUE(ReadCFF(cff, smallCFF));
  EXPECT_TRUE(cff.Ready());
  EXPECT_STREQ(cff.GetTitle(), "small");
  // Reading text replaces the built-in types, so donor gets id 1 from its TYPE line order, as
  // colorers[0].type shows.
  EXPECT_EQ(cff.GetNumTypes(), 2u);
  const auto& colorers = cff.GetImpl()->GetColorers();
  ASSERT_EQ(colorers.size(), 2u);
  EXPECT_EQ(colorers[0].type, 1u);
  EXPECT_EQ(colorers[0].pattern, "[$([OX2;H1]),$([NX3;!H0])]") << "macros expand as recursive SMARTS";
  EXPECT_EQ(cff.NumInteractions(), 2u);
}

TEST(KTColorForceField, InteractionLinesFollowTheirDefaultsAndKinds) {
  struct Case {
    const char* line;
    float weight, radius, range;
    const char* kind;
  };
  // The default radius is 4 and an attractive line without a weight gets -1. Traced through the
  // cases: gaussian range is 1/radius², so 1/16 = 0.0625 and with radius 2 it is 0.25. Discrete
  // range is radius², so 4 for radius 2. Attractive flips the sign of a given weight (weight=3
  // becomes -3), while repulsive keeps it. Keywords match in any case, but the kind is stored as
  // written.
  const Case cases[] = {
      {"INTERACTION donor donor attractive gaussian", -1.0f, 4.0f, 0.0625f, "gaussian"},
      {"INTERACTION donor acceptor repulsive discrete weight=0.5 radius=2", 0.5f, 2.0f, 4.0f, "discrete"},
      {"interaction donor donor ATTRACTIVE gaussian", -1.0f, 4.0f, 0.0625f, "gaussian"},
      {"INTERACTION donor donor attractive GAUSSIAN radius = 2.0", -1.0f, 2.0f, 0.25f, "GAUSSIAN"},
      // Words the reader does not know are ignored: the kind stays gaussian.
      {"INTERACTION donor donor attractive exponential weight=3", -3.0f, 4.0f, 0.0625f, "gaussian"},
  };
  for (const Case& c : cases) {
    KTColorForceField cff;
    ASSERT_TRUE(ReadCFF(cff, std::string("TYPE donor\nTYPE acceptor\n") + c.line)) << c.line;
    const auto& i = LastInteraction(cff);
    EXPECT_EQ(i.weight, c.weight) << c.line;
    EXPECT_EQ(i.radius, c.radius) << c.line;
    EXPECT_FLOAT_EQ(i.range, c.range) << c.line;
    EXPECT_EQ(i.kind, c.kind) << c.line;
  }
}

TEST(KTColorForceField, AddInteractionDerivesRangeFromKind) {
  KTColorForceField cff;
  struct Case {
    const char* kind;
    float range;
  };
  // All cases use radius 2. Gaussian gives 1/r² = 0.25, exponential 1/r = 0.5, and reciprocal and
  // discrete r² = 4. Upper-case spellings of these kinds are accepted.
  const Case cases[] = {{"gaussian", 0.25f}, {"EXPONENTIAL", 0.5f}, {"reciprocal", 4.0f}, {"DISCRETE", 4.0f}};
  for (const Case& c : cases) {
    EXPECT_TRUE(cff.AddInteraction(1, 2, c.kind, -1.0f, 2.0f));
    EXPECT_FLOAT_EQ(LastInteraction(cff).range, c.range) << c.kind;
  }
  CapturedReports reports;
  // This mixed-case spelling is not recognised. It is stored anyway with range equal to the radius
  // (2), and exactly one Error report is raised.
  EXPECT_TRUE(cff.AddInteraction(1, 2, "Gaussian", -1.0f, 2.0f)) << "unknown kinds are still stored";
  EXPECT_FLOAT_EQ(LastInteraction(cff).range, 2.0f);
  ASSERT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  EXPECT_TRUE(reports.Contains("Unknown color interaction type Gaussian, assuming radius = range."));
}

TEST(KTColorForceField, BadLinesFailWithTheirMessages) {
  struct Case {
    const char* text;
    const char* message; // the line's own report, or "" when it has none
    unsigned badLine;
  };
  const std::string nestedMacros = NestedMacros(40);
  // Line numbers are 1-based. A blank or whitespace-only line fails, and so do extra words after
  // TYPE, a DEFINE without a body, an unknown keyword and an INTERACTION without a kind. None of
  // these raises a message of its own beyond the line report.
  const Case cases[] = {
      {"TYPE donor\n\nTYPE acceptor", "", 2},
      {"TYPE donor\n   \t ", "", 2},
      {"TYPE donor extra", "", 1},
      {"DEFINE onlyname", "", 1},
      {"FROB donor", "", 1},
      {"TYPE donor\nPATTERN acceptor [#8]", "Trying to set PATTERN for unknown TYPE: acceptor", 2},
      {"TYPE donor\nPATTERN donor [#8", "Problem with PATTERN SMARTS: [#8", 2},
      {"TYPE donor\nPATTERN donor [#1]~[NH2]",
       "Invalid colorer patern, contains both implicit and explicit Hydrogen expressions.", 2},
      {"TYPE donor\nINTERACTION donor donor attractive", "", 2},
      {"TYPE donor\nINTERACTION Donor donor attractive gaussian",
       "Trying to set up interaction with unknown type: Donor", 2},
      {"TYPE donor\nINTERACTION donor donor sideways gaussian",
       "Interaction type error: sideways given. Must be attractive or repulsive", 2},
      // 1e50 overflows a float; a zero radius has no range.
      {"TYPE donor\nINTERACTION donor donor attractive weight=1e50", "must be a finite number", 2},
      {"TYPE donor\nINTERACTION donor donor attractive radius=0", "a finite positive one", 2},
      {"TYPE donor\nDEFINE a $a\nPATTERN donor [C;$a]", "refer to themselves", 3},
      {nestedMacros.c_str(), "expand to more than 65536 bytes", 42},
  };
  for (const Case& c : cases) {
    KTColorForceField cff;
    CapturedReports reports;
    EXPECT_FALSE(ReadCFF(cff, c.text)) << c.text;
    // Cases with an empty message only check the generic line report below.
    if (*c.message) {
      EXPECT_TRUE(reports.Contains(c.message)) << c.text << "\n" << reports.All();
    }
    // Every failure, with or without its own message, must also name the line where parsing
    // stopped.
    EXPECT_TRUE(reports.Contains("Problem parsing CFF file, line " + std::to_string(c.badLine) + "."))
        << c.text << "\n" << reports.All();
  }
}

TEST(KTColorForceField, FailedReadKeepsWhatCameBefore) {
  KTColorForceField cff;
  CapturedReports reports;
  EXPECT_FALSE(ReadCFF(cff, "TYPE donor\nTYPE acceptor\nPATTERN donor [OH]\nbroken line"));
  EXPECT_EQ(cff.GetNumTypes(), 2u);
  EXPECT_EQ(cff.GetImpl()->GetColorers().size(), 1u);
}

TEST(KTColorForceField, TitleLines) {
  // Exactly one character after #TITLE is dropped whatever it is, which is why "#TITLEabc" yields
  // "bc". An empty remainder gives an empty title.
  const std::pair<const char*, const char*> cases[] = {
      {"#TITLE", ""}, {"#TITLE ", ""}, {"#TITLEabc", "bc"}, {"#TITLE my field", "my field"}};
  for (const auto& c : cases) {
    KTColorForceField cff;
    ASSERT_TRUE(ReadCFF(cff, std::string(c.first) + "\nTYPE donor"));
    EXPECT_STREQ(cff.GetTitle(), c.second) << c.first;
  }
}

TEST(KTColorForceField, UnreadableFileFails) {
  KTColorForceField cff;
  CapturedReports reports;
  // Init with a path string must fail with its own report when the file cannot be opened.
  EXPECT_FALSE(cff.Init(std::string("/nonexistent/dir/field.cff"), false));
  EXPECT_TRUE(reports.Contains("CFF: invalid input filename"));
}

TEST(KTColorForceField, ReadsFromFileAndGzip) {
  const std::string dir = KTTest::TempDir("cff");
  KTColorForceField reference;
  ASSERT_TRUE(ReadCFF(reference, smallCFF));
  // The same reference text goes into a plain and a .gz-named file. Each must read back equal to
  // the reference.
  for (const std::string name : {"small.cff", "small.cff.gz"}) {
    KTPlatform::ktofstream out(dir + "/" + name);
    reference.Write(out);
    ASSERT_TRUE(out.close());
    KTColorForceField cff;
    ASSERT_TRUE(cff.Init(dir + "/" + name, false)) << name;
    EXPECT_TRUE(cff == reference) << name;
  }
}

TEST(KTColorForceField, WriteProducesReadableText) {
  KTColorForceField cff;
  ASSERT_TRUE(ReadCFF(cff, std::string(smallCFF) +
                               "\nINTERACTION donor acceptor repulsive discrete weight=0.5 radius=2"));
  const std::string text = WriteCFF(cff);
  EXPECT_NE(text.find("#TITLE small\n"), std::string::npos);
  EXPECT_NE(text.find("TYPE donor\nTYPE acceptor\n"), std::string::npos);
  // Written patterns carry the expanded macros, so no DEFINE lines are needed (checked below). The
  // banner comment line must not break re-reading.
  EXPECT_NE(text.find("PATTERN donor [$([OX2;H1]),$([NX3;!H0])]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INTERACTION donor acceptor repulsive discrete weight=0.5 radius=2\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n#          Type Patterns                #\n"), std::string::npos);
  EXPECT_EQ(text.find("DEFINE"), std::string::npos);

  KTColorForceField back;
  ASSERT_TRUE(ReadCFF(back, text));
  EXPECT_TRUE(back == cff);
  EXPECT_STREQ(back.GetTitle(), "small");
}

TEST(KTColorForceField, WhatReadsWritesAndReadsBackTheSame) {
  // Repeated lines are kept and must equal their own copies; a pattern whose
  // macros expand past the length of any line read before must still read
  // back from the one line it is written on.
  std::string longPattern = "[C";
  // The source line is "[C" plus 1200 copies of ",$h" plus "]", which is 3603 characters. After
  // expansion each $h becomes $([OX2;H1]), so the written pattern is 2 + 1200×12 + 1 = 14403
  // characters. That is far longer than the source line but under the 65536-byte macro limit.
  for (int i = 0; i < 1200; ++i)
    longPattern += ",$h";
  longPattern += "]";
  const std::string cases[] = {
      "TYPE donor\nPATTERN donor [OH]\nPATTERN donor [OH]\n"
      "INTERACTION donor donor attractive gaussian\nINTERACTION donor donor attractive gaussian",
      "TYPE donor\nDEFINE h [OX2;H1]\nPATTERN donor " + longPattern + "\nINTERACTION donor donor attractive gaussian",
      std::string(smallCFF),
  };
  for (const std::string& text : cases) {
    KTColorForceField first;
    ASSERT_TRUE(ReadCFF(first, text)) << text;
    const std::string written = WriteCFF(first);
    KTColorForceField second;
    ASSERT_TRUE(ReadCFF(second, written)) << written.substr(0, 300);
    // Both directions are checked because operator== is not symmetric (see the next test).
    EXPECT_TRUE(first == second && second == first) << text.substr(0, 300);
    EXPECT_STREQ(second.GetTitle(), first.GetTitle());
    // Writing the re-read field must reproduce the same text exactly, so the output is stable
    // after one pass.
    EXPECT_EQ(WriteCFF(second), written);
  }
}

TEST(KTColorForceField, EqualityAllowsExtensionAtTheEndOnly) {
  KTColorForceField base;
  ASSERT_TRUE(ReadCFF(base, smallCFF));
  KTColorForceField extended(base);
  extended.AddInteraction(1, 2, "gaussian", -1.0f, 1.0f);
  // a == b still holds when b only adds interactions after all of a's. The reverse comparison does
  // not hold.
  EXPECT_TRUE(base == extended) << "extra interactions at the end of the other force field";
  EXPECT_FALSE(extended == base);

  KTColorForceField prefixed;
  ASSERT_TRUE(ReadCFF(prefixed, "TYPE donor\nTYPE acceptor\nPATTERN donor [$([OX2;H1]),$([NX3;!H0])]\n"
                                "PATTERN acceptor [#8]\n"
                                "INTERACTION donor acceptor attractive gaussian\n"
                                "INTERACTION donor donor attractive gaussian weight=1.0 radius=1.0\n"
                                "INTERACTION acceptor acceptor attractive gaussian weight=1.0 radius=1.0"));
  // Interactions are matched by position, so one inserted at the front misaligns every later pair.
  EXPECT_FALSE(base == prefixed) << "an extra interaction in front shifts the matches";

  KTColorForceField retitled(base);
  retitled.SetTitle("other");
  EXPECT_TRUE(base == retitled) << "titles never count";
}

TEST(KTColorForceField, AssignmentKeepsTargetTitleCopyTakesSource) {
  KTColorForceField source;
  ASSERT_TRUE(ReadCFF(source, smallCFF));
  KTColorForceField target;
  target.SetTitle("mine");
  // Assignment copies the contents but keeps the target's own title. The copy constructor takes
  // the source title.
  target = source;
  EXPECT_STREQ(target.GetTitle(), "mine");
  EXPECT_TRUE(target == source);
  KTColorForceField copy(source);
  EXPECT_STREQ(copy.GetTitle(), "small");
  // Self-assignment must leave the contents unchanged.
  target = target;
  EXPECT_TRUE(target == source);
}

TEST(KTColorForceField, RemoveInteractionIsOrdered) {
  KTShape::KTColorForceFieldImpl impl;
  impl.AddInteraction(1, 2, "gaussian", -1.0f, 1.0f);
  impl.AddInteraction(2, 1, "gaussian", -1.0f, 1.0f);
  impl.AddInteraction(1, 2, "discrete", -1.0f, 1.0f);
  // Removal matches the ordered pair, so (2,1) removes only the middle entry and keeps the rest in
  // order. Removing (1,2) then drops both remaining entries.
  impl.RemoveInteraction(2, 1);
  ASSERT_EQ(impl.NumInteractions(), 2u);
  EXPECT_EQ(impl.GetInteractions()[0].kind, "gaussian");
  EXPECT_EQ(impl.GetInteractions()[1].kind, "discrete");
  impl.RemoveInteraction(1, 2);
  EXPECT_EQ(impl.NumInteractions(), 0u);
}

TEST(KTColorForceField, CheckTypeReportsUnknownAndUninvolvedTypes) {
  KTColorForceField cff;
  ASSERT_TRUE(ReadCFF(cff, std::string(smallCFF) + "\nTYPE metal"));
  {
    CapturedReports reports;
    EXPECT_TRUE(KTShape::KTCheckType(1, cff));
    EXPECT_TRUE(reports.Reports().empty());
  }
  {
    CapturedReports reports;
    // metal is the third type read and has no interaction, so check 3 fails with a "No
    // interactions" report.
    EXPECT_FALSE(KTShape::KTCheckType(3, cff)) << "metal has no interaction";
    EXPECT_TRUE(reports.Contains("No interactions of type 3."));
  }
  {
    CapturedReports reports;
    cff.AddInteraction(1, 7, "gaussian", -1.0f, 1.0f);
    // Id 7 is beyond this field's three types, so it gets only the unknown-type report even though
    // an interaction now names it.
    EXPECT_FALSE(KTShape::KTCheckType(7, cff));
    EXPECT_TRUE(reports.Contains("Unknown type (7) in context of cff."));
    EXPECT_FALSE(reports.Contains("No interactions"));
  }
}

TEST(KTColorForceField, VerboseReadingReportsProgress) {
  KTColorForceField cff;
  CapturedReports reports;
  KTPlatform::ktisstream in(smallCFF);
  ASSERT_TRUE(cff.Init(in, true));
  EXPECT_TRUE(reports.Contains("Setting up CFF"));
  EXPECT_TRUE(reports.Contains("added colorer: 2 [#8]"));
  EXPECT_TRUE(reports.Contains("radius:  1.000000"));
  EXPECT_TRUE(reports.Contains("CFF setup complete"));
  // Verbose output is all Info level: every captured report must be Info.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Info), reports.Reports().size());
}

TEST(KTColorForceField, SurvivesRandomCorruptionOfItsText) {
  KTColorForceField reference;
  ASSERT_TRUE(reference.Init(KTShape::KTColorFFType::ImplicitMillsDean));
  const std::string original = WriteCFF(reference);
  // The fixed seed 4321 makes the corrupted texts the same on every run.
  std::mt19937 random(4321);
  const char alphabet[] = "[]()$;,=!~#@ \nHNOC123";
  for (int trial = 0; trial < 40; ++trial) {
    std::string text = original;
    // Each trial makes ten edits: either one character is replaced from the alphabet (sizeof - 1
    // skips its terminating NUL), or up to 19 characters are erased. An erase of 0 characters
    // changes nothing.
    for (int edit = 0; edit < 10; ++edit) {
      const std::size_t at = random() % text.size();
      if (random() % 2)
        text[at] = alphabet[random() % (sizeof alphabet - 1)];
      else
        text.erase(at, random() % 20);
    }
    CapturedReports reports;
    KTColorForceField cff;
    const bool ok = ReadCFF(cff, text);
    // Whatever the damage, Init must return false exactly when it raises a parse-problem report.
    EXPECT_EQ(ok, !reports.Contains("Problem parsing CFF file")) << "trial " << trial;
  }
}
