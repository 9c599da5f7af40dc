// Colour atoms on molecules: perception, parents and placement, the
// compressed string form, the cached self colour and constraint data.
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/colorfunc.h"
#include "ktshape/inquiry.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace KTShape;
using KTChem::KTAtomBase;
using KTChem::KTConfBase;
using KTChem::KTGraphMol;
using KTChem::KTMol;
using KTChem::KTMolBase;

namespace {

struct Point {
  // Plain coordinate triple, so expected and actual positions can be compared field by field.
  float x, y, z;
};

// Ethanol with all hydrogens as atoms, in the order C, C, O, H...: the
// identifiers are then C1, C2, O3, H4 ... H9.
KTGraphMol Ethanol() {
  // C1 sits at the origin, C2 at x = 1.5 and O3 at (2, 1.4, 0). Later tests rely on these: the
  // C1-C2 midpoint is (0.75, 0, 0).
  KTGraphMol mol;
  mol.SetTitle("ethanol");
  const struct {
    unsigned z;
    Point xyz;
    int bondedTo; // index of an earlier atom, or -1
  } atoms[] = {
      {6, {0.0f, 0.0f, 0.0f}, -1}, {6, {1.5f, 0.0f, 0.0f}, 0},   {8, {2.0f, 1.4f, 0.0f}, 1},
      {1, {-0.4f, 1.0f, 0.0f}, 0}, {1, {-0.4f, -0.5f, 0.9f}, 0}, {1, {-0.4f, -0.5f, -0.9f}, 0},
      {1, {1.9f, -0.5f, 0.9f}, 1}, {1, {1.9f, -0.5f, -0.9f}, 1}, {1, {2.9f, 1.5f, 0.3f}, 2},
  };
  // Atoms are created in table order, so bondedTo indexes atoms already made.
  std::vector<KTAtomBase*> made;
  for (const auto& a : atoms) {
    made.push_back(mol.NewAtom(a.z));
    const float xyz[3] = {a.xyz.x, a.xyz.y, a.xyz.z};
    mol.SetCoords(made.back(), xyz);
    if (a.bondedTo >= 0)
      mol.NewBond(made[a.bondedTo], made.back());
  }
  return mol;
}

// Methane: no pattern of the built-in force fields matches a lone carbon.
KTGraphMol Methane() {
  KTGraphMol mol;
  mol.SetTitle("methane");
  // Four implicit hydrogens keep the molecule at one atom, so atom counts in the tests stay easy
  // to check.
  mol.NewAtom(6)->SetImplicitHCount(4);
  return mol;
}

// The implementation of the shared implicit field, used to call the KTAddColorAtoms overload that
// takes the implementation instead of the force field.
const KTColorForceFieldImpl& DefaultImpl() { return *KTImplicitMillsDean().GetImpl(); }

std::vector<KTAtomBase*> ColorAtoms(KTMolBase& mol) {
  // Gathers colour atoms in iterator order; tests compare this order against force-field pattern
  // order.
  std::vector<KTAtomBase*> atoms;
  for (KTSystem::KTIter<KTAtomBase> it = KTGetColorAtoms(mol); it; ++it)
    atoms.push_back(&*it);
  return atoms;
}

std::vector<const KTAtomBase*> Parents(const KTAtomBase* atom) {
  std::vector<const KTAtomBase*> parents;
  for (KTSystem::KTIter<const KTAtomBase> it = KTGetColorParents(atom); it; ++it)
    parents.push_back(&*it);
  return parents;
}

Point CoordsOf(const KTConfBase& conf, const KTAtomBase* atom) {
  float xyz[3];
  conf.GetCoords(atom, xyz);
  return {xyz[0], xyz[1], xyz[2]};
}

void ExpectNear(const Point& a, const Point& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// What a colour atom is, conformer by conformer, independent of atom indices.
struct ColorAtomRecord {
  // Records compare colour atoms by name, type, parent string, integer type and per-conformer
  // coordinates, so two molecules can be compared even when atom indices differ.
  std::string name;
  unsigned type;
  std::string parents;
  int intType;
  std::vector<Point> coords; // one per conformer
};

std::vector<ColorAtomRecord> Records(KTMolBase& mol) {
  // Single-conformer molecules use the active conformer; for a multi-conformer molecule every
  // conformer is used, in GetConfs order.
  std::vector<KTConfBase*> confs = {&mol.GetActive()};
  if (auto* mc = dynamic_cast<KTChem::KTMCMolBase*>(&mol))
    confs = mc->GetConfs();
  std::vector<ColorAtomRecord> records;
  for (KTAtomBase* atom : ColorAtoms(mol)) {
    ColorAtomRecord r{atom->GetName(),
                      KTGetColorType(atom),
                      atom->GetData<std::string>(KTGetColorParentTag()),
                      atom->GetIntType(),
                      {}};
    for (const KTConfBase* conf : confs)
      r.coords.push_back(CoordsOf(*conf, atom));
    records.push_back(r);
  }
  return records;
}

void ExpectSameRecords(const std::vector<ColorAtomRecord>& got, const std::vector<ColorAtomRecord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("colour atom " + std::to_string(i) + " " + want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].parents, want[i].parents);
    EXPECT_EQ(got[i].intType, want[i].intType);
    ASSERT_EQ(got[i].coords.size(), want[i].coords.size());
    for (std::size_t c = 0; c < got[i].coords.size(); ++c)
      ExpectNear(got[i].coords[c], want[i].coords[c]);
  }
}

std::vector<KTGraphMol> ReadAll(const std::string& file) {
  KTChem::ktmolistream in;
  // An open failure is recorded and yields an empty vector, because the read loop stops at once.
  EXPECT_TRUE(in.open(KTTest::DataFile(file)));
  std::vector<KTGraphMol> mols;
  KTGraphMol mol;
  while (KTChem::KTReadMolecule(in, mol)) {
    // Hydrogens are suppressed before the copy is stored. The same mol object is reused for each
    // read.
    KTChem::KTSuppressHydrogens(mol);
    mols.push_back(mol);
  }
  return mols;
}

