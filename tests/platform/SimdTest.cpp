// The vector kernels (grid lookups, colour pairs with their exponential,
// rigid-body moves and gradients, self-overlaps, the optimiser's matrix
// work) against the scalar loops on real overlays: the same values,
// gradients and optimised poses at every level the CPU offers, and gradients
// that match central differences at every level.
// Molecules: tests/data/cdk2.sdf (CDK2 ligands in one crystal frame) and
// tests/data/drugs.sdf (drugs covering every colour feature).

#include "TestSupport.h"

#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/inquiry.h"
#include "ktshape/optimizer.h"
#include "ktshape/overlapfunc.h"
#include "platform/opt/QuatAdaptor.h"
#include "platform/platform/Simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using KTPlatform::KTSimdLevel;

namespace {

/// Caps the kernels' level while it lives.
class SimdCap {
public:
  explicit SimdCap(KTSimdLevel cap) : previous_(KTPlatform::KTLimitSimdLevel(cap)) {}
  ~SimdCap() { KTPlatform::KTLimitSimdLevel(previous_); }
  SimdCap(const SimdCap&) = delete;
  SimdCap& operator=(const SimdCap&) = delete;

private:
  KTSimdLevel previous_;
};

/// The vector levels this CPU runs.
std::vector<KTSimdLevel> VectorLevels() {
  std::vector<KTSimdLevel> levels;
  for (KTSimdLevel level : {KTSimdLevel::Avx2, KTSimdLevel::Avx512}) {
    SimdCap cap(level);
    if (KTPlatform::KTGetSimdLevel() == level)
      levels.push_back(level);
  }
  return levels;
}

std::string Name(KTSimdLevel level) { return level == KTSimdLevel::Avx2 ? "AVX2" : "AVX-512"; }

struct Pair {
  const KTChem::KTMol* ref;
  const KTChem::KTMol* fit;
};

/// Reference/fit pairs: CDK2 ligands against the first (shape and colour in
/// one frame) and drugs against each other (every colour type).
std::vector<Pair> Pairs() {
  static const std::vector<KTChem::KTMol> cdk2 = KTTest::PreparedMolecules("cdk2.sdf", 8);
  static const std::vector<KTChem::KTMol> drugs = KTTest::PreparedMolecules("drugs.sdf", 12);
  std::vector<Pair> pairs;
  for (std::size_t i = 1; i < cdk2.size(); ++i)
    pairs.push_back({&cdk2[0], &cdk2[i]});
  pairs.push_back({&cdk2[0], &cdk2[0]});
  for (std::size_t i = 0; i + 1 < drugs.size(); i += 2)
    pairs.push_back({&drugs[i], &drugs[i + 1]});
  return pairs;
}

// Rigid-body variables: the identity, rotations with small shifts, and a shift
// that leaves part of the fit outside the reference grid.
const std::vector<std::vector<double>> kPoses = {
    {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {0.87287156, 0.29095719, -0.19397146, 0.33945005, 0.4, -0.3, 0.5},
    {0.2, -1.1, 0.7, 0.4, -0.8, 0.2, 0.1},
    {0.5, 0.5, 0.5, 0.5, 1.5, 0.7, -1.1},
    {0.9, 0.1, 0.3, -0.2, 7.5, -2.0, 1.0},
};

/// The default screen's function: grid shape and exact colour, Tanimoto
/// scores for both so that every scaling loop runs.
KTShape::KTOverlapFunc ScreenFunction() {
  KTShape::KTShapeOptions shape;
  shape.SetScoreType(KTShape::KTScoreType::Tanimoto);
  KTShape::KTColorOptions color;
  color.SetScoreType(KTShape::KTScoreType::Tanimoto);
  return KTShape::KTOverlapFunc(KTShape::KTGridShapeFunc(shape), KTShape::KTExactColorFunc(color));
}

struct Evaluation {
  double value = 0.0;
  double valueOnly = 0.0;
  std::vector<double> grad;     // 7 rigid-body components
  std::vector<double> cartGrad; // the Cartesian gradient of the same function
};

/// Everything the optimiser asks of the function at one pose, at one level.
Evaluation Evaluate(KTSimdLevel level, KTShape::KTOverlapFunc& func, KTMolPotential::KTQuatAdaptor& adaptor,
                    const std::vector<double>& pose) {
  SimdCap cap(level);
  Evaluation e;
  e.grad.assign(7, 0.0);
  e.value = adaptor(pose.data(), e.grad.data());
  e.valueOnly = adaptor(pose.data());
  std::vector<double> moved(adaptor.NumCoords());
  adaptor.TransformCoords(pose.data(), moved.data());
  e.cartGrad.assign(moved.size(), 0.0);
  func(moved.data(), e.cartGrad.data());
  return e;
}

void ExpectClose(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

} // namespace

TEST(KTSimdLevel, LimitCapsTheLevelAndReturnsThePreviousCap) {
  const KTSimdLevel best = KTPlatform::KTGetSimdLevel();
  const KTSimdLevel previous = KTPlatform::KTLimitSimdLevel(KTSimdLevel::Scalar);
  EXPECT_EQ(KTPlatform::KTGetSimdLevel(), KTSimdLevel::Scalar);
  EXPECT_EQ(KTPlatform::KTLimitSimdLevel(previous), KTSimdLevel::Scalar);
  EXPECT_EQ(KTPlatform::KTGetSimdLevel(), best);
  SimdCap cap(KTSimdLevel::Avx2);
  EXPECT_LE(static_cast<int>(KTPlatform::KTGetSimdLevel()), static_cast<int>(KTSimdLevel::Avx2));
}

TEST(KTSimdLevel, VectorOverlapMatchesScalarOnRealMolecules) {
  const std::vector<KTSimdLevel> levels = VectorLevels();
  if (levels.empty())
    GTEST_SKIP() << "this CPU has no AVX2 with FMA";
  KTShape::KTOverlapFunc func = ScreenFunction();
  KTMolPotential::KTQuatAdaptor adaptor(&func, false, true);
  for (const Pair& pair : Pairs()) {
    ASSERT_TRUE(func.SetupRef(*pair.ref));
    ASSERT_TRUE(adaptor.Setup(*pair.fit));
    for (std::size_t p = 0; p < kPoses.size(); ++p) {
      const Evaluation scalar = Evaluate(KTSimdLevel::Scalar, func, adaptor, kPoses[p]);
      ASSERT_TRUE(std::isfinite(scalar.value));
      for (KTSimdLevel level : levels) {
        const std::string what = Name(level) + " " + pair.fit->GetTitle() + " pose " + std::to_string(p);
        const Evaluation vector = Evaluate(level, func, adaptor, kPoses[p]);
        ExpectClose(scalar.value, vector.value, what + " value");
        ExpectClose(scalar.valueOnly, vector.valueOnly, what + " value without gradient");
        for (int i = 0; i < 7; ++i)
          ExpectClose(scalar.grad[i], vector.grad[i], what + " rigid gradient " + std::to_string(i));
        for (std::size_t i = 0; i < scalar.cartGrad.size(); ++i)
          ExpectClose(scalar.cartGrad[i], vector.cartGrad[i], what + " Cartesian gradient " + std::to_string(i));
      }
    }
  }
}

TEST(KTSimdLevel, RigidGradientMatchesCentralDifferencesAtEveryLevel) {
  // Exact shape: the grid's nearest-corner derivative is no derivative of its
  // interpolated value.
  KTShape::KTShapeOptions shape;
  shape.SetScoreType(KTShape::KTScoreType::Tanimoto);
  KTShape::KTColorOptions color;
  color.SetScoreType(KTShape::KTScoreType::Tanimoto);
  KTShape::KTOverlapFunc func{KTShape::KTExactShapeFunc(shape), KTShape::KTExactColorFunc(color)};
  KTMolPotential::KTQuatAdaptor adaptor(&func, false, true);
  std::vector<KTSimdLevel> levels = VectorLevels();
  levels.insert(levels.begin(), KTSimdLevel::Scalar);
  const std::vector<Pair> pairs = Pairs();
  for (KTSimdLevel level : levels) {
    SimdCap cap(level);
    for (std::size_t k = 0; k < pairs.size(); k += 3) {
      ASSERT_TRUE(func.SetupRef(*pairs[k].ref));
      ASSERT_TRUE(adaptor.Setup(*pairs[k].fit));
      for (std::size_t p = 1; p < 4; ++p)
        KTTest::ExpectGradientMatches(adaptor, kPoses[p], 1e-6,
                                      "level " + std::to_string(static_cast<int>(level)) + " " +
                                          pairs[k].fit->GetTitle() + " pose " + std::to_string(p));
    }
  }
}

TEST(KTSimdLevel, OptimisedOverlaysMatchScalar) {
  const std::vector<KTSimdLevel> levels = VectorLevels();
  if (levels.empty())
    GTEST_SKIP() << "this CPU has no AVX2 with FMA";
  KTShape::KTOverlapFunc func = ScreenFunction();
  KTMolPotential::KTQuatAdaptor adaptor(&func, false, true);
  KTOpt::KTShapeBFGS optimiser;
  for (const Pair& pair : Pairs()) {
    ASSERT_TRUE(func.SetupRef(*pair.ref));
    ASSERT_TRUE(adaptor.Setup(*pair.fit));
    for (std::size_t p = 1; p < 4; ++p) {
      double scalarPose[7], vectorPose[7];
      double scalar;
      {
        SimdCap cap(KTSimdLevel::Scalar);
        scalar = optimiser(adaptor, kPoses[p].data(), scalarPose);
      }
      for (KTSimdLevel level : levels) {
        const std::string what = Name(level) + " " + pair.fit->GetTitle() + " start " + std::to_string(p);
        SimdCap cap(level);
        ExpectClose(scalar, optimiser(adaptor, kPoses[p].data(), vectorPose), what + " value");
        for (int i = 0; i < 7; ++i)
          ExpectClose(scalarPose[i], vectorPose[i], what + " variable " + std::to_string(i));
      }
    }
  }
}

TEST(KTSimdLevel, SelfOverlapMatchesScalar) {
  const std::vector<KTSimdLevel> levels = VectorLevels();
  if (levels.empty())
    GTEST_SKIP() << "this CPU has no AVX2 with FMA";
  const KTShape::KTShapeOptions options;
  for (const Pair& pair : Pairs()) {
    KTShape::KTShapeInquiry scalar(options);
    {
      SimdCap cap(KTSimdLevel::Scalar);
      scalar.Setup(*pair.fit);
    }
    ASSERT_GT(scalar.GetSelfOverlap(), 0.0);
    for (KTSimdLevel level : levels) {
      SimdCap cap(level);
      KTShape::KTShapeInquiry vector(options);
      vector.Setup(*pair.fit);
      ExpectClose(scalar.GetSelfOverlap(), vector.GetSelfOverlap(), Name(level) + " " + pair.fit->GetTitle());
    }
  }
}
