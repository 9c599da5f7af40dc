// Binary query records and the binary front doors by stream.
#include "ktshape/querybinary.h"

#include "ktshape/queryio.h"

#include <utility>

namespace KTShape {

using KTPlatform::ktistream;
using KTPlatform::ktostream;
using KTSystem::KTBinaryIOHandlerBase;

namespace {

// The presence flag bytes written by WriteFlag; the readers below treat only 0x00 as absent and
// any byte of 0x80 or more as malformed.
constexpr char kHas = '1';
constexpr char kHasNot = '0';

bool WriteFlag(ktostream& out, bool has) {
  const char flag = has ? kHas : kHasNot;
  return out.write(&flag, 1);
}

// False when the single flag byte cannot be read, which callers report as NoFlag.
bool ReadFlag(ktistream& in, unsigned char& flag) { return in.read(&flag, 1) == 1; }

// Flags with the high bit set were never written by any version.
bool IsBadFlag(unsigned char flag) { return flag >= 0x80; }

// The member status for the platform's status of a nested record: members
// report in their own terms, whatever they nest.
unsigned MemberStatus(unsigned nestedStatus) {
  // Maps the platform's nested-record status onto the query's own codes, e.g. a Truncated nested
  // molecule becomes ShortMember; every status not listed becomes Malformed.
  switch (nestedStatus) {
  case KTSystem::KTBinaryStatus::Success: return KTShapeQueryStatus::Success;
  case KTSystem::KTBinaryStatus::Truncated: return KTShapeQueryStatus::ShortMember;
  case KTSystem::KTBinaryStatus::NoRecord: return KTShapeQueryStatus::NoFlag;
  default: return KTShapeQueryStatus::Malformed;
  }
}

// A flag byte, then (unless 0x00) a nested record of T read into a scratch
// object handed to commit on success; 0x00 calls onZero.
template <class T, class Scratch, class Commit, class OnZero>
unsigned ReadFlaggedRecord(ktistream& in, const KTBinaryIOHandlerBase& handler, Scratch scratch, Commit commit,
                           OnZero onZero) {
  // A missing flag byte is reported as NoFlag before any nested record is tried.
  unsigned char flag = 0;
  if (!ReadFlag(in, flag))
    return KTShapeQueryStatus::NoFlag;
  // A zero flag means the member is absent: nothing more is read, and onZero decides whether the
  // query's current value is cleared or kept.
  if (flag == 0x00) {
    onZero();
    return KTShapeQueryStatus::Success;
  }
  if (IsBadFlag(flag))
    return KTShapeQueryStatus::Malformed;
  // The nested record goes into the scratch object and commit runs only on success, so a failed or
  // truncated read leaves the query unchanged.
  const unsigned status = MemberStatus(KTSystem::KTBinaryRead<T>(in, scratch, handler));
  if (status == KTShapeQueryStatus::Success)
    commit(scratch);
  return status;
}

// Reads a whole Gaussian container before touching the query, then hands each Gaussian to the
// member function add, e.g. &KTShapeQuery::AddShapeGaussian. On failure nothing is added; on
// success the Gaussians are added to any the query already holds.
template <class Add>
unsigned ReadGaussians(ktistream& in, const KTBinaryIOHandlerBase& handler, KTShapeQuery& query, Add add) {
  KTSystem::KTGaussianContainer scratch;
  const unsigned status =
      MemberStatus(KTSystem::KTBinaryRead<KTSystem::KTGaussianContainerBase>(in, scratch, handler));
  if (status != KTShapeQueryStatus::Success)
    return status;
  // std::as_const selects the const GetGaussians, whose iterator matches the const Gaussian type
  // the KTIter expects.
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> it(std::as_const(scratch).GetGaussians()); it; ++it)
    (query.*add)(*it);
  return KTShapeQueryStatus::Success;
}

// The binary writer takes a container, so the Gaussians from the query's iterator are copied into
// one before writing; an empty iterator writes an empty container.
bool WriteGaussians(ktostream& out, const KTBinaryIOHandlerBase& handler,
                    KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* gaussians) {
  KTSystem::KTGaussianContainer copies;
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> it(gaussians); it; ++it)
    copies.Add(*it);
  return KTSystem::KTBinaryWrite<KTSystem::KTGaussianContainerBase>(out, copies, handler);
}

