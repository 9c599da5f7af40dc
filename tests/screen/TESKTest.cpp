/*
 * Tests the TESK screening driver, its options and result objects, the free KTTESKOverlay
 * function, and the number formatter used for SD score tags. Helpers in the anonymous namespace
 * build test molecules: rigidly moved, stretched or flattened copies of CDK2 ligands. Other
 * helpers drain the hit iterator into a vector and read score tags back from hit conformers. Most
 * tests follow one path: build options (usually FastOptions), add database molecules to a KTTESK,
 * call Overlay with a reference in some form, collect the hits, then check count, order, titles,
 * SD data and captured reports. A CapturedReports object in scope holds the errors and warnings a
 * case expects.
 */
#include "TestSupport.h"

#include "ktshape/query.h"
#include "ktshape/screen.h"
#include "ktshape/shapefunc.h"
#include "platform/chem/Geometry.h"
#include "platform/chem/MolDatabase.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Grid.h"
#include "platform/system/Strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <set>

using namespace KTShape;

namespace {

// The shape score tags, in the order a hit conformer carries them; tests compare whole vectors, so
// the order matters as much as the names.
const std::vector<std::string> kShapeTags = {"RefConfIdx",     "FitConfIdx", "RefSelfOverlap",
                                             "FitSelfOverlap", "Overlap",    "ShapeTanimoto"};
// Colour tags come after the shape tags, and only when the fit carries colour scores.
const std::vector<std::string> kColorTags = {"RefSelfColor", "FitSelfColor", "ColorScore", "ColorTanimoto"};

// Few optimiser steps: these tests are about bookkeeping, not convergence.
KTTESKOptions FastOptions(bool shapeOnly) {
  // Setting "-maxSteps" by name on the TESK options reaches the nested overlay options, as the
  // options test below checks.
  KTTESKOptions options;
  EXPECT_TRUE(options.SetUInt("-maxSteps", 20));
  // Exact shape alone gives hits with no colour tags and no colour atoms, which several tests rely
  // on.
  if (shapeOnly)
    options.GetOverlayOptions().SetOverlapFunc(KTExactShapeFunc());
  return options;
}

// Rotation by `degrees` about the axis (1, 1, 1) through the origin, then a
// shift: a rigid motion that changes every coordinate.
KTChem::KTTrans Motion(double degrees, float shift) {
  // Quaternion for a rotation of theta about the unit axis (1,1,1)/sqrt(3) is (cos(theta/2),
  // sin(theta/2) times the axis); half is theta/2 in radians. For 90 degrees, half = pi/4 and s =
  // 0.707/1.732, about 0.408.
  const double half = degrees * std::acos(-1.0) / 360.0, s = std::sin(half) / std::sqrt(3.0);
  KTChem::KTTrans motion;
  motion.Add(KTChem::KTQuaternion(std::cos(half), s, s, s));
  // The shift moves all three axes at once, e.g. 1.5 gives (1.5, -1.5, 0.75).
  motion.Add(KTChem::KTTranslation(shift, -shift, 0.5 * shift));
  return motion;
}

// Appends conformers to mol: rigidly moved copies of its first conformer, or
// copies stretched by `scale` (a different shape) when scale is not 1.
void AddConformer(KTChem::KTMol& mol, double degrees, float scale = 1.0f) {
  // The new conformer always starts from conformer 0, whatever has been added before.
  KTChem::KTConfBase* conf = mol.NewConf(mol.GetConfs().front()->GetCoords());
  std::vector<float> xyz(conf->GetCoords(), conf->GetCoords() + 3 * mol.GetMaxAtomIdx());
  // Scaling is about the origin, not the centroid, so a stretched copy is also displaced.
  for (float& v : xyz)
    v *= scale;
  conf->SetCoords(xyz.data());
  // The motion is applied after scaling, so a scale of 1 gives a pure rigid copy of conformer 0.
  Motion(degrees, 1.5f).Transform(*conf);
}

// Returns a copy with every z set to 0, making the molecule planar; tests below rely on such a
// copy being refused as a reference ("Reference molecule has no coordinates.") and giving no score
// as a database molecule.
KTChem::KTMol Flattened(const KTChem::KTMol& mol) {
  KTChem::KTMol flat(mol);
  std::vector<float> xyz(flat.GetCoords(), flat.GetCoords() + 3 * flat.GetMaxAtomIdx());
  // Starting at index 2 and stepping by 3 visits z of atoms 0, 1, 2, and so on.
  for (std::size_t i = 2; i < xyz.size(); i += 3)
    xyz[i] = 0.0f;
  flat.SetCoords(xyz.data());
  return flat;
}

// Drains the iterator that Overlay returns, keeping its order, which is the rank order the tests
// check.
std::vector<KTTESKResult> Collect(KTSystem::KTIterBase<KTTESKResult>* hits) {
  std::vector<KTTESKResult> all;
  for (KTSystem::KTIter<KTTESKResult> it(hits); it; ++it)
    all.push_back(*it);
  return all;
}

// The title of the database molecule a hit came from ("abc" for "abc_3").
std::string MolTitle(const KTTESKResult& hit) {
  const std::string& title = hit.GetOverlayConf().GetTitle();
  // If the title has no underscore, rfind gives npos and substr returns the whole title; "a_b_1"
  // gives "a_b".
  return title.substr(0, title.rfind('_'));
}

std::vector<std::string> MolTitles(const std::vector<KTTESKResult>& hits) {
  std::vector<std::string> titles;
  for (const KTTESKResult& hit : hits)
    titles.push_back(MolTitle(hit));
  return titles;
}

// The score tags of one conformer, in the order written (input SD data from
// the file is left out).
std::vector<std::string> ScoreTags(const KTChem::KTConfBase& conf) {
  // Any SD item outside the two tag lists, such as the "id" item read from the file, is skipped;
  // the result keeps the conformer's own order.
  std::set<std::string> known(kShapeTags.begin(), kShapeTags.end());
  known.insert(kColorTags.begin(), kColorTags.end());
  std::vector<std::string> tags;
  for (const auto& item : conf.GetSDData())
    if (known.count(item.first))
      tags.push_back(item.first);
  return tags;
}

// Parses the first item with this tag. A missing tag records a non-fatal failure and returns NaN,
// so any comparison made with it also fails.
double SDNumber(const KTChem::KTConfBase& conf, const std::string& tag) {
  for (const auto& item : conf.GetSDData())
    if (item.first == tag)
      return std::stod(item.second);
  ADD_FAILURE() << "no SD data " << tag;
  return NAN;
}

// Pairs atoms of a and b by index and skips atomic numbers below 2 (hydrogen and number 0); b must
// have an atom with each index a has.
double HeavyAtomRMSD(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b) {
  double sum = 0.0;
  unsigned n = 0;
  for (const KTChem::KTAtomBase* atom : a.GetAtoms()) {
    if (atom->GetAtomicNum() < 2)
      continue;
    float p[3], q[3];
    a.GetCoords(atom, p);
    b.GetCoords(b.GetAtom(atom->GetIdx()), q);
    // Squared distance of one atom pair; the root of the mean is taken at the end.
    sum += (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
    ++n;
  }
  return std::sqrt(sum / n);
}

// A cutoff on shape Tanimoto. CreateCopy lets the options keep their own copy, so later cutoffs
// added to one options object stay out of its copies.
class ShapeTanimotoAtLeast : public KTSystem::KTUnaryPredicate<KTBestOverlayScore> {
public:
  explicit ShapeTanimotoAtLeast(float limit) : limit_(limit) {}
  bool operator()(const KTBestOverlayScore& s) const override { return s.GetShapeTanimoto() >= limit_; }
  ShapeTanimotoAtLeast* CreateCopy() const override { return new ShapeTanimotoAtLeast(*this); }

private:
  float limit_;
};

// Identity rotation plus a translation along x alone, so a hit built from this score sits exactly
// `shift` away in x from its source conformer, with y and z unchanged.
KTBestOverlayScore ScoreWithShift(float shift) {
  KTBestOverlayScore score;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {shift, 0, 0};
  score.SetRotMatrix(identity);
  score.SetTranslation(t);
  return score;
}

} // namespace

// The formats follow printf's fixed, exponent and general forms; 1e30 prints the exact binary
// value of the double. An unknown format letter or a negative precision gives an empty string and
// one error report each, so two in total.
TEST(KTNumberToString, FixedScientificAndGeneralForms) {
  EXPECT_EQ(KTSystem::KTNumberToString(3.0, 'f', 6), "3.000000");
  EXPECT_EQ(KTSystem::KTNumberToString(-0.12345678, 'f', 6), "-0.123457");
  EXPECT_EQ(KTSystem::KTNumberToString(1e-9, 'f', 6), "0.000000");
  EXPECT_EQ(KTSystem::KTNumberToString(1e30, 'f', 1), "1000000000000000019884624838656.0");
  EXPECT_EQ(KTSystem::KTNumberToString(1234.5, 'e', 2), "1.23e+03");
  EXPECT_EQ(KTSystem::KTNumberToString(0.5, 'g', 3), "0.5");
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTSystem::KTNumberToString(1.0, 'x', 6), "");
  EXPECT_EQ(KTSystem::KTNumberToString(1.0, 'f', -1), "");
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 2u) << reports.All();
}

