// Query grids, the grid utilities under them (Gaussian density grids,
// trilinear interpolation, expansion, merging) and the merge of two queries.
// Molecules: tests/data/cdk2.sdf (RDKit's CDK2 ligand set, BSD licence).
#include "TestSupport.h"

#include "ktshape/analysis.h"
#include "ktshape/coloratoms.h"
#include "ktshape/prep.h"
#include "ktshape/querygrid.h"
#include "platform/system/GaussianGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace KTShape;
using KTSystem::KTGaussianBase;
using KTSystem::KTGaussianContainer;
using KTSystem::KTScalarGrid;
using KTTest::CapturedReports;

namespace {

// Exponent for a Gaussian of prefactor 2.7 whose integral equals the volume of a 1.7 A sphere, as
// the width test below checks; most Gaussians built here share it.
const double kCarbonWidth = KTSystem::KTGetWidth(KTSystem::KTGetKappa(2.7), 1.7);

using Point = std::array<double, 3>;

// Position of a lattice point from its flat index, using the grid's own mapping, so stored values
// can be compared with sums taken at exactly that spot.
Point PointAt(const KTScalarGrid& grid, unsigned idx) {
  Point p;
  grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
  return p;
}

// Direct evaluation, prefactor times exp(-width times squared distance), which serves as the
// reference that grid values are held against.
double GaussianAt(const KTGaussianBase& g, const Point& p) {
  const double dx = p[0] - g.GetX(), dy = p[1] - g.GetY(), dz = p[2] - g.GetZ();
  return g.GetPrefactor() * std::exp(-g.GetWidth() * (dx * dx + dy * dy + dz * dz));
}

// Sums every Gaussian with no cutoff, so it includes the tails that a grid's box might leave out.
double DensityAt(const std::vector<KTGaussianBase>& gaussians, const Point& p) {
  double sum = 0.0;
  for (const KTGaussianBase& g : gaussians)
    sum += GaussianAt(g, p);
  return sum;
}

/// Largest difference between the grid and the Gaussians summed directly.
double MaxDeviation(const KTScalarGrid& grid, const std::vector<KTGaussianBase>& gaussians) {
  // Scans every stored point, so an empty grid gives 0; callers that need a real comparison assert
  // a nonempty grid first.
  double worst = 0.0;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx)
    worst = std::max(worst, std::abs(grid.GetValue(idx) - DensityAt(gaussians, PointAt(grid, idx))));
  return worst;
}

// Builds the container that the grid builders take, adding the Gaussians in the vector's order.
KTGaussianContainer Container(const std::vector<KTGaussianBase>& gaussians) {
  KTGaussianContainer c;
  for (const KTGaussianBase& g : gaussians)
    c.Add(g);
  return c;
}

/// Carbon Gaussians at the heavy atoms that are not colour atoms (shape) or
/// at the colour atoms.
std::vector<KTGaussianBase> AtomGaussians(const KTChem::KTMolBase& mol, bool shape) {
  // Hydrogens are skipped in both modes. The comparison with shape keeps the non-colour atoms when
  // shape is true and the colour atoms when it is false, each as a carbon-sized Gaussian of
  // prefactor 2.7 whatever its element.
  std::vector<KTGaussianBase> out;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (atom->GetAtomicNum() != 1 && KTIsColorAtom(atom) != shape) {
      float xyz[3];
      mol.GetCoords(atom, xyz);
      out.emplace_back(xyz[0], xyz[1], xyz[2], 2.7, kCarbonWidth);
    }
  return out;
}

/// A grid whose value at each point is f(position).
template <class F> KTScalarGrid FilledGrid(unsigned nx, unsigned ny, unsigned nz, float h, Point mid, F f) {
  // The sample positions come from the grid's own index mapping, so f is evaluated where each
  // value is stored and is then narrowed to float.
  KTScalarGrid grid(nx, ny, nz, h, float(mid[0]), float(mid[1]), float(mid[2]));
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx)
    grid.SetValue(idx, static_cast<float>(f(PointAt(grid, idx))));
  return grid;
}

// Requires exact equality of dimensions, spacing, centre and every value; the tests use it to show
// that a failed call left its output untouched.
bool SameGrid(const KTScalarGrid& a, const KTScalarGrid& b) {
  if (a.GetXDim() != b.GetXDim() || a.GetYDim() != b.GetYDim() || a.GetZDim() != b.GetZDim() ||
      a.GetSpacing() != b.GetSpacing() || a.GetXMid() != b.GetXMid() || a.GetYMid() != b.GetYMid() ||
      a.GetZMid() != b.GetZMid())
    return false;
  return std::equal(a.GetValues(), a.GetValues() + a.GetSize(), b.GetValues());
}

