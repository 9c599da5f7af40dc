/*
 * Tests the in-memory shape query: which kinds of content give shape and colour, clearing, deep
 * copies, construction from another implementation of the interface, the checks made when
 * Gaussians are added or deleted, the public handle, file types chosen by extension, the
 * centre-and-extents box and the FastTESK suitability check. Describe turns everything observable
 * about a query into one string, so the copy and change tests compare queries by comparing
 * strings. VectorQuery is a second KTShapeQueryBase implementation that holds plain vectors; it
 * exercises the interface's default HasShape and HasColor and serves as a foreign source when a
 * KTShapeQuery is constructed from it.
 */
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/query.h"
#include "platform/chem/Hydrogens.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

using namespace KTShape;
using KTSystem::KTGaussianBase;
using KTSystem::KTIter;
using KTTest::CapturedReports;

namespace {

// The radius-1.7 exponent, about 0.811152; the FastTESK check accepts shape Gaussians with this
// exponent and prefactor 2.7, even when both are rounded to float.
constexpr double kCarbonExponent = 2.344228685382786 / (1.7 * 1.7);

// The shape Gaussian the FastTESK check accepts: prefactor 2.7, the radius-1.7 exponent and the
// five-argument constructor's colour type, which AddShapeGaussian accepts without a report.
KTGaussianBase Carbon(double x, double y, double z) { return KTGaussianBase(x, y, z, 2.7, kCarbonExponent); }

// Colour type 1, so AddColorGaussian accepts it without a report; the prefactor and width are not
// examined by the FastTESK check.
KTGaussianBase Donor(double x, double y, double z) { return KTGaussianBase(x, y, z, -1.0, 1.0, 1); }

KTChem::KTAtomBase* AddAtom(KTChem::KTMolBase& mol, unsigned atomicNum, float x, float y, float z) {
  // The atom is created first and placed afterwards; it is returned so callers can attach data to
  // it.
  KTChem::KTAtomBase* atom = mol.NewAtom(atomicNum);
  const float xyz[3] = {x, y, z};
  mol.SetCoords(atom, xyz);
  return atom;
}

// A water with a donor colour atom added by hand, the way colour perception
// leaves one: atomic number 0 carrying its colour type.
KTChem::KTGraphMol WaterWithDonor() {
  KTChem::KTGraphMol mol;
  AddAtom(mol, 8, 0.0f, 0.0f, 0.0f);
  AddAtom(mol, 1, 0.96f, 0.0f, 0.0f);
  AddAtom(mol, 1, -0.24f, 0.93f, 0.0f);
  // Colour type 1, the same type Donor uses.
  AddAtom(mol, 0, 0.0f, 0.0f, 0.0f)->SetData("shape_color_atom", 1u);
  return mol;
}

// The first CDK2 ligand of tests/data/cdk2.sdf, hydrogens as in the file.
KTChem::KTGraphMol CDK2Ligand() {
  KTChem::ktmolistream in;
  KTChem::KTGraphMol mol;
  // Failures are expectations, not assertions, so a test still runs on whatever was read and
  // reports the failure.
  EXPECT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  EXPECT_TRUE(in.ReadRecord(mol));
  return mol;
}

KTChem::KTGraphMol CDK2HeavyAtoms() {
  KTChem::KTGraphMol mol = CDK2Ligand();
  // The heavy-atom form of the ligand; the FastTESK cases expect it to pass.
  KTChem::KTSuppressHydrogens(mol);
  return mol;
}

// An implicit built-in with its title replaced, so copies can be told apart by title in Describe.
KTColorForceField NamedForceField(const char* title) {
  KTColorForceField cff;
  cff.Init(KTColorFFType::ImplicitMillsDean);
  cff.SetTitle(title);
  return cff;
}

// Everything observable about a query, as text, so that equality of two
// descriptions means equal queries and a failure shows what differs.
std::string Describe(const KTShapeQueryBase& q) {
  std::ostringstream out;
  out << "title '" << q.GetTitle() << "'; note '" << q.GetData<std::string>("note") << "'\n";
  const KTChem::KTMolBase& mol = q.GetMolecule();
  out << "molecule '" << mol.GetTitle() << "'";
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    float xyz[3];
    mol.GetCoords(atom, xyz);
    out << " " << atom->GetAtomicNum() << "@" << xyz[0] << "," << xyz[1] << "," << xyz[2];
  }
  const KTSystem::KTScalarGrid& grid = q.GetShapeGrid();
  out << "\ngrid " << grid.GetXDim() << "x" << grid.GetYDim() << "x" << grid.GetZDim();
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    out << " " << grid.GetValue(i);
  // Each pair holds an iterator; the structured binding below takes each pair by value, so
  // advancing the iterator does not touch the array.
  const std::pair<const char*, KTIter<const KTGaussianBase>> kinds[] = {{"shape", q.GetShapeGaussians()},
                                                                         {"colour", q.GetColorGaussians()}};
  for (auto [label, it] : kinds) {
    out << "\n" << label;
    for (; it; ++it)
      out << " (" << it->GetX() << "," << it->GetY() << "," << it->GetZ() << " p" << it->GetPrefactor() << " w"
          << it->GetWidth() << " t" << it->GetColorType() << (it->GetData<bool>("molecular") ? " molecular" : "")
          << ")";
  }
  const KTColorForceField* cff = q.GetColorForceField();
  // A force field is shown by title and number of types, or as "none".
  out << "\nforce field " << (cff ? std::string(cff->GetTitle()) + " " + std::to_string(cff->GetNumTypes()) : "none");
  return out.str();
}