// A molecule with three conformers of different size, so that both
// placement and self colour differ from conformer to conformer.
KTMol ScaledConformers(const KTGraphMol& source) {
  KTMol mol(source);
  // Copies the first conformer's coordinates, three floats per atom index up to GetMaxAtomIdx.
  std::vector<float> xyz(mol.GetCoords(), mol.GetCoords() + 3 * mol.GetMaxAtomIdx());
  // Adds two conformers scaled about the origin, giving three in all. An atom at (1, 2, 0) becomes
  // (1.3, 2.6, 0) and (0.8, 1.6, 0).
  for (float scale : {1.3f, 0.8f}) {
    std::vector<float> scaled = xyz;
    for (float& c : scaled)
      c *= scale;
    mol.NewConf(scaled.data());
  }
  return mol;
}

} // namespace

// ------------------------------------------------------------------ representation
TEST(ColorAtoms, DataItemsKeepTheirNames) {
  const struct {
    unsigned tag;
    const char* name;
  } cases[] = {
      {KTGetColorAtomTag(), "shape_color_atom"},         {KTGetColorParentTag(), "color_match"},
      {KTGetColorStringTag(), "kt_color_string"},        {KTGetColorMolTag(), "color_atoms_assigned"},
      {KTGetConstraintStringTag(), "constraint_string"}, {KTGetConstraintRadiusTag(), "constraint_radius"},
  };
  // Each tag accessor must map to its fixed stored name.
  for (const auto& c : cases)
    EXPECT_EQ(KTSystem::KTGetTagName(c.tag), c.name);
}

