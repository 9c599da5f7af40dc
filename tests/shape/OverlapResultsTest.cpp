// Scores derived from overlap records, the rigid transform of a best-overlay
// score, and the ranking of scores across reference/fit pairings.
#include "TestSupport.h"

#include "ktshape/results.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Iterators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace KTShape;

namespace {

using ScoreIter = KTSystem::KTIterBase<KTBestOverlayScore>;
using ResultsIter = KTSystem::KTVectorIter<KTBestOverlayResults>;

// The smallest normal float; any smaller nonzero magnitude is denormal.
constexpr float kFloatMin = std::numeric_limits<float>::min();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The eight stored fields of a record, in the argument order used by MakeResults and ExpectFields.
struct Fields {
  float refSelf, fitSelf, tanimoto, overlap, refSelfColor, fitSelfColor, colorOverlap, refNormColor;
};

// Sets each field directly: the Tanimoto and normalised colour are stored as given rather than
// derived from the overlaps, so tests can tell stored scores from computed ones.
KTOverlapResults MakeResults(const Fields& f) {
  KTOverlapResults r;
  r.SetRefSelfOverlap(f.refSelf);
  r.SetFitSelfOverlap(f.fitSelf);
  r.SetShapeTanimoto(f.tanimoto);
  r.SetOverlap(f.overlap);
  r.SetRefSelfColor(f.refSelfColor);
  r.SetFitSelfColor(f.fitSelfColor);
  r.SetColorScore(f.colorOverlap);
  r.SetRefNormColorScore(f.refNormColor);
  return r;
}

void ExpectFields(const KTOverlapResults& r, const Fields& f) {
  EXPECT_FLOAT_EQ(r.GetRefSelfOverlap(), f.refSelf);
  EXPECT_FLOAT_EQ(r.GetFitSelfOverlap(), f.fitSelf);
  EXPECT_FLOAT_EQ(r.GetShapeTanimoto(), f.tanimoto);
  EXPECT_FLOAT_EQ(r.GetOverlap(), f.overlap);
  EXPECT_FLOAT_EQ(r.GetRefSelfColor(), f.refSelfColor);
  EXPECT_FLOAT_EQ(r.GetFitSelfColor(), f.fitSelfColor);
  EXPECT_FLOAT_EQ(r.GetColorScore(), f.colorOverlap);
  EXPECT_FLOAT_EQ(r.GetRefNormColorScore(), f.refNormColor);
}

// Collects fit conformer indices. Each read rewinds with ToFirst, so one iterator can be read more
// than once, and a null iterator gives an empty list.
std::vector<std::uint32_t> Ids(ScoreIter* iter) {
  std::vector<std::uint32_t> ids;
  if (!iter)
    return ids;
  for (iter->ToFirst(); iter->IsValid(); iter->Next())
    ids.push_back(iter->Current().GetFitConfIdx());
  return ids;
}

// A score labelled by its fit conformer index, ranked by its combo score
// (the shape Tanimoto carries it all).
KTBestOverlayScore Labelled(std::uint32_t id, float combo) {
  KTBestOverlayScore s;
  s.SetFitConfIdx(id);
  s.SetShapeTanimoto(combo);
  return s;
}

KTBestOverlayResults Pairing(const std::vector<KTBestOverlayScore>& scores) {
  KTBestOverlayResults results;
  // Every AddScore call must succeed.
  for (const KTBestOverlayScore& s : scores)
    EXPECT_TRUE(results.AddScore(s));
  return results;
}

} // namespace

// ------------------------------------------------------------------ scores

TEST(OverlapResults, DefaultRecordScoresZeroEverywhere) {
  const KTOverlapResults r;
  ExpectFields(r, {0, 0, 0, 0, 0, 0, 0, 0});
  // Every result type from 0 to OverlapCombo is zero on the empty record.
  for (unsigned type = 0; type <= KTResultType::OverlapCombo; ++type)
    EXPECT_EQ(r.GetResult(type), 0.0f) << "type " << type;
  // Tversky scores over all-zero fields come out as zero rather than 0/0.
  EXPECT_EQ(r.GetTversky(0.5f, 0.5f), 0.0f);
  EXPECT_EQ(r.GetTverskyCombo(0.5f, 0.5f), 0.0f);
  EXPECT_EQ(r.GetOverlapCombo(2.0f), 0.0f);

  const KTBestOverlayScore s;
  ExpectFields(s, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s.GetRefConfIdx(), 0u);
  EXPECT_EQ(s.GetFitConfIdx(), 0u);
  EXPECT_EQ(s.GetUserData(), 0u);
  float m[9], t[3];
  ASSERT_TRUE(s.GetRotMatrix(m));
  ASSERT_TRUE(s.GetTranslation(t));
  // The default rotation matrix is all zeros, not the identity, so a default score is not a rigid
  // motion; the refusal test below relies on this.
  for (float v : m)
    EXPECT_EQ(v, 0.0f);
  for (float v : t)
    EXPECT_EQ(v, 0.0f);
}

