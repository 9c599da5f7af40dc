// Pins what a default screen finds: every molecule of a small spread of the
// bundled library screened against the CDK2 query, ranked, with the best
// conformer and its scores. The expected rows were written by the screening
// code before its speed work; any change in reading, colour perception,
// preparation, starts, optimiser or overlap functions that moves a score by
// more than 1e-4 or reorders the hits fails here.

#include "TestSupport.h"

#include "ktshape/grid.h"
#include "ktshape/screen.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string title;
  unsigned fitConf;
  double shape, color;
};

// Every molecule of library_spread.sdf.gz, best first, from the screen with
// default options (grid shape, exact colour, inertial starts).
const std::vector<Row> kDefaultScreen = {
    {"ZINC03814457", 0, 1.000000, 1.000000},
    {"NCI 125", 5, 0.710121, 0.200755},
    {"Ro07-4532", 0, 0.624315, 0.220219},
    {"Ro05-4318", 1, 0.624523, 0.205002},
    {"Oxazepam", 1, 0.595143, 0.226712},
    {"Ro20-2533", 0, 0.627703, 0.192200},
    {"NCI 8", 0, 0.622041, 0.177214},
    {"ZINC03814439", 4, 0.589797, 0.208631},
    {"NCI 93", 0, 0.695604, 0.084094},
    {"ZINC03814476", 1, 0.575027, 0.195342},
    {"probenecid", 0, 0.686508, 0.066532},
    {"Ro16-4261", 0, 0.592451, 0.153702},
    {"NCI 162", 0, 0.585793, 0.143486},
    {"Ro15-2200", 1, 0.524076, 0.200696},
    {"Ro22-1892", 2, 0.497360, 0.204631},
    {"NCI 65", 0, 0.604609, 0.078971},
    {"ranitidine", 2, 0.609735, 0.063631},
    {"Ro13-9868", 3, 0.514130, 0.156185},
    {"NCI 40", 0, 0.567479, 0.099579},
    {"Clobazam", 0, 0.521782, 0.119925},
};

// The same molecules scored by shape alone (grid shape, no colour).
const std::vector<Row> kShapeOnlyScreen = {
    {"ZINC03814457", 0, 1.000000, 0.000000},
    {"NCI 8", 1, 0.763622, 0.000000},
    {"NCI 125", 1, 0.746960, 0.000000},
    {"NCI 93", 0, 0.739002, 0.000000},
    {"NCI 162", 0, 0.726462, 0.000000},
    {"Oxazepam", 0, 0.714485, 0.000000},
    {"Ro05-4318", 0, 0.713889, 0.000000},
    {"ZINC03814476", 0, 0.713732, 0.000000},
    {"Ro20-2533", 0, 0.709522, 0.000000},
    {"Ro16-4261", 2, 0.703556, 0.000000},
    {"probenecid", 0, 0.703404, 0.000000},
    {"Ro13-9868", 2, 0.694424, 0.000000},
    {"Clobazam", 0, 0.681861, 0.000000},
    {"Ro07-4532", 0, 0.666446, 0.000000},
    {"Ro15-2200", 4, 0.659746, 0.000000},
    {"ZINC03814439", 7, 0.656815, 0.000000},
    {"NCI 65", 0, 0.648064, 0.000000},
    {"ranitidine", 5, 0.640410, 0.000000},
    {"Ro22-1892", 5, 0.622418, 0.000000},
    {"NCI 40", 0, 0.619349, 0.000000},
};

std::string Format(const std::vector<Row>& rows) {
  std::string text;
  char line[160];
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, "    {\"%s\", %u, %.6f, %.6f},\n", r.title.c_str(), r.fitConf, r.shape, r.color);
    text += line;
  }
  return text;
}

// Screens the sample against the query and returns every hit, best first.
std::vector<Row> Screen(const KTShape::KTTESKOptions& options) {
  KTChem::ktmolistream in;
  EXPECT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  KTChem::KTMol query;
  EXPECT_TRUE(KTChem::KTReadMolecule(in, query));
  KTShape::KTTESK tesk(options);
  EXPECT_TRUE(in.open(KTTest::DataFile("library_spread.sdf.gz")));
  EXPECT_TRUE(tesk.SetDatabase(in));
  std::vector<Row> rows;
  for (KTSystem::KTIter<KTShape::KTTESKResult> hit(tesk.Overlay(query)); hit; ++hit) {
    const KTShape::KTBestOverlayScore& score = hit->GetScore();
    const std::string& title = hit->GetOverlayConf().GetTitle();
    rows.push_back({title.substr(0, title.rfind('_')), score.GetFitConfIdx(), score.GetShapeTanimoto(),
                    score.GetColorTanimoto()});
  }
  return rows;
}

void ExpectSameRows(const std::vector<Row>& expected, const std::vector<Row>& actual) {
  ASSERT_EQ(actual.size(), expected.size()) << Format(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("rank " + std::to_string(i + 1));
    EXPECT_EQ(actual[i].title, expected[i].title) << Format(actual);
    EXPECT_EQ(actual[i].fitConf, expected[i].fitConf);
    EXPECT_NEAR(actual[i].shape, expected[i].shape, 1e-4);
    EXPECT_NEAR(actual[i].color, expected[i].color, 1e-4);
  }
}

KTShape::KTTESKOptions AllHits() {
  KTShape::KTTESKOptions options;
  EXPECT_TRUE(options.SetNumBestHits(20));
  return options;
}

TEST(KTTESK, DefaultScreenFindsThePinnedHits) {
  ExpectSameRows(kDefaultScreen, Screen(AllHits()));
}

TEST(KTTESK, ShapeOnlyScreenFindsThePinnedHits) {
  KTShape::KTTESKOptions options = AllHits();
  options.GetOverlayOptions().SetOverlapFunc(KTShape::KTGridShapeFunc());
  ExpectSameRows(kShapeOnlyScreen, Screen(options));
}

} // namespace
