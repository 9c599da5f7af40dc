// Colour features that the built-in force fields perceive on real drugs.
//
// Every expected count below is argued from the drug's chemistry and from the
// rules the force fields state in their comments, not taken from a run:
// - donors: O-H, N-H, S-H and terminal alkyne C-H, one per atom;
// - acceptors: one per accepting atom (carbonyl, sulphonyl, phosphoryl, ether
//   and hydroxyl oxygens, nitro and N-oxide oxygens, pyridine-like aromatic
//   nitrogens, nitriles, imines; neutral aliphatic amines only under the
//   explicit-charge force field); amide, aniline and sulphonamide nitrogens
//   and ester alkoxy oxygens accept nothing;
// - rings: every cycle of 4 to 7 ring atoms;
// - hydrophobes: acyclic carbons, divalent sulphur, Br and I bonded to no N, O,
//   F, P, oxidised S or charged atom, grouped into units (a lone methyl counts
//   nothing, an aryl Br or I counts one).
// Under the implicit-charge force field (1) a group ionised at pH 7.4 is an
// ion and loses the donor/acceptor roles that ionisation takes away; under the
// explicit-charge force field (2) only drawn charges make ions.
// drugs.sdf holds the neutral forms, drugs_charged.sdf the ionisable drugs
// as they are charged at pH 7.4 (tests/data/README.md).
#include "TestSupport.h"

#include "ktshape/color.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace KTShape;