/// Value of grid at the lattice point nearest p (which must be one).
float ValueAt(const KTScalarGrid& grid, const Point& p) {
  // The test fails, rather than the lookup returning an error, when p is outside the grid or not
  // within 1e-5 of a lattice point.
  unsigned i, j, k;
  EXPECT_TRUE(grid.SpatialCoordToNearestIJK(p[0], p[1], p[2], i, j, k));
  Point q;
  grid.IJKToSpatialCoord(i, j, k, q[0], q[1], q[2]);
  EXPECT_NEAR(q[0], p[0], 1e-5);
  EXPECT_NEAR(q[1], p[1], 1e-5);
  EXPECT_NEAR(q[2], p[2], 1e-5);
  return grid.GetValue(i, j, k);
}

class QueryGridMolecules : public ::testing::Test {
protected:
  // The first two prepared molecules are read once for the whole suite and shared through Mol;
  // TearDownTestSuite frees them and resets the pointer.
  static void SetUpTestSuite() { mols_ = new std::vector<KTChem::KTMol>(KTTest::PreparedMolecules("cdk2.sdf", 2)); }
  static void TearDownTestSuite() {
    delete mols_;
    mols_ = nullptr;
  }
  static const KTChem::KTMol& Mol(unsigned i) { return (*mols_)[i]; }
  static std::vector<KTChem::KTMol>* mols_;
};
std::vector<KTChem::KTMol>* QueryGridMolecules::mols_ = nullptr;

} // namespace

// ------------------------------------------------------------------ widths

TEST(KTGaussianWidth, KappaGivesTheSphereVolumeAndTheLibraryExponent) {
  // Pins the kappa for prefactor 2.7 and checks that the options' Gaussian width for radius 1.7 is
  // the same value the library function gives.
  EXPECT_NEAR(KTSystem::KTGetKappa(2.7), 2.344228685382786, 1e-10);
  EXPECT_NEAR(KTShapeOptions().GetGaussWidth(1.7), KTSystem::KTGetWidth(KTSystem::KTGetKappa(2.7), 1.7), 1e-10);
  const double pi = std::acos(-1.0);
  // For each prefactor and radius, a Gaussian's integral, prefactor times (pi/alpha)^1.5, must
  // equal the sphere volume 4/3 pi r^3, and KTGetRadius must invert KTGetWidth.
  for (double prefactor : {1.0, 2.7, 5.0})
    for (double radius : {0.8, 1.7, 2.5}) {
      const double alpha = KTSystem::KTGetWidth(KTSystem::KTGetKappa(prefactor), radius);
      const double volume = prefactor * std::pow(pi / alpha, 1.5);
      EXPECT_NEAR(volume / (4.0 / 3.0 * pi * radius * radius * radius), 1.0, 1e-9) << prefactor << " " << radius;
      EXPECT_NEAR(KTSystem::KTGetRadius(KTSystem::KTGetKappa(prefactor), alpha), radius, 1e-12);
    }
}

// ------------------------------------------------------------------ Gaussian density grids

TEST(KTMakeGaussianRepGrid, ValuesAreTheGaussianSumAndTheGridCoversTheTails) {
  // Two carbon Gaussians plus a third with another prefactor and a smaller exponent, so its tail
  // reaches farther and decides the box along its axes.
  const std::vector<KTGaussianBase> gaussians = {KTGaussianBase(0.3, -1.2, 2.0, 2.7, kCarbonWidth),
                                                 KTGaussianBase(1.6, -0.4, 2.5, 2.7, kCarbonWidth),
                                                 KTGaussianBase(-2.0, 0.7, 0.1, 1.5, 0.4)};
  // The same three Gaussians at three spacings; every stored value must match the direct sum
  // within 1e-5.
  for (float spacing : {0.25f, 0.5f, 0.7f}) {
    const KTScalarGrid grid = KTSystem::KTMakeGaussianRepGrid(Container(gaussians), spacing);
    ASSERT_GT(grid.GetSize(), 1u);
    EXPECT_EQ(grid.GetSpacing(), spacing);
    EXPECT_LT(MaxDeviation(grid, gaussians), 1e-5) << spacing;
    // Beyond the outermost points every Gaussian has fallen below 1e-3 of its prefactor.
    double lo[3], hi[3];
    // The lowest and highest lattice corners bound the box. For each Gaussian and axis, exp(-width
    // d^2) at the nearer face must have dropped below 1e-3.
    grid.IJKToSpatialCoord(0, 0, 0, lo[0], lo[1], lo[2]);
    grid.IJKToSpatialCoord(grid.GetXDim() - 1, grid.GetYDim() - 1, grid.GetZDim() - 1, hi[0], hi[1], hi[2]);
    for (const KTGaussianBase& g : gaussians) {
      const double c[3] = {g.GetX(), g.GetY(), g.GetZ()};
      for (int a = 0; a < 3; ++a) {
        const double nearestFace = std::min(c[a] - lo[a], hi[a] - c[a]);
        EXPECT_LT(std::exp(-g.GetWidth() * nearestFace * nearestFace), 1e-3);
      }
    }
  }
}

