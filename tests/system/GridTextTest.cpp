/*
 * Tests the text form of a scalar grid by writing it to a string stream and reading it back. Text
 * and Read wrap KTWriteAsciiGrid and KTReadAsciiGrid. SameBits compares floats by their bytes, so
 * -0 and a denormal must survive exactly. The cases cover a bit-identical round trip, line length,
 * the reader stopping after the last value, and refusal of malformed input or unwritable grids
 * with the target grid left unchanged.
 */
#include "TestSupport.h"

#include "platform/system/GridText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using KTSystem::KTReadAsciiGrid;
using KTSystem::KTScalarGrid;
using KTSystem::KTWriteAsciiGrid;
using KTTest::CapturedReports;

namespace {

std::string Text(const KTScalarGrid& grid) {
  KTPlatform::ktosstream out;
  EXPECT_TRUE(KTWriteAsciiGrid(out, grid));
  return out.str();
}

bool Read(const std::string& text, KTScalarGrid& grid) {
  KTPlatform::ktisstream in(text);
  return KTReadAsciiGrid(in, grid);
}

// Uses memcmp rather than == because -0.0f == 0.0f would hide a lost sign.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A 3 x 4 x 5 grid off the origin holding values whose decimal forms are
// long or awkward: thirds, a denormal, -0, the float extremes.
KTScalarGrid AwkwardGrid() {
  // Spacing 0.37, a y mid of 2/3 and a z mid of 1e-3 all have long decimal expansions as floats.
  KTScalarGrid grid(3, 4, 5, 0.37f, -1.1f, 2.0f / 3.0f, 1e-3f);
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    grid.SetValue(i, static_cast<float>(i) / 3.0f - 7.1f);
  grid.SetValue(1u, -0.0f);
  grid.SetValue(2u, std::numeric_limits<float>::denorm_min());
  grid.SetValue(3u, std::numeric_limits<float>::max());
  grid.SetValue(4u, -std::numeric_limits<float>::min());
  return grid;
}

} // namespace

TEST(KTAsciiGrid, RoundTripIsBitIdentical) {
  const KTScalarGrid grid = AwkwardGrid();
  KTScalarGrid back;
  ASSERT_TRUE(Read(Text(grid), back));
  ASSERT_EQ(back.GetXDim(), 3u);
  ASSERT_EQ(back.GetYDim(), 4u);
  ASSERT_EQ(back.GetZDim(), 5u);
  EXPECT_TRUE(SameBits(back.GetSpacing(), grid.GetSpacing()));
  EXPECT_TRUE(SameBits(back.GetXMid(), grid.GetXMid()));
  EXPECT_TRUE(SameBits(back.GetYMid(), grid.GetYMid()));
  EXPECT_TRUE(SameBits(back.GetZMid(), grid.GetZMid()));
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    EXPECT_TRUE(SameBits(back.GetValue(i), grid.GetValue(i))) << "value " << i;
}

TEST(KTAsciiGrid, LinesStayShortAndReadingStopsAfterTheValues) {
  const std::string text = Text(AwkwardGrid());
  std::size_t start = 0, longest = 0;
  // Measures the longest line, without its newline, over all newline-terminated lines.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    longest = std::max(longest, end - start);
  EXPECT_LT(longest, 200u);

  // A trailing record after the grid must stay unread, so the reader has to stop right after the
  // last value.
  KTPlatform::ktisstream in(text + "NEXT RECORD\n");
  KTScalarGrid back;
  ASSERT_TRUE(KTReadAsciiGrid(in, back));
  std::string next;
  ASSERT_TRUE(in.getline(next));
  EXPECT_EQ(next, "NEXT RECORD");
}

TEST(KTAsciiGrid, MalformedTextIsRefusedAndLeavesTheGrid) {
  // Each case holds one defect in the header or the values. 1e39 exceeds the float range, and the
  // last three headers claim sizes that overflow, pass 2^31, or need far more values than the text
  // holds.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"other keyword", "GRID 1 1 2 1 0 0 0\n1 2\n"},
      {"missing field", "KTSCALARGRID 1 1 2 1 0 0\n1 2\n"},
      {"negative count", "KTSCALARGRID -1 1 2 1 0 0 0\n1 2\n"},
      {"zero count", "KTSCALARGRID 0 1 2 1 0 0 0\n"},
      {"zero spacing", "KTSCALARGRID 1 1 2 0 0 0 0\n1 2\n"},
      {"infinite mid", "KTSCALARGRID 1 1 2 1 1e39 0 0\n1 2\n"},
      {"too few values", "KTSCALARGRID 1 1 3 1 0 0 0\n1 2\n"},
      {"too many values", "KTSCALARGRID 1 1 2 1 0 0 0\n1 2 3\n"},
      {"not a number", "KTSCALARGRID 1 1 2 1 0 0 0\n1 two\n"},
      {"nan value", "KTSCALARGRID 1 1 2 1 0 0 0\n1 nan\n"},
      // Hostile headers: counts whose product overflows 32 bits, or a
      // plausible-looking size the text does not hold.
      {"overflowing counts", "KTSCALARGRID 4294967295 4294967295 4294967295 1 0 0 0\n1\n"},
      {"counts past 2^31", "KTSCALARGRID 65536 65536 2 1 0 0 0\n1\n"},
      {"huge grid, two values", "KTSCALARGRID 1024 1024 1024 1 0 0 0\n1 2\n"},
  };
  for (const auto& c : cases) {
    // Each case reads into a fresh 1 x 1 x 2 grid marked with 5 at index 1, and that mark must
    // survive the refusal.
    KTScalarGrid grid(1, 1, 2, 1.0f);
    grid.SetValue(1u, 5.0f);
    CapturedReports reports;
    EXPECT_FALSE(Read(c.text, grid)) << c.what;
    EXPECT_GE(reports.Reports().size(), 1u) << c.what;
    EXPECT_EQ(grid.GetSize(), 2u) << c.what;
    EXPECT_EQ(grid.GetValue(1u), 5.0f) << c.what;
  }
}

TEST(KTAsciiGrid, GridsWithoutATextFormAreNotWritten) {
  KTScalarGrid nan(1, 1, 2, 1.0f);
  nan.SetValue(0u, std::nanf(""));
  // A grid holding NaN and a default-constructed grid both lack a text form, so each gives one
  // error and nothing is written.
  for (const KTScalarGrid& grid : {nan, KTScalarGrid()}) {
    KTPlatform::ktosstream out;
    CapturedReports reports;
    EXPECT_FALSE(KTWriteAsciiGrid(out, grid));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
    EXPECT_TRUE(out.str().empty());
  }
}