// A query with every member filled, generic data included.
KTShapeQuery FullQuery() {
  KTShapeQuery q;
  q.SetTitle("full");
  q.SetData("note", "original");
  // The water carries a colour atom, so the molecule gives this query both shape and colour.
  q.SetMolecule(WaterWithDonor());
  // A 2x1x1 grid, whose two points make HasShapeGrid true; only point 0 is set.
  KTSystem::KTScalarGrid grid(2, 1, 1, 0.5f);
  grid.SetValue(0, 0.25f);
  q.SetShapeGrid(grid);
  KTGaussianBase molecular = Carbon(1.0, 2.0, 3.0);
  molecular.SetData("molecular", true);
  q.AddShapeGaussian(molecular);
  q.AddColorGaussian(Donor(4.0, 5.0, 6.0));
  q.SetColorForceField(NamedForceField("mine"));
  return q;
}

// Another implementation of the interface, as a builder would offer one: it
// holds its Gaussians in plain vectors and relies on the interface's own
// HasShape and HasColor.
class VectorQuery : public KTShapeQueryBase {
public:
  // Members are public so tests fill and change them directly.
  std::string title;
  KTChem::KTGraphMol molecule;
  KTSystem::KTScalarGrid grid;
  std::vector<KTGaussianBase> shapes, colors;
  const KTColorForceField* forceField = nullptr;

  using KTShapeQueryBase::SetTitle;
  // Copies through the copy constructor, so the vectors are copied and the force field pointer is
  // shared with the source.
  VectorQuery* CreateCopy() const override { return new VectorQuery(*this); }
  // A molecule counts only with atoms, as KTShapeQuery treats the atomless molecule case.
  bool HasMolecule() const override { return molecule.NumAtoms() > 0; }
  const KTChem::KTMolBase& GetMolecule() const override { return molecule; }
  // A grid counts only with more than one point, as KTShapeQuery treats the one-point case.
  bool HasShapeGrid() const override { return grid.GetSize() > 1; }
  const KTSystem::KTScalarGrid& GetShapeGrid() const override { return grid; }
  const char* GetTitle() const override { return title.c_str(); }
  // Overriding this overload hides the base's other SetTitle overloads; the using declaration
  // above brings them back, which the std::string call in the default-tests test needs.
  bool SetTitle(const char* t) override {
    title = t;
    return true;
  }
  const KTColorForceField* GetColorForceField() const override { return forceField; }
  KTSystem::KTIterBase<const KTGaussianBase>* GetShapeGaussians() const override { return Iter(shapes); }
  KTSystem::KTIterBase<const KTGaussianBase>* GetColorGaussians() const override { return Iter(colors); }

private:
  // The iterator holds pointers into v, so it must not outlive the vector or be used after the
  // vector grows or is cleared.
  static KTSystem::KTIterBase<const KTGaussianBase>* Iter(const std::vector<KTGaussianBase>& v) {
    std::vector<const KTGaussianBase*> items;
    for (const KTGaussianBase& g : v)
      items.push_back(&g);
    return new KTSystem::KTPtrVectorIter<const KTGaussianBase>(items);
  }
};

} // namespace

