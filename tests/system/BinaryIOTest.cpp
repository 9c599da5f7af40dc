// Binary records of the platform layer: framing, scalar dumps, records nobody
// claims, the forms of generic data, molecules, grids and Gaussian
// containers, and hostile input.
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "platform/system/BinaryIO.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace KTSystem;
using KTPlatform::ktisstream;
using KTPlatform::ktosstream;

namespace {

// Each helper builds a fresh handler with the standard functors registered, so tests share no
// registration state.
KTBinaryIOHandlerBase Handler() {
  KTBinaryIOHandlerBase handler;
  EXPECT_TRUE(KTInitBinaryIOHandler(handler));
  return handler;
}

// Writes one framed record of object's form into a string; ReadRecord reads one record back and
// returns the KTBinaryStatus value.
template <class T> std::string Record(const T& object) {
  ktosstream out;
  EXPECT_TRUE(KTBinaryWrite<T>(out, object, Handler()));
  return out.str();
}

template <class T> unsigned ReadRecord(const std::string& bytes, T& object) {
  ktisstream in(bytes);
  return KTBinaryRead<T>(in, object, Handler());
}

// Prints each item as tag name, value and the variant's alternative index, so a type change shows
// even when the printed value does not, as in s=#5 for an empty string replacing an int.
std::string Describe(const KTBase& object) {
  std::ostringstream out;
  for (const KTDataItem& item : object.GetDataItems()) {
    out << " " << KTGetTagName(item.tag) << "=";
    std::visit([&out](const auto& v) { out << v; }, item.value);
    out << "#" << item.value.index();
  }
  return out.str();
}

// Everything the molecule form carries, as text.
std::string Describe(const KTChem::KTMolBase& mol) {
  std::ostringstream out;
  out << "'" << mol.GetTitle() << "' dim " << mol.GetDimension() << Describe(static_cast<const KTBase&>(mol))
      << "\n";
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    out << a->GetIdx() << ":" << a->GetAtomicNum() << " q" << a->GetFormalCharge() << " i" << a->GetIsotope() << " h"
        << a->GetImplicitHCount() << " ar" << a->IsAromatic() << " hyb" << a->GetHyb() << " r" << a->GetRadius()
        << " pc" << a->GetPartialCharge() << " '" << a->GetName() << "' t" << a->GetIntType() << Describe(*a)
        << "\n";
  for (const KTChem::KTBondBase* b : mol.GetBonds())
    out << b->GetBgn()->GetIdx() << "-" << b->GetEnd()->GetIdx() << " o" << b->GetOrder() << " ar"
        << b->IsAromatic() << Describe(*b) << "\n";
  // A single-conformer molecule shows only its active conformer; a multi-conformer one lists every
  // conformer and marks the active one, so the choice of active conformer shows in the text.
  std::vector<const KTChem::KTConfBase*> confs{&mol.GetActive()};
  if (const auto* multi = dynamic_cast<const KTChem::KTMCMolBase*>(&mol)) {
    confs.clear();
    for (const KTChem::KTConfBase* c : multi->GetConfs())
      confs.push_back(c);
  }
  for (const KTChem::KTConfBase* c : confs) {
    out << "conf '" << c->GetTitle() << "'" << (c == &mol.GetActive() ? " active" : "") << Describe(*c);
    for (const auto& [tag, value] : c->GetSDData())
      out << " <" << tag << "|" << value << ">";
    for (const KTChem::KTAtomBase* a : mol.GetAtoms()) {
      float xyz[3];
      c->GetCoords(a, xyz);
      out << " " << xyz[0] << "," << xyz[1] << "," << xyz[2];
    }
    out << "\n";
  }
  return out.str();
}

// The first library molecule with all its conformers and colour atoms, plus
// data of every kind on the molecule, an atom, a bond and a conformer.
KTChem::KTMol DecoratedMolecule() {
  // The sample must carry more than two conformers and some colour atoms so the round trip covers
  // both.
  KTChem::KTMol mol = KTTest::PreparedMolecules("library_sample.sdf.gz", 1).at(0);
  EXPECT_GT(mol.NumConfs(), 2u);
  EXPECT_GT(KTShape::KTCountColorAtoms(mol), 0u);
  mol.SetData("flag", true);
  mol.SetData("count", -3);
  mol.SetData("ucount", 7u);
  mol.SetData("f", 0.1f);
  mol.SetData("d", 1.0 / 3.0);
  // The explicit length 8 keeps the embedded NUL, so a writer stopping at NUL would lose the
  // trailing "nul".
  mol.SetData("text", std::string("with\0nul", 8));
  KTChem::KTAtomBase* atom = mol.GetAtoms()[1];
  atom->SetIsotope(13);
  atom->SetPartialCharge(-0.25f);
  atom->SetRadius(1.7f);
  atom->SetHyb(KTChem::KTHybridization::sp2);
  atom->SetIntType(-4);
  atom->SetData("label", "second");
  mol.GetBonds()[0]->SetData("weight", 2.5);
  KTChem::KTConfBase* last = mol.GetConfs().back();
  last->SetTitle("last one");
  KTChem::KTSetSDData(*last, "Energy", "-12.5");
  last->SetData("rank", 3u);
  // Making the second conformer active checks that the chosen active conformer, not just the
  // first, survives the round trip.
  mol.SetActive(mol.GetConfs()[1]);
  return mol;
}

KTScalarGrid SmallGrid() {
  KTScalarGrid grid(3, 4, 5, 0.4f, 1.0f, -2.0f, 0.5f);
  // Values 0.01 i^2 differ at every point, so a shifted or reordered read shows in the
  // description.
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    grid.SetValue(i, 0.01f * static_cast<float>(i * i));
  grid.SetTitle("density");
  grid.SetData("origin", "test");
  return grid;
}

KTGaussianContainer SomeGaussians() {
  KTGaussianContainer gaussians;
  KTGaussianBase molecular(1.0, 2.0, 3.0, 2.7, 0.81);
  molecular.SetData("molecular", true);
  gaussians.Add(molecular);
  gaussians.Add(KTGaussianBase(-1.5, 0.25, 1e-3, -1.0, 1.0, 3));
  return gaussians;
}

std::string Describe(const KTGaussianContainerBase& gaussians) {
  std::ostringstream out;
  // Precision 17 prints doubles in full, so any rounding by the binary form shows in the
  // comparison.
  out.precision(17);
  for (KTIter<const KTGaussianBase> it(gaussians.GetGaussians()); it; ++it)
    out << it->GetX() << "," << it->GetY() << "," << it->GetZ() << " p" << it->GetPrefactor() << " w"
        << it->GetWidth() << " t" << it->GetColorType() << Describe(*it) << "\n";
  return out.str();
}

std::string Describe(const KTScalarGrid& grid) {
  std::ostringstream out;
  out << "'" << grid.GetTitle() << "' " << grid.GetXDim() << "x" << grid.GetYDim() << "x" << grid.GetZDim() << " h"
      << grid.GetSpacing() << " mid " << grid.GetXMid() << "," << grid.GetYMid() << "," << grid.GetZMid()
      << Describe(static_cast<const KTBase&>(grid));
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    out << " " << grid.GetValue(i);
  return out.str();
}

// Writes a bare tag-length-body frame without any form, for building input by hand.
std::string Frame(const std::string& tag, const std::string& body) {
  ktosstream out;
  EXPECT_TRUE(KTBWriteRecord(out, tag, body));
  return out.str();
}

} // namespace