// Checks the defaults, setting a nested overlay parameter through the outer options, cutoffs, and
// that copies share no state with the original.
TEST(KTTESKOptions, DefaultsNestedOverlayOptionsAndDeepCopies) {
  KTTESKOptions options;
  EXPECT_EQ(options.GetTitle(), "TESK Options");
  EXPECT_FALSE(options.GetUseMaxHits());
  EXPECT_TRUE(options.GetPerformPrep());
  EXPECT_EQ(options.GetMaxHits(), 500u);
  EXPECT_EQ(options.GetNumBestHits(), 500u);
  EXPECT_EQ(options.GetConfsPerHit(), 1u);
  EXPECT_NE(dynamic_cast<const KTHighestTanimotoCombo*>(&options.GetRankPredicate()), nullptr);
  // Five parameters of its own plus one nested set of options (the overlay options reached by
  // "-maxSteps").
  EXPECT_EQ(options.GetParameters().size(), 5u);
  ASSERT_EQ(options.GetNestedOptions().size(), 1u);
  EXPECT_TRUE(options.SetFromString("-maxSteps", "17")) << "overlay parameters are set by name here";
  EXPECT_EQ(options.GetOverlayOptions().GetMaxSteps(), 17u);
  {
    KTTest::CapturedReports reports;
    // Zero is refused for both ConfsPerHit and MaxHits, the stored value stays, and the errors
    // stay inside this block.
    EXPECT_FALSE(options.SetConfsPerHit(0));
    EXPECT_FALSE(options.SetMaxHits(0));
    EXPECT_EQ(options.GetConfsPerHit(), 1u);
  }
  // NumBestHits accepts 0; the hit-limit test shows that this yields no hits at all.
  EXPECT_TRUE(options.SetNumBestHits(0));

  KTBestOverlayScore good, poor;
  good.SetShapeTanimoto(0.8f);
  poor.SetShapeTanimoto(0.4f);
  // With no cutoff added, every score passes.
  EXPECT_TRUE(options.MeetsCutoff(poor)) << "no cutoffs accept everything";
  options.AddCutoff(ShapeTanimotoAtLeast(0.5f));
  EXPECT_TRUE(options.MeetsCutoff(good));
  EXPECT_FALSE(options.MeetsCutoff(poor));

  KTOverlayOptions shapeOnly;
  shapeOnly.SetOverlapFunc(KTExactShapeFunc());
  shapeOnly.SetMaxSteps(11);
  options.SetOverlayOptions(shapeOnly);
  // The copy and the assignment are taken after the 0.5 cutoff and the 11-step shape-only overlay
  // options are in place; the original is changed afterwards, so the loop proves both copies are
  // deep.
  const std::unique_ptr<KTTESKOptions> copy(options.CreateCopy());
  KTTESKOptions assigned;
  assigned = options;
  options.AddCutoff(ShapeTanimotoAtLeast(0.9f));
  options.SetRankPredicate(KTHighestComboScore());
  options.GetOverlayOptions().SetMaxSteps(3);
  for (const KTTESKOptions* other : {copy.get(), &assigned}) {
    EXPECT_TRUE(other->MeetsCutoff(good)) << "the later cutoff belongs to the original only";
    EXPECT_FALSE(other->MeetsCutoff(poor));
    EXPECT_NE(dynamic_cast<const KTHighestTanimotoCombo*>(&other->GetRankPredicate()), nullptr);
    EXPECT_NE(dynamic_cast<const KTExactShapeFunc*>(&other->GetOverlayOptions().GetOverlapFunc()), nullptr);
    EXPECT_EQ(other->GetOverlayOptions().GetMaxSteps(), 11u);
    // NumBestHits 0, set before copying, is carried over as well.
    EXPECT_EQ(other->GetNumBestHits(), 0u);
  }
  EXPECT_FALSE(options.MeetsCutoff(good));
  EXPECT_NE(dynamic_cast<const KTHighestComboScore*>(&options.GetRankPredicate()), nullptr);
  // GetUInt reads the nested overlay value back by name, so it sees the 3 set after the copies
  // were made.
  EXPECT_EQ(options.GetUInt("-maxSteps"), 3u);
}

