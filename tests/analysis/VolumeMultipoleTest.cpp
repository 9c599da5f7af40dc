#include "TestSupport.h"

#include "ktshape/analysis.h"
#include "ktshape/prep.h"
#include "platform/chem/Elements.h"
#include "platform/chem/Geometry.h"
#include "platform/system/GaussianGrid.h"
#include "platform/system/GaussianVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// Integral of 1 - prod_i (1 - g_i) by the midpoint rule on a 0.3 Angstrom
// lattice. The integrand is a sum of Gaussians, for which the rule is exact
// to far below 1e-6 at this spacing, so it checks the inclusion-exclusion sum
// independently of how that sum is organised.
double LatticeVolume(const std::vector<KTSystem::KTGaussianSphere>& spheres) {
  const double h = 0.3, margin = 6.0, kappa = KTSystem::KTGetKappa(2.7);
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (const auto& s : spheres) {
    const double c[3] = {s.x, s.y, s.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], c[a] - margin);
      hi[a] = std::max(hi[a], c[a] + margin);
    }
  }
  int n[3];
  for (int a = 0; a < 3; ++a)
    n[a] = static_cast<int>(std::ceil((hi[a] - lo[a]) / h));
  std::vector<double> product(static_cast<std::size_t>(n[0]) * n[1] * n[2], 1.0);
  for (const auto& s : spheres) {
    const double alpha = KTSystem::KTGetWidth(kappa, s.radius), c[3] = {s.x, s.y, s.z};
    int from[3], to[3];
    for (int a = 0; a < 3; ++a) {
      from[a] = std::max(0, static_cast<int>((c[a] - margin - lo[a]) / h));
      to[a] = std::min(n[a], static_cast<int>((c[a] + margin - lo[a]) / h) + 1);
    }
    for (int i = from[0]; i < to[0]; ++i)
      for (int j = from[1]; j < to[1]; ++j)
        for (int k = from[2]; k < to[2]; ++k) {
          const double dx = lo[0] + (i + 0.5) * h - c[0], dy = lo[1] + (j + 0.5) * h - c[1],
                       dz = lo[2] + (k + 0.5) * h - c[2];
          product[(static_cast<std::size_t>(i) * n[1] + j) * n[2] + k] *=
              1.0 - 2.7 * std::exp(-alpha * (dx * dx + dy * dy + dz * dz));
        }
  }
  double sum = 0.0;
  for (double p : product)
    sum += 1.0 - p;
  return sum * h * h * h;
}

// Bondi spheres of the atoms the volume takes: heavy atoms, and hydrogens
// when asked.
std::vector<KTSystem::KTGaussianSphere> Spheres(const KTChem::KTMolBase& mol, bool withHydrogens) {
  std::vector<KTSystem::KTGaussianSphere> spheres;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    if (atom->GetAtomicNum() == 0 || (atom->IsHydrogen() && !withHydrogens))
      continue;
    float xyz[3];
    mol.GetCoords(atom, xyz);
    spheres.push_back({xyz[0], xyz[1], xyz[2], KTChem::KTGetBondiVdWRadius(atom->GetAtomicNum())});
  }
  return spheres;
}

unsigned Hydrogens(const KTChem::KTMolBase& mol) {
  unsigned n = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    n += atom->IsHydrogen();
  return n;
}

// A rigid motion that changes every coordinate: a turn about a skew axis
// and a shift.
void MoveRigidly(KTChem::KTMolBase& mol) {
  const double shift[3] = {3.5, -7.25, 11.0};
  KTChem::KTRotate(mol, KTChem::KTQuaternion(0.3, -0.5, 0.7, 0.2));
  KTChem::KTTranslate(mol, shift);
}

KTChem::KTGraphMol Atoms(const std::vector<std::vector<float>>& xyz, unsigned atomicNum = 6) {
  KTChem::KTGraphMol mol;
  for (const std::vector<float>& p : xyz)
    mol.SetCoords(mol.NewAtom(atomicNum), p.data());
  return mol;
}

double SphereVolume(double r) { return 4.0 / 3.0 * pi * r * r * r; }

} // namespace

