// Generic data attached to objects by tag: molecules, atoms, conformers,
// queries and anything else that derives from KTBase carry typed values
// (bool, int, unsigned, float, double, string) under process-wide tag ids.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace KTSystem {

/// Process-wide id of a tag name (ids start at 1; the same name always gives
/// the same id). Thread-safe.
unsigned KTGetTag(const std::string& name);
/// Name of a tag id, or "" for an unknown id.
std::string KTGetTagName(unsigned tag);

using KTDataValue = std::variant<bool, int, unsigned, float, double, std::string>;

/// One stored item: a tag id and its value.
struct KTDataItem {
  unsigned tag;
  KTDataValue value;
};

/// Holder of tagged data. Copying copies every item. At most one item per tag;
/// setting a tag again replaces the value (and its type).
class KTBase {
public:
  KTBase() = default;
  KTBase(const KTBase&) = default;
  KTBase& operator=(const KTBase&) = default;
  virtual ~KTBase() = default;

  template <class T> bool SetData(unsigned tag, T value) {
    return Store(tag, KTDataValue(std::move(value)));
  }
  bool SetData(unsigned tag, const char* value) { return SetData(tag, std::string(value)); }
  template <class T> bool SetData(const std::string& tag, T value) {
    return SetData(KTGetTag(tag), std::move(value));
  }

  /// The value under tag when it is stored with type T; otherwise T() (0,
  /// false, "").
  template <class T> T GetData(unsigned tag) const {
    const KTDataValue* v = Find(tag);
    if (v == nullptr)
      return T();
    const T* typed = std::get_if<T>(v);
    return typed ? *typed : T();
  }
  template <class T> T GetData(const std::string& tag) const { return GetData<T>(KTGetTag(tag)); }

  bool HasData(unsigned tag) const { return Find(tag) != nullptr; }
  bool HasData(const std::string& tag) const { return HasData(KTGetTag(tag)); }
  /// Removes the item; false when there was none.
  bool DeleteData(unsigned tag);
  bool DeleteData(const std::string& tag) { return DeleteData(KTGetTag(tag)); }
  void ClearData() { items_.clear(); }

  /// Every item, in the order first stored.
  const std::vector<KTDataItem>& GetDataItems() const { return items_; }
  /// The raw value, or nullptr.
  const KTDataValue* Find(unsigned tag) const;

private:
  bool Store(unsigned tag, KTDataValue value);
  std::vector<KTDataItem> items_;
};

} // namespace KTSystem