TEST(ColorAtoms, OnlyTaggedDummyAtomsAreColorAtoms) {
  KTGraphMol mol = Methane();
  KTAtomBase* carbon = mol.GetAtoms()[0];
  KTAtomBase* dummy = mol.NewAtom(0);
  KTAtomBase* taggedCarbon = mol.NewAtom(6);
  taggedCarbon->SetData(KTGetColorAtomTag(), 1u);
  KTAtomBase* color = KTAddColorAtomWithoutCoords(mol, 2, "acceptor", "");
  const struct {
    const KTAtomBase* atom;
    bool color;
  } cases[] = {{carbon, false}, {dummy, false}, {taggedCarbon, false}, {color, true}, {nullptr, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(KTIsColorAtom(c.atom), c.color);
    if (c.atom != nullptr) {
      // The predicate object must agree with KTIsColorAtom on every non-null atom.
      EXPECT_EQ(KTIsColorAtomPred()(*c.atom), c.color);
    }
  }
  EXPECT_EQ(ColorAtoms(mol), std::vector<KTAtomBase*>{color});
}

TEST(ColorAtoms, TypeSetsNameAndOneBitPerType) {
  const struct {
    unsigned type;
    int bit;
  } cases[] = {{1, 2}, {6, 64}, {31, INT_MIN}, {32, 1}, {33, 2}};
  KTGraphMol mol = Methane();
  for (const auto& c : cases) {
    KTAtomBase* atom = mol.NewAtom(0);
    ASSERT_TRUE(KTSetColorType(atom, c.type, "feature" + std::to_string(c.type)));
    EXPECT_EQ(KTGetColorType(atom), c.type);
    EXPECT_EQ(KTGetAtomColorType(*atom), c.type);
    EXPECT_EQ(atom->GetName(), "feature" + std::to_string(c.type));
    EXPECT_EQ(atom->GetIntType(), c.bit) << "type " << c.type;
  }
  // Type 0 is returned both for an atom with no colour type and for null.
  EXPECT_EQ(KTGetColorType(mol.GetAtoms()[0]), 0u) << "an atom without a colour type";
  EXPECT_EQ(KTGetColorType(nullptr), 0u);

  KTTest::CapturedReports reports;
  // A null atom is refused with a report instead of being dereferenced.
  EXPECT_FALSE(KTSetColorType(nullptr, 1, "donor"));
  EXPECT_TRUE(reports.Contains("KTSetColorType: no atom given")) << reports.All();
}

// ------------------------------------------------------------------ perception
TEST(ColorAtoms, EthanolIdentifiersAndHydroxylFeatures) {
  KTGraphMol mol = Ethanol();
  std::vector<std::string> ids;
  // Identifiers are the element symbol plus the 1-based atom position, so they do not depend on
  // names.
  ASSERT_TRUE(KTGetColorAtomID(mol, ids));
  EXPECT_EQ(ids, (std::vector<std::string>{"C1", "C2", "O3", "H4", "H5", "H6", "H7", "H8", "H9"}));

  KTTest::CapturedReports reports;
  // true replaces existing colour atoms. Ethanol gets two, both on the hydroxyl oxygen.
  ASSERT_EQ(KTAddColorAtoms(mol, DefaultImpl(), true), 2u);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  EXPECT_TRUE(KTHasColorAtoms(mol));
  EXPECT_TRUE(KTHasPerceivedColorAtoms(mol));
  EXPECT_EQ(KTCountColorAtoms(mol), 2u);

  const KTAtomBase* oxygen = mol.GetAtoms()[2];
  const std::vector<KTAtomBase*> color = ColorAtoms(mol);
  ASSERT_EQ(color.size(), 2u);
  // Acceptor patterns come before donor patterns in the force field.
  const struct {
    const char* name;
    unsigned type;
  } expected[] = {{"acceptor", 2}, {"donor", 1}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(color[i]->GetName(), expected[i].name);
    EXPECT_EQ(KTGetColorType(color[i]), expected[i].type);
    EXPECT_EQ(color[i]->GetData<std::string>(KTGetColorParentTag()), "O3");
    EXPECT_EQ(Parents(color[i]), std::vector<const KTAtomBase*>{oxygen});
    // A single parent: the colour atom sits exactly on it.
    const Point at = CoordsOf(mol.GetActive(), color[i]);
    const Point o = CoordsOf(mol.GetActive(), oxygen);
    EXPECT_EQ(at.x, o.x);
    EXPECT_EQ(at.y, o.y);
    EXPECT_EQ(at.z, o.z);
  }

  // Renaming real atoms to their identifiers leaves colour atoms with their type names.
  KTAssignColorAtomID(mol);
  EXPECT_EQ(mol.GetAtoms()[2]->GetName(), "O3");
  EXPECT_EQ(mol.GetAtoms()[8]->GetName(), "H9");
  EXPECT_EQ(color[1]->GetName(), "donor") << "colour atoms keep their type name";
}

TEST(ColorAtoms, NoMatchLeavesTheFlagFalseOverHandMadeDummies) {
  KTGraphMol mol = Methane();
  // Perception that finds nothing still marks the molecule as perceived, while it reports no
  // colour atoms.
  EXPECT_EQ(KTAddColorAtoms(mol, DefaultImpl(), true), 0u);
  EXPECT_TRUE(KTHasPerceivedColorAtoms(mol));
  EXPECT_FALSE(KTHasColorAtoms(mol));

  KTAtomBase* dummy = mol.NewAtom(0);
  // A dummy tagged by hand after perception is a colour atom on its own, but the molecule-level
  // answer comes from the stored flag.
  dummy->SetData(KTGetColorAtomTag(), 1u);
  ASSERT_TRUE(KTIsColorAtom(dummy));
  EXPECT_FALSE(KTHasColorAtoms(mol)) << "the stored flag wins";
  EXPECT_EQ(KTCountColorAtoms(mol), 0u);
  KTRemoveColorAtoms(mol);
  // Two atoms remain: the carbon and the hand-made dummy.
  EXPECT_EQ(mol.NumAtoms(), 2u) << "nothing to remove while the molecule has no colour atoms";
  std::string text;
  EXPECT_EQ(KTGenerateColorString(mol, text), 0u) << "what is not counted is not compressed either";
  EXPECT_EQ(text, "");
}

TEST(ColorAtoms, ReplaceGivesTheSameAtomsAndAddingDoublesThem) {
  // at(3) throws if the file holds fewer than four molecules; the title check makes sure the
  // expected one was read.
  KTGraphMol mol = ReadAll("drugs.sdf").at(3); // losartan: every kind of feature but cations
  ASSERT_EQ(mol.GetTitle(), "losartan");
  const unsigned first = KTAddColorAtoms(mol, DefaultImpl(), true);
  ASSERT_GT(first, 5u);
  const std::vector<ColorAtomRecord> once = Records(mol);
  // Perception only adds atoms, so the count before it is the total minus those added.
  const unsigned heavyAtoms = mol.NumAtoms() - first;

  // Replacing removes the first set before adding, so count, records and atom total are unchanged.
  EXPECT_EQ(KTAddColorAtoms(mol, DefaultImpl(), true), first);
  ExpectSameRecords(Records(mol), once);
  EXPECT_EQ(mol.NumAtoms(), heavyAtoms + first);

  // Without replacing, a second identical set is appended after the first; each half matches the
  // original records.
  EXPECT_EQ(KTAddColorAtoms(mol, DefaultImpl(), false), first);
  const std::vector<ColorAtomRecord> twice = Records(mol);
  ASSERT_EQ(twice.size(), 2 * once.size());
  ExpectSameRecords({twice.begin(), twice.begin() + first}, once);
  ExpectSameRecords({twice.begin() + first, twice.end()}, once);
}

// Perceiving more without replacing must not hide the colour atoms that are
// already there, nor keep a self colour computed without the new ones.
TEST(ColorAtoms, AddingWithoutReplacingKeepsOldAtomsVisibleAndDropsTheStaleCache) {
  KTGraphMol methane = Methane();
  const float xyz[3] = {1.0f, 2.0f, 3.0f};
  // A hand-placed donor at (1, 2, 3) keeps the molecule's colour-atom flag true even when
  // perception without replacing adds nothing.
  ASSERT_NE(KTAddColorAtom(methane, xyz, 1, "donor", ""), nullptr);
  EXPECT_EQ(KTAddColorAtoms(methane, DefaultImpl(), false), 0u);
  EXPECT_TRUE(KTHasColorAtoms(methane));
  EXPECT_EQ(KTCountColorAtoms(methane), 1u);

  KTGraphMol ethanol = Ethanol();
  // The force-field overload with replace leaves a cached self colour; perceiving more without
  // replacing drops it.
  ASSERT_EQ(KTAddColorAtoms(ethanol, KTImplicitMillsDean(), true), 2u);
  ASSERT_TRUE(KTHasCachedSelfColor(ethanol));
  EXPECT_EQ(KTAddColorAtoms(ethanol, DefaultImpl(), false), 2u);
  EXPECT_FALSE(KTHasCachedSelfColor(ethanol));
}

TEST(ColorAtoms, UnreadyForceFieldChangesNothing) {
  KTGraphMol mol = Ethanol();
  ASSERT_EQ(KTAddColorAtoms(mol, KTImplicitMillsDean(), true), 2u);
  // Read before the failed call so the cache can be checked as unchanged after it.
  const float cached = KTGetCachedSelfColor(mol, true);
  KTColorForceField empty;
  KTTest::CapturedReports reports;
  // An unready field adds nothing, reports, and leaves atoms and cache as they were.
  EXPECT_EQ(KTAddColorAtoms(mol, empty, true), 0u);
  EXPECT_TRUE(reports.Contains("CFF passed to KTAddColorAtoms not initialized")) << reports.All();
  EXPECT_EQ(KTCountColorAtoms(mol), 2u);
  EXPECT_EQ(KTGetCachedSelfColor(mol, true), cached);
}

// Every colour atom the force fields perceive on real ligands and drugs is
// one feature that KTCountColorFeatures counts, placed at the centroid of the
// atoms its parent list names.
TEST(ColorAtoms, PerceptionOnRealMoleculesMatchesFeatureCounts) {
  // Runs over three data files and both charge treatments. Feature counts are taken before
  // perception, from the same untouched molecule.
  for (const char* file : {"cdk2.sdf", "drugs.sdf", "drugs_charged.sdf"})
    for (unsigned ff : {KTColorFFType::ImplicitMillsDean, KTColorFFType::ExplicitMillsDean}) {
      KTColorForceField cff;
      ASSERT_TRUE(cff.Init(ff));
      for (KTGraphMol& mol : ReadAll(file)) {
        SCOPED_TRACE(std::string(file) + " force field " + std::to_string(ff) + " " + mol.GetTitle());
        const std::vector<unsigned> features = KTCountColorFeatures(mol, cff);
        KTTest::CapturedReports reports;
        const unsigned added = KTAddColorAtoms(mol, cff, false);
        // One slot per type id plus slot 0, the same layout KTCountColorFeatures returns, so the
        // two vectors can be compared whole.
        std::vector<unsigned> perType(cff.GetNumTypes() + 1, 0u);
        for (KTAtomBase* atom : ColorAtoms(mol)) {
          ++perType.at(KTGetColorType(atom));
          EXPECT_EQ(atom->GetName(), cff.GetTypeName(KTGetColorType(atom)));
          const std::vector<const KTAtomBase*> parents = Parents(atom);
          ASSERT_FALSE(parents.empty());
          Point sum{0, 0, 0};
          for (const KTAtomBase* p : parents) {
            const Point c = CoordsOf(mol.GetActive(), p);
            sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
          }
          const float n = static_cast<float>(parents.size());
          // Centroid check with a looser tolerance of 1e-4, since sums over many parents round.
          ExpectNear(CoordsOf(mol.GetActive(), atom), {sum.x / n, sum.y / n, sum.z / n}, 1e-4f);
        }
        EXPECT_EQ(perType, features);
        EXPECT_EQ(added, KTCountColorAtoms(mol));
        EXPECT_TRUE(reports.Reports().empty()) << reports.All();
      }
    }
}

TEST(ColorAtoms, MultiConformerPerceptionPlacesAtomsInEveryConformer) {
  // The copy is taken before perception, so both molecules are perceived from the same starting
  // point.
  const KTGraphMol source = ReadAll("drugs.sdf").at(0);
  KTMol mol = ScaledConformers(source);
  KTMol viaBase = mol;
  const unsigned added = KTAddColorAtoms(mol, DefaultImpl(), true);
  ASSERT_GT(added, 0u);
  // The same molecule handed over as KTMolBase& is treated the same way.
  EXPECT_EQ(KTAddColorAtoms(static_cast<KTMolBase&>(viaBase), DefaultImpl(), true), added);
  ExpectSameRecords(Records(viaBase), Records(mol));

  // Every conformer is checked, not only the active one, so each scaled copy must have its own
  // centroid placement.
  for (KTConfBase* conf : mol.GetConfs())
    for (KTAtomBase* atom : ColorAtoms(mol)) {
      std::vector<const KTAtomBase*> parents = Parents(atom);
      Point sum{0, 0, 0};
      for (const KTAtomBase* p : parents) {
        const Point c = CoordsOf(*conf, p);
        sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
      }
      const float n = static_cast<float>(parents.size());
      ExpectNear(CoordsOf(*conf, atom), {sum.x / n, sum.y / n, sum.z / n}, 1e-4f);
    }

  // Removal restores the atom count, clears the perceived flag and compacts indices, so the
  // largest index equals the count.
  KTRemoveColorAtoms(mol);
  EXPECT_EQ(mol.NumAtoms(), source.NumAtoms());
  EXPECT_FALSE(KTHasPerceivedColorAtoms(mol));
  EXPECT_EQ(mol.GetMaxAtomIdx(), mol.NumAtoms()) << "removal renumbers the atoms";
}

// ------------------------------------------------------------------ parents and placement
TEST(ColorAtoms, ColorAtomsFromParentAtoms) {
  KTGraphMol mol = Ethanol();
  const std::vector<KTAtomBase*> atoms = mol.GetAtoms();
  const KTAtomBase* carbons[] = {atoms[0], atoms[1]};
  // Two parents give the string "C1-C2", joined with '-', and the midpoint (0.75, 0, 0).
  KTAtomBase* hydrophobe = KTAddColorAtom(mol, carbons, 2, 6, "hydrophobe");
  ASSERT_NE(hydrophobe, nullptr);
  EXPECT_EQ(hydrophobe->GetData<std::string>(KTGetColorParentTag()), "C1-C2");
  ExpectNear(CoordsOf(mol.GetActive(), hydrophobe), {0.75f, 0.0f, 0.0f});
  EXPECT_TRUE(KTHasColorAtoms(mol));

  // Parents are reported in atom order, whatever the order of the list.
  KTAtomBase* reversed = KTAddColorAtom(mol, 6, "hydrophobe", "O3-C1");
  EXPECT_EQ(Parents(reversed), (std::vector<const KTAtomBase*>{atoms[0], atoms[2]}));
  // Parents O3 and C1 are returned as C1 then O3. Their centroid is ((0 + 2) / 2, (0 + 1.4) / 2,
  // 0) = (1, 0.7, 0).
  ExpectNear(CoordsOf(mol.GetActive(), reversed), {1.0f, 0.7f, 0.0f});

  KTGraphMol other = Ethanol();
  const KTAtomBase* foreign[] = {other.GetAtoms()[0]};
  // Two bad parent lists: zero parents, and one atom from another molecule. The message numbers
  // the foreign parent from 1.
  const struct {
    const KTAtomBase** parents;
    unsigned n;
    const char* message;
  } bad[] = {{carbons, 0, "Setting zero color parents!"},
             {foreign, 1, "KTSetColorParents: parent 1 is not an atom of the colour atom's molecule"}};
  for (const auto& b : bad) {
    KTTest::CapturedReports reports;
    KTAtomBase* atom = KTAddColorAtom(mol, b.parents, b.n, 1, "donor");
    ASSERT_NE(atom, nullptr) << "the atom is still added, at the origin";
    EXPECT_TRUE(reports.Contains(b.message)) << reports.All();
    // On either failure no parent string is stored.
    EXPECT_FALSE(atom->HasData(KTGetColorParentTag()));
    ExpectNear(CoordsOf(mol.GetActive(), atom), {0.0f, 0.0f, 0.0f});
  }
}

TEST(ColorAtoms, RefreshingCoordinatesMovesOnlyAtomsWithParents) {
  KTGraphMol mol = Ethanol();
  const float handPlaced[3] = {5.0f, 5.0f, 5.0f};
  // Three colour atoms: one hand-placed with no parents, one on O3, and one naming C99, which
  // ethanol lacks.
  KTAtomBase* placedByHand = KTAddColorAtom(mol, handPlaced, 5, "rings", "");
  KTAtomBase* onOxygen = KTAddColorAtom(mol, 1, "donor", "O3");
  KTAtomBase* broken = KTAddColorAtomWithoutCoords(mol, 2, "acceptor", "C1-C99");
  const float elsewhere[3] = {9.0f, 9.0f, 9.0f};
  // Both parented atoms are first moved to (9, 9, 9), so any later move back is visible.
  ASSERT_TRUE(KTAddCoordsToColorAtom(mol, onOxygen, elsewhere));
  ASSERT_TRUE(KTAddCoordsToColorAtom(mol, broken, elsewhere));

  KTTest::CapturedReports reports;
  EXPECT_FALSE(KTSetCoordsFromColorParents(mol)) << "two of the three atoms cannot be placed";
  ExpectNear(CoordsOf(mol.GetActive(), placedByHand), {5.0f, 5.0f, 5.0f});
  // The resolvable one moves onto O3, while the broken one keeps its hand-set position.
  ExpectNear(CoordsOf(mol.GetActive(), onOxygen), {2.0f, 1.4f, 0.0f});
  ExpectNear(CoordsOf(mol.GetActive(), broken), {9.0f, 9.0f, 9.0f});
  EXPECT_TRUE(reports.Contains("Ambiguous color parent identifier C1-C99.")) << reports.All();
  // Parents returns only C1, the identifier that resolved.
  EXPECT_EQ(Parents(broken).size(), 1u) << "the identifiers that resolve are still reported";

  reports.Clear();
  // Index 1 is C2; the message calls it atom 2 because it counts from 1.
  KTAtomBase* carbon = mol.GetAtoms()[1];
  EXPECT_FALSE(KTAddCoordsToColorAtom(mol, carbon, elsewhere));
  EXPECT_FALSE(KTSetCoordsFromColorParents(carbon, mol));
  // Each refused call gives exactly one warning, and the carbon's coordinates are left alone.
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Warning), 2u) << reports.All();
  EXPECT_TRUE(reports.Contains("KTSetCoordsFromColorParents: atom 2 is not a colour atom of ethanol"))
      << reports.All();
  ExpectNear(CoordsOf(mol.GetActive(), carbon), {1.5f, 0.0f, 0.0f});
}

