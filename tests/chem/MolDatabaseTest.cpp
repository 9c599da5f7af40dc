/*
 * Exercises KTMolDatabase over molecule streams. Open loads every record of a stream, and
 * GetMolecule copies one out by zero-based index in file order. Consecutive records of one
 * molecule merge into conformers, and a second Open replaces what the first loaded. An index past
 * the end, a stream never opened and a gzip file cut in half each make the call return false with
 * a report, and a failed Open leaves no molecules.
 */
#include "TestSupport.h"

#include "platform/chem/MolDatabase.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

using namespace KTChem;

TEST(KTMolDatabase, HoldsEveryMoleculeOfTheFileInOrder) {
  ktmolistream in;
  ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  KTMolDatabase db;
  ASSERT_TRUE(db.Open(in));
  const std::vector<KTMol> expected = KTTest::ReadMolecules("cdk2.sdf");
  // cdk2.sdf holds 47 records and GetMaxMolIdx is their count, so valid indices run from 0 to 46.
  ASSERT_EQ(db.GetMaxMolIdx(), 47u);
  for (unsigned i = 0; i < db.GetMaxMolIdx(); ++i) {
    KTMol mol;
    ASSERT_TRUE(db.GetMolecule(mol, i));
    EXPECT_EQ(mol.GetTitle(), expected[i].GetTitle());
    EXPECT_EQ(mol.NumAtoms(), expected[i].NumAtoms());
    EXPECT_EQ(mol.GetCoords()[0], expected[i].GetCoords()[0]);
  }

  // A filled copy shows that a failed GetMolecule leaves its output molecule as it was.
  KTMol untouched(expected[5]);
  KTTest::CapturedReports reports;
  EXPECT_FALSE(db.GetMolecule(untouched, 47));
  EXPECT_TRUE(reports.Contains("KTMolDatabase::GetMolecule: index 47 is out of range (47 molecules)"))
      << reports.All();
  EXPECT_EQ(untouched.GetTitle(), expected[5].GetTitle());
}

TEST(KTMolDatabase, GroupsConformersAndReplacesOnReopening) {
  const std::vector<KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 2);
  ktmolostream out;
  ASSERT_TRUE(out.openstring(KTFormat::SDF));
  for (const KTMol* mol : {&ligands[0], &ligands[0], &ligands[0], &ligands[1]})
    ASSERT_TRUE(out.WriteMolecule(*mol));
  KTMolDatabase db;
  // Opening the same text twice must still give 2, not 4, because Open drops the earlier contents.
  for (int pass = 0; pass < 2; ++pass) {
    ktmolistream in;
    ASSERT_TRUE(in.openstring(out.GetString(), KTFormat::SDF));
    ASSERT_TRUE(db.Open(in));
    ASSERT_EQ(db.GetMaxMolIdx(), 2u) << "pass " << pass;
  }
  KTMol first, second;
  ASSERT_TRUE(db.GetMolecule(first, 0));
  ASSERT_TRUE(db.GetMolecule(second, 1));
  EXPECT_EQ(first.NumConfs(), 3u);
  EXPECT_EQ(second.NumConfs(), 1u);
  EXPECT_EQ(second.GetTitle(), ligands[1].GetTitle());
}

TEST(KTMolDatabase, UnreadableStreamsKeepNothing) {
  KTMolDatabase db;
  {
    KTTest::CapturedReports reports;
    ktmolistream closed;
    EXPECT_FALSE(db.Open(closed));
    EXPECT_TRUE(reports.Contains("KTMolDatabase::Open: the molecule stream is not open")) << reports.All();
    EXPECT_EQ(db.GetMaxMolIdx(), 0u);
  }
  // Half a gzip file: the readable molecules must not pass for the whole file.
  const std::string path = KTTest::TempDir("gz") + "/ligands.sdf.gz";
  {
    ktmolostream out;
    ASSERT_TRUE(out.open(path));
    for (const KTMol& mol : KTTest::ReadMolecules("cdk2.sdf"))
      ASSERT_TRUE(out.WriteMolecule(mol));
    ASSERT_TRUE(out.close());
  }
  const std::string bytes = KTTest::ReadFile(path);
  // Keeping the first half of the compressed bytes leaves some whole molecules readable before the
  // data breaks off.
  KTTest::WriteFile(path, bytes.substr(0, bytes.size() / 2));
  KTTest::CapturedReports reports;
  ktmolistream in;
  ASSERT_TRUE(in.open(path));
  EXPECT_FALSE(db.Open(in));
  EXPECT_TRUE(reports.Contains("could not be read to its end")) << reports.All();
  EXPECT_EQ(db.GetMaxMolIdx(), 0u);
}
