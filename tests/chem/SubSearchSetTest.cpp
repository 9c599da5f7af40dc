// A KTSubSearchSet must find exactly what each of its patterns finds on its
// own through KTSubSearch::Match: the same matches, in the same order, with
// the atoms of each match in pattern order. Checked on the built-in colour
// force fields and on patterns that stress the sharing of recursive parts,
// over the real molecules of tests/data (drugs.sdf, drugs_charged.sdf and
// cdk2.sdf; sources in tests/data/README.md).
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/SubSearchSet.h"
#include "platform/platform/Streams.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KTChem;

namespace {

const char* const moleculeFiles[] = {"drugs.sdf", "drugs_charged.sdf", "cdk2.sdf"};

// Macros nested several levels deep, recursion negated and inside atom
// lists, parts of several atoms (a ring closure among them), a part whose
// first atom is itself a part, a part in two components, parts that differ
// only in how strictly they name an element ($([#6]=[#8]) and $(C=O)), which
// must stay apart, multi-atom patterns built on all of these, and patterns
// whose atoms do not each follow an earlier neighbour (two components, a
// ring closure across a '.').
const char* const macroCFF =
    "TYPE donor\nTYPE acceptor\nTYPE cation\nTYPE anion\nTYPE rings\nTYPE hydrophobe\n"
    "DEFINE polar [#7,#8]\n"
    "DEFINE nearPolar [#6;$(*~[$polar])]\n"
    "DEFINE farPolar [#6;!$(*~[$polar]);$(*~[$nearPolar])]\n"
    "DEFINE carbonyl [CX3]=[OX1]\n"
    "DEFINE sixRing [R]~1~[R]~[R]~[R]~[R]~[R]1\n"
    "DEFINE amideN [#7;$(N-[$carbonyl])]\n"
    "PATTERN donor [$nearPolar,$farPolar]\n"
    "PATTERN donor [#7;!$amideN;!$(*-[$carbonyl])]\n"
    "PATTERN acceptor [$carbonyl;!$(C-[$polar])]\n"
    "PATTERN acceptor [O;$(O=C-[$amideN]),$(O~[#16]=O)]\n"
    "PATTERN rings [$sixRing;!$nearPolar]~[$sixRing]\n"
    "PATTERN rings [$([$(*~[$polar])]~[$polar])]\n"
    "PATTERN hydrophobe [!$polar;!$nearPolar]~[!$polar;!$nearPolar]\n"
    "PATTERN hydrophobe [C;!$([#6]=[#8]);!$(C=O)]\n"
    "PATTERN cation [$([#8].[#7])]\n"
    "PATTERN anion [$([#7]),$([#8])]~*~[$farPolar]\n"
    "PATTERN anion [$sixRing]1~[$sixRing]~[$sixRing]~[$sixRing]~[$sixRing]~[$sixRing]1\n"
    "PATTERN cation [$nearPolar]1.[#7]~[#6]1\n"
    "PATTERN cation [#8;!$carbonyl].[#7;$amideN]\n"
    "INTERACTION donor donor attractive gaussian weight=1.0 radius=1.0\n";

KTShape::KTColorForceFieldImpl BuiltinForceField(unsigned type) {
  KTShape::KTColorForceFieldImpl cff;
  EXPECT_TRUE(cff.Init(type)) << type;
  return cff;
}

KTShape::KTColorForceFieldImpl MacroForceField() {
  KTShape::KTColorForceFieldImpl cff;
  KTPlatform::ktisstream in(macroCFF);
  EXPECT_TRUE(cff.Init(in, false));
  return cff;
}

// Every molecule of the test files, as read and with hydrogens suppressed.
std::vector<KTMol> TestMolecules() {
  std::vector<KTMol> mols;
  for (const char* file : moleculeFiles)
    for (const KTMol& mol : KTTest::ReadMolecules(file)) {
      mols.push_back(mol);
      mols.push_back(mol);
      KTSuppressHydrogens(mols.back());
    }
  return mols;
}

KTSubSearchSet SetOf(const KTShape::KTColorForceFieldImpl& cff) {
  KTSubSearchSet set;
  for (const KTShape::KTAtomColorer& colorer : cff.GetColorers())
    EXPECT_TRUE(set.Add(colorer.search));
  return set;
}

// Matches as "pattern: atom indices" lines, so that failures show what differs.
std::string Describe(unsigned pattern, const KTMatch& match) {
  std::string text = std::to_string(pattern) + ":";
  for (const KTAtomBase* atom : match)
    text += " " + std::to_string(atom->GetIdx());
  return text;
}

std::vector<std::string> PlainMatches(const KTShape::KTColorForceFieldImpl& cff, const KTMolBase& mol) {
  std::vector<std::string> found;
  for (unsigned p = 0; p < cff.GetColorers().size(); ++p)
    for (const KTMatch& match : cff.GetColorers()[p].search.Match(mol, true))
      found.push_back(Describe(p, match));
  return found;
}

std::vector<std::string> SetMatches(const KTSubSearchSet& set, const KTMolBase& mol) {
  std::vector<KTPatternMatch> matches;
  set.Match(mol, matches);
  std::vector<std::string> found;
  for (const KTPatternMatch& match : matches)
    found.push_back(Describe(match.pattern, match.atoms));
  return found;
}

void ExpectSameMatches(const KTShape::KTColorForceFieldImpl& cff, const std::string& what) {
  const KTSubSearchSet set = SetOf(cff);
  std::size_t total = 0;
  for (const KTMol& mol : TestMolecules()) {
    const std::vector<std::string> expected = PlainMatches(cff, mol);
    EXPECT_EQ(SetMatches(set, mol), expected) << what << ", " << mol.GetTitle();
    total += expected.size();
  }
  EXPECT_GT(total, 0u) << what;
}

} // namespace

