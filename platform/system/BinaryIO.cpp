/*
 * Frames and reads the tagged, length-prefixed binary records and the scalar dumps nested in their
 * bodies, all byte by byte in little-endian order. KTBinaryRead reads the tag and length with
 * KTBReadFrame, then hands the body to the handler's ReadBody, which finds the read functor for
 * (tag, type); functors may call back into the handler for nested records, and a thread-local
 * counter limits that nesting. When no functor claims a record, it is framed again and stored on
 * the target as a string item under a reserved tag, and KTBWriteUnknownRecords can later write it
 * back unchanged. Libraries register initialisers in a process-wide, mutex-guarded list that
 * KTInitBinaryIOHandler runs after the platform's own.
 */
#include "platform/system/BinaryIO.h"

#include "platform/system/Bytes.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace KTSystem {

using KTPlatform::ktistream;
using KTPlatform::ktostream;

namespace {

// Bodies are read in pieces of this size, so memory follows the bytes that
// actually arrive, not the length a record declares.
constexpr std::size_t kBodyChunk = 1u << 16;
// Deep enough for any nesting our forms produce, shallow enough that hostile
// input cannot exhaust the stack.
constexpr int kMaxDepth = 32;
// Every kept record's tag name starts with this prefix; KTBIsUnknownRecordTag matches on it.
const char kUnknownPrefix[] = "_kt_unknown_record_";

// Per thread and shared by every handler, so nested reads through copied handlers still count
// toward one limit.
thread_local int readDepth = 0;

// Goes through KTByteWriter so the four bytes come out little-endian whatever the host's byte
// order.
bool WriteLE32(ktostream& out, std::uint32_t value) {
  KTByteWriter w;
  w.U32(value);
  return out.write(w.Bytes().data(), 4);
}

bool ReadExactly(ktistream& in, void* buf, std::size_t n) { return in.read(buf, n) == n; }

// The tag text after its length byte n.
bool ReadTagText(ktistream& in, unsigned char n, std::string& tag) {
  // 255 bytes holds the longest tag a single length byte can declare.
  char text[255];
  if (n == 0 || !ReadExactly(in, text, n))
    return false;
  tag.assign(text, n);
  return true;
}

// Little-endian unless reversed: bytes 01 02 03 04 give 0x04030201, or 0x01020304 when reversed.
std::uint32_t FromBytes(const unsigned char* b, bool reversed) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(b[reversed ? 3 - i : i]) << (8 * i);
  return v;
}

// Header byte and the 32-bit value after it (a number or a string length).
bool ReadDumpHeaderAndValue(ktistream& in, std::uint32_t& value) {
  unsigned char bytes[5];
  // The low five bits must be 1, so 0x01, 0x21 and 0x41 all pass; 0x41 also sets the 0x40
  // big-endian bit.
  if (!ReadExactly(in, bytes, sizeof bytes) || (bytes[0] & 0x1F) != 1)
    return false;
  value = FromBytes(bytes + 1, (bytes[0] & 0x40) != 0);
  return true;
}

struct InitRegistry {
  std::mutex mutex;
  std::vector<KTBinaryHandlerInit> inits;
};

// A function-local static is built on first use, so libraries can register from their own static
// initialisers without depending on initialisation order.
InitRegistry& Inits() {
  static InitRegistry registry;
  return registry;
}

// Each element is cloned through CreateCopy, so the copy owns new functors of the same derived
// class.
template <class Fxn> std::vector<std::unique_ptr<Fxn>> CopyAll(const std::vector<std::unique_ptr<Fxn>>& from) {
  std::vector<std::unique_ptr<Fxn>> copies;
  copies.reserve(from.size());
  for (const auto& f : from)
    copies.emplace_back(f->CreateCopy());
  return copies;
}

struct DepthGuard {
  DepthGuard() { ++readDepth; }
  ~DepthGuard() { --readDepth; }
};

} // namespace

// ------------------------------------------------------------------ framing
bool KTBWriteTag(ktostream& out, const std::string& tag) {
  if (tag.empty() || tag.size() > 255)
    return false;
  // Safe to narrow: the check above keeps the size between 1 and 255.
  const unsigned char n = static_cast<unsigned char>(tag.size());
  return out.write(&n, 1) && out.write(tag.data(), tag.size());
}

bool KTBWriteDataLength(ktostream& out, std::uint64_t length) {
  // The check keeps the cast to 32 bits below from dropping high bits.
  if (length > std::numeric_limits<std::uint32_t>::max())
    return false;
  return WriteLE32(out, static_cast<std::uint32_t>(length));
}

bool KTBReadTag(ktistream& in, std::string& tag) {
  unsigned char n = 0;
  return ReadExactly(in, &n, 1) && ReadTagText(in, n, tag);
}

