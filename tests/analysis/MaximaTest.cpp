#include "TestSupport.h"

#include "ktshape/analysis.h"
#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "ktshape/legacy.h"
#include "ktshape/results.h"
#include "platform/chem/Geometry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KTShape;

namespace {

// One carbon with n donor features spread 3 Angstrom apart along y.
KTChem::KTMol CarbonWithDonors(unsigned n) {
  KTChem::KTMol mol;
  const float origin[3] = {0, 0, 0};
  mol.SetCoords(mol.NewAtom(6), origin);
  const unsigned donor = KTImplicitMillsDean().GetType("donor");
  for (unsigned i = 0; i < n; ++i) {
    const float xyz[3] = {1.5f, 3.0f * static_cast<float>(i), 0};
    KTAddColorAtom(mol, xyz, donor, "donor", "");
  }
  return mol;
}

// A force field of donors and acceptors that score only against each other.
KTColorForceField CrossOnly() {
  KTColorForceField cff;
  cff.Clear();
  const unsigned donor = cff.AddType("donor"), acceptor = cff.AddType("acceptor");
  cff.AddColorer(donor, "[OX2H]");
  cff.AddColorer(acceptor, "[#8]");
  cff.AddInteraction(donor, acceptor, "gaussian", -1.0f, 1.0f);
  return cff;
}

} // namespace

TEST(KTGetMaxTheoretical, EveryScoreOfAMoleculeWithItselfIsItsBest) {
  for (const KTChem::KTMol& drug : KTTest::ReadMolecules("drugs.sdf", 6)) {
    const KTColorForceField& cff = KTImplicitMillsDean();
    EXPECT_FLOAT_EQ(KTGetMaxTheoreticalShapeTanimoto(drug, drug), 1.0f) << drug.GetTitle();
    EXPECT_FLOAT_EQ(KTGetMaxTheoreticalColorTanimoto(drug, drug, cff), 1.0f) << drug.GetTitle();
    EXPECT_FLOAT_EQ(KTGetMaxTheoreticalTanimotoCombo(drug, drug, cff), 2.0f) << drug.GetTitle();
    EXPECT_FLOAT_EQ(KTGetMaxTheoreticalComboScore(drug, drug, cff),
                    1.0f + KTGetMaxTheoreticalScaledColorScore(drug, drug, cff));
  }
}

TEST(KTGetMaxTheoretical, ShapeTanimotoIsTheRatioOfTheDefaultSelfOverlaps) {
  // The self overlaps of one default shape overlap (the legacy single call).
  const std::vector<KTChem::KTMol> drugs = KTTest::ReadMolecules("drugs.sdf", 4);
  KTOverlap legacy;
  legacy.SetRefMol(drugs[0]);
  for (std::size_t i = 1; i < drugs.size(); ++i) {
    KTOverlapResults results;
    ASSERT_TRUE(legacy.Overlap(drugs[i], results));
    const float a = results.GetRefSelfOverlap(), b = results.GetFitSelfOverlap();
    EXPECT_NEAR(KTGetMaxTheoreticalShapeTanimoto(drugs[0], drugs[i]), std::min(a, b) / std::max(a, b), 1e-6)
        << drugs[i].GetTitle();
  }
  // Two copies far apart hold twice the self overlap of one.
  KTChem::KTMol one = drugs[0], two = drugs[0];
  KTChem::KTMol far = drugs[0];
  const double shift[3] = {200, 0, 0};
  KTChem::KTTranslate(far, shift);
  two += far;
  EXPECT_NEAR(KTGetMaxTheoreticalShapeTanimoto(two, one), 0.5f, 1e-6);
  EXPECT_NEAR(KTGetMaxTheoreticalShapeTanimoto(one, two), 0.5f, 1e-6);
}

TEST(KTGetMaxTheoretical, TwoDonorsAgainstThree) {
  const KTChem::KTMol two = CarbonWithDonors(2), three = CarbonWithDonors(3);
  const KTColorForceField& cff = KTImplicitMillsDean();
  ASSERT_FLOAT_EQ(KTSelfColor(two, cff, false), -2.0f);
  EXPECT_FLOAT_EQ(KTGetMaxTheoreticalColorScore(two, three, cff), -6.0f) << "every donor pair, weight -1";
  EXPECT_FLOAT_EQ(KTGetMaxTheoreticalScaledColorScore(two, three, cff), 3.0f);
  // Paired one to one, two donor pairs against self colours -2 and -3:
  // -2 / (-2 - 3 + 2).
  EXPECT_FLOAT_EQ(KTGetMaxTheoreticalColorTanimoto(two, three, cff), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(KTGetMaxTheoreticalColorTanimoto(two, two, cff), 1.0f);

  // A cached self colour on the reference is the scale.
  KTChem::KTMol cached = two;
  ASSERT_TRUE(KTSetCachedSelfColor(cached, -4.0f, -4.5f));
  EXPECT_FLOAT_EQ(KTGetMaxTheoreticalScaledColorScore(cached, three, cff), 1.5f);
}

TEST(KTGetMaxTheoretical, MoleculesWithoutFeaturesOrAtoms) {
  const KTChem::KTMol drug = KTTest::ReadMolecules("drugs.sdf", 1).front(), empty;
  KTChem::KTMol carbon;
  const float origin[3] = {0, 0, 0};
  carbon.SetCoords(carbon.NewAtom(6), origin);
  const KTColorForceField cross = CrossOnly();
  ASSERT_TRUE(cross.Ready());
  KTTest::CapturedReports reports;
  const struct {
    const KTChem::KTMol& ref;
    const KTChem::KTMol& fit;
    const char* what;
  } cases[] = {{drug, carbon, "fit without features"}, {carbon, drug, "reference without features"},
               {empty, drug, "empty reference"}, {drug, empty, "empty fit"}};
  for (const auto& c : cases) {
    EXPECT_EQ(KTGetMaxTheoreticalColorScore(c.ref, c.fit, cross), 0.0f) << c.what;
    EXPECT_EQ(KTGetMaxTheoreticalScaledColorScore(c.ref, c.fit, cross), 0.0f) << c.what;
    EXPECT_EQ(KTGetMaxTheoreticalColorTanimoto(c.ref, c.fit, cross), 0.0f) << c.what;
  }
  EXPECT_EQ(KTGetMaxTheoreticalShapeTanimoto(empty, drug), 0.0f);
  EXPECT_EQ(KTGetMaxTheoreticalShapeTanimoto(empty, empty), 0.0f);
  EXPECT_EQ(KTGetMaxTheoreticalTanimotoCombo(empty, empty, cross), 0.0f);
}

TEST(KTGetMaxTheoretical, ScaledScoreWithoutSelfColourIsZeroNotInfinite) {
  // Under a force field where donors score only against acceptors, an
  // acidic OH (a donor and two acceptors here) has a cross score but no
  // same-atom self colour.
  const KTChem::KTMol drug = KTTest::ReadMolecules("drugs.sdf", 1).front();
  const KTColorForceField cross = CrossOnly();
  KTTest::CapturedReports reports;
  ASSERT_LT(KTGetMaxTheoreticalColorScore(drug, drug, cross), 0.0f);
  EXPECT_EQ(KTGetMaxTheoreticalScaledColorScore(drug, drug, cross), 0.0f);
  EXPECT_TRUE(reports.Contains("self colour is 0")) << reports.All();
}
