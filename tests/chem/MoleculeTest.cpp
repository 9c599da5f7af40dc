/*
 * Tests the molecule container. They cover atom deletion and index compaction by Sweep, swapping,
 * atom reordering, deep copies, appending one molecule to another, conformer handling, hydrogen
 * suppression and addition, and the element tables. Two helpers supply the input: a hand-built
 * ethanol and the first molecule read from cdk2.sdf. Each test builds its own molecule, so no
 * state is shared between tests.
 */
#include "TestSupport.h"

#include "platform/chem/Elements.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"
#include "platform/chem/Molecule.h"
#include "platform/chem/SubSearch.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KTChem;

namespace {

// Ethanol with explicit hydrogens on the oxygen only: C-C-O-H.
KTGraphMol Ethanol() {
  KTGraphMol mol;
  mol.SetTitle("ethanol");
  KTAtomBase* c1 = mol.NewAtom(6);
  KTAtomBase* c2 = mol.NewAtom(6);
  KTAtomBase* o = mol.NewAtom(8);
  KTAtomBase* h = mol.NewAtom(1);
  mol.NewBond(c1, c2);
  mol.NewBond(c2, o);
  mol.NewBond(o, h);
  // Only the carbons carry implicit hydrogens, so the oxygen ends with one heavy neighbour and one
  // explicit hydrogen, as the copy test checks.
  c1->SetImplicitHCount(3);
  c2->SetImplicitHCount(2);
  // Rows follow atom creation order (C, C, O, H): the oxygen's y of 1.4 and the hydrogen's x of
  // 2.9 are the values later tests look for.
  const float xyz[4][3] = {{0, 0, 0}, {1.5f, 0, 0}, {2.0f, 1.4f, 0}, {2.9f, 1.5f, 0.3f}};
  for (int i = 0; i < 4; ++i)
    mol.SetCoords(mol.GetAtom(i), xyz[i]);
  return mol;
}

KTMol FirstCDK2Ligand() {
  ktmolistream in;
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
  // void; if reading fails, the test goes on with whatever mol holds.
  EXPECT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  KTMol mol;
  EXPECT_TRUE(KTReadMolecule(in, mol));
  return mol;
}

} // namespace

TEST(KTMolBase, DeletionLeavesIndexGapsUntilSweep) {
  KTGraphMol mol = Ethanol();
  KTAtomBase* c2 = mol.GetAtom(1);
  ASSERT_TRUE(mol.DeleteAtom(c2));
  // After the deletion GetAtom(1) is nullptr, so the condition fails and nullptr is passed;
  // deleting nullptr must report false.
  EXPECT_FALSE(mol.DeleteAtom(c2 == mol.GetAtom(1) ? c2 : nullptr));
  EXPECT_EQ(mol.NumAtoms(), 3u);
  EXPECT_EQ(mol.NumBonds(), 1u) << "the atom's bonds go with it";
  // The gap is not closed yet: atoms 0, 2 and 3 keep their indices, so the maximum stays 4 and
  // index 3 is still the hydrogen.
  EXPECT_EQ(mol.GetMaxAtomIdx(), 4u);
  EXPECT_EQ(mol.GetAtom(1), nullptr);
  float xyz[3];
  mol.GetCoords(mol.GetAtom(3), xyz);
  EXPECT_FLOAT_EQ(xyz[0], 2.9f);

  // Sweep compacts C(0), O(2), H(3) into 0, 1, 2, leaving a maximum index of 3.
  mol.Sweep();
  EXPECT_EQ(mol.GetMaxAtomIdx(), 3u);
  const unsigned expectedZ[] = {6, 8, 1};
  for (unsigned i = 0; i < 3; ++i) {
    ASSERT_NE(mol.GetAtom(i), nullptr);
    EXPECT_EQ(mol.GetAtom(i)->GetAtomicNum(), expectedZ[i]);
  }
  mol.GetCoords(mol.GetAtom(2), xyz);
  EXPECT_FLOAT_EQ(xyz[0], 2.9f) << "coordinates follow their atoms through Sweep";
}

TEST(KTMolBase, SweepKeepsThePerceivedViewOnTheRenumberedAtoms) {
  // Renumbering changes nothing a pattern sees: the view perceived before
  // stays, and must find the atoms under their new indices.
  KTGraphMol mol = Ethanol();
  // With the first carbon gone the oxygen still has two connections (carbon and explicit H) and
  // one hydrogen, so [OX2H1] matches it once.
  mol.DeleteAtom(mol.GetAtom(0));
  KTSubSearch oxygen;
  ASSERT_TRUE(oxygen.Init("[OX2H1]"));
  ASSERT_EQ(oxygen.Match(mol).size(), 1u);
  mol.Sweep();
  const std::vector<KTMatch> matches = oxygen.Match(mol);
  ASSERT_EQ(matches.size(), 1u);
  // Indices c2=1, O=2, H=3 become 0, 1, 2 after Sweep, so the oxygen is now found at index 1.
  EXPECT_EQ(matches[0][0], mol.GetAtom(1));
  EXPECT_TRUE(matches[0][0]->IsOxygen());
}