TEST(KTSubSearchSet, MatchesAsEachPatternAloneForBuiltinForceFields) {
  for (unsigned type = 1; type <= 4; ++type)
    ExpectSameMatches(BuiltinForceField(type), "force field " + std::to_string(type));
}

TEST(KTSubSearchSet, MatchesAsEachPatternAloneForNestedAndNegatedMacros) {
  const KTShape::KTColorForceFieldImpl cff = MacroForceField();
  ASSERT_EQ(cff.GetColorers().size(), 13u);
  ExpectSameMatches(cff, "macro force field");
  // Each pattern finds something somewhere, so none is compared on empty lists only.
  std::vector<bool> matched(cff.GetColorers().size(), false);
  const KTSubSearchSet set = SetOf(cff);
  for (const KTMol& mol : TestMolecules()) {
    std::vector<KTPatternMatch> matches;
    set.Match(mol, matches);
    for (const KTPatternMatch& match : matches)
      matched[match.pattern] = true;
  }
  for (std::size_t p = 0; p < matched.size(); ++p)
    EXPECT_TRUE(matched[p]) << cff.GetColorers()[p].pattern;
}

TEST(KTSubSearchSet, ColourPerceptionUsesTheSetInColourerOrder) {
  // Force fields 3 and 4 remove the ring colourers after reading, which
  // recompiles the set; its pattern indices must still name colourers.
  for (unsigned type = 1; type <= 4; ++type) {
    const KTShape::KTColorForceFieldImpl cff = BuiltinForceField(type);
    for (KTMol& mol : TestMolecules()) {
      std::vector<std::string> expected;
      for (const KTShape::KTAtomColorer& colorer : cff.GetColorers())
        for (const KTMatch& match : colorer.search.Match(mol, true))
          expected.push_back(Describe(colorer.type, match));
      std::vector<std::string> found;
      for (const KTShape::KTColorMatch& match : cff.MatchColorers(mol))
        found.push_back(Describe(match.type, match.atoms));
      EXPECT_EQ(found, expected) << type << ", " << mol.GetTitle();
    }
  }
}

TEST(KTSubSearchSet, CopiesKeepTheirOwnPatterns) {
  const KTShape::KTColorForceFieldImpl cff = MacroForceField();
  ASSERT_GE(cff.GetColorers().size(), 2u);
  KTSubSearchSet first;
  ASSERT_TRUE(first.Add(cff.GetColorers()[0].search));
  KTSubSearchSet second = first;
  ASSERT_TRUE(second.Add(cff.GetColorers()[1].search));
  EXPECT_EQ(first.NumPatterns(), 1u);
  EXPECT_EQ(second.NumPatterns(), 2u);
  EXPECT_FALSE(second.Add(KTSubSearch())) << "an uncompiled search is refused";
  EXPECT_EQ(second.NumPatterns(), 2u);
  const KTMol mol = KTTest::ReadMolecules("drugs.sdf", 1)[0];
  std::vector<KTPatternMatch> matches;
  first.Match(mol, matches);
  for (const KTPatternMatch& match : matches)
    EXPECT_EQ(match.pattern, 0u);
}

