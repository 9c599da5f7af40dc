#include "platform/system/GridText.h"

#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace KTSystem {

namespace {

const char* const headerKeyword = "KTSCALARGRID";
// Short lines keep the form readable and well under the line limits of the
// formats that embed it.
constexpr unsigned valuesPerLine = 8;
// The most values a grid stores (see Grid.h); a header claiming more is refused
// before any value is read.
constexpr std::uint64_t maxValues = std::uint64_t(1) << 31;

struct Header {
  unsigned dims[3] = {0, 0, 0};
  float spacing = 0.0f;
  float mid[3] = {0.0f, 0.0f, 0.0f};
};

// Read as float directly: the shortest text of a float near the top of the
// range ("3.4028235e+38" for the largest) reads as a double just beyond it,
// and a denormal underflows, yet both stand for exactly one float.
bool ParseFloat(const std::string& text, float& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool ParseHeader(const std::string& line, Header& header) {
  const std::vector<std::string> t = KTTokenize(line);
  if (t.size() != 8 || t[0] != headerKeyword)
    return false;
  for (int i = 0; i < 3; ++i)
    if (!KTStringToNumber(t[1 + i], header.dims[i]) || !ParseFloat(t[5 + i], header.mid[i]))
      return false;
  return ParseFloat(t[4], header.spacing);
}

bool Malformed(const KTPlatform::ktistream& in, const char* what) {
  KTThrow::Warning("KTReadAsciiGrid: %s in %s; the grid is unchanged", what, in.GetName().c_str());
  return false;
}

} // namespace

bool KTWriteAsciiGrid(KTPlatform::ktostream& out, const KTScalarGrid& grid) {
  const unsigned n = grid.GetSize();
  if (n == 0) {
    KTThrow::Error("KTWriteAsciiGrid: the grid is empty; nothing written");
    return false;
  }
  const float* values = grid.GetValues();
  for (unsigned i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) {
      KTThrow::Error("KTWriteAsciiGrid: value %u of the grid is not finite; nothing written", i);
      return false;
    }
  std::string text = std::string(headerKeyword) + " " + std::to_string(grid.GetXDim()) + " " +
                     std::to_string(grid.GetYDim()) + " " + std::to_string(grid.GetZDim()) + " " +
                     KTNumberToString(grid.GetSpacing()) + " " + KTNumberToString(grid.GetXMid()) + " " +
                     KTNumberToString(grid.GetYMid()) + " " + KTNumberToString(grid.GetZMid());
  for (unsigned i = 0; i < n; ++i) {
    text += i % valuesPerLine == 0 ? KTPlatform::ktendl : " ";
    text += KTNumberToString(values[i]);
  }
  text += KTPlatform::ktendl;
  return out.write(text.data(), text.size());
}

bool KTReadAsciiGrid(KTPlatform::ktistream& in, KTScalarGrid& grid) {
  std::string line;
  Header header;
  if (!in.getline(line))
    return Malformed(in, "no grid header");
  if (!ParseHeader(line, header))
    return Malformed(in, "a grid header that is not \"KTSCALARGRID nx ny nz spacing midx midy midz\"");
  const std::uint64_t count = std::uint64_t(header.dims[0]) * header.dims[1] * header.dims[2];
  if (count == 0 || count > maxValues)
    return Malformed(in, "a grid header with a point count of 0 or above 2^31");

  // Grown value by value, so a header that promises more than the text holds
  // costs no more memory than the text itself.
  std::vector<float> values;
  while (values.size() < count) {
    if (!in.getline(line))
      return Malformed(in, "fewer grid values than the header counts");
    for (const std::string& token : KTTokenize(line)) {
      float v = 0.0f;
      if (values.size() == count)
        return Malformed(in, "more grid values than the header counts");
      if (!ParseFloat(token, v))
        return Malformed(in, "a grid value that is not a finite number");
      values.push_back(v);
    }
  }
  KTScalarGrid read;
  if (!read.Resize(header.dims[0], header.dims[1], header.dims[2], header.spacing, header.mid[0], header.mid[1],
                   header.mid[2]))
    return Malformed(in, "a grid lattice that cannot be used");
  std::copy(values.begin(), values.end(), read.GetValues());
  grid = std::move(read);
  return true;
}

} // namespace KTSystem