TEST(ColorAtoms, FixingTypesRestoresTypeBits) {
  KTGraphMol mol = Ethanol();
  ASSERT_EQ(KTAddColorAtoms(mol, DefaultImpl(), true), 2u);
  // Every atom's integer type is overwritten to 77 first.
  for (KTAtomBase* atom : mol.GetAtoms())
    atom->SetIntType(77);
  // Repair reports the number of colour atoms it fixed, 2. The check expects the type bit on
  // colour atoms (donor 1 becomes 2, acceptor 2 becomes 4) and 0 on all others.
  EXPECT_EQ(KTFixColorAtomTypes(mol), 2u);
  for (KTAtomBase* atom : mol.GetAtoms())
    EXPECT_EQ(atom->GetIntType(), KTIsColorAtom(atom) ? 1 << KTGetColorType(atom) : 0);
}

// ------------------------------------------------------------------ compressed form
TEST(ColorAtoms, CompressedRoundTripOnRealMolecules) {
  for (KTGraphMol& mol : ReadAll("drugs.sdf")) {
    SCOPED_TRACE(mol.GetTitle());
    const unsigned added = KTAddColorAtoms(mol, KTImplicitMillsDean(), true);
    const std::vector<ColorAtomRecord> before = Records(mol);
    const float self = KTGetCachedSelfColor(mol, false), selfAll = KTGetCachedSelfColor(mol, true);
    // Compression removes the colour atoms, so the count left must be the count before perception.
    const unsigned heavyAtoms = mol.NumAtoms() - added;

    KTTest::CapturedReports reports;
    EXPECT_EQ(KTCompressColorAtoms(mol), added);
    EXPECT_TRUE(KTHasCompressedColorAtoms(mol));
    EXPECT_EQ(mol.NumAtoms(), heavyAtoms);
    EXPECT_FALSE(KTHasPerceivedColorAtoms(mol));
    // Compression also drops the perceived flag and the cached self colour; uncompressing restores
    // both.
    EXPECT_FALSE(KTHasCachedSelfColor(mol));

    EXPECT_EQ(KTUncompressColorAtoms(mol), added);
    EXPECT_FALSE(KTHasCompressedColorAtoms(mol));
    EXPECT_EQ(KTHasColorAtoms(mol), added > 0);
    ExpectSameRecords(Records(mol), before);
    ASSERT_TRUE(KTHasCachedSelfColor(mol));
    // Written with six decimals.
    EXPECT_NEAR(KTGetCachedSelfColor(mol, false), self, 1e-5);
    EXPECT_NEAR(KTGetCachedSelfColor(mol, true), selfAll, 1e-5);
    EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  }
}

