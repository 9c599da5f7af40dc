/*
 * Tests the start generators for shape overlays. A reference is set up first with SetupRef, then
 * Setup aligns each fit by appending to a KTTrans and returns its symmetry class, and GetStarts
 * then writes seven values per start: four quaternion components followed by three translation
 * components. The helpers read molecules from drugs.sdf, put references into their inertial frame,
 * and check a start array against an expected quaternion set repeated at each translation point.
 */
#include "TestSupport.h"

#include "ktshape/moi.h"
#include "ktshape/starts.h"
#include "platform/chem/Geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace KTShape;
using KTChem::KTGraphMol;
using KTChem::KTMolBase;
using KTChem::KTTrans;

namespace {

using Quat = std::array<double, 4>;

// The stored quarter-turn components.
constexpr double a = 0.7071067818211392, b = 0.7071067805519557, c = -0.7071067792827723,
                 d = 0.7071067830903228, e = 0.7071067780135887, f = 0.7071067843595062,
                 g = 0.7071067856286897, h = 0.7071067767444054;

// The set the tests expect when both reference and fit are AllDistinct. Starts are compared with
// EXPECT_EQ, so these components must match the stored values bit for bit.
const std::vector<Quat> kZFour = {{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, -1, 0}, {0, -1, 0, 0}};
// Expected when either side is NotDetermined, FirstTwoEqual or AllEqual, provided neither side is
// LastTwoEqual.
const std::vector<Quat> kZEight = {{1, 0, 0, 0},  {a, 0, 0, b},   {0, 0, 0, 1},  {c, 0, 0, d},
                                   {0, 0, -1, 0}, {0, -e, -f, 0}, {0, -1, 0, 0}, {0, -g, h, 0}};
// Expected whenever either side is LastTwoEqual, even when the other side is FirstTwoEqual.
const std::vector<Quat> kXEight = {{1, 0, 0, 0},  {a, b, 0, 0},  {0, 1, 0, 0}, {c, d, 0, 0},
                                   {0, 0, -1, 0}, {0, 0, -f, e}, {0, 0, 0, 1}, {0, 0, h, g}};

// Asymmetric drugs (class 0 at the default threshold) of 10 and 30 heavy
// atoms.
KTGraphMol Drug(const std::string& title) {
  // The whole file is read on every call, and the first molecule with a matching title is
  // returned.
  for (KTChem::KTMol& mol : KTTest::ReadMolecules("drugs.sdf"))
    if (mol.GetTitle() == title)
      return KTGraphMol(mol);
  // ADD_FAILURE does not abort, so an empty molecule is returned and the test fails later at its
  // own checks.
  ADD_FAILURE() << title << " not in drugs.sdf";
  return KTGraphMol();
}
// Ten heavy atoms, while Large has thirty; the KTSubteskStarts test asserts both counts.
KTGraphMol Small() { return Drug("amphetamine"); }
KTGraphMol Large() { return Drug("losartan"); }

// A reference as the overlay hands it over: in its inertial frame.
unsigned Orient(KTGraphMol& mol) {
  // The back transform is discarded: only the change to mol and the returned class are used. The
  // 0.15 matches the default symmetry threshold of KTInertialStarts.
  KTTrans back;
  return KTOrientByMomentsOfInertia(mol, back, 0.15);
}

// The buffer is sized from GetNumOfStarts. GetStarts is expected to return true exactly when there
// is at least one start, and false when there are none.
std::vector<double> ReadStarts(const KTStarts& starts) {
  std::vector<double> out(7 * starts.GetNumOfStarts());
  EXPECT_EQ(starts.GetStarts(out.data()), !out.empty());
  return out;
}

// Starts i*7.. hold quaternion set[i % n] at translation point i / n.
void ExpectStarts(const std::vector<double>& starts, const std::vector<Quat>& set,
                  const std::vector<double>& points, const std::string& what) {
  // For example, four quaternions and two points (six values) give 7 * 4 * 2 = 56 values.
  ASSERT_EQ(starts.size(), 7 * set.size() * (points.size() / 3)) << what;
  // The quaternion index cycles fastest: with a set of four, start 5 uses quaternion 1 at point 1.
  for (std::size_t i = 0; i < starts.size() / 7; ++i) {
    const double* s = &starts[7 * i];
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(s[k], set[i % set.size()][k]) << what << " start " << i;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(s[4 + k], points[3 * (i / set.size()) + k]) << what << " start " << i;
  }
}

// Counts atoms with atomic number 2 or more, which leaves out hydrogen and atoms with number 0.
unsigned CountHeavy(const KTMolBase& mol) {
  unsigned n = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    n += atom->GetAtomicNum() >= 2;
  return n;
}

// Selects the atoms with the first five indices.
class FirstFive : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  bool operator()(const KTChem::KTAtomBase& atom) const override { return atom.GetIdx() < 5; }
  // Returns a new instance, so a copied start generator owns a predicate of its own.
  FirstFive* CreateCopy() const override { return new FirstFive(*this); }
};