// Content and title must both match, so a field with builtin content under another title counts as
// Custom and is written out in full.
bool SameWithTitle(const KTColorForceField& a, const KTColorForceField& b) {
  return KTSameColorForceField(a, b) && std::string(a.GetTitle()) == b.GetTitle();
}

// Explicit is tested first: the binary form has always done so, and files
// written that way must keep their meaning.
unsigned ForceFieldType(const KTColorForceField* cff) {
  // No force field maps to Undefined, which the writer records as a bare number with no text.
  if (cff == nullptr)
    return KTColorFFType::Undefined;
  if (SameWithTitle(*cff, KTExplicitMillsDean()))
    return KTColorFFType::ExplicitMillsDean;
  if (SameWithTitle(*cff, KTImplicitMillsDean()))
    return KTColorFFType::ImplicitMillsDean;
  return KTColorFFType::Custom;
}

// A static object whose constructor registers KTInitShapeQueryHandlers with the platform during
// the static initialisation of this file.
struct RegisterAtLoad {
  RegisterAtLoad() { KTSystem::KTRegisterBinaryHandlerInit(KTInitShapeQueryHandlers); }
};
const RegisterAtLoad registerAtLoad;

// Each call builds a fresh handler through KTInitBinaryIOHandler, so the front doors share no
// handler state between calls.
KTBinaryIOHandlerBase DefaultHandler() {
  KTBinaryIOHandlerBase handler;
  KTSystem::KTInitBinaryIOHandler(handler);
  return handler;
}

} // namespace

// ------------------------------------------------------------------ whole query
bool KTShapeQueryWriteFxn::operator()(ktostream& out, const KTShapeQueryBase& query,
                                      const KTBinaryIOHandlerBase& handler) const {
  // The member writers run in this order, so their records appear in the query body in the same
  // order.
  const KTShapeQueryBaseWriteFxn base;
  const KTShapeQueryDataWriteFxn data;
  const KTShapeQueryMolWriteFxn mol;
  const KTShapeQueryExclGridWriteFxn exclGrid;
  const KTShapeQueryColorGridWriteFxn colorGrid;
  const KTShapeQueryShapeGridWriteFxn shapeGrid;
  const KTShapeQueryCFFWriteFxn cff;
  const KTShapeQueryShapeGaussiansWriteFxn shapeGaussians;
  const KTShapeQueryColorGaussiansWriteFxn colorGaussians;
  const KTShapeQueryMemberWriteFxn* members[] = {&base, &data,           &mol,           &exclGrid,
                                                 &colorGrid, &shapeGrid, &cff,           &shapeGaussians,
                                                 &colorGaussians};
  // Members are written into a separate buffer, so if any member fails the write returns false
  // with nothing sent to out.
  KTPlatform::ktosstream body;
  for (const KTShapeQueryMemberWriteFxn* member : members)
    if (!(*member)(body, query, handler))
      return false;
  // Unknown records the query carries are appended after the known members, and the whole buffer
  // is then framed as one record under GetTag().
  return KTSystem::KTBWriteUnknownRecords(body, query) && KTSystem::KTBWriteRecord(out, GetTag(), body.str());
}

