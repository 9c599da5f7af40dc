// Query builders on CDK2 crystal ligands (tests/data/cdk2.sdf, from RDKit's
// test data, BSD licence), which share one frame as aligned ligands do.
#include "TestSupport.h"

#include "ktshape/analysis.h"
#include "ktshape/builders.h"
#include "ktshape/coloratoms.h"
#include "ktshape/queryio.h"
#include "platform/chem/MolStreams.h"
#include "platform/platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace KTShape;
using KTTest::CapturedReports;

namespace {

// Reads the first count molecules of cdk2.sdf and converts each to a KTGraphMol.
std::vector<KTChem::KTGraphMol> Ligands(std::size_t count) {
  std::vector<KTChem::KTGraphMol> out;
  for (const KTChem::KTMol& mol : KTTest::ReadMolecules("cdk2.sdf", count))
    out.emplace_back(mol);
  return out;
}

// Copies of one ligand titled A, B, C, ...: every model of k of them is the
// same molecule, so models of one size tie exactly and keep visiting order.
std::vector<KTChem::KTGraphMol> Copies(std::size_t count) {
  // Titles are single letters from 'A', so models built from several copies show up under titles
  // such as "A_B".
  std::vector<KTChem::KTGraphMol> out(count, Ligands(1)[0]);
  for (std::size_t i = 0; i < count; ++i)
    out[i].SetTitle(std::string(1, static_cast<char>('A' + i)));
  return out;
}

// Counts atoms with an atomic number above 1, which leaves out hydrogens.
unsigned HeavyAtoms(const KTChem::KTMolBase& mol) {
  unsigned n = 0;
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
    n += atom->GetAtomicNum() > 1;
  return n;
}

// Wraps the raw iterator in KTIter to count its Gaussians. A builder outside its model list must
// give zero.
std::size_t Count(KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* gaussians) {
  return KTSystem::KTIter<const KTSystem::KTGaussianBase>(gaussians).Size();
}

// Records every tracer callback as a string in call order, so a whole run can be compared against
// one expected list.
class RecordingTracer : public KTSystem::KTTracerBase {
public:
  void Start(const std::string& text) override { events.push_back("start:" + text); }
  void Text(const std::string& text) override { events.push_back(text); }
  void Progress(std::uint64_t done, std::uint64_t total) override {
    events.push_back("progress:" + std::to_string(done) + "/" + std::to_string(total));
  }
  void Finish() override { events.push_back("finish"); }
  std::vector<std::string> events;
};

// Walks the cursor from the first model until GetActive is null, which leaves the builder past its
// last model.
std::vector<std::string> ModelTitles(KTShapeQueryBuilderBase& builder) {
  std::vector<std::string> titles;
  for (builder.ToFirst(); builder.GetActive(); ++builder)
    titles.push_back(builder.GetTitle());
  return titles;
}

// Index of the first of titles equal to one of `names`, or titles.size().
std::size_t PositionOf(const std::vector<std::string>& titles, const std::string& name) {
  // Returns titles.size() when nothing matches, so a missing title compares after every title that
  // is present.
  return static_cast<std::size_t>(std::find(titles.begin(), titles.end(), name) - titles.begin());
}

} // namespace

