/*
 * Tests for the lattices that stand in for a shape or colour reference during overlap scoring:
 * their options, how Setup fills them, how lookups read them, and how they behave when copied.
 * Most tests build a KTShapeInquiry from carbon-only molecules, pass it with KTShapeOptions to
 * KTShapeGrid::Setup, and then read values and derivative channels through Volume,
 * InterpDerivVolume or VolumeBatch. A single carbon on the middle point of a 43^3 lattice serves
 * as a known field whose stored values the tests can compare with closed-form Gaussians. Failed
 * setups are checked to leave any earlier grid readable and unchanged. KTColorGrid and the bare
 * KTShapeGridBase are also built and checked step by step.
 */
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/grid.h"
#include "ktshape/inquiry.h"
#include "ktshape/prep.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

using namespace KTShape;

namespace {

using Point = std::array<double, 3>;

// Carbon atoms at the given positions (no preparation needed: no colour
// atoms, and the carbon approximation ignores radii).
KTChem::KTGraphMol Carbons(const std::vector<Point>& positions) {
  // Each position becomes a carbon (element 6); coordinates are narrowed to float, so the tests
  // choose positions that float holds exactly.
  KTChem::KTGraphMol mol;
  for (const Point& p : positions) {
    KTChem::KTAtomBase* atom = mol.NewAtom(6);
    const float xyz[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    mol.SetCoords(atom, xyz);
  }
  return mol;
}

// Squared distance, the quantity every Gaussian exponent here is multiplied by.
double Dist2(const Point& a, const Point& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

Point PointAt(const KTShapeGridBase& grid, unsigned i, unsigned j, unsigned k) {
  Point p;
  grid.IJKToSpatialCoord(i, j, k, p[0], p[1], p[2]);
  return p;
}

// The four stored channels of one lattice point.
std::array<double, 4> Channels(const KTShapeGridBase& grid, unsigned i, unsigned j, unsigned k) {
  // Channel 0 holds the value; channels 1 to 3 hold the per-axis derivative terms the tests check,
  // which are minus the derivative of the value.
  const unsigned idx = grid.GetGridIdx(i, j, k);
  return {grid.GetValue(0, idx), grid.GetValue(1, idx), grid.GetValue(2, idx), grid.GetValue(3, idx)};
}

// One carbon atom on the middle point of a 43^3 lattice: a buffer of 3.3 A
// makes the box the atom +- 5 A, so n = (10 + 2*0.25)/0.25 + 1 = 43, and
// dyadic coordinates keep every position exact.
const Point carbonAt = {0.5, -1.25, 2.0};
// 21 is the middle of indices 0 to 42, so the carbon sits exactly on a lattice point.
constexpr unsigned carbonIdx = 21;

// Only the buffer and the derivative type change; the spacing stays at its default of 0.25.
KTShapeGridOptions OneCarbonOptions(unsigned derivType = KTDerivativeType::NearestValue) {
  KTShapeGridOptions options;
  EXPECT_TRUE(options.SetGridBuffer(3.3));
  EXPECT_TRUE(options.SetDerivType(derivType));
  return options;
}

// Setup reads the reference inquiry; the grid is built from its own copy of the options.
KTShapeGrid OneCarbonGrid(unsigned derivType = KTDerivativeType::NearestValue) {
  KTShapeOptions shape;
  KTShapeInquiry ref(shape);
  ref.Setup(Carbons({carbonAt}));
  KTShapeGrid grid(OneCarbonOptions(derivType));
  EXPECT_TRUE(grid.Setup(ref, shape));
  return grid;
}

} // namespace

TEST(KTShapeGridOptions, DefaultsBoundsAndCopies) {
  KTShapeGridOptions options;
  EXPECT_EQ(options.GetTitle(), "Shape Grid Options");
  EXPECT_EQ(options.GetGridSpacing(), 0.25);
  EXPECT_EQ(options.GetGridBuffer(), 3.0);
  EXPECT_EQ(options.GetDerivType(), KTDerivativeType::NearestValue);
  // Options can also be set by their string name and a string value.
  EXPECT_TRUE(options.SetFromString("-gridDerivType", "interpolated"));
  EXPECT_EQ(options.GetDerivType(), KTDerivativeType::Interpolated);

  KTTest::CapturedReports reports;
  struct Bad {
    const char* name;
    double value;
  } bad[] = {{"-gridSpacing", 0.0},  {"-gridSpacing", -0.25}, {"-gridSpacing", 0.001},
             {"-gridSpacing", 11.0}, {"-gridBuffer", -0.5},   {"-gridBuffer", 60.0}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(options.SetDouble(b.name, b.value)) << b.name << " " << b.value;
    EXPECT_EQ(options.GetDouble(b.name), std::string(b.name) == "-gridSpacing" ? 0.25 : 3.0) << "unchanged";
  }
  EXPECT_FALSE(options.SetDerivType(2));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 7u) << reports.All();

  ASSERT_TRUE(options.SetGridSpacing(0.4));
  // kept and copy are taken at spacing 0.4; changing options afterwards must not reach either of
  // them.
  KTShapeGridOptionsPrivate kept(options);
  std::unique_ptr<KTShapeGridOptions> copy(options.CreateCopy());
  ASSERT_TRUE(options.SetGridSpacing(0.5));
  EXPECT_EQ(kept.GetGridSpacing(), 0.4) << "grids keep their own copy";
  EXPECT_EQ(copy->GetGridSpacing(), 0.4);
  // The interpolated derivative type set by string above carries into the copy.
  EXPECT_EQ(copy->GetDerivType(), KTDerivativeType::Interpolated);
  // Assignment, unlike the earlier copies, takes the current spacing of 0.5.
  kept = options;
  EXPECT_EQ(kept.GetGridSpacing(), 0.5);
}

TEST(KTShapeGrid, OneCarbonGaussianFillsItsReachWithTheOverlapFormula) {
  const KTShapeGrid grid = OneCarbonGrid();
  ASSERT_EQ(grid.GetXDim(), 43u);
  ASSERT_EQ(grid.GetYDim(), 43u);
  ASSERT_EQ(grid.GetZDim(), 43u);
  EXPECT_EQ(grid.GetNumChannels(), 4u);
  ASSERT_EQ(PointAt(grid, carbonIdx, carbonIdx, carbonIdx), carbonAt);

  // The overlap of two carbon Gaussians d apart: amplitude 19.645...,
  // exponent half the carbon width.
  const KTShapeOptions shape;
  const double amplitude = shape.GetCarbonSelfOverlap();
  const double alpha = shape.GetCarbonHalfWidth();
  // The reach is the distance at which amplitude times exp(-alpha d^2) falls to 1e-3, that is
  // sqrt(ln(1000 A)/alpha), about 4.94 A.
  EXPECT_NEAR(std::sqrt(std::log(1000.0 * amplitude) / alpha), 4.94, 0.005) << "reach";

  const auto centre = Channels(grid, carbonIdx, carbonIdx, carbonIdx);
  // At distance 0 the value is the full amplitude and every derivative term is 0.
  EXPECT_NEAR(centre[0], 19.645096, 2e-5);
  EXPECT_EQ(centre[1], 0.0);
  EXPECT_EQ(centre[2], 0.0);
  EXPECT_EQ(centre[3], 0.0);

  // Offsets in grid steps. Points whose offset lies inside the sphere of
  // floor(4.94/0.25) = 19 steps hold A exp(-alpha d^2) and its derivative;
  // the points beyond are never touched.
  struct Case {
    // Offsets are counted in grid steps from the carbon's point; for example (13, 13, 0) lies
    // sqrt(338), about 18.4 steps or 4.6 A, away and is filled, while (14, 14, 0) lies about 19.8
    // steps away and is not.
    int a, b, c;
    bool filled;
  } cases[] = {{19, 0, 0, true},  {20, 0, 0, false}, {0, -19, 0, true}, {0, 0, -20, false},
               {13, 13, 0, true}, {14, 14, 0, false}, {3, -2, 1, true},  {-7, 4, 9, true}};
  for (const Case& c : cases) {
    const unsigned i = carbonIdx + c.a, j = carbonIdx + c.b, k = carbonIdx + c.c;
    const Point p = PointAt(grid, i, j, k);
    const auto stored = Channels(grid, i, j, k);
    if (!c.filled) {
      EXPECT_EQ(stored[0], 0.0) << c.a << " " << c.b << " " << c.c;
      continue;
    }
    const double e = amplitude * std::exp(-alpha * Dist2(p, carbonAt));
    EXPECT_GT(e, 1e-3);
    // The tolerance is relative for large values and an absolute 1e-6 for small ones.
    EXPECT_NEAR(stored[0], e, 1e-6 * std::max(1.0, e)) << c.a << " " << c.b << " " << c.c;
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(stored[1 + axis], 2.0 * alpha * (p[axis] - carbonAt[axis]) * e, 1e-6 * std::max(1.0, e))
          << "minus the derivative of the value, axis " << axis;
  }
}

TEST(KTShapeGrid, RefusesUnequalWidthsAndEmptyReferencesKeepingTheGrid) {
  KTShapeGrid grid = OneCarbonGrid();
  const double probe[3] = {1.0, -1.0, 2.1};
  // Recorded so the test can show that later refused setups keep this grid.
  const double before = grid.Volume(probe);
  ASSERT_GT(before, 1.0);

  KTShapeOptions dual;
  ASSERT_TRUE(dual.SetRadiiApprox(KTOverlapRadii::Dual));
  KTChem::KTMol ligand = KTTest::ReadMolecules("cdk2.sdf", 1)[0];
  KTOverlapPrep prep;
  prep.Initialize(dual);
  prep.Prep(ligand);
  KTShapeInquiry bondi(dual);
  bondi.Setup(ligand);
  ASSERT_FALSE(bondi.GaussHasConstWidth());

  KTTest::CapturedReports reports;
  // The refusal must leave the earlier grid in place, which the unchanged Volume at probe shows.
  EXPECT_FALSE(grid.Setup(bondi, dual));
  EXPECT_TRUE(reports.Contains("Cannot use a query with gaussians as reference system with grid shape"));
  EXPECT_EQ(grid.Volume(probe), before) << "grid unchanged";

  reports.Clear();
  const KTShapeOptions shape;
  // An inquiry that was never set up has nothing to grid and is refused too.
  EXPECT_FALSE(grid.Setup(KTShapeInquiry(shape), shape));
  EXPECT_TRUE(reports.Contains("KTShapeGrid::Setup: the reference holds no shape or grid-point Gaussians"));
  EXPECT_EQ(grid.Volume(probe), before);
}

TEST(KTShapeGrid, AbsurdLatticesAreRefusedByThePlatformGrid) {
  KTShapeGrid grid = OneCarbonGrid();
  const double probe[3] = {0.5, -1.25, 2.0};
  const double before = grid.Volume(probe);
  KTShapeGridOptions fine;
  // At 0.01 A across atoms 10000 A apart, the x axis alone needs about a million points, far past
  // the 2^31 limit.
  ASSERT_TRUE(fine.SetGridSpacing(0.01));
  const KTShapeOptions shape;
  KTShapeInquiry far(shape);
  far.Setup(Carbons({{-5000.0, 0.0, 0.0}, {5000.0, 0.0, 0.0}}));
  KTTest::CapturedReports reports;
  KTShapeGrid huge(fine);
  EXPECT_FALSE(huge.Setup(far, shape));
  EXPECT_TRUE(reports.Contains("exceed the limit of 2^31 stored values")) << reports.All();
  // The refused grid stays empty and reads 0, while the earlier grid keeps its values.
  EXPECT_EQ(huge.GetSize(), 0u);
  EXPECT_EQ(huge.Volume(probe), 0.0);
  EXPECT_EQ(grid.Volume(probe), before);
}

TEST(KTShapeGrid, GridPointGaussiansAreScaledByTheirVolumeShareAndAtomsAreNot) {
  const KTShapeOptions shape;
  // One occupied point of weight 0.8 in a reference density of spacing 0.5
  // (cell volume 0.125) at (3, 0, 0), and one atom at the origin.
  KTSystem::KTScalarGrid density(3, 3, 3, 0.5f, 3.0f, 0.0f, 0.0f);
  density.SetValue(1, 1, 1, 0.8f);
  const Point atom = {0.0, 0.0, 0.0}, occupied = {3.0, 0.0, 0.0};
  KTShapeInquiry ref(shape);
  ref.Setup(Carbons({atom}));
  // Adding the density turns its one nonzero point into a grid-point Gaussian.
  ref.Add(density);
  ASSERT_EQ(ref.GetGridGaussians().size(), 1u);

  KTShapeGrid grid;
  ASSERT_TRUE(grid.Setup(ref, shape));
  const double alpha = shape.GetCarbonWidth();
  for (const Point& near : std::vector<Point>{{1.5, 0.0, 0.0}, {2.5, 0.5, 0.0}, {3.0, 0.0, 0.0}, {2.0, -1.0, 0.5}}) {
    unsigned i, j, k;
    ASSERT_TRUE(grid.SpatialCoordToNearestIJK(near[0], near[1], near[2], i, j, k));
    const Point p = PointAt(grid, i, j, k);
    // The point's term is cell volume 0.125 times 2.7 times weight 0.8, which is 0.27, with the
    // full carbon width; the atom's term uses the self-overlap amplitude with half that width.
    const double fromPoint = 0.125 * 2.7 * 0.8 * std::exp(-alpha * Dist2(p, occupied));
    const double fromAtom = shape.GetCarbonSelfOverlap() * std::exp(-0.5 * alpha * Dist2(p, atom));
    const auto stored = Channels(grid, i, j, k);
    EXPECT_NEAR(stored[0], fromPoint + fromAtom, 2e-6 * (fromPoint + fromAtom)) << p[0] << " " << p[1];
    // The derivative factor is 2 alpha for the point's term and alpha, twice the half width, for
    // the atom's term.
    const double dx = 2 * alpha * (p[0] - occupied[0]) * fromPoint + alpha * (p[0] - atom[0]) * fromAtom;
    EXPECT_NEAR(stored[1], dx, 1e-5 * std::max(1.0, std::fabs(dx)));
  }
}

TEST(KTColorGrid, HoldsMinusWeightTimesExpOfEveryFeatureWithoutTouchingThem) {
  const double a[3] = {0.0, 0.0, 0.0}, b[3] = {1.5, 0.5, -0.5};
  KTGaussianCont features;
  // Type 2 for both features, matching the interaction's type1.
  features.AddGaussian(KTColorGaussian(4, 2u, a));   // a colour atom: prefactor 1
  features.AddGaussian(KTColorGaussian(2u, b, 2.0)); // a query feature of weight 2
  // type1 2, type2 5, weight -1; the range 0.8 serves as the exponent beta in the expected values
  // below.
  KTColorInteraction ia;
  ia.type1 = 2;
  ia.type2 = 5;
  ia.weight = -1.0f;
  ia.range = 0.8f;

  KTColorGrid grid;
  // type2 is 0 before Setup and the interaction's value afterwards.
  EXPECT_EQ(grid.GetType2(), 0u);
  ASSERT_TRUE(grid.Setup(features.GetGaussians(), ia));
  EXPECT_EQ(grid.GetType2(), 5u);
  // Setup must not write carbonVolume into the feature records it is given.
  for (const KTGaussianPrivate* g : features.GetGaussians())
    EXPECT_EQ(g->carbonVolume, 0.0) << "the caller's records are only read";

  const double beta = ia.range;
  const Point centres[2] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
  const double prefactors[2] = {1.0, 2.0};
  auto expected = [&](const Point& p, double* grad) {
    double v = 0.0;
    for (int g = 0; g < 2; ++g) {
      const double e = prefactors[g] * std::exp(-beta * Dist2(p, centres[g]));
      v += e;
      for (int axis = 0; axis < 3; ++axis)
        grad[axis] += 2 * beta * (p[axis] - centres[g][axis]) * e;
    }
    return v; // -w = 1
  };
  // Every lattice point within 2.75 A of both features lies inside both
  // fill spheres (11 steps at least) and holds the exact sum.
  std::size_t checked = 0;
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
    Point p;
    grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
    // Only points within 2.75 A of both features are compared, because points farther out may fall
    // outside one feature's fill sphere.
    if (Dist2(p, centres[0]) > 2.75 * 2.75 || Dist2(p, centres[1]) > 2.75 * 2.75)
      continue;
    double grad[3] = {0, 0, 0};
    const double v = expected(p, grad);
    ASSERT_NEAR(grid.GetValue(0, idx), v, 2e-6 * std::max(1.0, v)) << p[0] << " " << p[1] << " " << p[2];
    ASSERT_NEAR(grid.GetValue(1, idx), grad[0], 1e-5 * std::max(1.0, std::fabs(grad[0])));
    ++checked;
  }
  // More than 1000 compared points, so the check covers a real region.
  EXPECT_GT(checked, 1000u);

