// Prepared databases: what goes in comes back exactly (the molecule as given
// and its prepared form), damaged and foreign files are reported once and
// never crash, and intact blocks stay readable around a damaged one.

#include "TestSupport.h"

#include "ktshape/prepareddb.h"
#include "platform/chem/MolStreams.h"
#include "platform/platform/Streams.h"
#include "platform/system/BinaryIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Every byte the platform keeps of a molecule: atoms, bonds, conformer
// coordinates, SD data and generic data.
std::string Bytes(const KTChem::KTMolBase& mol) {
  // The handler gets the platform's binary handlers before the write, so the resulting string
  // covers everything KTBinaryWrite stores for the molecule. Two molecules then compare equal only
  // if every stored byte matches, which SDF text alone would not check.
  KTSystem::KTBinaryIOHandlerBase handler;
  KTSystem::KTInitPlatformBinaryHandlers(handler);
  KTPlatform::ktosstream out;
  KTSystem::KTBinaryWrite<KTChem::KTMolBase>(out, mol, handler);
  return out.str();
}

// This is a second, user-visible comparison beside Bytes: it checks that exporting the read
// molecule through the platform's SDF writer gives the same text as exporting the input.
std::string SdfText(const KTChem::KTMolBase& mol) {
  KTChem::ktmolostream out;
  out.openstring(KTChem::KTFormat::SDF);
  out.WriteMolecule(mol);
  return out.GetString();
}

// Real multi-conformer molecules, charged ones, and molecules without
// hydrogens, so that every kind of atom and SD item is stored.
std::vector<KTChem::KTMol> SampleMolecules() {
  // The order here matters: the library sample comes first, then the charged drugs, then cdk2. The
  // round-trip test compares read molecules with these by index.
  std::vector<KTChem::KTMol> mols = KTTest::ReadMolecules("library_sample.sdf.gz");
  for (const char* file : {"drugs_charged.sdf", "cdk2.sdf"})
    for (KTChem::KTMol& mol : KTTest::ReadMolecules(file, 4))
      mols.push_back(std::move(mol));
  return mols;
}

// Writes the molecules prepared with cff, in blocks of about blockBytes.
std::string WriteDatabase(const std::string& name, const std::vector<KTChem::KTMol>& mols,
                          const KTShape::KTColorForceField& cff, std::size_t blockBytes) {
  // Each name maps to one path under the "db" temporary directory. Two tests both write good.ktdb,
  // so the second overwrites the first.
  const std::string path = KTTest::TempDir("db") + "/" + name;
  KTShape::KTOverlapPrep prep;
  // The prep uses the same force field the writer's header records. The round-trip test relies on
  // a default KTOverlapPrep preparing the same way for implicit Mills-Dean.
  prep.SetColorForceField(cff);
  KTShape::KTPreparedDatabaseWriter out;
  // These are EXPECT_* rather than ASSERT_*, because gtest's ASSERT_* cannot be used in a function
  // that returns a value. A failure is recorded and writing goes on.
  EXPECT_TRUE(out.Open(path, cff, blockBytes));
  for (const KTChem::KTMol& mol : mols) {
    KTShape::KTPreparedMolecule record;
    // A molecule that cannot be prepared still yields a record, with its reason in unusable (see
    // the flat-molecule test), and it is written like any other.
    KTShape::KTPrepareMolecule(prep, mol, record);
    EXPECT_TRUE(out.Write(record));
  }
  EXPECT_TRUE(out.Close());
  // The count includes unusable records, so it must equal the input size.
  EXPECT_EQ(out.NumMolecules(), mols.size());
  return path;
}

std::vector<KTShape::KTPreparedMolecule> ReadAll(const KTShape::KTPreparedDatabaseReader& in) {
  // One vector holds each block in turn, and its molecules are moved into all. The combined list
  // keeps file order: block 0 first, each block in its stored order.
  std::vector<KTShape::KTPreparedMolecule> all, block;
  for (std::size_t b = 0; b < in.NumBlocks(); ++b) {
    // The block index goes into the failure message so the failing block can be located.
    EXPECT_TRUE(in.ReadBlock(b, block)) << "block " << b;
    for (KTShape::KTPreparedMolecule& mol : block)
      all.push_back(std::move(mol));
  }
  return all;
}