// Builds a result directly from scores and checks the conformer it makes: title, position and SD
// tags.
TEST(KTTESKResult, BuildsMovedTitledAndTaggedConformers) {
  KTChem::KTMol mol = KTTest::ReadMolecules("cdk2.sdf", 1)[0];
  mol.SetTitle("abc");
  // mol now holds conformer 0 from the file and conformer 1, a moved copy.
  AddConformer(mol, 40.0);
  KTBestOverlayScore score = ScoreWithShift(2.0f);
  // FitConfIdx picks which conformer of mol the hit is built from; RefConfIdx is only recorded.
  score.SetFitConfIdx(1);
  score.SetRefConfIdx(4);
  score.SetOverlap(12.3456789f);
  score.SetShapeTanimoto(0.75f);
  score.SetFitSelfColor(-2.0f);
  score.SetColorScore(-1.5f);

  KTTESKResult result;
  ASSERT_TRUE(result.AddScore(score, mol)) << "the first score starts the result";
  const KTChem::KTGraphMol& conf = result.GetOverlayConf();
  // The title is the molecule title, "_", then FitConfIdx.
  EXPECT_EQ(conf.GetTitle(), "abc_1");
  const KTChem::KTAtomBase* atom = conf.GetAtoms()[3];
  float moved[3], original[3];
  conf.GetCoords(atom, moved);
  mol.GetConf(1)->GetCoords(mol.GetAtom(atom->GetIdx()), original);
  // The translation of 2 along x, with identity rotation, shows up exactly in x.
  EXPECT_FLOAT_EQ(moved[0], original[0] + 2.0f);
  EXPECT_FLOAT_EQ(moved[1], original[1]);
  // Numbers are written in fixed form with six decimals, so 12.3456789f rounds to "12.345679".
  EXPECT_EQ(KTChem::KTGetSDData(conf, "RefConfIdx"), "4.000000");
  EXPECT_EQ(KTChem::KTGetSDData(conf, "FitConfIdx"), "1.000000");
  EXPECT_EQ(KTChem::KTGetSDData(conf, "Overlap"), "12.345679");
  EXPECT_EQ(KTChem::KTGetSDData(conf, "FitSelfColor"), "-2.000000");
  EXPECT_EQ(KTChem::KTGetSDData(conf, "ColorScore"), "-1.500000");
  std::vector<std::string> all = kShapeTags;
  all.insert(all.end(), kColorTags.begin(), kColorTags.end());
  // A score with colour values set gets all ten tags, shape first.
  EXPECT_EQ(ScoreTags(conf.GetActive()), all);

  KTBestOverlayScore other = ScoreWithShift(-1.0f);
  other.SetFitConfIdx(0);
  // A second score on the same molecule adds a conformer to the same result, not a second hit.
  ASSERT_TRUE(result.AddScore(other, mol));
  const KTChem::KTMol& confs = result.GetOverlayConfs();
  ASSERT_EQ(confs.NumConfs(), 2u);
  // The first-added conformer, with Tanimoto 0.75 against an unset second score, stays the active
  // one.
  EXPECT_EQ(&confs.GetActive(), confs.GetConfs()[0]) << "the best conformer stays active";
  EXPECT_EQ(KTChem::KTGetSDData(confs, "FitConfIdx"), "1.000000");
  const KTChem::KTConfBase& added = *confs.GetConfs()[1];
  EXPECT_EQ(ScoreTags(added), kShapeTags) << "no colour tags for a fit without colour";
  EXPECT_EQ(SDNumber(added, "FitConfIdx"), 0.0);
  EXPECT_EQ(added.GetTitle(), "abc_0");
  // SD data read from the file stays on the conformer, ahead of the score tags.
  EXPECT_EQ(added.GetSDData().front().first, "id") << "the conformer's own SD data from the file stays";
  added.GetCoords(confs.GetAtom(atom->GetIdx()), moved);
  mol.GetConf(0)->GetCoords(mol.GetAtom(atom->GetIdx()), original);
  EXPECT_FLOAT_EQ(moved[0], original[0] - 1.0f);

  // Copied before the failing calls, to show the copy is unaffected by later calls on the result.
  KTTESKResult copy = result;
  KTBestOverlayScore missing = ScoreWithShift(0.0f);
  missing.SetFitConfIdx(7);
  KTTest::CapturedReports reports;
  // Conformer 7 does not exist in a two-conformer molecule: both calls return false and report,
  // and the result keeps its two conformers.
  EXPECT_FALSE(result.AddScore(missing, mol));
  EXPECT_FALSE(KTTESKResult().InitConf(missing, mol));
  EXPECT_TRUE(reports.Contains("KTTESKResult::AddScore: molecule \"abc\" has no conformer 7")) << reports.All();
  EXPECT_TRUE(reports.Contains("KTTESKResult::InitConf: molecule \"abc\" has no conformer 7")) << reports.All();
  EXPECT_EQ(result.GetOverlayConfs().NumConfs(), 2u);
  EXPECT_EQ(copy.GetOverlayConf().GetTitle(), "abc_1");
}