// The list begins at the origin, as the generators' translation lists do, so k selected atoms give
// 3 * (k + 1) values.
std::vector<double> AtomPoints(const KTMolBase& mol, bool (*select)(const KTChem::KTAtomBase&)) {
  std::vector<double> points = {0, 0, 0};
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    if (select(*atom)) {
      // Coordinates arrive as float and are widened to double by the insert.
      float p[3];
      mol.GetCoords(atom, p);
      points.insert(points.end(), p, p + 3);
    }
  return points;
}

} // namespace

// ------------------------------------------------------------------ inertial starts
TEST(KTInertialStarts, QuaternionSetFollowsBothSymmetries) {
  struct Case {
    unsigned ref, fit;
    const std::vector<Quat>* set;
  };
  // Each case pairs a reference class with a fit class and names the quaternion set expected for
  // the pair.
  const Case cases[] = {
      {KTSymmetryClass::AllDistinct, KTSymmetryClass::AllDistinct, &kZFour},
      {KTSymmetryClass::NotDetermined, KTSymmetryClass::AllDistinct, &kZEight},
      {KTSymmetryClass::AllDistinct, KTSymmetryClass::NotDetermined, &kZEight},
      {KTSymmetryClass::FirstTwoEqual, KTSymmetryClass::AllDistinct, &kZEight},
      {KTSymmetryClass::AllDistinct, KTSymmetryClass::AllEqual, &kZEight},
      {KTSymmetryClass::LastTwoEqual, KTSymmetryClass::AllDistinct, &kXEight},
      {KTSymmetryClass::FirstTwoEqual, KTSymmetryClass::LastTwoEqual, &kXEight},
  };
  for (const Case& k : cases) {
    KTInertialStarts starts;
    starts.SetupRef(k.ref);
    starts.SetFitSymmetry(k.fit);
    // The sentinel entry shows that GetInertialQuaternions appends to the vector rather than
    // replacing its contents.
    std::vector<KTChem::KTQuaternion> quaternions = {KTChem::KTQuaternion(9, 9, 9, 9)};
    starts.GetInertialQuaternions(quaternions);
    const std::string what = "ref " + std::to_string(k.ref) + " fit " + std::to_string(k.fit);
    ASSERT_EQ(quaternions.size(), k.set->size() + 1) << what << ": appended";
    for (std::size_t i = 0; i < k.set->size(); ++i)
      for (unsigned j = 0; j < 4; ++j)
        EXPECT_EQ(quaternions[i + 1][j], (*k.set)[i][j]) << what << " quaternion " << i;
  }
}