// ------------------------------------------------------------------ framing and dumps

TEST(KTBinaryFraming, TagLengthAndBodyAreLittleEndianBytes) {
  // Layout: one byte of tag length, the tag, a four-byte little-endian body length, then the body,
  // here 1 + 2 + 4 + 3 = 10 bytes.
  EXPECT_EQ(Frame("ab", "xyz"), std::string("\x02" "ab" "\x03\x00\x00\x00" "xyz", 10));
  ktosstream out;
  EXPECT_TRUE(KTBWriteDataLength(out, 0x01020304u));
  EXPECT_EQ(out.str(), "\x04\x03\x02\x01");

  // Empty tags, tags over 255 bytes and lengths of 2^32 or more cannot be framed, and the failed
  // writes leave the stream empty.
  ktosstream refused;
  EXPECT_FALSE(KTBWriteTag(refused, ""));
  EXPECT_FALSE(KTBWriteTag(refused, std::string(256, 't')));
  EXPECT_FALSE(KTBWriteDataLength(refused, 0x100000000ull));
  EXPECT_TRUE(refused.str().empty());

  // 255 is the longest tag a one-byte length can declare.
  ktisstream in(Frame(std::string(255, 't'), "b"));
  std::string tag;
  std::uint32_t length = 0;
  EXPECT_TRUE(KTBReadTag(in, tag));
  EXPECT_EQ(tag, std::string(255, 't'));
  EXPECT_TRUE(KTBReadDataLength(in, length));
  EXPECT_EQ(length, 1u);
}

