// Record fields of the data-flow layer: field types that turn values into
// bytes, JSON and display text; a process-wide registry of field types by
// name; and records that hold field values as bytes or as cached objects.
//
//   KTField<MyValue> field("name", myType);
//   record.AddCachedObject(field, std::make_shared<MyValue>(v));  // bytes made later
//   KTBytes bytes; record.GetBytes(field, bytes);
#pragma once

#include "platform/dataflow/Encoding.h"
#include "platform/dataflow/Json.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KTDataFlow {

// ------------------------------------------------------------------ field types
/// What a record needs of a field type without knowing its value type.
class KTFieldTypeHandler {
public:
  virtual ~KTFieldTypeHandler() = default;
  /// The registry name, e.g. "Chem.ShapeQuery".
  virtual std::string GetName() const = 0;
  /// The bytes of the value at p (an object of the type's ValueType).
  virtual KTBytes PtrToBytes(const void* p) const = 0;
  /// A new value read from bytes (shared, owned by the result); null when the
  /// bytes do not read.
  virtual std::shared_ptr<void> ObjectFromBytes(const KTBytes& bytes) const = 0;
  /// JSON text of stored bytes, and back; "" and empty bytes on failure.
  virtual std::string BytesToJSON(const KTBytes& bytes) const = 0;
  virtual KTBytes JSONToBytes(const std::string& json) const = 0;
  /// Whether records may keep values as objects and make bytes later.
  virtual bool IsCacheable() const = 0;
};

/// A field type for values of type T.
template <class T> class KTFieldType : public KTFieldTypeHandler {
public:
  using ValueType = T;
  virtual KTBytes ToBytes(const T& value) const = 0;
  /// The bytes of a value, or none for an absent value.
  KTBytes ToBytes(const std::optional<T>& value) const { return value ? ToBytes(*value) : KTBytes(); }
  /// False, with value unchanged, when the bytes do not read.
  virtual bool FromBytes(T& value, const KTBytes& bytes) const = 0;
  /// Short display text of a value.
  virtual std::string Format(const T& value) const = 0;

  KTBytes PtrToBytes(const void* p) const override { return ToBytes(*static_cast<const T*>(p)); }
  std::shared_ptr<void> ObjectFromBytes(const KTBytes& bytes) const override {
    auto value = std::make_shared<T>();
    return FromBytes(*value, bytes) ? value : nullptr;
  }
};

/// A field type for sequences of T in which each element may be absent,
/// built on the element type's own operations. Bytes: a KTWriteBuffer with
/// the element count (WriteInt) and per element WriteBlob of its bytes or
/// WriteNoneBlob. JSON: an array of the elements' Base85 texts, null for an
/// absent element.
template <class T> class KTVectorFieldType : public KTFieldTypeHandler {
public:
  using ValueType = std::vector<std::optional<T>>;

  /// element must outlive this type; singular and plural name the elements
  /// in Format ("[1 shape query]", "[3 shape queries]").
  KTVectorFieldType(std::string name, const KTFieldType<T>& element, std::string singular, std::string plural)
      : name_(std::move(name)), element_(element), singular_(std::move(singular)), plural_(std::move(plural)) {}

  std::string GetName() const override { return name_; }
  bool IsCacheable() const override { return true; }

  KTBytes ToBytes(const ValueType& values) const {
    KTWriteBuffer buffer;
    buffer.WriteInt(static_cast<std::int32_t>(values.size()));
    for (const std::optional<T>& value : values)
      if (value)
        buffer.WriteBlob(element_.ToBytes(*value));
      else
        buffer.WriteNoneBlob();
    return buffer.GetBytes();
  }

  /// False, values unchanged, when the bytes or any element do not read.
  bool FromBytes(ValueType& values, const KTBytes& bytes) const {
    std::vector<std::optional<KTBytes>> blobs;
    if (!ReadBlobs(bytes, blobs))
      return false;
    ValueType read;
    for (const std::optional<KTBytes>& blob : blobs) {
      read.emplace_back();
      if (blob && !element_.FromBytes(read.back().emplace(), *blob))
        return false;
    }
    values.swap(read);
    return true;
  }

  std::string Format(const ValueType& values) const {
    return "[" + std::to_string(values.size()) + " " + (values.size() == 1 ? singular_ : plural_) + "]";
  }

  /// A shared copy for a record's cache.
  std::shared_ptr<ValueType> GetCopyForCache(const ValueType& values) const {
    return std::make_shared<ValueType>(values);
  }

  KTBytes PtrToBytes(const void* p) const override { return ToBytes(*static_cast<const ValueType*>(p)); }
  std::shared_ptr<void> ObjectFromBytes(const KTBytes& bytes) const override {
    auto values = std::make_shared<ValueType>();
    return FromBytes(*values, bytes) ? values : nullptr;
  }

  /// "" when the bytes do not read.
  std::string BytesToJSON(const KTBytes& bytes) const override {
    std::vector<std::optional<KTBytes>> blobs;
    if (!ReadBlobs(bytes, blobs))
      return "";
    std::vector<std::optional<std::string>> texts;
    for (const std::optional<KTBytes>& blob : blobs)
      texts.push_back(blob ? std::optional<std::string>(KTBase85Encode(*blob)) : std::nullopt);
    return KTJSONStringArray(texts);
  }

  /// Takes the array itself or the array member "value" of an object; each
  /// string is Base85-decoded and must read as an element. Empty bytes when
  /// anything fails.
  KTBytes JSONToBytes(const std::string& json) const override {
    std::vector<std::optional<std::string>> texts;
    if (!KTJSONParseStringArray(json, "value", texts))
      return KTBytes();
    ValueType values;
    for (const std::optional<std::string>& text : texts) {
      values.emplace_back();
      KTBytes bytes;
      if (text && (!KTBase85Decode(*text, bytes) || !element_.FromBytes(values.back().emplace(), bytes)))
        return KTBytes();
    }
    return ToBytes(values);
  }

private:
  static bool ReadBlobs(const KTBytes& bytes, std::vector<std::optional<KTBytes>>& blobs) {
    KTReadBuffer buffer(bytes);
    std::int32_t count;
    if (!buffer.ReadInt(count) || count < 0)
      return false;
    // Each element takes at least one byte, so a count past the end fails at
    // the first missing element, before anything large is made.
    for (std::int32_t i = 0; i < count; ++i)
      if (!buffer.ReadBlob(blobs.emplace_back()))
        return false;
    return true;
  }

  std::string name_;
  const KTFieldType<T>& element_;
  std::string singular_, plural_;
};

