/*
 * Checks the lattice geometry, index layout, validation and copying of scalar and multi-channel
 * grids, and the inline-or-heap switch of the temporary buffer. A grid of n points per axis is
 * laid out symmetrically around its mid point with the given spacing. The tests compare index, (i,
 * j, k) and spatial look-ups against hand-computed positions in both directions. A refused resize
 * is expected to report one error and keep the previous lattice and values, which CapturedReports
 * lets the tests count and match.
 */
#include "TestSupport.h"

#include "platform/platform/Malloca.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KTSystem;

namespace {

// Describes one lattice to test: point counts, spacing and mid point per axis, plus the expected
// corner positions.
struct LatticeCase {
  unsigned n[3];
  float spacing;
  float mid[3];
  // Hand-computed positions of the first and last point on each axis.
  double first[3];
  double last[3];
};

// Converts (i, j, k) to space and compares each axis with the expected coordinate.
void ExpectPosition(const KTGridBase& grid, unsigned i, unsigned j, unsigned k, const double* expected) {
  double p[3];
  grid.IJKToSpatialCoord(i, j, k, p[0], p[1], p[2]);
  for (int a = 0; a < 3; ++a)
    EXPECT_DOUBLE_EQ(p[a], expected[a]) << "axis " << a;
}

} // namespace

TEST(KTScalarGrid, LatticeGeometryBothWaysOnOddAndEvenCounts) {
  // The first point is mid - (n - 1) / 2 * spacing. For 3 points of 0.5 around x 1.0 that is 1.0 -
  // 0.5 = 0.5, and for 6 points of 0.25 around z 4.0 it is 4.0 - 0.625 = 3.375. A single point
  // sits on the mid point.
  const LatticeCase cases[] = {
      {{3, 4, 5}, 0.5f, {1.0f, 2.0f, 3.0f}, {0.5, 1.25, 2.0}, {1.5, 2.75, 4.0}},
      {{2, 1, 6}, 0.25f, {-1.0f, 0.0f, 4.0f}, {-1.125, 0.0, 3.375}, {-0.875, 0.0, 4.625}},
      {{1, 1, 1}, 1.0f, {7.0f, -7.0f, 0.5f}, {7.0, -7.0, 0.5}, {7.0, -7.0, 0.5}},
  };
  for (const LatticeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n[0] << "x" << c.n[1] << "x" << c.n[2]);
    KTScalarGrid grid(c.n[0], c.n[1], c.n[2], c.spacing, c.mid[0], c.mid[1], c.mid[2]);
    ASSERT_EQ(grid.GetSize(), c.n[0] * c.n[1] * c.n[2]);
    ExpectPosition(grid, 0, 0, 0, c.first);
    ExpectPosition(grid, c.n[0] - 1, c.n[1] - 1, c.n[2] - 1, c.last);
    EXPECT_TRUE(grid.IsInside(c.first[0], c.first[1], c.first[2]));
    EXPECT_TRUE(grid.IsInside(c.last[0], c.last[1], c.last[2]));

    const double h = c.spacing;
    // Every index is converted both ways: its exact position and a nudged position must map back
    // to it, and the lower-corner look-up must give the cell that starts there.
    for (unsigned idx = 0; idx < grid.GetSize(); ++idx) {
      unsigned ijk[3];
      grid.GridIdxToIJK(idx, ijk[0], ijk[1], ijk[2]);
      double p[3];
      grid.GridIdxToSpatialCoord(idx, p[0], p[1], p[2]);
      // Nudged by 0.4 spacing towards the inside; a lone point stays put.
      double q[3];
      unsigned lower[3];
      for (int a = 0; a < 3; ++a) {
        // True for the last index on this axis, where the nudge must go downwards to stay inside.
        const bool lastOnAxis = ijk[a] + 1 == c.n[a];
        q[a] = c.n[a] == 1 ? p[a] : p[a] + (lastOnAxis ? -0.4 : 0.4) * h;
        // A point on the upper face belongs to the last cell.
        lower[a] = lastOnAxis && c.n[a] > 1 ? ijk[a] - 1 : ijk[a];
      }
      unsigned i, j, k;
      ASSERT_TRUE(grid.SpatialCoordToNearestIJK(p[0], p[1], p[2], i, j, k));
      EXPECT_EQ(grid.GetGridIdx(i, j, k), idx);
      ASSERT_TRUE(grid.SpatialCoordToNearestIJK(q[0], q[1], q[2], i, j, k));
      EXPECT_EQ(grid.GetGridIdx(i, j, k), idx);
      // For a point on the upper face the lower look-up gives ijk - 1, so index 2 of 3 gives cell
      // 1; on a one-point axis it stays 0.
      ASSERT_TRUE(grid.SpatialCoordToLowerIJK(p[0], p[1], p[2], i, j, k));
      EXPECT_EQ(i, lower[0]);
      EXPECT_EQ(j, lower[1]);
      EXPECT_EQ(k, lower[2]);
    }

    // Just beyond either corner is outside, and the look-ups leave the indices alone.
    const double outside[][3] = {{c.first[0] - 0.01 * h, c.first[1], c.first[2]},
                                 {c.last[0], c.last[1], c.last[2] + 0.01 * h}};
    for (const auto& p : outside) {
      EXPECT_FALSE(grid.IsInside(p[0], p[1], p[2]));
      // The sentinels are 99 each, so a sum of 297 afterwards shows that both failed look-ups left
      // all three indices untouched.
      unsigned i = 99, j = 99, k = 99;
      EXPECT_FALSE(grid.SpatialCoordToNearestIJK(p[0], p[1], p[2], i, j, k));
      EXPECT_FALSE(grid.SpatialCoordToLowerIJK(p[0], p[1], p[2], i, j, k));
      EXPECT_EQ(i + j + k, 3u * 99u);
    }
  }
}

