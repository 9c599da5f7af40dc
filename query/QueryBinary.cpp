// Binary query records: placeholder until the record scheme lands.
#include "ktshape/queryio.h"

namespace KTShape {

bool KTReadShapeQuery(KTPlatform::ktistream&, KTShapeQuery&) { return false; }
bool KTWriteShapeQuery(KTPlatform::ktostream&, const KTShapeQueryBase&) { return false; }

} // namespace KTShape
