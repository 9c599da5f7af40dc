/*
 * Checks the overlay engine on prepared cdk2 ligands. The reference is set with SetupRef; then
 * Overlay returns one result set per fit conformer (per reference and fit conformer pair in the
 * multi-reference form), and BestOverlay picks one score. Each score can Transform a copy of the
 * fit into its pose, which tests compare with the reference by heavy-atom RMSD or rescore with a
 * separate exact shape function. Random rigid motions come from seeded generators, so every run
 * moves the molecules identically. Further tests cover per-start score counts, per-conformer self
 * overlap, error reports and a zero-step run.
 */
#include "TestSupport.h"

#include "ktshape/overlay.h"
#include "ktshape/prep.h"
#include "ktshape/shapefunc.h"
#include "ktshape/starts.h"
#include "platform/chem/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace KTShape;

namespace {

// A rigid motion: rotation about a random axis through the centroid by up to
// 180 degrees, then a shift of up to 3 A per axis.
void MoveRandomly(KTChem::KTMCMolBase& mol, std::mt19937& random) {
  // The three elements apply in order: move the centre to the origin, rotate, then return to the
  // centre plus a random offset of up to 3 per axis on each coordinate.
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double q[4] = {unit(random), unit(random), unit(random), unit(random)};
  // Dividing by the norm gives the quaternion unit length, as a pure rotation needs.
  const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  float center[3], extents[3];
  KTChem::KTGetCenterAndExtents(mol, center, extents);
  KTChem::KTTrans motion;
  motion.Add(KTChem::KTTranslation(-center[0], -center[1], -center[2]));
  motion.Add(KTChem::KTQuaternion(q[0] / norm, q[1] / norm, q[2] / norm, q[3] / norm));
  motion.Add(KTChem::KTTranslation(center[0] + 3 * unit(random), center[1] + 3 * unit(random),
                                   center[2] + 3 * unit(random)));
  motion.Transform(mol);
}

// Atoms are paired by position in GetAtoms, so a and b must list the same atoms in the same order;
// only a's atomic numbers decide which pairs count, and numbers below 2 are skipped.
double HeavyAtomRMSD(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b) {
  double sum = 0.0;
  unsigned n = 0;
  for (std::size_t i = 0; i < a.GetAtoms().size(); ++i) {
    const KTChem::KTAtomBase* x = a.GetAtoms()[i];
    if (x->GetAtomicNum() < 2)
      continue;
    float p[3], r[3];
    a.GetCoords(x, p);
    b.GetCoords(b.GetAtoms()[i], r);
    sum += (p[0] - r[0]) * (p[0] - r[0]) + (p[1] - r[1]) * (p[1] - r[1]) + (p[2] - r[2]) * (p[2] - r[2]);
    ++n;
  }
  return std::sqrt(sum / n);
}

// Swaps in the exact shape function as the overlap, so these tests score shape alone.
KTOverlayOptions ShapeOnlyOptions() {
  KTOverlayOptions options;
  options.SetOverlapFunc(KTExactShapeFunc());
  return options;
}

} // namespace

TEST(KTOverlay, SelfOverlayOfMovedLigandsComesBack) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 6);
  // The fixed seed gives the same random motions on every run.
  std::mt19937 random(2024);
  KTOverlay overlay; // default: grid shape + exact colour, inertial starts
  for (const KTChem::KTMol& ligand : ligands) {
    ASSERT_TRUE(overlay.SetupRef(ligand));
    KTChem::KTMol moved(ligand);
    MoveRandomly(moved, random);
    KTBestOverlayScore best;
    // Self overlay of a moved copy must find almost full shape overlap, and its transform must
    // carry the copy back to within 0.5 Angstrom heavy-atom RMSD of the reference.
    ASSERT_TRUE(overlay.BestOverlay(best, moved, KTHighestTanimotoCombo()));
    EXPECT_GT(best.GetShapeTanimoto(), 0.99f) << ligand.GetTitle();
    KTChem::KTGraphMol back(moved);
    ASSERT_TRUE(best.Transform(back));
    EXPECT_LT(HeavyAtomRMSD(back, ligand), 0.5) << ligand.GetTitle();
  }
}

TEST(KTOverlay, ScoreTransformReproducesTheScoredPose) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 4);
  KTOverlay overlay(ShapeOnlyOptions());
  KTExactShapeFunc check;
  // Pairs each ligand with the next as reference and fit. A single-conformer fit gives one result
  // set, and every score's transform, applied to a copy and rescored by a separate exact shape
  // function, must reproduce its Tanimoto within 2e-3.
  for (std::size_t i = 0; i + 1 < ligands.size(); ++i) {
    ASSERT_TRUE(overlay.SetupRef(ligands[i]));
    check.SetupRef(ligands[i]);
    KTSystem::KTIter<KTBestOverlayResults> sets = overlay.Overlay(ligands[i + 1]);
    ASSERT_EQ(sets.Size(), 1u);
    for (KTSystem::KTIter<KTBestOverlayScore> scores = sets->GetScores(); scores; ++scores) {
      KTChem::KTGraphMol fit(ligands[i + 1]);
      ASSERT_TRUE(scores->Transform(fit));
      KTOverlapResults again;
      ASSERT_TRUE(check.Overlap(fit, again));
      EXPECT_NEAR(again.GetShapeTanimoto(), scores->GetShapeTanimoto(), 2e-3);
    }
  }
}

