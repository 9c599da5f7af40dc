/*
 * Implements the platform's string helpers: splitting into tokens or fields, case mapping,
 * trimming, prefix and suffix tests, whole-text number parsing and number formatting. The parsers
 * wrap the C strto* functions. They reject leading blanks, trailing characters and out-of-range
 * values, and leave the output untouched on failure. The float and int forms narrow the result of
 * a wider parse. Formatting uses std::to_chars for round-trip text and snprintf for a fixed
 * precision, and reports an unknown format through KTThrow.
 */
#include "platform/system/Strings.h"

#include "platform/system/Throw.h"

#include <charconv>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KTSystem {

// Each pass skips separators from pos, then takes characters up to the next separator. An empty
// text, or one of separators only, gives no tokens; "  a  b" with blanks gives "a", "b".
std::vector<std::string> KTTokenize(const std::string& text, const char* separators) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = text.find_first_not_of(separators, pos);
    if (begin == std::string::npos)
      break;
    const std::size_t end = text.find_first_of(separators, begin);
    tokens.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    pos = end == std::string::npos ? text.size() : end;
  }
  return tokens;
}

// A text without sep gives one field, the whole text, so an empty text gives one empty field; a
// trailing sep gives a trailing empty field ("a|" gives "a", "").
std::vector<std::string> KTSplitKeepEmpty(const std::string& text, char sep) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(sep, begin);
    if (end == std::string::npos) {
      fields.push_back(text.substr(begin));
      return fields;
    }
    fields.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

std::string KTToUpper(std::string text) {
  // The cast to unsigned char keeps bytes above 127, negative as char, in the range std::toupper
  // accepts; KTToLower does the same.
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string KTToLower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string KTTrim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos)
    return std::string();
  // A text of blanks only has already returned "", so here end is at or after begin and the length
  // end - begin + 1 is at least 1.
  const std::size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

bool KTStartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool KTEndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool KTStringToNumber(const std::string& text, double& value) {
  // strtod would skip leading white space itself, so it is refused here to keep the whole text a
  // number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Stopping short of the end means trailing characters ("1.5x"). ERANGE marks overflow (and
  // possibly underflow). "nan" is refused, while "inf" passes.
  if (end != text.c_str() + text.size() || errno == ERANGE || std::isnan(v))
    return false;
  value = v;
  return true;
}

bool KTStringToNumber(const std::string& text, float& value) {
  double v;
  // The test is on the rounded value: the shortest text of the largest float
  // ("3.4028235e+38") is slightly above it as a double.
  if (!KTStringToNumber(text, v) || !std::isfinite(static_cast<float>(v)))
    return false;
  value = static_cast<float>(v);
  return true;
}

bool KTStringToNumber(const std::string& text, int& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // long may be wider than int, so the range is checked again before narrowing: "3000000000" fits
  // a 64-bit long but exceeds INT_MAX.
  if (end != text.c_str() + text.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  value = static_cast<int>(v);
  return true;
}

bool KTStringToNumber(const std::string& text, unsigned& value) {
  // Requiring a digit first rules out a sign: strtoul accepts "-1" and wraps it to ULONG_MAX.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // v > UINT_MAX matters where unsigned long is wider than unsigned.
  if (end != text.c_str() + text.size() || errno == ERANGE || v > UINT_MAX)
    return false;
  value = static_cast<unsigned>(v);
  return true;
}

// std::to_chars gives the shortest text that reads back to the same value,
// in fixed or scientific form, whichever is shorter ("10", "0.1", "1e+20").
template <class T> static std::string Shortest(T value) {
  // The shortest form of any double takes a few dozen characters at most, so 64 holds every
  // result.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string KTNumberToString(double value) { return Shortest(value); }
std::string KTNumberToString(float value) { return Shortest(value); }

std::string KTNumberToString(double value, char format, int digits) {
  const char* pattern = nullptr;
  switch (format) {
  case 'f': pattern = "%.*f"; break;
  case 'e': pattern = "%.*e"; break;
  case 'g': pattern = "%.*g"; break;
  default: break;
  }
  // Any format other than the three, or a negative digit count, gives an empty text after the
  // error.
  if (pattern == nullptr || digits < 0) {
    KTThrow::Error("KTNumberToString: number format (code %d) with %d digits is not known; use 'f', 'e' or 'g' "
                   "with 0 or more digits",
                   static_cast<int>(format), digits);
    return std::string();
  }
  // Fixed notation of a large value can be long: measure first, then write.
  const int length = std::snprintf(nullptr, 0, pattern, digits, value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), pattern, digits, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

} // namespace KTSystem