TEST(KTBinaryFraming, FramesThatCannotBeReadGiveAStatus) {
  std::string tag;
  std::uint32_t length = 0;
  // An empty stream is NoRecord, while any partial frame, including a zero tag length, is
  // Truncated.
  const std::pair<std::string, unsigned> cases[] = {
      {"", KTBinaryStatus::NoRecord},
      {std::string("\x00", 1), KTBinaryStatus::Truncated},       // empty tag
      {"\x05" "ab", KTBinaryStatus::Truncated},                   // tag cut short
      {std::string("\x02" "ab\x01\x00", 5), KTBinaryStatus::Truncated}, // length cut short
  };
  for (const auto& [bytes, status] : cases) {
    ktisstream in(bytes);
    EXPECT_EQ(KTBReadFrame(in, tag, length), status) << bytes.size();
  }
}

TEST(KTBinaryDumps, WriteHeaderOneAndReadEitherByteOrder) {
  ktosstream out;
  // A dump is a header byte of 1 and the value's bytes in little-endian order; a string dump puts
  // a four-byte length before the text, 5 + 5 + 2 = 12 bytes in all.
  EXPECT_TRUE(KTBWriteUnsignedDump(out, 0x0A0B0C0Du));
  EXPECT_TRUE(KTBWriteStringDump(out, "hi"));
  EXPECT_EQ(out.str(), std::string("\x01\x0D\x0C\x0B\x0A" "\x01\x02\x00\x00\x00" "hi", 12));

  // Header 0x41: low five bits 1, bit 0x40 set, so the value bytes are reversed.
  ktisstream in(std::string("\x41\x0A\x0B\x0C\x0D" "\x41\x00\x00\x00\x03" "abc" "\x21\x07\x00\x00\x00", 18));
  std::uint32_t value = 0;
  std::string text;
  EXPECT_TRUE(KTBReadUnsignedDump(in, value));
  EXPECT_EQ(value, 0x0A0B0C0Du);
  EXPECT_TRUE(KTBReadStringDump(in, text));
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(KTBReadUnsignedDump(in, value)); // bit 0x20 is not part of the test
  EXPECT_EQ(value, 7u);
}

TEST(KTBinaryDumps, BadHeadersAndShortInputLeaveTheValue) {
  const std::string cases[] = {
      std::string("\x02\x01\x00\x00\x00", 5), // low bits 2
      std::string("\x00\x01\x00\x00\x00", 5), // low bits 0
      std::string("\x01\x01\x00", 3),         // value cut short
      std::string("\x01\xFF\xFF\xFF\xFF" "abc", 8), // string of 4 GB declared, 3 bytes there
  };
  for (const std::string& bytes : cases) {
    std::uint32_t value = 99;
    std::string text = "kept";
    ktisstream numbers(bytes), strings(bytes);
    // The unsigned read succeeds only with at least five bytes and low five header bits equal to
    // 1, as in the fourth case, where the string read still fails because 4 GB are declared over
    // three bytes.
    EXPECT_EQ(KTBReadUnsignedDump(numbers, value), bytes.size() >= 5 && (bytes[0] & 0x1F) == 1);
    if (bytes.size() < 5 || (bytes[0] & 0x1F) != 1) {
      EXPECT_EQ(value, 99u);
    }
    // A failed read must leave value and text as they were.
    EXPECT_FALSE(KTBReadStringDump(strings, text));
    EXPECT_EQ(text, "kept");
  }
}

