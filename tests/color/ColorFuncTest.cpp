/*
 * Tests for the exact colour scoring function, its options and the self-colour helper, built from
 * small molecules whose colour atoms sit at hand-placed coordinates or from prepared drug
 * molecules. Each test sets up the function with SetupRef and Setup, then scores coordinates from
 * KTTest::Coords and compares the value, the gradient or the overlap results with numbers worked
 * out from the placement. The checks cover the score types, the multiplier, one-way interactions,
 * the order of set-up calls, and copying and assignment. The option tests check that every refused
 * force field leaves the previous one in place.
 */
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "platform/platform/Streams.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace KTShape;

namespace {

// A molecule of hand-placed colour atoms (prepared molecules carry them the same way).
KTChem::KTGraphMol ColourAtoms(const std::vector<std::pair<unsigned, std::array<float, 3>>>& atoms) {
  KTChem::KTGraphMol mol;
  mol.NewAtom(6); // a heavy atom, so the molecule is not only colour
  const char* names[] = {"", "donor", "acceptor", "cation", "anion", "rings", "hydrophobe"};
  for (const auto& a : atoms)
    KTAddColorAtom(mol, a.second.data(), a.first, a.first < 7 ? names[a.first] : "other", "");
  return mol;
}

} // namespace

TEST(KTExactColorFunc, OneDonorAgainstItself) {
  const KTChem::KTGraphMol mol = ColourAtoms({{1, {0, 0, 0}}});
  const std::vector<double> x = KTTest::Coords(mol);
  for (double m : {1.0, 2.0}) {
    KTColorOptions options;
    ASSERT_TRUE(options.SetDouble("-multiplier", m));
    KTExactColorFunc f(options);
    ASSERT_TRUE(f.SetupRef(mol));
    ASSERT_TRUE(f.Setup(mol));
    // One donor meeting itself at zero distance gives -1 before scaling, so the score is -m: -1
    // for m=1 and -2 for m=2.
    EXPECT_DOUBLE_EQ(f(x.data()), -1.0 * m);
    // The self colours kept on the query and fit stay -1 for every multiplier; only the results
    // filled by Overlap carry the scaling.
    EXPECT_DOUBLE_EQ(f.GetQuery().GetSelfColor(), -1.0);
    EXPECT_DOUBLE_EQ(f.GetFitMol().GetSelfColor(), -1.0);
    KTOverlapResults r;
    ASSERT_TRUE(f.Overlap(x.data(), r));
    EXPECT_FLOAT_EQ(r.GetColorScore(), static_cast<float>(-m));
    EXPECT_FLOAT_EQ(r.GetRefSelfColor(), static_cast<float>(-m));
    EXPECT_FLOAT_EQ(r.GetFitSelfColor(), static_cast<float>(-m));
    // The normalised score divides the colour score by the reference self colour, so -m / -m = 1
    // for both multipliers.
    EXPECT_FLOAT_EQ(r.GetRefNormColorScore(), 1.0f) << "the multiplier cancels";
    EXPECT_FLOAT_EQ(r.GetColorTanimoto(), 1.0f);
  }
  KTColorOptions tanimoto;
  tanimoto.SetScoreType(KTScoreType::Tanimoto);
  KTExactColorFunc t(tanimoto);
  t.SetupRef(mol);
  t.Setup(mol);
  // Two identical features have a Tanimoto of 1, which the function returns negated.
  EXPECT_DOUBLE_EQ(t(x.data()), -1.0);
  KTOverlapResults r;
  t.Overlap(x.data(), r);
  EXPECT_EQ(t.GetColorOptions().GetScoreType(), KTScoreType::Tanimoto) << "Overlap restores the score type";
}

TEST(KTExactColorFunc, ReferenceWithoutColourScoresZero) {
  KTChem::KTGraphMol plain;
  plain.NewAtom(6);
  const KTChem::KTGraphMol fit = ColourAtoms({{1, {0, 0, 0}}, {2, {1, 0, 0}}});
  KTExactColorFunc f;
  f.SetupRef(plain);
  f.Setup(fit);
  const std::vector<double> x = KTTest::Coords(fit);
  // A reference with no colour atoms has zero self colour, and every score, the normalised ones
  // included, must come out exactly 0.
  EXPECT_EQ(f(x.data()), 0.0);
  KTOverlapResults r;
  f.Overlap(x.data(), r);
  EXPECT_EQ(r.GetRefNormColorScore(), 0.0f);
  EXPECT_EQ(r.GetColorTanimoto(), 0.0f);
}

