// Binary query records (.sq): member content and order, round trips of full
// queries, the reading rules for flags and force-field types, and hostile
// input.
#include "TestSupport.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/coloratoms.h"
#include "ktshape/querybinary.h"
#include "ktshape/queryio.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using namespace KTShape;
using KTPlatform::ktisstream;
using KTPlatform::ktosstream;
using KTSystem::KTGaussianBase;
using KTSystem::KTIter;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Wraps a body in one platform record under the given tag and returns the bytes. A failed write
// counts as a test failure rather than being returned.
std::string Frame(const std::string& tag, const std::string& body) {
  ktosstream out;
  EXPECT_TRUE(KTSystem::KTBWriteRecord(out, tag, body));
  return out.str();
}

// Serialises a whole query with the library writer, so each test works on the same bytes any
// caller of KTWriteShapeQuery would get.
std::string Write(const KTShapeQueryBase& query) {
  ktosstream out;
  EXPECT_TRUE(KTWriteShapeQuery(out, query));
  return out.str();
}

// Reads into a query the caller already holds rather than a fresh one. Tests can then check what a
// read adds to, or leaves on, a query that already has content.
bool Read(const std::string& bytes, KTShapeQuery& query) {
  ktisstream in(bytes);
  return KTReadShapeQuery(in, query);
}

// The member records of a whole-query record, in order.
Members Split(const std::string& record) {
  // The outer frame must carry the tag "KTShapeQuery". Its body is then read as a run of member
  // frames until KTBReadFrame stops returning 0, so trailing bytes that form no frame simply end
  // the loop.
  ktisstream in(record);
  std::string tag, body;
  std::uint32_t length = 0;
  EXPECT_EQ(KTSystem::KTBReadFrame(in, tag, length), 0u);
  EXPECT_EQ(tag, "KTShapeQuery");
  EXPECT_TRUE(KTSystem::KTBReadBody(in, length, body));
  ktisstream members(body);
  Members out;
  while (KTSystem::KTBReadFrame(members, tag, length) == 0) {
    EXPECT_TRUE(KTSystem::KTBReadBody(members, length, body));
    out.emplace_back(tag, body);
  }
  return out;
}

// Inverse of Split: it frames each member in the order given and wraps them under the query tag.
// Tests use it to reorder, repeat, drop or add members; for example Join({{"ShapeMol", "0"}}) is a
// query record holding only that member.
std::string Join(const Members& members) {
  std::string body;
  for (const auto& [tag, member] : members)
    body += Frame(tag, member);
  return Frame("KTShapeQuery", body);
}

// Returns the body of the first member with that tag and ignores later duplicates. A missing tag
// fails the test and yields an empty string.
std::string Body(const Members& members, const std::string& tag) {
  for (const auto& [t, body] : members)
    if (t == tag)
      return body;
  ADD_FAILURE() << "no member " << tag;
  return "";
}

// Text form of a force field, compared as a string to check that types, patterns and interactions
// survive a round trip.
std::string CFFText(const KTColorForceField& cff) {
  ktosstream out;
  cff.Write(out);
  return out.str();
}