TEST(KTInertialStarts, AsymmetricPairGetsFourStartsAtTheOriginAfterTheFitsFrame) {
  KTGraphMol ref = Large();
  // The reference must be in its inertial frame before SetupRef, as the overlay hands it over.
  ASSERT_EQ(Orient(ref), KTSymmetryClass::AllDistinct);
  const KTGraphMol fit = Small();
  KTInertialStarts starts;
  // Before SetupRef the reference symmetry reads NotDetermined.
  EXPECT_EQ(starts.GetRefSymmetry(), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(starts.SetupRef(ref, KTSymmetryClass::AllDistinct));
  KTTrans moiTrans, expected;
  // Both transforms start with the same translation, so the check shows that Setup appends its two
  // elements after it, for a size of 3.
  moiTrans.Add(KTChem::KTTranslation(1, 1, 1));
  expected.Add(KTChem::KTTranslation(1, 1, 1));
  EXPECT_EQ(starts.Setup(fit, moiTrans), KTSymmetryClass::AllDistinct);
  // The expected elements come from the same moments-of-inertia call and are compared value by
  // value.
  KTGetMomentsOfInertiaTransform(expected, fit, 0.15);
  ASSERT_EQ(moiTrans.Size(), 3u) << "appended";
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned k = 0; k < moiTrans.GetElement(i)->NumValues(); ++k)
      EXPECT_EQ(moiTrans.GetElement(i)->values[k], expected.GetElement(i)->values[k]);
  EXPECT_EQ(starts.GetFitSymmetry(), KTSymmetryClass::AllDistinct);
  ExpectStarts(ReadStarts(starts), kZFour, {0, 0, 0}, "default");

  // A stricter threshold cannot make an asymmetric pair symmetric; a loose
  // one makes every radius equal and the fit a sphere.
  ASSERT_TRUE(starts.SetSymmetryThreshold(10.0));
  KTTrans ignored;
  EXPECT_EQ(starts.Setup(fit, ignored), KTSymmetryClass::AllEqual);
  ExpectStarts(ReadStarts(starts), kZEight, {0, 0, 0}, "loose threshold");
}

TEST(KTInertialStarts, StartsForEachTranslationPointAndNoneWithoutPoints) {
  const KTGraphMol fit = Small();
  KTInertialStarts starts;
  starts.SetupRef(KTSymmetryClass::AllDistinct);
  // Two points: the origin and one other, giving 4 * 2 = 8 starts.
  const std::vector<double> points = {0, 0, 0, 1.5, -2, 0.25};
  ASSERT_TRUE(starts.SetTranslations(points));
  KTTrans moiTrans;
  starts.Setup(fit, moiTrans);
  ExpectStarts(ReadStarts(starts), kZFour, points, "two points");

  // Clearing removes even the origin, so Setup still classifies the fit but produces zero starts.
  starts.ClearTranslations();
  moiTrans.Clear();
  EXPECT_EQ(starts.Setup(fit, moiTrans), KTSymmetryClass::AllDistinct);
  EXPECT_EQ(starts.GetNumOfStarts(), 0u);
  // The 42 sentinels show that GetStarts writes nothing when there are no starts.
  double untouched[7] = {42, 42, 42, 42, 42, 42, 42};
  EXPECT_FALSE(starts.GetStarts(untouched));
  EXPECT_EQ(untouched[0], 42);
}

