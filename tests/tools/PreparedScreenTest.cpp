// ktshape prepare and screen --db LIB.ktdb: screening a prepared database
// writes exactly what screening its source writes, and databases that cannot
// be used are refused with one clear line.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// The exit status is -1 when the tool did not exit normally; err is its stderr text.
struct ToolRun {
  int status = -1;
  std::string err;
};

// Runs the tool with arguments; its exit status and stderr.
ToolRun Tool(const std::string& dir, const std::string& arguments) {
  const std::string err = dir + "/stderr.txt";
  // stderr goes to a file in dir that each run overwrites, so err holds only this run's output.
  const std::string command = std::string(KTSHAPE_CLI) + " " + arguments + " 2>" + err;
  ToolRun run;
  const int status = std::system(command.c_str());
  // A run ended by a signal maps to -1, which can never match the expected 0 or 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = KTTest::ReadFile(err);
  return run;
}

std::string Prepare(const std::string& dir, const std::string& name, const std::string& extra = "") {
  const std::string out = dir + "/" + name;
  // Each prepare reads the same gzipped sample; extra adds options such as --threads or --ff.
  const ToolRun run = Tool(dir, "prepare --quiet --in " + KTTest::DataFile("library_sample.sdf.gz") + " --out " + out +
                                " " + extra);
  // EXPECT rather than ASSERT, because the helper must still return the path.
  EXPECT_EQ(run.status, 0) << run.err;
  return out;
}

// Hits and score table of one screen, as written.
std::pair<std::string, std::string> Screen(const std::string& dir, const std::string& databases,
                                           const std::string& threads) {
  // Both files are overwritten on each call, so callers compare the returned contents, not the
  // paths.
  const std::string hits = dir + "/hits.sdf", table = dir + "/hits.tsv";
  const ToolRun run = Tool(dir, "screen --quiet --query " + KTTest::DataFile("cdk2.sdf") + " " + databases + " --out " +
                                hits + " --scores " + table + " --hits 8 --confs-per-hit 2 --threads " + threads);
  EXPECT_EQ(run.status, 0) << run.err;
  return {KTTest::ReadFile(hits), KTTest::ReadFile(table)};
}

TEST(PrepareCommand, ScreeningThePreparedDatabaseWritesWhatTheSourceGives) {
  const std::string dir = KTTest::TempDir("agree");
  const std::string source = KTTest::DataFile("library_sample.sdf.gz");
  const std::string db = Prepare(dir, "lib.ktdb", "--threads 2");
  // The file is the same for any number of preparing threads.
  EXPECT_EQ(KTTest::ReadFile(Prepare(dir, "lib1.ktdb", "--threads 1")), KTTest::ReadFile(db));
  const struct {
    const char* name;
    std::string prepared, source;
  } cases[] = {
      {"one database", "--db " + db, "--db " + source},
      {"mixed with text", "--db " + source + " --db " + db, "--db " + source + " --db " + source},
  };
  for (const auto& c : cases)
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      const auto expected = Screen(dir, c.source, threads);
      const auto got = Screen(dir, c.prepared, threads);
      // Guards against two empty outputs agreeing trivially.
      EXPECT_FALSE(expected.first.empty());
      EXPECT_EQ(got.first, expected.first);
      EXPECT_EQ(got.second, expected.second);
    }
}

TEST(PrepareCommand, UnusableDatabasesAreRefusedWithOneLine) {
  const std::string dir = KTTest::TempDir("refuse");
  const std::string explicitDb = Prepare(dir, "explicit.ktdb", "--ff explicit");
  const std::string good = KTTest::ReadFile(Prepare(dir, "good.ktdb"));
  std::string flipped = good;
  // XOR 0x20 flips one bit of the middle byte, for example byte 500 of a 1000-byte file.
  flipped[good.size() / 2] ^= 0x20;
  const struct {
    const char* name;
    std::string db;
    int status;
    const char* message;
  } cases[] = {
      {"other force field", explicitDb, 2, "prepared with the colour force field explicit, but screen perceives "
                                           "colour with implicit; prepare it again with implicit"},
      {"empty", KTTest::WriteFile(dir + "/empty.ktdb", ""), 2, "is empty"},
      {"foreign", KTTest::WriteFile(dir + "/foreign.ktdb", "not a database\n"), 2, "is not a prepared database"},
      // The sample fits in one block: nothing is left to screen.
      {"flipped byte", KTTest::WriteFile(dir + "/flipped.ktdb", flipped), 2, "checksum mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no --quiet here, so the refusal line reaches stderr.
    const ToolRun run = Tool(dir, "screen --query " + KTTest::DataFile("cdk2.sdf") + " --db " + c.db + " --out " + dir +
                                  "/hits.sdf");
    EXPECT_EQ(run.status, c.status) << run.err;
    // The message only has to appear somewhere in stderr.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A missing input file for prepare is a usage error, code 2.
  const ToolRun noInput = Tool(dir, "prepare --in " + dir + "/missing.sdf --out " + dir + "/x.ktdb");
  EXPECT_EQ(noInput.status, 2);
  EXPECT_NE(noInput.err.find("cannot read the input"), std::string::npos) << noInput.err;
  // An unknown force field name is refused and quoted back in the message.
  const ToolRun badFF = Tool(dir, "prepare --in " + KTTest::DataFile("drugs.sdf") + " --out " + dir + "/x.ktdb --ff nope");
  EXPECT_EQ(badFF.status, 2);
  EXPECT_NE(badFF.err.find("cannot use \"nope\" as a colour force field"), std::string::npos) << badFF.err;
}

} // namespace