TEST(KTExactColorFunc, InteractionsAreOneDirectional) {
  KTColorForceField cff;
  // This force field holds only a donor-to-acceptor interaction, so a fit acceptor can match a
  // reference donor but nothing matches a fit donor.
  KTPlatform::ktisstream text("TYPE donor\nTYPE acceptor\nPATTERN donor [OH]\n"
                              "INTERACTION donor acceptor attractive gaussian weight=1.0 radius=1.0");
  ASSERT_TRUE(cff.Init(text, false));
  KTColorOptions options;
  ASSERT_TRUE(options.SetColorForceField(cff));
  const KTChem::KTGraphMol donor = ColourAtoms({{1, {0, 0, 0}}});
  const KTChem::KTGraphMol acceptor = ColourAtoms({{2, {0, 0, 0}}});
  KTExactColorFunc f(options);
  f.SetupRef(donor);
  f.Setup(acceptor);
  // Weight 1 at zero separation gives the full attractive -1.
  EXPECT_DOUBLE_EQ(f(KTTest::Coords(acceptor).data()), -1.0) << "reference donor meets fit acceptor";
  f.SetupRef(acceptor);
  f.Setup(donor);
  EXPECT_DOUBLE_EQ(f(KTTest::Coords(donor).data()), 0.0) << "not the other way round";
}

TEST(KTExactColorFunc, GradientMatchesFiniteDifferencesOnDrugs) {
  const auto drugs = KTTest::PreparedMolecules("drugs.sdf", 6);
  for (unsigned type : {KTScoreType::Overlap, KTScoreType::Tanimoto}) {
    KTColorOptions options;
    options.SetScoreType(type);
    options.SetDouble("-multiplier", 1.5);
    KTExactColorFunc f(options);
    // Drugs are paired as (0,1), (2,3), (4,5), and the last drug is skipped when the count is odd.
    for (std::size_t i = 0; i + 1 < drugs.size(); i += 2) {
      f.SetupRef(drugs[i]);
      f.Setup(drugs[i + 1]);
      std::vector<double> x = KTTest::Coords(drugs[i + 1]);
      // Bring the fit's centre onto the reference's so that features meet.
      double shift[3] = {0, 0, 0};
      for (unsigned a = 0; a < 3; ++a) {
        double sumRef = 0, sumFit = 0;
        const std::vector<double> r = KTTest::Coords(drugs[i]);
        for (std::size_t k = a; k < r.size(); k += 3)
          sumRef += r[k];
        for (std::size_t k = a; k < x.size(); k += 3)
          sumFit += x[k];
        // Difference of the two centroids on axis a; size / 3 is the atom count because
        // coordinates are stored x, y, z per atom.
        shift[a] = sumRef / (r.size() / 3) - sumFit / (x.size() / 3);
      }
      for (std::size_t k = 0; k < x.size(); ++k)
        x[k] += shift[k % 3] + 0.3;
      KTTest::ExpectGradientMatches(f, x, 1e-6,
                                    drugs[i + 1].GetTitle() + " score type " + std::to_string(type));
    }
  }
}

TEST(KTExactColorFunc, ScoresTheLatestReferenceAndFitWhicheverChangesLast) {
  const auto drugs = KTTest::PreparedMolecules("drugs.sdf", 8);
  // Builds a new function for each pair, so any state left from earlier set-up calls on f cannot
  // affect the expected value.
  const auto fresh = [&](std::size_t ref, std::size_t fit) {
    KTExactColorFunc g;
    g.SetupRef(drugs[ref]);
    g.Setup(drugs[fit]);
    const std::vector<double> x = KTTest::Coords(drugs[fit]);
    std::vector<double> grad(x.size(), 0.0);
    const double v = g(x.data(), grad.data());
    return std::make_pair(v, grad);
  };
  const auto current = [&](KTExactColorFunc& f, std::size_t fit) {
    const std::vector<double> x = KTTest::Coords(drugs[fit]);
    std::vector<double> grad(x.size(), 0.0);
    const double v = f(x.data(), grad.data());
    return std::make_pair(v, grad);
  };
  KTExactColorFunc f;
  // Setup is called before SetupRef here, so the fit must still be scored against a reference that
  // arrives later.
  f.Setup(drugs[1]);
  f.SetupRef(drugs[0]);
  EXPECT_EQ(current(f, 1), fresh(0, 1)) << "fit first, then reference";
  f.SetupRef(drugs[6]);
  EXPECT_EQ(current(f, 1), fresh(6, 1)) << "new reference, same fit";
  f.Setup(drugs[3]);
  EXPECT_EQ(current(f, 3), fresh(6, 3)) << "same reference, new fit";
  // If the pair scored 0, both sides of the comparisons above could be 0 and would agree by
  // chance.
  ASSERT_NE(fresh(6, 3).first, 0.0) << "the pairs must meet for the checks above to mean anything";

  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  const std::vector<double> x = KTTest::Coords(drugs[3]);
  // The copy is scored with CreateCopy's own state, not f's set-up, and must give 0.
  EXPECT_EQ((*copy)(x.data()), 0.0) << "a copy scores nothing until it is set up";
  KTExactColorFunc assigned;
  assigned = f;
  EXPECT_EQ(assigned(x.data()), 0.0) << "nor does an assigned function";
  copy->SetupRef(drugs[6]);
  copy->Setup(drugs[3]);
  EXPECT_EQ((*copy)(x.data()), fresh(6, 3).first);
}

