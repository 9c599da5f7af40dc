/*
 * Checks the colour scoring functions and the function that adds shape and colour together. The
 * analytic and grid colour forms are built through a table of factories, each paired with a
 * tolerance. They are compared with the exact colour overlap, run against a reference with no
 * colour atoms, and their gradients are checked against finite differences. KTOverlapFunc must sum
 * its shape and colour parts in value, gradient and named components for every score type and
 * colour multiplier, fall back to a grid shape part, and accept a grid reference.
 */
#include "TestSupport.h"

#include "ktshape/analytic.h"
#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/overlapfunc.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace KTShape;

namespace {

using ColorMaker = std::function<std::unique_ptr<KTColorFunc>(const KTColorOptions&)>;

struct ColorKind {
  const char* name;
  ColorMaker make;
  double tolerance; // relative agreement with the exact colour overlap
};

std::vector<ColorKind> FastColorKinds() {
  // The analytic form is expected to match the exact overlap to 1e-9, the grid form only to 2%.
  return {{"analytic", [](const KTColorOptions& o) { return std::make_unique<KTAnalyticColorFunc>(o); }, 1e-9},
          {"grid", [](const KTColorOptions& o) { return std::make_unique<KTGridColorFunc>(o); }, 0.02}};
}

} // namespace

TEST(KTColorFuncs, FastFormsAgreeWithTheExactColourOverlapOnLigandPairs) {
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 8);
  for (const ColorKind& kind : FastColorKinds()) {
    // Each molecule is the reference for the next one, giving seven pairs from eight molecules.
    for (std::size_t i = 0; i + 1 < mols.size(); ++i) {
      KTExactColorFunc exact;
      std::unique_ptr<KTColorFunc> fast = kind.make(KTColorOptions());
      exact.SetupRef(mols[i]);
      fast->SetupRef(mols[i]);
      KTOverlapResults a, b;
      exact.Overlap(mols[i + 1], a);
      fast->Overlap(mols[i + 1], b);
      // Scaling the tolerance by max(1, |exact|) makes it relative for large scores and absolute
      // for scores under 1 in size.
      EXPECT_NEAR(b.GetColorScore(), a.GetColorScore(), kind.tolerance * std::max(1.0f, std::fabs(a.GetColorScore())))
          << kind.name << " " << mols[i + 1].GetTitle();
      // The reference self colour must match exactly, whichever form computes the fit overlap.
      EXPECT_FLOAT_EQ(b.GetRefSelfColor(), a.GetRefSelfColor());
    }
  }
}

TEST(KTColorFuncs, FastFormsHaveNoEvaluatorsForAReferenceWithoutColour) {
  KTChem::KTGraphMol plain;
  // A single carbon with no colour atoms, so neither fast form builds anything to evaluate.
  plain.NewAtom(6);
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 1);
  KTGridColorFunc grid;
  grid.SetupRef(plain);
  EXPECT_EQ(grid.NumGrids(), 0u);
  KTAnalyticColorFunc analytic;
  analytic.SetupRef(plain);
  EXPECT_EQ(analytic.NumEvaluators(), 0u);
  grid.Setup(mols[0]);
  analytic.Setup(mols[0]);
  const std::vector<double> x = KTTest::Coords(mols[0]);
  // With no grids or evaluators the value is exactly zero, even for a fit that has colour.
  EXPECT_EQ(grid(x.data()), 0.0);
  EXPECT_EQ(analytic(x.data()), 0.0);
}

TEST(KTColorFuncs, GradientsMatchFiniteDifferences) {
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 2);
  std::vector<double> x = KTTest::Coords(mols[1]);
  for (std::size_t i = 0; i < x.size(); i += 3)
    x[i] += 0.31; // off the crystal pose and off grid points
  for (unsigned type : {KTScoreType::Overlap, KTScoreType::Tanimoto}) {
    KTColorOptions options;
    options.SetScoreType(type);
    KTAnalyticColorFunc analytic(options);
    analytic.SetupRef(mols[0]);
    analytic.Setup(mols[1]);
    // Analytic colour gradients are held to 1e-6; the grid form below only to 0.05.
    KTTest::ExpectGradientMatches(analytic, x, 1e-6, "analytic colour");
    // The grid's interpolated derivative channels follow the trilinear value
    // only approximately; they converge with the spacing.
    KTGridColorFunc grid(options);
    grid.SetupRef(mols[0]);
    grid.Setup(mols[1]);
    KTTest::ExpectGradientMatches(grid, x, 0.05, "grid colour");
  }
}

TEST(KTOverlapFunc, SumsShapeAndColourWithOneGradient) {
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 2);
  KTOverlapFunc f{KTExactShapeFunc(), KTExactColorFunc()};
  ASSERT_TRUE(f.SetupRef(mols[0]));
  ASSERT_TRUE(f.Setup(mols[1]));
  std::vector<double> x = KTTest::Coords(mols[1]);
  for (std::size_t i = 0; i < x.size(); i += 3)
    x[i] += 0.3;
  // The combined value is the shape part plus the colour part at the same coordinates.
  EXPECT_NEAR(f(x.data()), f.GetShapeFunc()(x.data()) + f.GetColorFunc()(x.data()), 1e-12);

  KTOverlapResults r;
  ASSERT_TRUE(f.Overlap(x.data(), r));
  EXPECT_GT(r.GetShapeTanimoto(), 0.0f);
  EXPECT_GT(r.GetColorTanimoto(), 0.0f);
  KTSystem::KTIter<KTOpt::KTFComponent> parts = f.GetFComponents(x.data());
  // Exactly two components, shape first and colour second.
  ASSERT_EQ(parts.Size(), 2u);
  EXPECT_EQ(parts->name, "Shape Overlap");
  ++parts;
  EXPECT_EQ(parts->name, "Color Overlap");
}