TEST(KTScalarGrid, EvenCountsRoundTheMidPointUp) {
  // Points at -1.5, -0.5, 0.5, 1.5: the mid point is half-way between two of them.
  KTScalarGrid grid(4, 4, 4, 1.0f);
  unsigned i, j, k;
  // 0.0 lies half-way between index 1 at -0.5 and index 2 at 0.5, and the grid picks 2.
  ASSERT_TRUE(grid.SpatialCoordToNearestIJK(0.0, 0.0, 0.0, i, j, k));
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(j, 2u);
  EXPECT_EQ(k, 2u);
  // In the lower look-up, x 0.0 falls in the cell starting at -0.5 (index 1), y -0.6 in the one at
  // -1.5 (index 0), and z 1.4 in the one at 0.5 (index 2).
  ASSERT_TRUE(grid.SpatialCoordToLowerIJK(0.0, -0.6, 1.4, i, j, k));
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(j, 0u);
  EXPECT_EQ(k, 2u);
}

TEST(KTScalarGrid, IndexOrderIsXFastestZSlowest) {
  KTScalarGrid grid(3, 4, 5, 0.5f);
  EXPECT_EQ(grid.GetGridIdx(1, 0, 0), 1u);
  EXPECT_EQ(grid.GetGridIdx(0, 1, 0), 3u);
  EXPECT_EQ(grid.GetGridIdx(0, 0, 1), 12u);
  // The index is i + j * nx + k * nx * ny, here 1 + 2 * 3 + 3 * 12 = 43.
  EXPECT_EQ(grid.GetGridIdx(1, 2, 3), 43u);
  unsigned i, j, k;
  grid.GridIdxToIJK(43, i, j, k);
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(j, 2u);
  EXPECT_EQ(k, 3u);

  // The (i, j, k) accessors and the raw storage agree point for point.
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx)
    grid.SetValue(idx, static_cast<float>(idx));
  const float* raw = grid.GetValues();
  unsigned walked = 0;
  // Walking the raw array with i innermost must match GetValue point for point.
  for (unsigned kk = 0; kk < 5; ++kk)
    for (unsigned jj = 0; jj < 4; ++jj)
      for (unsigned ii = 0; ii < 3; ++ii, ++walked)
        ASSERT_EQ(grid.GetValue(ii, jj, kk), raw[walked]) << ii << "," << jj << "," << kk;
  // Writing through (i, j, k) lands at raw index 43, the same storage that GetValues exposes.
  grid.SetValue(1, 2, 3, -7.0f);
  EXPECT_EQ(raw[43], -7.0f);
}