// One record with every field distinct. The stored Tanimoto (0.3) differs on
// purpose from A, B, O's own (5 / 25 = 0.2), and the stored normalised colour
// (0.75) from the colour Tanimoto (3 / 7), so each score shows which it reads.
TEST(OverlapResults, GetResultSelectsEveryScoreByNumber) {
  const KTOverlapResults r = MakeResults({10, 20, 0.3f, 5, -4, -6, -3, 0.75f});
  // Tversky is O / (alpha (A - O) + beta (B - O) + O) with default weights 0.95 and 0.05; with A =
  // 10, B = 20 and O = 5 this is 5 / 10.5.
  const double refTv = 5.0 / (0.95 * 5 + 0.05 * 15 + 5);        // 0.476190
  const double fitTv = 5.0 / (0.05 * 5 + 0.95 * 15 + 5);        // 0.256410
  const double colorTani = -3.0 / (-4 - 6 + 3);                 // 0.428571
  // For colour, A - O = -4 + 3 = -1 and B - O = -6 + 3 = -3, so the reference Tversky is -3 /
  // (-0.95 - 0.15 - 3) = -3 / -4.1.
  const double refColorTv = -3.0 / (0.95 * -1 + 0.05 * -3 - 3); // 0.731707
  const double fitColorTv = -3.0 / (0.05 * -1 + 0.95 * -3 - 3); // 0.508475
  // Each case pairs a result type number with its expected value and the named accessor's value.
  // Type 8 adds the stored normalised colour, type 9 the computed colour Tanimoto, and type 12
  // subtracts the colour overlap: 5 - (-3) = 8.
  const struct {
    unsigned type;
    double expected;
    float direct;
  } cases[] = {
      {0, 0.3, r.GetTanimoto()},
      {1, 5.0, r.GetOverlap()},
      {2, refTv, r.GetRefTversky()},
      {3, fitTv, r.GetFitTversky()},
      {4, colorTani, r.GetColorTanimoto()},
      {5, -3.0, r.GetColorScore()},
      {6, refColorTv, r.GetRefColorTversky()},
      {7, fitColorTv, r.GetFitColorTversky()},
      {8, 0.3 + 0.75, r.GetComboScore()},
      {9, 0.3 + colorTani, r.GetTanimotoCombo()},
      {10, refTv + refColorTv, r.GetRefTverskyCombo()},
      {11, fitTv + fitColorTv, r.GetFitTverskyCombo()},
      {12, 5.0 + 3.0, r.GetOverlapCombo(1.0f)},
  };
  // Guards that all thirteen types, 0 to 12, are listed.
  ASSERT_EQ(std::size(cases), 13u);
  for (const auto& c : cases) {
    EXPECT_NEAR(r.GetResult(c.type), c.expected, 1e-5) << "type " << c.type;
    // GetResult returns exactly what the named accessor returns.
    EXPECT_EQ(r.GetResult(c.type), c.direct) << "type " << c.type;
  }
  EXPECT_NEAR(r.GetRefTversky(), 0.4762, 1e-4);
  EXPECT_NEAR(r.GetFitTversky(), 0.2564, 1e-4);
  // Called with 0.95 and 0.05, the general form equals the reference Tversky combo, so those are
  // the combo's weights.
  EXPECT_FLOAT_EQ(r.GetTverskyCombo(0.95f, 0.05f), r.GetRefTverskyCombo());
  EXPECT_FLOAT_EQ(r.GetShapeTanimoto(), r.GetTanimoto());

  // Type numbers past 12, up to the largest unsigned value, return 0 and raise one warning each.
  for (unsigned bad : {13u, 1000u, std::numeric_limits<unsigned>::max()}) {
    KTTest::CapturedReports reports;
    EXPECT_EQ(r.GetResult(bad), 0.0f);
    ASSERT_EQ(reports.Reports().size(), 1u) << bad;
    EXPECT_EQ(reports.Reports()[0].level, KTSystem::KTErrorLevel::Warning);
    EXPECT_EQ(reports.Reports()[0].message, "unknown result type");
  }
}

