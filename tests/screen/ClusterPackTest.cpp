/*
 * Tests two services: ClusterConfs, which groups a molecule's conformers by overlay similarity and
 * marks each group's head, and CompressMol/UncompressMol, which pack a molecule into one gzipped
 * data item and back. Small fixtures build real or hand-moved conformers and molecules that carry
 * data, names, charges and colour atoms. Clustering tests check conformer order, the "ref conf"
 * and "sim conf" markers, coordinates and the progress text. Packing tests check the packed form,
 * how colour atoms are stored, the whole round trip, and that damaged packed data is reported
 * while the molecule is left untouched.
 */
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/legacy.h"
#include "ktshape/teskdb.h"
#include "platform/chem/Geometry.h"
#include "platform/platform/Gzip.h"
#include "platform/system/BinaryIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace KTShape;

namespace {

// ------------------------------------------------------------------ fixtures
// The first molecule of the library sample cut to `count` conformers: real
// conformer shapes, few enough for the quadratic number of overlays.
KTChem::KTMol SampleConformers(unsigned count) {
  // Only the first record is read; its conformers are the source of every clustering fixture.
  KTChem::KTMol mol = KTTest::ReadMolecules("library_sample.sdf.gz", 1).front();
  // Conformers are deleted from the back, so the kept ones are the first `count` in their original
  // order.
  while (mol.NumConfs() > count)
    mol.DeleteConf(mol.GetConfs().back());
  return mol;
}

// Gives indices in current conformer order. Clustering reorders conformers while each keeps its
// GetIdx, so this list shows the new order.
std::vector<unsigned> ConfIndices(const KTChem::KTMCMolBase& mol) {
  std::vector<unsigned> indices;
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    indices.push_back(conf->GetIdx());
  return indices;
}

// A head is a conformer whose "ref conf" item is true.
bool IsHead(const KTChem::KTConfBase* conf) { return conf->GetData<bool>("ref conf"); }

// A copy of the active conformer rigidly moved (same shape), or first
// stretched by scale (another shape).
void AddMovedConformer(KTChem::KTMol& mol, float scale) {
  KTChem::KTConfBase* conf = mol.NewConf();
  // Three floats per atom index up to GetMaxAtomIdx, the layout GetCoords uses.
  std::vector<float> xyz(conf->GetCoords(), conf->GetCoords() + 3 * mol.GetMaxAtomIdx());
  for (float& v : xyz)
    v *= scale;
  // With scale 1 the coordinates are unchanged, so only the rigid motion below applies and the
  // shape stays the same.
  conf->SetCoords(xyz.data());
  // Half-angle 0.6 rotates by 1.2 rad about the (1,1,1) axis: w = cos 0.6 ≈ 0.825 and each axis
  // part is sin 0.6/√3 ≈ 0.326, so 0.681 + 3·0.106 ≈ 1, a unit quaternion.
  const double half = 0.6, s = std::sin(half) / std::sqrt(3.0);
  KTChem::KTTrans motion;
  motion.Add(KTChem::KTQuaternion(std::cos(half), s, s, s));
  motion.Add(KTChem::KTTranslation(2.0f, -1.0f, 0.5f));
  // Rotation is added first, then translation, and only the new conformer is moved.
  motion.Transform(*conf);
}

// ------------------------------------------------------------------ clustering
TEST(ClusterConfs, GroupsSameShapesAndChainsHeadsByLeastSimilarity) {
  // Conformers 0 and 1 share a shape, 2 and 3 share another.
  KTChem::KTMol mol{KTChem::KTGraphMol(SampleConformers(1))};
  AddMovedConformer(mol, 1.0f);
  // Conformer 2 is conformer 0 stretched by 1.5 and then moved, so it has a different shape.
  AddMovedConformer(mol, 1.5f);
  // Making conformer 2 active lets the next copy take the stretched shape.
  mol.SetActive(mol.GetConfs()[2]);
  AddMovedConformer(mol, 1.0f);
  // Conformer 0 is made active again so that it leads the first cluster.
  mol.SetActive(mol.GetConfs()[0]);
  // Kept per conformer to prove that clustering never moves coordinates.
  std::vector<std::vector<float>> coords;
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    coords.emplace_back(conf->GetCoords(), conf->GetCoords() + 3 * mol.GetMaxAtomIdx());

  KTPlatform::ktosstream progress;
  // Rigid copies clear the 1.8 threshold against their source, but the stretched pair does not
  // join the originals, so there are two clusters.
  EXPECT_EQ(ClusterConfs(mol, 1.8, progress), 2u);
  // The order is unchanged because heads 0 and 2 already precede their members.
  EXPECT_EQ(ConfIndices(mol), (std::vector<unsigned>{0, 1, 2, 3}));
  const auto confs = mol.GetConfs();
  EXPECT_TRUE(IsHead(confs[0]) && IsHead(confs[2]));
  // "sim conf" holds the GetIdx of the member's head.
  EXPECT_EQ(confs[1]->GetData<unsigned>("sim conf"), 0u);
  EXPECT_EQ(confs[3]->GetData<unsigned>("sim conf"), 2u);
  for (const KTChem::KTConfBase* conf : confs)
    EXPECT_EQ(std::vector<float>(conf->GetCoords(), conf->GetCoords() + 3 * mol.GetMaxAtomIdx()),
              coords[conf->GetIdx()]);
  // The title line is followed by the conformer counts before and after.
  EXPECT_EQ(progress.str(), mol.GetTitle() + "\n4 -> 2\n");

  // Clustering again starts afresh rather than seeing every conformer placed.
  EXPECT_EQ(ClusterConfs(mol, 0.0, progress), 1u);
  EXPECT_EQ(mol.NumConfs(), 4u);
  EXPECT_FALSE(IsHead(mol.GetConfs()[2]));
}

TEST(ClusterConfs, ThresholdZeroMakesOneClusterLedByTheActiveConformer) {
  KTChem::KTMol mol = SampleConformers(5);
  mol.SetActive(mol.GetConfs()[2]);
  KTPlatform::ktosstream progress;
  EXPECT_EQ(ClusterConfs(mol, 0.0, progress), 1u);
  // The active conformer moves to the front as head, and the rest keep their relative order.
  EXPECT_EQ(ConfIndices(mol), (std::vector<unsigned>{2, 0, 1, 3, 4}));
  EXPECT_TRUE(IsHead(mol.GetConfs()[0]));
  for (std::size_t i = 1; i < mol.NumConfs(); ++i) {
    EXPECT_FALSE(IsHead(mol.GetConfs()[i]));
    EXPECT_EQ(mol.GetConfs()[i]->GetData<unsigned>("sim conf"), 0u);
  }
}

TEST(ClusterConfs, ThresholdAboveTwoMakesEveryConformerAHeadLeastSimilarNext) {
  KTChem::KTMol mol = SampleConformers(4);
  const KTChem::KTMol original(mol);
  KTPlatform::ktosstream progress;
  // No combo score reaches 2.5, so no conformer joins another and each one heads its own cluster.
  EXPECT_EQ(ClusterConfs(mol, 2.5, progress), 4u);
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    EXPECT_TRUE(IsHead(conf));
  // Conformer 0, active by default, is the first head.
  EXPECT_EQ(mol.GetConfs().front()->GetIdx(), 0u);

  // The second head is the conformer least like the first.
  KTBestOverlay engine;
  // Overlay settings the test expects to give the same ranking as ClusterConfs.
  engine.SetColorForceField(KTColorFFType::ImplicitMillsDean);
  engine.SetColorOptimize(true);
  KTChem::KTMol single(original);
  engine.SetRefMol(KTChem::KTGraphMol(single));
  // Starts above any combo score so that the first comparison always replaces it.
  float lowest = 10.0f;
  unsigned least = 0;
  for (unsigned idx = 1; idx < original.NumConfs(); ++idx) {
    // Each candidate is overlaid alone by making it active and copying it into a one-conformer
    // molecule.
    single.SetActive(single.GetConf(idx));
    std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayResults>> results(
        engine.Overlay(KTChem::KTMol(KTChem::KTGraphMol(single))));
    KTSystem::KTIterBase<KTBestOverlayScore>* ranked = nullptr;
    // Keeps only the single best-scoring overlay for this candidate.
    ASSERT_TRUE(KTSortOverlayScores(ranked, *results, KTHighestTanimotoCombo(), 1, false));
    const KTSystem::KTIter<KTBestOverlayScore> best(ranked);
    // A strict comparison means a tie keeps the earlier index.
    if (best->GetTanimotoCombo() < lowest) {
      lowest = best->GetTanimotoCombo();
      least = idx;
    }
  }
  EXPECT_EQ(mol.GetConfs()[1]->GetIdx(), least);
}

TEST(ClusterConfs, OneConformerIsOneCluster) {
  KTChem::KTMol mol = SampleConformers(1);
  KTPlatform::ktosstream progress;
  // The threshold has no effect here; the lone conformer becomes its own head.
  EXPECT_EQ(ClusterConfs(mol, 1.2, progress), 1u);
  EXPECT_TRUE(IsHead(mol.GetConfs().front()));
}

TEST(ClusterConfs, RefusesUnusableInputAndLeavesTheMoleculeAlone) {
  KTTest::CapturedReports reports;
  KTPlatform::ktosstream progress;
  KTChem::KTMol empty;
  // An empty molecule is refused with zero clusters.
  EXPECT_EQ(ClusterConfs(empty, 1.2, progress), 0u);
  KTChem::KTMol mol = SampleConformers(3);
  mol.SetActive(mol.GetConfs()[1]);
  // A NaN threshold is refused before anything moves: the active conformer stays in second place
  // and gets no markers.
  EXPECT_EQ(ClusterConfs(mol, std::numeric_limits<double>::quiet_NaN(), progress), 0u);
  EXPECT_EQ(ConfIndices(mol), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_FALSE(mol.GetConfs()[1]->HasData("ref conf"));
  // One error is expected for each refused call.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 2u) << reports.All();
  EXPECT_TRUE(reports.Contains("ClusterConfs: cannot cluster")) << reports.All();
  EXPECT_TRUE(progress.str().empty());
}

// ------------------------------------------------------------------ packing
void ExpectSameData(const KTSystem::KTBase& a, const KTSystem::KTBase& b, const std::string& what) {
  // Comparing counts first catches items that exist only in b; each tag in a must then be found in
  // b with an equal value.
  ASSERT_EQ(a.GetDataItems().size(), b.GetDataItems().size()) << what;
  for (const KTSystem::KTDataItem& item : a.GetDataItems()) {
    const KTSystem::KTDataValue* other = b.Find(item.tag);
    ASSERT_NE(other, nullptr) << what << ": " << KTSystem::KTGetTagName(item.tag);
    EXPECT_TRUE(item.value == *other) << what << ": " << KTSystem::KTGetTagName(item.tag);
  }
}

void ExpectSameMolecule(const KTChem::KTMol& a, const KTChem::KTMol& b) {
  EXPECT_EQ(a.GetTitle(), b.GetTitle());
  ExpectSameData(a, b, "molecule");
  ASSERT_EQ(a.NumAtoms(), b.NumAtoms());
  ASSERT_EQ(a.NumBonds(), b.NumBonds());
  for (std::size_t i = 0; i < a.NumAtoms(); ++i) {
    const KTChem::KTAtomBase* x = a.GetAtoms()[i];
    const KTChem::KTAtomBase* y = b.GetAtoms()[i];
    const std::string what = "atom " + std::to_string(i);
    EXPECT_EQ(x->GetAtomicNum(), y->GetAtomicNum()) << what;
    EXPECT_EQ(x->GetFormalCharge(), y->GetFormalCharge()) << what;
    EXPECT_EQ(x->GetPartialCharge(), y->GetPartialCharge()) << what;
    EXPECT_EQ(x->GetName(), y->GetName()) << what;
    EXPECT_EQ(x->GetIntType(), y->GetIntType()) << what;
    ExpectSameData(*x, *y, what);
  }
  ASSERT_EQ(a.NumConfs(), b.NumConfs());
  // Comparing the first coordinate of the active conformers is a quick check that the same
  // conformer is active.
  EXPECT_EQ(a.GetActive().GetCoords()[0], b.GetActive().GetCoords()[0]);
  for (std::size_t c = 0; c < a.NumConfs(); ++c) {
    const KTChem::KTConfBase& x = *a.GetConfs()[c];
    const KTChem::KTConfBase& y = *b.GetConfs()[c];
    const std::string what = "conformer " + std::to_string(c);
    EXPECT_EQ(x.GetTitle(), y.GetTitle()) << what;
    EXPECT_EQ(x.GetSDData(), y.GetSDData()) << what;
    ExpectSameData(x, y, what);
    for (std::size_t i = 0; i < a.NumAtoms(); ++i) {
      float p[3], q[3];
      x.GetCoords(a.GetAtoms()[i], p);
      y.GetCoords(b.GetAtoms()[i], q);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], q[k], 1e-5) << what << " atom " << i;
    }
  }
}