TEST(KTMolBase, SwapExchangesEverythingWithoutCopying) {
  KTGraphMol ethanol = Ethanol();
  ethanol.SetData("source", std::string("hand-made"));
  KTMol cdk2 = FirstCDK2Ligand();
  const KTAtomBase* carbon = ethanol.GetAtom(0);
  const unsigned cdk2Atoms = cdk2.NumAtoms();
  const std::string cdk2Title = cdk2.GetTitle();
  // Atoms, title, data and conformers trade places, and the parent pointers on both sides must
  // point to their new owner.
  cdk2.Swap(ethanol);
  EXPECT_EQ(cdk2.GetTitle(), "ethanol");
  EXPECT_EQ(cdk2.GetAtom(0), carbon) << "atoms move, they are not copied";
  EXPECT_EQ(carbon->GetParent(), &cdk2);
  EXPECT_EQ(cdk2.GetActive().GetParent(), &cdk2);
  EXPECT_EQ(cdk2.GetData<std::string>("source"), "hand-made");
  EXPECT_EQ(ethanol.NumAtoms(), cdk2Atoms);
  EXPECT_EQ(ethanol.GetTitle(), cdk2Title);
  EXPECT_EQ(ethanol.GetAtoms()[0]->GetParent(), &ethanol);
  float xyz[3];
  cdk2.GetCoords(cdk2.GetAtom(2), xyz);
  // The oxygen's y of 1.4 shows the coordinates moved together with the atoms.
  EXPECT_FLOAT_EQ(xyz[1], 1.4f);
}

TEST(KTMolBase, OrderAtomsRefusesAnythingButAPermutation) {
  KTGraphMol mol = Ethanol();
  std::vector<KTAtomBase*> atoms = mol.GetAtoms();
  std::vector<KTAtomBase*> reversed(atoms.rbegin(), atoms.rend());
  // Reversing changes list order only: the hydrogen comes first but keeps index 3 until Sweep
  // renumbers it to 0.
  ASSERT_TRUE(mol.OrderAtoms(reversed));
  EXPECT_EQ(mol.GetAtoms().front()->GetAtomicNum(), 1u);
  EXPECT_EQ(mol.GetAtoms().front()->GetIdx(), 3u) << "indices stay until Sweep";
  mol.Sweep();
  EXPECT_EQ(mol.GetAtoms().front()->GetIdx(), 0u);

  // Refused in turn: a list with a duplicate, a list that is too short, and a list holding an atom
  // of another molecule.
  EXPECT_FALSE(mol.OrderAtoms({atoms[0], atoms[0], atoms[1], atoms[2]}));
  EXPECT_FALSE(mol.OrderAtoms({atoms[0], atoms[1]}));
  KTGraphMol other = Ethanol();
  EXPECT_FALSE(mol.OrderAtoms({other.GetAtom(0), atoms[1], atoms[2], atoms[3]}));
}

TEST(KTMolBase, CopiesAreDeepAndCarryData) {
  KTGraphMol mol = Ethanol();
  mol.GetAtom(2)->SetName("O1");
  mol.GetAtom(2)->SetData("mol_test_flag", 5u);
  mol.SetData("mol_test_flag", 1.0f);
  KTSetSDData(mol, "activity", "7.2");
  KTGraphMol copy(mol);
  // Changing the original after the copy shows the copy owns separate atom objects.
  mol.GetAtom(2)->SetName("changed");
  EXPECT_EQ(copy.GetAtom(2)->GetName(), "O1");
  EXPECT_EQ(copy.GetAtom(2)->GetData<unsigned>("mol_test_flag"), 5u);
  EXPECT_EQ(copy.GetData<float>("mol_test_flag"), 1.0f);
  EXPECT_EQ(KTGetSDData(copy, "activity"), "7.2");
  EXPECT_EQ(copy.GetAtom(2)->GetParent(), &copy);
  EXPECT_EQ(copy.GetAtom(2)->GetHvyDegree(), 1u);
  EXPECT_EQ(copy.GetAtom(2)->GetExplicitHCount(), 1u);
  EXPECT_TRUE(KTSameConnectionTable(mol, copy));
}