  // A fit feature 1.2 A from a reference feature still scores and feels
  // the pull: the lattice extends as far as the features reach.
  const double off[3] = {-1.2, 0.3, 0.1};
  double gridGrad[3], exactGrad[3] = {0, 0, 0};
  const double v = expected({off[0], off[1], off[2]}, exactGrad);
  // Off-lattice reads are interpolated, so the value gets 2% tolerance and the gradient 4%.
  EXPECT_NEAR(grid.Volume(off), v, 0.02 * v);
  grid.InterpDerivVolume(off, gridGrad);
  EXPECT_NEAR(gridGrad[0], exactGrad[0], 0.04 * std::fabs(exactGrad[0]));
}

TEST(KTColorGrid, RefusesEmptyListsAndBadInteractions) {
  const double a[3] = {0.0, 0.0, 0.0};
  KTGaussianCont features;
  features.AddGaussian(KTColorGaussian(0, 1u, a));
  KTColorInteraction good;
  good.type1 = good.type2 = 1;
  good.weight = -1.0f;
  good.range = 1.0f;
  KTColorGrid grid;
  // The first valid grid's size and value at a are recorded; each refused Setup below must keep
  // them.
  ASSERT_TRUE(grid.Setup(features.GetGaussians(), good));
  const unsigned size = grid.GetSize();
  const double value = grid.Volume(a);
  ASSERT_GT(value, 0.9);

  KTTest::CapturedReports reports;
  // An empty feature list is refused with its own message.
  EXPECT_FALSE(grid.Setup({}, good));
  EXPECT_TRUE(reports.Contains("KTColorGrid::Setup: no colour Gaussians given"));
  // A zero, negative, infinite or NaN range is each refused with the same message.
  const float badRanges[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
  for (float range : badRanges) {
    KTColorInteraction bad = good;
    bad.range = range;
    reports.Clear();
    EXPECT_FALSE(grid.Setup(features.GetGaussians(), bad)) << range;
    EXPECT_TRUE(reports.Contains("KTColorGrid::Setup: the interaction needs a finite weight")) << range;
  }
  EXPECT_EQ(grid.GetSize(), size);
  EXPECT_EQ(grid.Volume(a), value) << "still the first grid";
}

TEST(KTShapeGridBase, LookupAtPointsHalfwayAndAtTheEdges) {
  // Both derivative types go through the same checks, told apart in the trace.
  for (unsigned type : {KTDerivativeType::NearestValue, KTDerivativeType::Interpolated}) {
    SCOPED_TRACE(type);
    const KTShapeGrid grid = OneCarbonGrid(type);
    const double h = grid.GetSpacing();

    // On a lattice point: that point's value and (either way) its derivatives.
    const unsigned i = carbonIdx + 3, j = carbonIdx - 2, k = carbonIdx + 1;
    const Point p = PointAt(grid, i, j, k);
    const auto at = Channels(grid, i, j, k);
    double grad[3];
    // On a lattice point the lookups return the stored channels exactly.
    EXPECT_EQ(grid.Volume(p.data(), grad), at[0]);
    EXPECT_EQ(grid.Volume(p.data()), at[0]);
    EXPECT_EQ(grad[0], at[1]);
    EXPECT_EQ(grad[2], at[3]);

    // Anywhere in a cell: the trilinear weights of the eight corners, for
    // the value and, interpolated, for the derivatives.
    const double f[3] = {0.3, 0.45, 0.6};
    const double inCell[3] = {p[0] + f[0] * h, p[1] + f[1] * h, p[2] + f[2] * h};
    double weighted[4] = {0, 0, 0, 0};
    // Bits 0, 1 and 2 of corner choose the upper neighbour along x, y and z; each weight is the
    // product of f or 1 - f per axis.
    for (unsigned corner = 0; corner < 8; ++corner) {
      const unsigned di = corner & 1, dj = (corner >> 1) & 1, dk = corner >> 2;
      const double weight = (di ? f[0] : 1 - f[0]) * (dj ? f[1] : 1 - f[1]) * (dk ? f[2] : 1 - f[2]);
      const auto c = Channels(grid, i + di, j + dj, k + dk);
      for (int ch = 0; ch < 4; ++ch)
        weighted[ch] += weight * c[ch];
    }
    // The value is trilinear in both modes, and InterpDerivVolume always interpolates the
    // derivatives too.
    EXPECT_NEAR(grid.Volume(inCell, grad), weighted[0], 1e-12 * weighted[0]);
    double interpolatedGrad[3];
    EXPECT_NEAR(grid.InterpDerivVolume(inCell, interpolatedGrad), weighted[0], 1e-12 * weighted[0]);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(interpolatedGrad[axis], weighted[1 + axis], 1e-12 * std::fabs(weighted[0]));
    if (type == KTDerivativeType::NearestValue) {
      // With fractions 0.3, 0.45 and 0.6, only z is past one half, so the nearest corner is (i, j,
      // k + 1).
      const auto corner = Channels(grid, i, j, k + 1); // the fractions round to (0, 0, 1)
      EXPECT_EQ(grad[0], corner[1]);
      EXPECT_EQ(grad[1], corner[2]);
      EXPECT_EQ(grad[2], corner[3]);
    } else {
      EXPECT_EQ(grad[0], interpolatedGrad[0]);
    }

    // Halfway to the next point along x (fu = 0.5 exactly): the mean value;
    // the nearest corner is the lower one, the test being fu > 0.5.
    const auto next = Channels(grid, i + 1, j, k);
    const double half[3] = {p[0] + 0.5 * h, p[1], p[2]};
    // At exactly half a step the value is the mean of the two points; the nearest-value derivative
    // still takes the lower point, and 1e-9 further on it switches to the next.
    EXPECT_DOUBLE_EQ(grid.Volume(half, grad), 0.5 * (at[0] + next[0]));
    const double expectedGrad = type == KTDerivativeType::Interpolated ? 0.5 * (at[1] + next[1]) : at[1];
    EXPECT_DOUBLE_EQ(grad[0], expectedGrad);
    const double pastHalf[3] = {p[0] + 0.5 * h + 1e-9, p[1], p[2]};
    grid.Volume(pastHalf, grad);
    EXPECT_NEAR(grad[0], type == KTDerivativeType::Interpolated ? expectedGrad : next[1], 1e-6);
    // The two points must differ, or the checks above could not tell the lower point from the
    // upper one.
    ASSERT_NE(at[1], next[1]);
  }

  // The eight corners must exist: u = n - 1 (the last point) is outside,
  // anything inside the last cell is inside. Outside leaves grad alone;
  // inside assigns it (0 here, far from the atom).
  const KTShapeGrid grid = OneCarbonGrid();
  // Index 42 is the last point on each axis; a lookup needs all eight corners, so the last point
  // itself counts as outside.
  const Point first = PointAt(grid, 0, 0, 0), last = PointAt(grid, 42, 42, 42);
  const double h = grid.GetSpacing(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Point p;
    bool inside;
  } cases[] = {{first, true},
               {{last[0] - 0.5 * h, last[1] - 0.5 * h, last[2] - 0.5 * h}, true},
               {{last[0], first[1], first[2]}, false},
               {{first[0], last[1], first[2]}, false},
               {{first[0], first[1], last[2]}, false},
               {{first[0] - 1e-9, first[1], first[2]}, false},
               {{first[0], first[1], first[2] - 0.1}, false},
               {{nan, first[1], first[2]}, false},
               {{1e300, 0.0, 0.0}, false}};
  for (const Case& c : cases) {
    // The gradient is seeded with 7 to show whether a lookup wrote to it.
    double grad[3] = {7.0, 7.0, 7.0};
    EXPECT_EQ(grid.Volume(c.p.data(), grad), 0.0);
    EXPECT_EQ(grad[0], c.inside ? 0.0 : 7.0) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }

  // A default grid has no points: both lookups return 0 and leave the gradient alone.
  KTShapeGrid empty;
  double grad[3] = {7.0, 7.0, 7.0};
  EXPECT_EQ(empty.Volume(carbonAt.data(), grad), 0.0);
  EXPECT_EQ(empty.InterpDerivVolume(carbonAt.data(), grad), 0.0);
  EXPECT_EQ(grad[1], 7.0);
}

TEST(KTShapeGridBase, FillReachesOnlyTheNearestPointForTinyAmplitudesAndSkipsBadInput) {
  KTShapeGrid grid;
  const double lo[3] = {-1.0, -1.0, -1.0}, hi[3] = {1.0, 1.0, 1.0};
  ASSERT_TRUE(grid.SetupDimensions(lo, hi));
  // A box of plus or minus 1 at the default 0.25 spacing.
  ASSERT_EQ(grid.GetXDim(), 11u); // floor((2 + 0.5)/0.25) + 1

  // One centre inside the box, one 30 A outside it and one with a NaN coordinate.
  const double at[3] = {0.1, -0.3, 0.45}, far[3] = {30.0, 0.0, 0.0};
  const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
  KTGaussianCont gaussians;
  for (const double* c : {at, far, bad}) {
    KTShapeGaussian g(1.0, 1.0, c);
    // An amplitude of 0.0005 is already below the 1e-3 cutoff at the centre, yet the nearest point
    // must still receive its value.
    g.carbonVolume = 0.0005;
    gaussians.AddGaussian(g);
  }
  KTTest::CapturedReports reports;
  // The call succeeds: the NaN Gaussian is left out and counted in a report, and the far one
  // touches nothing.
  EXPECT_TRUE(grid.FillGridValues(gaussians.GetGaussians(), 0.8));
  EXPECT_TRUE(reports.Contains("1 Gaussians with a non-finite centre or amplitude were left out")) << reports.All();
  unsigned touched = 0, ni, nj, nk;
  ASSERT_TRUE(grid.SpatialCoordToNearestIJK(at[0], at[1], at[2], ni, nj, nk));
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx)
    touched += grid.GetValue(0, idx) != 0.0f;
  EXPECT_EQ(touched, 1u);
  const Point nearest = PointAt(grid, ni, nj, nk);
  EXPECT_NEAR(Channels(grid, ni, nj, nk)[0], 0.0005 * std::exp(-0.8 * Dist2(nearest, {at[0], at[1], at[2]})),
              1e-10);

  reports.Clear();
  // A zero, negative or infinite exponent fails with one error each.
  for (double exponent : {0.0, -1.0, std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(grid.FillGridValues(gaussians.GetGaussians(), exponent)) << exponent;
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 3u);
}

TEST(KTShapeGridBase, CopiesOwnTheirValuesAndClearEmpties) {
  KTShapeGrid grid = OneCarbonGrid();
  const KTShapeGrid copy(grid);
  std::unique_ptr<KTShapeGridBase> clone(grid.CreateCopy());
  KTShapeGrid assigned;
  assigned = grid;
  const double probe[3] = {0.6, -1.1, 2.3};
  const double value = grid.Volume(probe);
  ASSERT_GT(value, 1.0);

  // Rebuilding the original frees the storage the copies' caches were made
  // from; each copy must read its own.
  const KTShapeOptions shape;
  KTShapeInquiry moved(shape);
  moved.Setup(Carbons({{10.0, 10.0, 10.0}}));
  // Rebuilding the original around a far atom leaves it 0 at probe, while every copy must keep the
  // old value.
  ASSERT_TRUE(grid.Setup(moved, shape));
  EXPECT_EQ(grid.Volume(probe), 0.0);
  EXPECT_EQ(copy.Volume(probe), value);
  EXPECT_EQ(clone->Volume(probe), value);
  EXPECT_EQ(assigned.Volume(probe), value);
  // The clone keeps the derived type.
  EXPECT_NE(dynamic_cast<KTShapeGrid*>(clone.get()), nullptr);

  // Clear empties the values but keeps the options, including the 3.3 buffer from
  // OneCarbonOptions.
  assigned.Clear();
  EXPECT_EQ(assigned.GetSize(), 0u);
  EXPECT_EQ(assigned.Volume(probe), 0.0);
  EXPECT_EQ(assigned.GetOptions().GetGridBuffer(), 3.3) << "options survive Clear";
}

// The base grid alone, built step by step from a box, holds what the derived
// grids would put there; its copies are base grids too.
TEST(KTShapeGridBase, BuildsDirectlyFromABoxOfGaussians) {
  KTShapeGridOptions options;
  ASSERT_TRUE(options.SetGridSpacing(0.5));
  KTShapeGridBase grid(options);
  EXPECT_EQ(grid.GetSize(), 0u);

  const double a[3] = {0.0, 0.0, 0.0}, b[3] = {2.0, -1.0, 0.5};
  double lo[3], hi[3];
  // Start an empty box, then grow it by radius 1 around each centre.
  KTShapeGridBase::InitMinMax(lo, hi);
  KTShapeGridBase::ExpandMinMax(a, 1.0, lo, hi);
  KTShapeGridBase::ExpandMinMax(b, 1.0, lo, hi);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(lo[axis], std::min(a[axis], b[axis]) - 1.0);
    EXPECT_EQ(hi[axis], std::max(a[axis], b[axis]) + 1.0);
  }
  unsigned dims[3];
  grid.CalcDimensions(lo, hi, dims);
  EXPECT_EQ(dims[0], 11u); // floor((4 + 1)/0.5) + 1
  EXPECT_EQ(dims[1], 9u);  // floor((3 + 1)/0.5) + 1
  EXPECT_EQ(dims[2], 8u);  // floor((2.5 + 1)/0.5) + 1
  ASSERT_TRUE(grid.SetupDimensions(lo, hi));
  EXPECT_EQ(grid.GetXDim(), dims[0]);
  EXPECT_EQ(grid.GetYDim(), dims[1]);
  EXPECT_EQ(grid.GetZDim(), dims[2]);

  KTShapeGaussian g(2.7, 0.8, a);
  g.carbonVolume = 2.0;
  const std::vector<KTGaussianPrivate*> one = {&g};
  ASSERT_TRUE(grid.FillGridValues(one, 0.8));
  unsigned i, j, k;
  ASSERT_TRUE(grid.SpatialCoordToNearestIJK(a[0], a[1], a[2], i, j, k));
  const Point p = PointAt(grid, i, j, k);
  EXPECT_NEAR(grid.Volume(p.data()), 2.0 * std::exp(-0.8 * Dist2(p, {0.0, 0.0, 0.0})), 1e-6);

  std::unique_ptr<KTShapeGridBase> copy(grid.CreateCopy());
  EXPECT_EQ(copy->Volume(p.data()), grid.Volume(p.data()));
  // A copy of the base grid is a base grid, not a KTShapeGrid.
  EXPECT_EQ(dynamic_cast<KTShapeGrid*>(copy.get()), nullptr);
}