TEST(KTShapeQuery, ShapeAndColourComeFromEachKindOfContent) {
  struct Case {
    const char* name;
    std::function<void(KTShapeQuery&)> fill;
    bool hasMolecule, hasGrid, hasShape, hasColor;
  };
  // Each case fills an empty query and states what it must then report; the table covers content
  // that gives only colour, only shape, both, or nothing despite being present.
  const Case cases[] = {
      {"nothing", [](KTShapeQuery&) {}, false, false, false, false},
      {"only colour Gaussians", [](KTShapeQuery& q) { q.AddColorGaussian(Donor(0, 0, 0)); }, false, false, false,
       true},
      {"one shape Gaussian", [](KTShapeQuery& q) { q.AddShapeGaussian(Carbon(0, 0, 0)); }, false, false, true,
       false},
      {"molecule object without atoms",
       [](KTShapeQuery& q) {
         // A molecule object without atoms counts as no molecule and gives no shape.
         KTChem::KTGraphMol empty;
         empty.SetTitle("no atoms");
         q.SetMolecule(empty);
       },
       false, false, false, false},
      {"grid of one point", [](KTShapeQuery& q) { q.SetShapeGrid(KTSystem::KTScalarGrid(1, 1, 1, 0.5f)); }, false,
       false, false, false},
      {"grid of two points", [](KTShapeQuery& q) { q.SetShapeGrid(KTSystem::KTScalarGrid(1, 2, 1, 0.5f)); }, false,
       true, true, false},
      {"ligand without colour atoms", [](KTShapeQuery& q) { q.SetMolecule(CDK2Ligand()); }, true, false, true,
       false},
      {"ligand with perceived colour atoms",
       [](KTShapeQuery& q) {
         KTChem::KTGraphMol ligand = CDK2Ligand();
         // Perception must add at least one colour atom, or the case would not test perceived
         // colour.
         ASSERT_GT(KTAddColorAtoms(ligand, KTImplicitMillsDean(), false), 0u);
         q.SetMolecule(ligand);
       },
       true, false, true, true},
      {"molecule with a colour atom added by hand", [](KTShapeQuery& q) { q.SetMolecule(WaterWithDonor()); }, true,
       false, true, true},
      {"dummy atom without a colour type",
       [](KTShapeQuery& q) {
         KTChem::KTGraphMol mol;
         // A dummy atom without colour data still gives shape, but no colour.
         AddAtom(mol, 0, 0, 0, 0);
         q.SetMolecule(mol);
       },
       true, false, true, false},
      {"perception found nothing, colour atom added by hand later",
       [](KTShapeQuery& q) {
         KTChem::KTGraphMol mol = WaterWithDonor();
         // With "color_atoms_assigned" false, the colour atom added by hand is ignored and the
         // molecule gives no colour.
         mol.SetData("color_atoms_assigned", false);
         q.SetMolecule(mol);
       },
       true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTShapeQuery q;
    c.fill(q);
    EXPECT_EQ(q.HasMolecule(), c.hasMolecule);
    EXPECT_EQ(q.HasShapeGrid(), c.hasGrid);
    EXPECT_EQ(q.HasShape(), c.hasShape);
    EXPECT_EQ(q.HasColor(), c.hasColor);
    // IsEmpty is exactly "no shape and no colour", so a one-point grid or an atomless molecule
    // leaves the query empty.
    EXPECT_EQ(q.IsEmpty(), !c.hasShape && !c.hasColor);
  }
}

TEST(KTShapeQuery, ClearEmptiesTheQueryButKeepsForceFieldAndGenericData) {
  KTShapeQuery q = FullQuery();
  // The pointer is kept to show that Clear leaves the very same force field object in place.
  const KTColorForceField* before = q.GetColorForceField();
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_STREQ(q.GetTitle(), "");
  EXPECT_FALSE(q.HasMolecule());
  EXPECT_EQ(q.GetShapeGrid().GetSize(), 0u);
  EXPECT_EQ(KTIter<const KTGaussianBase>(std::as_const(q).GetShapeGaussians()).Size(), 0u);
  EXPECT_EQ(KTIter<const KTGaussianBase>(std::as_const(q).GetColorGaussians()).Size(), 0u);
  ASSERT_EQ(q.GetColorForceField(), before);
  EXPECT_STREQ(q.GetColorForceField()->GetTitle(), "mine");
  // Generic data also survives Clear.
  EXPECT_EQ(q.GetData<std::string>("note"), "original");

  // Only ClearColorForceField removes the force field.
  q.ClearColorForceField();
  EXPECT_EQ(q.GetColorForceField(), nullptr);
}

TEST(KTShapeQuery, EveryKindOfCopyIsDeepAndIndependent) {
  const KTShapeQuery original = FullQuery();
  const std::string described = Describe(original);

  // Copy construction, assignment over a query that already held a Gaussian, so old content must
  // be dropped, and CreateCopy.
  const std::pair<const char*, std::function<std::unique_ptr<KTShapeQuery>()>> copiers[] = {
      {"copy constructor", [&] { return std::make_unique<KTShapeQuery>(original); }},
      {"assignment",
       [&] {
         auto q = std::make_unique<KTShapeQuery>();
         q->AddShapeGaussian(Carbon(9, 9, 9));
         *q = original;
         return q;
       }},
      {"CreateCopy", [&] { return std::unique_ptr<KTShapeQuery>(original.CreateCopy()); }},
  };
  // Each change touches one member of a copy; the copy's description must change while the
  // original's must not, so any storage shared between them shows up.
  const std::pair<const char*, std::function<void(KTShapeQuery&)>> changes[] = {
      {"title", [](KTShapeQuery& q) { q.SetTitle("changed"); }},
      {"generic data", [](KTShapeQuery& q) { q.SetData("note", "changed"); }},
      {"molecule coordinates",
       [](KTShapeQuery& q) {
         const float xyz[3] = {7.0f, 7.0f, 7.0f};
         // The non-const GetMolecule gives a molecule whose atoms can be moved.
         q.GetMolecule().SetCoords(q.GetMolecule().GetAtoms()[0], xyz);
       }},
      {"grid value", [](KTShapeQuery& q) { q.GetShapeGrid().SetValue(0, 9.0f); }},
      {"shape Gaussian through the mutable iterator",
       [](KTShapeQuery& q) { KTIter<KTGaussianBase>(q.GetShapeGaussians())->SetCenter(0, 0, 0); }},
      {"colour Gaussian data",
       [](KTShapeQuery& q) { KTIter<KTGaussianBase>(q.GetColorGaussians())->SetData("molecular", true); }},
      {"added Gaussian", [](KTShapeQuery& q) { q.AddColorGaussian(Donor(1, 1, 1)); }},
      {"force field", [](KTShapeQuery& q) { q.SetColorForceField(NamedForceField("other")); }},
      {"cleared", [](KTShapeQuery& q) { q.Clear(); }},
  };
  for (const auto& [how, copy] : copiers) {
    SCOPED_TRACE(how);
    {
      std::unique_ptr<KTShapeQuery> q = copy();
      EXPECT_EQ(Describe(*q), described);
      EXPECT_NE(q->GetColorForceField(), original.GetColorForceField()) << "the force field is copied, not shared";
    }
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what);
      std::unique_ptr<KTShapeQuery> q = copy();
      change(*q);
      EXPECT_NE(Describe(*q), described) << "the change must be visible in the copy";
      EXPECT_EQ(Describe(original), described);
    }
  }

  KTShapeQuery self = FullQuery();
  KTShapeQuery& alias = self;
  // Assigning a query to itself through a reference must leave it as it was.
  self = alias;
  EXPECT_EQ(Describe(self), described);

  KTShapeQuery withoutForceField;
  KTShapeQuery target = FullQuery();
  // Assigning from a query without a force field removes the target's.
  target = withoutForceField;
  EXPECT_EQ(target.GetColorForceField(), nullptr) << "assignment drops a force field the source lacks";
}