TEST(KTShapeQueryBuilder, OutsideTheModelListAnswersAsAnEmptyQuery) {
  KTSimpleSQBuilder fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_EQ(fresh.GetActive(), nullptr);
  // With no models, ToLast leaves the index at 0.
  fresh.ToLast();
  EXPECT_EQ(fresh.GetActiveIndex(), 0u);

  KTSimpleSQBuilder built;
  ASSERT_TRUE(built.SetupQuery(Ligands(2), &KTImplicitMillsDean()));
  ASSERT_TRUE(built.BuildQuery());
  // Two ligands give two models, so the last one has index 1 and the increment below moves past
  // the end.
  built.ToLast();
  EXPECT_EQ(built.GetActiveIndex(), 1u);
  ++built;
  KTLigandSqBuilder other;
  // A builder moved past its models and a builder never set up must both answer as an empty query:
  // no title, force field, Gaussians, atoms or grid.
  for (const KTShapeQueryBuilderBase* b : {static_cast<const KTShapeQueryBuilderBase*>(&built),
                                           static_cast<const KTShapeQueryBuilderBase*>(&other)}) {
    EXPECT_EQ(b->GetActive(), nullptr);
    EXPECT_TRUE(b->IsEmpty());
    EXPECT_FALSE(b->HasMolecule());
    EXPECT_FALSE(b->HasShapeGrid());
    EXPECT_STREQ(b->GetTitle(), "");
    EXPECT_EQ(b->GetColorForceField(), nullptr);
    EXPECT_EQ(Count(b->GetShapeGaussians()), 0u);
    EXPECT_EQ(Count(b->GetColorGaussians()), 0u);
    EXPECT_EQ(b->GetMolecule().NumAtoms(), 0u);
    EXPECT_LE(b->GetShapeGrid().GetSize(), 1u);
  }
  // Both builders hand out the very same empty molecule object.
  EXPECT_EQ(&built.GetMolecule(), &other.GetMolecule()) << "one shared empty molecule";
  // SetTitle needs an active model, so it fails outside the list.
  EXPECT_FALSE(built.SetTitle("x"));

  // The cursor moves without bounds in both directions and comes back.
  built.ToFirst();
  // From index 0, decrementing goes before the first model and incrementing returns to it. Then +=
  // 5 reaches index 5, past both models, and -= 4 lands on index 1, the last model.
  --built;
  EXPECT_EQ(built.GetActive(), nullptr);
  ++built;
  ASSERT_NE(built.GetActive(), nullptr);
  built += 5;
  EXPECT_EQ(built.GetActive(), nullptr);
  built -= 4;
  EXPECT_EQ(built.GetActiveIndex(), 1u);
  EXPECT_TRUE(built.HasMolecule());
  EXPECT_TRUE(built.SetTitle("renamed"));
  EXPECT_STREQ(built.GetActive()->GetTitle(), "renamed");
}

TEST(KTShapeQueryBuilder, HandlesCopyDeeplyAndClearKeepsTheBuilderTitle) {
  KTSimpleSQBuilder builder;
  ASSERT_TRUE(builder.SetupQuery(Ligands(2), nullptr));
  // A null builder title is accepted and reads back as an empty string.
  EXPECT_TRUE(builder.SetBuilderTitle(nullptr));
  EXPECT_STREQ(builder.GetBuilderTitle(), "");
  builder.SetBuilderTitle("T");
  ASSERT_TRUE(builder.BuildQuery());
  builder.SetData("note", 1);

  // The copy and the assignment are made before the original is renamed and cleared. Their two
  // models and the title "T" show that they hold their own data.
  std::unique_ptr<KTSimpleSQBuilder> copy(builder.CreateCopy());
  KTSimpleSQBuilder assigned;
  assigned = builder;
  builder.SetTitle("changed");
  // Clear drops models, cursor and data items but keeps the builder title and the molecules set
  // up, which is why BuildQuery succeeds again afterwards.
  builder.Clear();
  EXPECT_EQ(builder.NumModels(), 0u);
  EXPECT_EQ(builder.GetActiveIndex(), 0u);
  EXPECT_FALSE(builder.HasData("note"));
  EXPECT_STREQ(builder.GetBuilderTitle(), "T");
  for (const KTSimpleSQBuilder* b : {copy.get(), &assigned}) {
    ASSERT_EQ(b->NumModels(), 2u);
    EXPECT_STREQ(b->GetTitle(), "T");
    EXPECT_TRUE(b->IsDataType(KTShapeQueryBase::ClassDataType()));
  }
  EXPECT_TRUE(builder.BuildQuery()) << "the inputs survive Clear()";
}