TEST(ColorAtoms, CompressedStringSpellsNamesTypesAndParents) {
  KTGraphMol mol = Ethanol();
  ASSERT_EQ(KTAddColorAtoms(mol, DefaultImpl(), true), 2u);
  std::string text;
  // Each colour atom is written as name;type;parents, and atoms are joined by ':'.
  EXPECT_EQ(KTGenerateColorString(mol, text), 2u);
  EXPECT_EQ(text, "acceptor;2;O3:donor;1;O3");
  // The first value is the one read back with false, the second the one read with true; they are
  // appended after '|' with six decimals.
  ASSERT_TRUE(KTSetCachedSelfColor(mol, -2.0f, -3.25f));
  KTGenerateColorString(mol, text);
  EXPECT_EQ(text, "acceptor;2;O3:donor;1;O3|-2.000000|-3.250000");
}

TEST(ColorAtoms, MultiConformerRoundTripRestoresEachConformer) {
  // Three conformers, each with cached values, so the text splits on '|' into 1 atom part plus 2
  // values times 3 conformers, which is 7.
  KTMol mol = ScaledConformers(ReadAll("drugs.sdf").at(3));
  const unsigned added = KTAddColorAtoms(mol, KTImplicitMillsDean(), true);
  ASSERT_GT(added, 0u);
  const std::vector<ColorAtomRecord> before = Records(mol);
  std::vector<float> selfAll;
  for (KTConfBase* conf : mol.GetConfs()) {
    ASSERT_TRUE(conf->HasData("_selfallcolor_"));
    selfAll.push_back(KTGetCachedSelfColor(*conf, true));
  }
  ASSERT_NE(selfAll[1], selfAll[2]) << "conformers of different size must differ for the test to tell";

  std::string text;
  KTGenerateColorString(mol, text);
  EXPECT_EQ(KTSystem::KTSplitKeepEmpty(text, '|').size(), 7u) << text;
  // Compression clears the cache on every conformer, not only the active one.
  EXPECT_EQ(KTCompressColorAtoms(mol), added);
  for (KTConfBase* conf : mol.GetConfs())
    EXPECT_FALSE(conf->HasData("_selfallcolor_")) << "removal clears every conformer";

  EXPECT_EQ(KTUncompressColorAtoms(mol), added);
  ExpectSameRecords(Records(mol), before);
  for (std::size_t i = 0; i < selfAll.size(); ++i)
    EXPECT_NEAR(KTGetCachedSelfColor(*mol.GetConfs()[i], true), selfAll[i], 1e-5);
}