// Member by member: title, generic data, molecule (atoms with colour types and
// coordinates), grid, Gaussians with their "molecular" flag, force field.
std::string Describe(const KTShapeQueryBase& q) {
  // Nine significant digits tell any two floats apart, so a coordinate, grid value or Gaussian
  // parameter that shifts in a round trip changes the description.
  std::ostringstream out;
  out.precision(9);
  out << "title '" << q.GetTitle() << "' note '" << q.GetData<std::string>("note") << "'\n";
  const KTChem::KTMolBase& mol = q.GetMolecule();
  out << "molecule '" << mol.GetTitle() << "' colour atoms " << KTCountColorAtoms(mol) << "\n";
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    float xyz[3];
    mol.GetCoords(atom, xyz);
    out << " " << atom->GetAtomicNum() << "/" << KTGetAtomColorType(*atom) << "@" << xyz[0] << "," << xyz[1] << ","
        << xyz[2];
  }
  const KTSystem::KTScalarGrid& grid = q.GetShapeGrid();
  out << "\ngrid " << grid.GetXDim() << "x" << grid.GetYDim() << "x" << grid.GetZDim() << " h" << grid.GetSpacing();
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    out << " " << grid.GetValue(i);
  // Shape and colour Gaussians are printed as two separate groups, so a Gaussian that moves from
  // one kind to the other shows up as a difference.
  for (KTIter<const KTGaussianBase> it : {KTIter<const KTGaussianBase>(q.GetShapeGaussians()),
                                          KTIter<const KTGaussianBase>(q.GetColorGaussians())}) {
    out << "\ngaussians";
    for (; it; ++it)
      out << " (" << it->GetX() << "," << it->GetY() << "," << it->GetZ() << " p" << it->GetPrefactor() << " w"
          << it->GetWidth() << " t" << it->GetColorType() << (it->GetData<bool>("molecular") ? " molecular" : "")
          << ")";
  }
  const KTColorForceField* cff = q.GetColorForceField();
  // A missing force field prints "none", so a round trip that loses a force field, or invents one,
  // fails the string comparison.
  out << "\nforce field " << (cff ? std::string(cff->GetTitle()) + "\n" + CFFText(*cff) : "none");
  return out.str();
}

// Two added types, each with one pattern and one self-interaction. It matches no built-in, so the
// writer must store it in full rather than by number.
KTColorForceField CustomForceField() {
  KTColorForceField cff;
  cff.SetTitle("two types");
  const unsigned donor = cff.AddType("donor");
  const unsigned ring = cff.AddType("ring");
  cff.AddColorer(donor, "[#7,#8;!H0]");
  cff.AddColorer(ring, "[R]");
  cff.AddInteraction(donor, donor, "gaussian", -1.0f, 1.0f);
  cff.AddInteraction(ring, ring, "gaussian", -0.5f, 1.5f);
  return cff;
}

// A library molecule (several conformers, colour atoms perceived) with its
// second conformer active, a grid, Gaussians of both kinds and a custom force
// field.
KTShapeQuery FullQuery() {
  // Takes the first prepared molecule of the sample library. The conformer count is checked so
  // that making the second conformer active below actually changes something.
  KTChem::KTMol mol = KTTest::PreparedMolecules("library_sample.sdf.gz", 1).at(0);
  EXPECT_GT(mol.NumConfs(), 1u);
  mol.SetActive(mol.GetConfs()[1]);
  KTShapeQuery q;
  q.SetTitle("full query");
  q.SetData("note", "kept");
  q.SetMolecule(mol);
  // A 2x3x2 grid, 12 points in all. The values 0, 0.125, ..., 1.375 make every point distinct, so
  // a reordering of grid values shows up in Describe.
  KTSystem::KTScalarGrid grid(2, 3, 2, 0.5f, 1.0f, 2.0f, 3.0f);
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    grid.SetValue(i, 0.125f * static_cast<float>(i));
  q.SetShapeGrid(grid);
  // Only the first shape Gaussian carries the "molecular" flag, so Describe shows whether the flag
  // stays with the right Gaussian.
  KTGaussianBase molecular(1.0, 2.0, 3.0, 2.7, 0.811);
  molecular.SetData("molecular", true);
  q.AddShapeGaussian(molecular);
  q.AddShapeGaussian(KTGaussianBase(-1.0, 0.5, 0.25, 2.7, 0.9));
  q.AddColorGaussian(KTGaussianBase(4.0, 5.0, 6.0, -1.0, 1.0, 2));
  q.SetColorForceField(CustomForceField());
  return q;
}

// Encodes a value the way the force-field member stores a type number. It is used to build
// expected member bodies.
std::string Dump(std::uint32_t value) {
  ktosstream out;
  KTSystem::KTBWriteUnsignedDump(out, value);
  return out.str();
}

} // namespace