TEST(KTSimpleSQBuilder, OneModelPerMoleculePreparedWithTheForceField) {
  const auto ligands = Ligands(3);
  KTSimpleSQBuilder builder;
  ASSERT_TRUE(builder.SetupQuery(ligands, &KTImplicitMillsDean()));
  builder.SetBuilderTitle("T");
  RecordingTracer tracer;
  // Every model takes the builder title, so three ligands give three models all titled "T".
  ASSERT_TRUE(builder.BuildQuery(&tracer));
  EXPECT_EQ(ModelTitles(builder), (std::vector<std::string>{"T", "T", "T"}));
  EXPECT_EQ(tracer.events.back(), "finish");
  for (std::size_t i = 0; i < ligands.size(); ++i) {
    builder.ToFirst();
    // Moves the cursor from the first model to model i.
    builder += static_cast<unsigned>(i);
    EXPECT_TRUE(builder.HasColor());
    ASSERT_NE(builder.GetColorForceField(), nullptr);
    EXPECT_TRUE(KTSameColorForceField(*builder.GetColorForceField(), KTImplicitMillsDean()));
    EXPECT_EQ(HeavyAtoms(builder.GetMolecule()), HeavyAtoms(ligands[i]));
    // Each model holds its ligand's heavy atoms plus its colour atoms and nothing else.
    EXPECT_EQ(builder.GetMolecule().NumAtoms(), HeavyAtoms(ligands[i]) + KTCountColorAtoms(builder.GetMolecule()))
        << "hydrogens are not shape";
  }

  KTSimpleSQBuilder shapeOnly;
  // Without a builder title the model takes the molecule's title, and a null force field gives a
  // shape-only model.
  ASSERT_TRUE(shapeOnly.SetupQuery(ligands[0], nullptr));
  ASSERT_TRUE(shapeOnly.BuildQuery());
  EXPECT_STREQ(shapeOnly.GetTitle(), ligands[0].GetTitle().c_str());
  EXPECT_FALSE(shapeOnly.HasColor());
  EXPECT_EQ(shapeOnly.GetColorForceField(), nullptr);
}

TEST(KTSimpleSQBuilder, ReadsMoleculesFromAStream) {
  KTChem::ktmolistream in;
  ASSERT_TRUE(in.open(KTTest::DataFile("cdk2.sdf")));
  KTSimpleSQBuilder builder;
  // Reading from a molecule stream builds one model per molecule, 47 for this file.
  ASSERT_TRUE(builder.SetupQuery(in, &KTExplicitMillsDean()));
  ASSERT_TRUE(builder.BuildQuery());
  EXPECT_EQ(builder.NumModels(), 47u);
}

TEST(KTQueryBuilders, RefuseUnusableInputWithOneMessageEach) {
  KTChem::KTGraphMol empty;
  empty.SetTitle("nothing");
  KTChem::KTGraphMol flat = Ligands(1)[0];
  flat.SetTitle("flat");
  // Zeroing every coordinate makes the molecule flat, and SetupQuery rejects it as having no 3-D
  // coordinates.
  std::vector<float> xyz(3 * flat.GetMaxAtomIdx(), 0.0f);
  flat.SetCoords(xyz.data());

  CapturedReports reports;
  KTSimpleSQBuilder simple;
  KTLigandSqBuilder ligand;
  EXPECT_FALSE(simple.BuildQuery()) << "nothing set up";
  EXPECT_FALSE(ligand.BuildQuery());
  // Messages number molecules from 1. Each unusable molecule gets one report, followed by a final
  // report when no molecule is left.
  EXPECT_FALSE(simple.SetupQuery({empty, flat}, nullptr));
  EXPECT_TRUE(reports.Contains("KTSimpleSQBuilder::SetupQuery: molecule 1 (\"nothing\") has no heavy atoms; left out"))
      << reports.All();
  EXPECT_TRUE(reports.Contains("KTSimpleSQBuilder::SetupQuery: molecule 2 (\"flat\") has no 3-D coordinates; "
                               "left out"));
  EXPECT_TRUE(reports.Contains("KTSimpleSQBuilder::SetupQuery: none of the 2 molecules given can be used"));
  EXPECT_FALSE(simple.BuildQuery());

  // A good molecule among bad ones is kept.
  reports.Clear();
  // With one good molecule the set-up succeeds, and only the empty molecule is reported.
  ASSERT_TRUE(ligand.SetupQuery({empty, Ligands(1)[0]}, nullptr));
  EXPECT_EQ(ligand.GetImpl().GetMolecules().size(), 1u);
  EXPECT_EQ(reports.Reports().size(), 1u) << reports.All();

  // A force field without patterns is refused and the inputs stay.
  reports.Clear();
  // A default-constructed force field has no patterns or interactions. SetupQuery refuses it with
  // one error and keeps the molecule list from the previous call.
  const KTColorForceField unready;
  EXPECT_FALSE(ligand.SetupQuery(Ligands(2), &unready));
  EXPECT_EQ(reports.Count(KTSystem::KTErrorLevel::Error), 1u);
  EXPECT_TRUE(reports.Contains("KTLigandSqBuilder::SetupQuery: the colour force field has no patterns or "
                               "interactions"));
  EXPECT_EQ(ligand.GetImpl().GetMolecules().size(), 1u);

  KTShapeQuery query;
  query.SetTitle("kept");
  // KTCreateQuery fails on a molecule without heavy atoms and leaves the query's title untouched.
  EXPECT_FALSE(KTCreateQuery(query, empty, KTColorFFType::ImplicitMillsDean));
  EXPECT_STREQ(query.GetTitle(), "kept");
}