TEST(KTColorFunc, InteractionsComponentsAndCopies) {
  // A donor at the origin and a type 5 atom two units away, along with the heavy atom that
  // ColourAtoms always adds.
  const KTChem::KTGraphMol mol = ColourAtoms({{1, {0, 0, 0}}, {5, {2, 0, 0}}});
  KTExactColorFunc f;
  f.SetupRef(mol);
  f.Setup(mol);
  const std::vector<double> x = KTTest::Coords(mol);
  // Asked with this flag value, the function reports no interactions; with 0 it reports one per
  // atom, the heavy atom included.
  KTSystem::KTIter<KTMolPotential::KTInteraction> none = f.GetInteractions(mol, x.data(), 0x1000000);
  EXPECT_EQ(none.Size(), 0u);
  KTSystem::KTIter<KTMolPotential::KTInteraction> all = f.GetInteractions(mol, x.data(), 0);
  EXPECT_EQ(all.Size(), mol.NumAtoms());
  double total = 0.0;
  for (; all; ++all) {
    EXPECT_EQ(all->name, "Color Score");
    total += all->value;
  }
  // The per-atom values add up to the total score.
  EXPECT_NEAR(total, f(x.data()), 1e-12);
  KTSystem::KTIter<KTOpt::KTFComponent> parts = f.GetFComponents(nullptr);
  ASSERT_EQ(parts.Size(), 1u);
  EXPECT_EQ(parts->name, "Color Overlap");
  EXPECT_TRUE(std::signbit(parts->value));

  std::unique_ptr<KTOverlapFuncBase> copy(f.CreateCopy());
  // The copy has no variables until it is set up again, and a scalar grid is refused as a
  // reference.
  EXPECT_EQ(copy->NumVar(), 0u);
  EXPECT_FALSE(copy->SetupRef(KTSystem::KTScalarGrid()));
}

TEST(KTColorOptions, ForceFieldChoices) {
  KTColorOptions o;
  EXPECT_TRUE(o.GetColorForceField() == KTImplicitMillsDean());
  EXPECT_EQ(o.GetScoreType(), KTScoreType::Overlap) << "unlike shape, colour scores overlaps by default";
  EXPECT_DOUBLE_EQ(o.GetMultiplier(), 1.0);
  KTTest::CapturedReports reports;
  // A default-constructed force field is refused with a report, and the previous choice stays.
  EXPECT_FALSE(o.SetColorForceField(KTColorForceField()));
  EXPECT_TRUE(reports.Contains("Cannot set an un-initialized Color force field"));
  EXPECT_TRUE(o.GetColorForceField() == KTImplicitMillsDean());
  EXPECT_FALSE(o.SetColorForceField(std::string("/nonexistent.cff")));
  EXPECT_TRUE(o.GetColorForceField() == KTImplicitMillsDean()) << "an unreadable file changes nothing";
  // Number 2 selects the explicit-charge force field, which the copy below must keep.
  EXPECT_TRUE(o.SetColorForceField(2u));
  EXPECT_TRUE(o.GetColorForceField() == KTExplicitMillsDean());
  std::unique_ptr<KTSystem::KTOptions> copy(o.CreateCopy());
  EXPECT_TRUE(static_cast<KTColorOptions&>(*copy).GetColorForceField() == KTExplicitMillsDean());
}

TEST(KTSelfColor, SameAtomTermsAndAllTerms) {
  const KTChem::KTGraphMol mol = ColourAtoms({{1, {0, 0, 0}}, {1, {1, 0, 0}}});
  // Counting only same-atom terms, each donor gives -1, so two donors give -2.
  EXPECT_FLOAT_EQ(KTSelfColor(mol, KTImplicitMillsDean(), false), -2.0f);
  // With all terms counted, the two cross terms between donors one unit apart each add exp(-1) to
  // the sum before negation.
  EXPECT_FLOAT_EQ(KTSelfColor(mol, KTImplicitMillsDean(), true), static_cast<float>(-(2.0 + 2.0 * std::exp(-1.0))));
  KTTest::CapturedReports reports;
  // An uninitialised force field gives 0 and a report.
  EXPECT_EQ(KTSelfColor(mol, KTColorForceField(), true), 0.0f);
  EXPECT_TRUE(reports.Contains("CFF passed to KTSelfColor not initialized"));
}
