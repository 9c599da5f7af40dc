/*
 * Checks how KTOverlapPrep readies a molecule for overlay. By default it removes hydrogens, adds
 * colour atoms after the heavy atoms in type order and sweeps, and a second pass adds no more
 * colour atoms. With KeepHydrogens set it adds hydrogens and assigns radii according to the shape
 * options. The tests also cover the colour force field setter, the per-type start and count table
 * from OrderColorAtoms, and which charged dummy atoms count as Gaussian atoms.
 */
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/prep.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

using namespace KTShape;

namespace {

// Reads the molecule raw rather than prepared, so its hydrogens are still present.
KTChem::KTGraphMol FirstLigand() { return KTChem::KTGraphMol(KTTest::ReadMolecules("cdk2.sdf", 1).front()); }

unsigned CountHydrogens(const KTChem::KTMolBase& mol) {
  unsigned n = 0;
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    n += a->IsHydrogen();
  return n;
}

} // namespace

TEST(KTOverlapPrep, DefaultsSuppressHydrogensAndAddOrderedColourAtoms) {
  KTChem::KTGraphMol mol = FirstLigand();
  ASSERT_GT(CountHydrogens(mol), 0u);
  KTOverlapPrep prep;
  ASSERT_TRUE(prep.Prep(mol));
  EXPECT_EQ(CountHydrogens(mol), 0u);
  EXPECT_TRUE(KTHasColorAtoms(mol));
  // An equal maximum index and atom count means no gaps are left among the atom indices.
  EXPECT_EQ(mol.GetMaxAtomIdx(), mol.NumAtoms()) << "swept";
  unsigned previous = 0;
  for (const KTChem::KTAtomBase* a : mol.GetAtoms()) {
    const unsigned type = KTGetColorType(a);
    // The colour type never decreases along the atom list.
    EXPECT_GE(type, previous) << "colour atoms follow the heavy atoms in type order";
    previous = type;
    if (a->GetAtomicNum() == 0) {
      // Atoms of atomic number 0 must carry a radius of zero.
      EXPECT_EQ(a->GetRadius(), 0.0f);
    }
  }
  const unsigned colourAtoms = KTCountColorAtoms(mol);
  ASSERT_TRUE(prep.Prep(mol)) << "preparing twice keeps the colour atoms";
  EXPECT_EQ(KTCountColorAtoms(mol), colourAtoms);
}

TEST(KTOverlapPrep, KeepHydrogensAddsThemAndRadiiFollowTheOptions) {
  KTChem::KTGraphMol mol = FirstLigand();
  KTChem::KTSuppressHydrogens(mol);
  KTOverlapPrep prep;
  prep.SetKeepHydrogens(true);
  KTShapeOptions options;
  options.SetRadiiApprox(KTOverlapRadii::Dual);
  prep.Initialize(options);
  // Dual radii make the prep assign radii, and carbons then get 1.70.
  EXPECT_TRUE(prep.GetAssignRadii());
  prep.Prep(mol);
  EXPECT_GT(CountHydrogens(mol), 0u);
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    if (a->IsCarbon()) {
      EXPECT_FLOAT_EQ(a->GetRadius(), 1.70f);
    }
}

TEST(KTOverlapPrep, RefusesAForceFieldThatIsNotReady) {
  KTOverlapPrep prep;
  KTTest::CapturedReports reports;
  prep.SetColorForceField(KTColorForceField());
  // An uninitialised force field is reported with this exact message.
  EXPECT_TRUE(reports.Contains("Color force field given to KTOverlapPrep::SetColorForceField is not initialized"));
  EXPECT_FALSE(prep.GetColorForceField().Ready());
  prep.SetColorForceField(KTExplicitMillsDean());
  EXPECT_TRUE(prep.GetColorForceField() == KTExplicitMillsDean());
}

TEST(KTOverlapPrep, ColourStartsPerType) {
  KTOverlapPrep prep;
  KTChem::KTGraphMol plain;
  plain.NewAtom(6);
  plain.NewAtom(8);
  auto starts = prep.OrderColorAtoms(plain);
  // Without colour atoms the table has a single entry, covering both atoms from index 0.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].start, 0u);
  EXPECT_EQ(starts[0].count, 2u);

  const float origin[3] = {0, 0, 0};
  KTAddColorAtom(plain, origin, 5, "rings", "");
  KTAddColorAtom(plain, origin, 2, "acceptor", "");
  KTAddColorAtom(plain, origin, 5, "rings", "");
  starts = prep.OrderColorAtoms(plain);
  // Colour types added in the order 5, 2, 5 grow the table to six entries, one for each type from
  // 0 to 5. After ordering the atoms run C, O, then the acceptor at 2, then both rings atoms at 3
  // and 4, so type 5 starts at 3 with a count of 2.
  ASSERT_EQ(starts.size(), 6u);
  EXPECT_EQ(starts[2].start, 2u);
  EXPECT_EQ(starts[2].count, 1u);
  EXPECT_EQ(starts[5].start, 3u);
  EXPECT_EQ(starts[5].count, 2u);
  // Types with no atoms get start 0 and count 0.
  for (unsigned t : {1u, 3u, 4u}) {
    EXPECT_EQ(starts[t].start, 0u);
    EXPECT_EQ(starts[t].count, 0u);
  }
}

TEST(KTIsGaussianAtom, DummyAtomsWithCharge) {
  KTChem::KTGraphMol mol;
  struct Case {
    unsigned z;
    int charge;
    bool strict, loose;
  };
  // A dummy with charge 3 passes in both modes, charge 2 only in the loose mode, charge 0 in
  // neither, and a carbon with charge 3 in neither.
  const Case cases[] = {{0, 3, true, true}, {0, 2, false, true}, {0, 0, false, false}, {6, 3, false, false}};
  for (const Case& c : cases) {
    KTChem::KTAtomBase* a = mol.NewAtom(c.z);
    a->SetFormalCharge(c.charge);
    EXPECT_EQ(KTIsGaussianAtom(true)(*a), c.strict);
    EXPECT_EQ(KTIsGaussianAtom(false)(*a), c.loose);
  }
}