TEST(KTMakeGaussianRepGrid, BadInputGivesAnEmptyGridAndSaysWhy) {
  // One valid Gaussian is reused so that each case changes only the input under test.
  const KTGaussianContainer one = Container({KTGaussianBase(0, 0, 0, 2.7, kCarbonWidth)});
  // Each case pairs a bad input with a substring expected in the captured report; the last case
  // uses a spacing so fine that the point count passes the 2^31 limit the report names.
  const struct {
    KTGaussianContainer gaussians;
    float spacing;
    const char* message;
  } cases[] = {
      {KTGaussianContainer(), 0.5f, "no Gaussians"},
      {one, 0.0f, "spacing"},
      {one, -0.5f, "spacing"},
      {one, std::nanf(""), "spacing"},
      {Container({KTGaussianBase(0, 0, 0, 2.7, 0.0)}), 0.5f, "width"},
      {Container({KTGaussianBase(0, 0, 0, 2.7, -1.0)}), 0.5f, "width"},
      {one, 1e-5f, "2^31"},
  };
  // CapturedReports gathers reports while it is in scope; a fresh one per case stops a message
  // from an earlier case from satisfying a later check.
  for (const auto& c : cases) {
    CapturedReports reports;
    EXPECT_EQ(KTSystem::KTMakeGaussianRepGrid(c.gaussians, c.spacing).GetSize(), 0u) << c.message;
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
  }
}

// ------------------------------------------------------------------ interpolation

TEST(KTLinearInterpolate, ReproducesAffineFieldsAndIsZeroOutside) {
  // Trilinear interpolation reproduces an affine field exactly, so every inside point must match
  // to float precision.
  const auto affine = [](const Point& p) { return 1.5 + 0.25 * p[0] - 0.5 * p[1] + 0.75 * p[2]; };
  // 5 x 4 x 6 points at spacing 0.5 around (1, -2, 0.5) span x 0 to 2, y -2.75 to -1.25 and z
  // -0.75 to 1.75, which are the corners listed below.
  const KTScalarGrid grid = FilledGrid(5, 4, 6, 0.5f, {1.0, -2.0, 0.5}, affine);
  const Point inside[] = {{1.0, -2.0, 0.5}, {0.13, -2.61, -0.7}, {1.99, -1.25, 1.74}, {0.0, -2.75, -0.75},
                          {2.0, -1.25, 1.75}}; // the last two: the lowest and the highest corner
  for (const Point& p : inside)
    EXPECT_NEAR(KTSystem::KTLinearInterpolate(grid, p.data()), affine(p), 1e-5);
  // Each point lies 0.01 A past one face of the box; outside gives exactly 0 rather than an
  // extrapolated value.
  const Point outside[] = {{2.01, -2.0, 0.5}, {1.0, -2.76, 0.5}, {1.0, -2.0, 1.76}};
  for (const Point& p : outside)
    EXPECT_EQ(KTSystem::KTLinearInterpolate(grid, p.data()), 0.0f);
  // A default grid has no points, so any lookup falls outside it.
  EXPECT_EQ(KTSystem::KTLinearInterpolate(KTScalarGrid(), inside[0].data()), 0.0f);

  // A null point is reported by name and gives 0.
  CapturedReports reports;
  EXPECT_EQ(KTSystem::KTLinearInterpolate(grid, nullptr), 0.0f);
  EXPECT_TRUE(reports.Contains("null point"));
}

TEST(KTLinearInterpolate, SinglePointAxisTakesItsLayer) {
  // The grid has a single layer in y and no neighbour to blend with; at that layer's y the value
  // must still follow the field in x and z.
  const auto field = [](const Point& p) { return 2.0 + p[0] + 3.0 * p[2]; };
  // 3 x 1 x 3 points at spacing 1 around (0, 4, 0) span x and z from -1 to 1.
  const KTScalarGrid flat = FilledGrid(3, 1, 3, 1.0f, {0.0, 4.0, 0.0}, field);
  const Point p = {0.4, 4.0, -0.3};
  EXPECT_NEAR(KTSystem::KTLinearInterpolate(flat, p.data()), field(p), 1e-6);
}

// ------------------------------------------------------------------ expansion