// ------------------------------------------------------------------ unknown records

TEST(KTBinaryUnknownRecords, AreKeptOnTheTargetAndWrittenBackAsTheyCame) {
  // Two unknown records with the same tag both come back, in order and byte for byte.
  const std::string mystery = Frame("Mystery", std::string("\x00\x01\x02 body", 8));
  const std::string other = Frame("Mystery", "second of the same tag");
  KTBase holder;
  holder.SetData("plain", 1);
  // Unclaimed means no functor handles the tag; a KTBase target keeps the whole record among its
  // data.
  EXPECT_EQ(ReadRecord(mystery, holder), KTBinaryStatus::Unclaimed);
  EXPECT_EQ(ReadRecord(other, holder), KTBinaryStatus::Unclaimed);

  ktosstream back;
  EXPECT_TRUE(KTBWriteUnknownRecords(back, holder));
  EXPECT_EQ(back.str(), mystery + other);

  // The generic-data form skips them, so they are not duplicated through it.
  KTBase copy;
  // The generic form of holder read into a fresh object brings only the plain item.
  EXPECT_EQ(ReadRecord(Record(holder), copy), KTBinaryStatus::Success);
  EXPECT_EQ(Describe(copy), " plain=1#1");
}

TEST(KTBinaryUnknownRecords, TargetsWithoutGenericDataSkipTheBody) {
  KTGaussianContainer gaussians;
  // The unknown record precedes a valid one on the same stream; skipping its body leaves the
  // stream at the next record, so the second read succeeds with two Gaussians.
  ktisstream in(Frame("Mystery", "abc") + Record<KTGaussianContainerBase>(SomeGaussians()));
  EXPECT_EQ(KTBinaryRead<KTGaussianContainerBase>(in, gaussians, Handler()), KTBinaryStatus::Unclaimed);
  EXPECT_EQ(KTBinaryRead<KTGaussianContainerBase>(in, gaussians, Handler()), KTBinaryStatus::Success);
  EXPECT_EQ(gaussians.NumGaussians(), 2u);
}

TEST(KTBinaryUnknownRecords, ItemsThatNoLongerFrameAreNotWritten) {
  KTBase holder;
  // The stored item is overwritten with bytes whose tag length 7 exceeds the three bytes that
  // follow, so the writer skips it yet still reports success.
  EXPECT_EQ(ReadRecord(Frame("Mystery", "abc"), holder), KTBinaryStatus::Unclaimed);
  holder.SetData(holder.GetDataItems()[0].tag, std::string("\x07" "Mys", 4));
  ktosstream back;
  EXPECT_TRUE(KTBWriteUnknownRecords(back, holder));
  EXPECT_TRUE(back.str().empty());
}

// ------------------------------------------------------------------ forms

TEST(KTBinaryForms, GenericDataOfEveryKindRoundTrips) {
  KTBase source;
  source.SetData("b", false);
  // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int.
  source.SetData("i", -2147483647 - 1);
  source.SetData("u", 4294967295u);
  source.SetData("f", 1e-30f);
  source.SetData("d", -0.1);
  source.SetData("s", "");
  KTBase target;
  // Reading merges: an existing tag is replaced in place, other items are kept, and new tags
  // follow in source order.
  target.SetData("s", 5); // replaced, type and all
  target.SetData("kept", true);
  EXPECT_EQ(ReadRecord(Record(source), target), KTBinaryStatus::Success);
  EXPECT_EQ(Describe(target), " s=#5 kept=1#0 b=0#0 i=-2147483648#1 u=4294967295#2 f=1e-30#3 d=-0.1#4");
}