TEST(KTInertialStarts, RefusesBadSettingsAndKeepsTheOldOnes) {
  KTTest::CapturedReports reports;
  KTInertialStarts starts;
  // Two values are not a whole point, and a NaN is refused; both refusals leave the origin-only
  // list in place.
  EXPECT_FALSE(starts.SetTranslations({1, 2}));
  EXPECT_FALSE(starts.SetTranslations({1, 2, std::nan("")}));
  EXPECT_EQ(starts.GetTranslations(), std::vector<double>({0, 0, 0}));
  EXPECT_FALSE(starts.SetSymmetryThreshold(-0.1));
  EXPECT_FALSE(starts.SetSymmetryThreshold(std::nan("")));
  EXPECT_EQ(starts.GetSymmetryThreshold(), 0.15);
  // Four errors are reported: two for translations and two for thresholds.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 4u) << reports.All();
  KTRandomStarts random;
  EXPECT_FALSE(random.SetMaxRandomTranslation(-1.0));
  EXPECT_EQ(random.GetMaxRandomTranslation(), 2.0);
  KTQuatStarts given;
  // A null array and an all-zero quaternion are both refused, and the start count stays 0.
  EXPECT_FALSE(given.SetStarts(nullptr, 2));
  const double zero[7] = {0, 0, 0, 0, 1, 2, 3};
  EXPECT_FALSE(given.SetStarts(zero, 1));
  EXPECT_EQ(given.GetNumOfStarts(), 0u);
  EXPECT_FALSE(given.GetStarts(nullptr));
  const double one[7] = {1, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(given.SetStarts(one, 1));
  // Reports are cleared so that the check below refers only to the null-buffer call made with one
  // stored start.
  reports.Clear();
  EXPECT_FALSE(given.GetStarts(nullptr));
  EXPECT_TRUE(reports.Contains("KTStarts::GetStarts"));
}

// ------------------------------------------------------------------ random starts
TEST(KTRandomStarts, SeededStartsRepeatAreUnitAndStayInBounds) {
  const KTGraphMol fit = Small();
  KTRandomStarts starts;
  // By default there are four random starts and the seed is 0.
  EXPECT_EQ(starts.GetNumRandomStarts(), 4u);
  EXPECT_EQ(starts.GetRandomSeed(), 0u);
  starts.SetRandomSeed(7);
  KTTrans first, second;
  EXPECT_EQ(starts.Setup(fit, first), KTSymmetryClass::AllDistinct);
  // Setup appends two alignment elements to the transform, as the other generators do.
  EXPECT_EQ(first.Size(), 2u) << "the fit is aligned as usual";
  const std::vector<double> once = ReadStarts(starts);
  starts.Setup(fit, second);
  // With the same seed, a second Setup reproduces the same starts exactly.
  EXPECT_EQ(ReadStarts(starts), once);
  ASSERT_EQ(once.size(), 28u);

  struct Case {
    unsigned seed, count;
    double maxShift;
  };
  // For each seed and count, every quaternion must be unit length and every translation component
  // within plus or minus maxShift.
  for (const Case& k : {Case{7, 4, 2.0}, Case{12345, 50, 0.5}}) {
    starts.SetRandomSeed(k.seed);
    starts.SetNumRandomStarts(k.count);
    ASSERT_TRUE(starts.SetMaxRandomTranslation(k.maxShift));
    KTTrans moiTrans;
    starts.Setup(fit, moiTrans);
    const std::vector<double> s = ReadStarts(starts);
    ASSERT_EQ(s.size(), 7u * k.count);
    for (unsigned i = 0; i < k.count; ++i) {
      const double* q = &s[7 * i];
      EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
      for (int j = 4; j < 7; ++j) {
        EXPECT_LE(std::fabs(q[j]), k.maxShift);
      }
    }
  }
  // Restores the first case's count and shift, changing only the seed.
  starts.SetRandomSeed(8);
  starts.SetNumRandomStarts(4);
  starts.SetMaxRandomTranslation(2.0);
  KTTrans moiTrans;
  starts.Setup(fit, moiTrans);
  EXPECT_NE(ReadStarts(starts), once) << "another seed, other starts";
}

// ------------------------------------------------------------------ points from the caller or the reference
TEST(KTCartesianStarts, StartsAtEachGivenPointInOrder) {
  const KTGraphMol fit = Small();
  KTCartesianStarts starts;
  // With no points given, GetStartPoints fails; the origin is not counted as a point.
  EXPECT_EQ(starts.GetNumStartPoints(), 0u);
  double out[9] = {};
  EXPECT_FALSE(starts.GetStartPoints(out)) << "the origin is no given point";
  starts.SetupRef(KTSymmetryClass::AllDistinct);
  KTTrans moiTrans;
  starts.Setup(fit, moiTrans);
  // Without points, the generator falls back to the four inertial starts at the origin.
  EXPECT_EQ(starts.GetNumOfStarts(), 4u) << "without points: the inertial starts";

  const double points[9] = {1, 2, 3, -4, 5, -6, 0.5, 0.25, 0.125};
  ASSERT_TRUE(starts.SetStartPoints(points, 3));
  EXPECT_EQ(starts.GetNumStartPoints(), 3u);
  ASSERT_TRUE(starts.GetStartPoints(out));
  EXPECT_EQ(std::vector<double>(out, out + 9), std::vector<double>(points, points + 9));
  moiTrans.Clear();
  starts.Setup(fit, moiTrans);
  // Only the given points are used, with no origin added: 3 points * 4 = 12 starts.
  ExpectStarts(ReadStarts(starts), kZFour, std::vector<double>(points, points + 9), "three points");

  // Copies are independent of the original.
  std::unique_ptr<KTCartesianStarts> copy(starts.CreateCopy());
  starts.ClearStartPoints();
  EXPECT_EQ(starts.GetNumStartPoints(), 0u);
  EXPECT_FALSE(starts.GetStartPoints(out));
  moiTrans.Clear();
  starts.Setup(fit, moiTrans);
  EXPECT_EQ(starts.GetNumOfStarts(), 0u);
  EXPECT_EQ(copy->GetNumStartPoints(), 3u);
  // The copy keeps both its three points and the twelve starts from the last Setup.
  EXPECT_EQ(copy->GetNumOfStarts(), 12u);
}

TEST(KTAtAtomStarts, StartsAtTheCentreAndAtEachSelectedReferenceAtom) {
  KTGraphMol ref = Large();
  Orient(ref);
  const KTGraphMol fit = Small();
  std::unique_ptr<KTAtAtomStarts> copy;
  {
    KTAtAtomStarts starts{FirstFive()};
    EXPECT_TRUE(starts.SetupRef(ref, KTSymmetryClass::AllDistinct));
    const std::vector<double> expected =
        AtomPoints(ref, [](const KTChem::KTAtomBase& atom) { return atom.GetIdx() < 5; });
    // 18 values: the origin plus five atoms.
    ASSERT_EQ(expected.size(), 18u);
    EXPECT_EQ(starts.GetTranslations(), expected);
    KTTrans moiTrans;
    starts.Setup(fit, moiTrans);
    ExpectStarts(ReadStarts(starts), kZFour, expected, "five atoms");
    copy.reset(starts.CreateCopy());
  }
  // The copy holds its own predicate.
  KTGraphMol other = Small();
  Orient(other);
  // FirstTwoEqual selects the eight-quaternion set: 6 points * 8 = 48 starts.
  EXPECT_TRUE(copy->SetupRef(other, KTSymmetryClass::FirstTwoEqual));
  EXPECT_EQ(copy->GetTranslations().size(), 18u);
  KTTrans moiTrans;
  copy->Setup(fit, moiTrans);
  EXPECT_EQ(copy->GetNumOfStarts(), 48u);

  // A grid or query reference passes only its symmetry: the points stay.
  copy->SetupRef(KTSymmetryClass::AllDistinct);
  EXPECT_EQ(copy->GetTranslations().size(), 18u);
}

TEST(KTSubteskStarts, TheSmallerMoleculeVisitsTheHeavyAtomsOfTheLarger) {
  KTGraphMol large = Large();
  Orient(large);
  KTGraphMol small = Small();
  ASSERT_EQ(CountHeavy(small), 10u);
  ASSERT_EQ(CountHeavy(large), 30u);
  auto heavy = [](const KTChem::KTAtomBase& atom) { return atom.GetAtomicNum() >= 2; };

  // A small fit: the inertial starts at the origin and each reference heavy
  // atom.
  KTSubteskStarts starts;
  // The small fit gets 31 points (the origin plus 30 heavy atoms), with four starts at each.
  EXPECT_TRUE(starts.SetupRef(large, KTSymmetryClass::AllDistinct));
  EXPECT_EQ(starts.GetRefHeavyAtomCount(), 30u);
  KTTrans moiTrans;
  EXPECT_EQ(starts.Setup(small, moiTrans), KTSymmetryClass::AllDistinct);
  ExpectStarts(ReadStarts(starts), kZFour, AtomPoints(large, heavy), "small fit");

  // A large fit: four starts at the origin, then four per fit heavy atom,
  // each bringing that atom onto the reference's centre.
  Orient(small);
  ASSERT_TRUE(starts.SetupRef(small, KTSymmetryClass::AllDistinct));
  const KTGraphMol fit = Large();
  moiTrans.Clear();
  EXPECT_EQ(starts.Setup(fit, moiTrans), KTSymmetryClass::AllDistinct);
  const std::vector<double> s = ReadStarts(starts);
  // Four starts at the origin, then four for each of the fit's 30 heavy atoms.
  ASSERT_EQ(s.size(), 7u * 4 * 31);
  // The copy is moved by the fit's alignment so that its atom coordinates are in the frame the
  // starts use.
  KTGraphMol moved(fit);
  moiTrans.Transform(moved);
  std::size_t i = 0;
  for (; i < 4; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(s[7 * i + 4 + k], 0.0);
  for (const KTChem::KTAtomBase* atom : moved.GetAtoms()) {
    if (!heavy(*atom))
      continue;
    for (std::size_t j = 0; j < 4; ++j, ++i) {
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s[7 * i + k], kZFour[j][k]);
      float p[3];
      moved.GetCoords(atom, p);
      double placed[3] = {p[0], p[1], p[2]};
      // Rotating the aligned atom and adding the start's translation must land on the origin; 1e-5
      // allows for float coordinates.
      KTChem::KTQuaternion(s[7 * i], s[7 * i + 1], s[7 * i + 2], s[7 * i + 3]).Rotate(placed);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(placed[k] + s[7 * i + 4 + k], 0.0, 1e-5) << "atom " << atom->GetIdx();
    }
  }

  // Without reference heavy atoms every fit counts as the smaller one.
  KTSubteskStarts none;
  // An empty reference has no heavy atoms, so only the origin is visited, giving four starts.
  none.SetupRef(KTGraphMol(), KTSymmetryClass::AllDistinct);
  moiTrans.Clear();
  none.Setup(fit, moiTrans);
  EXPECT_EQ(none.GetNumOfStarts(), 4u);
}

// ------------------------------------------------------------------ given and as-is starts
TEST(KTQuatStarts, GivenStartsComeBackUnchangedWhileTheFitIsAligned) {
  // Two starts, compared exactly below, so the values come back without normalisation, including
  // the second, non-unit quaternion.
  const double data[14] = {0.5, 0.5, -0.5, 0.5, 1.0, -2.0, 3.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.5};
  KTQuatStarts starts;
  ASSERT_TRUE(starts.SetStarts(data, 2));
  KTTrans moiTrans;
  EXPECT_EQ(starts.Setup(Small(), moiTrans), KTSymmetryClass::AllDistinct);
  // Setup still appends the usual two alignment elements even though the given starts are fixed.
  EXPECT_EQ(moiTrans.Size(), 2u);
  EXPECT_EQ(ReadStarts(starts), std::vector<double>(data, data + 14));
  std::unique_ptr<KTStarts> copy(starts.CreateCopy());
  starts.ClearStarts();
  EXPECT_EQ(starts.GetNumOfStarts(), 0u);
  EXPECT_EQ(copy->GetNumOfStarts(), 2u);
}

TEST(KTAsIsStarts, OneIdentityStartAndNoAlignment) {
  KTAsIsStarts starts;
  KTTrans moiTrans;
  // Every call returns NotDetermined and adds nothing to the transform.
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(starts.Setup(Small(), moiTrans), KTSymmetryClass::NotDetermined);
  EXPECT_TRUE(moiTrans.IsEmpty());
  // A single identity start at the origin.
  EXPECT_EQ(ReadStarts(starts), std::vector<double>({1, 0, 0, 0, 0, 0, 0}));
}