// An initialised default handler must find the query reader under its tag, and the writer for the
// base class type, which must carry the same tag.
TEST(KTShapeQueryBinary, DefaultHandlerHoldsTheQueryFunctors) {
  KTSystem::KTBinaryIOHandlerBase handler;
  EXPECT_TRUE(KTSystem::KTInitBinaryIOHandler(handler));
  EXPECT_NE(handler.FindReadFxn("KTShapeQuery", KTShapeQuery::ClassDataType()), nullptr);
  const KTSystem::KTBinaryWriteFxnBase* writer = handler.FindWriteFxn(KTShapeQueryBase::ClassDataType());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->GetTag(), "KTShapeQuery");
}

TEST(KTShapeQueryBinary, EmptyQueryMembers) {
  // Even an empty query writes all eight members in a fixed order. The bodies checked below fix
  // the encodings for no molecule, no grids and default data.
  const Members members = Split(Write(KTShapeQuery()));
  std::vector<std::string> tags;
  for (const auto& member : members)
    tags.push_back(member.first);
  EXPECT_EQ(tags, (std::vector<std::string>{"ShapeBase", "ShapeData", "ShapeMol", "KTShapeColorGrid",
                                            "KTShapeShapeGrid", "KTShapeCFF", "KTShapeShapeGauss",
                                            "KTShapeColorGauss"}));
  EXPECT_EQ(Body(members, "ShapeData"), std::string("\x01\x00\x00\x00\x00", 5));
  EXPECT_EQ(Body(members, "ShapeMol"), "0");
  EXPECT_EQ(Body(members, "KTShapeColorGrid"), "0");
  EXPECT_EQ(Body(members, "KTShapeShapeGrid"), "0");
  // No force field is written as the number 0, in the same encoding used for a built-in type
  // number.
  EXPECT_EQ(Body(members, "KTShapeCFF"), Dump(0));
}

TEST(KTShapeQueryBinary, FullQueryRoundTripsMemberByMember) {
  const KTShapeQuery source = FullQuery();
  KTShapeQuery target;
  // Comparing descriptions checks title, data, atoms, colour types, coordinates, grid, Gaussians
  // and force field in a single assertion.
  ASSERT_TRUE(Read(Write(source), target));
  EXPECT_EQ(Describe(target), Describe(source));
  EXPECT_TRUE(target.HasColor());
  EXPECT_TRUE(*target.GetColorForceField() == *source.GetColorForceField());
  // The query keeps one conformation: the active one of the molecule it was given.
  EXPECT_EQ(KTTest::Coords(target.GetMolecule()), KTTest::Coords(source.GetMolecule()));
}

TEST(KTShapeQueryBinary, ForceFieldTypes) {
  // Each case pairs a force field with the type number the writer must choose: the two unmodified
  // built-ins by number, everything else as Custom.
  KTColorForceField renamedExplicit = KTExplicitMillsDean();
  renamedExplicit.SetTitle("my explicit");
  // Each agrees with a built-in as far as it goes, but holds less: stored by
  // number, it would come back as the whole built-in.
  KTColorForceField empty;
  ASSERT_TRUE(empty.Init(KTColorFFType::Custom));
  KTColorForceField lessInteractions = KTImplicitMillsDean();
  // Removes one interaction through the implementation, so this field differs from the built-in
  // only by that interaction.
  const_cast<KTColorForceFieldImpl*>(lessInteractions.GetImpl())->RemoveInteraction(1, 1);
  const std::pair<const KTColorForceField*, unsigned> cases[] = {
      {&KTImplicitMillsDean(), KTColorFFType::ImplicitMillsDean},
      {&KTExplicitMillsDean(), KTColorFFType::ExplicitMillsDean},
      {&renamedExplicit, KTColorFFType::Custom}, // compared with its title
      {&KTImplicitMillsDeanNoRings(), KTColorFFType::Custom},
      {&empty, KTColorFFType::Custom},
      {&lessInteractions, KTColorFFType::Custom},
  };
  for (const auto& [cff, type] : cases) {
    KTShapeQuery q;
    q.SetColorForceField(*cff);
    // For Custom, only the first five bytes are compared. They hold the type number, and the
    // field's own content follows them.
    const std::string body = Body(Split(Write(q)), "KTShapeCFF");
    // Built-in types are stored as the number only.
    if (type != KTColorFFType::Custom)
      EXPECT_EQ(body, Dump(type)) << cff->GetTitle();
    else
      EXPECT_EQ(body.substr(0, 5), Dump(type)) << cff->GetTitle();

    KTShapeQuery back;
    ASSERT_TRUE(Read(Write(q), back));
    ASSERT_NE(back.GetColorForceField(), nullptr);
    // Title, text and KTSameColorForceField are all checked. This shows that a renamed built-in
    // keeps its title and that a reduced or empty field does not come back as the whole built-in.
    EXPECT_STREQ(back.GetColorForceField()->GetTitle(), cff->GetTitle());
    EXPECT_EQ(CFFText(*back.GetColorForceField()), CFFText(*cff));
    EXPECT_TRUE(KTSameColorForceField(*back.GetColorForceField(), *cff));
  }
}