TEST(KTBinaryForms, MultiConformerMoleculeWithColourAtomsRoundTrips) {
  const KTChem::KTMol source = DecoratedMolecule();
  KTChem::KTMol target;
  // Naming KTMolBase as the template type selects the molecule form for the write and the read.
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(Record<KTChem::KTMolBase>(source), target), KTBinaryStatus::Success);
  EXPECT_EQ(Describe(target), Describe(source));
  EXPECT_EQ(KTShape::KTCountColorAtoms(target), KTShape::KTCountColorAtoms(source));
}

TEST(KTBinaryForms, SingleConformerTargetTakesTheActiveConformer) {
  const KTChem::KTMol source = DecoratedMolecule();
  KTChem::KTGraphMol target;
  // A single-conformer target gets only the active conformer, the same as converting the source to
  // KTGraphMol.
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(Record<KTChem::KTMolBase>(source), target), KTBinaryStatus::Success);
  EXPECT_EQ(Describe(target), Describe(KTChem::KTGraphMol(source)));
}

TEST(KTBinaryForms, AtomOrderSurvivesAndIndexGapsClose) {
  KTChem::KTGraphMol mol;
  std::vector<KTChem::KTAtomBase*> atoms;
  // Each atom's x coordinate equals its atomic number, so coordinates identify atoms after
  // reordering.
  for (unsigned n : {6u, 7u, 8u, 9u}) {
    atoms.push_back(mol.NewAtom(n));
    const float xyz[3] = {static_cast<float>(n), 0.0f, 1.0f};
    mol.SetCoords(atoms.back(), xyz);
  }
  mol.NewBond(atoms[0], atoms[3], 2);
  mol.NewBond(atoms[2], atoms[3]);
  // Deleting the nitrogen leaves a gap in atom indices; the target reports a max index of 3 for
  // its three atoms, so the gap does not survive.
  mol.DeleteAtom(atoms[1]);
  ASSERT_TRUE(mol.OrderAtoms({atoms[3], atoms[0], atoms[2]}));

  KTChem::KTGraphMol target;
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(Record<KTChem::KTMolBase>(mol), target), KTBinaryStatus::Success);
  EXPECT_EQ(target.GetMaxAtomIdx(), 3u);
  std::string order;
  for (const KTChem::KTAtomBase* a : target.GetAtoms()) {
    float xyz[3];
    target.GetCoords(a, xyz);
    order += std::to_string(a->GetAtomicNum()) + "@" + std::to_string(static_cast<int>(xyz[0])) + " ";
  }
  // Atoms keep the OrderAtoms order, fluorine, carbon, oxygen, and the double bond between carbon
  // and fluorine is still first.
  EXPECT_EQ(order, "9@9 6@6 8@8 ");
  EXPECT_EQ(target.NumBonds(), 2u);
  EXPECT_EQ(target.GetBonds()[0]->GetOrder(), 2u);
}

TEST(KTBinaryForms, GridsRoundTripIncludingTheEmptyGrid) {
  // The target starts as a 2x2x2 grid, so a matching description shows that the read replaces
  // dimensions and values; the default grid covers the zero-size case.
  for (const KTScalarGrid& source : {SmallGrid(), KTScalarGrid()}) {
    KTScalarGrid target(2, 2, 2, 1.0f);
    EXPECT_EQ(ReadRecord(Record(source), target), KTBinaryStatus::Success);
    EXPECT_EQ(Describe(target), Describe(source));
  }
}

TEST(KTBinaryForms, GaussianContainersAppendWithTheirData) {
  KTGaussianContainer target;
  // Unlike grids, Gaussian containers append: the Gaussian already present stays first, followed
  // by the two read.
  target.Add(KTGaussianBase(9.0, 9.0, 9.0, 1.0, 1.0));
  EXPECT_EQ(ReadRecord<KTGaussianContainerBase>(Record<KTGaussianContainerBase>(SomeGaussians()), target),
            KTBinaryStatus::Success);
  EXPECT_EQ(Describe(target), "9,9,9 p1 w1 t0\n" + Describe(SomeGaussians()));
}