namespace {

struct ExpectedFeatures {
  const char* title;
  unsigned donor, acceptor, cation, anion, rings, hydrophobe;
};

using FeatureCounts = std::map<std::string, std::vector<unsigned>>;

// Counts by title for every molecule of a data file, hydrogens suppressed
// (as molecule preparation does) or kept as written in the file.
FeatureCounts CountFile(const std::string& name, unsigned forceField, bool suppressHydrogens = true) {
  KTColorForceField cff;
  EXPECT_TRUE(cff.Init(forceField));
  KTChem::ktmolistream in;
  EXPECT_TRUE(in.open(KTTest::DataFile(name)));
  FeatureCounts counts;
  KTChem::KTGraphMol mol;
  while (KTChem::KTReadMolecule(in, mol)) {
    // The files carry explicit hydrogens; removing none would make the
    // comparison with and without them vacuous.
    if (suppressHydrogens) {
      EXPECT_GT(KTChem::KTSuppressHydrogens(mol), 0u) << mol.GetTitle();
    }
    counts[mol.GetTitle()] = KTCountColorFeatures(mol, cff);
  }
  EXPECT_EQ(in.NumSkipped(), 0u) << name;
  return counts;
}

void ExpectFeatures(const FeatureCounts& counts, const std::vector<ExpectedFeatures>& table) {
  for (const ExpectedFeatures& row : table) {
    SCOPED_TRACE(row.title);
    const auto found = counts.find(row.title);
    ASSERT_NE(found, counts.end()) << "molecule missing from the data file";
    const std::vector<unsigned> expected = {0, row.donor, row.acceptor, row.cation, row.anion, row.rings, row.hydrophobe};
    EXPECT_EQ(found->second, expected) << "counts are {unused, donor, acceptor, cation, anion, rings, hydrophobe}";
  }
}

// Force field 1 on the neutral forms.
const std::vector<ExpectedFeatures> kImplicitOnNeutral = {
    // COOH is the anion (its OH and C=O count nothing else). Isobutyl: CH with
    // three terminal carbons (CH2 on the ring, two CH3). CH(CH3) alpha to the
    // acid: a two-atom unit (the carboxyl carbon is no polar atom).
    {"ibuprofen", 0, 0, 0, 1, 1, 2},
    // Acetyl ester C=O accepts; the ester oxygen on the ring and the acid
    // do not. The acetyl methyl is lone.
    {"aspirin", 0, 1, 0, 1, 1, 0},
    // Two propyls on the alpha CH make one seven-atom chain: one feature at
    // each five-atom end.
    {"valproic acid", 0, 0, 0, 1, 0, 2},
    // Tetrazole (pKa 4.9) is the anion: its NH and ring N are not counted
    // again. 4-Chloroimidazole is too weakly basic to be a cation, so its N3
    // accepts; CH2OH donates and accepts. Rings: imidazole, two phenyls,
    // tetrazole. n-Butyl on C2 is one four-atom chain; the N-CH2 touches N.
    {"losartan", 1, 2, 0, 1, 4, 1},
    // N-isoxazolyl sulphonamide (pKa 5.7) is the anion, so its NH donates
    // nothing; aniline NH2 donates. Two S=O and the isoxazole N accept.
    {"sulfamethoxazole", 1, 3, 0, 1, 2, 0},
    // Primary sulphonamide (not acidic) NH2 and the anilino NH donate; two
    // S=O accept; furan O does not. Cl is no hydrophobe.
    {"furosemide", 2, 2, 0, 1, 2, 0},
    // The sulphonylurea NH (pKa 5.3) is the anion; the butyl-side urea NH
    // donates; C=O and two S=O accept. N-butyl leaves CH2-CH2-CH3.
    {"tolbutamide", 1, 3, 0, 1, 1, 1},
    // COOH anion; two S=O accept, the sulphonamide N does not. Each N-propyl
    // leaves a two-atom CH2-CH3 unit.
    {"probenecid", 0, 2, 0, 1, 1, 2},
    // Two phosphonic acids, one primary amine cation whose NH2 still
    // donates; the tertiary C-OH donates and accepts. The two middle CH2 of
    // the aminopropyl chain touch no polar atom: one two-atom unit.
    {"alendronic acid", 2, 1, 1, 2, 0, 1},
    // Phosphonic acid anion; the epoxide oxygen (a dialkyl ether) accepts;
    // the three-membered ring is no ring feature.
    {"fosfomycin", 0, 1, 0, 1, 0, 0},
    // Two benzamidines: cations, each with NH2 and =NH donors but no
    // acceptor. Two aryl ethers accept. The pentyl linker's three inner CH2
    // (the outer ones touch O) make a three-atom unit.
    {"pentamidine", 4, 2, 2, 0, 2, 1},
    // Guanidine (three N-H, no acceptor) and the azocane amine are cations.
    // The eight-membered ring is no ring feature; every acyclic CH2 touches N.
    {"guanethidine", 3, 0, 2, 0, 0, 0},
    // 2-Arylimino-imidazolidine is a guanidine (pKa 8.1): a cation with two
    // ring N-H; its imine N does not accept. Rings: phenyl, imidazoline.
    {"clonidine", 2, 0, 1, 0, 2, 0},
    // The cyanoguanidine is not basic: two N-H donate, its =N and the nitrile
    // accept. The 4-alkyl-5-methylimidazole is the cation; its N-H donates,
    // its N3 does not accept. CH2-S-CH2 is a three-atom unit.
    {"cimetidine", 3, 2, 1, 0, 1, 1},
    // N1-substituted imidazole: the cation, N3 not an acceptor. Four rings;
    // the trityl carbon touches N.
    {"clotrimazole", 0, 0, 1, 0, 4, 0},
    // A 5-nitroimidazole is not basic, so N3 accepts, as do the two nitro
    // oxygens and the hydroxyl, which also donates.
    {"metronidazole", 1, 4, 0, 0, 1, 0},
    // Two amide C=O and N9 of the fused (not basic) imidazole accept.
    {"caffeine", 0, 3, 0, 0, 2, 0},
    // Primary amine: cation with an N-H donor. CH3 and the benzylic CH2 are
    // separated by the CH(N) and stay lone.
    {"amphetamine", 1, 0, 1, 0, 1, 0},
    // Secondary amine cation (N-H donates); OH donates and accepts; aryl
    // ether accepts. N-isopropyl: its CH touches N, the methyls are lone.
    {"propranolol", 2, 2, 1, 0, 2, 0},
    // Tertiary amine cation; the dialkyl ether accepts.
    {"diphenhydramine", 0, 1, 1, 0, 2, 0},
    // Side-chain dimethylamine is the cation; the ring N is an aniline-type
    // nitrogen. Rings: two benzo rings and the azepine seven-ring.
    {"imipramine", 0, 0, 1, 0, 3, 0},
    // Quaternary ammonium cation and bromide anion; carbamate C=O accepts,
    // its aryl ester oxygen does not. The free bromide is no hydrophobe.
    {"neostigmine bromide", 0, 1, 1, 1, 1, 0},
    // Two aminopyrimidine NH2 donate; the N-oxide oxygen and the other ring
    // N accept. The piperidine N is aryl-bound: not basic.
    {"minoxidil", 2, 2, 0, 0, 2, 0},
    // Dimethylamine cation; pyridine N accepts. Aryl Br; the CH(Ar)2-CH2
    // pair (the next CH2 touches N).
    {"brompheniramine", 0, 1, 1, 0, 2, 2},
    // Diethylamine cation; ketone and aryl ether oxygens accept, furan O
    // does not. Rings: furan, benzo, phenyl. n-Butyl and two aryl iodines.
    {"amiodarone", 0, 2, 1, 0, 3, 3},
    // Dimethylaminomethyl on furan: the cation. The two N-H of the
    // nitroethene diamine (enamine N-H) donate; two nitro O accept.
    // CH2-S-CH2 is a three-atom unit.
    {"ranitidine", 2, 2, 1, 0, 1, 1},
    // Amide N-H and phenol OH donate; C=O and phenol O accept.
    {"paracetamol", 2, 2, 0, 0, 1, 0},
    // Alpha-amino amide (pKa 7.9): the diethylamine is the cation. Amide N-H
    // donates, C=O accepts; the ethyl methyls are lone.
    {"lidocaine", 1, 1, 1, 0, 1, 0},
    // Dihydropyridine N-H (an enamine) donates; two ester C=O and two nitro
    // O accept; methoxy oxygens are ester oxygens.
    {"nifedipine", 1, 4, 0, 0, 2, 0},
    // 17-OH donates and accepts, the enone C=O accepts. Four fused rings;
    // the angular methyls are lone.
    {"testosterone", 1, 2, 0, 0, 4, 0},
    // Phenol and 17-OH donate and accept; the terminal alkyne C-H donates
    // weakly, and its two carbons are a two-atom hydrophobe.
    {"ethinylestradiol", 3, 2, 0, 0, 4, 1},
    // Carboxylic acid anion and primary amine cation (NH2 still donates);
    // amide N-H and phenol donate; two amide C=O and the phenol O accept.
    // Rings: beta-lactam, thiazolidine, their seven-atom perimeter, phenol.
    // The ring sulphur and the gem-dimethyls have no hydrophobic neighbour.
    {"amoxicillin", 3, 3, 1, 1, 4, 0},
    // Lactam C=O and the imine N4 accept. Rings: diazepine, two benzenes.
    {"diazepam", 0, 2, 0, 0, 3, 0},
    // Hydroxamic acid is the anion: its O-H is not a donor but its N-H is;
    // the anilide N-H donates; two C=O accept. Six CH2 between the carbonyls
    // form one chain: one feature at each end.
    {"vorinostat", 2, 2, 0, 1, 1, 2},
    // The ring C-H between the two carbonyls (pKa 4.5) is the anion; two
    // C=O accept; both N are amide and aryl bound. n-Butyl is one unit.
    {"phenylbutazone", 0, 2, 0, 1, 3, 1},
    // Carboxylic acid anion; alkyl thiol S-H donates weakly; amide C=O
    // accepts. CH3-CH-CH2(SH) is a three-atom unit.
    {"captopril", 1, 1, 0, 1, 1, 1},
    // Drawn as the aryl thiol (pKa 7.8): the anion. Imidazole N-H donates;
    // three pyridine-like N accept (the fused imidazole is not basic).
    {"mercaptopurine", 1, 3, 0, 1, 2, 0},
    // Dimethylamine cation; aryl ether accepts. The triaryl-substituted
    // alkene with its ethyl is a four-atom chain.
    {"tamoxifen", 0, 1, 1, 0, 3, 1},
    // Amino acid: primary amine cation (NH2 donates) and carboxylic anion.
    // The CH2 between ring and acid is lone.
    {"gabapentin", 1, 0, 1, 1, 1, 0},
};

// Force field 2 on the forms charged at pH 7.4: the ions match those of
// force field 1, every N-H+ donates, and charged atoms accept nothing.
const std::vector<ExpectedFeatures> kExplicitOnCharged = {
    {"ibuprofen", 0, 0, 0, 1, 1, 2},         // carboxylate; its C=O is part of the anion
    {"aspirin", 0, 1, 0, 1, 1, 0},           // ester C=O accepts, carboxylate is the anion
    {"valproic acid", 0, 0, 0, 1, 0, 2},     // carboxylate; two chain ends
    // Tetrazolide: all four ring N belong to the anion, none accepts.
    // Imidazole N3 and the hydroxyl accept, OH donates.
    {"losartan", 1, 2, 0, 1, 4, 1},
    {"sulfamethoxazole", 1, 3, 0, 1, 2, 0},  // sulphonamide N- is a lone anion; NH2 donates
    {"furosemide", 2, 2, 0, 1, 2, 0},        // carboxylate; SO2NH2 and NH donate
    {"tolbutamide", 1, 3, 0, 1, 1, 1},       // sulphonylurea N- anion; urea NH donates
    {"probenecid", 0, 2, 0, 1, 1, 2},        // carboxylate; two S=O
    // Ammonium (NH3+ donates), one mono- and one dianionic phosphonate: the
    // remaining P-OH donates; P=O of a phosphonate is part of the anion.
    {"alendronic acid", 3, 1, 1, 2, 0, 1},
    {"fosfomycin", 0, 1, 0, 1, 0, 0},        // phosphonate dianion; epoxide O accepts
    {"pentamidine", 4, 2, 2, 0, 2, 1},       // two amidiniums, each NH2 + =NH2+
    // Guanidinium (NH2, =NH2+, NH) and the protonated azocane N-H+.
    {"guanethidine", 4, 0, 2, 0, 0, 0},
    // Guanidinium drawn with the aryl N-H, ring N-H and ring =NH+.
    {"clonidine", 3, 0, 1, 0, 2, 0},
    // Imidazolium: both ring N-H donate, neither accepts; cyanoguanidine
    // N-H x2 donate, its =N and the nitrile accept.
    {"cimetidine", 4, 2, 1, 0, 1, 1},
    {"amphetamine", 1, 0, 1, 0, 1, 0},       // NH3+
    {"propranolol", 2, 2, 1, 0, 2, 0},       // NH2+ and OH donate; OH and aryl ether accept
    {"diphenhydramine", 1, 1, 1, 0, 2, 0},   // NH+ donates; ether accepts
    {"imipramine", 1, 0, 1, 0, 3, 0},        // NH+ donates
    // Quaternary ammonium and bromide as drawn in both files.
    {"neostigmine bromide", 0, 1, 1, 1, 1, 0},
    {"brompheniramine", 1, 1, 1, 0, 2, 2},   // NH+; pyridine N accepts
    {"amiodarone", 1, 2, 1, 0, 3, 3},        // NH+; ketone and aryl ether accept
    // NH+ is the only cation: the nitro N+ is balanced by its O-, whose
    // two oxygens accept as in force field 1.
    {"ranitidine", 3, 2, 1, 0, 1, 1},
    {"lidocaine", 2, 1, 1, 0, 1, 0},         // amide NH and NH+ donate
    // Zwitterion: NH3+, amide NH and phenol donate; carboxylate is no acceptor.
    {"amoxicillin", 3, 3, 1, 1, 4, 0},
    // The enolate O- is a lone anion and no longer a carbonyl acceptor; the
    // other C=O accepts.
    {"phenylbutazone", 0, 1, 0, 1, 3, 1},
    {"captopril", 1, 1, 0, 1, 1, 1},         // carboxylate; thiol (pKa 9.8) stays neutral
    {"tamoxifen", 1, 1, 1, 0, 3, 1},         // NH+ donates
    {"gabapentin", 1, 0, 1, 1, 1, 0},        // zwitterion
};

// Force field 2 on neutral forms: without drawn charges there are no ions
// (only the permanent ones), neutral acids donate and neutral amines and
// amidines accept.
const std::vector<ExpectedFeatures> kExplicitOnNeutral = {
    {"ibuprofen", 1, 1, 0, 0, 1, 2},         // COOH: OH donates, C=O accepts
    // NH2 and C-OH donate, plus four P-OH; C-OH, two P=O and the amine N accept.
    {"alendronic acid", 6, 4, 0, 0, 0, 1},
    {"pentamidine", 4, 4, 0, 0, 2, 1},       // the two amidine =NH accept as imines
    {"guanethidine", 3, 2, 0, 0, 0, 0},      // guanidine =NH and the tertiary amine accept
    {"clotrimazole", 0, 1, 0, 0, 4, 0},      // neutral imidazole N3 accepts
    {"amphetamine", 1, 1, 0, 0, 1, 0},       // NH2 donates and accepts
    {"diphenhydramine", 0, 2, 0, 0, 2, 0},   // ether and amine accept
    {"minoxidil", 2, 2, 0, 0, 2, 0},         // N-oxide O (balanced charge, no ion) accepts
    // Neutral 1H-tetrazole: N-H donates, the three other ring N accept.
    {"losartan", 2, 5, 0, 0, 4, 1},
    {"neostigmine bromide", 0, 1, 1, 1, 1, 0}, // permanent ions stay ions
    {"vorinostat", 3, 2, 0, 0, 1, 2},        // hydroxamic O-H donates
    {"phenylbutazone", 0, 2, 0, 0, 3, 1},    // the acidic C-H is no ion when neutral
};

} // namespace

