/*
 * Exposes the four built-in colour force fields as shared instances parsed on first use, and maps
 * between them, their type numbers and short names. Builtin<Type> parses each field once. The
 * named accessors and KTBuiltinColorForceField(type) all return that same instance. The name table
 * links the strings callers use to the types. The IsCFF predicates test a force field against one
 * of these instances with operator==.
 */
#include "ktshape/color.h"

#include "color/ColorForceFieldImpl.h"

namespace KTShape {

namespace {

// Each built-in is parsed once, on first use; function-local statics make
// that one-time load safe when first uses come from several threads. Later
// loads by number copy it (KTColorForceField::Init), sharing its compiled
// patterns.
template <unsigned Type> const KTColorForceField& Builtin() {
  static const KTColorForceField cff = [] {
    KTColorForceFieldImpl parsed;
    parsed.Init(Type);
    return KTColorForceField(&parsed);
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

// Unknown type numbers give null. Every type listed in builtinNames is handled here, so the name
// lookups below always get a force field to dereference.
const KTColorForceField* KTBuiltinColorForceField(unsigned type) {
  switch (type) {
  case KTColorFFType::ImplicitMillsDean: return &KTImplicitMillsDean();
  case KTColorFFType::ExplicitMillsDean: return &KTExplicitMillsDean();
  case KTColorFFType::ImplicitMillsDeanNoRings: return &KTImplicitMillsDeanNoRings();
  case KTColorFFType::ExplicitMillsDeanNoRings: return &KTExplicitMillsDeanNoRings();
  default: return nullptr;
  }
}

namespace {

// One row per built-in. When several rows match a force field, KTBuiltinColorForceFieldName
// returns the first, so row order decides the result.
const struct {
  const char* name;
  unsigned type;
} builtinNames[] = {
    {"implicit", KTColorFFType::ImplicitMillsDean},
    {"explicit", KTColorFFType::ExplicitMillsDean},
    {"implicit-norings", KTColorFFType::ImplicitMillsDeanNoRings},
    {"explicit-norings", KTColorFFType::ExplicitMillsDeanNoRings},
};

} // namespace

// The match is exact and case-sensitive, so "Implicit" returns 0, which means no built-in has that
// name.
unsigned KTBuiltinColorForceFieldType(const std::string& name) {
  for (const auto& builtin : builtinNames)
    if (name == builtin.name)
      return builtin.type;
  return 0;
}

// Returns an empty string when the force field matches none of the four built-ins, as for one
// loaded from custom text.
std::string KTBuiltinColorForceFieldName(const KTColorForceField& cff) {
  for (const auto& builtin : builtinNames)
    if (KTSameColorForceField(cff, *KTBuiltinColorForceField(builtin.type)))
      return builtin.name;
  return std::string();
}

// The bool argument is ignored by each single-field test. The default is the implicit Mills-Dean
// field, so this test agrees with IsCFFImplicitMillsDean for every input.
bool IsCFFKTDefault(const KTColorForceField& cff, bool) { return cff == KTImplicitMillsDean(); }
bool IsCFFImplicitMillsDean(const KTColorForceField& cff, bool) { return cff == KTImplicitMillsDean(); }
bool IsCFFExplicitMillsDean(const KTColorForceField& cff, bool) { return cff == KTExplicitMillsDean(); }
bool IsCFFImplicitMillsDeanNoRings(const KTColorForceField& cff, bool) {
  return cff == KTImplicitMillsDeanNoRings();
}
bool IsCFFExplicitMillsDeanNoRings(const KTColorForceField& cff, bool) {
  return cff == KTExplicitMillsDeanNoRings();
}

// True only when cff equals none of the built-in instances.
bool IsCFFCustom(const KTColorForceField& cff, bool ignoreTitle) {
  return !IsCFFKTDefault(cff, ignoreTitle) && !IsCFFImplicitMillsDean(cff, ignoreTitle) &&
         !IsCFFExplicitMillsDean(cff, ignoreTitle) && !IsCFFImplicitMillsDeanNoRings(cff, ignoreTitle) &&
         !IsCFFExplicitMillsDeanNoRings(cff, ignoreTitle);
}

} // namespace KTShape