TEST(KTExpandGrid, AddsWholeLayersKeepsEveryValueInPlaceAndFillsTheRest) {
  // 4 points at spacing 1 around 0 reach from -2 to 2 on each axis.
  const struct {
    // center and extent give the box along x that must be covered; points and mid are the expected
    // x dimension and x centre after growth.
    float center, extent;
    unsigned points;
    float mid;
  } cases[] = {
      {0.0f, 4.0f, 4, 0.0f},    // covered exactly
      {0.5f, 1.0f, 4, 0.0f},    // well inside
      {-0.75f, 5.5f, 6, -1.0f}, // 1.5 below: two layers below, an even count
      {-0.5f, 5.0f, 6, 0.0f},   // 1 below: the odd count gets a layer on top
      {1.0f, 6.0f, 6, 1.0f},    // 2 above
      {0.25f, 10.5f, 12, 1.0f}, // 3 below and 3.5 above: 3 + 4 layers, and one more above
  };
  // Each axis has its own weight, so a value copied to the wrong point would show up.
  const auto field = [](const Point& p) { return 1.0 + p[0] + 10.0 * p[1] + 100.0 * p[2]; };
  const KTScalarGrid original = FilledGrid(4, 4, 4, 1.0f, {0, 0, 0}, field);
  // Two fill values are used so that a fill of 0 cannot hide behind field values.
  for (float fill : {0.0f, -7.0f})
    for (const auto& c : cases) {
      // Expansion works in place, so each case starts from a fresh copy.
      KTScalarGrid grid = original;
      const float center[3] = {c.center, 0.0f, 0.0f}, extents[3] = {c.extent, 4.0f, 4.0f};
      ASSERT_TRUE(KTExpandGrid(grid, center, extents, fill));
      EXPECT_EQ(grid.GetXDim(), c.points) << c.center << " " << c.extent;
      EXPECT_EQ(grid.GetYDim(), 4u);
      EXPECT_EQ(grid.GetXMid(), c.mid);
      EXPECT_EQ(grid.GetSpacing(), 1.0f);
      // Points inside the original box must keep the field's value at the same position and all
      // others must hold the fill; this checks both the copy offset and the fill.
      for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
        const Point p = PointAt(grid, idx);
        const bool old = original.IsInside(p[0], p[1], p[2]);
        EXPECT_EQ(grid.GetValue(idx), old ? float(field(p)) : fill) << p[0];
      }
    }
}

TEST(KTExpandGrid, RefusesWhatItCannotGrow) {
  // A valid box; each case below breaks exactly one input.
  const float center[3] = {0, 0, 0}, extents[3] = {8, 8, 8};
  const float nan3[3] = {0, std::nanf(""), 0}, negative[3] = {1, -1, 1}, huge[3] = {1e9f, 1e9f, 1e9f};
  const struct {
    KTScalarGrid grid;
    const float* center;
    const float* extents;
    const char* message;
  } cases[] = {
      {KTScalarGrid(), center, extents, "no points"},
      {KTScalarGrid(2, 2, 2, 1.0f), nullptr, extents, "null"},
      {KTScalarGrid(2, 2, 2, 1.0f), center, nullptr, "null"},
      {KTScalarGrid(2, 2, 2, 1.0f), nan3, extents, "finite"},
      {KTScalarGrid(2, 2, 2, 1.0f), center, negative, "non-negative"},
      {KTScalarGrid(2, 2, 2, 1.0f), center, huge, "2^31"},
  };
  // After each refusal the grid must match its starting state, so a failed expansion changes
  // nothing.
  for (const auto& c : cases) {
    KTScalarGrid grid = c.grid;
    CapturedReports reports;
    EXPECT_FALSE(KTExpandGrid(grid, c.center, c.extents, 0.0f)) << c.message;
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
    EXPECT_TRUE(SameGrid(grid, c.grid));
  }
}

// ------------------------------------------------------------------ merging grids

TEST(KTMergeGrids, EachModeCombinesWhereTheSecondGridIsPositive) {
  // a: 3 points along x at 0, 1, 2 holding 4, 0, 6; b: 3 points at 1, 2, 3
  // holding 5, -1, 2 (one layer in y and z). Points 3 and 4 are a's growth.
  const KTScalarGrid a = FilledGrid(3, 1, 1, 1.0f, {1, 0, 0}, [](const Point& p) {
    // a's points sit at x = 0, 1, 2; adding 0.5 before truncating picks indices 0, 1, 2 even if a
    // coordinate falls a hair below an integer.
    return std::array<double, 3>{4, 0, 6}[unsigned(p[0] + 0.5)];
  });
  const KTScalarGrid b = FilledGrid(3, 1, 1, 1.0f, {2, 0, 0}, [](const Point& p) {
    // b's points sit at x = 1, 2, 3; subtracting 0.5 truncates them to indices 0, 1, 2.
    return std::array<double, 3>{5, -1, 2}[unsigned(p[0] - 0.5)];
  });
  // For example, Sum at x = 1 adds b's 5 to a's 0. At x = 2 b holds -1, which is not positive, so
  // a's 6 stays in every mode. At x = 3, past a, a counts as 0, so Average gives (0 + 2)/2 = 1 and
  // Minimum gives 0.
  const struct {
    unsigned mode;
    std::array<float, 5> expected; // at x = 0 ... 4
  } cases[] = {
      {KTGridMergeMode::Sum, {4, 5, 6, 2, 0}},
      {KTGridMergeMode::Average, {4, 2.5f, 6, 1, 0}},
      {KTGridMergeMode::Maximum, {4, 5, 6, 2, 0}},
      {KTGridMergeMode::Minimum, {4, 0, 6, 0, 0}},
  };
  for (const auto& c : cases) {
    KTScalarGrid out;
    ASSERT_TRUE(KTMergeGrids(out, a, b, c.mode));
    ASSERT_EQ(out.GetXDim(), 5u) << "one layer above, grown to an even count of two";
    // ValueAt also checks that each integer x is a lattice point of the output.
    for (unsigned x = 0; x < 5; ++x)
      EXPECT_EQ(ValueAt(out, {double(x), 0, 0}), c.expected[x]) << "mode " << c.mode << " x " << x;
  }
}