// The default options score with colour; every database molecule must come back once, ranked by
// TanimotoCombo.
TEST(KTTESK, DefaultScreenRanksEveryMoleculeBestFirst) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 6);
  KTTESK tesk(FastOptions(false));
  // AddMolecule returns the index the molecule gets in the database, counting from 0.
  for (std::size_t i = 0; i < ligands.size(); ++i)
    EXPECT_EQ(tesk.AddMolecule(ligands[i]), i);
  const std::vector<KTTESKResult> hits = Collect(tesk.Overlay(ligands[2]));
  ASSERT_EQ(hits.size(), 6u);
  const std::vector<std::string> titles = MolTitles(hits);
  // Six distinct titles from six hits means one hit per molecule.
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), 6u);

  // The reference is itself in the database, so it must rank first, as conformer 0.
  EXPECT_EQ(hits[0].GetOverlayConf().GetTitle(), ligands[2].GetTitle() + "_0");
  EXPECT_GT(hits[0].GetScore().GetShapeTanimoto(), 0.95f);
  // The prepared form of the same ligand; the hit's heavy atoms are matched to it by index.
  const KTChem::KTMol self = KTTest::PreparedMolecules("cdk2.sdf", 3)[2];
  EXPECT_LT(HeavyAtomRMSD(hits[0].GetOverlayConf(), self), 0.5) << "the hit is moved onto the reference";

  // An optional minus, digits, a point and exactly six decimals, as the formatter writes them.
  const std::regex sixDecimals("-?[0-9]+\\.[0-9]{6}");
  std::vector<std::string> all = kShapeTags;
  all.insert(all.end(), kColorTags.begin(), kColorTags.end());
  for (std::size_t k = 0; k < hits.size(); ++k) {
    const KTTESKResult& hit = hits[k];
    if (k > 0) {
      // Ranking is non-increasing in TanimotoCombo, the default rank predicate.
      EXPECT_GE(hits[k - 1].GetScore().GetTanimotoCombo(), hit.GetScore().GetTanimotoCombo());
    }
    // ConfsPerHit defaults to 1.
    EXPECT_EQ(hit.GetOverlayConfs().NumConfs(), 1u);
    const KTChem::KTConfBase& conf = hit.GetOverlayConf().GetActive();
    EXPECT_EQ(ScoreTags(conf), all) << "colour scores are written when the fit has colour";
    for (const auto& item : conf.GetSDData()) {
      if (std::count(all.begin(), all.end(), item.first)) {
        EXPECT_TRUE(std::regex_match(item.second, sixDecimals)) << item.first << " " << item.second;
      }
    }
    // 5e-7 is half of the last written decimal, the most that six-decimal rounding can lose.
    EXPECT_NEAR(SDNumber(conf, "ShapeTanimoto"), hit.GetScore().GetShapeTanimoto(), 5e-7);
    EXPECT_NEAR(SDNumber(conf, "ColorTanimoto"), hit.GetScore().GetColorTanimoto(), 5e-7);
  }
}