TEST(OverlapResults, ComboScoresDifferExactlyWhenFitColorIsNotTheColorOverlap) {
  // Combo uses C_O / C_A, Tanimoto combo C_O / (C_A + C_B - C_O): the same
  // number only when C_B == C_O.
  const KTOverlapResults differ = MakeResults({10, 10, 0.5f, 8, -4, -6, -3, -3.0f / -4.0f});
  // The combo is 0.5 + (-3 / -4) = 1.25; the Tanimoto combo is 0.5 + -3 / (-4 - 6 + 3) = 0.5 +
  // 3/7.
  EXPECT_FLOAT_EQ(differ.GetComboScore(), 0.5f + 0.75f);
  EXPECT_FLOAT_EQ(differ.GetTanimotoCombo(), 0.5f + 3.0f / 7.0f);

  const KTOverlapResults agree = MakeResults({10, 10, 0.5f, 8, -4, -3, -3, -3.0f / -4.0f});
  // With C_B = C_O = -3, the colour Tanimoto is -3 / (-4 - 3 + 3) = 0.75, matching the stored
  // 0.75.
  EXPECT_FLOAT_EQ(agree.GetComboScore(), agree.GetTanimotoCombo());

  // The colour overlap enters the overlap combo with a minus sign.
  const KTOverlapResults positive = MakeResults({0, 0, 0, 10, 0, 0, 3, 0});
  // The overlap minus the weight times the colour overlap: 10 - 3 = 7, and with weight 0.5, 10 -
  // 1.5 = 8.5.
  EXPECT_FLOAT_EQ(positive.GetOverlapCombo(1.0f), 7.0f);
  EXPECT_FLOAT_EQ(positive.GetOverlapCombo(0.5f), 8.5f);
}

TEST(OverlapResults, TanimotoAndTverskyGuardEveryDivision) {
  // A quarter of the smallest normal float, which makes it denormal.
  const float denormal = kFloatMin / 4.0f;
  // The expected values are Tanimoto O / (A + B - O) and Tversky O / (alpha (A - O) + beta (B - O)
  // + O). A denormal or zero overlap, two zero self terms, a NaN weight or no positive weight give
  // 0 instead. In the last case A = 1, B = 0 and O = 1 make the Tanimoto denominator 1 + 0 - 1 = 0
  // and the Tversky one 0 * 0 + 1 * (0 - 1) + 1 = 0.
  const struct {
    const char* what;
    float refSelf, fitSelf, overlap, alpha, beta;
    double tanimoto, tversky;
  } cases[] = {
      {"self comparison", 7, 7, 7, 0.95f, 0.05f, 1.0, 1.0},
      {"reference-biased", 10, 20, 5, 0.95f, 0.05f, 0.2, 5.0 / 10.5},
      {"one weight may be zero", 10, 20, 5, 0.0f, 1.0f, 0.2, 5.0 / 20.0},
      {"signed colour overlaps", -4, -6, -3, 0.5f, 0.5f, 3.0 / 7.0, 3.0 / 5.0},
      {"smallest normal overlap still counts", kFloatMin, kFloatMin, kFloatMin, 0.5f, 0.5f, 1, 1},
      {"denormal overlap", denormal, denormal, denormal, 0.5f, 0.5f, 0, 0},
      {"negative denormal overlap", -denormal, -denormal, -denormal, 0.5f, 0.5f, 0, 0},
      {"zero overlap", 10, 20, 0, 0.5f, 0.5f, 0, 0},
      {"both self terms zero", 0, 0, 3, 0.5f, 0.5f, 0, 0},
      {"neither weight positive", 10, 20, 5, 0.0f, 0.0f, 0.2, 0},
      {"negative and zero weight", 10, 20, 5, -1.0f, 0.0f, 0.2, 0},
      {"NaN weight", 10, 20, 5, kNaN, 0.0f, 0.2, 0},
      // Inconsistent inputs whose denominators vanish: 0 rather than inf.
      {"vanishing denominators", 1, 0, 1, 0.0f, 1.0f, 0, 0},
  };
  for (const auto& c : cases) {
    const float tanimoto = KTOverlapTanimoto(c.refSelf, c.fitSelf, c.overlap);
    const float tversky = KTOverlapTversky(c.refSelf, c.fitSelf, c.overlap, c.alpha, c.beta);
    // Every result must be finite, whatever the inputs.
    EXPECT_TRUE(std::isfinite(tanimoto) && std::isfinite(tversky)) << c.what;
    EXPECT_NEAR(tanimoto, c.tanimoto, 1e-6) << c.what;
    EXPECT_NEAR(tversky, c.tversky, 1e-6) << c.what;
  }

  // The record's scores go through the same guards.
  const KTOverlapResults tiny =
      MakeResults({denormal, denormal, 0, denormal, denormal, denormal, denormal, 0});
  // A record made only of denormal values scores zero in every result type.
  for (unsigned type = 0; type <= KTResultType::OverlapCombo; ++type)
    EXPECT_NEAR(tiny.GetResult(type), 0.0f, 1e-30) << "type " << type;
}