TEST(KTMergeGrids, TheSecondGridsUpperFacesAreMergedToo) {
  const auto field = [](const Point& p) { return 1.0 + p[0] + p[1] + p[2]; };
  // a holds no density, so the sum at b's points must be b's own values, including those on b's
  // highest layer along each axis.
  const KTScalarGrid a(9, 9, 9, 0.5f);
  // At these positions 1 + x + y + z is always positive, so every point of b takes part in the
  // merge.
  const KTScalarGrid b = FilledGrid(3, 3, 3, 0.5f, {0.5, 0.5, 0.5}, field);
  KTScalarGrid out;
  ASSERT_TRUE(KTMergeGrids(out, a, b, KTGridMergeMode::Sum));
  for (unsigned idx = 0; idx < b.GetSize(); ++idx) {
    const Point p = PointAt(b, idx);
    EXPECT_NEAR(ValueAt(out, p), field(p), 1e-5) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(KTMergeGrids, BadModesAndEmptyGridsLeaveTheOutputAlone) {
  // a's values are x + 2, which is 1.5 and 2.5 at its points, so a is a valid, positive second
  // grid.
  const KTScalarGrid a = FilledGrid(2, 2, 2, 1.0f, {0, 0, 0}, [](const Point& p) { return p[0] + 2; });
  // before differs from a in size, spacing, centre and values, so any write to out would break
  // SameGrid.
  const KTScalarGrid before = FilledGrid(3, 1, 1, 0.5f, {9, 9, 9}, [](const Point&) { return 3.0; });
  const struct {
    KTScalarGrid a;
    unsigned mode;
    const char* message;
  } cases[] = {{a, 0, "unknown merge mode 0"}, {a, 5, "unknown merge mode 5"}, {KTScalarGrid(), 1, "no points"}};
  for (const auto& c : cases) {
    KTScalarGrid out = before;
    CapturedReports reports;
    EXPECT_FALSE(KTMergeGrids(out, c.a, a, c.mode));
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
    EXPECT_TRUE(SameGrid(out, before));
  }
  // An empty second grid is not an error: the output simply becomes a copy of a.
  KTScalarGrid out = before;
  EXPECT_TRUE(KTMergeGrids(out, a, KTScalarGrid(), KTGridMergeMode::Sum)) << "nothing to add";
  EXPECT_TRUE(SameGrid(out, a));
}

TEST(KTMergeGrids, OutputMayBeAnInput) {
  // b's points at x = 2.5 and 3.5 lie wholly beyond grid's -1.5 to 1.5, so the grid must grow
  // while it is also being read as input.
  const KTScalarGrid b = FilledGrid(2, 2, 2, 1.0f, {3, 0, 0}, [](const Point&) { return 1.0; });
  KTScalarGrid grid = FilledGrid(4, 4, 4, 1.0f, {0, 0, 0}, [](const Point&) { return 2.0; });
  KTScalarGrid expected;
  // The result with separate output and input objects is computed first, as the reference for the
  // aliased call.
  ASSERT_TRUE(KTMergeGrids(expected, grid, b, KTGridMergeMode::Sum));
  ASSERT_TRUE(KTMergeGrids(grid, grid, b, KTGridMergeMode::Sum));
  EXPECT_TRUE(SameGrid(grid, expected));
}

TEST_F(QueryGridMolecules, SummedGridsOfTwoLigandsMatchTheirJoinedDensity) {
  // The colour-free heavy atoms of two ligands, each as carbon Gaussians.
  const std::vector<KTGaussianBase> first = AtomGaussians(Mol(0), true);
  const std::vector<KTGaussianBase> second = AtomGaussians(Mol(1), true);
  std::vector<KTGaussianBase> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // Both grids use spacing 0.25, but their lattices take their origins from different boxes, so
  // their points need not coincide.
  const KTScalarGrid a = KTSystem::KTMakeGaussianRepGrid(Container(first), 0.25f);
  const KTScalarGrid b = KTSystem::KTMakeGaussianRepGrid(Container(second), 0.25f);
  KTScalarGrid sum;
  ASSERT_TRUE(KTMergeGrids(sum, a, b, KTGridMergeMode::Sum));
  // b is read between its points (the lattices do not line up): at most the
  // trilinear error of a carbon Gaussian at 0.25 A, about 0.1 at a cell centre.
  EXPECT_LT(MaxDeviation(sum, both), 0.15);
  // Grid a alone must miss by more than 1, showing that the 0.15 bound is met only because b was
  // really added.
  EXPECT_GT(MaxDeviation(a, both), 1.0) << "b's atoms are really added";
}

// ------------------------------------------------------------------ query grids

TEST_F(QueryGridMolecules, ShapeAndColourGridsAreTheDensityOfTheirAtoms) {
  // A copy, so that an atom can be added without changing the molecule the suite shares.
  KTChem::KTGraphMol mol(Mol(0));
  const float farAway[3] = {30.0f, 0.0f, 0.0f};
  // Element 1 is a hydrogen 30 A away; AtomGaussians skips it, and the grid's box must not reach
  // it either.
  mol.SetCoords(mol.NewAtom(1), farAway); // a hydrogen adds nothing
  KTShapeQuery query;
  query.SetMolecule(mol);
  ASSERT_FALSE(AtomGaussians(mol, false).empty()) << "the ligand has colour atoms";

  for (bool shape : {true, false}) {
    KTScalarGrid grid;
    ASSERT_TRUE(KTMakeQueryGrid(query, grid, shape));
    // 0.25 is the spacing this test expects for a grid built from a molecule; nothing here sets
    // it.
    EXPECT_EQ(grid.GetSpacing(), 0.25f);
    EXPECT_LT(MaxDeviation(grid, AtomGaussians(mol, shape)), 1e-4) << shape;
    EXPECT_FALSE(grid.IsInside(farAway[0], farAway[1], farAway[2]));
  }
  // KTMakeShapeGrid must give exactly what KTMakeQueryGrid gives with shape = true.
  KTScalarGrid viaShape;
  ASSERT_TRUE(KTMakeShapeGrid(query, viaShape));
  KTScalarGrid grid;
  KTMakeQueryGrid(query, grid, true);
  EXPECT_TRUE(SameGrid(viaShape, grid));
}

TEST(KTMakeQueryGrid, ExplicitGaussiansAreTakenAsTheyAre) {
  KTShapeQuery query;
  const std::vector<KTGaussianBase> shape = {KTGaussianBase(0, 0, 0, 2.7, kCarbonWidth),
                                             KTGaussianBase(1.2, 0.5, -0.3, 1.0, 0.5)};
  // The colour Gaussian sits apart from the shape ones, so a grid built from the wrong list would
  // miss the 1e-5 bound.
  const std::vector<KTGaussianBase> colour = {KTGaussianBase(2, 1, 0, 2.7, kCarbonWidth, 3)};
  for (const KTGaussianBase& g : shape)
    query.AddShapeGaussian(g);
  for (const KTGaussianBase& g : colour)
    query.AddColorGaussian(g);
  KTScalarGrid grid;
  ASSERT_TRUE(KTMakeQueryGrid(query, grid, true));
  EXPECT_LT(MaxDeviation(grid, shape), 1e-5);
  ASSERT_TRUE(KTMakeQueryGrid(query, grid, false));
  EXPECT_LT(MaxDeviation(grid, colour), 1e-5);
}

TEST(KTMakeQueryGrid, AnAtomOfStrengthThreeTriplesItsDensity) {
  KTChem::KTGraphMol mol;
  const float xyz[3] = {0.5f, -1.0f, 2.0f};
  // A single carbon (element 6) at a point off the origin.
  mol.SetCoords(mol.NewAtom(6), xyz);
  KTShapeQuery query;
  query.SetMolecule(mol);
  KTScalarGrid single, triple;
  ASSERT_TRUE(KTMakeShapeGrid(query, single));
  // The strength is set on the query's own atom, reached through GetMolecule; after that, every
  // value of the shape grid must be exactly three times the value before.
  ASSERT_TRUE(KTSetShapeAtomStrength(query, *query.GetMolecule().GetAtoms()[0], 3));
  ASSERT_TRUE(KTMakeShapeGrid(query, triple));
  ASSERT_EQ(triple.GetSize(), single.GetSize());
  for (unsigned idx = 0; idx < single.GetSize(); ++idx)
    EXPECT_FLOAT_EQ(triple.GetValue(idx), 3.0f * single.GetValue(idx));

  // The setter accepts strength 0, but the grid build that follows must then fail.
  ASSERT_TRUE(KTSetShapeAtomStrength(query, *query.GetMolecule().GetAtoms()[0], 0));
  CapturedReports reports;
  EXPECT_FALSE(KTMakeShapeGrid(query, triple)) << "strength 0: the atom stands for nothing";
}

TEST(KTMakeQueryGrid, AQueryOfOnlyAGridGivesThatGridAndNoColour) {
  KTShapeQuery query;
  // The title is quoted in the report checked below.
  query.SetTitle("grid only");
  const KTScalarGrid stored = FilledGrid(4, 5, 6, 0.7f, {1, 2, 3}, [](const Point& p) { return p[0] * p[1]; });
  query.SetShapeGrid(stored);
  KTScalarGrid grid;
  ASSERT_TRUE(KTMakeShapeGrid(query, grid));
  EXPECT_TRUE(SameGrid(grid, stored));

  // Kept so the test can show that the failed colour build left the grid as it was.
  const KTScalarGrid before = grid;
  CapturedReports reports;
  EXPECT_FALSE(KTMakeQueryGrid(query, grid, false));
  EXPECT_TRUE(reports.Contains("\"grid only\" has no colour atoms or colour Gaussians")) << reports.All();
  EXPECT_TRUE(SameGrid(grid, before));
}

TEST(KTMakeQueryGrid, GaussiansBesideAGridAreSampledAtHalfAnAngstromAndSummedIn) {
  KTShapeQuery query;
  const KTGaussianBase g(0.2, 0.1, -0.4, 2.7, kCarbonWidth);
  query.AddShapeGaussian(g);
  // A flat density of 1 on a coarse lattice that reaches beyond the Gaussian's grid.
  const KTScalarGrid stored = FilledGrid(5, 5, 5, 1.5f, {1, 0, 0}, [](const Point&) { return 1.0; });
  // The query holds both a Gaussian and a stored grid, so the two sources must be combined.
  query.SetShapeGrid(stored);
  KTScalarGrid grid;
  ASSERT_TRUE(KTMakeShapeGrid(query, grid));
  // The result uses 0.5, neither the stored grid's 1.5 nor the 0.25 expected for molecules alone.
  EXPECT_EQ(grid.GetSpacing(), 0.5f);
  // Counts output points inside the stored grid's box; each of them must hold the Gaussian plus 1,
  // and every other point the Gaussian alone.
  unsigned inStored = 0;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    const Point p = PointAt(grid, idx);
    const bool covered = stored.IsInside(p[0], p[1], p[2]);
    inStored += covered;
    EXPECT_NEAR(grid.GetValue(idx), GaussianAt(g, p) + (covered ? 1.0 : 0.0), 1e-5);
  }
  EXPECT_GE(inStored, 9u * 13 * 13) << "the stored grid's whole box, resampled";
}

TEST(KTMakeQueryGrid, AnEmptyQueryHasNoGrid) {
  // With nothing in the query, each mode must fail with exactly one warning and leave the grid as
  // it was.
  KTShapeQuery query;
  KTScalarGrid grid = FilledGrid(2, 2, 2, 1.0f, {0, 0, 0}, [](const Point&) { return 5.0; });
  const KTScalarGrid before = grid;
  for (bool shape : {true, false}) {
    CapturedReports reports;
    EXPECT_FALSE(KTMakeQueryGrid(query, grid, shape));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 1u);
    EXPECT_TRUE(SameGrid(grid, before));
  }
}