// The string has room for every conformer's values or none: writing 0 for a
// conformer that has no cache would restore a wrong cached self colour.
TEST(ColorAtoms, PartlyCachedConformersCompressWithoutSelfColor) {
  KTMol mol = ScaledConformers(ReadAll("drugs.sdf").at(0));
  ASSERT_GT(KTAddColorAtoms(mol, DefaultImpl(), true), 0u);
  // Only the active conformer gets a cache, so no '|' section is written at all, and after the
  // round trip no conformer has one.
  ASSERT_TRUE(KTSetCachedSelfColor(mol, -1.0f, -2.0f)); // the active conformer only
  std::string text;
  KTGenerateColorString(mol, text);
  EXPECT_EQ(text.find('|'), std::string::npos) << text;
  KTCompressColorAtoms(mol);
  KTUncompressColorAtoms(mol);
  for (KTConfBase* conf : mol.GetConfs())
    EXPECT_FALSE(conf->HasData("_selfcolor_"));
}

TEST(ColorAtoms, CompressingNothingStoresAnEmptyString) {
  KTGraphMol mol = Methane();
  KTTest::CapturedReports reports;
  // Methane has no colour atoms: compression stores an empty string and still marks the molecule
  // as compressed.
  EXPECT_EQ(KTCompressColorAtoms(mol), 0u);
  ASSERT_TRUE(KTHasCompressedColorAtoms(mol));
  EXPECT_EQ(mol.GetData<std::string>(KTGetColorStringTag()), "");
  // Restoring the empty string removes it, adds nothing and reports nothing.
  EXPECT_EQ(KTUncompressColorAtoms(mol), 0u);
  EXPECT_FALSE(KTHasCompressedColorAtoms(mol));
  EXPECT_FALSE(KTHasColorAtoms(mol));
  EXPECT_EQ(mol.NumAtoms(), 1u);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
}

TEST(ColorAtoms, CorruptedPiecesAreSkippedAndTheRestRestored) {
  // Each piece sits between two valid ones: a missing parents field, a non-numeric type, a
  // negative type, an extra field, and empty fields.
  const char* corrupted[] = {"donor;1", "donor;x;O3", "donor;-1;O3", "donor;1;O3;C1", ";;"};
  for (const char* piece : corrupted) {
    SCOPED_TRACE(piece);
    KTGraphMol mol = Ethanol();
    mol.SetData(KTGetColorStringTag(), std::string("acceptor;2;O3:") + piece + ":hydrophobe;6;C1-C2");
    KTTest::CapturedReports reports;
    // Each bad piece is skipped with one report; the other two are restored and the string
    // removed. The hydrophobe lands at the C1-C2 midpoint.
    EXPECT_EQ(KTUncompressColorAtoms(mol), 2u);
    EXPECT_TRUE(reports.Contains("Corrupted Color atom data on ethanol.")) << reports.All();
    EXPECT_EQ(reports.Reports().size(), 1u) << reports.All();
    const std::vector<KTAtomBase*> color = ColorAtoms(mol);
    ASSERT_EQ(color.size(), 2u);
    EXPECT_EQ(color[0]->GetName(), "acceptor");
    EXPECT_EQ(color[1]->GetName(), "hydrophobe");
    ExpectNear(CoordsOf(mol.GetActive(), color[1]), {0.75f, 0.0f, 0.0f});
    EXPECT_FALSE(KTHasCompressedColorAtoms(mol));
  }
}

// Type 0 is a legal colour type of a colour atom added by hand; losing it
// would also lose the whole string.
TEST(ColorAtoms, HandAddedColourAtomOfTypeZeroSurvivesCompression) {
  KTGraphMol mol = Ethanol();
  KTAtomBase* oxygen = mol.GetAtoms()[2];
  const KTAtomBase* parents[] = {oxygen};
  // Type 0 with a name is allowed when added by hand with parents.
  KTAddColorAtom(mol, parents, 1, 0, "marker");
  KTAddColorAtom(mol, parents, 1, 1, "donor");
  std::string text;
  EXPECT_EQ(KTGenerateColorString(mol, text), 2u);
  // The type-0 atom is written like any other and must come back with its type and its place on
  // O3.
  EXPECT_EQ(text, "marker;0;O3:donor;1;O3");
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTCompressColorAtoms(mol), 2u);
  EXPECT_EQ(KTUncompressColorAtoms(mol), 2u);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  const std::vector<KTAtomBase*> color = ColorAtoms(mol);
  ASSERT_EQ(color.size(), 2u);
  EXPECT_EQ(color[0]->GetName(), "marker");
  EXPECT_EQ(KTGetColorType(color[0]), 0u);
  EXPECT_EQ(KTGetColorType(color[1]), 1u);
  ExpectNear(CoordsOf(mol.GetActive(), color[0]), {2.0f, 1.4f, 0.0f});
}