TEST(KTCalcVolume, OneAndTwoAtomsByHand) {
  // One Gaussian has its hard sphere's volume; two carbons 1.5 apart lose
  // their pair intersection p^2 (pi / 2a)^(3/2) exp(-a d^2 / 2).
  const double alpha = KTSystem::KTGetWidth(KTSystem::KTGetKappa(2.7), 1.7);
  const double pair = 2.7 * 2.7 * std::pow(pi / (2 * alpha), 1.5) * std::exp(-alpha * 1.5 * 1.5 / 2);
  EXPECT_NEAR(KTShape::KTCalcVolume(Atoms({{0, 0, 0}})), SphereVolume(1.7), 1e-4);
  EXPECT_NEAR(KTShape::KTCalcVolume(Atoms({{0, 0, 0}, {1.5f, 0, 0}})), 2 * SphereVolume(1.7) - pair, 1e-3);
}

TEST(KTCalcVolume, MatchesLatticeIntegrationOnRealMolecules) {
  // Every fourth drug and CDK2 ligand, heavy atoms and with hydrogens (the
  // drugs carry theirs), within 0.5% and in practice within 1e-4.
  for (const char* file : {"drugs.sdf", "cdk2.sdf"})
    for (const KTChem::KTMol& mol : KTTest::ReadMolecules(file)) {
      static unsigned count = 0;
      if (count++ % 4 != 0)
        continue;
      for (bool withHydrogens : {false, true}) {
        if (withHydrogens && Hydrogens(mol) == 0)
          continue;
        const double expected = LatticeVolume(Spheres(mol, withHydrogens));
        const double volume = KTShape::KTCalcVolume(mol, withHydrogens);
        EXPECT_NEAR(volume, expected, 1e-4 * expected) << mol.GetTitle() << " hydrogens " << withHydrogens;
      }
    }
}

TEST(KTCalcVolume, LeavesOutColourAtomsAndKeepsAssignedRadii) {
  KTChem::KTMol raw = KTTest::ReadMolecules("drugs.sdf", 1).front();
  KTChem::KTMol prepared = KTTest::PreparedMolecules("drugs.sdf", 1).front();
  ASSERT_GT(prepared.NumAtoms(), raw.NumAtoms() - Hydrogens(raw)) << "preparation adds colour atoms";
  EXPECT_NEAR(KTShape::KTCalcVolume(prepared), KTShape::KTCalcVolume(raw), 1e-3);

  KTChem::KTGraphMol carbonRadii(raw);
  for (KTChem::KTAtomBase* atom : carbonRadii.GetAtoms())
    atom->SetRadius(1.7f);
  const double expected = LatticeVolume([&] {
    auto spheres = Spheres(raw, false);
    for (auto& s : spheres)
      s.radius = 1.7;
    return spheres;
  }());
  EXPECT_NEAR(KTShape::KTCalcVolume(carbonRadii), expected, 1e-4 * expected);
}

TEST(KTCalcVolume, HydrogensAddVolumeAndRigidMotionChangesNothing) {
  KTChem::KTMol mol = KTTest::ReadMolecules("drugs.sdf", 1).front();
  const float heavy = KTShape::KTCalcVolume(mol), all = KTShape::KTCalcVolume(mol, true);
  EXPECT_GT(all, heavy * 1.1f);
  MoveRigidly(mol);
  EXPECT_NEAR(KTShape::KTCalcVolume(mol), heavy, 1e-4 * heavy);
  EXPECT_NEAR(KTShape::KTCalcVolume(mol, true), all, 1e-4 * all);
}

TEST(KTCalcVolume, EmptyAndCoordinateFreeMolecules) {
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTShape::KTCalcVolume(KTChem::KTGraphMol()), 0.0f);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  EXPECT_EQ(KTShape::KTCalcVolume(Atoms({{0, 0, 0}, {0, 0, 0}})), 0.0f);
  EXPECT_TRUE(reports.Contains("Input molecule to KTCalcVolume does not have coordinates")) << reports.All();
  reports.Clear();
  // One atom at the origin is a molecule placed there, not one without coordinates.
  EXPECT_NEAR(KTShape::KTCalcVolume(Atoms({{0, 0, 0}}, 8)), SphereVolume(1.52), 1e-3);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
}

