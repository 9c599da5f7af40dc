// String helpers of the platform layer.
#pragma once

#include <string>
#include <vector>

namespace KTSystem {

/// Splits at any of the separator characters; runs of separators give no
/// empty tokens.
std::vector<std::string> KTTokenize(const std::string& text, const char* separators = " \t\n\r");
/// Splits at sep keeping empty fields ("a||b" gives "a", "", "b").
std::vector<std::string> KTSplitKeepEmpty(const std::string& text, char sep);
std::string KTToUpper(std::string text);
std::string KTToLower(std::string text);
std::string KTTrim(const std::string& text);
bool KTStartsWith(const std::string& text, const std::string& prefix);
bool KTEndsWith(const std::string& text, const std::string& suffix);

/// Parses the whole text as a number; false (value untouched) when any part of
/// it is not a number or the number is out of range.
bool KTStringToNumber(const std::string& text, double& value);
bool KTStringToNumber(const std::string& text, float& value);
bool KTStringToNumber(const std::string& text, int& value);
bool KTStringToNumber(const std::string& text, unsigned& value);
/// The shortest decimal text that reads back to the same value.
std::string KTNumberToString(double value);
std::string KTNumberToString(float value);
/// printf-style text of a value: format 'f' (fixed, `digits` decimals), 'e'
/// (scientific, `digits` decimals) or 'g' (`digits` significant digits), so
/// (3.0, 'f', 6) gives "3.000000". "" after an error for any other format or
/// a negative digit count.
std::string KTNumberToString(double value, char format, int digits);

} // namespace KTSystem