TEST(KTShapeQueryBinary, ReadingTheSameRecordTwiceAppendsGaussians) {
  // Reading the same record twice into one query adds the Gaussians again: 2 + 2 = 4 shape
  // Gaussians and 1 + 1 = 2 colour Gaussians.
  const std::string record = Write(FullQuery());
  KTShapeQuery target;
  ASSERT_TRUE(Read(record, target));
  ASSERT_TRUE(Read(record, target));
  const KTShapeQuery& read = target;
  KTIter<const KTGaussianBase> shapes(read.GetShapeGaussians()), colors(read.GetColorGaussians());
  EXPECT_EQ(shapes.Size(), 4u);
  EXPECT_EQ(colors.Size(), 2u);
}

TEST(KTShapeQueryBinary, FlagsOfMoleculeAndGrid) {
  const KTShapeQuery full = FullQuery();
  const std::string withMolecule = Write(full);

  KTShapeQuery fresh;
  // A record holding only the molecule member with the flag character '0' reads successfully and
  // leaves a fresh query without a molecule.
  ASSERT_TRUE(Read(Join({{"ShapeMol", "0"}}), fresh));
  EXPECT_FALSE(fresh.HasMolecule());

  // Flag 0x00 clears a grid; the molecule flags 0x00 and 0x80 leave the molecule.
  KTShapeQuery filled;
  ASSERT_TRUE(Read(withMolecule, filled));
  ASSERT_TRUE(filled.HasShapeGrid());
  // The members apply in order: first the grid member, then two molecule members. The unchanged
  // atom count shows that the molecule from the full record is still there afterwards.
  ASSERT_TRUE(Read(Join({{"KTShapeShapeGrid", std::string(1, '\0')},
                         {"ShapeMol", std::string(1, '\0')},
                         {"ShapeMol", "\x80"}}),
                   filled));
  EXPECT_FALSE(filled.HasShapeGrid());
  EXPECT_EQ(filled.GetMolecule().NumAtoms(), full.GetMolecule().NumAtoms());
}