// Joining molecules: the appended atoms keep their data, bonds and places in
// every conformer; the title joins only through KTAddMols.
TEST(KTMolBase, AppendingJoinsAtomsBondsCoordinatesAndTitles) {
  KTMol first(Ethanol());
  first.NewConf(); // a second conformer, a copy of the first
  KTGraphMol second = Ethanol();
  second.SetTitle("second");
  second.GetAtoms()[2]->SetName("O-second");
  second.GetAtoms()[2]->SetData("mark", 7u);
  const float moved[3] = {10.0f, 0.0f, 0.0f};
  second.SetCoords(second.GetAtoms()[2], moved);

  // The separator joins the titles into "ethanol_second". Atoms go from 4+4 to 8 and bonds from
  // 3+3 to 6. The appended oxygen lands at 4+2 = 6 and its carbon at 5.
  KTAddMols(first, second, "_");
  EXPECT_EQ(first.GetTitle(), "ethanol_second");
  ASSERT_EQ(first.NumAtoms(), 8u);
  EXPECT_EQ(first.NumBonds(), 6u);
  const KTAtomBase* o = first.GetAtoms()[6];
  EXPECT_EQ(o->GetName(), "O-second");
  EXPECT_EQ(o->GetData<unsigned>("mark"), 7u);
  EXPECT_EQ(o->GetParent(), &first);
  EXPECT_EQ(o->GetImplicitHCount(), 0u);
  EXPECT_EQ(first.GetAtoms()[5]->GetImplicitHCount(), 2u);
  EXPECT_NE(first.GetBond(first.GetAtoms()[5], o), nullptr);
  // No bond joins the two oxygens: the appended molecule stays a separate component.
  EXPECT_EQ(first.GetBond(first.GetAtoms()[2], o), nullptr);
  // The second molecule has one conformer, yet its moved coordinate must show up in both of
  // first's conformers.
  for (KTConfBase* conf : first.GetConfs()) {
    float xyz[3];
    conf->GetCoords(o, xyz);
    EXPECT_EQ(xyz[0], 10.0f);
  }

  KTGraphMol self = Ethanol();
  // Appending a molecule to itself doubles it (4 to 8 atoms, 3 to 6 bonds), and the title is
  // unchanged.
  self += self;
  EXPECT_EQ(self.NumAtoms(), 8u);
  EXPECT_EQ(self.NumBonds(), 6u);
  EXPECT_EQ(self.GetTitle(), "ethanol");
  KTGraphMol untitled = Ethanol();
  untitled.SetTitle("");
  // Without a separator, an empty title simply takes the other molecule's title.
  KTAddMols(untitled, second);
  EXPECT_EQ(untitled.GetTitle(), "second");
}

TEST(KTMCMolBase, ConformersHaveIndicesAndAnActiveOne) {
  KTMol mol(Ethanol());
  ASSERT_EQ(mol.NumConfs(), 1u);
  // Coordinates are three floats per atom index, sized from GetMaxAtomIdx: 4 atoms give 12 floats.
  // Adding 10 turns the first x of 0 into 10.
  std::vector<float> shifted(mol.GetCoords(), mol.GetCoords() + 3 * mol.GetMaxAtomIdx());
  for (float& v : shifted)
    v += 10.0f;
  KTConfBase* second = mol.NewConf(shifted.data());
  EXPECT_EQ(mol.NumConfs(), 2u);
  EXPECT_EQ(second->GetIdx(), 1u);
  EXPECT_FLOAT_EQ(mol.GetCoords()[0], 0.0f) << "a new conformer is not made active";
  ASSERT_TRUE(mol.SetActive(second));
  EXPECT_FLOAT_EQ(mol.GetCoords()[0], 10.0f);

  // Copying into a single-conformer molecule keeps only the active conformer, which here is the
  // shifted one.
  KTGraphMol single(mol);
  EXPECT_FLOAT_EQ(single.GetCoords()[0], 10.0f) << "a single-conformer copy takes the active one";

  // Reordering keeps the same conformer objects, so the active one is still second.
  ASSERT_TRUE(mol.OrderConfs({second, mol.GetConf(0)}));
  EXPECT_EQ(mol.GetConfs().front(), second);
  EXPECT_EQ(&mol.GetActive(), second);
  EXPECT_FALSE(mol.OrderConfs({second, second}));
  // Deleting the active conformer leaves conformer 0 active, whose first x is 0 again.
  EXPECT_TRUE(mol.DeleteConf(second));
  EXPECT_FALSE(mol.DeleteConf(mol.GetConfs().front())) << "the last conformer stays";
  EXPECT_FLOAT_EQ(mol.GetCoords()[0], 0.0f);
}

