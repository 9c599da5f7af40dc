// The streaming screen: the same hits for any number of threads, skipped
// molecules reported with their database position, databases that cannot be
// screened refused before anything runs, and hit lists of parts of a database
// merging into the list of the whole.

#include "TestSupport.h"

#include "ktshape/color.h"
#include "ktshape/grid.h"
#include "ktshape/prep.h"
#include "ktshape/prepareddb.h"
#include "ktshape/streaming.h"
#include "platform/chem/MolStreams.h"
#include "platform/platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The reference is the first prepared molecule of cdk2.sdf; the other fields of KTScreenReference
// keep their defaults.
KTShape::KTScreenReference Cdk2Query() {
  KTShape::KTScreenReference ref;
  ref.molecule = KTTest::PreparedMolecules("cdk2.sdf", 1).front();
  return ref;
}

// Tuples and pairs compare element by element, so one EXPECT_EQ on hits checks positions, titles,
// exact ranks and conformer counts together.
struct Outcome {
  std::vector<std::tuple<std::uint64_t, std::string, float, unsigned>> hits; // position, title, rank, conformers
  std::vector<std::pair<std::uint64_t, std::string>> skipped;               // position, reason
  // This is the count reported by Screened() after Run.
  std::uint64_t screened = 0;
};

// The defaults keep 20 hits of one conformer each. shapeOnly swaps in the grid shape overlap
// function, which leaves colour out of the score.
Outcome Screen(const std::vector<std::string>& databases, unsigned threads, std::size_t hits = 20,
               unsigned confsPerHit = 1, bool shapeOnly = false) {
  KTShape::KTScreenSettings settings;
  if (shapeOnly)
    settings.overlay.SetOverlapFunc(KTShape::KTGridShapeFunc());
  settings.threads = threads;
  settings.hits = hits;
  settings.confsPerHit = confsPerHit;
  KTShape::KTStreamingScreen screen(settings);
  std::string error;
  EXPECT_TRUE(screen.SetReference(Cdk2Query(), error)) << error;
  for (const std::string& db : databases)
    EXPECT_TRUE(screen.AddDatabase(db, error)) << error;
  Outcome outcome;
  // Skips are collected as position and reason. They are sorted below so comparisons do not depend
  // on the order the handler was called in.
  screen.SetSkipHandler([&](const std::string&, std::uint64_t position, const std::string& reason) {
    outcome.skipped.emplace_back(position, reason);
  });
  screen.Run();
  // Only the number of conformers kept per hit is recorded, not their coordinates.
  for (const KTShape::KTScreenHit& hit : screen.TakeHits())
    outcome.hits.emplace_back(hit.position, hit.title, hit.rank, static_cast<unsigned>(hit.conformers.size()));
  outcome.screened = screen.Screened();
  std::sort(outcome.skipped.begin(), outcome.skipped.end());
  return outcome;
}

TEST(KTStreamingScreen, HitsAreTheSameForAnyNumberOfThreads) {
  const std::string library = KTTest::DataFile("library_spread.sdf.gz");
  // The one-thread run is the reference: 8 hits with 3 conformers each.
  const Outcome one = Screen({library}, 1, 8, 3);
  ASSERT_EQ(one.hits.size(), 8u);
  EXPECT_EQ(std::get<1>(one.hits.front()), "ZINC03814457");
  // The regression pins give this molecule 1.0 shape and 1.0 colour; a rank of 2.0 matches their
  // sum.
  EXPECT_NEAR(std::get<2>(one.hits.front()), 2.0f, 1e-4f) << "the query's own ligand overlays on itself";
  EXPECT_EQ(std::get<3>(one.hits.front()), 3u) << "three conformers kept per hit";
  for (unsigned threads : {2u, 3u}) {
    const Outcome many = Screen({library}, threads, 8, 3);
    // The comparison is exact, float ranks included, so the thread count must change neither order
    // nor scores.
    EXPECT_EQ(many.hits, one.hits) << threads << " threads";
    EXPECT_EQ(many.screened, one.screened);
  }
}