TEST(GaussianCalculator, SettingsDoWhatTheySay) {
  const std::vector<KTSystem::KTGaussianSphere> pair = {{0, 0, 0, 1.7}, {1.5, 0, 0, 1.7}, {20, 0, 0, 0.08}};
  KTSystem::Gaussian calc;
  const double full = calc.Volume(pair);
  calc.maxOrder = 1;
  EXPECT_NEAR(calc.Volume(pair), 2 * SphereVolume(1.7), 1e-6) << "first order only; the 0.08 sphere under the floor";
  calc.maxOrder = 0;
  calc.probeRadius = 0.3f;
  EXPECT_GT(calc.Volume(pair), full * 1.3);
  calc.probeRadius = 0.0f;
  calc.minRadius = 0.0f;
  EXPECT_NEAR(calc.Volume(pair), full + SphereVolume(0.08), 1e-6) << "the small sphere counts without the floor";
  // Many atoms on one spot drive the alternating sum below zero; the floor holds it.
  const std::vector<KTSystem::KTGaussianSphere> pile(12, {0, 0, 0, 1.7});
  KTSystem::Gaussian floored;
  EXPECT_LT(floored.Volume(pile), 0.0);
  floored.minVolume = 0.0f;
  EXPECT_EQ(floored.Volume(pile), 0.0);
}

TEST(GaussianCalculator, ReadsTheChosenConformer) {
  KTChem::KTMol mol(Atoms({{0, 0, 0}, {1.5f, 0, 0}}));
  for (KTChem::KTAtomBase* atom : mol.GetAtoms())
    atom->SetRadius(1.7f);
  const float apart[6] = {0, 0, 0, 6, 0, 0};
  mol.NewConf(apart);
  KTSystem::Gaussian calc;
  const double near = KTSystem::kt_calculate_volume_no_hydrogens(calc, mol);
  calc.conformer = static_cast<int>(mol.GetConfs()[1]->GetIdx());
  EXPECT_GT(KTSystem::kt_calculate_volume_no_hydrogens(calc, mol), near);
  KTTest::CapturedReports reports;
  calc.conformer = 99;
  EXPECT_EQ(KTSystem::kt_calculate_volume_no_hydrogens(calc, mol), 0.0);
  EXPECT_TRUE(reports.Contains("no conformer 99")) << reports.All();
}

// Three equal carbons on the x axis at 0, 1 and 3: about the centroid 4/3 the
// offsets are -4/3, -1/3 and 5/3, so the second moment along x is 14/9 plus
// the Gaussian variance 1/(2a) and the third moment xxx is 20/27 (the
// variance terms cancel about the centroid); all other octupoles vanish.
TEST(KTCalcShapeMultipoles, ThreeAtomsOnALineByHand) {
  const KTChem::KTGraphMol line = Atoms({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  const double alpha = KTSystem::KTGetWidth(KTSystem::KTGetKappa(2.7), 1.7), variance = 1 / (2 * alpha);
  float m[14];
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(line, m));
  double selfOverlap = 0.0;
  const double x[3] = {0, 1, 3};
  for (double a : x)
    for (double b : x)
      selfOverlap += 2.7 * 2.7 * std::pow(pi / (2 * alpha), 1.5) * std::exp(-alpha / 2 * (a - b) * (a - b));
  EXPECT_NEAR(m[0], selfOverlap, 1e-4 * selfOverlap);
  EXPECT_NEAR(m[1], 14.0 / 9.0 + variance, 1e-5);
  EXPECT_NEAR(m[2], variance, 1e-5);
  EXPECT_NEAR(m[3], variance, 1e-5);
  EXPECT_NEAR(m[4], 20.0 / 27.0, 1e-5) << "xxx, turned positive";
  for (int i = 5; i < 14; ++i)
    EXPECT_NEAR(m[i], 0.0, 1e-5) << "component " << i;

  // The irreducible octupole takes out the trace v_x = 20/27 as 3/5 v_x from
  // xxx and 1/5 v_x from xyy and xzz.
  KTSystem::Gaussian calc;
  ASSERT_TRUE(calc.Multipoles({{0, 0, 0, 1.7}, {1, 0, 0, 1.7}, {3, 0, 0, 1.7}}, m));
  EXPECT_NEAR(m[4], 0.4 * 20.0 / 27.0, 1e-5);
  EXPECT_NEAR(m[9], -0.2 * 20.0 / 27.0, 1e-5) << "xyy";
  EXPECT_NEAR(m[11], -0.2 * 20.0 / 27.0, 1e-5) << "xzz";
}

TEST(KTCalcShapeMultipoles, RigidMotionLeavesEveryComponent) {
  for (KTChem::KTMol& mol : KTTest::ReadMolecules("drugs.sdf", 8)) {
    float before[14], after[14];
    ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, before, 1, true));
    MoveRigidly(mol);
    ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, after, 1, true));
    for (int i = 0; i < 14; ++i)
      EXPECT_NEAR(after[i], before[i], 1e-3 * std::max(1.0f, std::fabs(before[i])))
          << mol.GetTitle() << " component " << i;
  }
}