TEST(KTBinaryForms, WriterWithoutRegisteredFunctorFails) {
  KTTest::CapturedReports reports;
  ktosstream out;
  // A handler never given KTInitBinaryIOHandler has no writers, so the write fails, reports, and
  // emits nothing.
  EXPECT_FALSE(KTBinaryWrite<KTBase>(out, KTBase(), KTBinaryIOHandlerBase()));
  EXPECT_TRUE(reports.Contains("no binary writer is registered"));
  EXPECT_TRUE(out.str().empty());
}

// ------------------------------------------------------------------ hostile input

// Every proper prefix of every form's record fails with a status and leaves
// the target as it was.
TEST(KTBinaryHostile, EveryCutPointGivesAStatusAndLeavesTheTarget) {
  // Four records, molecule, grid, Gaussians and a molecule's generic data, are each cut at every
  // length and read by every target type.
  const std::string records[] = {Record<KTChem::KTMolBase>(DecoratedMolecule()), Record(SmallGrid()),
                                 Record<KTGaussianContainerBase>(SomeGaussians()), Record(KTBase(DecoratedMolecule()))};
  for (const std::string& record : records)
    for (std::size_t cut = 0; cut < record.size(); ++cut) {
      const std::string prefix = record.substr(0, cut);
      KTChem::KTGraphMol mol;
      KTScalarGrid grid;
      KTGaussianContainer gaussians;
      KTBase base;
      // Reading a prefix as another form must fail as well; the generic read's status is not
      // checked, only that it adds no data.
      EXPECT_NE(ReadRecord<KTChem::KTMolBase>(prefix, mol), KTBinaryStatus::Success);
      EXPECT_NE(ReadRecord(prefix, grid), KTBinaryStatus::Success);
      EXPECT_NE(ReadRecord<KTGaussianContainerBase>(prefix, gaussians), KTBinaryStatus::Success);
      ReadRecord(prefix, base);
      EXPECT_EQ(mol.NumAtoms(), 0u);
      EXPECT_EQ(grid.GetSize(), 0u);
      EXPECT_EQ(gaussians.NumGaussians(), 0u);
      EXPECT_TRUE(base.GetDataItems().empty()) << cut;
    }
}

TEST(KTBinaryHostile, DeclaredLengthsAndCountsBeyondTheInputGiveAStatus) {
  // Builds a frame whose declared length can disagree with the body actually written.
  const auto withLength = [](const std::string& tag, std::uint32_t length, const std::string& body) {
    ktosstream out;
    KTBWriteTag(out, tag);
    KTBWriteDataLength(out, length);
    out.write(body.data(), body.size());
    return out.str();
  };
  const std::string filler(100, '\x01');
  const std::string ffff("\xFF\xFF\xFF\xFF", 4);
  KTChem::KTGraphMol mol;
  KTScalarGrid grid;
  KTGaussianContainer gaussians;
  // A 4 GB body declared on 100 bytes.
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(withLength("KTMolBase", 0xFFFFFFFFu, filler), mol),
            KTBinaryStatus::Truncated);
  // An unknown tag read into a KTBase target must also report Truncated instead of trying to hold
  // 4 GB.
  EXPECT_EQ(ReadRecord<KTBase>(withLength("Unknown", 0xFFFFFFFFu, filler), mol), KTBinaryStatus::Truncated);
  // Counts of 4 billion atoms, Gaussians and grid points inside short bodies.
  const std::string manyAtoms = std::string("\x00\x00\x00\x00" "\x03\x00\x00\x00", 8) + ffff + std::string(100, '\0');
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(Frame("KTMolBase", manyAtoms), mol), KTBinaryStatus::Malformed);
  EXPECT_EQ(ReadRecord<KTGaussianContainerBase>(Frame("KTGaussianContainer", ffff + filler), gaussians),
            KTBinaryStatus::Malformed);
  const std::string hugeGrid = std::string(4, '\0') + ffff + ffff + ffff + std::string("\x00\x00\x80\x3f", 4) +
                               std::string(12, '\0') + filler;
  EXPECT_EQ(ReadRecord(Frame("KTScalarGrid", hugeGrid), grid), KTBinaryStatus::Malformed);
  // The generic form gets the same all-ones lead over a short body; none of these failures may
  // leave atoms or data on mol.
  EXPECT_EQ(ReadRecord<KTBase>(Frame("KTBase", ffff + filler), mol), KTBinaryStatus::Malformed);
  EXPECT_EQ(mol.NumAtoms(), 0u);
  EXPECT_TRUE(mol.GetDataItems().empty());
}