// The batch lookup the grid shape function uses must give exactly what a
// loop over the single-point lookup gives, inside, on the edges and outside.
TEST(KTShapeGridBase, BatchLookupIsTheSinglePointLookupAtEveryPoint) {
  for (unsigned type : {KTDerivativeType::NearestValue, KTDerivativeType::Interpolated}) {
    SCOPED_TRACE(type);
    const KTShapeGrid grid = OneCarbonGrid(type);
    std::vector<double> x;
    // 24 points; offsets of -6 and 9 A take some of them past the box's plus or minus 5 A, and
    // others fall inside it.
    for (double dx : {-6.0, -2.3, -0.05, 0.0, 0.17, 1.9, 5.01, 9.0})
      for (double dy : {-1.1, 0.0, 0.6})
        x.insert(x.end(), {carbonAt[0] + dx, carbonAt[1] + dy, carbonAt[2] - 0.4 * dx});
    // Each offset marks the start of a point's three coordinates.
    std::vector<unsigned> offsets;
    for (unsigned o = 0; o < x.size(); o += 3)
      offsets.push_back(o);
    // Both gradient buffers are seeded with -7, so entries a lookup leaves alone must match too.
    std::vector<double> batchGrad(x.size(), -7.0), singleGrad(x.size(), -7.0);
    const double batch = grid.VolumeBatch(x.data(), offsets.data(), offsets.size(), batchGrad.data());
    double single = 0.0;
    for (unsigned o : offsets)
      single += grid.Volume(x.data() + o, singleGrad.data() + o);
    // Exact equality, so the batch must add the same terms in the same order.
    EXPECT_EQ(batch, single);
    EXPECT_EQ(batchGrad, singleGrad);
    // A null gradient pointer must give the same total.
    EXPECT_EQ(grid.VolumeBatch(x.data(), offsets.data(), offsets.size(), nullptr), single);
  }
}