TEST(KTQueryBuilders, ColourAtomsOfAnotherForceFieldArePerceivedAgain) {
  KTChem::KTGraphMol mol = Ligands(1)[0];
  // Colour atoms of the implicit field are added first, so the molecule arrives carrying types
  // from another field.
  ASSERT_GT(KTAddColorAtoms(mol, KTImplicitMillsDean(), false), 0u);
  // Type 1 is "acceptor" here but "donor" in the implicit force field.
  KTPlatform::ktisstream text("TYPE acceptor\nPATTERN acceptor [#7,#8]\n"
                              "INTERACTION acceptor acceptor attractive gaussian weight=1.0 radius=1.0\n");
  KTColorForceField acceptorsOnly;
  ASSERT_TRUE(acceptorsOnly.Init(text));
  const unsigned acceptor = acceptorsOnly.GetType("acceptor");
  ASSERT_EQ(acceptor, 1u);

  CapturedReports reports;
  KTSimpleSQBuilder builder;
  ASSERT_TRUE(builder.SetupQuery(mol, &acceptorsOnly));
  // SetupQuery reports the mismatch and perceives the colour atoms again with the given field, so
  // every colour atom then has that field's type number and name.
  EXPECT_TRUE(reports.Contains("are not those of the force field")) << reports.All();
  const KTChem::KTMolBase& prepared = builder.GetImpl().GetMolecules()[0];
  ASSERT_GT(KTCountColorAtoms(prepared), 0u);
  for (KTSystem::KTIter<const KTChem::KTAtomBase> it(KTGetColorAtoms(prepared)); it; ++it) {
    EXPECT_EQ(KTGetAtomColorType(*it), acceptor);
    EXPECT_EQ(it->GetName(), "acceptor");
  }

  // Colour atoms of the same force field are kept as they are.
  reports.Clear();
  // With the field the colour atoms came from, nothing is reported and their count stays the same.
  ASSERT_TRUE(builder.SetupQuery(mol, &KTImplicitMillsDean()));
  EXPECT_TRUE(reports.Reports().empty()) << reports.All();
  EXPECT_EQ(KTCountColorAtoms(builder.GetImpl().GetMolecules()[0]), KTCountColorAtoms(mol));
}

TEST(KTCreateQuery, BuiltInForceFieldByNumberAnyOtherNumberShapeOnly) {
  const KTChem::KTGraphMol mol = Ligands(1)[0];
  // Only the two built-in numbers give a force field. Both 7 and 0 still succeed, but give a
  // shape-only query.
  const struct {
    unsigned type;
    const KTColorForceField* expected;
  } cases[] = {{KTColorFFType::ImplicitMillsDean, &KTImplicitMillsDean()},
               {KTColorFFType::ExplicitMillsDean, &KTExplicitMillsDean()},
               {7, nullptr},
               {0, nullptr}};
  for (const auto& c : cases) {
    KTShapeQuery query;
    ASSERT_TRUE(KTCreateQuery(query, mol, c.type)) << c.type;
    EXPECT_STREQ(query.GetTitle(), mol.GetTitle().c_str());
    EXPECT_EQ(HeavyAtoms(query.GetMolecule()), HeavyAtoms(mol));
    EXPECT_EQ(query.HasColor(), c.expected != nullptr) << c.type;
    if (c.expected) {
      EXPECT_TRUE(KTSameColorForceField(*query.GetColorForceField(), *c.expected)) << c.type;
    } else {
      EXPECT_EQ(query.GetColorForceField(), nullptr) << c.type;
    }
  }
}