TEST(KTStreamingScreen, PreparedDatabaseGivesTheHitsOfItsMoleculeFile) {
  // Small blocks, so that workers share the molecules of many blocks.
  const std::string db = KTTest::TempDir("streaming_prepared") + "/spread.ktdb";
  {
    // Blocks of 4096 bytes spread the 20 molecules over many blocks.
    KTShape::KTPreparedDatabaseWriter writer;
    ASSERT_TRUE(writer.Open(db, KTShape::KTImplicitMillsDean(), 4096));
    KTShape::KTOverlapPrep prep;
    for (const KTChem::KTMol& mol : KTTest::ReadMolecules("library_spread.sdf.gz")) {
      KTShape::KTPreparedMolecule record;
      KTShape::KTPrepareMolecule(prep, mol, record);
      ASSERT_TRUE(writer.Write(record));
    }
    ASSERT_TRUE(writer.Close());
  }
  // Shape-only screens of the file leave colour unperceived; the prepared
  // molecules carry it, and must score the same.
  for (bool shapeOnly : {false, true}) {
    // The reference comes from the SD file with one thread, in the same mode as the prepared runs.
    const Outcome fromFile = Screen({KTTest::DataFile("library_spread.sdf.gz")}, 1, 12, 2, shapeOnly);
    for (unsigned threads : {1u, 2u, 3u}) {
      const Outcome prepared = Screen({db}, threads, 12, 2, shapeOnly);
      EXPECT_EQ(prepared.hits, fromFile.hits) << threads << " threads, shape only " << shapeOnly;
      // Screened counts molecules, so the 20 molecules of library_spread give 20, not the number
      // of conformer records.
      EXPECT_EQ(prepared.screened, 20u);
    }
  }
}

TEST(KTStreamingScreen, ReportsSkippedMoleculesByDatabasePosition) {
  const std::string dir = KTTest::TempDir("streaming_skips");
  // A flat copy of a drug between two usable ones: it has no 3-D coordinates.
  std::vector<KTChem::KTMol> drugs = KTTest::ReadMolecules("drugs.sdf", 3);
  ASSERT_EQ(drugs.size(), 3u);
  for (KTChem::KTAtomBase* atom : drugs[1].GetAtoms()) {
    float xyz[3];
    drugs[1].GetCoords(atom, xyz);
    xyz[2] = 0.0f;
    drugs[1].SetCoords(atom, xyz);
  }
  // Besides the zeroed z, the molecule is marked 2-D, so the written file says so too.
  drugs[1].SetDimension(2);
  KTChem::ktmolostream out;
  ASSERT_TRUE(out.open(dir + "/mixed.sdf"));
  for (const KTChem::KTMol& mol : drugs)
    ASSERT_TRUE(KTChem::KTWriteMolecule(out, mol));
  ASSERT_TRUE(out.close());

  for (unsigned threads : {1u, 2u}) {
    // The two databases are screened in order. Keeping 100 hits holds every molecule that is
    // screened.
    const Outcome outcome = Screen({KTTest::DataFile("library_spread.sdf.gz"), dir + "/mixed.sdf"}, threads, 100);
    ASSERT_EQ(outcome.skipped.size(), 1u);
    // library_spread's 20 molecules take positions 0–19, and mixed.sdf's three take 20–22, so the
    // flat second one is at 21.
    EXPECT_EQ(outcome.skipped.front().first, 20u + 1u) << "positions count on across databases";
    EXPECT_NE(outcome.skipped.front().second.find("3-D"), std::string::npos) << outcome.skipped.front().second;
    // Three molecules are in mixed.sdf, so 23 in all; the skipped one is not counted, giving 22
    // screened, and each of them becomes a hit.
    EXPECT_EQ(outcome.screened, 22u);
    EXPECT_EQ(outcome.hits.size(), 22u);
  }
}

