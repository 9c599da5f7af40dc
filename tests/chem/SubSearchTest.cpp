/*
 * Checks substructure search on molecules read from SMILES. It covers unique versus all mappings,
 * the atom order of a match, hydrogen counts with and without hydrogen atoms, rejection of
 * malformed SMARTS, expansion of named macros into recursive SMARTS, detection of hydrogen
 * expressions in a parsed pattern, and hybridisation perception. Molecules come from FromSmiles;
 * tests that only need a number go through CountMatches, which always asks Match for unique
 * matches.
 */
#include "TestSupport.h"

#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"
#include "platform/chem/SubSearch.h"

#include <gtest/gtest.h>

using namespace KTChem;

namespace {

// Appends a title and a newline so the text forms one complete SMILES record. A failed open or
// read is recorded as a non-fatal failure, and the molecule is returned either way.
KTGraphMol FromSmiles(const std::string& smiles) {
  ktmolistream in;
  EXPECT_TRUE(in.openstring(smiles + " test\n", KTFormat::SMI));
  KTGraphMol mol;
  EXPECT_TRUE(KTReadMolecule(in, mol));
  return mol;
}

// The second argument of Match is true here, which gives unique matches, as the contrast with the
// false call below shows. A failed Init is reported with the SMARTS text, but the count is still
// taken.
std::size_t CountMatches(const std::string& smarts, KTMolBase& mol) {
  KTSubSearch search;
  EXPECT_TRUE(search.Init(smarts)) << smarts;
  return search.Match(mol, true).size();
}

} // namespace

TEST(KTSubSearch, UniqueMatchesCountAtomSetsOnce) {
  KTGraphMol benzene = FromSmiles("c1ccccc1");
  EXPECT_EQ(CountMatches("[R]~1~[R]~[R]~[R]~[R]~[R]1", benzene), 1u);
  KTSubSearch ring;
  ASSERT_TRUE(ring.Init("[R]~1~[R]~[R]~[R]~[R]~[R]1"));
  // Without uniqueness, every symmetric mapping of the six-ring onto benzene is a separate match:
  // 6 starting atoms times 2 directions round the ring gives 12.
  EXPECT_EQ(ring.Match(benzene, false).size(), 12u) << "all symmetric mappings without unique";
  KTGraphMol naphthalene = FromSmiles("c1ccc2ccccc2c1");
  // Naphthalene has two distinct six-atom ring sets, so 2 unique matches, and no five-membered
  // ring, so 0.
  EXPECT_EQ(CountMatches("[R]~1~[R]~[R]~[R]~[R]~[R]1", naphthalene), 2u);
  EXPECT_EQ(CountMatches("[R]~1~[R]~[R]~[R]~[R]1", naphthalene), 0u);
}

TEST(KTSubSearch, MatchesReturnAtomsInPatternOrder) {
  KTGraphMol acid = FromSmiles("CC(=O)O");
  KTSubSearch search;
  ASSERT_TRUE(search.Init("[OX2H1]C=O"));
  // The molecule lists its carbons first, yet match[0] is the hydroxyl oxygen (atomic number 8,
  // one hydrogen) and match[1] the carbon. Atoms come back in the order the SMARTS writes them.
  const auto matches = search.Match(acid);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0][0]->GetAtomicNum(), 8u);
  EXPECT_EQ(matches[0][0]->GetTotalHCount(), 1u);
  EXPECT_EQ(matches[0][1]->GetAtomicNum(), 6u);
}

TEST(KTSubSearch, HydrogenCountsWorkWithAndWithoutExplicitHydrogens) {
  KTGraphMol amine = FromSmiles("CCN");
  // The same H2 query must give one match on the plain molecule, after hydrogens become atoms, and
  // again after they are folded back into counts.
  EXPECT_EQ(CountMatches("[NX3;H2]", amine), 1u);
  KTAddExplicitHydrogens(amine);
  EXPECT_EQ(CountMatches("[NX3;H2]", amine), 1u) << "H counts include hydrogen atoms";
  EXPECT_EQ(CountMatches("[N;H2]", amine), 1u);
  KTSuppressHydrogens(amine);
  EXPECT_EQ(CountMatches("[N;H2]", amine), 1u) << "and hydrogens counted on the atom";
}