// Blocks of 8 KiB split the sample over more than two blocks, so block boundaries, the index and
// the cross-block order are all exercised.
TEST(KTPreparedDatabase, RoundTripKeepsTheMoleculeAsGivenAndItsPreparedForm) {
  const std::vector<KTChem::KTMol> mols = SampleMolecules();
  const std::string path = WriteDatabase("sample.ktdb", mols, KTShape::KTImplicitMillsDean(), 8 * 1024);
  KTShape::KTPreparedDatabaseReader in;
  ASSERT_TRUE(in.Open(path));
  // After a successful Close, an index is expected. The damage test shows Open still finding
  // blocks when the index is lost.
  EXPECT_TRUE(in.HasIndex());
  EXPECT_GT(in.NumBlocks(), 2u);
  EXPECT_EQ(in.NumMolecules(), mols.size());
  EXPECT_EQ(in.GetColorForceFieldType(), KTShape::KTColorFFType::ImplicitMillsDean);
  const std::vector<KTShape::KTPreparedMolecule> read = ReadAll(in);
  ASSERT_EQ(read.size(), mols.size());
  KTShape::KTOverlapPrep prep;
  for (std::size_t i = 0; i < mols.size(); ++i) {
    SCOPED_TRACE(mols[i].GetTitle());
    EXPECT_EQ(read[i].original.NumConfs(), mols[i].NumConfs());
    // The conformer count, the full binary bytes and the SDF text are all checked. The bytes catch
    // lost generic data or coordinate drift that the text would round away.
    EXPECT_EQ(Bytes(read[i].original), Bytes(mols[i]));
    EXPECT_EQ(SdfText(read[i].original), SdfText(mols[i]));
    EXPECT_TRUE(read[i].unusable.empty());
    // The expected prepared form is made from a copy, leaving mols[i] as given. It must equal the
    // prepared field that KTPrepareMolecule stored.
    KTChem::KTMol prepared(mols[i]);
    prep.Prep(prepared);
    EXPECT_EQ(Bytes(read[i].prepared), Bytes(prepared));
  }
}

TEST(KTPreparedDatabase, CoordinatesThatAreNotTextDecimalsComeBackExactly) {
  std::vector<KTChem::KTMol> mols = KTTest::ReadMolecules("drugs.sdf", 2);
  // Moved by an odd amount, the floats are no longer multiples of 1e-4 A.
  for (KTChem::KTConfBase* conf : mols[0].GetConfs()) {
    // The buffer holds three doubles per atom index up to GetMaxAtomIdx, the layout GetCoords and
    // SetCoords use here.
    std::vector<double> xyz(3 * mols[0].GetMaxAtomIdx());
    conf->GetCoords(xyz.data());
    for (double& v : xyz)
      v = v / 3.0 + 1e-7;
    conf->SetCoords(xyz.data());
  }
  // The block size is large because this test is about coordinate precision, not blocking.
  const std::string path = WriteDatabase("moved.ktdb", mols, KTShape::KTImplicitMillsDean(), 1 << 20);
  KTShape::KTPreparedDatabaseReader in;
  ASSERT_TRUE(in.Open(path));
  const std::vector<KTShape::KTPreparedMolecule> read = ReadAll(in);
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(Bytes(read[i].original), Bytes(mols[i]));
}

TEST(KTPreparedDatabase, UnusableMoleculesKeepTheirReasonAndNoPreparedForm) {
  std::vector<KTChem::KTMol> mols = KTTest::ReadMolecules("drugs.sdf", 2);
  // The second molecule is flattened by setting every z to 0. Its dimension is not changed, yet
  // the expected reason still speaks of 3-D coordinates.
  for (KTChem::KTAtomBase* atom : mols[1].GetAtoms()) {
    float xyz[3];
    mols[1].GetCoords(atom, xyz);
    xyz[2] = 0.0f;
    mols[1].SetCoords(atom, xyz);
  }
  const std::string path = WriteDatabase("flat.ktdb", mols, KTShape::KTImplicitMillsDean(), 1 << 20);
  KTShape::KTPreparedDatabaseReader in;
  ASSERT_TRUE(in.Open(path));
  const std::vector<KTShape::KTPreparedMolecule> read = ReadAll(in);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(read[0].unusable.empty());
  // The reason string is matched exactly. The prepared form is empty, but the original survives
  // byte for byte, and the usable first molecule is unaffected.
  EXPECT_EQ(read[1].unusable, "it has no 3-D coordinates");
  EXPECT_EQ(read[1].prepared.NumAtoms(), 0u);
  EXPECT_EQ(Bytes(read[1].original), Bytes(mols[1]));
}