// ------------------------------------------------------------------ merging queries

TEST_F(QueryGridMolecules, MergedQueryPutsBsMoleculeFirstAndAppendsBsGaussians) {
  KTShapeQuery a, b;
  a.SetTitle("a");
  a.SetMolecule(Mol(0));
  a.AddShapeGaussian(KTGaussianBase(1, 0, 0, 2.7, kCarbonWidth));
  a.AddColorGaussian(KTGaussianBase(2, 0, 0, 2.7, kCarbonWidth, 1));
  b.SetMolecule(Mol(1));
  b.AddShapeGaussian(KTGaussianBase(3, 0, 0, 2.7, kCarbonWidth));
  b.AddColorGaussian(KTGaussianBase(4, 0, 0, 2.7, kCarbonWidth, 2));
  // Only b has a colour force field; the merge is expected to carry it over.
  b.SetColorForceField(KTImplicitMillsDean());

  KTShapeQuery merged;
  ASSERT_TRUE(KTCreateQuery(merged, a, b));
  EXPECT_STREQ(merged.GetTitle(), "a");
  const KTChem::KTMolBase& mol = merged.GetMolecule();
  ASSERT_EQ(mol.NumAtoms(), Mol(0).NumAtoms() + Mol(1).NumAtoms());
  // The merged molecule must list b's atoms first, in order, then a's; each atom is checked for
  // its element and x coordinate.
  for (unsigned i = 0; i < mol.NumAtoms(); ++i) {
    const bool fromB = i < Mol(1).NumAtoms();
    // The cast gives both branches of the conditional the same type.
    const KTChem::KTMolBase& src = fromB ? static_cast<const KTChem::KTMolBase&>(Mol(1)) : Mol(0);
    const KTChem::KTAtomBase* want = src.GetAtoms()[fromB ? i : i - Mol(1).NumAtoms()];
    float got[3], expected[3];
    mol.GetCoords(mol.GetAtoms()[i], got);
    src.GetCoords(want, expected);
    EXPECT_EQ(mol.GetAtoms()[i]->GetAtomicNum(), want->GetAtomicNum());
    EXPECT_EQ(got[0], expected[0]);
  }
  // The Gaussians are read through the base class and its iterator, KTIter.
  const KTShapeQueryBase& view = merged;
  std::vector<double> shapeX, colourX;
  for (KTSystem::KTIter<const KTGaussianBase> it(view.GetShapeGaussians()); it; ++it)
    shapeX.push_back(it->GetX());
  for (KTSystem::KTIter<const KTGaussianBase> it(view.GetColorGaussians()); it; ++it)
    colourX.push_back(it->GetX());
  // a's Gaussians come before b's; their distinct x values show the order.
  EXPECT_EQ(shapeX, (std::vector<double>{1, 3}));
  EXPECT_EQ(colourX, (std::vector<double>{2, 4}));
  ASSERT_NE(merged.GetColorForceField(), nullptr) << "b's force field when a has none";
  EXPECT_TRUE(*merged.GetColorForceField() == KTImplicitMillsDean());
}