unsigned KTShapeQueryReadFxn::operator()(ktistream& in, KTShapeQuery& query, std::uint32_t length,
                                         const KTBinaryIOHandlerBase& handler) const {
  // The member readers go into a copy, so the caller's handler does not gain them.
  KTBinaryIOHandlerBase members(handler);
  members.AddReadFxn(std::make_unique<KTShapeQueryBaseReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryDataReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryMolReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryExclGridReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryColorGridReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryShapeGridReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryCFFReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryShapeGaussiansReadFxn>());
  members.AddReadFxn(std::make_unique<KTShapeQueryColorGaussiansReadFxn>());

  // The whole body is read up front and members are framed inside that buffer, so no member can
  // read past the query's own length; a short body fails with ShortBody before the query changes.
  std::string body;
  if (!KTSystem::KTBReadBody(in, length, body))
    return KTShapeQueryStatus::ShortBody;
  KTPlatform::ktisstream records(std::move(body));
  std::string tag;
  std::uint32_t memberLength = 0;
  // Member statuses are deliberately dropped: one bad member must not cost
  // the others. Only a record that cannot be framed ends the list.
  while (KTSystem::KTBReadFrame(records, tag, memberLength) == KTSystem::KTBinaryStatus::Success)
    members.ReadBody(records, tag, memberLength, &query, KTSystem::KTBinaryDataType<KTShapeQuery>::Get(), &query);
  return KTShapeQueryStatus::Success;
}

// Registers the whole-query writer and reader on handler; it always reports true.
bool KTInitShapeQueryHandlers(KTBinaryIOHandlerBase& handler) {
  handler.AddWriteFxn(std::make_unique<KTShapeQueryWriteFxn>());
  handler.AddReadFxn(std::make_unique<KTShapeQueryReadFxn>());
  return true;
}

// ------------------------------------------------------------------ member frames
unsigned KTShapeQueryMemberReadFxn::operator()(ktistream& in, KTShapeQuery& query, std::uint32_t length,
                                               const KTBinaryIOHandlerBase& handler) const {
  // Each member's body is buffered first, so ReadMember sees exactly length bytes and cannot run
  // into the next record; a short body gives ShortMember.
  std::string body;
  if (!KTSystem::KTBReadBody(in, length, body))
    return KTShapeQueryStatus::ShortMember;
  KTPlatform::ktisstream member(std::move(body));
  return ReadMember(member, query, handler);
}

bool KTShapeQueryMemberWriteFxn::operator()(ktostream& out, const KTShapeQueryBase& query,
                                            const KTBinaryIOHandlerBase& handler) const {
  KTPlatform::ktosstream body;
  if (!WriteMember(body, query, handler))
    return false;
  // A member that writes nothing produces no record at all, e.g. the exclusion-grid writer, which
  // always leaves its body empty.
  return body.str().empty() || KTSystem::KTBWriteRecord(out, GetTag(), body.str());
}

// ------------------------------------------------------------------ "ShapeBase"
unsigned KTShapeQueryBaseReadFxn::operator()(ktistream& in, KTShapeQuery& query, std::uint32_t length,
                                             const KTBinaryIOHandlerBase& handler) const {
  // Overrides the buffering frame: a zero length succeeds without reading anything, and otherwise
  // ReadMember reads straight from in.
  return length == 0 ? KTShapeQueryStatus::Success : ReadMember(in, query, handler);
}

// Read into a scratch object: a record found where the generic data should be
// cannot be written back in that place, so it is dropped rather than kept on
// the query, where it would come back as a member of its own.
unsigned KTShapeQueryBaseReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                             const KTBinaryIOHandlerBase& handler) const {
  KTSystem::KTBase data;
  const unsigned status = MemberStatus(KTSystem::KTBinaryRead(body, data, handler));
  if (status != KTShapeQueryStatus::Success)
    return status;
  // Each generic data item is set on the query by its tag, one at a time.
  for (const KTSystem::KTDataItem& item : data.GetDataItems())
    query.SetData(item.tag, item.value);
  return KTShapeQueryStatus::Success;
}

bool KTShapeQueryBaseWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                           const KTBinaryIOHandlerBase& handler) const {
  return KTSystem::KTBinaryWrite<KTSystem::KTBase>(body, query, handler);
}