bool KTBReadDataLength(ktistream& in, std::uint32_t& length) {
  unsigned char bytes[4];
  if (!ReadExactly(in, bytes, sizeof bytes))
    return false;
  length = FromBytes(bytes, false);
  return true;
}

bool KTBWriteRecord(ktostream& out, const std::string& tag, const std::string& body) {
  if (!KTBWriteTag(out, tag)) {
    KTThrow::Error("KTBWriteRecord: tag '%s' cannot be framed (1 to 255 bytes)", tag.c_str());
    return false;
  }
  if (!KTBWriteDataLength(out, body.size())) {
    KTThrow::Error("KTBWriteRecord: record '%s' is larger than 4 GB", tag.c_str());
    return false;
  }
  return out.write(body.data(), body.size());
}

bool KTBReadBody(ktistream& in, std::uint32_t length, std::string& body) {
  body.clear();
  while (body.size() < length) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes, so the string grows only as
    // bytes actually arrive.
    const std::size_t want = std::min<std::size_t>(kBodyChunk, length - body.size());
    const std::size_t start = body.size();
    body.resize(start + want);
    const std::size_t got = in.read(&body[start], want);
    // Shrinks back to what was read, so on a short read body holds exactly the bytes received.
    body.resize(start + got);
    if (got < want)
      return false;
  }
  return true;
}

unsigned KTBReadFrame(ktistream& in, std::string& tag, std::uint32_t& length) {
  unsigned char n = 0;
  // Zero bytes at the very start is a clean end of input; running out after that point is
  // Truncated.
  if (in.read(&n, 1) == 0)
    return KTBinaryStatus::NoRecord;
  if (!ReadTagText(in, n, tag) || !KTBReadDataLength(in, length))
    return KTBinaryStatus::Truncated;
  return KTBinaryStatus::Success;
}

// ------------------------------------------------------------------ dumps
bool KTBWriteUnsignedDump(ktostream& out, std::uint32_t value) {
  const unsigned char header = 0x01;
  return out.write(&header, 1) && WriteLE32(out, value);
}

bool KTBWriteStringDump(ktostream& out, const std::string& value) {
  const unsigned char header = 0x01;
  return value.size() <= std::numeric_limits<std::uint32_t>::max() && out.write(&header, 1) &&
         WriteLE32(out, static_cast<std::uint32_t>(value.size())) && out.write(value.data(), value.size());
}

bool KTBReadUnsignedDump(ktistream& in, std::uint32_t& value) { return ReadDumpHeaderAndValue(in, value); }

bool KTBReadStringDump(ktistream& in, std::string& value) {
  std::uint32_t length = 0;
  std::string text;
  // Reads into a temporary and swaps, so value is untouched when the header or body fails.
  if (!ReadDumpHeaderAndValue(in, length) || !KTBReadBody(in, length, text))
    return false;
  value.swap(text);
  return true;
}

// ------------------------------------------------------------------ handler
KTBinaryIOHandlerBase::KTBinaryIOHandlerBase(const KTBinaryIOHandlerBase& other)
    : readers_(CopyAll(other.readers_)), writers_(CopyAll(other.writers_)) {}

// Deep copy; the self check keeps the functors from being discarded before they are cloned.
KTBinaryIOHandlerBase& KTBinaryIOHandlerBase::operator=(const KTBinaryIOHandlerBase& other) {
  if (this != &other) {
    readers_ = CopyAll(other.readers_);
    writers_ = CopyAll(other.writers_);
  }
  return *this;
}

KTBinaryIOHandlerBase::~KTBinaryIOHandlerBase() = default;

void KTBinaryIOHandlerBase::AddReadFxn(std::unique_ptr<KTBinaryReadFxnBase> fxn) {
  // Tag and type are taken before the loop because fxn may be moved from inside it.
  const std::string tag = fxn->GetTag();
  const void* type = fxn->GetType();
  for (auto& held : readers_)
    if (held->GetType() == type && held->GetTag() == tag) {
      // The replaced functor is destroyed here, so any pointer FindReadFxn returned for it is no
      // longer valid.
      held = std::move(fxn);
      return;
    }
  readers_.push_back(std::move(fxn));
}

void KTBinaryIOHandlerBase::AddWriteFxn(std::unique_ptr<KTBinaryWriteFxnBase> fxn) {
  for (auto& held : writers_)
    if (held->GetType() == fxn->GetType()) {
      held = std::move(fxn);
      return;
    }
  writers_.push_back(std::move(fxn));
}