TEST(KTPreparedDatabase, StoresBuiltinForceFieldsByNumberAndCustomOnesAsText) {
  const std::vector<KTChem::KTMol> mols = KTTest::ReadMolecules("drugs.sdf", 1);
  KTShape::KTColorForceField custom;
  // This is a minimal custom force field: two types with SMARTS patterns and one self-interaction
  // each. Init must accept it before it can be written.
  KTPlatform::ktisstream text("TYPE donor\nTYPE acceptor\nPATTERN donor [N;!H0,O;H1]\n"
                              "PATTERN acceptor [#8]\nINTERACTION donor donor attractive gaussian weight=1.0 "
                              "radius=1.0\nINTERACTION acceptor acceptor attractive gaussian weight=1.0 radius=1.0\n");
  ASSERT_TRUE(custom.Init(text));
  // Each case pairs a force field with the type number expected back from the header. Implicit
  // Mills-Dean is covered by the round-trip test.
  const struct {
    const char* name;
    const KTShape::KTColorForceField& cff;
    unsigned type;
  } cases[] = {{"explicit", KTShape::KTExplicitMillsDean(), KTShape::KTColorFFType::ExplicitMillsDean},
               {"norings", KTShape::KTImplicitMillsDeanNoRings(), KTShape::KTColorFFType::ImplicitMillsDeanNoRings},
               {"custom", custom, KTShape::KTColorFFType::Custom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KTShape::KTPreparedDatabaseReader in;
    ASSERT_TRUE(in.Open(WriteDatabase(std::string(c.name) + ".ktdb", mols, c.cff, 1 << 20)));
    EXPECT_EQ(in.GetColorForceFieldType(), c.type);
    // Reading back must rebuild a force field that KTSameColorForceField accepts, for the custom
    // case as well as the built-in ones.
    EXPECT_TRUE(KTShape::KTSameColorForceField(in.GetColorForceField(), c.cff));
  }
}

// ------------------------------------------------------------------ damage
std::string Damaged(const std::string& bytes, const std::function<void(std::string&)>& damage) {
  // The bytes are copied so the good image stays unchanged for every later case.
  std::string copy = bytes;
  damage(copy);
  return copy;
}

TEST(KTPreparedDatabase, BadFilesGiveOneClearMessageAndNoCrash) {
  const std::vector<KTChem::KTMol> mols = SampleMolecules();
  const std::string path = WriteDatabase("good.ktdb", mols, KTShape::KTImplicitMillsDean(), 8 * 1024);
  // The good file is read once, and each case damages a fresh copy of it.
  const std::string good = KTTest::ReadFile(path);
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "is empty"},
      {"foreign", [](std::string& b) { b = KTTest::ReadFile(KTTest::DataFile("drugs.sdf")); },
       "is not a prepared database"},
      {"magic only", [](std::string& b) { b.resize(8); }, "truncated inside its header"},
      {"newer version", [](std::string& b) { b[8] = 7; }, "format version 7"},
      {"damaged force-field number", [](std::string& b) { b[14] ^= 0x01; }, "damaged header (checksum mismatch)"},
      {"damaged text length", [](std::string& b) { b[19] ^= 0x40; }, "damaged or truncated header"},
      {"damaged header checksum", [](std::string& b) { b[21] ^= 0x01; }, "damaged header (checksum mismatch)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same .bad path, replacing the previous case's file.
    const std::string file = KTTest::WriteFile(path + ".bad", Damaged(good, c.damage));
    // This captures the reports raised while it lives. Exactly one Error is required per bad file,
    // so a fault reported twice fails the case.
    KTTest::CapturedReports reports;
    KTShape::KTPreparedDatabaseReader in;
    EXPECT_FALSE(in.Open(file));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u) << reports.All();
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
  }
  KTTest::CapturedReports reports;
  KTShape::KTPreparedDatabaseReader in;
  // For a missing file, only the message is checked; the error count is not.
  EXPECT_FALSE(in.Open(path + ".missing"));
  EXPECT_TRUE(reports.Contains("cannot open")) << reports.All();
  // IsPreparedDatabase is static and takes a path: it rejects the SD file and accepts the intact
  // database.
  EXPECT_FALSE(KTShape::KTPreparedDatabaseReader::IsPreparedDatabase(KTTest::DataFile("drugs.sdf")));
  EXPECT_TRUE(KTShape::KTPreparedDatabaseReader::IsPreparedDatabase(path));
}

// The molecules of the blocks that read, in order, and the blocks that did not.
struct Salvage {
  // These are the titles of every molecule that read, in block order.
  std::vector<std::string> titles;
  // These are the indices of blocks whose ReadBlock returned false.
  std::vector<std::size_t> failed;
};

Salvage ReadWhatSurvives(const KTShape::KTPreparedDatabaseReader& in) {
  Salvage salvage;
  std::vector<KTShape::KTPreparedMolecule> block;
  for (std::size_t b = 0; b < in.NumBlocks(); ++b) {
    // A failed block is recorded and the loop goes on. The expected titles leave out a failed
    // block's molecules, so this relies on ReadBlock leaving block empty when it fails.
    if (!in.ReadBlock(b, block))
      salvage.failed.push_back(b);
    for (const KTShape::KTPreparedMolecule& mol : block)
      salvage.titles.push_back(mol.original.GetTitle());
  }
  return salvage;
}