// ------------------------------------------------------------------ "ShapeData"
unsigned KTShapeQueryDataReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                             const KTBinaryIOHandlerBase&) const {
  // When the title cannot be read, the query keeps its current title.
  std::string title;
  if (!KTSystem::KTBReadStringDump(body, title))
    return KTShapeQueryStatus::Malformed;
  query.SetTitle(title);
  return KTShapeQueryStatus::Success;
}

bool KTShapeQueryDataWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                           const KTBinaryIOHandlerBase&) const {
  return KTSystem::KTBWriteStringDump(body, query.GetTitle());
}

// ------------------------------------------------------------------ "ShapeMol"
unsigned KTShapeQueryMolReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                            const KTBinaryIOHandlerBase& handler) const {
  // An absent molecule (0x00) leaves any molecule already on the query in place, unlike the shape
  // grid below, which is cleared.
  return ReadFlaggedRecord<KTChem::KTMolBase>(
      body, handler, KTChem::KTGraphMol(), [&query](const KTChem::KTMolBase& mol) { query.SetMolecule(mol); },
      [] {});
}

bool KTShapeQueryMolWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                          const KTBinaryIOHandlerBase& handler) const {
  // The flag comes first; the molecule record follows only when the query has one.
  if (!WriteFlag(body, query.HasMolecule()))
    return false;
  return !query.HasMolecule() || KTSystem::KTBinaryWrite<KTChem::KTMolBase>(body, query.GetMolecule(), handler);
}

// ------------------------------------------------------------------ "KTShapeExclGrid"
unsigned KTShapeQueryExclGridReadFxn::ReadMember(ktistream& body, KTShapeQuery&,
                                                 const KTBinaryIOHandlerBase&) const {
  // Only the flag is read and checked; nothing is stored on the query, whatever the flag says.
  unsigned char flag = 0;
  if (!ReadFlag(body, flag))
    return KTShapeQueryStatus::NoFlag;
  return IsBadFlag(flag) ? KTShapeQueryStatus::Malformed : KTShapeQueryStatus::Success;
}

bool KTShapeQueryExclGridWriteFxn::WriteMember(ktostream&, const KTShapeQueryBase&,
                                               const KTBinaryIOHandlerBase&) const {
  return true;
}

// ------------------------------------------------------------------ "KTShapeColorGrid"
unsigned KTShapeQueryColorGridReadFxn::ReadMember(ktistream& body, KTShapeQuery&,
                                                  const KTBinaryIOHandlerBase&) const {
  unsigned char flag = 0;
  if (!ReadFlag(body, flag))
    return KTShapeQueryStatus::NoFlag;
  if (flag == 0x00)
    return KTShapeQueryStatus::Success;
  // A present colour grid is reported as Unsupported rather than read, and a flag of 0x80 or more
  // as Malformed.
  return IsBadFlag(flag) ? KTShapeQueryStatus::Malformed : KTShapeQueryStatus::Unsupported;
}

// Writes the kHasNot flag whatever the query holds, so no colour grid is ever written.
bool KTShapeQueryColorGridWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase&,
                                                const KTBinaryIOHandlerBase&) const {
  return WriteFlag(body, false);
}

// ------------------------------------------------------------------ "KTShapeShapeGrid"
unsigned KTShapeQueryShapeGridReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                                  const KTBinaryIOHandlerBase& handler) const {
  // An absent flag (0x00) clears any shape grid the query had; otherwise the grid is read into a
  // scratch grid and set only on success.
  return ReadFlaggedRecord<KTSystem::KTScalarGrid>(
      body, handler, KTSystem::KTScalarGrid(),
      [&query](const KTSystem::KTScalarGrid& grid) { query.SetShapeGrid(grid); },
      [&query] { query.ClearShapeGrid(); });
}

bool KTShapeQueryShapeGridWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                                const KTBinaryIOHandlerBase& handler) const {
  if (!WriteFlag(body, query.HasShapeGrid()))
    return false;
  return !query.HasShapeGrid() || KTSystem::KTBinaryWrite(body, query.GetShapeGrid(), handler);
}