TEST(OverlapResults, SumAndDivisionAverageEveryField) {
  // Fields add one by one, for example 10 + 30 = 40 for the reference self overlap.
  KTOverlapResults sum = MakeResults({10, 20, 0.3f, 5, -4, -6, -3, 0.75f});
  sum += MakeResults({30, 40, 0.5f, 15, -8, -2, -1, 0.25f});
  ExpectFields(sum, {40, 60, 0.8f, 20, -12, -8, -4, 1.0f});
  // Division divides each field, for example 40 / 4 = 10.
  sum /= 4.0f;
  ExpectFields(sum, {10, 15, 0.2f, 5, -3, -2, -1, 0.25f});

  // A divisor with no finite reciprocal would leave inf or NaN in every score.
  for (float bad : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), kInf, kNaN}) {
    // Each of these divisors must leave the record unchanged and raise one warning naming the
    // operator.
    KTOverlapResults r = MakeResults({10, 20, 0.3f, 5, -4, -6, -3, 0.75f});
    KTTest::CapturedReports reports;
    r /= bad;
    ExpectFields(r, {10, 20, 0.3f, 5, -4, -6, -3, 0.75f});
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 1u) << bad;
    EXPECT_TRUE(reports.Contains("KTOverlapResults::operator/=")) << reports.All();
  }
}

// ------------------------------------------------------------------ transforms

namespace {

// Row-major matrix applied by hand: p' = M p + t.
std::vector<double> MoveByHand(const float* xyz, std::size_t n, const float m[9],
                               const float t[3]) {
  // Works in double and reads m row-major: m[3r + c] multiplies coordinate c for output row r.
  std::vector<double> out(3 * n);
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned r = 0; r < 3; ++r)
      out[3 * i + r] = double(m[3 * r]) * xyz[3 * i] + double(m[3 * r + 1]) * xyz[3 * i + 1] +
                       double(m[3 * r + 2]) * xyz[3 * i + 2] + t[r];
  return out;
}

// Stops at the first coordinate that is more than 1e-4 off.
void ExpectCoords(const float* actual, const std::vector<double>& expected,
                  const std::string& what) {
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_NEAR(actual[i], expected[i], 1e-4) << what << " coordinate " << i;
}

class BestOverlayTransform : public ::testing::Test {
protected:
  // Reads the first ligand, which must have more than ten atoms, and stores the same rotation and
  // shift both in the fixture and in score_.
  void SetUp() override {
    KTChem::ktmolistream in;
    ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
    ASSERT_TRUE(KTChem::KTReadMolecule(in, mol_));
    ASSERT_GT(mol_.NumAtoms(), 10u);
    // A turn of 0.7 rad about (1, 2, 2) / 3: no symmetric matrix, so a
    // transposed layout would land the atoms elsewhere.
    double m[9];
    // The quaternion (cos 0.35, sin 0.35 times (1, 2, 2) / 3) has half-angle 0.35 about a unit
    // axis, since |(1, 2, 2)| = 3.
    ASSERT_TRUE(KTChem::KTQuaternion(std::cos(0.35), std::sin(0.35) / 3.0,
                                     2.0 * std::sin(0.35) / 3.0, 2.0 * std::sin(0.35) / 3.0)
                    .GetRotMatrix(m));
    for (unsigned i = 0; i < 9; ++i)
      rot_[i] = static_cast<float>(m[i]);
    ASSERT_TRUE(score_.SetRotMatrix(rot_));
    ASSERT_TRUE(score_.SetTranslation(shift_));
  }

