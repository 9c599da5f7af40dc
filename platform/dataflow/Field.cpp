/*
 * Holds the process-wide registry of field types, guarded by a mutex, and a record's entries keyed
 * by field name, each remembering the field type that stored it. Writers replace an entry whole.
 * GetBytes turns a dirty cached object into bytes through the stored type without updating the
 * entry, so every call while dirty converts again.
 */
#include "platform/dataflow/Field.h"

namespace KTDataFlow {

KTFieldTypeHandlerRegistry& KTFieldTypeHandlerRegistry::GetInstance() {
  static KTFieldTypeHandlerRegistry registry;
  return registry;
}

bool KTFieldTypeHandlerRegistry::RegisterHandler(std::unique_ptr<KTFieldTypeHandler> handler) {
  if (handler == nullptr)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The name is read before the move below empties handler.
  std::string name = handler->GetName();
  // Replacing destroys the previous handler, so pointers to it from GetHandler dangle.
  handlers_[std::move(name)] = std::move(handler);
  return true;
}

const KTFieldTypeHandler* KTFieldTypeHandlerRegistry::GetHandler(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.get();
}

// Types are compared by name: the same type may exist as several objects
// (the registry's and a library's own).
const KTRecord::Entry* KTRecord::Find(const KTFieldBase& field) const {
  auto it = fields_.find(field.GetName());
  if (it == fields_.end() || it->second.type->GetName() != field.GetType().GetName())
    return nullptr;
  return &it->second;
}

unsigned KTRecord::CheckField(const KTFieldBase& field) const {
  // A name held under another type is Fixed, not Absent: Find rejects it, but the name still
  // exists.
  if (fields_.count(field.GetName()) == 0)
    return KTFieldCheck::Absent;
  const Entry* entry = Find(field);
  if (entry == nullptr)
    return KTFieldCheck::Fixed;
  return entry->object ? KTFieldCheck::Cached : KTFieldCheck::Bytes;
}

bool KTRecord::DeleteField(const KTFieldBase& field) { return fields_.erase(field.GetName()) > 0; }

void KTRecord::SetBytes(const KTFieldBase& field, KTBytes bytes) {
  Entry& entry = fields_[field.GetName()];
  // Resetting drops any cached object and dirty flag left from before.
  entry = Entry();
  entry.type = &field.GetType();
  entry.bytes = std::move(bytes);
}

bool KTRecord::GetBytes(const KTFieldBase& field, KTBytes& bytes) const {
  const Entry* entry = Find(field);
  if (entry == nullptr)
    return false;
  // When not dirty the stored bytes are current; when dirty they are rebuilt from the object on
  // each call.
  bytes = entry->dirty ? entry->type->PtrToBytes(entry->object.get()) : entry->bytes;
  return true;
}

std::shared_ptr<void> KTRecord::GetCachedObject(const KTFieldBase& field) const {
  const Entry* entry = Find(field);
  return entry ? entry->object : nullptr;
}

void KTRecord::AddCachedObject(const KTFieldBase& field, std::shared_ptr<void> object) {
  Entry& entry = fields_[field.GetName()];
  entry = Entry();
  entry.type = &field.GetType();
  entry.object = std::move(object);
  entry.dirty = true;
}

bool KTRecord::MarkDirty(const KTFieldBase& field) {
  auto it = fields_.find(field.GetName());
  // Entries held only as bytes, and type mismatches, return false.
  if (it == fields_.end() || Find(field) == nullptr || !it->second.object)
    return false;
  it->second.dirty = true;
  return true;
}

} // namespace KTDataFlow