TEST(KTStreamingScreen, RefusesDatabasesItCannotScreen) {
  const std::string dir = KTTest::TempDir("streaming_refused");
  const std::string explicitDb = dir + "/explicit.ktdb";
  {
    KTShape::KTPreparedDatabaseWriter writer;
    // The writer is opened with no block size argument. Both the header and the prep use explicit
    // Mills-Dean, which differs from the screen's force field.
    ASSERT_TRUE(writer.Open(explicitDb, KTShape::KTExplicitMillsDean()));
    KTShape::KTOverlapPrep prep;
    prep.SetColorForceField(KTShape::KTExplicitMillsDean());
    for (const KTChem::KTMol& mol : KTTest::ReadMolecules("drugs.sdf", 2)) {
      KTShape::KTPreparedMolecule record;
      KTShape::KTPrepareMolecule(prep, mol, record);
      ASSERT_TRUE(writer.Write(record));
    }
    ASSERT_TRUE(writer.Close());
  }
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir + "/missing.sdf", "cannot read the database"},
      {dir + "/empty.ktdb", "cannot read the database"},
      {explicitDb, "prepared with the colour force field explicit, but screen perceives colour with implicit"},
  };
  // The empty file is created before the loop reaches its case.
  KTTest::WriteFile(dir + "/empty.ktdb", "");
  // One screen with default settings and no reference is reused, and every case must be refused.
  KTShape::KTStreamingScreen screen{KTShape::KTScreenSettings()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(screen.AddDatabase(c.path, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

std::string Decompressed(const std::string& path) {
  KTPlatform::ktifstream in(path);
  std::string text;
  char buffer[1 << 16];
  // The loop reads 64 KiB at a time until read returns 0. The text is written out as the plain SD
  // file that the shard test cuts.
  for (std::size_t n; (n = in.read(buffer, sizeof buffer)) > 0;)
    text.append(buffer, n);
  return text;
}

// A shape-only screen of shard `shard` of `shards`, its hits offered to
// `merged`; the molecules it read.
std::uint64_t ScreenShard(const std::string& database, unsigned shard, unsigned shards,
                          KTShape::KTHitCollector& merged) {
  // Shards are numbered from 1, and shard 1 of 1 is the whole database.
  KTShape::KTScreenSettings settings;
  settings.overlay.SetOverlapFunc(KTShape::KTGridShapeFunc());
  settings.hits = 6;
  settings.shard = shard;
  settings.shards = shards;
  KTShape::KTStreamingScreen screen(settings);
  std::string error;
  EXPECT_TRUE(screen.SetReference(Cdk2Query(), error)) << error;
  EXPECT_TRUE(screen.AddDatabase(database, error)) << error;
  screen.Run();
  for (KTShape::KTScreenHit& hit : screen.TakeHits())
    merged.Offer(std::move(hit));
  // This shard's molecule count; summed over all shards, it must equal the whole screen's count.
  return screen.Progress().molecules;
}

// Title, place and rank of every hit, best first.
std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t, float>> Places(KTShape::KTHitCollector& hits) {
  // Hits come out of Take best first. Database index and offset are kept, so two hits with one
  // title still differ by place.
  std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t, float>> places;
  for (const KTShape::KTScreenHit& hit : hits.Take())
    places.emplace_back(hit.title, hit.database, hit.offset, hit.rank);
  return places;
}

TEST(KTStreamingScreen, ShardsHoldEveryMoleculeOnceAndMergeIntoTheWholeScreen) {
  // library_spread: 20 molecules of several conformers each (97 records);
  // 30 shards leave some empty. The plain SD file is cut by byte ranges,
  // the compressed one by compressed ranges, the prepared one by blocks.
  const std::string plain = KTTest::TempDir("streaming_shards") + "/spread.sdf";
  KTTest::WriteFile(plain, Decompressed(KTTest::DataFile("library_spread.sdf.gz")));
  for (const std::string& db : {plain, KTTest::DataFile("library_spread.sdf.gz"), KTTest::DataFile("library_sample.ktdb")}) {
    KTShape::KTHitCollector whole(6);
    // Shard 1 of 1 gives both the expected top six and the total molecule count.
    const std::uint64_t molecules = ScreenShard(db, 1, 1, whole);
    const auto expected = Places(whole);
    ASSERT_EQ(expected.size(), 6u) << db;
    for (unsigned shards : {2u, 7u, 30u}) {
      SCOPED_TRACE(db + " in " + std::to_string(shards) + " shards");
      KTShape::KTHitCollector merged(6);
      std::uint64_t read = 0;
      for (unsigned shard = 1; shard <= shards; ++shard)
        read += ScreenShard(db, shard, shards, merged);
      EXPECT_EQ(read, molecules) << "every molecule in exactly one shard";
      EXPECT_EQ(Places(merged), expected);
    }
  }
}

TEST(KTHitCollector, PartsMergeIntoTheWholeList) {
  // Ranks with ties: the earlier database position wins a tie.
  const float ranks[] = {0.5f, 0.9f, 0.7f, 0.9f, 0.1f, 0.7f, 0.3f, 0.9f};
  auto hit = [&](std::uint64_t position) {
    KTShape::KTScreenHit h;
    h.position = position;
    h.offset = 100 * position; // a byte offset orders as the position
    h.rank = ranks[position];
    return h;
  };
  KTShape::KTHitCollector whole(4), first(4), second(4);
  // Positions 0, 3 and 6 go to first, and the other five go to second.
  for (std::uint64_t p = 0; p < 8; ++p) {
    whole.Offer(hit(p));
    (p % 3 == 0 ? first : second).Offer(hit(p));
  }
  first.Merge(second);
  std::vector<std::uint64_t> expected, merged;
  for (const KTShape::KTScreenHit& h : whole.Take())
    expected.push_back(h.position);
  for (const KTShape::KTScreenHit& h : first.Take())
    merged.push_back(h.position);
  // The 0.9 ranks are at 1, 3 and 7, taken in position order. Position 2 then beats 5 on the 0.7
  // tie, giving 1, 3, 7, 2.
  EXPECT_EQ(expected, (std::vector<std::uint64_t>{1, 3, 7, 2}));
  // Worked example: first keeps 0, 3 and 6, while second caps at four: 1, 7, 2, 5. Merging and
  // capping again must still give 1, 3, 7, 2.
  EXPECT_EQ(merged, expected);
}

} // namespace