TEST(KTMolBase, HydrogensMoveBetweenAtomsAndCounts) {
  KTMol mol = FirstCDK2Ligand();
  // Adding the bool from IsHydrogen counts hydrogen atoms; subtracting them from the total gives
  // the heavy-atom count.
  const unsigned heavy = mol.NumAtoms() - [&] {
    unsigned n = 0;
    for (const KTAtomBase* a : mol.GetAtoms())
      n += a->IsHydrogen();
    return n;
  }();
  unsigned totalH = 0;
  for (const KTAtomBase* a : mol.GetAtoms())
    totalH += a->IsHydrogen() ? 0 : a->GetTotalHCount();

  // Suppression only removes hydrogens; Sweep then closes the index gaps, so NumAtoms drops to the
  // heavy count.
  const unsigned removed = KTSuppressHydrogens(mol);
  mol.Sweep();
  EXPECT_EQ(mol.NumAtoms(), heavy);
  unsigned implicitH = 0;
  for (const KTAtomBase* a : mol.GetAtoms())
    implicitH += a->GetImplicitHCount();
  EXPECT_EQ(implicitH, totalH) << "every hydrogen is still counted";

  const unsigned added = KTAddExplicitHydrogens(mol);
  // Every implicit hydrogen becomes explicit. This can exceed the number removed when the file
  // already had implicit hydrogens.
  EXPECT_EQ(added, implicitH);
  EXPECT_GE(added, removed);
  for (const KTAtomBase* a : mol.GetAtoms()) {
    EXPECT_EQ(a->GetImplicitHCount(), 0u);
    if (!a->IsHydrogen())
      continue;
    // An added hydrogen's first neighbour is its parent, and the distance to it must lie between
    // 0.8 and 1.2.
    const KTAtomBase* parent = a->GetNbrs().front();
    float p[3], h[3];
    mol.GetCoords(parent, p);
    mol.GetCoords(a, h);
    const float d = std::sqrt((p[0] - h[0]) * (p[0] - h[0]) + (p[1] - h[1]) * (p[1] - h[1]) +
                              (p[2] - h[2]) * (p[2] - h[2]));
    EXPECT_GT(d, 0.8f);
    EXPECT_LT(d, 1.2f) << "hydrogens are placed at bond length from their atom";
  }
}

TEST(KTMolBase, SuppressionKeepsHydrogensThatAreNotPlainSubstituents) {
  KTGraphMol mol;
  KTAtomBase* h2a = mol.NewAtom(1);
  KTAtomBase* h2b = mol.NewAtom(1);
  mol.NewBond(h2a, h2b);                    // molecular hydrogen
  KTAtomBase* proton = mol.NewAtom(1);      // a lone proton
  proton->SetFormalCharge(1);
  KTAtomBase* n = mol.NewAtom(7);
  KTAtomBase* d = mol.NewAtom(1);           // deuterium on nitrogen
  d->SetIsotope(2);
  KTAtomBase* h = mol.NewAtom(1);
  mol.NewBond(n, d);
  mol.NewBond(n, h);
  // Only the plain hydrogen on nitrogen goes (6 atoms become 5). The H2 pair, the charged proton
  // and the deuterium stay, the last one with isotopes retained.
  EXPECT_EQ(KTSuppressHydrogens(mol, false, false, true), 1u);
  EXPECT_EQ(mol.NumAtoms(), 5u);
  EXPECT_EQ(n->GetImplicitHCount(), 1u);
  // With the first flag set, the deuterium on nitrogen is kept as a polar hydrogen, even though
  // isotopes are no longer retained.
  EXPECT_EQ(KTSuppressHydrogens(mol, true, false, false), 0u) << "polar hydrogens retained";
  EXPECT_EQ(KTSuppressHydrogens(mol), 1u) << "deuterium goes when isotopes are not retained";
}

TEST(KTElements, SymbolsAndBondiRadii) {
  EXPECT_STREQ(KTGetAtomicSymbol(6), "C");
  EXPECT_STREQ(KTGetAtomicSymbol(17), "Cl");
  // Atomic number 0 maps to "*", and an out-of-range number maps to an empty string.
  EXPECT_STREQ(KTGetAtomicSymbol(0), "*");
  EXPECT_STREQ(KTGetAtomicSymbol(200), "");
  EXPECT_EQ(KTGetAtomicNum("Br"), 35u);
  // Symbol lookup is case-sensitive: "BR" is not found and gives 0.
  EXPECT_EQ(KTGetAtomicNum("BR"), 0u);
  EXPECT_FLOAT_EQ(KTGetBondiVdWRadius(6), 1.70f);
  EXPECT_FLOAT_EQ(KTGetBondiVdWRadius(8), 1.52f);
  EXPECT_FLOAT_EQ(KTGetBondiVdWRadius(1), 1.20f);
  EXPECT_FLOAT_EQ(KTGetBondiVdWRadius(0), 0.0f);
  KTGraphMol mol = Ethanol();
  // Each atom gets its element's radius, so the oxygen at index 2 receives 1.52.
  KTAssignBondiVdWRadii(mol);
  EXPECT_FLOAT_EQ(mol.GetAtom(2)->GetRadius(), 1.52f);
}