// ------------------------------------------------------------------ "KTShapeCFF"
unsigned KTShapeQueryCFFReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                            const KTBinaryIOHandlerBase&) const {
  // The number is the force-field type that ForceFieldType wrote. Undefined leaves the query's
  // force field as it is, Custom is followed by the field's text, and any other number is looked
  // up as a builtin.
  std::uint32_t type = 0;
  if (!KTSystem::KTBReadUnsignedDump(body, type))
    return KTShapeQueryStatus::Malformed;
  if (type == KTColorFFType::Undefined)
    return KTShapeQueryStatus::Success;
  if (type != KTColorFFType::Custom) {
    const KTColorForceField* builtin = KTBuiltinColorForceField(type);
    // An empty force field for an unknown number would silently switch colour off.
    if (builtin == nullptr)
      return KTShapeQueryStatus::Malformed;
    query.SetColorForceField(*builtin);
    return KTShapeQueryStatus::Success;
  }
  std::string text;
  if (!KTSystem::KTBReadStringDump(body, text))
    return KTShapeQueryStatus::Malformed;
  KTPlatform::ktisstream in(std::move(text));
  KTColorForceField cff;
  // The custom text is parsed into a local field, so a field that fails Init never reaches the
  // query.
  if (!cff.Init(in))
    return KTShapeQueryStatus::Malformed;
  query.SetColorForceField(cff);
  return KTShapeQueryStatus::Success;
}

bool KTShapeQueryCFFWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                          const KTBinaryIOHandlerBase&) const {
  // Null maps to Undefined, and the builtin types are written as their number alone; only Custom
  // is followed by text, so cff is non-null below.
  const KTColorForceField* cff = query.GetColorForceField();
  const unsigned type = ForceFieldType(cff);
  if (!KTSystem::KTBWriteUnsignedDump(body, type))
    return false;
  if (type != KTColorFFType::Custom)
    return true;
  KTPlatform::ktosstream text;
  return cff->Write(text) && KTSystem::KTBWriteStringDump(body, text.str());
}

// ------------------------------------------------------------------ Gaussians
unsigned KTShapeQueryShapeGaussiansReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                                       const KTBinaryIOHandlerBase& handler) const {
  return ReadGaussians(body, handler, query, &KTShapeQuery::AddShapeGaussian);
}

bool KTShapeQueryShapeGaussiansWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                                     const KTBinaryIOHandlerBase& handler) const {
  return WriteGaussians(body, handler, query.GetShapeGaussians());
}

unsigned KTShapeQueryColorGaussiansReadFxn::ReadMember(ktistream& body, KTShapeQuery& query,
                                                       const KTBinaryIOHandlerBase& handler) const {
  return ReadGaussians(body, handler, query, &KTShapeQuery::AddColorGaussian);
}

bool KTShapeQueryColorGaussiansWriteFxn::WriteMember(ktostream& body, const KTShapeQueryBase& query,
                                                     const KTBinaryIOHandlerBase& handler) const {
  return WriteGaussians(body, handler, query.GetColorGaussians());
}

// ------------------------------------------------------------------ front doors
// Framed here rather than through KTBinaryRead so that a record of another
// kind is skipped instead of being kept on the query: the read then fails
// with the query unchanged.
bool KTReadShapeQuery(ktistream& in, KTShapeQuery& query) {
  // A frame that cannot be read returns false before the query is touched.
  std::string tag;
  std::uint32_t length = 0;
  if (KTSystem::KTBReadFrame(in, tag, length) != KTSystem::KTBinaryStatus::Success)
    return false;
  return DefaultHandler().ReadBody(in, tag, length, &query, KTShapeQuery::ClassDataType(), nullptr) ==
         KTSystem::KTBinaryStatus::Success;
}

// Writes through the platform's dispatch with a fresh default handler, unlike the read, which
// frames the record itself.
bool KTWriteShapeQuery(ktostream& out, const KTShapeQueryBase& query) {
  return KTSystem::KTBinaryWrite(out, query, DefaultHandler());
}

} // namespace KTShape