TEST(ColorAtoms, UncompressFailuresLeaveTheStringInPlace) {
  KTGraphMol missing = Ethanol();
  {
    KTTest::CapturedReports reports;
    // With no stored string, nothing is restored and a report names the molecule.
    EXPECT_EQ(KTUncompressColorAtoms(missing), 0u);
    EXPECT_TRUE(reports.Contains("No color data in KTUncompressColorAtoms for ethanol.")) << reports.All();
  }

  // Parents that the molecule no longer has: nothing is restored.
  KTGraphMol changed = Ethanol();
  // One parent, O99, does not resolve, so nothing is restored.
  changed.SetData(KTGetColorStringTag(), std::string("donor;1;O3:acceptor;2;O99|-1.000000|-2.000000"));
  KTTest::CapturedReports reports;
  EXPECT_EQ(KTUncompressColorAtoms(changed), 0u);
  EXPECT_TRUE(reports.Contains("Ambiguous color parent identifier O99.")) << reports.All();
  EXPECT_TRUE(reports.Contains("Failed to set color atom coordinates for ethanol.")) << reports.All();
  // Ethanol's nine atoms stay untouched, no cache is set and the string is kept. Deleting it
  // succeeds once and then reports that there is nothing left.
  EXPECT_EQ(changed.NumAtoms(), 9u);
  EXPECT_FALSE(KTHasCachedSelfColor(changed));
  EXPECT_TRUE(KTHasCompressedColorAtoms(changed));
  EXPECT_TRUE(KTDeleteCompressedColorAtoms(changed));
  EXPECT_FALSE(KTDeleteCompressedColorAtoms(changed));
}

// ------------------------------------------------------------------ self colour
TEST(ColorAtoms, CachedSelfColorOfTwoDonors) {
  // Each built-in interaction here has weight -1. The self term (false) counts each atom with
  // itself, 2 × -1 = -2. The all-terms value also adds each ordered pair as -exp(-d²), so d = 1
  // gives -(2 + 2e^-1) and d = 0 gives -4.
  const float e1 = std::exp(-1.0f);
  const struct {
    const char* second; // type name of the second colour atom
    unsigned type;
    float distance;
    float selfAll;
  } cases[] = {
      {"donor", 1, 1.0f, -(2.0f + 2.0f * e1)},
      {"donor", 1, 0.0f, -4.0f},
      {"donor", 1, 3.4f, -(2.0f + 2.0f * std::exp(-11.56f))}, // just inside the cut-off
      {"donor", 1, 3.5f, -2.0f},                              // 12.25 > 12: cut off
      {"acceptor", 2, 1.0f, -2.0f},                           // no donor-acceptor interaction
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.second) + " at " + std::to_string(c.distance));
    KTGraphMol mol = Methane();
    const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {c.distance, 0.0f, 0.0f};
    KTAddColorAtom(mol, a, 1, "donor", "");
    KTAddColorAtom(mol, b, c.type, c.second, "");
    // The cache is filled from the force field, using the two colour atoms already present.
    ASSERT_TRUE(KTSetCachedSelfColor(mol, KTImplicitMillsDean()));
    EXPECT_FLOAT_EQ(KTGetCachedSelfColor(mol, false), -2.0f);
    EXPECT_FLOAT_EQ(KTGetCachedSelfColor(mol, true), c.selfAll);
  }
}

// The cache stands in for the colour functions' own self colour, so the two
// must agree on real molecules.
TEST(ColorAtoms, CachedSelfColorAgreesWithTheColorInquiry) {
  // The cached value must match the inquiry's own self colour within a relative 1e-6.
  for (KTGraphMol& mol : ReadAll("drugs.sdf")) {
    SCOPED_TRACE(mol.GetTitle());
    ASSERT_GT(KTAddColorAtoms(mol, KTImplicitMillsDean(), true), 0u);
    KTColorInquiry inquiry(&KTImplicitMillsDean());
    ASSERT_TRUE(inquiry.Setup(mol));
    ASSERT_LT(inquiry.GetSelfColor(), 0.0);
    EXPECT_NEAR(KTGetCachedSelfColor(mol, true), inquiry.GetSelfColor(),
                1e-6 * std::fabs(inquiry.GetSelfColor()));
  }
}

// A molecule not yet perceived gets the self colour of the colour atoms
// KTSelfColor perceives on a copy, conformer by conformer; the molecule keeps
// having none.
TEST(ColorAtoms, CachingSelfColorPerceivesOnACopyWhenTheMoleculeHasNoColourAtoms) {
  const KTColorForceField& cff = KTImplicitMillsDean();
  for (KTGraphMol& mol : ReadAll("drugs.sdf")) {
    SCOPED_TRACE(mol.GetTitle());
    const unsigned atoms = mol.NumAtoms();
    // On a molecule with no colour atoms the cache is still filled, without adding atoms or
    // setting the perceived flag.
    ASSERT_TRUE(KTSetCachedSelfColor(mol, cff));
    EXPECT_EQ(mol.NumAtoms(), atoms);
    EXPECT_FALSE(KTHasPerceivedColorAtoms(mol));
    const float self = KTSelfColor(mol, cff, false), selfAll = KTSelfColor(mol, cff, true);
    ASSERT_LT(self, 0.0f);
    EXPECT_FLOAT_EQ(KTGetCachedSelfColor(mol, false), self);
    EXPECT_NEAR(KTGetCachedSelfColor(mol, true), selfAll, 1e-6 * std::fabs(selfAll));
  }

  KTMol mol = ScaledConformers(ReadAll("drugs.sdf").at(3));
  ASSERT_TRUE(KTSetCachedSelfColor(mol, cff));
  EXPECT_FALSE(KTHasPerceivedColorAtoms(mol));
  std::vector<float> selfAll;
  for (KTConfBase* conf : mol.GetConfs()) {
    // KTSelfColor uses the active conformer, so each conformer is made active before its expected
    // value is computed.
    mol.SetActive(conf);
    const float expected = KTSelfColor(mol, cff, true);
    EXPECT_NEAR(KTGetCachedSelfColor(*conf, true), expected, 1e-6 * std::fabs(expected));
    EXPECT_FLOAT_EQ(KTGetCachedSelfColor(*conf, false), KTSelfColor(mol, cff, false));
    selfAll.push_back(expected);
  }
  EXPECT_NE(selfAll[1], selfAll[2]) << "conformers of different size differ in self colour";

  KTTest::CapturedReports reports;
  KTGraphMol untouched = Ethanol();
  // A default-constructed field fails, leaves no cache and reports through KTSelfColor.
  EXPECT_FALSE(KTSetCachedSelfColor(untouched, KTColorForceField()));
  EXPECT_FALSE(KTHasCachedSelfColor(untouched));
  EXPECT_TRUE(reports.Contains("CFF passed to KTSelfColor not initialized"));
}