TEST(KTCreateQuery, GridsAreTakenAloneOrSummed) {
  // Two uniform grids, gb shifted by 1 A and holding 2, so where they overlap the sum differs from
  // either one.
  const KTScalarGrid ga = FilledGrid(4, 4, 4, 0.5f, {0, 0, 0}, [](const Point&) { return 1.0; });
  const KTScalarGrid gb = FilledGrid(4, 4, 4, 0.5f, {1, 0, 0}, [](const Point&) { return 2.0; });
  KTShapeQuery a, b, neither;
  a.SetShapeGrid(ga);
  b.SetShapeGrid(gb);
  KTScalarGrid summed;
  ASSERT_TRUE(KTMergeGrids(summed, ga, gb, KTGridMergeMode::Sum));
  const struct {
    const KTShapeQuery* a;
    const KTShapeQuery* b;
    const KTScalarGrid* expected;
  } cases[] = {{&a, &neither, &ga}, {&neither, &b, &gb}, {&a, &b, &summed}};
  for (const auto& c : cases) {
    KTShapeQuery merged;
    ASSERT_TRUE(KTCreateQuery(merged, *c.a, *c.b));
    EXPECT_TRUE(SameGrid(merged.GetShapeGrid(), *c.expected));
  }
  KTShapeQuery merged;
  // Two empty queries merge without failing into a query with no grid and no content.
  ASSERT_TRUE(KTCreateQuery(merged, neither, neither));
  EXPECT_FALSE(merged.HasShapeGrid());
  EXPECT_TRUE(merged.IsEmpty());
}