TEST(KTLigandSqBuilder, SettersIgnoreIllegalValues) {
  KTLigandSqBuilder builder;
  // Illegal values return false and leave the defaults in place: merge colour 1, merge shape 0,
  // three molecules per model and one best model.
  EXPECT_FALSE(builder.SetMergeColorAtoms(2));
  EXPECT_EQ(builder.GetMergeColorAtoms(), 1u);
  EXPECT_FALSE(builder.SetMergeShapeAtoms(7));
  EXPECT_EQ(builder.GetMergeShapeAtoms(), 0u);
  EXPECT_FALSE(builder.SetMaxMoleculesPerModel(0));
  EXPECT_EQ(builder.GetMaxMoleculesPerModel(), 3u);
  EXPECT_FALSE(builder.SetBestModels(0));
  EXPECT_EQ(builder.GetBestModels(), 1u);
  EXPECT_TRUE(builder.SetMergeShapeAtoms(1));
  EXPECT_TRUE(builder.SetBestModels(4));
  EXPECT_EQ(builder.GetMergeShapeAtoms(), 1u);
  EXPECT_EQ(builder.GetBestModels(), 4u);
}

TEST(KTLigandSqBuilder, ReportsEveryModelOfEverySizeToTheTracer) {
  KTLigandSqBuilder builder;
  ASSERT_TRUE(builder.SetupQuery(Copies(4), nullptr));
  RecordingTracer tracer;
  ASSERT_TRUE(builder.BuildQuery(&tracer));

  // The tracer first gets Start with empty text. Then, for each size, it gets a line naming the
  // size, and for each model a progress count, the size line again and a model line.
  std::vector<std::string> expected{"start:"};
  unsigned done = 0;
  for (unsigned k : {1u, 2u, 3u}) {
    const std::string size = "Building using " + std::to_string(k) + " molecules per model";
    expected.push_back(size);
    // Four copies give C(4,1) = 4, C(4,2) = 6 and C(4,3) = 4 subsets, 14 models in all, numbered
    // continuously across the sizes.
    const unsigned perSize = k == 2 ? 6u : 4u;
    for (unsigned i = 0; i < perSize; ++i) {
      ++done;
      expected.push_back("progress:" + std::to_string(done) + "/14");
      expected.push_back(size);
      expected.push_back("Building & Testing Model #" + std::to_string(done) + " out of 14");
    }
  }
  expected.push_back("finish");
  EXPECT_EQ(tracer.events, expected);

  // More molecules per model than molecules: every subset once.
  builder.SetMaxMoleculesPerModel(9);
  // With two copies and up to nine per model, sizes stop at 2, giving {A}, {B} and {A,B}, three
  // models. The last event is "finish", so the last model line is second to last.
  ASSERT_TRUE(builder.SetupQuery(Copies(2), nullptr));
  tracer.events.clear();
  ASSERT_TRUE(builder.BuildQuery(&tracer));
  EXPECT_EQ(tracer.events[tracer.events.size() - 2], "Building & Testing Model #3 out of 3");
}

TEST(KTLigandSqBuilder, VisitsSubsetsInMaskPermutationOrderAndTiesKeepTheFirst) {
  KTLigandSqBuilder builder;
  ASSERT_TRUE(builder.SetupQuery(Copies(4), &KTImplicitMillsDean()));
  // Up to two molecules per model from four copies gives 4 + 6 = 10 models, and keeping 100 keeps
  // them all.
  builder.SetMaxMoleculesPerModel(2);
  builder.SetBestModels(100);
  ASSERT_TRUE(builder.BuildQuery());
  ASSERT_EQ(builder.NumModels(), 10u);
  const std::vector<std::string> titles = ModelTitles(builder);
  // The mask 0011 comes first, so the last molecules are the first subset.
  const std::vector<std::vector<std::string>> visiting{{"D", "C", "B", "A"},
                                                       {"C_D", "B_D", "B_C", "A_D", "A_C", "A_B"}};
  // Within each size, titles must keep their visiting order, so equal scores never reorder the
  // kept models.
  for (const auto& size : visiting)
    for (std::size_t i = 1; i < size.size(); ++i)
      EXPECT_LT(PositionOf(titles, size[i - 1]), PositionOf(titles, size[i])) << size[i - 1] << " " << size[i];
  const std::vector<double>& scores = builder.GetScores();
  ASSERT_EQ(scores.size(), 10u);
  // Sorted when read in reverse means the scores never increase from the first model to the last.
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
  EXPECT_GT(scores.back(), 0.95) << "every copy finds its pose on a model of copies";

  // With one kept model chosen from four single copies that all score alike, the first one
  // visited, D, remains.
  builder.SetBestModels(1);
  builder.SetMaxMoleculesPerModel(1);
  ASSERT_TRUE(builder.BuildQuery());
  ASSERT_EQ(builder.NumModels(), 1u);
  EXPECT_STREQ(builder.GetTitle(), "D") << "an equal later score does not replace the first";
  EXPECT_TRUE(static_cast<bool>(builder));
}

