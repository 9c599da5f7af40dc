/*
 * Reports which build of the library is loaded, and registers that build with the platform's
 * version registry when the library loads, so the platform can list it with the other loaded
 * libraries.
 */
#include "ktshape/version.h"

#include "platform/platform/Version.h"

namespace KTShape {

namespace {
const char* const release = "3.4.1.2";
const char* const debugRelease = "3.4.1.2 debug";
} // namespace

unsigned KTShapeGetVersion() { return 20210309u; }

// NDEBUG picks the string: a build without NDEBUG reports the debug form, and KTShapeVersion and
// the registry follow it.
const char* KTShapeGetRelease() {
#ifdef NDEBUG
  return release;
#else
  return debugRelease;
#endif
}

const char* KTShapeGetNonDebugRelease() { return release; }
const char* KTShapeGetDebugRelease() { return debugRelease; }
const char* KTShapeGetArch() { return "linux-x64"; }
const char* KTShapeGetPlatform() { return "linux-g++4.x-x64"; }
const char* KTShapeGetConfigureArgs() { return "RELEASE"; }

KTShapeVersionRecord KTShapeVersion() { return {"kttoolkit", "KTShape", KTShapeGetRelease()}; }

namespace {

// Copies the library's record field by field into the platform's record type; the registry is
// given this function, not a record.
KTPlatform::KTVersionRecord RegisteredVersion() {
  const KTShapeVersionRecord v = KTShapeVersion();
  return {v.family, v.library, v.release};
}

// Registered when the shared library is loaded.
const bool registered = (KTPlatform::KTRegisterVersion(&RegisteredVersion), true);

} // namespace
} // namespace KTShape