TEST(KTOverlay, OneResultSetPerConformerAndOneScorePerStart) {
  KTChem::KTMol fit = KTTest::PreparedMolecules("cdk2.sdf", 2)[1];
  std::mt19937 random(7);
  // Nine randomly moved copies join the original conformer, making ten.
  for (int c = 0; c < 9; ++c) {
    KTChem::KTMol moved(fit);
    MoveRandomly(moved, random);
    fit.NewConf(moved);
  }
  ASSERT_EQ(fit.NumConfs(), 10u);
  const KTChem::KTMol ref = KTTest::PreparedMolecules("cdk2.sdf", 1)[0];
  KTOverlay overlay(ShapeOnlyOptions());
  ASSERT_TRUE(overlay.SetupRef(ref));
  KTSystem::KTIter<KTBestOverlayResults> sets = overlay.Overlay(fit);
  ASSERT_EQ(sets.Size(), 10u);
  unsigned expectedConf = 0;
  for (; sets; ++sets) {
    KTSystem::KTIter<KTBestOverlayScore> scores = sets->GetScores();
    // Each set holds only scores for its own conformer, in conformer order; the default starts
    // give 4 or 8 scores per set, while KTAsIsStarts below gives one.
    EXPECT_TRUE(scores.Size() == 4u || scores.Size() == 8u);
    for (; scores; ++scores)
      EXPECT_EQ(scores->GetFitConfIdx(), expectedConf);
    ++expectedConf;
  }

  KTOverlayOptions asIs = ShapeOnlyOptions();
  asIs.SetStarts(KTAsIsStarts());
  KTOverlay plain(asIs);
  ASSERT_TRUE(plain.SetupRef(ref));
  KTSystem::KTIter<KTBestOverlayResults> one = plain.Overlay(fit);
  for (; one; ++one)
    EXPECT_EQ(one->GetScores()->Size(), 1u);
}

TEST(KTOverlay, EachConformerIsScoredWithItsOwnSelfOverlap) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  KTChem::KTMol fit(ligands[1]);
  // A second conformer stretched by a fifth: a different shape, a different
  // self overlap.
  std::vector<float> stretched(fit.GetCoords(), fit.GetCoords() + 3 * fit.GetMaxAtomIdx());
  for (float& v : stretched)
    v *= 1.2f;
  fit.NewConf(stretched.data());
  KTOverlay overlay(ShapeOnlyOptions());
  ASSERT_TRUE(overlay.SetupRef(ligands[0]));
  KTSystem::KTIter<KTBestOverlayResults> sets = overlay.Overlay(fit);
  ASSERT_EQ(sets.Size(), 2u);
  std::vector<float> selfOverlaps;
  for (; sets; ++sets)
    for (KTSystem::KTIter<KTBestOverlayScore> scores = sets->GetScores(); scores; ++scores) {
      EXPECT_LE(scores->GetShapeTanimoto(), 1.0f);
      selfOverlaps.push_back(scores->GetFitSelfOverlap());
    }
  // The first score comes from conformer 0 and the last from conformer 1, so their self overlaps
  // must differ, and the last must equal KTSelfShape of conformer 1 within 1%.
  EXPECT_NE(selfOverlaps.front(), selfOverlaps.back());
  KTChem::KTMol second(fit);
  // A copy with conformer 1 active lets KTSelfShape measure that conformer alone.
  second.SetActive(second.GetConfs()[1]);
  EXPECT_NEAR(selfOverlaps.back(), KTSelfShape(second), 1e-2 * selfOverlaps.back());
}