  std::vector<float> Coords() const {
    // Copies three floats for every atom index up to GetMaxAtomIdx.
    return std::vector<float>(mol_.GetCoords(), mol_.GetCoords() + 3 * mol_.GetMaxAtomIdx());
  }

  KTChem::KTGraphMol mol_;
  float rot_[9];
  float shift_[3] = {1.5f, -2.0f, 0.25f};
  KTBestOverlayScore score_;
};

} // namespace

TEST_F(BestOverlayTransform, MovesARealLigandAsTheMatrixAppliedByHand) {
  const std::vector<float> before = Coords();
  const std::vector<double> expected =
      MoveByHand(before.data(), mol_.GetMaxAtomIdx(), rot_, shift_);
  // Transform must put each atom where M p + t puts it.
  ASSERT_TRUE(score_.Transform(mol_));
  ExpectCoords(mol_.GetCoords(), expected, "molecule");

  float m[9], t[3];
  ASSERT_TRUE(score_.GetRotMatrix(m));
  ASSERT_TRUE(score_.GetTranslation(t));
  // The getters return exactly the values SetUp stored.
  for (unsigned i = 0; i < 9; ++i)
    EXPECT_EQ(m[i], rot_[i]);
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(t[i], shift_[i]);
}

TEST_F(BestOverlayTransform, MovesOnlyTheConformerItIsGiven) {
  KTChem::KTMol multi(mol_);
  // Adds a second conformer; Transform is then given that conformer alone.
  KTChem::KTConfBase* second = multi.NewConf();
  ASSERT_NE(second, nullptr);
  const std::vector<float> before = Coords();
  const std::size_t n = multi.GetMaxAtomIdx();
  ASSERT_TRUE(score_.Transform(*second));
  ExpectCoords(second->GetCoords(), MoveByHand(before.data(), n, rot_, shift_), "second conformer");
  // The first conformer keeps its original coordinates.
  ExpectCoords(multi.GetConfs()[0]->GetCoords(), std::vector<double>(before.begin(), before.end()),
               "first conformer");
}

