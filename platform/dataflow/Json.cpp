/*
 * Writes and reads JSON strings and string-or-null arrays with RapidJSON. Output goes through a
 * Writer into a StringBuffer, and input is parsed iteratively into a Document.
 */
#include "platform/dataflow/Json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace KTDataFlow {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

bool Parse(const std::string& json, rapidjson::Document& doc) {
  // The length is passed, so the text is read up to json.size() rather than up to a terminating
  // NUL.
  doc.Parse<kParseFlags>(json.data(), json.size());
  return !doc.HasParseError();
}

} // namespace

std::string KTJSONString(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The explicit length keeps any NUL bytes inside text; the result is copied by size for the same
  // reason.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool KTJSONParseString(const std::string& json, std::string& text) {
  rapidjson::Document doc;
  if (!Parse(json, doc) || !doc.IsString())
    return false;
  text.assign(doc.GetString(), doc.GetStringLength());
  return true;
}

std::string KTJSONStringArray(const std::vector<std::optional<std::string>>& items) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const auto& item : items)
    if (item)
      writer.String(item->data(), static_cast<rapidjson::SizeType>(item->size()));
    else
      writer.Null();
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool KTJSONParseStringArray(const std::string& json, const char* attribute,
                            std::vector<std::optional<std::string>>& items) {
  rapidjson::Document doc;
  if (!Parse(json, doc))
    return false;
  // The document itself is the array unless it is an object, in which case only the named member
  // counts.
  const rapidjson::Value* array = &doc;
  if (doc.IsObject()) {
    auto member = doc.FindMember(attribute);
    array = member == doc.MemberEnd() ? nullptr : &member->value;
  }
  if (array == nullptr || !array->IsArray())
    return false;
  // Elements collect in a local vector, so items stays untouched when a later element is rejected.
  std::vector<std::optional<std::string>> parsed;
  for (const rapidjson::Value& element : array->GetArray()) {
    if (element.IsNull())
      parsed.emplace_back();
    else if (element.IsString())
      parsed.emplace_back(std::string(element.GetString(), element.GetStringLength()));
    else
      return false;
  }
  items.swap(parsed);
  return true;
}

} // namespace KTDataFlow