// Each case changes one option on fresh shape-only options and checks which database titles come
// back.
TEST(KTTESK, HitLimitsAndCutoffs) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 10);
  std::vector<std::string> titles;
  for (const KTChem::KTMol& mol : ligands)
    titles.push_back(mol.GetTitle());
  struct Case {
    const char* what;
    std::function<void(KTTESKOptions&)> configure;
    std::set<std::string> expected;
  };
  const std::set<std::string> everyone(titles.begin(), titles.end());
  const Case cases[] = {
      {"defaults", [](KTTESKOptions&) {}, everyone},
      {"no hits wanted", [](KTTESKOptions& o) { o.SetNumBestHits(0); }, {}},
      {"maxHits alone limits nothing", [](KTTESKOptions& o) { o.SetMaxHits(2); }, everyone},
      {"the scan stops after two candidates",
       [](KTTESKOptions& o) {
         // With UseMaxHits, the scan stops after the first two database molecules, so the hits are
         // titles 0 and 1, not the two best.
         o.SetUseMaxHits(true);
         o.SetMaxHits(2);
       },
       {titles[0], titles[1]}},
      {"a cutoff refusing all", [](KTTESKOptions& o) { o.AddCutoff(ShapeTanimotoAtLeast(2.0f)); }, {}},
      {"a cutoff keeping the reference", [](KTTESKOptions& o) { o.AddCutoff(ShapeTanimotoAtLeast(0.95f)); },
       {titles[0]}},
  };
  for (const Case& c : cases) {
    // Fresh options each time, because configure changes the object it is given.
    KTTESKOptions options = FastOptions(true);
    c.configure(options);
    KTTESK tesk(options);
    for (const KTChem::KTMol& mol : ligands)
      tesk.AddMolecule(mol);
    const std::vector<std::string> got = MolTitles(Collect(tesk.Overlay(ligands[0])));
    // The size check catches duplicate titles that the set comparison would hide.
    EXPECT_EQ(got.size(), c.expected.size()) << c.what;
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << c.what;
  }

  KTTESKOptions three = FastOptions(true);
  three.SetNumBestHits(3);
  // best3 and all differ only in NumBestHits, so best3 must give the first three of the full
  // ranking, in the same order.
  KTTESK best3(three), all(FastOptions(true));
  for (const KTChem::KTMol& mol : ligands) {
    best3.AddMolecule(mol);
    all.AddMolecule(mol);
  }
  std::vector<std::string> top = MolTitles(Collect(all.Overlay(ligands[0])));
  top.resize(3);
  EXPECT_EQ(MolTitles(Collect(best3.Overlay(ligands[0]))), top) << "the best three, in rank order";
}