// The two parts share one gradient array: the colour part's scaling by the
// multiplier and its Tanimoto conversion must not reach the shape entries.
TEST(KTOverlapFunc, GradientIsTheSumOfThePartsForEveryScoreTypeAndMultiplier) {
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 2);
  std::vector<double> x = KTTest::Coords(mols[1]);
  for (std::size_t i = 0; i < x.size(); i += 3)
    x[i] += 0.3;
  // Two shape types, two colour types and three multipliers, one of them negative, give twelve
  // cases.
  for (unsigned shapeType : {KTScoreType::Tanimoto, KTScoreType::Overlap})
    for (unsigned colorType : {KTScoreType::Tanimoto, KTScoreType::Overlap})
      for (double m : {1.0, 2.5, -0.5}) {
        const std::string what = "shape type " + std::to_string(shapeType) + ", colour type " +
                                  std::to_string(colorType) + ", multiplier " + std::to_string(m);
        KTShapeOptions shapeOptions;
        shapeOptions.SetScoreType(shapeType);
        KTColorOptions colorOptions;
        colorOptions.SetScoreType(colorType);
        // The multiplier is set through its string option name, which must be accepted.
        ASSERT_TRUE(colorOptions.SetDouble("-multiplier", m));
        KTOverlapFunc f{KTExactShapeFunc(shapeOptions), KTExactColorFunc(colorOptions)};
        ASSERT_TRUE(f.SetupRef(mols[0]));
        ASSERT_TRUE(f.Setup(mols[1]));

        // Each gradient array starts at zero and is filled by a separate call, so the combined
        // gradient can be compared entry by entry with the sum of the parts.
        std::vector<double> combined(x.size(), 0.0), shape(x.size(), 0.0), colour(x.size(), 0.0);
        const double value = f(x.data(), combined.data());
        const double parts = f.GetShapeFunc()(x.data(), shape.data()) + f.GetColorFunc()(x.data(), colour.data());
        EXPECT_NEAR(value, parts, 1e-12) << what;
        for (std::size_t i = 0; i < x.size(); ++i)
          ASSERT_NEAR(combined[i], shape[i] + colour[i], 1e-12) << what << " variable " << i;
        // The combined gradient must also match finite differences.
        KTTest::ExpectGradientMatches(f, x, 1e-5, what);
      }
}

TEST(KTOverlapFunc, DefaultPartsAndReferencesWithoutColour) {
  const auto mols = KTTest::PreparedMolecules("cdk2.sdf", 2);
  KTOverlapFunc f{KTExactColorFunc()};
  // A function built from a colour function alone gets a grid shape function as its shape part.
  EXPECT_NE(dynamic_cast<const KTGridShapeFunc*>(&f.GetShapeFunc()), nullptr) << "grid shape by default";
  KTChem::KTGraphMol noColour(mols[0]);
  // Removing the colour atoms and sweeping leaves a reference with no colour, so the total must
  // equal the shape part alone.
  KTRemoveColorAtoms(noColour);
  noColour.Sweep();
  ASSERT_TRUE(f.SetupRef(noColour));
  ASSERT_TRUE(f.Setup(mols[1]));
  const std::vector<double> x = KTTest::Coords(mols[1]);
  EXPECT_DOUBLE_EQ(f(x.data()), f.GetShapeFunc()(x.data()));

  // A zero mask yields no interactions; the mask on the next call yields two per fit atom.
  KTSystem::KTIter<KTMolPotential::KTInteraction> none = f.GetInteractions(mols[1], x.data(), 0);
  EXPECT_EQ(none.Size(), 0u);
  KTSystem::KTIter<KTMolPotential::KTInteraction> both = f.GetInteractions(mols[1], x.data(), 0x3000000);
  EXPECT_EQ(both.Size(), 2 * mols[1].NumAtoms());

  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  // The copy reports no variables.
  EXPECT_EQ(copy->NumVar(), 0u);
}

TEST(KTOverlapFunc, GridReferenceSetsUpTheShapePartOnly) {
  KTOverlapFunc f{KTGridShapeFunc(), KTExactColorFunc()};
  // A 5 by 5 by 5 grid with a single nonzero value at index (2, 2, 2).
  KTSystem::KTScalarGrid grid(5, 5, 5, 0.5f);
  grid.SetValue(2, 2, 2, 1.0f);
  EXPECT_TRUE(f.SetupRef(grid));
  // The grid carries no colour, so the colour part's reference self colour stays zero.
  EXPECT_EQ(f.GetColorFunc().GetQuery().GetSelfColor(), 0.0);
}