TEST(KTLigandSqBuilder, MergesCoincidentColourAndShapeAtomsOnRequest) {
  const std::vector<KTChem::KTGraphMol> two = Copies(2);
  KTChem::KTGraphMol single = two[0];
  KTAddColorAtoms(single, KTImplicitMillsDean(), false);
  const unsigned heavy = HeavyAtoms(single), colour = KTCountColorAtoms(single);
  // In model A_B, no merging doubles both heavy and colour atoms, merging colour atoms halves the
  // colour atoms, and merging both halves the heavy atoms too, each with strength 2.
  const struct {
    unsigned mergeColor, mergeShape, heavy, colour, strength;
  } cases[] = {{0, 0, 2 * heavy, 2 * colour, 1}, {1, 0, 2 * heavy, colour, 1}, {1, 1, heavy, colour, 2}};
  for (const auto& c : cases) {
    KTLigandSqBuilder builder;
    ASSERT_TRUE(builder.SetupQuery(two, &KTImplicitMillsDean()));
    builder.SetMaxMoleculesPerModel(2);
    builder.SetBestModels(3);
    builder.SetMergeColorAtoms(c.mergeColor);
    builder.SetMergeShapeAtoms(c.mergeShape);
    ASSERT_TRUE(builder.BuildQuery());
    // Looks for the model built from both copies.
    for (builder.ToFirst(); builder.GetActive(); ++builder)
      if (std::string(builder.GetTitle()) == "A_B")
        break;
    ASSERT_NE(builder.GetActive(), nullptr);
    const KTChem::KTMolBase& model = builder.GetMolecule();
    EXPECT_EQ(HeavyAtoms(model), c.heavy) << c.mergeColor << c.mergeShape;
    EXPECT_EQ(KTCountColorAtoms(model), c.colour) << c.mergeColor << c.mergeShape;
    for (const KTChem::KTAtomBase* atom : model.GetAtoms()) {
      if (atom->GetAtomicNum() > 1) {
        EXPECT_EQ(KTGetShapeAtomStrength(builder, *atom), c.strength);
      }
    }
  }
}

TEST(KTLigandSqBuilder, KeepsTheBestModelsOfRealLigandsBestFirst) {
  KTLigandSqBuilder builder;
  // Four ligands with up to two per model give 4 + 6 = 10 candidates; three are kept, best first,
  // and their scores must not all be equal.
  ASSERT_TRUE(builder.SetupQuery(Ligands(4), &KTImplicitMillsDean()));
  builder.SetBuilderTitle("T");
  builder.SetMaxMoleculesPerModel(2);
  builder.SetBestModels(3);
  ASSERT_TRUE(builder.BuildQuery());
  ASSERT_EQ(builder.NumModels(), 3u);
  const std::vector<double>& scores = builder.GetScores();
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
  EXPECT_GT(scores.front(), scores.back());
  // The allowed titles are each ligand title and every ordered pair joined by '_', including a
  // ligand paired with itself.
  std::set<std::string> names;
  for (const KTChem::KTGraphMol& a : Ligands(4)) {
    names.insert(a.GetTitle());
    for (const KTChem::KTGraphMol& b : Ligands(4))
      names.insert(a.GetTitle() + "_" + b.GetTitle());
  }
  // Only the first model reached carries the builder title; the others are
  // named after the ligands they merge.
  unsigned titled = 0;
  for (const std::string& title : ModelTitles(builder)) {
    titled += title == "T";
    EXPECT_TRUE(title == "T" || names.count(title)) << title;
  }
  EXPECT_LE(titled, 1u);

  // The builder is a query: what it writes is its active model.
  builder.ToFirst();
  KTPlatform::ktosstream fromBuilder, fromModel;
  // Writing the builder as text must give the same bytes as writing its active model.
  ASSERT_TRUE(KTWriteShapeQuery(fromBuilder, builder, KTShapeQueryFileType::Text));
  ASSERT_TRUE(KTWriteShapeQuery(fromModel, *builder.GetActive(), KTShapeQueryFileType::Text));
  EXPECT_EQ(fromBuilder.str(), fromModel.str());
}