// Molecules that packing must give back whole: prepared multi-conformer
// molecules with colour atoms, cached self colour and clustering markers;
// charged drugs with hydrogens and SD data; named atoms; colour atoms that no
// parent list could place.
struct PackCase {
  const char* name;
  std::function<KTChem::KTMol()> make;
};

KTChem::KTMol MarkedConformers() {
  KTChem::KTMol mol = KTTest::PreparedMolecules("library_sample.sdf.gz", 2).back();
  // Caches self colour, so the round trip must carry that item as well.
  EXPECT_TRUE(KTSetCachedSelfColor(mol, KTImplicitMillsDean()));
  mol.GetConfs()[0]->SetData("ref conf", true);
  mol.GetConfs()[1]->SetData("sim conf", 0u);
  KTChem::KTSetSDData(*mol.GetConfs()[1], "Energy", "12.5");
  mol.GetConfs()[1]->SetTitle("second");
  // A conformer other than the first is made active, so the round trip must keep which one is
  // active.
  mol.SetActive(mol.GetConfs()[1]);
  return mol;
}

KTChem::KTMol ChargedWithData() {
  KTChem::KTMol mol = KTTest::ReadMolecules("drugs_charged.sdf", 3).back();
  mol.GetAtoms()[0]->SetPartialCharge(-0.25f);
  // Length 12 keeps the embedded NUL, so the value must travel as bytes rather than as a C string.
  mol.GetAtoms()[1]->SetData("label", std::string("binary\0bytes", 12));
  mol.SetData("weight", 321.5);
  return mol;
}