/// Field types by name, for the whole process. Libraries register theirs at
/// load time; GetInstance() is safe to call from static initialisers.
class KTFieldTypeHandlerRegistry {
public:
  static KTFieldTypeHandlerRegistry& GetInstance();
  /// Takes ownership; replaces a type of the same name. False for null.
  bool RegisterHandler(std::unique_ptr<KTFieldTypeHandler> handler);
  /// The type of that name, or null; owned by the registry, valid until it is
  /// replaced.
  const KTFieldTypeHandler* GetHandler(const std::string& name) const;

private:
  KTFieldTypeHandlerRegistry() = default;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<KTFieldTypeHandler>> handlers_;
};

// ------------------------------------------------------------------ records
/// A named field of a record and its type. The type must outlive the field.
class KTFieldBase {
public:
  KTFieldBase(std::string name, const KTFieldTypeHandler& type) : name_(std::move(name)), type_(&type) {}
  const std::string& GetName() const { return name_; }
  const KTFieldTypeHandler& GetType() const { return *type_; }

private:
  std::string name_;
  const KTFieldTypeHandler* type_;
};

/// A field holding values of type T, typed by a field type with that
/// ValueType.
template <class T> class KTField : public KTFieldBase {
public:
  template <class Type, class = std::enable_if_t<std::is_same_v<typename Type::ValueType, T>>>
  KTField(std::string name, const Type& type) : KTFieldBase(std::move(name), type) {}
};

/// Results of KTRecord::CheckField.
namespace KTFieldCheck {
constexpr unsigned Absent = 0;
/// Held as bytes only.
constexpr unsigned Bytes = 1;
/// Held as a cached object (its bytes made on demand).
constexpr unsigned Cached = 2;
/// Held under this name with another field type: it cannot be updated in
/// place and must be deleted before a value of this field is stored.
constexpr unsigned Fixed = 4;
} // namespace KTFieldCheck

/// Field values by name. A value is held as bytes, as a shared object (the
/// cache) or both; an object marked dirty is newer than the bytes, which are
/// made from it through the field type when asked for.
class KTRecord {
public:
  /// One of the KTFieldCheck values.
  unsigned CheckField(const KTFieldBase& field) const;
  /// False when the field was absent.
  bool DeleteField(const KTFieldBase& field);

  /// Stores bytes, dropping any cached object.
  void SetBytes(const KTFieldBase& field, KTBytes bytes);
  /// The stored bytes, made from the cached object when that is newer. False
  /// when the field is absent or held under another type.
  bool GetBytes(const KTFieldBase& field, KTBytes& bytes) const;

  /// The cached object, or null; shared with the record.
  std::shared_ptr<void> GetCachedObject(const KTFieldBase& field) const;
  /// Caches an object (replacing the field's type and any object) and marks
  /// it dirty.
  void AddCachedObject(const KTFieldBase& field, std::shared_ptr<void> object);
  /// Records that the cached object changed; false when there is none.
  bool MarkDirty(const KTFieldBase& field);

  /// The value: a copy of the cached object, or read from the bytes. False,
  /// value unchanged, when absent, held under another type or unreadable.
  template <class T> bool GetValue(const KTField<T>& field, T& value) const {
    std::shared_ptr<void> object = GetCachedObject(field);
    if (object == nullptr) {
      KTBytes bytes;
      if (!GetBytes(field, bytes) || (object = field.GetType().ObjectFromBytes(bytes)) == nullptr)
        return false;
    }
    value = *static_cast<const T*>(object.get());
    return true;
  }

private:
  struct Entry {
    const KTFieldTypeHandler* type = nullptr;
    KTBytes bytes;
    std::shared_ptr<void> object;
    bool dirty = false;
  };
  const Entry* Find(const KTFieldBase& field) const;
  std::map<std::string, Entry> fields_;
};

} // namespace KTDataFlow