TEST(KTSubSearch, InvalidSmartsFailsAndMatchesNothing) {
  KTSubSearch search;
  // The same object is reused, so after the last failed Init it is left invalid, and Match on an
  // invalid search returns no matches.
  for (const char* bad : {"", "[C", "C)", "[$(C]", "c1cc"})
    EXPECT_FALSE(search.Init(bad)) << bad;
  EXPECT_FALSE(search.IsValid());
  KTGraphMol mol = FromSmiles("CCO");
  EXPECT_TRUE(search.Match(mol).empty());
}

TEST(KTSubSearch, MatchingSeesChangesToTheMolecule) {
  KTGraphMol mol = FromSmiles("CCO");
  KTSubSearch search;
  ASSERT_TRUE(search.Init("[#7]"));
  // No state from the first Match must stick. After the oxygen becomes a nitrogen with two
  // implicit hydrogens, the same search finds it.
  EXPECT_FALSE(search.SingleMatch(mol));
  mol.GetAtoms().back()->SetAtomicNum(7);
  mol.GetAtoms().back()->SetImplicitHCount(2);
  EXPECT_TRUE(search.SingleMatch(mol));
}

TEST(KTSmartsLexReplace, ExpandsMacrosAsRecursiveSmarts) {
  // Macro definitions by name. D1 and D10 share a prefix, so the second case checks that whole
  // names are matched: $D10 must not become the D1 expansion followed by a 0.
  const std::vector<std::pair<std::string, std::string>> defs = {
      {"hydroxyl", "[OX2;H1]"}, {"D1", "[NH2]"}, {"D10", "[NH3+]"}, {"donor", "[$hydroxyl,$D1]"}};
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"[$hydroxyl]", "[$([OX2;H1])]"},
      {"[$D1,$D10]", "[$([NH2]),$([NH3+])]"},
      {"[$donor]", "[$([$([OX2;H1]),$([NH2])])]"},
      {"[$undefined]", "[$undefined]"},
      {"[$(CC)]", "[$(CC)]"},
      {"CC", "CC"},
  };
  // Undefined names, existing $( ) groups and plain SMARTS pass through unchanged and still count
  // as success. A macro used inside another is expanded recursively.
  for (const Case& c : cases) {
    std::string smarts = c.in;
    EXPECT_TRUE(KTSmartsLexReplace(smarts, defs)) << c.in;
    EXPECT_EQ(smarts, c.out);
  }
  std::string loop = "[$self]";
  // A macro that refers to itself cannot be expanded: the call fails and leaves the string as it
  // was.
  EXPECT_FALSE(KTSmartsLexReplace(loop, {{"self", "[$self,C]"}}));
  EXPECT_EQ(loop, "[$self]");
}

TEST(KTSubSearch, HydrogenExpressionDetection) {
  struct Case {
    const char* smarts;
    bool explicitH, implicitH;
  };
  // Explicit means the pattern tests for hydrogen atoms (#1 or an isotope of H, also inside
  // recursive SMARTS). Implicit means it uses hydrogen-count primitives such as H2 or !H0, also
  // inside recursion.
  const Case cases[] = {
      {"[#1]", true, false},   {"[2H]", true, false},         {"[NH2]", false, true},
      {"[N;!H0]", false, true}, {"[$(O[#1])]", true, false},   {"[#1]N", true, false},
      {"[#6]", false, false},  {"[O;$([OH])]", false, true},
  };
  for (const Case& c : cases) {
    KTSubSearch search;
    ASSERT_TRUE(search.Init(c.smarts)) << c.smarts;
    EXPECT_EQ(KTHasExplicitHydrogenExpression(search.GetPattern()), c.explicitH) << c.smarts;
    EXPECT_EQ(KTHasImplicitHydrogenExpression(search.GetPattern()), c.implicitH) << c.smarts;
  }
  // A null pattern is answered with false rather than dereferenced.
  EXPECT_FALSE(KTHasExplicitHydrogenExpression(nullptr));
}

TEST(KTAssignHybridization, PerceivesHybridisation) {
  KTGraphMol mol = FromSmiles("C=CC#N");
  KTAssignHybridization(mol);
  // Expected values follow SMILES atom order: the two double-bond carbons are sp2, and the
  // triple-bonded carbon and nitrogen are sp.
  const unsigned expected[] = {KTHybridization::sp2, KTHybridization::sp2, KTHybridization::sp,
                               KTHybridization::sp};
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(mol.GetAtom(i)->GetHyb(), expected[i]) << i;
}