TEST(KTScalarGrid, RefusesAbsurdLatticesAndKeepsWhatItHad) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const unsigned big = std::numeric_limits<unsigned>::max();
  // Each case breaks one rule and names a fragment the error message must contain. The size checks
  // must catch products that wrap: 65536 * 65536 is 2^32, and 2048 * 1024 * 1025 is 2^31 + 2^21.
  struct Case {
    unsigned nx, ny, nz;
    float spacing, mx;
    const char* expected;
  } cases[] = {
      {2, 2, 2, 0.0f, 0.0f, "spacing"},
      {2, 2, 2, -0.5f, 0.0f, "spacing"},
      {2, 2, 2, nan, 0.0f, "spacing"},
      {2, 2, 2, inf, 0.0f, "spacing"},
      {2, 2, 2, 0.5f, nan, "mid point"},
      {0, 2, 2, 0.5f, 0.0f, "at least one point"},
      {65536, 65536, 2, 0.5f, 0.0f, "2^31"},  // wraps to 0 in 32 bits
      {big, big, big, 0.5f, 0.0f, "2^31"},    // wraps in 64 bits
      {2048, 1024, 1025, 0.5f, 0.0f, "2^31"}, // 2^31 + 2^21 points
  };
  // A 2 x 3 x 4 grid with a marked value at (1, 2, 3). Every refused Resize must leave its size,
  // dimensions, spacing, mid point and that value as they were.
  KTScalarGrid grid(2, 3, 4, 0.5f, 1.0f, 2.0f, 3.0f);
  grid.SetValue(1, 2, 3, 5.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    KTTest::CapturedReports reports;
    EXPECT_FALSE(grid.Resize(c.nx, c.ny, c.nz, c.spacing, c.mx, 0.0f, 0.0f));
    // Exactly one error is expected for each refused Resize.
    ASSERT_EQ(reports.Count(KTErrorLevel::Error), 1u) << reports.All();
    EXPECT_TRUE(reports.Contains("KTScalarGrid::Resize: ")) << reports.All();
    EXPECT_TRUE(reports.Contains(c.expected)) << reports.All();
    EXPECT_EQ(grid.GetSize(), 24u);
    EXPECT_EQ(grid.GetYDim(), 3u);
    EXPECT_EQ(grid.GetSpacing(), 0.5f);
    EXPECT_EQ(grid.GetXMid(), 1.0f);
    EXPECT_EQ(grid.GetValue(1, 2, 3), 5.0f);
  }

  KTTest::CapturedReports reports;
  // SetMid refuses a non-finite coordinate and keeps the old y mid of 2.0.
  EXPECT_FALSE(grid.SetMid(0.0f, inf, 0.0f));
  EXPECT_TRUE(reports.Contains("KTGridBase::SetMid: the mid point must be finite")) << reports.All();
  EXPECT_EQ(grid.GetYMid(), 2.0f);
  // The constructor refuses a negative spacing and ends with size 0. Its error is the second
  // counted since reports was created, after the SetMid one.
  KTScalarGrid refused(4, 4, 4, -1.0f);
  EXPECT_EQ(refused.GetSize(), 0u) << "a refused lattice leaves a new grid empty";
  EXPECT_EQ(reports.Count(KTErrorLevel::Error), 2u) << reports.All();
}