TEST(KTBinaryHostile, ElementsBeyondThePeriodicTableAreRefused) {
  KTChem::KTGraphMol source;
  source.NewAtom(6);
  std::string record = Record<KTChem::KTMolBase>(source);
  // tag (1 + 9), length (4), title (4), dimension (4), count (4): then the atomic number.
  const std::size_t at = 1 + 9 + 4 + 4 + 4 + 4;
  ASSERT_EQ(record[at], 6);
  // 119 is one past the last known element, 118, so the read must refuse the record as Malformed.
  record[at] = 119;
  KTChem::KTGraphMol target;
  EXPECT_EQ(ReadRecord<KTChem::KTMolBase>(record, target), KTBinaryStatus::Malformed);
}

namespace {
// Reads a nested record of its own kind from inside its body, without end.
class NestingReadFxn : public KTBinaryReadFxn<KTBase> {
public:
  std::string GetTag() const override { return "Nest"; }
  KTBinaryReadFxnBase* CreateCopy() const override { return new NestingReadFxn(*this); }
  unsigned operator()(KTPlatform::ktistream& in, KTBase& object, std::uint32_t,
                      const KTBinaryIOHandlerBase& handler) const override {
    // Each call reads the next record from the same stream with the same handler, so a hundred
    // empty Nest frames in a row drive the reader a hundred calls deep until the depth limit
    // returns TooDeep.
    return KTBinaryRead(in, object, handler);
  }
};
} // namespace

TEST(KTBinaryHostile, NestingIsBounded) {
  KTBinaryIOHandlerBase handler;
  handler.AddReadFxn(std::make_unique<NestingReadFxn>());
  std::string nested;
  for (int i = 0; i < 100; ++i)
    nested += Frame("Nest", "");
  ktisstream in(nested);
  KTBase target;
  EXPECT_EQ(KTBinaryRead(in, target, handler), KTBinaryStatus::TooDeep);
}

TEST(KTBinaryHandler, CopiesAreIndependentAndRegistrationReplaces) {
  KTBinaryIOHandlerBase handler;
  handler.AddReadFxn(std::make_unique<NestingReadFxn>());
  // The copy owns its own functors: registering Nest again replaces only its entry, and platform
  // handlers added to the copy do not appear in the original.
  KTBinaryIOHandlerBase copy(handler);
  copy.AddReadFxn(std::make_unique<NestingReadFxn>());
  KTInitPlatformBinaryHandlers(copy);
  const KTBinaryReadFxnBase* nest = copy.FindReadFxn("Nest", KTBinaryDataType<KTBase>::Get());
  ASSERT_NE(nest, nullptr);
  EXPECT_NE(nest, handler.FindReadFxn("Nest", KTBinaryDataType<KTBase>::Get()));
  EXPECT_EQ(handler.FindReadFxn("KTBase", KTBinaryDataType<KTBase>::Get()), nullptr);
  EXPECT_NE(copy.FindReadFxn("KTBase", KTBinaryDataType<KTBase>::Get()), nullptr);
  // Lookup is by tag and data type, so the KTBase reader is not found when asked for KTScalarGrid.
  EXPECT_EQ(copy.FindReadFxn("KTBase", KTBinaryDataType<KTScalarGrid>::Get()), nullptr);
}
