// The few JSON forms record fields need: a string, and an array of strings
// in which an element may be null. Parsing is iterative, so deeply nested
// hostile input cannot exhaust the stack.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace KTDataFlow {

/// A JSON string literal holding text (quoted and escaped).
std::string KTJSONString(const std::string& text);
/// The text of a JSON document that is a single string; false otherwise.
bool KTJSONParseString(const std::string& json, std::string& text);

/// A JSON array of strings, null for an absent element.
std::string KTJSONStringArray(const std::vector<std::optional<std::string>>& items);
/// The elements of a string-or-null array: the document itself when it is an
/// array, else its member `attribute` of an object. False (items untouched)
/// for invalid JSON, no such array, or an element that is neither a string
/// nor null.
bool KTJSONParseStringArray(const std::string& json, const char* attribute,
                            std::vector<std::optional<std::string>>& items);

} // namespace KTDataFlow