TEST(KTOverlay, BadReferencesAndFitsAreReported) {
  KTOverlay overlay;
  const KTChem::KTMol ligand = KTTest::PreparedMolecules("cdk2.sdf", 1)[0];
  {
    KTTest::CapturedReports reports;
    // Before any SetupRef, Overlay returns no sets and BestOverlay fails without touching the
    // score, whose marker overlap of 42 must survive.
    EXPECT_EQ(KTSystem::KTIter<KTBestOverlayResults>(overlay.Overlay(ligand)).Size(), 0u);
    EXPECT_TRUE(reports.Contains("Reference is not set."));
    KTBestOverlayScore untouched;
    untouched.SetOverlap(42.0f);
    EXPECT_FALSE(overlay.BestOverlay(untouched, ligand, KTHighestTanimotoCombo()));
    EXPECT_EQ(untouched.GetOverlap(), 42.0f);
  }
  {
    KTTest::CapturedReports reports;
    KTChem::KTGraphMol hydrogens;
    const float at[3] = {0, 0, 1};
    hydrogens.SetCoords(hydrogens.NewAtom(1), at);
    // A reference made only of hydrogens is reported as having no atoms.
    EXPECT_FALSE(overlay.SetupRef(hydrogens));
    EXPECT_TRUE(reports.Contains("Reference molecule has no atoms."));
  }
  {
    KTTest::CapturedReports reports;
    KTChem::KTMol flat(ligand);
    std::vector<float> xyz(flat.GetCoords(), flat.GetCoords() + 3 * flat.GetMaxAtomIdx());
    // Setting every third entry, starting at index 2, to 0 zeroes every z and flattens the ligand;
    // it is then refused with a no-coordinates message both as reference and as fit.
    for (std::size_t i = 2; i < xyz.size(); i += 3)
      xyz[i] = 0.0f;
    flat.SetCoords(xyz.data());
    EXPECT_FALSE(overlay.SetupRef(flat));
    EXPECT_TRUE(reports.Contains("Reference molecule has no coordinates."));
    EXPECT_EQ(KTSystem::KTIter<KTBestOverlayResults>(overlay.Overlay(flat)).Size(), 0u);
    EXPECT_TRUE(reports.Contains("Fit molecule has no coordinates."));
  }
  ASSERT_TRUE(overlay.SetupRef(ligand));
  // A copy of a set-up overlay does not carry the reference, so the copy reports it as unset.
  KTOverlay copy(overlay);
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTSystem::KTIter<KTBestOverlayResults>(copy.Overlay(ligand)).Size(), 0u);
  EXPECT_TRUE(reports.Contains("Reference is not set.")) << "a copy needs its reference again";
}

TEST(KTMultiRefOverlay, ReferenceMajorResultsWithReferenceIndices) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  std::mt19937 random(11);
  KTChem::KTMol ref(ligands[0]);
  for (int c = 0; c < 2; ++c) {
    KTChem::KTMol moved(ligands[0]);
    MoveRandomly(moved, random);
    ref.NewConf(moved);
  }
  KTChem::KTMol fit(ligands[1]);
  KTChem::KTMol movedFit(ligands[1]);
  MoveRandomly(movedFit, random);
  fit.NewConf(movedFit);

  KTMultiRefOverlay multi(ShapeOnlyOptions());
  ASSERT_TRUE(multi.SetupRef(ref));
  EXPECT_EQ(multi.NumRefs(), 3u);
  KTSystem::KTIter<KTBestOverlayResults> sets = multi.Overlay(fit);
  // Three reference conformers times two fit conformers give six sets, reference-major: the fit
  // index runs fastest, so set k pairs reference k / 2 with fit k % 2, e.g. k = 3 gives reference
  // 1 and fit 1.
  ASSERT_EQ(sets.Size(), 6u);
  const unsigned refIdx[] = {0, 0, 1, 1, 2, 2}, fitIdx[] = {0, 1, 0, 1, 0, 1};
  for (unsigned k = 0; sets; ++sets, ++k) {
    KTSystem::KTIter<KTBestOverlayScore> scores = sets->GetScores();
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->GetRefConfIdx(), refIdx[k]);
    EXPECT_EQ(scores->GetFitConfIdx(), fitIdx[k]);
  }

  KTMultiRefOverlay empty(ShapeOnlyOptions());
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTSystem::KTIter<KTBestOverlayResults>(empty.Overlay(fit)).Size(), 0u);
  EXPECT_TRUE(reports.Contains("Reference system not set!"));
}

// A step limit of 0 scores each start where it stands: with the fit as it is,
// the overlay reports the fit's own pose.
TEST(KTOverlay, ZeroStepsScoresTheStartsAsTheyAre) {
  const auto ligands = KTTest::PreparedMolecules("cdk2.sdf", 2);
  KTOverlayOptions options = ShapeOnlyOptions();
  // SetMaxSteps reports whether it accepted the value, and 0 must be accepted.
  ASSERT_TRUE(options.SetMaxSteps(0));
  options.SetStarts(KTAsIsStarts());
  KTOverlay overlay(options);
  ASSERT_TRUE(overlay.SetupRef(ligands[0]));
  KTBestOverlayScore best;
  ASSERT_TRUE(overlay.BestOverlay(best, ligands[1], KTHighestTanimotoCombo()));
  KTExactShapeFunc check;
  check.SetupRef(ligands[0]);
  KTOverlapResults inPlace;
  ASSERT_TRUE(check.Overlap(ligands[1], inPlace));
  // With no steps and as-is starts, the best score must equal the in-place exact overlap, and its
  // transform must leave the fit within 1e-4 RMSD of where it was.
  EXPECT_NEAR(best.GetShapeTanimoto(), inPlace.GetShapeTanimoto(), 1e-5);
  KTChem::KTGraphMol moved(ligands[1]);
  ASSERT_TRUE(best.Transform(moved));
  EXPECT_LT(HeavyAtomRMSD(moved, ligands[1]), 1e-4);
}
