// Arbitrary bytes as a binary shape-query record (.sq), and as the bytes and
// JSON of the query-vector record field. Whatever reads must write, and what
// was written must read back to the same query. The force field is left out
// of that comparison: its text form is the CFF reader's, which normalises
// odd text (stray carriage returns) a little more on every pass.
#include "FuzzSupport.h"

#include "ktshape/queryfields.h"
#include "ktshape/queryio.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Written(const KTShape::KTShapeQuery& query) {
  KTPlatform::ktosstream out;
  if (!KTShape::KTWriteShapeQuery(out, query))
    std::abort();
  return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KTFuzz::SilenceReports();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  KTPlatform::ktisstream in(bytes);
  KTShape::KTShapeQuery query;
  if (KTShape::KTReadShapeQuery(in, query)) {
    KTShape::KTShapeQuery again;
    KTPlatform::ktisstream reread(Written(query));
    if (!KTShape::KTReadShapeQuery(reread, again))
      std::abort();
    query.ClearColorForceField();
    again.ClearColorForceField();
    if (Written(again) != Written(query))
      std::abort();
  }

  std::vector<std::optional<KTShape::KTShapeQuery>> queries;
  KTDataFlow::Types::Chem::ShapeQueryVec.FromBytes(queries, KTDataFlow::KTBytes(bytes.begin(), bytes.end()));
  KTDataFlow::Types::Chem::ShapeQueryVec.JSONToBytes(bytes);
  return 0;
}
