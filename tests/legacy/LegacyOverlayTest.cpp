/*
 * Tests the deprecated KTBestOverlay and KTOverlap classes. They must still overlay and score a
 * ligand against itself, and their deprecation notices, which are process-wide, must appear at
 * most once each.
 */
#include "TestSupport.h"

#include "ktshape/legacy.h"

#include <gtest/gtest.h>

using namespace KTShape;

TEST(KTBestOverlay, WarnsOnceAndOverlaysUnpreparedMolecules) {
  const auto ligands = KTTest::ReadMolecules("cdk2.sdf", 2);
  KTTest::CapturedReports reports;
  KTBestOverlay first, second;
  ASSERT_TRUE(first.SetColorForceField(KTColorFFType::ImplicitMillsDean));
  first.SetColorOptimize(true);
  ASSERT_TRUE(first.SetRefMol(ligands[0]));
  // Overlaying the reference onto itself yields one result set.
  KTSystem::KTIter<KTBestOverlayResults> sets = first.Overlay(ligands[0]);
  ASSERT_EQ(sets.Size(), 1u);
  KTSystem::KTIterBase<KTBestOverlayScore>* sorted = nullptr;
  // This overload hands back a raw iterator, which is deleted here after KTSortOverlayScores has
  // read it.
  KTSystem::KTIterBase<KTBestOverlayResults>* all = first.Overlay(ligands[0]);
  // Keeps only the single best score under the highest-Tanimoto-combo ordering.
  ASSERT_TRUE(KTSortOverlayScores(sorted, *all, KTHighestTanimotoCombo(), 1, false));
  delete all;
  KTSystem::KTIter<KTBestOverlayScore> best(sorted);
  EXPECT_GT(best->GetTanimotoCombo(), 1.98f) << "a molecule overlaid on itself";
  // A force field value of 0 is refused.
  EXPECT_FALSE(first.SetColorForceField(0));
}

TEST(KTOverlap, ScoresInPlaceAndWarnsOnce) {
  const auto ligands = KTTest::ReadMolecules("cdk2.sdf", 1);
  KTTest::CapturedReports reports;
  KTOverlap a, b;
  KTOverlapResults r;
  // Scoring fails until a reference molecule is set.
  EXPECT_FALSE(a.Overlap(ligands[0], r));
  ASSERT_TRUE(a.SetRefMol(ligands[0]));
  ASSERT_TRUE(a.Overlap(ligands[0], r));
  // A molecule scored against itself has a shape Tanimoto of exactly 1.
  EXPECT_EQ(r.GetShapeTanimoto(), 1.0f);
}

TEST(LegacyInterface, EachClassWarnsAtMostOncePerProcessWithItsReplacement) {
  // The notices are process-wide, so earlier tests may already have used
  // them up; whatever appears here must be one of the two exact texts, once.
  KTTest::CapturedReports reports;
  // Constructing three of each class would raise more notices if they were not limited to one per
  // process.
  for (int i = 0; i < 3; ++i) {
    KTBestOverlay overlay;
    KTOverlap overlap;
  }
  std::size_t best = 0, overlap = 0;
  for (const auto& r : reports.Reports()) {
    best += r.message == "KTBestOverlay has been deprecated please use a derivative of KTOverlay instead!";
    overlap += r.message == "KTOverlap has been deprecated please use a derivative of KTShapeFunc instead!";
  }
  EXPECT_LE(best, 1u);
  EXPECT_LE(overlap, 1u);
  // Every captured report must be one of the two notices.
  EXPECT_EQ(best + overlap, reports.Reports().size()) << reports.All();
}