TEST(KTShapeQueryBinary, MemberStatuses) {
  const KTShapeQuery empty;
  // The ShapeData body written for an empty query, reused below as a data member that must read
  // successfully.
  const std::string title = Body(Split(Write(empty)), "ShapeData");
  struct Case {
    // Held by reference to the common base, so one table can mix reader types.
    const KTShapeQueryMemberReadFxn& fxn;
    std::string body;
    unsigned status;
  };
  const KTShapeQueryColorGridReadFxn colorGrid;
  const KTShapeQueryExclGridReadFxn exclGrid;
  const KTShapeQueryMolReadFxn mol;
  const KTShapeQueryShapeGridReadFxn shapeGrid;
  const KTShapeQueryCFFReadFxn cff;
  const KTShapeQueryDataReadFxn data;
  // Each row gives a member reader, a body and the status it must return. An empty body always
  // gives NoFlag, while an unexpected first byte gives Unsupported or Malformed depending on the
  // reader.
  const Case cases[] = {
      {colorGrid, std::string(1, '\0'), KTShapeQueryStatus::Success},
      {colorGrid, "0", KTShapeQueryStatus::Unsupported},
      {colorGrid, "\xff", KTShapeQueryStatus::Malformed},
      {colorGrid, "", KTShapeQueryStatus::NoFlag},
      {exclGrid, "1", KTShapeQueryStatus::Success},
      {exclGrid, "\x80", KTShapeQueryStatus::Malformed},
      {exclGrid, "", KTShapeQueryStatus::NoFlag},
      {mol, "", KTShapeQueryStatus::NoFlag},
      {mol, "\x90", KTShapeQueryStatus::Malformed},
      {shapeGrid, "\xA0", KTShapeQueryStatus::Malformed},
      {cff, std::string("\x02\x01\x00\x00\x00", 5), KTShapeQueryStatus::Malformed}, // bad header
      {cff, Dump(99), KTShapeQueryStatus::Malformed},                              // no such built-in
      {cff, Dump(5), KTShapeQueryStatus::Malformed},                               // text missing
      {data, "\x01\x05", KTShapeQueryStatus::Malformed},
      {data, title, KTShapeQueryStatus::Success},
  };
  // Captures reports so the expected failures stay out of the test output.
  KTTest::CapturedReports reports;
  for (const Case& c : cases) {
    KTShapeQuery q;
    q.SetTitle("before");
    ktisstream in(c.body);
    // Each call gets the exact body length and an uninitialised handler. None of these bodies may
    // leave a force field on the query, not even the malformed force-field bodies.
    EXPECT_EQ(c.fxn(in, q, static_cast<std::uint32_t>(c.body.size()), KTSystem::KTBinaryIOHandlerBase()), c.status)
        << c.fxn.GetTag() << " " << c.body.size();
    EXPECT_EQ(q.GetColorForceField(), nullptr);
  }
  ktisstream shortBody("0");
  KTShapeQuery q;
  // A declared length of 5 with only one byte in the stream gives ShortMember rather than
  // Malformed.
  EXPECT_EQ(mol(shortBody, q, 5, KTSystem::KTBinaryIOHandlerBase()), KTShapeQueryStatus::ShortMember);
}

// Members that nest a platform record report its failures in member terms:
// missing (8), cut short (4), of another kind (2).
TEST(KTShapeQueryBinary, NestedRecordFailuresGiveMemberStatuses) {
  // Molecule and grid bodies begin with a one-byte flag, so substr(1) leaves only the nested
  // platform record. Gaussian and generic-data bodies are nested records with no flag.
  const Members full = Split(Write(FullQuery()));
  const std::string molRecord = Body(full, "ShapeMol").substr(1);
  const std::string gridRecord = Body(full, "KTShapeShapeGrid").substr(1);
  const std::string gaussRecord = Body(full, "KTShapeShapeGauss");
  const std::string baseRecord = Body(full, "ShapeBase");
  // Keeps the first half of a record: enough to start its frame but not to finish it.
  auto half = [](const std::string& record) { return record.substr(0, record.size() / 2); };
  struct Case {
    const char* what;
    const KTShapeQueryMemberReadFxn& fxn;
    std::string body;
    unsigned status;
  };
  const KTShapeQueryMolReadFxn mol;
  const KTShapeQueryShapeGridReadFxn grid;
  const KTShapeQueryShapeGaussiansReadFxn gaussians;
  const KTShapeQueryBaseReadFxn base;
  // Flagged members get "1" in front of the record, then no record, half a record or a record of
  // another kind; Gaussian and generic-data bodies get no prefix.
  const Case cases[] = {
      {"molecule missing", mol, "1", KTShapeQueryStatus::NoFlag},
      {"molecule cut short", mol, "1" + half(molRecord), KTShapeQueryStatus::ShortMember},
      {"grid in place of a molecule", mol, "1" + gridRecord, KTShapeQueryStatus::Malformed},
      {"grid missing", grid, "1", KTShapeQueryStatus::NoFlag},
      {"grid cut short", grid, "1" + half(gridRecord), KTShapeQueryStatus::ShortMember},
      {"molecule in place of a grid", grid, "1" + molRecord, KTShapeQueryStatus::Malformed},
      {"Gaussians missing", gaussians, "", KTShapeQueryStatus::NoFlag},
      {"Gaussians cut short", gaussians, half(gaussRecord), KTShapeQueryStatus::ShortMember},
      {"grid in place of Gaussians", gaussians, gridRecord, KTShapeQueryStatus::Malformed},
      {"generic data cut short", base, half(baseRecord), KTShapeQueryStatus::ShortMember},
      {"grid in place of generic data", base, gridRecord, KTShapeQueryStatus::Malformed},
  };
  // These readers need an initialised handler, because the nested records are read through it.
  KTSystem::KTBinaryIOHandlerBase handler;
  ASSERT_TRUE(KTSystem::KTInitBinaryIOHandler(handler));
  KTTest::CapturedReports reports;
  for (const Case& c : cases) {
    KTShapeQuery q;
    ktisstream in(c.body);
    EXPECT_EQ(c.fxn(in, q, static_cast<std::uint32_t>(c.body.size()), handler), c.status) << c.what;
    // A failed member read must leave neither a molecule nor a grid on the query.
    EXPECT_FALSE(q.HasMolecule() || q.HasShapeGrid()) << c.what;
  }
}