// Checks that one hit carries several distinct conformers, best first, each placed by its own
// transform.
TEST(KTTESK, ConformersPerHitAreDistinctBestFirstAndMoved) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 2);
  // "abc": the reference ligand with four stretched conformers and, as
  // conformer 3, a rigidly moved copy that must win.
  KTChem::KTMol abc(ligands[0]);
  abc.SetTitle("abc");
  // Adds conformers 1 to 4 at 25, 50, 75 and 100 degrees; only conformer 3 is unscaled.
  for (unsigned c = 1; c < 5; ++c)
    AddConformer(abc, 25.0 * c, c == 3 ? 1.0f : 1.25f);
  // Stretching the molecule's coordinates after the conformers were added leaves conformer 3 as
  // the one unstretched, rigid copy. Each added conformer copied the unstretched conformer 0, so
  // doing this first would have stretched them all.
  std::vector<float> stretched(abc.GetCoords(), abc.GetCoords() + 3 * abc.GetMaxAtomIdx());
  for (float& v : stretched)
    v *= 1.25f;
  abc.SetCoords(stretched.data());
  KTChem::KTMol two(ligands[1]);
  two.SetTitle("two");
  AddConformer(two, 60.0);

  KTTESKOptions options = FastOptions(true);
  options.SetConfsPerHit(3);
  KTTESK tesk(options);
  // "two" goes in first, so ranking, not database order, puts "abc" ahead of it.
  tesk.AddMolecule(two);
  tesk.AddMolecule(abc);
  const std::vector<KTTESKResult> hits = Collect(tesk.Overlay(ligands[0]));
  ASSERT_EQ(hits.size(), 2u);
  ASSERT_EQ(MolTitles(hits), (std::vector<std::string>{"abc", "two"}));

  EXPECT_EQ(hits[0].GetOverlayConf().GetTitle(), "abc_3");
  EXPECT_EQ(hits[0].GetScore().GetFitConfIdx(), 3u);
  // Five conformers are capped at ConfsPerHit = 3.
  EXPECT_EQ(hits[0].GetOverlayConfs().NumConfs(), 3u);
  EXPECT_EQ(hits[1].GetOverlayConfs().NumConfs(), 2u) << "a molecule with two conformers gives two";

  // Each returned conformer, scored where it was put, must give the overlap
  // written on it: the right conformer was moved by its own transform.
  KTOverlapPrep shapePrep;
  // Shape-only preparation matches the shape-only screen, so the check scores the same Gaussians.
  shapePrep.SetAssignColor(false);
  KTChem::KTGraphMol ref(ligands[0]);
  shapePrep.Prep(ref);
  KTExactShapeFunc check;
  ASSERT_TRUE(check.SetupRef(ref));
  for (const KTTESKResult& hit : hits) {
    KTChem::KTMol confs = hit.GetOverlayConfs();
    std::set<double> fitIdx;
    // Starts above any Tanimoto, so the first conformer always passes the best-first check.
    double previous = 2.0;
    for (KTChem::KTConfBase* conf : confs.GetConfs()) {
      EXPECT_EQ(ScoreTags(*conf), kShapeTags) << "shape-only screening writes shape tags only";
      fitIdx.insert(SDNumber(*conf, "FitConfIdx"));
      const double tanimoto = SDNumber(*conf, "ShapeTanimoto");
      EXPECT_LE(tanimoto, previous) << "best first";
      previous = tanimoto;
      // Makes this conformer active, so the graph view built from confs scores it.
      confs.SetActive(conf);
      KTOverlapResults again;
      ASSERT_TRUE(check.Overlap(KTChem::KTGraphMol(confs), again));
      const double overlap = SDNumber(*conf, "Overlap");
      // Tolerance relative to the written overlap: 1e-3 of it.
      EXPECT_NEAR(again.GetOverlap(), overlap, 1e-3 * overlap) << confs.GetTitle() << " " << conf->GetTitle();
    }
    // As many distinct FitConfIdx values as conformers means no conformer is returned twice.
    EXPECT_EQ(fitIdx.size(), confs.NumConfs()) << "all distinct conformers";
    for (const KTChem::KTAtomBase* atom : confs.GetAtoms())
      EXPECT_NE(atom->GetAtomicNum(), 0u) << "no colour atoms without a colour function";
  }
}

// "c", "a" and "b" are identical copies of ligand 1 and tie, so they must keep the order they were
// added in, behind the reference copy "self".
TEST(KTTESK, EqualCandidatesKeepDatabaseOrder) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 2);
  KTTESK tesk(FastOptions(true));
  for (const char* title : {"c", "a", "self", "b"}) {
    KTChem::KTMol mol(ligands[std::string(title) == "self" ? 0 : 1]);
    mol.SetTitle(title);
    tesk.AddMolecule(mol);
  }
  const std::vector<KTTESKResult> hits = Collect(tesk.Overlay(ligands[0]));
  EXPECT_EQ(MolTitles(hits), (std::vector<std::string>{"self", "c", "a", "b"}));
  EXPECT_EQ(hits[1].GetScore().GetTanimotoCombo(), hits[3].GetScore().GetTanimotoCombo());
}

// A two-conformer reference is screened once per reference conformer, and each pass gives its own
// hits.
TEST(KTTESK, MultiConformerReferenceScansOncePerConformer) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 3);
  KTChem::KTMol ref(ligands[0]);
  AddConformer(ref, 90.0);
  KTChem::KTMol twoConfs(ligands[2]);
  AddConformer(twoConfs, 45.0);

  KTTESKOptions options = FastOptions(true);
  options.SetConfsPerHit(2);
  KTTESK tesk(options);
  tesk.AddMolecule(ligands[0]);
  tesk.AddMolecule(ligands[1]);
  tesk.AddMolecule(twoConfs);
  const std::vector<KTTESKResult> hits = Collect(tesk.Overlay(ref));
  // 2 reference conformers times 3 database molecules gives 6 hits.
  ASSERT_EQ(hits.size(), 6u);
  std::map<unsigned, std::set<std::string>> byRef;
  for (const KTTESKResult& hit : hits) {
    const unsigned refIdx = hit.GetScore().GetRefConfIdx();
    byRef[refIdx].insert(MolTitle(hit));
    // Every conformer of a hit, not just the best one, records the reference conformer it was
    // scored against.
    for (const KTChem::KTConfBase* conf : hit.GetOverlayConfs().GetConfs())
      EXPECT_EQ(SDNumber(*conf, "RefConfIdx"), refIdx) << "extra conformers were scored on the same reference";
  }
  ASSERT_EQ(byRef.size(), 2u);
  EXPECT_EQ(byRef[0].size(), 3u);
  EXPECT_EQ(byRef[1].size(), 3u);

  KTTESKOptions limited = FastOptions(true);
  // The hit limit of 2 is reached during reference conformer 0, so conformer 1 is never scanned.
  limited.SetUseMaxHits(true);
  limited.SetMaxHits(2);
  KTTESK stopped(limited);
  for (const KTChem::KTMol& mol : ligands)
    stopped.AddMolecule(mol);
  const std::vector<KTTESKResult> first = Collect(stopped.Overlay(ref));
  ASSERT_EQ(first.size(), 2u) << "the hit limit also ends the loop over reference conformers";
  for (const KTTESKResult& hit : first)
    EXPECT_EQ(hit.GetScore().GetRefConfIdx(), 0u);

  // A reference conformer that cannot be set up is passed over.
  KTChem::KTMol flatFirst(Flattened(ligands[0]));
  // flatFirst has a planar conformer 0 and a normal conformer 1, so only conformer 1 yields hits,
  // 3 of them from tesk's database.
  flatFirst.NewConf(ligands[0]);
  KTTest::CapturedReports reports;
  const std::vector<KTTESKResult> second = Collect(tesk.Overlay(flatFirst));
  EXPECT_TRUE(reports.Contains("Reference molecule has no coordinates.")) << reports.All();
  ASSERT_EQ(second.size(), 3u);
  for (const KTTESKResult& hit : second)
    EXPECT_EQ(hit.GetScore().GetRefConfIdx(), 1u);
}

