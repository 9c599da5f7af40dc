// Arbitrary bytes as the text form of shape queries, read query after query
// until the reader gives up, so input holding several queries is covered.
#include "FuzzSupport.h"

#include "ktshape/queryio.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KTFuzz::SilenceReports();
  KTPlatform::ktisstream in(std::string(reinterpret_cast<const char*>(data), size));
  KTShape::KTShapeQuery query;
  while (KTShape::KTReadAsciiShapeQuery(in, query)) {
    // Whatever was read must write out again.
    KTPlatform::ktosstream out;
    KTShape::KTWriteAsciiShapeQuery(out, query);
  }
  return 0;
}
