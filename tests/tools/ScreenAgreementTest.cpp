// The screen command and the library's screening driver must agree: same
// hits in the same order with the same scores, whatever the thread count.

#include "TestSupport.h"

#include "ktshape/screen.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <sstream>

namespace {

// One parsed row of the score table; fields not yet read keep their zero defaults.
struct Row {
  std::string title;
  unsigned fitConf = 0;
  double shape = 0, color = 0, combo = 0;
};

// The rows of a score table, best first, by column name.
std::vector<Row> ReadTable(const std::string& path) {
  // The first line is the header; cells are then found by column name, so column order does not
  // matter.
  std::istringstream text(KTTest::ReadFile(path));
  std::string line;
  std::getline(text, line);
  const std::vector<std::string> header = KTSystem::KTTokenize(line, "\t");
  auto column = [&header](const std::string& name) {
    // A name absent from the header maps to header.size(), one past its last column.
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::vector<Row> rows;
  while (std::getline(text, line)) {
    const std::vector<std::string> cells = KTSystem::KTTokenize(line, "\t");
    Row row;
    row.title = cells.at(column("Title"));
    // A cell that fails to parse fails the test, but the row is still kept with its default value.
    EXPECT_TRUE(KTSystem::KTStringToNumber(cells.at(column("FitConfIdx")), row.fitConf));
    EXPECT_TRUE(KTSystem::KTStringToNumber(cells.at(column("ShapeTanimoto")), row.shape));
    EXPECT_TRUE(KTSystem::KTStringToNumber(cells.at(column("ColorTanimoto")), row.color));
    EXPECT_TRUE(KTSystem::KTStringToNumber(cells.at(column("TanimotoCombo")), row.combo));
    rows.push_back(row);
  }
  return rows;
}

TEST(ScreenCommand, AgreesWithTheLibraryDriverForAnyThreadCount) {
  const std::string query = KTTest::DataFile("cdk2.sdf");
  const std::string database = KTTest::DataFile("library_sample.sdf.gz");
  const unsigned hits = 5;

  // The driver on the same molecules: the first molecule of the query file,
  // every molecule (all conformers) of the database.
  KTChem::ktmolistream in;
  ASSERT_TRUE(in.open(query));
  KTChem::KTMol ref;
  // Only the first molecule of the query file serves as reference.
  ASSERT_TRUE(KTChem::KTReadMolecule(in, ref));
  KTShape::KTTESKOptions options;
  options.SetNumBestHits(hits);
  KTShape::KTTESK driver(options);
  ASSERT_TRUE(in.open(database));
  std::vector<std::string> titles;
  for (KTChem::KTMol mol; KTChem::KTReadMolecule(in, mol);) {
    driver.AddMolecule(mol);
    titles.push_back(mol.GetTitle());
  }
  // The sample holds 6 molecules, so asking for 5 hits makes the limit trim.
  ASSERT_EQ(titles.size(), 6u);
  std::vector<KTShape::KTTESKResult> expected;
  std::unique_ptr<KTSystem::KTIterBase<KTShape::KTTESKResult>> results(driver.Overlay(ref));
  // Collects the driver's results in the order it yields them, which the table's rows must match.
  for (KTSystem::KTIter<KTShape::KTTESKResult> r(results.release()); r; ++r)
    expected.push_back(*r);
  ASSERT_EQ(expected.size(), hits);

  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    // Each thread count gets its own table file, so the two runs never read each other's output.
    const std::string table = testing::TempDir() + "agreement_" + threads + ".tsv";
    const std::string command = std::string(KTSHAPE_CLI) + " screen --quiet --query " + query + " --db " +
                                database + " --out " + testing::TempDir() + "agreement.sdf --scores " + table +
                                " --hits " + std::to_string(hits) + " --threads " + threads;
    // Both the exit status and the command text are shown on failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<Row> rows = ReadTable(table);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const KTShape::KTBestOverlayScore& score = expected[i].GetScore();
      // The driver titles its conformers "<molecule>_<conformer>".
      EXPECT_EQ(rows[i].title + "_" + std::to_string(rows[i].fitConf), expected[i].GetOverlayConf().GetTitle());
      EXPECT_EQ(rows[i].fitConf, score.GetFitConfIdx());
      // The table holds seven significant digits.
      EXPECT_NEAR(rows[i].shape, score.GetShapeTanimoto(), 1e-6);
      EXPECT_NEAR(rows[i].color, score.GetColorTanimoto(), 1e-6);
      EXPECT_NEAR(rows[i].combo, score.GetTanimotoCombo(), 1e-6);
    }
    // Removes the table so no file is left behind between thread counts.
    std::remove(table.c_str());
  }
}

} // namespace