// A molecule that gives no score used to end the scan: every later molecule
// was silently dropped.
TEST(KTTESK, MoleculeWithoutCoordinatesIsReportedAndSkipped) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 5);
  KTTESK tesk(FastOptions(true));
  for (std::size_t i = 0; i < ligands.size(); ++i)
    tesk.AddMolecule(i == 2 ? Flattened(ligands[i]) : ligands[i]);
  const std::string flatTitle = ligands[2].GetTitle();
  const std::string message = "KTTESK::Overlay: database molecule 2 \"" + flatTitle + "\" gave no overlay score";

  KTChem::KTMol twoRefConfs(ligands[0]);
  AddConformer(twoRefConfs, 30.0);
  // Run once with a single-conformer graph view and once with a two-conformer reference; the
  // warning must still appear once.
  for (const bool multiRef : {false, true}) {
    KTTest::CapturedReports reports;
    const std::vector<std::string> got = MolTitles(
        Collect(multiRef ? tesk.Overlay(twoRefConfs) : tesk.Overlay(KTChem::KTGraphMol(ligands[0]))));
    std::size_t warned = 0;
    for (const auto& report : reports.Reports())
      warned += report.level == KTSystem::KTErrorLevel::Warning &&
                report.message.find(message) != std::string::npos;
    EXPECT_EQ(warned, 1u) << "once per molecule, also over two reference conformers\n" << reports.All();
    const std::set<std::string> titles(got.begin(), got.end());
    EXPECT_EQ(titles.count(flatTitle), 0u);
    // Molecules after the failing one must still be screened.
    for (std::size_t i : {0, 1, 3, 4})
      EXPECT_EQ(titles.count(ligands[i].GetTitle()), 1u) << "molecule " << i << " is screened";
  }
}

TEST(KTTESK, DatabasesFromStreamsAndPreparedMolecules) {
  KTTESK tesk(FastOptions(true));
  {
    KTChem::ktmolistream in;
    ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
    // SetDatabase reads every molecule in the stream, 47 for this file.
    EXPECT_TRUE(tesk.SetDatabase(in));
    EXPECT_EQ(tesk.NumMolecules(), 47u);
  }
  {
    KTTest::CapturedReports reports;
    KTChem::ktmolistream closed;
    // An unopened stream fails and leaves the earlier database in place.
    EXPECT_FALSE(tesk.SetDatabase(closed));
    EXPECT_EQ(tesk.NumMolecules(), 47u) << "a failed read keeps the database";
  }
  {
    KTChem::ktmolistream in;
    ASSERT_TRUE(in.open(KTTest::DataFile("drugs.sdf")));
    KTChem::KTMolDatabase db;
    ASSERT_TRUE(db.Open(in));
    EXPECT_TRUE(tesk.SetDatabase(db));
    EXPECT_EQ(tesk.NumMolecules(), 39u) << "the database is replaced, not extended";
  }
  // After ClearMolecules, Overlay yields an empty iterator.
  tesk.ClearMolecules();
  EXPECT_EQ(tesk.NumMolecules(), 0u);
  const KTChem::KTMol ref = KTTest::ReadMolecules("cdk2.sdf", 1)[0];
  EXPECT_EQ(Collect(tesk.Overlay(ref)).size(), 0u);

  // Preparing inside the driver and preparing beforehand must agree.
  KTTESKOptions asGiven = FastOptions(false);
  asGiven.SetPerformPrep(false);
  KTTESK raw(FastOptions(false)), prepared(asGiven);
  for (const KTChem::KTMol& mol : KTTest::ReadMolecules("cdk2.sdf", 4))
    raw.AddMolecule(mol);
  for (const KTChem::KTMol& mol : KTTest::PreparedMolecules("cdk2.sdf", 4))
    prepared.AddMolecule(mol);
  const std::vector<KTTESKResult> a = Collect(raw.Overlay(ref));
  const std::vector<KTTESKResult> b = Collect(prepared.Overlay(KTTest::PreparedMolecules("cdk2.sdf", 1)[0]));
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(MolTitles(a), MolTitles(b));
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Exact equality: the two preparations must yield the same molecules and scores, not merely
    // close ones.
    EXPECT_EQ(a[k].GetScore().GetTanimotoCombo(), b[k].GetScore().GetTanimotoCombo());
    EXPECT_EQ(a[k].GetOverlayConf().NumAtoms(), b[k].GetOverlayConf().NumAtoms());
  }
}

