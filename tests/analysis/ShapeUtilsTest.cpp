// The coordinate Tanimoto, merging of nearby colour atoms and shape strength.
#include "TestSupport.h"

#include "ktshape/analysis.h"
#include "ktshape/coloratoms.h"
#include "platform/chem/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KTShape;

// A shift of 0.5 along x moves every atom by the same small distance, so the score stays between
// 0.5 and 1. The extra carbon gives the two molecules different atom counts, which the function
// reports as -1 instead of a score.
TEST(RMSTanimoto, OneForItselfLessWhenMovedAndMinusOneForOtherIndexRanges) {
  const auto mols = KTTest::ReadMolecules("cdk2.sdf", 1);
  EXPECT_DOUBLE_EQ(RMSTanimoto(mols[0], mols[0]), 1.0);
  KTChem::KTMol moved(mols[0]);
  const double shift[3] = {0.5, 0.0, 0.0};
  KTChem::KTTranslate(moved, shift);
  const double t = RMSTanimoto(mols[0], moved);
  EXPECT_LT(t, 1.0);
  EXPECT_GT(t, 0.5);
  KTChem::KTMol larger(mols[0]);
  larger.NewAtom(6);
  EXPECT_EQ(RMSTanimoto(mols[0], larger), -1.0);
}

namespace {

// Places each colour atom on the x axis, so the distance between two of them is simply the
// difference of their x values.
KTChem::KTAtomBase* ColorAtomAt(KTChem::KTGraphMol& mol, unsigned type, const char* name, float x,
                                const char* parents) {
  const float xyz[3] = {x, 0.0f, 0.0f};
  return KTAddColorAtom(mol, xyz, type, name, parents);
}

} // namespace

// The donors at 0.5 and -0.7 lie within 0.75 of the first and merge into it at their mean x, (0 +
// 0.5 - 0.7) / 3 ≈ -0.067. That leaves the carbon, the merged donor, the acceptor and the donor at
// 0.9, four atoms in all.
TEST(KTMergeNeighborColorAtoms, MergesSameTypesWithinTheCutoffIntoTheFirst) {
  KTChem::KTGraphMol mol;
  mol.NewAtom(6);
  KTChem::KTAtomBase* first = ColorAtomAt(mol, 1, "donor", 0.0f, "O1");
  ColorAtomAt(mol, 1, "donor", 0.5f, "N2");       // merged into the first
  ColorAtomAt(mol, 2, "acceptor", 0.25f, "O1");   // another type
  ColorAtomAt(mol, 1, "donor", 0.9f, "N3");       // beyond 0.75 of the first
  ColorAtomAt(mol, 1, "donor", -0.7f, "");        // merged, no parents
  EXPECT_TRUE(KTMergeNeighborColorAtoms(mol, 0.75f));
  EXPECT_EQ(mol.NumAtoms(), 4u);
  float at[3];
  mol.GetCoords(first, at);
  EXPECT_NEAR(at[0], (0.0f + 0.5f - 0.7f) / 3, 1e-6);
  EXPECT_EQ(first->GetData<std::string>(KTGetColorParentTag()), "O1 + N2 + ");
  const auto& atoms = mol.GetAtoms();
  EXPECT_EQ(atoms[2]->GetName(), "acceptor");
  EXPECT_EQ(atoms[3]->GetData<std::string>(KTGetColorParentTag()), "N3");

  // The two donors left, at about -0.067 and 0.9, are about 0.97 apart, beyond the 0.75 cutoff, so
  // nothing merges.
  EXPECT_FALSE(KTMergeNeighborColorAtoms(mol, 0.75f)) << "nothing left within reach";
  KTChem::KTGraphMol plain;
  plain.NewAtom(6);
  EXPECT_FALSE(KTMergeNeighborColorAtoms(plain, 5.0f));
}

TEST(KTShapeAtomStrength, StoredOnTheQueryMoleculesOwnHeavyAtomsOnly) {
  KTChem::KTGraphMol mol;
  mol.NewAtom(6);
  const float at[3] = {0.0f, 0.0f, 0.0f};
  KTAddColorAtom(mol, at, 1, "donor", "");
  KTShapeQuery query;
  query.SetMolecule(mol);
  // The atoms come from the query's molecule, not from mol: a strength set through an atom of mol
  // is refused and leaves mol without the tag.
  KTChem::KTAtomBase* carbon = query.GetMolecule().GetAtoms()[0];
  KTChem::KTAtomBase* colour = query.GetMolecule().GetAtoms()[1];
  EXPECT_EQ(KTGetShapeAtomStrength(query, *carbon), 1u);
  EXPECT_TRUE(KTSetShapeAtomStrength(query, *carbon, 3));
  EXPECT_EQ(KTGetShapeAtomStrength(query, *carbon), 3u);
  // A colour atom takes no strength, and reading it still gives the default of 1.
  EXPECT_FALSE(KTSetShapeAtomStrength(query, *colour, 2));
  EXPECT_EQ(KTGetShapeAtomStrength(query, *colour), 1u);
  EXPECT_FALSE(KTSetShapeAtomStrength(query, *mol.GetAtoms()[0], 2)) << "an atom of another molecule";
  EXPECT_FALSE(mol.GetAtoms()[0]->HasData("shape_strength"));
}
