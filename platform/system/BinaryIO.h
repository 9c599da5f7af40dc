// Binary records of the platform layer: tagged, length-prefixed records read
// and written by functors registered in a KTBinaryIOHandlerBase, the scalar
// dumps nested in record bodies, and the keeping of records nobody claims.
//
//   KTSystem::KTBinaryIOHandlerBase handler;
//   KTSystem::KTInitBinaryIOHandler(handler);          // platform + library forms
//   KTSystem::KTBinaryWrite<KTChem::KTMolBase>(out, mol, handler);
//   unsigned status = KTSystem::KTBinaryRead<KTChem::KTMolBase>(in, mol, handler);  // 0: read
//
// Stored files depend on every byte written here: the framing and dumps must
// stay as they are.
#pragma once

#include "platform/platform/Streams.h"
#include "platform/system/Base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace KTChem {
class KTMolBase;
}

namespace KTSystem {

class KTScalarGrid;
class KTGaussianContainerBase;

// ------------------------------------------------------------------ framing
// Record framing, identical on every host:
//   tag     one byte n (1 to 255), then the n bytes of the tag text;
//   length  32-bit unsigned integer, little-endian: the number of body bytes;
//   body    `length` bytes, whose meaning belongs to the functor of the tag.
// Bodies are opaque to the framing, so a reader can skip or keep a record it
// does not understand.

/// False for an empty tag, one over 255 bytes, or a failed write.
bool KTBWriteTag(KTPlatform::ktostream& out, const std::string& tag);
/// False for a length above 2^32 - 1 or a failed write.
bool KTBWriteDataLength(KTPlatform::ktostream& out, std::uint64_t length);
/// False when the input ends inside the tag or the tag length byte is 0.
bool KTBReadTag(KTPlatform::ktistream& in, std::string& tag);
bool KTBReadDataLength(KTPlatform::ktistream& in, std::uint32_t& length);
/// Tag, length and body in one go; false as the two writers above.
bool KTBWriteRecord(KTPlatform::ktostream& out, const std::string& tag, const std::string& body);
/// Reads exactly length bytes in bounded chunks, so a declared length far
/// beyond the input costs no more memory than the input holds. False (body
/// holding what was read) when the input ends first.
bool KTBReadBody(KTPlatform::ktistream& in, std::uint32_t length, std::string& body);

// ------------------------------------------------------------------ scalar dumps
// A dump is a header byte and a value. Writers put 0x01 as header. Readers
// accept any header whose low five bits are 1; bit 0x40 marks a value stored
// in the opposite (big-endian) byte order.
//   unsigned dump: header, 32-bit value
//   string dump:   header, 32-bit length, the characters (no terminator)

bool KTBWriteUnsignedDump(KTPlatform::ktostream& out, std::uint32_t value);
bool KTBWriteStringDump(KTPlatform::ktostream& out, const std::string& value);
/// False, value unchanged, on a bad header or input that ends early.
bool KTBReadUnsignedDump(KTPlatform::ktistream& in, std::uint32_t& value);
bool KTBReadStringDump(KTPlatform::ktistream& in, std::string& value);

// ------------------------------------------------------------------ statuses
/// Results of reading one record; read functors of other libraries add their
/// own values.
namespace KTBinaryStatus {
constexpr unsigned Success = 0;
/// The record or its body ends before its declared length.
constexpr unsigned Truncated = 1;
/// The body does not hold what its tag promises.
constexpr unsigned Malformed = 2;
/// No functor claims the tag for the target's type; the record was kept on
/// the target as unknown data (or skipped when the target carries no data).
constexpr unsigned Unclaimed = 3;
/// The input ended cleanly where a record was expected.
constexpr unsigned NoRecord = 7;
/// Records nested deeper than the handler allows.
constexpr unsigned TooDeep = 9;
} // namespace KTBinaryStatus

// ------------------------------------------------------------------ data types
/// Identity of a record's data type, the key (with the tag) under which
/// functors are found. Classes with a static ClassDataType() use it; the
/// platform types below have their own.
template <class T, class = void> struct KTBinaryDataType {};
template <class T> struct KTBinaryDataType<T, std::void_t<decltype(T::ClassDataType())>> {
  static const void* Get() { return T::ClassDataType(); }
};
template <> struct KTBinaryDataType<KTBase> {
  static const void* Get();
};
template <> struct KTBinaryDataType<KTChem::KTMolBase> {
  static const void* Get();
};
template <> struct KTBinaryDataType<KTScalarGrid> {
  static const void* Get();
};
template <> struct KTBinaryDataType<KTGaussianContainerBase> {
  static const void* Get();
};

class KTBinaryIOHandlerBase;

// ------------------------------------------------------------------ functors
/// Reads the body of one record into an object. Derive from KTBinaryReadFxn<T>.
class KTBinaryReadFxnBase {
public:
  virtual ~KTBinaryReadFxnBase() = default;
  virtual std::string GetTag() const = 0;
  virtual const void* GetType() const = 0;
  /// The caller owns the copy.
  virtual KTBinaryReadFxnBase* CreateCopy() const = 0;
  /// object points to an object of the GetType() class. The functor consumes
  /// exactly length bytes when it succeeds. Returns a status (0 read).
  virtual unsigned ReadObject(KTPlatform::ktistream& in, void* object, std::uint32_t length,
                              const KTBinaryIOHandlerBase& handler) const = 0;
};

/// Writes one whole record (tag, length, body) of an object.
class KTBinaryWriteFxnBase {
public:
  virtual ~KTBinaryWriteFxnBase() = default;
  virtual std::string GetTag() const = 0;
  virtual const void* GetType() const = 0;
  /// The caller owns the copy.
  virtual KTBinaryWriteFxnBase* CreateCopy() const = 0;
  virtual bool WriteObject(KTPlatform::ktostream& out, const void* object,
                           const KTBinaryIOHandlerBase& handler) const = 0;
};

template <class T> class KTBinaryReadFxn : public KTBinaryReadFxnBase {
public:
  const void* GetType() const override { return KTBinaryDataType<T>::Get(); }
  /// Reads a body of length bytes into object; a status, 0 on success.
  virtual unsigned operator()(KTPlatform::ktistream& in, T& object, std::uint32_t length,
                              const KTBinaryIOHandlerBase& handler) const = 0;
  unsigned ReadObject(KTPlatform::ktistream& in, void* object, std::uint32_t length,
                      const KTBinaryIOHandlerBase& handler) const final {
    return (*this)(in, *static_cast<T*>(object), length, handler);
  }
};

template <class T> class KTBinaryWriteFxn : public KTBinaryWriteFxnBase {
public:
  const void* GetType() const override { return KTBinaryDataType<T>::Get(); }
  /// Writes the whole record; false when a write fails.
  virtual bool operator()(KTPlatform::ktostream& out, const T& object, const KTBinaryIOHandlerBase& handler) const = 0;
  bool WriteObject(KTPlatform::ktostream& out, const void* object, const KTBinaryIOHandlerBase& handler) const final {
    return (*this)(out, *static_cast<const T*>(object), handler);
  }
};

// ------------------------------------------------------------------ handler
/// The functors a read or write may use. Copies are deep, so a reader can
/// copy the handler it was given and register functors of its own in the
/// copy. Registering a functor for a tag and type already held replaces the
/// old one (for writers, the type alone decides).
class KTBinaryIOHandlerBase {
public:
  KTBinaryIOHandlerBase() = default;
  KTBinaryIOHandlerBase(const KTBinaryIOHandlerBase& other);
  KTBinaryIOHandlerBase& operator=(const KTBinaryIOHandlerBase& other);
  KTBinaryIOHandlerBase(KTBinaryIOHandlerBase&&) noexcept = default;
  KTBinaryIOHandlerBase& operator=(KTBinaryIOHandlerBase&&) noexcept = default;
  ~KTBinaryIOHandlerBase();