TEST(KTShapeQuery, ConstructionFromAnotherImplementationTakesEverythingAsItIs) {
  const KTColorForceField cff = NamedForceField("theirs");
  VectorQuery source;
  source.title = "vector";
  source.SetData("note", "carried");
  source.molecule = CDK2HeavyAtoms();
  // A 2x2x1 grid of four points; index 3 is its last point.
  source.grid = KTSystem::KTScalarGrid(2, 2, 1, 1.0f, 1.0f, 1.0f, 1.0f);
  source.grid.SetValue(3, 0.5f);
  KTGaussianBase molecular = Carbon(1, 2, 3);
  molecular.SetData("molecular", true);
  // Colour types on the wrong side: a copy takes them without complaint.
  source.shapes = {molecular, Donor(4, 5, 6), Carbon(-1, -2, -3)};
  source.colors = {Donor(7, 8, 9), Carbon(0, 0, 1)};
  source.forceField = &cff;

  CapturedReports reports;
  // Constructing from the other implementation reports nothing, even with colour types on the
  // wrong side.
  const KTShapeQuery copy(source);
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  EXPECT_EQ(Describe(copy), Describe(source));
  // The force field is copied into the new query, not pointed to.
  EXPECT_NE(copy.GetColorForceField(), &cff);

  source.forceField = nullptr;
  // A source without a force field gives a query without one.
  EXPECT_EQ(KTShapeQuery(source).GetColorForceField(), nullptr);

  // Each class answers for its own identity and for the interface's.
  EXPECT_EQ(copy.GetDataType(), KTShapeQuery::ClassDataType());
  EXPECT_TRUE(copy.IsDataType(KTShapeQuery::ClassDataType()));
  EXPECT_TRUE(copy.IsDataType(KTShapeQueryBase::ClassDataType()));
  EXPECT_NE(KTShapeQuery::ClassDataType(), KTShapeQueryBase::ClassDataType());
  // VectorQuery answers only for the interface's type, not for KTShapeQuery's.
  EXPECT_FALSE(source.IsDataType(KTShapeQuery::ClassDataType()));
  EXPECT_TRUE(source.IsDataType(KTShapeQueryBase::ClassDataType()));
  std::unique_ptr<KTShapeQueryBase> viaInterface(copy.CreateCopy());
  EXPECT_EQ(viaInterface->GetDataType(), KTShapeQuery::ClassDataType());
}