KTChem::KTMol NamedAtomsWithColor() {
  KTChem::KTMol mol = KTTest::PreparedMolecules("cdk2.sdf", 1).front();
  for (KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (!KTIsColorAtom(atom))
      atom->SetName("N" + std::to_string(atom->GetIdx()) + "X");
  return mol;
}

KTChem::KTMol HandPlacedColorAtoms() {
  KTChem::KTMol mol = KTTest::PreparedMolecules("drugs.sdf", 1).front();
  const float xyz[3] = {1.5f, -2.0f, 0.25f};
  KTAddColorAtom(mol, xyz, 1, "donor", "");
  // Both colour atoms are placed with no parents. The second also gets a constraint through
  // KTSetConstraintAtom.
  KTSetConstraintAtom(KTAddColorAtom(mol, xyz, 2, "acceptor", "C1"), 1.5f);
  return mol;
}

TEST(MoleculePacking, PackedMoleculeIsOneDummyAtomWithItsTitleAndItems) {
  // These two tag names are fixed; packing and unpacking rely on them.
  EXPECT_EQ(TESKDBMolKey(), "_molstring_");
  EXPECT_EQ(TESKDBNumConfs(), "_numconfs_");
  KTChem::KTMol mol = MarkedConformers();
  const unsigned numConfs = mol.NumConfs();
  ASSERT_GT(numConfs, 1u);
  ASSERT_TRUE(CompressMol(mol));
  EXPECT_EQ(mol.NumAtoms(), 1u);
  EXPECT_EQ(mol.GetAtoms().front()->GetAtomicNum(), 0u);
  EXPECT_EQ(mol.NumConfs(), 1u);
  EXPECT_EQ(mol.GetTitle(), MarkedConformers().GetTitle());
  EXPECT_EQ(mol.GetData<unsigned>(TESKDBNumConfs()), numConfs);
  EXPECT_FALSE(mol.GetData<std::string>(TESKDBMolKey()).empty());
  // Exactly two items remain: the packed string and the original conformer count.
  EXPECT_EQ(mol.GetDataItems().size(), 2u);

  const std::string packed = mol.GetData<std::string>(TESKDBMolKey());
  // A second call returns true and leaves the packed bytes as they were.
  EXPECT_TRUE(CompressMol(mol)); // already packed: nothing to do
  EXPECT_EQ(mol.GetData<std::string>(TESKDBMolKey()), packed);
}

// The molecule record inside a packed molecule.
KTChem::KTMol StoredMolecule(const KTChem::KTMol& packed) {
  std::string record, reason;
  // The packed item is a gzip of a binary molecule record; reason holds any failure text.
  EXPECT_TRUE(KTPlatform::KTGunzipString(packed.GetData<std::string>(TESKDBMolKey()), record, reason)) << reason;
  KTPlatform::ktisstream in(record);
  KTSystem::KTBinaryIOHandlerBase handler;
  KTSystem::KTInitBinaryIOHandler(handler);
  KTChem::KTMol stored;
  // Read back with a default-initialised handler, so the record itself can be inspected.
  EXPECT_EQ(KTSystem::KTBinaryRead<KTChem::KTMolBase>(in, stored, handler), KTSystem::KTBinaryStatus::Success);
  return stored;
}

// Colour atoms travel as their compact string when it rebuilds them, as atoms
// when it could not (no parents to place them).
TEST(MoleculePacking, StoresColorAtomsCompactlyWhenTheirStringRebuildsThem) {
  const struct {
    const char* name;
    std::function<KTChem::KTMol()> make;
    bool compact;
  } cases[] = {{"perceived", MarkedConformers, true}, {"hand-placed", HandPlacedColorAtoms, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KTChem::KTMol mol = c.make();
    const unsigned colorAtoms = KTCountColorAtoms(mol);
    ASSERT_GT(colorAtoms, 0u);
    ASSERT_TRUE(CompressMol(mol));
    const KTChem::KTMol stored = StoredMolecule(mol);
    EXPECT_EQ(KTHasCompressedColorAtoms(stored), c.compact);
    // Compact storage drops the colour atoms from the record, while hand-placed ones stay as real
    // atoms.
    EXPECT_EQ(KTCountColorAtoms(stored), c.compact ? 0u : colorAtoms);
  }
}

TEST(MoleculePacking, UnpackingGivesBackTheWholeMolecule) {
  const std::vector<PackCase> cases = {{"prepared conformers with markers", MarkedConformers},
                                       {"charged drug with data", ChargedWithData},
                                       {"named atoms", NamedAtomsWithColor},
                                       {"hand-placed colour atoms", HandPlacedColorAtoms}};
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KTChem::KTMol original = c.make();
    KTChem::KTMol mol(original);
    KTTest::CapturedReports reports;
    ASSERT_TRUE(CompressMol(mol));
    // Items added while packed must survive unpacking alongside the restored ones. They are
    // deleted before the comparison because the original lacks them.
    mol.SetData("TESK_Serial_Number", -42);
    mol.SetData("Worst", 0.75f);
    ASSERT_TRUE(UncompressMol(mol));
    // A whole round trip must raise no warning or error.
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning) + reports.Count(KTSystem::KTErrorLevel::Error), 0u)
        << reports.All();
    EXPECT_EQ(mol.GetData<int>("TESK_Serial_Number"), -42);
    EXPECT_EQ(mol.GetData<float>("Worst"), 0.75f);
    EXPECT_FALSE(mol.HasData(TESKDBMolKey()));
    EXPECT_FALSE(mol.HasData(TESKDBNumConfs()));
    EXPECT_EQ(KTCountColorAtoms(mol), KTCountColorAtoms(original));
    mol.DeleteData("TESK_Serial_Number");
    mol.DeleteData("Worst");
    ExpectSameMolecule(original, mol);
  }
}