const KTBinaryReadFxnBase* KTBinaryIOHandlerBase::FindReadFxn(const std::string& tag, const void* type) const {
  for (const auto& f : readers_)
    if (f->GetType() == type && f->GetTag() == tag)
      return f.get();
  return nullptr;
}

const KTBinaryWriteFxnBase* KTBinaryIOHandlerBase::FindWriteFxn(const void* type) const {
  for (const auto& f : writers_)
    if (f->GetType() == type)
      return f.get();
  return nullptr;
}

unsigned KTBinaryIOHandlerBase::ReadBody(ktistream& in, const std::string& tag, std::uint32_t length, void* object,
                                         const void* type, KTBase* holder) const {
  // Checked before the guard increments, so at most 32 ReadBody calls can be active on one thread.
  if (readDepth >= kMaxDepth)
    return KTBinaryStatus::TooDeep;
  // The guard stays in scope through ReadObject, so nested ReadBody calls made by the functor see
  // the higher depth, and the counter is restored even if the functor throws.
  DepthGuard depth;
  if (const KTBinaryReadFxnBase* fxn = FindReadFxn(tag, type))
    return fxn->ReadObject(in, object, length, *this);
  std::string body;
  // The body is consumed even when nothing will keep it, so the stream ends up at the next record.
  if (!KTBReadBody(in, length, body))
    return KTBinaryStatus::Truncated;
  if (holder != nullptr)
    KTBKeepUnknownRecord(*holder, tag, body);
  return KTBinaryStatus::Unclaimed;
}

bool KTBinaryIOHandlerBase::Write(ktostream& out, const void* object, const void* type) const {
  const KTBinaryWriteFxnBase* fxn = FindWriteFxn(type);
  if (fxn == nullptr) {
    KTThrow::Error("KTBinaryWrite: no binary writer is registered for this data type; initialise the handler "
                   "with KTInitBinaryIOHandler");
    return false;
  }
  return fxn->WriteObject(out, object, *this);
}

// ------------------------------------------------------------------ default handlers
void KTRegisterBinaryHandlerInit(KTBinaryHandlerInit init) {
  InitRegistry& r = Inits();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.inits.push_back(init);
}

const KTBinaryIOHandlerBase& KTPlatformBinaryHandler() {
  // A function-local static, so construction runs once even if several threads make the first
  // call.
  static const KTBinaryIOHandlerBase handler = [] {
    KTBinaryIOHandlerBase h;
    KTInitPlatformBinaryHandlers(h);
    return h;
  }();
  return handler;
}

bool KTInitBinaryIOHandler(KTBinaryIOHandlerBase& handler) {
  // The list is copied under the lock and run without it, so an initialiser may call
  // KTRegisterBinaryHandlerInit without deadlocking.
  std::vector<KTBinaryHandlerInit> inits;
  {
    InitRegistry& r = Inits();
    std::lock_guard<std::mutex> lock(r.mutex);
    inits = r.inits;
  }
  bool ok = KTInitPlatformBinaryHandlers(handler);
  for (KTBinaryHandlerInit init : inits)
    ok = init(handler) && ok;
  return ok;
}

// ------------------------------------------------------------------ unknown records
bool KTBKeepUnknownRecord(KTBase& object, const std::string& tag, const std::string& body) {
  KTPlatform::ktosstream record;
  // The stored string holds the whole frame (tag byte, tag, length, body), not the body alone.
  if (!KTBWriteRecord(record, tag, body))
    return false;
  // With items for suffixes 0 and 1 already present, the record goes under suffix 2.
  for (unsigned n = 0;; ++n) {
    const unsigned id = KTGetTag(kUnknownPrefix + std::to_string(n));
    if (!object.HasData(id))
      return object.SetData(id, record.str());
  }
}

bool KTBWriteUnknownRecords(ktostream& out, const KTBase& object) {
  for (const KTDataItem& item : object.GetDataItems()) {
    const std::string* record = std::get_if<std::string>(&item.value);
    if (record == nullptr || !KTBIsUnknownRecordTag(item.tag))
      continue;
    // Generic data may have been edited by hand: write back only what still
    // frames as exactly one record.
    KTPlatform::ktisstream in(*record);
    std::string tag;
    std::uint32_t length = 0;
    // Example: a 10-byte item whose tag is 3 bytes has an 8-byte frame, so it is written only if
    // its declared length is 2.
    if (KTBReadFrame(in, tag, length) != KTBinaryStatus::Success || in.tell() + length != record->size())
      continue;
    if (!out.write(record->data(), record->size()))
      return false;
  }
  return true;
}

// rfind from position 0 is a starts-with test.
bool KTBIsUnknownRecordTag(unsigned tag) { return KTGetTagName(tag).rfind(kUnknownPrefix, 0) == 0; }

} // namespace KTSystem
