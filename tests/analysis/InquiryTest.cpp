/*
 * Tests how shape and colour inquiries are built from molecules, queries and grids. The shape
 * cases use the first cdk2 ligand after default preparation and check Gaussian counts, widths, fit
 * offsets and self overlaps against sums recomputed here with KTShapePairOverlap. The colour cases
 * build molecules from bare colour atoms and check the number of colour types, containers for
 * unknown types and self colours.
 */
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"
#include "ktshape/query.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KTShape;

namespace {

KTChem::KTGraphMol FirstLigand() {
  KTChem::KTGraphMol mol(KTTest::ReadMolecules("cdk2.sdf", 1).front());
  KTOverlapPrep prep;
  prep.Prep(mol);
  return mol;
}

// Atoms with atomic number above 1 count as heavy.
unsigned HeavyAtoms(const KTChem::KTMolBase& mol) {
  unsigned n = 0;
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    n += a->GetAtomicNum() > 1;
  return n;
}

} // namespace

TEST(KTShapeInquiry, OneGaussianPerHeavyAtomAndPairwiseSelfOverlap) {
  KTShapeOptions options;
  KTShapeInquiry inquiry(options);
  // Before Setup the self overlap reads as the largest double.
  EXPECT_EQ(inquiry.GetSelfOverlap(), std::numeric_limits<double>::max());
  const KTChem::KTGraphMol mol = FirstLigand();
  ASSERT_TRUE(inquiry.Setup(mol));
  ASSERT_EQ(inquiry.GetGaussians().size(), HeavyAtoms(mol)) << "colour atoms make no shape Gaussian";
  EXPECT_TRUE(inquiry.GaussHasConstWidth());
  // The expected self overlap sums over every ordered pair, i = j included, so each distinct pair
  // counts twice.
  double expected = 0.0;
  for (const KTGaussianPrivate* a : inquiry.GetGaussians())
    for (const KTGaussianPrivate* b : inquiry.GetGaussians())
      expected += KTShapePairOverlap(*a, *b);
  EXPECT_NEAR(inquiry.GetSelfOverlap(), expected, 1e-9 * expected);
  EXPECT_EQ(inquiry.GetGaussians()[0]->carbonVolume, options.GetCarbonSelfOverlap());
}

TEST(KTShapeInquiry, BondiRadiiGiveAtomWidths) {
  KTShapeOptions options;
  options.SetRadiiApprox(KTOverlapRadii::All);
  KTChem::KTGraphMol mol = FirstLigand();
  KTOverlapPrep prep;
  // The preparation is initialised with these options, so the atoms carry the radii that the
  // widths below are compared with.
  prep.Initialize(options);
  prep.Prep(mol);
  KTShapeInquiry inquiry(options);
  inquiry.Setup(mol);
  EXPECT_FALSE(inquiry.GaussHasConstWidth());
  for (const KTGaussianPrivate* g : inquiry.GetGaussians())
    EXPECT_DOUBLE_EQ(g->exponent, options.GetGaussWidth(mol.GetAtom(g->index)->GetRadius()));
}