TEST(MoleculePacking, UnpackingAnUnpackedMoleculeChangesNothing) {
  const KTChem::KTMol original = MarkedConformers();
  KTChem::KTMol mol(original);
  // Unpacking a molecule that has no packed item succeeds and does nothing.
  EXPECT_TRUE(UncompressMol(mol));
  ExpectSameMolecule(original, mol);
}

TEST(MoleculePacking, DamagedPackedMoleculeIsReportedAndStaysPacked) {
  KTChem::KTMol packed = MarkedConformers();
  ASSERT_TRUE(CompressMol(packed));
  const std::string bytes = packed.GetData<std::string>(TESKDBMolKey());
  const auto flipped = [&bytes](std::size_t at) {
    std::string damaged = bytes;
    // XOR with 0x20 changes one bit of a single byte.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    return damaged;
  };
  const std::vector<std::pair<const char*, KTSystem::KTDataValue>> damages = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"trailer cut", bytes.substr(0, bytes.size() - 3)},
      {"byte flipped in the data", flipped(bytes.size() / 2)},
      {"checksum byte flipped", flipped(bytes.size() - 6)},
      {"bytes appended", bytes + "xyz"},
      {"empty", std::string()},
      {"not a string", 7u}};
  for (const auto& [name, value] : damages) {
    SCOPED_TRACE(name);
    KTChem::KTMol mol(packed);
    // The value is set through the tag so that a non-string value can also be stored.
    mol.SetData(KTSystem::KTGetTag(TESKDBMolKey()), value);
    // Copied so the test can show that a failed unpack leaves every part of the molecule as it
    // was.
    KTChem::KTMol before(mol);
    KTTest::CapturedReports reports;
    EXPECT_FALSE(UncompressMol(mol));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u) << reports.All();
    EXPECT_TRUE(reports.Contains("UncompressMol: the packed molecule")) << reports.All();
    ExpectSameMolecule(before, mol);
  }
}

} // namespace