  /// The handler takes ownership of the functors.
  void AddReadFxn(std::unique_ptr<KTBinaryReadFxnBase> fxn);
  void AddWriteFxn(std::unique_ptr<KTBinaryWriteFxnBase> fxn);
  /// The functor for a tag and data type, or null; owned by the handler.
  const KTBinaryReadFxnBase* FindReadFxn(const std::string& tag, const void* type) const;
  const KTBinaryWriteFxnBase* FindWriteFxn(const void* type) const;

  /// Reads the body of a record whose tag and length were already read:
  /// calls the functor of (tag, type); without one the record is kept on
  /// holder as unknown data (skipped when holder is null) and the status is
  /// KTBinaryStatus::Unclaimed. Nesting deeper than 32 records gives
  /// KTBinaryStatus::TooDeep.
  unsigned ReadBody(KTPlatform::ktistream& in, const std::string& tag, std::uint32_t length, void* object,
                    const void* type, KTBase* holder) const;
  /// Writes object (of the given type) with its write functor; false, after a
  /// KTThrow error, when none is registered.
  bool Write(KTPlatform::ktostream& out, const void* object, const void* type) const;

private:
  std::vector<std::unique_ptr<KTBinaryReadFxnBase>> readers_;
  std::vector<std::unique_ptr<KTBinaryWriteFxnBase>> writers_;
};

/// Reads one record's tag and length; KTBinaryStatus::NoRecord when the input
/// is already at its end, KTBinaryStatus::Truncated when it ends inside them.
unsigned KTBReadFrame(KTPlatform::ktistream& in, std::string& tag, std::uint32_t& length);

/// Reads one record into object, dispatched by its tag and T. Returns a
/// status (0 read; see KTBinaryStatus and the functor of the tag). A record
/// nobody claims is kept on object when T derives from KTBase.
template <class T> unsigned KTBinaryRead(KTPlatform::ktistream& in, T& object, const KTBinaryIOHandlerBase& handler) {
  std::string tag;
  std::uint32_t length = 0;
  const unsigned framed = KTBReadFrame(in, tag, length);
  if (framed != KTBinaryStatus::Success)
    return framed;
  KTBase* holder = nullptr;
  if constexpr (std::is_base_of_v<KTBase, T>)
    holder = &object;
  return handler.ReadBody(in, tag, length, &object, KTBinaryDataType<T>::Get(), holder);
}

/// Writes one record of object with the functor registered for T (name the
/// registered base class, e.g. KTBinaryWrite<KTChem::KTMolBase>(out, mol, h)).
/// False when no functor is registered or a write fails.
template <class T> bool KTBinaryWrite(KTPlatform::ktostream& out, const T& object, const KTBinaryIOHandlerBase& handler) {
  return handler.Write(out, &object, KTBinaryDataType<T>::Get());
}

// ------------------------------------------------------------------ default handlers
/// Registers functors in a handler; true when all were registered.
using KTBinaryHandlerInit = bool (*)(KTBinaryIOHandlerBase& handler);
/// Adds an initialiser that KTInitBinaryIOHandler runs after the platform's
/// own; libraries call it once at load time. Thread-safe.
void KTRegisterBinaryHandlerInit(KTBinaryHandlerInit init);
/// The default initialisation: the platform's forms (generic data
/// "KTBase", molecules "KTMolBase", grids "KTScalarGrid", Gaussian containers
/// "KTGaussianContainer"), then every registered initialiser in order of
/// registration. True when all succeeded.
bool KTInitBinaryIOHandler(KTBinaryIOHandlerBase& handler);
/// Only the platform's own forms.
bool KTInitPlatformBinaryHandlers(KTBinaryIOHandlerBase& handler);
/// The platform's own forms in one process-wide handler, built on first use
/// and never changed: for readers and writers of molecules, grids and
/// Gaussian containers that need no handler of their own.
const KTBinaryIOHandlerBase& KTPlatformBinaryHandler();

// ------------------------------------------------------------------ unknown records
// A record nobody claims is kept on the object being read as one string item
// holding the record exactly as framed (tag, length, body), under a reserved
// tag name "_kt_unknown_record_<n>" (n = 0, 1, ... the first free). Nothing is
// added to objects that never meet such a record. The generic-data writer
// skips these items; the writer of a record whose body is itself a list of
// records (a shape query) writes them back after its own members, so they
// survive a read/write cycle.

/// Keeps a record on object; false when the tag cannot be framed.
bool KTBKeepUnknownRecord(KTBase& object, const std::string& tag, const std::string& body);
/// Writes the kept records of object in the order kept; items that are not
/// well-framed records are skipped. False when a write fails.
bool KTBWriteUnknownRecords(KTPlatform::ktostream& out, const KTBase& object);
/// True for the tag ids of kept records.
bool KTBIsUnknownRecordTag(unsigned tag);

} // namespace KTSystem
