// Arbitrary bytes as the text form of shape queries, read query after query
// until the reader gives up, so input holding several queries is covered.
#include "ktshape/queryio.h"
#include "platform/system/Throw.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The reader's warnings are expected for malformed input; printing them would
// only slow the fuzzer down.
class Silent : public KTSystem::KTErrorHandlerBase {
public:
  void Handle(KTSystem::KTErrorLevel::Level, const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Silent silent;
  static KTSystem::KTErrorHandlerBase* installed = KTSystem::KTSetErrorHandler(&silent);
  (void)installed;
  KTPlatform::ktisstream in(std::string(reinterpret_cast<const char*>(data), size));
  KTShape::KTShapeQuery query;
  while (KTShape::KTReadAsciiShapeQuery(in, query)) {
    // Whatever was read must write out again.
    KTPlatform::ktosstream out;
    KTShape::KTWriteAsciiShapeQuery(out, query);
  }
  return 0;
}