TEST(KTShapeQueryBinary, ColourGaussiansOfTypeZeroAreReportedAndKept) {
  KTSystem::KTGaussianContainer gaussians;
  // A colour Gaussian with colour type 0, written as a nested container and read back as the
  // query's colour-Gaussian member.
  gaussians.Add(KTGaussianBase(0.0, 0.0, 0.0, 2.7, 1.0, 0));
  KTSystem::KTBinaryIOHandlerBase handler;
  KTSystem::KTInitBinaryIOHandler(handler);
  ktosstream nested;
  ASSERT_TRUE(KTSystem::KTBinaryWrite<KTSystem::KTGaussianContainerBase>(nested, gaussians, handler));
  KTTest::CapturedReports reports;
  KTShapeQuery q;
  ASSERT_TRUE(Read(Join({{"KTShapeColorGauss", nested.str()}}), q));
  // The reader reports the type-0 Gaussian but keeps it anyway, so the query still has colour.
  EXPECT_TRUE(reports.Contains("Cannot add color gaussian with a color id of 0")) << reports.All();
  EXPECT_TRUE(q.HasColor());
}

TEST(KTShapeQueryBinary, UnknownMembersSurviveAReadWriteCycle) {
  Members members = Split(Write(FullQuery()));
  // An unknown member is inserted third, after ShapeBase and ShapeData. Its body contains a zero
  // byte, so the length is given explicitly.
  members.insert(members.begin() + 2, {"FutureMember", std::string("\x00\x01future", 8)});
  KTShapeQuery once, twice;
  ASSERT_TRUE(Read(Join(members), once));
  const Members written = Split(Write(once));
  // The writer puts the unknown member last, with its body unchanged. A second read-write cycle
  // must give the same members, and the known content must match the full query.
  EXPECT_EQ(written.back(), members[2]);
  ASSERT_TRUE(Read(Write(once), twice));
  EXPECT_EQ(Split(Write(twice)), written);
  EXPECT_EQ(Describe(twice), Describe(FullQuery()));
}

// Found by fuzzing: a record standing where the generic data belongs was kept
// on the query and written back as a member, which the next read claimed.
TEST(KTShapeQueryBinary, ForeignRecordInPlaceOfGenericDataIsDropped) {
  KTShapeQuery q;
  // Here the ShapeBase member holds another ShapeBase record, wrapping a KTBase record, instead of
  // generic data. The read succeeds but keeps no data items, and the next write has only the usual
  // eight members.
  ASSERT_TRUE(Read(Join({{"ShapeBase", Frame("ShapeBase", Frame("KTBase", std::string(4, '\0')))}}), q));
  EXPECT_TRUE(q.GetDataItems().empty());
  EXPECT_EQ(Split(Write(q)).size(), 8u);
}