TEST(KTShapeQueryBase, DefaultShapeAndColourTestsServeOtherImplementations) {
  VectorQuery q;
  // A default VectorQuery has nothing, so the interface's default tests call it empty.
  EXPECT_TRUE(q.IsEmpty());
  q.colors = {Donor(0, 0, 0)};
  EXPECT_FALSE(q.HasShape());
  EXPECT_TRUE(q.HasColor());
  q.colors.clear();
  q.molecule = WaterWithDonor();
  // A molecule with a colour atom gives both shape and colour through the defaults.
  EXPECT_TRUE(q.HasShape());
  EXPECT_TRUE(q.HasColor());
  q.molecule = KTChem::KTGraphMol();
  q.grid = KTSystem::KTScalarGrid(2, 1, 1, 1.0f);
  // A two-point grid gives shape but no colour.
  EXPECT_TRUE(q.HasShape());
  EXPECT_FALSE(q.HasColor());

  q.SetData("note", "x");
  q.KTShapeQueryBase::Clear();
  EXPECT_FALSE(q.HasData("note")) << "the interface's own part is its generic data";
  // The std::string overload comes from the base and ends in the override above.
  EXPECT_TRUE(q.SetTitle(std::string("by string")));
  EXPECT_STREQ(q.GetTitle(), "by string");
}