TEST(KTPreparedDatabase, IntactBlocksStillReadAroundDamage) {
  const std::vector<KTChem::KTMol> mols = SampleMolecules();
  const std::string path = WriteDatabase("good.ktdb", mols, KTShape::KTImplicitMillsDean(), 8 * 1024);
  const std::string good = KTTest::ReadFile(path);
  KTShape::KTPreparedDatabaseReader intact;
  ASSERT_TRUE(intact.Open(path));
  // The intact read supplies the reference titles and the per-block counts that every damaged read
  // is checked against.
  const Salvage all = ReadWhatSurvives(intact);
  ASSERT_TRUE(all.failed.empty());
  const std::size_t blocks = intact.NumBlocks();
  ASSERT_GT(blocks, 2u);
  // This is block 1's file offset from the index. Damage is placed relative to it, so it lands
  // inside block 1 however long block 0 is.
  const std::uint64_t second = intact.GetBlocks()[1].offset;
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    bool indexed;
    std::vector<std::size_t> failed;
    std::size_t blocksFound;
    const char* message;
  } cases[] = {
      {"flipped byte in block 1", [&](std::string& b) { b[second + 40] ^= 0x10; }, true, {1}, blocks,
       "checksum mismatch"},
      {"cut inside the trailer", [&](std::string& b) { b.resize(b.size() - 3); }, false, {}, blocks,
       "no intact index"},
      {"cut inside block 1", [&](std::string& b) { b.resize(second + 60); }, false, {}, 1, "no intact index"},
      {"flipped byte in the index", [&](std::string& b) { b[b.size() - 30] ^= 0x01; }, false, {}, blocks,
       "no intact index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = KTTest::WriteFile(path + ".damaged", Damaged(good, c.damage));
    KTTest::CapturedReports reports;
    KTShape::KTPreparedDatabaseReader in;
    // Damage after the header must still let Open succeed. ASSERT_TRUE is used because the rest of
    // the case needs a reader.
    ASSERT_TRUE(in.Open(file)) << reports.All();
    // Only the flipped byte inside block 1 leaves the index usable. Cutting inside block 1 leaves
    // just block 0 to be found, and the other cuts still find every block without an index.
    EXPECT_EQ(in.HasIndex(), c.indexed);
    EXPECT_EQ(in.NumBlocks(), c.blocksFound);
    const Salvage salvage = ReadWhatSurvives(in);
    EXPECT_EQ(salvage.failed, c.failed);
    EXPECT_TRUE(reports.Contains(c.message)) << reports.All();
    // Exactly one report is expected per damaged file, whatever its kind.
    EXPECT_EQ(reports.Reports().size(), 1u) << reports.All();
    // What reads is exactly the molecules of the intact blocks, in order.
    std::vector<std::string> expected;
    // first is the position in all.titles of block b's first molecule. It advances past lost
    // blocks too, so later blocks stay aligned. For example, with counts 5, 4 and 6 and block 1
    // lost, titles 0–4 and 9–14 are expected.
    std::size_t first = 0;
    for (std::size_t b = 0; b < c.blocksFound; ++b) {
      const bool lost = std::find(c.failed.begin(), c.failed.end(), b) != c.failed.end();
      // The !lost condition skips the whole inner loop for a lost block.
      for (std::size_t m = 0; m < intact.BlockMolecules(b) && !lost; ++m)
        expected.push_back(all.titles[first + m]);
      first += intact.BlockMolecules(b);
    }
    EXPECT_EQ(salvage.titles, expected);
  }
}

// The stored file guards the on-disk format: preparing its source again must
// give the same bytes, and it must keep reading.
TEST(KTPreparedDatabase, StoredDatabaseRewritesByteForByte) {
  const std::string stored = KTTest::DataFile("library_sample.ktdb");
  // The source, force field and 256 KiB block size must match those the stored file was made with,
  // or the bytes differ.
  const std::string path =
      WriteDatabase("again.ktdb", KTTest::ReadMolecules("library_sample.sdf.gz"), KTShape::KTImplicitMillsDean(),
                    256 * 1024);
  // Any change to the on-disk layout, preparation or block splitting breaks this equality.
  EXPECT_EQ(KTTest::ReadFile(path), KTTest::ReadFile(stored));
  KTShape::KTPreparedDatabaseReader in;
  ASSERT_TRUE(in.Open(stored));
  // The stored file must still open and yield its six molecules.
  EXPECT_EQ(ReadAll(in).size(), 6u);
}

} // namespace