TEST(KTShapeQueryBinary, RecordsOfAnotherKindFailAndLeaveTheQuery) {
  KTShapeQuery q = FullQuery();
  // A record under another tag fails the read, and the query keeps all its content, including its
  // one data item.
  EXPECT_FALSE(Read(Frame("SomethingElse", "abc"), q));
  EXPECT_EQ(Describe(q), Describe(FullQuery()));
  EXPECT_EQ(q.GetDataItems().size(), 1u);
}

TEST(KTShapeQueryBinary, CompressedFileThroughStreams) {
  // The .gz suffix makes the file stream compress. The file must start with the gzip signature,
  // and reading it back through ktifstream must give the same query.
  const std::string path = KTTest::TempDir("query-binary") + "/full.sq.gz";
  {
    KTPlatform::ktofstream out(path);
    ASSERT_TRUE(KTWriteShapeQuery(out, FullQuery()));
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(KTTest::ReadFile(path).substr(0, 2), "\x1f\x8b");
  KTPlatform::ktifstream in(path);
  KTShapeQuery back;
  ASSERT_TRUE(KTReadShapeQuery(in, back));
  EXPECT_EQ(Describe(back), Describe(FullQuery()));
}

// ------------------------------------------------------------------ hostile input

TEST(KTShapeQueryBinary, TruncatedRecordsFailWithoutChangingTheQuery) {
  const std::string record = Write(FullQuery());
  // Prefixes of the record at every seventh byte, from empty up to but not including the whole
  // record, must each fail and leave the title that was set before the read.
  for (std::size_t cut = 0; cut < record.size(); cut += 7) {
    KTShapeQuery q;
    q.SetTitle("kept");
    EXPECT_FALSE(Read(record.substr(0, cut), q)) << cut;
    EXPECT_STREQ(q.GetTitle(), "kept");
  }
}

// A body cut anywhere still reads: the members before the cut arrive, the
// member cut short is dropped, and nothing crashes.
TEST(KTShapeQueryBinary, BodiesCutAtEveryPointKeepTheWholeMembers) {
  // Unlike the truncated records above, each cut body here gets a fresh outer frame, so the
  // declared length always matches the bytes present.
  const Members members = Split(Write(FullQuery()));
  std::string body;
  for (const auto& [tag, member] : members)
    body += Frame(tag, member);
  // Size of a framed member: one byte before the tag, the tag, four length bytes, then the body.
  // For example, ShapeMol with body "0" takes 1 + 8 + 4 + 1 = 14 bytes.
  const auto framedSize = [](const std::pair<std::string, std::string>& m) {
    return 1 + m.first.size() + 4 + m.second.size();
  };
  std::size_t wholeMembers = 0, end = 0;
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    // Advances over every member that fits wholly within the first cut bytes; end is the offset
    // where the last such member finishes.
    while (wholeMembers < members.size() && end + framedSize(members[wholeMembers]) <= cut)
      end += framedSize(members[wholeMembers++]);
    KTShapeQuery q;
    ASSERT_TRUE(Read(Frame("KTShapeQuery", body.substr(0, cut)), q)) << cut;
    // The title comes with the second member, ShapeData, and the molecule with the third,
    // ShapeMol.
    EXPECT_EQ(std::string(q.GetTitle()), wholeMembers >= 2 ? "full query" : "") << cut;
    EXPECT_EQ(q.HasMolecule(), wholeMembers >= 3) << cut;
  }
}

TEST(KTShapeQueryBinary, HugeDeclaredLengthsGiveFalse) {
  std::string record = Write(FullQuery());
  // The outer frame is one byte, the 12-character tag "KTShapeQuery", then four length bytes.
  // Setting all four to 0xff declares a length far beyond the record, which must give false, as
  // must empty input.
  record[1 + 12] = record[1 + 12 + 1] = record[1 + 12 + 2] = record[1 + 12 + 3] = '\xff';
  KTShapeQuery q;
  EXPECT_FALSE(Read(record, q));
  EXPECT_FALSE(Read("", q));
}