TEST(KTShapeInquiry, QueryWithMoleculeGridAndGaussiansAccumulates) {
  KTShapeOptions options;
  const KTChem::KTGraphMol mol = FirstLigand();
  KTShapeQuery query;
  query.SetMolecule(mol);
  // A 3 x 3 x 3 grid of spacing 0.5 centred at x = 20, with two non-zero points set below.
  KTSystem::KTScalarGrid grid(3, 3, 3, 0.5f, 20.0f, 0.0f, 0.0f);
  grid.SetValue(1, 1, 1, 0.5f);
  grid.SetValue(0, 0, 0, 1.0f);
  query.SetShapeGrid(grid);
  KTSystem::KTGaussianBase extra;
  extra.SetPrefactor(2.7);
  extra.SetWidth(options.GetCarbonWidth());
  query.AddShapeGaussian(extra);

  KTShapeInquiry inquiry(options);
  ASSERT_TRUE(inquiry.Setup(query));
  EXPECT_EQ(inquiry.GetGaussians().size(), HeavyAtoms(mol) + 1);
  ASSERT_EQ(inquiry.GetGridGaussians().size(), 2u) << "zero points are skipped";
  const KTGaussianPrivate* first = inquiry.GetGridGaussians()[0];
  // 20 - (3 - 1) / 2 * 0.5 = 19.5.
  EXPECT_FLOAT_EQ(static_cast<float>(first->center[0]), 19.5f) << "first point at mid - (n-1)/2 * spacing";
  EXPECT_DOUBLE_EQ(first->prefactor, 2.7);

  KTShapeInquiry moleculeOnly(options);
  moleculeOnly.Setup(mol);
  double gaussiansOnly = 0.0;
  for (const KTGaussianPrivate* a : inquiry.GetGaussians())
    for (const KTGaussianPrivate* b : inquiry.GetGaussians())
      gaussiansOnly += KTShapePairOverlap(*a, *b);
  // Grid self overlap: the squares of the two values, 1 + 0.25, times the cell volume 0.5^3 =
  // 0.125.
  const double gridSelf = (1.0 + 0.25) * 0.125;
  EXPECT_NEAR(inquiry.GetSelfOverlap(), gaussiansOnly + gridSelf, 1e-9 * gaussiansOnly);
}

TEST(KTShapeMol, OffsetsPointAtAtomIndices) {
  KTShapeOptions options;
  KTShapeMol fit(options);
  const KTChem::KTGraphMol mol = FirstLigand();
  fit.Setup(mol);
  ASSERT_EQ(fit.GetIntcVector().size(), fit.GetGaussians().size());
  for (std::size_t k = 0; k < fit.GetGaussians().size(); ++k)
    EXPECT_EQ(fit.GetIntcVector()[k], 3u * fit.GetGaussians()[k]->index);
  EXPECT_EQ(fit.GetMaxAtomIdx(), mol.GetMaxAtomIdx());
}

TEST(KTColorInquiry, TwoDonorsOneAngstromApart) {
  KTChem::KTGraphMol mol;
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  KTAddColorAtom(mol, a, 1, "donor", "");
  KTAddColorAtom(mol, b, 1, "donor", "");
  const KTColorForceField& cff = KTImplicitMillsDean();
  KTColorInquiry inquiry(&cff);
  EXPECT_EQ(inquiry.GetNumColorTypes(), 7u) << "1 + the largest interaction type";
  ASSERT_TRUE(inquiry.Setup(mol));
  // Two self terms of -1 and two cross terms of -exp(-1) at this 1 Angstrom spacing.
  EXPECT_NEAR(inquiry.GetSelfColor(), -(1.0 + 1.0 + 2.0 * std::exp(-1.0)), 1e-12);
  // Without a force field the self colour is 0.
  EXPECT_EQ(KTColorInquiry(nullptr).CalcSelfColor(), 0.0);
}

TEST(KTColorInquiry, TypesBeyondTheInteractionsGetAContainerButNoColour) {
  KTChem::KTGraphMol mol;
  const float a[3] = {0, 0, 0};
  KTAddColorAtom(mol, a, 9, "metal", "");
  const KTColorForceField& cff = KTImplicitMillsDean();
  KTColorMol fit(&cff);
  ASSERT_TRUE(fit.Setup(mol));
  // Type 9 makes ten containers though no interaction uses it, so the Gaussian is kept but adds no
  // colour.
  EXPECT_EQ(fit.GetNumColorTypes(), 10u);
  EXPECT_EQ(fit.GetGaussians(9).size(), 1u);
  EXPECT_EQ(fit.GetIntcVector(9).size(), 1u);
  EXPECT_EQ(fit.GetSelfColor(), 0.0);
  // A type past the last container gives an empty list.
  EXPECT_TRUE(fit.GetGaussians(42).empty());

  KTShapeQuery query;
  KTSystem::KTGaussianBase g;
  g.SetColorType(12);
  g.SetPrefactor(1.0);
  query.AddColorGaussian(g);
  KTColorInquiry reference(&cff);
  ASSERT_TRUE(reference.Setup(query));
  EXPECT_EQ(reference.GetGaussians(12).size(), 1u) << "query Gaussians of unknown types are kept safely";
}
