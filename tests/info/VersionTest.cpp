/*
 * Checks that the KTShape version queries return the fixed build values and that the release
 * string is either the debug or the non-debug form. It also checks that the library's version
 * record appears among the versions registered with the platform at load.
 */
#include "ktshape/version.h"
#include "platform/platform/Version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KTShapeVersion, ReportsTheBuildAndIsRegisteredAtLoad) {
  EXPECT_EQ(KTShape::KTShapeGetVersion(), 20210309u);
  EXPECT_STREQ(KTShape::KTShapeGetNonDebugRelease(), "3.4.1.2");
  EXPECT_STREQ(KTShape::KTShapeGetDebugRelease(), "3.4.1.2 debug");
  const char* release = KTShape::KTShapeGetRelease();
  // The release in use depends on the build, so either form passes.
  EXPECT_TRUE(std::strcmp(release, "3.4.1.2") == 0 || std::strcmp(release, "3.4.1.2 debug") == 0);
  EXPECT_STREQ(KTShape::KTShapeGetArch(), "linux-x64");
  EXPECT_STREQ(KTShape::KTShapeGetPlatform(), "linux-g++4.x-x64");
  EXPECT_STREQ(KTShape::KTShapeGetConfigureArgs(), "RELEASE");

  const KTShape::KTShapeVersionRecord record = KTShape::KTShapeVersion();
  EXPECT_EQ(record.family, "kttoolkit");
  EXPECT_EQ(record.library, "KTShape");
  EXPECT_EQ(record.release, release);

  bool found = false;
  // Passes if any registered record names KTShape with the same release string.
  for (const auto& r : KTPlatform::KTGetRegisteredVersions())
    found = found || (r.library == "KTShape" && r.release == release);
  EXPECT_TRUE(found);
}