TEST(KTShapeQuery, GaussiansOfTheWrongKindAreReportedAndAddedAllTheSame) {
  struct Case {
    const char* name;
    bool shape; // AddShapeGaussian, else AddColorGaussian
    KTGaussianBase gaussian;
    const char* error; // null: no report
  };
  const Case cases[] = {
      {"shape Gaussian with colour type 2", true, KTGaussianBase(1, 2, 3, 2.7, 0.8, 2),
       "Cannot add shape gaussian with a non-zero color id"},
      {"colour Gaussian with colour type 0", false, KTGaussianBase(1, 2, 3, -1.0, 1.0, 0),
       "Cannot add color gaussian with a color id of 0"},
      {"shape Gaussian", true, Carbon(1, 2, 3), nullptr},
      {"colour Gaussian", false, Donor(1, 2, 3), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTShapeQuery q;
    CapturedReports reports;
    // The add returns true even when the colour type is wrong; the fault shows only as one Error
    // report.
    EXPECT_TRUE(c.shape ? q.AddShapeGaussian(c.gaussian) : q.AddColorGaussian(c.gaussian));
    if (c.error) {
      ASSERT_EQ(reports.Reports().size(), 1u) << reports.All();
      EXPECT_EQ(reports.Reports()[0].level, KTSystem::KTErrorLevel::Error);
      EXPECT_EQ(reports.Reports()[0].message, c.error);
    } else {
      EXPECT_TRUE(reports.Reports().empty()) << reports.All();
    }
    KTIter<const KTGaussianBase> stored(c.shape ? std::as_const(q).GetShapeGaussians()
                                                 : std::as_const(q).GetColorGaussians());
    ASSERT_EQ(stored.Size(), 1u);
    // The Gaussian is stored as given in either case.
    EXPECT_EQ(*stored, c.gaussian);
  }

  // What the container refuses is refused here too, and nothing is added.
  KTShapeQuery q;
  CapturedReports reports;
  // A NaN coordinate is refused by the container: false, one Error and nothing stored.
  EXPECT_FALSE(q.AddShapeGaussian(KTGaussianBase(std::numeric_limits<double>::quiet_NaN(), 0, 0, 2.7, 0.8)));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  EXPECT_FALSE(q.HasShape());
}

TEST(KTShapeQuery, DeleteRemovesOnlyElementsOfItsOwnContainer) {
  KTShapeQuery q;
  q.AddShapeGaussian(Carbon(1, 0, 0));
  q.AddShapeGaussian(Carbon(2, 0, 0));
  q.AddColorGaussian(Donor(3, 0, 0));
  KTIter<KTGaussianBase> colour(q.GetColorGaussians());
  {
    CapturedReports reports;
    // An element of the colour container is not deleted from the shape container; one Error is
    // reported.
    EXPECT_FALSE(q.DeleteShapeGaussian(&*colour));
    EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  }
  // Deletes the first shape Gaussian, at x 1, so the one left is at x 2.
  EXPECT_TRUE(q.DeleteShapeGaussian(&*KTIter<KTGaussianBase>(q.GetShapeGaussians())));
  EXPECT_TRUE(q.DeleteColorGaussian(&*colour));
  KTIter<const KTGaussianBase> left(std::as_const(q).GetShapeGaussians());
  ASSERT_EQ(left.Size(), 1u);
  EXPECT_EQ(left->GetX(), 2.0);
  EXPECT_FALSE(q.HasColor());
}

TEST(KTShapeQuery, NullTitleIsRefusedAndTheTitleKept) {
  KTShapeQuery q;
  ASSERT_TRUE(q.SetTitle(std::string("kept")));
  CapturedReports reports;
  // A null title gives false and one Error, and the old title stays.
  EXPECT_FALSE(q.SetTitle(static_cast<const char*>(nullptr)));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  EXPECT_STREQ(q.GetTitle(), "kept");
}

TEST(KTShapeQueryPublic, IsAValueOverOneQuery) {
  KTShapeQueryPublic handle;
  // A default handle tests false and has no force field.
  EXPECT_FALSE(handle);
  EXPECT_EQ(handle.GetColorForceField(), nullptr);
  handle.GetImpl().AddColorGaussian(Donor(0, 0, 0));
  EXPECT_TRUE(handle) << "colour alone makes a query";
  handle.GetImpl() = FullQuery();
  EXPECT_STREQ(handle.GetTitle(), "full");
  EXPECT_STREQ(handle.GetColorForceField()->GetTitle(), "mine");

  const std::string described = Describe(handle.GetImpl());
  // The copy and the assigned handle each own a separate query, so clearing theirs leaves the
  // original unchanged.
  KTShapeQueryPublic copy(handle);
  KTShapeQueryPublic assigned;
  assigned = handle;
  for (KTShapeQueryPublic* other : {&copy, &assigned}) {
    EXPECT_EQ(Describe(other->GetImpl()), described);
    EXPECT_NE(&other->GetImpl(), &handle.GetImpl());
    other->GetImpl().Clear();
    EXPECT_FALSE(*other);
  }
  EXPECT_EQ(Describe(handle.GetImpl()), described);

  KTShapeQueryPublic& alias = handle;
  // Self-assignment through a reference must keep the content.
  handle = alias;
  EXPECT_EQ(Describe(handle.GetImpl()), described);
}

TEST(KTShapeQueryFileType, ExtensionsAndFileNamesInAnyCase) {
  // Extensions match in any case; .gz is allowed after sq or asq only, and bz2, a bare gz, the
  // empty string and null are unknown.
  const std::pair<const char*, unsigned> extensions[] = {
      {"sq", KTShapeQueryFileType::Binary},     {"SQ.GZ", KTShapeQueryFileType::Binary},
      {"sq.gz", KTShapeQueryFileType::Binary},  {"asq", KTShapeQueryFileType::Text},
      {"Asq.Gz", KTShapeQueryFileType::Text},   {"sdf", KTShapeQueryFileType::Unknown},
      {"sdf.gz", KTShapeQueryFileType::Unknown}, {"mol2", KTShapeQueryFileType::Unknown},
      {"gz", KTShapeQueryFileType::Unknown},    {"sq.bz2", KTShapeQueryFileType::Unknown},
      {"", KTShapeQueryFileType::Unknown},      {nullptr, KTShapeQueryFileType::Unknown},
  };
  for (const auto& [extension, type] : extensions)
    EXPECT_EQ(KTGetShapeQueryFileType(extension), type) << (extension ? extension : "null");

  // Of the first four type values, only Binary and Text are readable and writable.
  for (unsigned type = 0; type < 4; ++type) {
    const bool known = type == KTShapeQueryFileType::Binary || type == KTShapeQueryFileType::Text;
    EXPECT_EQ(KTIsReadableShapeQuery(type), known) << type;
    EXPECT_EQ(KTIsWritableShapeQuery(type), known) << type;
  }

  // Whole file names: the extension is taken after any directory, and names without an extension
  // are unusable.
  const std::pair<const char*, bool> names[] = {
      {"QUERY.SQ.GZ", true}, {"dir/query.asq", true}, {"q.asq.gz", true}, {"ligands.sdf", false},
      {"ligands.sdf.gz", false}, {"noextension", false}, {"", false},
  };
  for (const auto& [name, usable] : names) {
    EXPECT_EQ(KTIsReadableShapeQuery(name), usable) << name;
    // The std::string overload gives the same answers as the const char* one.
    EXPECT_EQ(KTIsWritableShapeQuery(std::string(name)), usable) << name;
  }
}

TEST(KTGetCenterAndExtents, OneGaussianGivesADegenerateBox) {
  for (bool colour : {false, true}) {
    KTShapeQueryPublic handle;
    if (colour)
      handle.GetImpl().AddColorGaussian(Donor(1, 2, 3));
    else
      handle.GetImpl().AddShapeGaussian(Carbon(1, 2, 3));
    float center[3], extents[3];
    ASSERT_TRUE(KTGetCenterAndExtents(handle, center, extents));
    // One Gaussian, shape or colour alike, gives its own position as centre and zero extents.
    EXPECT_EQ(std::vector<float>(center, center + 3), (std::vector<float>{1, 2, 3})) << colour;
    EXPECT_EQ(std::vector<float>(extents, extents + 3), (std::vector<float>{0, 0, 0})) << colour;
  }
}

TEST(KTGetCenterAndExtents, CoversTheLigandItsGaussiansAndTheGrid) {
  KTShapeQuery q;
  q.SetMolecule(CDK2Ligand());
  // The ligand's box from its coordinates, hydrogens included.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const KTChem::KTAtomBase* atom : q.GetMolecule().GetAtoms()) {
    float xyz[3];
    q.GetMolecule().GetCoords(atom, xyz);
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], xyz[a]);
      hi[a] = std::max(hi[a], xyz[a]);
    }
  }
  float center[3], extents[3];
  ASSERT_TRUE(KTGetCenterAndExtents(q, center, extents));
  for (int a = 0; a < 3; ++a) {
    // Extents are full widths, hi minus lo, and the centre is the midpoint.
    EXPECT_NEAR(extents[a], hi[a] - lo[a], 1e-5) << a;
    EXPECT_NEAR(center[a], 0.5f * (lo[a] + hi[a]), 1e-5) << a;
  }

  // A Gaussian far outside on x and below on y; its width does not count.
  KTGaussianBase wide(hi[0] + 10.0, lo[1] - 2.0, 0.5 * (lo[2] + hi[2]), 2.7, 0.01);
  q.AddShapeGaussian(wide);
  ASSERT_TRUE(KTGetCenterAndExtents(q, center, extents));
  EXPECT_NEAR(extents[0], hi[0] + 10.0f - lo[0], 1e-4);
  EXPECT_NEAR(extents[1], hi[1] - (lo[1] - 2.0f), 1e-4);
  // Its z is the ligand's mid z, so the z extent is unchanged.
  EXPECT_NEAR(extents[2], hi[2] - lo[2], 1e-4);
  EXPECT_NEAR(center[0], 0.5f * (lo[0] + hi[0] + 10.0f), 1e-4);
  EXPECT_NEAR(center[1], 0.5f * (lo[1] - 2.0f + hi[1]), 1e-4);
}

