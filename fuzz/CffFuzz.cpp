// Arbitrary bytes as colour force-field (CFF) text. Whatever the reader
// accepts must survive a round trip: written out and read back it succeeds,
// equals the original both ways, keeps the title, and writes the same bytes
// again. Interaction kinds the reader cannot produce ("exponential",
// "reciprocal") never reach the writer here, so no exception is needed.
// Run it with -detect_leaks=0 (and ASAN_OPTIONS=detect_leaks=0 for the check
// at exit): RDKit's SMARTS parser (2022.09) leaks what it had built of a
// pattern it rejects.
#include "FuzzSupport.h"

#include "ktshape/color.h"
#include "platform/platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "CFF round trip: %s\n--- first write:\n%s\n--- second write:\n%s\n", what,
               first.c_str(), second.c_str());
  std::abort();
}

std::string Written(const KTShape::KTColorForceField& cff) {
  KTPlatform::ktosstream out;
  cff.Write(out);
  return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KTFuzz::SilenceReports();
  KTPlatform::ktisstream in(std::string(reinterpret_cast<const char*>(data), size));
  KTShape::KTColorForceField first;
  if (!first.Init(in))
    return 0;
  const std::string text = Written(first);
  KTPlatform::ktisstream again(text);
  KTShape::KTColorForceField second;
  if (!second.Init(again))
    Fail("the written text does not read back", text, "");
  const std::string rewritten = Written(second);
  if (!(first == second) || !(second == first))
    Fail("the force field read back differs", text, rewritten);
  if (std::string(first.GetTitle()) != second.GetTitle())
    Fail("the title changed", text, rewritten);
  if (text != rewritten)
    Fail("writing again gives other text", text, rewritten);
  return 0;
}
