#include "ktshape/color.h"

namespace KTShape {

namespace {

// Each built-in is loaded once, on first use; function-local statics make
// that one-time load safe when first uses come from several threads.
template <unsigned Type> const KTColorForceField& Builtin() {
  static const KTColorForceField cff = [] {
    KTColorForceField f;
    f.Init(Type);
    return f;
  }();
  return cff;
}

} // namespace

const KTColorForceField& KTImplicitMillsDean() { return Builtin<KTColorFFType::ImplicitMillsDean>(); }
const KTColorForceField& KTExplicitMillsDean() { return Builtin<KTColorFFType::ExplicitMillsDean>(); }
const KTColorForceField& KTImplicitMillsDeanNoRings() {
  return Builtin<KTColorFFType::ImplicitMillsDeanNoRings>();
}
const KTColorForceField& KTExplicitMillsDeanNoRings() {
  return Builtin<KTColorFFType::ExplicitMillsDeanNoRings>();
}

bool IsCFFKTDefault(const KTColorForceField& cff, bool) { return cff == KTImplicitMillsDean(); }
bool IsCFFImplicitMillsDean(const KTColorForceField& cff, bool) { return cff == KTImplicitMillsDean(); }
bool IsCFFExplicitMillsDean(const KTColorForceField& cff, bool) { return cff == KTExplicitMillsDean(); }
bool IsCFFImplicitMillsDeanNoRings(const KTColorForceField& cff, bool) {
  return cff == KTImplicitMillsDeanNoRings();
}
bool IsCFFExplicitMillsDeanNoRings(const KTColorForceField& cff, bool) {
  return cff == KTExplicitMillsDeanNoRings();
}

bool IsCFFCustom(const KTColorForceField& cff, bool ignoreTitle) {
  return !IsCFFKTDefault(cff, ignoreTitle) && !IsCFFImplicitMillsDean(cff, ignoreTitle) &&
         !IsCFFExplicitMillsDean(cff, ignoreTitle) && !IsCFFImplicitMillsDeanNoRings(cff, ignoreTitle) &&
         !IsCFFExplicitMillsDeanNoRings(cff, ignoreTitle);
}

} // namespace KTShape