TEST(KTScalarGrid, ResizeAndClearStartAfreshWhileCopiesStayIndependent) {
  // A default grid holds at most one point.
  EXPECT_LE(KTScalarGrid().GetSize(), 1u);
  KTScalarGrid grid(3, 3, 3, 0.5f, 1.0f, 1.0f, 1.0f);
  grid.SetTitle("density");
  grid.SetData("grid_test_flag", true);
  grid.SetValue(13, 2.5f);

  // The copy is taken before grid changes value 13 and must keep 2.5, so copies do not share
  // values.
  KTScalarGrid copy(grid);
  grid.SetValue(13, -1.0f);
  EXPECT_EQ(copy.GetValue(13), 2.5f);
  EXPECT_EQ(copy.GetTitle(), "density");

  // Moving the lattice keeps every value at its index.
  ASSERT_TRUE(copy.SetMid(2.0f, 1.0f, 1.0f));
  double x, y, z;
  // Index 13 of a 3 x 3 x 3 grid is (1, 1, 1), the centre, so after the mid moves to x 2.0 that
  // point sits at x 2.0.
  copy.GridIdxToSpatialCoord(13, x, y, z);
  EXPECT_DOUBLE_EQ(x, 2.0);
  EXPECT_EQ(copy.GetValue(13), 2.5f);

  // Clear drops the values, title and generic data, leaving no storage and no point inside; the
  // copy is unaffected.
  grid.Clear();
  EXPECT_EQ(grid.GetSize(), 0u);
  EXPECT_EQ(grid.GetValues(), nullptr);
  EXPECT_EQ(grid.GetTitle(), "");
  EXPECT_FALSE(grid.HasData("grid_test_flag"));
  EXPECT_FALSE(grid.IsInside(1.0, 1.0, 1.0));
  EXPECT_EQ(copy.GetValue(13), 2.5f);

  ASSERT_TRUE(copy.Resize(3, 3, 3, 0.25f));
  EXPECT_EQ(copy.GetValue(13), 0.0f) << "resizing starts from zeros";
}