// A colour atom meets itself through the first self-interaction of its type
// only; the all-terms value sums every interaction.
TEST(ColorAtoms, SameAtomSelfColorTakesOnlyTheFirstSelfInteraction) {
  KTColorForceField cff;
  ASSERT_TRUE(cff.Init(KTColorFFType::ImplicitMillsDean));
  cff.ClearInteractions();
  const unsigned donor = cff.GetType("donor");
  // Two donor-donor interactions with weights -0.5 and -2. An atom with itself takes only the
  // first, -0.5, while the all-terms value sums both, -2.5.
  cff.AddInteraction(donor, donor, "gaussian", -0.5f, 1.0f);
  cff.AddInteraction(donor, donor, "gaussian", -2.0f, 1.0f);
  KTGraphMol mol = Methane();
  const float at[3] = {0.0f, 0.0f, 0.0f};
  KTAddColorAtom(mol, at, donor, "donor", "");
  EXPECT_FLOAT_EQ(KTSelfColor(mol, cff, false), -0.5f);
  EXPECT_FLOAT_EQ(KTSelfColor(mol, cff, true), -2.5f);
  ASSERT_TRUE(KTSetCachedSelfColor(mol, cff));
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(mol, false), -0.5f);
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(mol, true), -2.5f);
}

TEST(ColorAtoms, SelfColorCacheLivesOnConformersOfMultiConformerMolecules) {
  KTMol mol = ScaledConformers(Ethanol());
  KTMolBase& base = mol;
  EXPECT_FALSE(KTHasCachedSelfColor(mol));
  // With no cache, the getter returns 0.
  EXPECT_EQ(KTGetCachedSelfColor(base, true), 0.0f);
  ASSERT_TRUE(KTSetCachedSelfColor(base, -1.0f, -1.5f));
  // On a multi-conformer molecule the values are stored on the active conformer, not on the
  // molecule.
  EXPECT_TRUE(mol.GetActive().HasData("_selfcolor_"));
  EXPECT_FALSE(mol.HasData("_selfcolor_"));
  EXPECT_TRUE(KTHasCachedSelfColor(mol));
  EXPECT_TRUE(KTHasCachedSelfColor(base));
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(base, true), -1.5f);
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(base, false), -1.0f);

  KTConfBase* other = mol.GetConfs()[1];
  ASSERT_TRUE(KTSetCachedSelfColor(*other, -3.0f, -4.0f));
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(*other, true), -4.0f);
  // Once another conformer is active, the molecule-level getter reads that conformer's values.
  mol.SetActive(other);
  EXPECT_FLOAT_EQ(KTGetCachedSelfColor(base, false), -3.0f);

  // Clearing through the molecule removes both values from every conformer.
  KTClearCachedSelfColor(base);
  for (KTConfBase* conf : mol.GetConfs())
    EXPECT_FALSE(conf->HasData("_selfcolor_") || conf->HasData("_selfallcolor_"));
}

// ------------------------------------------------------------------ constraints
TEST(ColorAtoms, ConstraintsBelongToColorAtoms) {
  KTGraphMol mol = Ethanol();
  KTAtomBase* carbon = mol.GetAtoms()[0];
  KTAtomBase* donor = KTAddColorAtom(mol, 1, "donor", "O3");

  const struct {
    const char* what;
    // Each case records whether the call gave its failure answer, and exactly one report with the
    // given text is expected.
    std::function<bool()> refused; // true when the call gave its failure answer
    const char* message;
  } cases[] = {
      {"radius on a carbon", [&] { return !KTSetConstraintRadius(carbon, 1.5f); },
       "Can't set constraint radius on non-color atom."},
      {"text on a carbon", [&] { return !KTSetConstraintString(carbon, "x"); },
       "Can't set constraint string on non-color atom."},
      {"radius and text on a carbon", [&] { return !KTSetConstraintAtom(carbon, "x", 1.5f); },
       "Can't set constraint radius on non-color atom."},
      {"radius of a colour atom without one", [&] { return KTGetConstraintRadius(donor) == 0.0f; },
       "Can't get constraint radius from non-constraint atom."},
      {"text of a colour atom without one", [&] { return KTGetConstraintString(donor).empty(); },
       "Need user defined constraint to retrieve string."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KTTest::CapturedReports reports;
    EXPECT_TRUE(c.refused());
    ASSERT_EQ(reports.Reports().size(), 1u) << reports.All();
    EXPECT_EQ(reports.Reports()[0].message, c.message);
  }
  EXPECT_FALSE(KTIsConstraintAtom(carbon));
  EXPECT_FALSE(KTIsUserDefinedConstraint(carbon));

  KTTest::CapturedReports reports;
  // Setting text and radius makes the donor both a constraint and a user-defined constraint.
  ASSERT_TRUE(KTSetConstraintAtom(donor, "must donate", 1.5f));
  EXPECT_TRUE(KTIsConstraintAtom(donor));
  EXPECT_TRUE(KTIsUserDefinedConstraint(donor));
  EXPECT_FLOAT_EQ(KTGetConstraintRadius(donor), 1.5f);
  EXPECT_EQ(KTGetConstraintString(donor), "must donate");
  // The radius-only form starts afresh; the text form does not clear.
  ASSERT_TRUE(KTSetConstraintAtom(donor, 2.0f));
  EXPECT_FALSE(KTIsUserDefinedConstraint(donor));
  EXPECT_FLOAT_EQ(KTGetConstraintRadius(donor), 2.0f);
  // Clearing removes the constraint. None of the calls on the donor produced a report.
  KTClearConstraintAtom(donor);
  EXPECT_FALSE(KTIsConstraintAtom(donor));
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
}