// Checks a shape query and a density grid as references, and references that yield no hits.
TEST(KTTESK, QueryGridAndUnusableReferences) {
  const std::vector<KTChem::KTMol> prepared = KTTest::PreparedMolecules("cdk2.sdf", 4);
  KTTESK tesk(FastOptions(false));
  for (const KTChem::KTMol& mol : KTTest::ReadMolecules("cdk2.sdf", 4))
    tesk.AddMolecule(mol);

  KTShapeQuery query;
  // The query is built from prepared ligand 1, so that ligand should rank first with a
  // near-perfect shape Tanimoto.
  query.SetMolecule(prepared[1]);
  const std::vector<KTTESKResult> fromQuery = Collect(tesk.Overlay(query));
  ASSERT_EQ(fromQuery.size(), 4u);
  EXPECT_EQ(MolTitle(fromQuery[0]), prepared[1].GetTitle());
  EXPECT_GT(fromQuery[0].GetScore().GetShapeTanimoto(), 0.95f);

  // A 9x9x9 grid with a short line of unit density set along the first index.
  KTSystem::KTScalarGrid density(9, 9, 9, 1.0f, -4.0f, -4.0f, -4.0f);
  for (unsigned i = 2; i < 7; ++i)
    density.SetValue(i, 4, 4, 1.0f);
  // The default overlap function, with colour, accepts a grid reference and scores all four
  // molecules.
  EXPECT_EQ(Collect(tesk.Overlay(density)).size(), 4u);

  KTTest::CapturedReports reports;
  // An empty query, and a planar reference that is reported, both give no hits.
  EXPECT_EQ(Collect(tesk.Overlay(KTShapeQuery())).size(), 0u);
  EXPECT_EQ(Collect(tesk.Overlay(KTChem::KTGraphMol(Flattened(prepared[0])))).size(), 0u);
  EXPECT_TRUE(reports.Contains("Reference molecule has no coordinates.")) << reports.All();
  KTTESK shapeOnly(FastOptions(true));
  shapeOnly.AddMolecule(prepared[0]);
  EXPECT_EQ(Collect(shapeOnly.Overlay(density)).size(), 0u) << "the exact shape function takes no grid";
}

// KTTESKOverlay must find about the same best Tanimoto whether each side is a multi-conformer
// molecule or a single-conformer view.
TEST(KTTESKOverlay, EveryArgumentFormGivesTheBestHit) {
  const std::vector<KTChem::KTMol> ligands = KTTest::ReadMolecules("cdk2.sdf", 2);
  KTChem::KTMol movedFit(ligands[1]);
  // The fit is moved before its second conformer is added, so both of its conformers are displaced
  // from the crystal pose.
  Motion(70.0, 2.0f).Transform(movedFit);
  AddConformer(movedFit, 120.0);
  const KTChem::KTGraphMol refSingle(ligands[0]), fitSingle(movedFit);
  const KTTESKOptions options = FastOptions(true);

  struct Case {
    const char* what;
    std::function<bool(KTTESKResult&)> run;
    // Number of fit conformers in the case; FitConfIdx must lie below it.
    unsigned fitConfs;
  };
  const Case cases[] = {
      {"multi, multi", [&](KTTESKResult& r) { return KTTESKOverlay(r, ligands[0], movedFit, options); }, 2},
      {"single, multi", [&](KTTESKResult& r) { return KTTESKOverlay(r, refSingle, movedFit, options); }, 2},
      {"single, single", [&](KTTESKResult& r) { return KTTESKOverlay(r, refSingle, fitSingle, options); }, 1},
  };
  KTTESKResult reference;
  // The unmoved pair gives the Tanimoto that each moved case must come within 0.05 of.
  ASSERT_TRUE(KTTESKOverlay(reference, ligands[0], ligands[1], options));
  for (const Case& c : cases) {
    KTTESKResult result;
    ASSERT_TRUE(c.run(result)) << c.what;
    EXPECT_EQ(MolTitle(result), ligands[1].GetTitle()) << c.what;
    EXPECT_LT(result.GetScore().GetFitConfIdx(), c.fitConfs) << c.what;
    EXPECT_NEAR(result.GetScore().GetShapeTanimoto(), reference.GetScore().GetShapeTanimoto(), 0.05) << c.what;
  }

  // A failed overlay returns false, reports, and leaves the result it was given as it was.
  KTTESKResult untouched = reference;
  KTTest::CapturedReports reports;
  EXPECT_FALSE(KTTESKOverlay(untouched, refSingle, KTChem::KTGraphMol(Flattened(ligands[1])), options));
  EXPECT_EQ(untouched.GetOverlayConf().GetTitle(), reference.GetOverlayConf().GetTitle());
  EXPECT_TRUE(reports.Contains("gave no overlay score")) << reports.All();
}