TEST(KTMultiGrid, ChannelsArePointMajorOverOneLattice) {
  // The channel count comes first, then the lattice: here 4 channels over 3 x 2 x 2 points.
  KTMultiGrid<float> grid(4, 3, 2, 2, 0.5f, 1.0f, 0.0f, 0.0f);
  ASSERT_EQ(grid.GetSize(), 12u);
  ASSERT_EQ(grid.GetNumChannels(), 4u);
  for (unsigned idx = 0; idx < grid.GetSize(); ++idx)
    for (unsigned c = 0; c < 4; ++c)
      grid.SetValue(c, idx, 10.0f * idx + c);
  // A look-up reads the four channels of one point as one run.
  const float* raw = grid.GetValues();
  // The channels of one point are adjacent, so channel c of point idx sits at idx * 4 + c and
  // point 7 occupies raw 28 to 31.
  EXPECT_EQ(raw[7 * 4 + 0], 70.0f);
  EXPECT_EQ(raw[7 * 4 + 3], 73.0f);
  // GetValue takes the channel first and then the point, so channel 2 of point 11 holds 112.
  EXPECT_EQ(grid.GetValue(2, 11), 112.0f);

  // Same lattice rules as the scalar grid.
  KTScalarGrid scalar(3, 2, 2, 0.5f, 1.0f, 0.0f, 0.0f);
  double a[3], b[3];
  // Point 7 of the multi-grid and point 7 of a scalar grid with the same lattice must land at
  // identical coordinates.
  grid.GridIdxToSpatialCoord(7, a[0], a[1], a[2]);
  scalar.GridIdxToSpatialCoord(7, b[0], b[1], b[2]);
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_EQ(a[axis], b[axis]);

  KTMultiGrid<float> copy(grid);
  // Without a channel argument Resize keeps the 4 channels; the trailing 2 in the next call
  // changes the count.
  ASSERT_TRUE(grid.Resize(2, 2, 2, 0.25f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(grid.GetNumChannels(), 4u);
  EXPECT_EQ(grid.GetValue(3, 7), 0.0f) << "resizing starts from zeros";
  EXPECT_EQ(copy.GetValue(3, 7), 73.0f);
  ASSERT_TRUE(grid.Resize(2, 2, 2, 0.25f, 0.0f, 0.0f, 0.0f, 2));
  EXPECT_EQ(grid.GetNumChannels(), 2u);
  grid.Clear();
  EXPECT_EQ(grid.GetSize(), 0u);
  EXPECT_EQ(grid.GetNumChannels(), 2u) << "clearing keeps the channels";
}

TEST(KTMultiGrid, RefusesChannelCountsThatMakeAbsurdGrids) {
  KTTest::CapturedReports reports;
  // A 2 x 2 x 2 grid with 4 channels; both refused resizes below must leave it at 8 points and 4
  // channels.
  KTMultiGrid<float> grid(4, 2, 2, 2, 1.0f);
  // 2^30 points are fine for one channel; with four they exceed the limit.
  EXPECT_FALSE(grid.Resize(1024, 1024, 1024, 0.1f, 0.0f, 0.0f, 0.0f));
  // 1024^3 is 2^30 points, and times 4 channels that gives 2^32 values, past the limit.
  EXPECT_TRUE(reports.Contains("KTMultiGrid::Resize: 1024 x 1024 x 1024 points with 4 channels exceed"))
      << reports.All();
  EXPECT_FALSE(grid.Resize(2, 2, 2, 1.0f, 0.0f, 0.0f, 0.0f, 0));
  EXPECT_TRUE(reports.Contains("0 channels")) << reports.All();
  EXPECT_EQ(grid.GetSize(), 8u);
  EXPECT_EQ(grid.GetNumChannels(), 4u);

  reports.Clear();
  // A channel count of 0 is reported and replaced by 1.
  KTMultiGrid<double> none(0);
  EXPECT_EQ(none.GetNumChannels(), 1u);
  EXPECT_TRUE(reports.Contains("KTMultiGrid::KTMultiGrid: a grid needs at least one channel")) << reports.All();
}

namespace {

// Judges the buffer inline when its data pointer lies within the KTMallocaPtr object itself. It
// then checks zero-initialisation, size, and element access through both the mutable and the const
// operator[].
template <class T> void ExpectMalloca(std::size_t n, bool expectInline) {
  SCOPED_TRACE(testing::Message() << n << " elements of " << sizeof(T) << " bytes");
  KTPlatform::KTMallocaPtr<T> buffer(n);
  const auto* begin = reinterpret_cast<const unsigned char*>(&buffer);
  const auto* data = reinterpret_cast<const unsigned char*>(buffer.get());
  const bool isInline = data >= begin && data < begin + sizeof(buffer);
  EXPECT_EQ(isInline, expectInline);
  ASSERT_EQ(buffer.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(buffer[i], T()) << "element " << i << " starts at zero";
    buffer[i] = T(i + 1);
  }
  const KTPlatform::KTMallocaPtr<T>& readOnly = buffer;
  if (n > 0) {
    EXPECT_EQ(readOnly[n - 1], T(n));
  }
}

} // namespace

TEST(KTMallocaPtr, SwitchesFromInlineToHeapAtTheThreshold) {
  // The threshold is in bytes, so threshold / sizeof(double) doubles still fit inline and one more
  // goes to the heap. For single bytes the switch comes at threshold + 1, and zero elements count
  // as inline.
  const std::size_t threshold = KTPlatform::KTGetAllocaThreshold();
  ASSERT_GE(threshold, sizeof(double));
  ExpectMalloca<double>(0, true);
  ExpectMalloca<double>(threshold / sizeof(double), true);
  ExpectMalloca<double>(threshold / sizeof(double) + 1, false);
  ExpectMalloca<unsigned char>(threshold, true);
  ExpectMalloca<unsigned char>(threshold + 1, false);
  ExpectMalloca<float>(100000, false);
}