TEST_F(BestOverlayTransform, RefusesWhatIsNoRigidMotionAndMovesNothing) {
  const float zero[9] = {};
  // This matrix has determinant -1.
  const float reflection[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  // This matrix has determinant 8.
  const float stretch[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float withNaN[9] = {1, 0, 0, 0, 1, 0, 0, 0, kNaN};
  const float finite[3] = {1, 2, 3};
  const float infinite[3] = {0, kInf, 0};
  const struct {
    const char* what;
    const float* m;
    const float* t;
  } cases[] = {
      {"default score", zero, finite},        {"reflection", reflection, finite},
      {"stretch", stretch, finite},           {"NaN matrix entry", withNaN, finite},
      {"infinite shift", identity, infinite},
  };
  const std::vector<float> before = Coords();
  for (const auto& c : cases) {
    KTBestOverlayScore bad;
    // The setters accept every one of these arrays; only Transform rejects them.
    ASSERT_TRUE(bad.SetRotMatrix(c.m));
    ASSERT_TRUE(bad.SetTranslation(c.t));
    KTTest::CapturedReports reports;
    EXPECT_FALSE(bad.Transform(mol_)) << c.what;
    EXPECT_FALSE(bad.Transform(mol_.GetActive())) << c.what;
    // One warning for each refused call, one on the molecule and one on its active conformer.
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 2u) << c.what;
    // The coordinates are left exactly as they were.
    EXPECT_EQ(Coords(), before) << c.what;
  }
}

TEST(BestOverlayScore, NullArraysAreReportedAndLeaveTheScoreUnchanged) {
  KTBestOverlayScore s;
  const float t[3] = {1, 2, 3};
  ASSERT_TRUE(s.SetTranslation(t));
  KTTest::CapturedReports reports;
  EXPECT_FALSE(s.GetRotMatrix(nullptr));
  EXPECT_FALSE(s.GetTranslation(nullptr));
  EXPECT_FALSE(s.SetRotMatrix(nullptr));
  EXPECT_FALSE(s.SetTranslation(nullptr));
  // Each of the four calls with a null array fails and reports one error.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 4u) << reports.All();
  float back[3];
  ASSERT_TRUE(s.GetTranslation(back));
  // The translation set before the null calls is still in place.
  EXPECT_EQ(back[1], 2.0f);
}

// ------------------------------------------------------------------ ranking

TEST(BestOverlayResults, KeepsInsertionOrderAndRanksOnRequest) {
  KTBestOverlayResults results = Pairing({Labelled(0, 0.5f), Labelled(1, 0.9f), Labelled(2, 0.7f)});
  const KTHighestComboScore pred;
  std::unique_ptr<ScoreIter> all(results.GetScores());
  // Without a predicate the scores come back in the order they were added.
  EXPECT_EQ(Ids(all.get()), (std::vector<std::uint32_t>{0, 1, 2}));
  for (const auto& [n, expected] : std::vector<std::pair<int, std::vector<std::uint32_t>>>{
           {0, {1, 2, 0}}, {-3, {1, 2, 0}}, {2, {1, 2}}, {1, {1}}, {9, {1, 2, 0}}}) {
    // An n of 0 or below, or above the count, yields all three ranked by combo: 1 (0.9), 2 (0.7),
    // 0 (0.5); any other n yields the top n.
    std::unique_ptr<ScoreIter> best(results.GetScores(pred, n));
    EXPECT_EQ(Ids(best.get()), expected) << "n = " << n;
  }
  // Iterators hold their own copies: clearing the results leaves them intact.
  EXPECT_TRUE(results.Clear());
  // The older iterator still yields all three scores after Clear.
  EXPECT_EQ(Ids(all.get()).size(), 3u);
  std::unique_ptr<ScoreIter> none(results.GetScores());
  EXPECT_EQ(none->Size(), 0u);
}

TEST(RankingPredicates, ComboAndTanimotoComboCanDisagree) {
  // p: combo 0.5 + 0.5 = 1.0, Tanimoto combo 0.5 + 2/10 = 0.7.
  // q: combo 0.6 + 0.2 = 0.8, Tanimoto combo 0.6 + 4/4 = 1.6.
  KTBestOverlayScore p, q;
  // Assigning through the base reference copies the record fields into the score.
  static_cast<KTOverlapResults&>(p) = MakeResults({10, 10, 0.5f, 5, -4, -8, -2, 0.5f});
  static_cast<KTOverlapResults&>(q) = MakeResults({10, 10, 0.6f, 5, -4, -4, -4, 0.2f});
  const KTHighestComboScore combo;
  const KTHighestTanimotoCombo tanimoto;
  EXPECT_TRUE(combo(p, q));
  EXPECT_FALSE(combo(q, p));
  EXPECT_TRUE(tanimoto(q, p));
  EXPECT_FALSE(tanimoto(p, q));
  EXPECT_FALSE(combo(p, p)) << "strict order";

  // The copies rank the pair the same way as the originals.
  std::unique_ptr<KTHighestComboScore> comboCopy(combo.CreateCopy());
  std::unique_ptr<KTHighestTanimotoCombo> tanimotoCopy(tanimoto.CreateCopy());
  EXPECT_TRUE((*comboCopy)(p, q));
  EXPECT_TRUE((*tanimotoCopy)(q, p));

  // A NaN score sinks below every number instead of comparing "equal" to all.
  const KTBestOverlayScore broken = Labelled(9, kNaN);
  const KTBestOverlayScore low = Labelled(1, -5.0f);
  // low ranks above broken, and broken ranks above nothing, not even itself.
  EXPECT_TRUE(combo(low, broken));
  EXPECT_FALSE(combo(broken, low));
  EXPECT_FALSE(combo(broken, broken));
}

namespace {

// Three pairings; the label of each score is its fit conformer index.
std::vector<KTBestOverlayResults> ThreePairings() {
  // Combo scores are 0.5, 0.9, 0.7 in the first pairing, 0.6, 1.2 in the second and 0.8 in the
  // third.
  return {Pairing({Labelled(0, 0.5f), Labelled(1, 0.9f), Labelled(2, 0.7f)}),
          Pairing({Labelled(10, 0.6f), Labelled(11, 1.2f)}), Pairing({Labelled(20, 0.8f)})};
}

std::vector<std::uint32_t> Sorted(const std::vector<KTBestOverlayResults>& pairings,
                                  int numPerResult, bool keepResultOrder) {
  // The output pointer starts null; KTSortOverlayScores fills it, and owned deletes it after Ids
  // has read it.
  ResultsIter in(pairings);
  ScoreIter* out = nullptr;
  EXPECT_TRUE(KTSortOverlayScores(out, in, KTHighestComboScore(), numPerResult, keepResultOrder));
  std::unique_ptr<ScoreIter> owned(out);
  return Ids(out);
}

} // namespace

TEST(SortOverlayScores, TakesTheBestOfEachPairingAndRanksAcrossThem) {
  // With one score per pairing the bests are 1 (0.9), 11 (1.2) and 20 (0.8): ranked across
  // pairings that is 11, 1, 20, or 1, 11, 20 in pairing order. With two per pairing, pairing 0
  // gives 1, 2 and pairing 1 gives 11, 10, ranked together as 11, 1, 20, 2, 10. Zero, negative or
  // oversized counts take every score.
  const struct {
    int numPerResult;
    bool keepResultOrder;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {1, false, {11, 1, 20}},           {1, true, {1, 11, 20}},
      {2, true, {1, 2, 11, 10, 20}},     {2, false, {11, 1, 20, 2, 10}},
      {0, false, {11, 1, 20, 2, 10, 0}}, {-1, false, {11, 1, 20, 2, 10, 0}},
      {0, true, {1, 2, 0, 11, 10, 20}},  {5, false, {11, 1, 20, 2, 10, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sorted(ThreePairings(), c.numPerResult, c.keepResultOrder), c.expected)
        << "numPerResult " << c.numPerResult << ", keepResultOrder " << c.keepResultOrder;
}

TEST(SortOverlayScores, TiesKeepTheirCollectedOrder) {
  // Enough tied scores that an unstable sort would visibly reorder them.
  std::vector<KTBestOverlayResults> pairings(3);
  std::vector<std::uint32_t> high, low;
  for (std::uint32_t id = 0; id < 60; ++id) {
    const bool isHigh = id % 3 != 1;
    pairings[id % 3].AddScore(Labelled(id, isHigh ? 0.8f : 0.4f));
  }
  // Collects the ids in the order the pairings hand them out, so the high ones are 0, 3, ..., 57,
  // then 2, 5, ..., 59.
  for (const KTBestOverlayResults& p : pairings) {
    std::unique_ptr<ScoreIter> it(p.GetScores());
    for (; it->IsValid(); it->Next())
      (it->Current().GetComboScore() > 0.5f ? high : low).push_back(it->Current().GetFitConfIdx());
  }
  std::vector<std::uint32_t> expected = high;
  expected.insert(expected.end(), low.begin(), low.end());
  // Ranking everything puts the high scores first in their collected order, then the low ones.
  EXPECT_EQ(Sorted(pairings, 0, false), expected);
  // The best of a pairing whose scores tie is the first one added.
  EXPECT_EQ(Sorted(pairings, 1, false), (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(SortOverlayScores, EmptyInputLeavesOutputUnchangedAndSuccessReplacesIt) {
  // out starts by pointing at an iterator that holds one score labelled 99.
  ScoreIter* out = KTSystem::KTMakeIter(std::vector<KTBestOverlayScore>{Labelled(99, 1.0f)});
  ScoreIter* const sentinel = out;
  const KTHighestComboScore pred;

  ResultsIter empty;
  // Empty input returns false, and out still points at the same iterator.
  EXPECT_FALSE(KTSortOverlayScores(out, empty, pred, 1, false));
  EXPECT_EQ(out, sentinel);

  ResultsIter exhausted(ThreePairings());
  // Advancing to the end leaves nothing to read, which is handled like empty input.
  while (exhausted.IsValid())
    exhausted.Next();
  EXPECT_FALSE(KTSortOverlayScores(out, exhausted, pred, 0, true));
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(Ids(out), (std::vector<std::uint32_t>{99}));

  // The iterator held before is deleted (a leak checker would see it) and
  // replaced; the input is consumed.
  ResultsIter in(ThreePairings());
  // Success replaces out with the ranked best of each pairing: 11, 1, 20.
  EXPECT_TRUE(KTSortOverlayScores(out, in, pred, 1, false));
  std::unique_ptr<ScoreIter> owned(out);
  EXPECT_EQ(Ids(out), (std::vector<std::uint32_t>{11, 1, 20}));
  // The input iterator is left at its end.
  EXPECT_FALSE(in.IsValid());
}