TEST(KTCalcShapeMultipoles, ModesHydrogensAndBadInput) {
  const KTChem::KTMol mol = KTTest::ReadMolecules("drugs.sdf", 1).front();
  float atoms[14], bonds[14], full[14], other[14], withH[14];
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, atoms, 1));
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, bonds, 2));
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, full, 3));
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, other, 7));
  ASSERT_TRUE(KTShape::KTCalcShapeMultipoles(mol, withH, 1, true));
  EXPECT_TRUE(std::equal(atoms, atoms + 14, other)) << "unknown modes mean atoms";
  // Bond midpoints lie inside the atoms' hull: a smaller spread; both
  // together hold more density than either.
  EXPECT_LT(bonds[1], atoms[1]);
  EXPECT_GT(full[0], atoms[0]);
  EXPECT_GT(full[0], bonds[0]);
  EXPECT_GT(withH[0], atoms[0]);

  float untouched[14] = {};
  EXPECT_FALSE(KTShape::KTCalcShapeMultipoles(KTChem::KTGraphMol(), untouched));
  EXPECT_FALSE(KTShape::KTCalcShapeMultipoles(Atoms({{0, 0, 0}}), untouched, 2)) << "no bond";
  EXPECT_TRUE(std::all_of(untouched, untouched + 14, [](float v) { return v == 0.0f; }));
}

TEST(KTMultipole, ScoresRigidCopiesNearZeroAndOthersApart) {
  const std::vector<KTChem::KTMol> drugs = KTTest::ReadMolecules("drugs.sdf", 10);
  for (std::size_t i = 0; i < drugs.size(); ++i) {
    const KTShape::KTMultipole multipole(drugs[i]);
    ASSERT_EQ(multipole.NumRefConfs(), 1u);
    KTChem::KTMol moved(drugs[i]);
    MoveRigidly(moved);
    const float self = multipole.Score(moved);
    EXPECT_LT(self, 0.02f) << drugs[i].GetTitle();
    const float other = multipole.Score(drugs[(i + 1) % drugs.size()]);
    EXPECT_GT(other, 50 * self + 1.0f) << drugs[i].GetTitle();
  }
}

namespace {

// The molecule with two conformers: first stretched to twice its length
// along x, then the original.
KTChem::KTMol StretchedThenOriginal(const KTChem::KTMol& mol) {
  KTChem::KTMol out(mol);
  std::vector<float> xyz(out.GetCoords(), out.GetCoords() + 3 * out.GetMaxAtomIdx());
  for (std::size_t k = 0; k < xyz.size(); k += 3)
    xyz[k] *= 2.0f;
  out.NewConf();
  out.SetCoords(xyz.data());
  return out;
}

} // namespace

TEST(KTMultipole, BestReferenceConformerAndOnlyTheFirstFitConformer) {
  const KTChem::KTMol drug = KTTest::ReadMolecules("drugs.sdf", 1).front();
  const KTChem::KTMol twoConfs = StretchedThenOriginal(drug);
  const KTShape::KTMultipole byTwo(twoConfs);
  EXPECT_EQ(byTwo.NumRefConfs(), 2u);
  EXPECT_LT(byTwo.Score(drug), 0.02f) << "the matching second reference conformer";
  EXPECT_GT(KTShape::KTMultipole(drug).Score(twoConfs), 1.0f) << "the stretched first fit conformer only";
}

TEST(KTMultipole, WithoutConformersTheLargestFloat) {
  const float largest = std::numeric_limits<float>::max();
  const KTChem::KTMol drug = KTTest::ReadMolecules("drugs.sdf", 1).front();
  EXPECT_EQ(KTShape::KTMultipole().Score(drug), largest);
  const KTShape::KTMultipole emptyRef{KTChem::KTMol()};
  EXPECT_EQ(emptyRef.NumRefConfs(), 0u) << "an empty molecule gives no row";
  EXPECT_EQ(emptyRef.Score(drug), largest);
  EXPECT_EQ(KTShape::KTMultipole(drug).Score(KTChem::KTMol()), largest);
}