TEST(KTGetCenterAndExtents, GridCornersCountAndGridOfOnePointDoesNot) {
  // Outermost points of a 3x4x5 grid of spacing 0.5 around (1, 2, 3):
  // (0.5, 1.25, 2) and (1.5, 2.75, 4).
  KTShapeQuery q;
  q.SetShapeGrid(KTSystem::KTScalarGrid(3, 4, 5, 0.5f, 1.0f, 2.0f, 3.0f));
  float center[3], extents[3];
  ASSERT_TRUE(KTGetCenterAndExtents(q, center, extents));
  // Grid points lie at centre plus or minus (n-1)/2 times spacing: x 1 +- 0.5, y 2 +- 0.75, z 3 +-
  // 1, so extents 1, 1.5, 2.
  EXPECT_EQ(std::vector<float>(center, center + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(extents, extents + 3), (std::vector<float>{1, 1.5, 2}));

  q.AddColorGaussian(Donor(10, -5, 3));
  ASSERT_TRUE(KTGetCenterAndExtents(q, center, extents));
  // Adding a point at (10, -5, 3): x spans 0.5 to 10, centre 5.25 and extent 9.5; y spans -5 to
  // 2.75, centre -1.125 and extent 7.75; z stays 2 to 4.
  EXPECT_EQ(std::vector<float>(center, center + 3), (std::vector<float>{5.25, -1.125, 3}));
  EXPECT_EQ(std::vector<float>(extents, extents + 3), (std::vector<float>{9.5, 7.75, 2}));

  // A one-point grid, even far away at 100, is left out, so the box is the donor's alone.
  q.SetShapeGrid(KTSystem::KTScalarGrid(1, 1, 1, 0.5f, 100.0f, 100.0f, 100.0f));
  ASSERT_TRUE(KTGetCenterAndExtents(q, center, extents));
  EXPECT_EQ(std::vector<float>(center, center + 3), (std::vector<float>{10, -5, 3}));
}

TEST(KTGetCenterAndExtents, NothingToBoundGivesFalseAndZeros) {
  KTShapeQuery q;
  q.SetColorForceField(NamedForceField("colour only"));
  q.SetMolecule(KTChem::KTGraphMol());
  float center[3] = {7, 7, 7}, extents[3] = {7, 7, 7};
  // A force field and an atomless molecule give nothing to bound: false, and both arrays are
  // overwritten with zeros.
  EXPECT_FALSE(KTGetCenterAndExtents(q, center, extents));
  EXPECT_EQ(std::vector<float>(center, center + 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(std::vector<float>(extents, extents + 3), (std::vector<float>{0, 0, 0}));

  CapturedReports reports;
  q.AddShapeGaussian(Carbon(0, 0, 0));
  // A null output array gives false and one Error each time.
  EXPECT_FALSE(KTGetCenterAndExtents(q, nullptr, extents));
  EXPECT_FALSE(KTGetCenterAndExtents(q, center, nullptr));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 2u);
}

TEST(KTIsFastTESKShapeQuery, OneWarningForTheFirstProblem) {
  const KTChem::KTGraphMol ligand = CDK2HeavyAtoms();
  // Two hydrogens and a colour atom, so no heavy atom.
  KTChem::KTGraphMol hydrogensAndColour;
  AddAtom(hydrogensAndColour, 1, 0, 0, 0);
  AddAtom(hydrogensAndColour, 1, 0.74f, 0, 0);
  AddAtom(hydrogensAndColour, 0, 0.37f, 0, 0)->SetData("shape_color_atom", 1u);

  struct Case {
    const char* name;
    std::function<void(KTShapeQuery&)> fill;
    const char* warning; // null: the query passes
  };
  // When several things are wrong, only the first is warned about: the grid before the colour
  // type, the colour type before the prefactor, and the prefactor before the width; colour content
  // is never examined.
  const Case cases[] = {
      {"heavy-atom ligand", [&](KTShapeQuery& q) { q.SetMolecule(ligand); }, nullptr},
      {"ligand with its hydrogens", [](KTShapeQuery& q) { q.SetMolecule(CDK2Ligand()); }, nullptr},
      {"ligand and a carbon Gaussian",
       [&](KTShapeQuery& q) {
         q.SetMolecule(ligand);
         q.AddShapeGaussian(Carbon(1, 2, 3));
       },
       nullptr},
      {"carbon Gaussians only, one of them rounded to single precision",
       [](KTShapeQuery& q) {
         q.AddShapeGaussian(Carbon(0, 0, 0));
         // Both values rounded to float still pass, so the check tolerates single-precision
         // rounding.
         q.AddShapeGaussian(KTGaussianBase(1, 0, 0, 2.7f, static_cast<float>(kCarbonExponent)));
       },
       nullptr},
      {"colour Gaussians and force field are not examined",
       [&](KTShapeQuery& q) {
         q.SetMolecule(ligand);
         q.AddColorGaussian(KTGaussianBase(0, 0, 0, 99.0, 99.0, 7));
         q.SetColorForceField(NamedForceField("any"));
       },
       nullptr},
      {"width of radius 1.8",
       [&](KTShapeQuery& q) {
         q.SetMolecule(ligand);
         q.AddShapeGaussian(KTGaussianBase(1, 2, 3, 2.7, 2.344228685382786 / (1.8 * 1.8)));
       },
       "Shape gaussian width term needs to be 1.7."},
      {"width 1.7 taken literally as an exponent",
       [](KTShapeQuery& q) { q.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.7, 1.7)); },
       "Shape gaussian width term needs to be 1.7."},
      {"prefactor before width",
       [](KTShapeQuery& q) {
         q.AddShapeGaussian(Carbon(0, 0, 0));
         q.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.8, 1.8));
       },
       "Shape gaussian prefactor term needs to be 2.7."},
      {"colour type before prefactor",
       [](KTShapeQuery& q) { q.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.8, 1.8, 3)); },
       "Shape gaussian color term needs to be 0."},
      {"grid before everything",
       [&](KTShapeQuery& q) {
         q.SetMolecule(ligand);
         q.AddShapeGaussian(KTGaussianBase(0, 0, 0, 2.8, 1.8, 3));
         q.SetShapeGrid(KTSystem::KTScalarGrid(2, 2, 2, 0.5f));
       },
       "FastTESK TK KTShapeDatabase does not support shape queries with shape grids"},
      {"molecule of hydrogens and a colour atom",
       [&](KTShapeQuery& q) {
         q.SetMolecule(hydrogensAndColour);
         q.AddShapeGaussian(Carbon(0, 0, 0));
       },
       "No heavy atoms in query molecule"},
      {"colour only", [](KTShapeQuery& q) { q.AddColorGaussian(Donor(0, 0, 0)); },
       "No shape guassians in query, either explicit or implicitly from a molecule"},
      {"empty", [](KTShapeQuery&) {}, "No shape guassians in query, either explicit or implicitly from a molecule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTShapeQueryPublic handle;
    CapturedReports reports;
    c.fill(handle.GetImpl());
    reports.Clear(); // what adding a wrong Gaussian reported is not the check's
    // The check runs on the query and then on the handle; on failure each run warns once, so two
    // identical warnings are expected.
    EXPECT_EQ(KTIsFastTESKShapeQuery(handle.GetImpl()), c.warning == nullptr);
    EXPECT_EQ(KTIsFastTESKShapeQuery(handle), c.warning == nullptr);
    if (c.warning) {
      ASSERT_EQ(reports.Reports().size(), 2u) << reports.All();
      for (const CapturedReports::Report& r : reports.Reports()) {
        EXPECT_EQ(r.level, KTSystem::KTErrorLevel::Warning);
        EXPECT_EQ(r.message, c.warning);
      }
    } else {
      EXPECT_TRUE(reports.Reports().empty()) << reports.All();
    }
  }
}