TEST(KTSubSearchSet, MatchesFromSeveralThreadsAtOnce) {
  const KTShape::KTColorForceFieldImpl cff = BuiltinForceField(1);
  const KTSubSearchSet set = SetOf(cff);
  const std::vector<KTMol> mols = TestMolecules();
  std::vector<std::vector<std::string>> expected;
  for (const KTMol& mol : mols)
    expected.push_back(PlainMatches(cff, mol));
  // Each thread matches its own copies (a molecule's RDKit view is built on
  // first use), starting at a different molecule so that threads overlap on
  // different molecules and part tables of different sizes.
  constexpr unsigned numThreads = 4;
  std::vector<std::vector<KTMol>> copies(numThreads, mols);
  std::vector<std::vector<std::vector<std::string>>> found(numThreads,
                                                           std::vector<std::vector<std::string>>(mols.size()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < numThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < mols.size(); ++k) {
          const std::size_t m = (k + t * mols.size() / numThreads) % mols.size();
          found[t][m] = SetMatches(set, copies[t][m]);
        }
    });
  for (std::thread& thread : threads)
    thread.join();
  for (unsigned t = 0; t < numThreads; ++t)
    for (std::size_t m = 0; m < mols.size(); ++m)
      EXPECT_EQ(found[t][m], expected[m]) << "thread " << t << ", " << mols[m].GetTitle();
}

namespace {

// Macros used before their definition line (but defined before the
// pattern), a name defined twice (the first definition holds), and a part
// that reads like an isotope, which is parsed from the full expansion.
const char* const orderCFF =
    "TYPE donor\n"
    "DEFINE nearO [#6;$(*~[$oxygen])]\n"
    "DEFINE oxygen [#8]\n"
    "DEFINE oxygen [#7]\n"
    "PATTERN donor [$nearO;!$oxygen]~[$oxygen]\n"
    "PATTERN donor [$([13C]),$nearO]\n"
    "INTERACTION donor donor attractive gaussian weight=1.0 radius=1.0\n";

// The compiled colourers match as their patterns parsed from the fully
// expanded text do, and carry that text.
void ExpectCompiledAsExpanded(const KTShape::KTColorForceFieldImpl& cff, const std::string& what) {
  std::size_t total = 0;
  for (const KTShape::KTAtomColorer& colorer : cff.GetColorers()) {
    KTSubSearch expanded;
    ASSERT_TRUE(expanded.Init(colorer.pattern)) << what << ": " << colorer.pattern;
    EXPECT_EQ(colorer.search.GetSmarts(), colorer.pattern);
    for (const KTMol& mol : TestMolecules()) {
      std::vector<std::string> expected, found;
      for (const KTMatch& match : expanded.Match(mol, true))
        expected.push_back(Describe(0, match));
      for (const KTMatch& match : colorer.search.Match(mol, true))
        found.push_back(Describe(0, match));
      EXPECT_EQ(found, expected) << what << ", " << colorer.pattern.substr(0, 80) << ", " << mol.GetTitle();
      total += expected.size();
    }
  }
  EXPECT_GT(total, 0u) << what;
}

} // namespace

TEST(KTSmartsMacroCompiler, PatternsMatchAsTheirExpandedText) {
  for (unsigned type = 1; type <= 2; ++type)
    ExpectCompiledAsExpanded(BuiltinForceField(type), "force field " + std::to_string(type));
  ExpectCompiledAsExpanded(MacroForceField(), "macro force field");
  KTShape::KTColorForceFieldImpl ordered;
  KTPlatform::ktisstream in(orderCFF);
  ASSERT_TRUE(ordered.Init(in, false));
  ASSERT_EQ(ordered.GetColorers().size(), 2u);
  EXPECT_EQ(ordered.GetColorers()[0].pattern, "[$([#6;$(*~[$([#8])])]);!$([#8])]~[$([#8])]");
  ExpectCompiledAsExpanded(ordered, "macro order");
}