TEST(KTCreateQuery, ForceFieldsMustAgree) {
  KTShapeQuery implicitA, implicitB, explicitB;
  implicitA.SetTitle("a");
  implicitA.SetColorForceField(KTImplicitMillsDean());
  implicitA.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.7, kCarbonWidth));
  implicitB.SetColorForceField(KTImplicitMillsDean());
  explicitB.SetTitle("b");
  explicitB.SetColorForceField(KTExplicitMillsDean());

  KTShapeQuery merged;
  // Passing the same object twice succeeds, and so do two separately built but equal force fields.
  EXPECT_TRUE(KTCreateQuery(merged, implicitA, implicitA)) << "the same object";
  EXPECT_TRUE(KTCreateQuery(merged, implicitA, implicitB)) << "equal copies";
  ASSERT_NE(merged.GetColorForceField(), nullptr);

  KTShapeQuery untouched;
  // The title is set beforehand so that a partial write by the refused merge would show.
  untouched.SetTitle("before");
  CapturedReports reports;
  EXPECT_FALSE(KTCreateQuery(untouched, implicitA, explicitB));
  EXPECT_TRUE(reports.Contains("\"a\" and \"b\" carry different colour force fields")) << reports.All();
  EXPECT_STREQ(untouched.GetTitle(), "before");
  // The refused merge leaves the output exactly as before: same title, no force field and still
  // empty.
  EXPECT_EQ(untouched.GetColorForceField(), nullptr);
  EXPECT_TRUE(untouched.IsEmpty());
}
