/*
 * Maps tag names to process-wide ids and back under one mutex, and keeps each KTBase's tagged
 * values in a vector searched linearly by tag. Id 0 is never handed out because names starts with
 * a placeholder, and Store refuses tag 0.
 */
#include "platform/system/Base.h"

#include <mutex>
#include <unordered_map>

namespace KTSystem {

namespace {

struct TagRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, unsigned> ids;
  // The placeholder fills slot 0, so names.size() is always the next id: the first new name gets
  // 1.
  std::vector<std::string> names{""};
};

TagRegistry& Registry() {
  static TagRegistry registry;
  return registry;
}

} // namespace

unsigned KTGetTag(const std::string& name) {
  TagRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.ids.find(name);
  if (it != r.ids.end())
    return it->second;
  const unsigned id = static_cast<unsigned>(r.names.size());
  r.names.push_back(name);
  r.ids.emplace(name, id);
  return id;
}

std::string KTGetTagName(unsigned tag) {
  TagRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Unknown ids, and id 0, give an empty string.
  return tag < r.names.size() ? r.names[tag] : std::string();
}

const KTDataValue* KTBase::Find(unsigned tag) const {
  for (const KTDataItem& item : items_)
    if (item.tag == tag)
      return &item.value;
  return nullptr;
}

bool KTBase::Store(unsigned tag, KTDataValue value) {
  if (tag == 0)
    return false;
  for (KTDataItem& item : items_)
    if (item.tag == tag) {
      item.value = std::move(value);
      return true;
    }
  // New tags go at the end, so items keep their first-stored order; replacing a value leaves the
  // item where it was.
  items_.push_back({tag, std::move(value)});
  return true;
}

bool KTBase::DeleteData(unsigned tag) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->tag == tag) {
      items_.erase(it);
      return true;
    }
  return false;
}

} // namespace KTSystem
