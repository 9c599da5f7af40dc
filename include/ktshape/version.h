// Which build of the library is loaded: version, release, architecture and
// platform strings. The strings are static and owned by the library.
#pragma once

#include <string>

namespace KTShape {

/// Build date as YYYYMMDD.
unsigned KTShapeGetVersion();
/// Release string of this build (the debug form in a debug build).
const char* KTShapeGetRelease();
const char* KTShapeGetNonDebugRelease();
const char* KTShapeGetDebugRelease();
const char* KTShapeGetArch();
const char* KTShapeGetPlatform();
const char* KTShapeGetConfigureArgs();

/// The record registered with the platform's version registry at load time.
struct KTShapeVersionRecord {
  std::string family;
  std::string library;
  std::string release;
};
KTShapeVersionRecord KTShapeVersion();

} // namespace KTShape