TEST(ColorPerception, ImplicitChargeForceFieldOnNeutralDrugs) {
  const FeatureCounts counts = CountFile("drugs.sdf", 1);
  EXPECT_EQ(counts.size(), kImplicitOnNeutral.size()) << "every drug in the file has a row";
  ExpectFeatures(counts, kImplicitOnNeutral);
}

TEST(ColorPerception, ExplicitChargeForceFieldOnChargedDrugs) {
  const FeatureCounts counts = CountFile("drugs_charged.sdf", 2);
  EXPECT_EQ(counts.size(), kExplicitOnCharged.size()) << "every drug in the file has a row";
  ExpectFeatures(counts, kExplicitOnCharged);
}

TEST(ColorPerception, ExplicitChargeForceFieldSeesNoIonsInNeutralForms) {
  ExpectFeatures(CountFile("drugs.sdf", 2), kExplicitOnNeutral);
}

// Preparation suppresses hydrogens, but the built-in patterns are meant to
// give the same features on a molecule that keeps them (they test hydrogen
// counts and total connectivity, never hydrogen atoms or explicit degree).
TEST(ColorPerception, ExplicitHydrogensDoNotChangeFeatures) {
  for (const char* file : {"drugs.sdf", "drugs_charged.sdf"})
    for (unsigned forceField : {1u, 2u}) {
      SCOPED_TRACE(std::string(file) + " force field " + std::to_string(forceField));
      const FeatureCounts withHydrogens = CountFile(file, forceField, false);
      const FeatureCounts suppressed = CountFile(file, forceField);
      ASSERT_FALSE(withHydrogens.empty());
      EXPECT_EQ(withHydrogens, suppressed);
    }
}
