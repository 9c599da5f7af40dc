/*
 * Checks the KTThrow reporting functions through a KTTest::CapturedReports, which the last test
 * shows is the installed error handler while it lives. The tests cover printf-style formatting,
 * the level each report carries, the level threshold, long messages, once-only warnings from many
 * threads, and the default handler coming back when null is set.
 */
#include "TestSupport.h"

#include "platform/system/Throw.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using KTSystem::KTErrorLevel::Level;
namespace KTThrow = KTSystem::KTThrow;

TEST(KTThrow, FormatsAndRoutesEveryLevelToTheHandler) {
  KTTest::CapturedReports reports;
  KTThrow::Error("bad value %d in %s", 7, "file.sdf");
  KTThrow::Warning("%.2f", 1.5);
  KTThrow::Info("info");
  // Debug still reaches the handler at the threshold in force here, which makes four reports.
  KTThrow::Debug("debug %s", "");
  ASSERT_EQ(reports.Reports().size(), 4u);
  EXPECT_EQ(reports.Reports()[0].message, "bad value 7 in file.sdf");
  EXPECT_EQ(reports.Reports()[0].level, KTSystem::KTErrorLevel::Error);
  EXPECT_EQ(reports.Reports()[1].message, "1.50");
  EXPECT_EQ(reports.Reports()[3].level, KTSystem::KTErrorLevel::Debug);
}

TEST(KTThrow, LevelThresholdDropsDetail) {
  KTTest::CapturedReports reports;
  // A Warning threshold passes Warning and Error and drops Info and Debug, so two of the four
  // calls arrive.
  KTSystem::KTSetErrorLevel(KTSystem::KTErrorLevel::Warning);
  KTThrow::Info("hidden");
  KTThrow::Debug("hidden");
  KTThrow::Warning("shown");
  KTThrow::Error("shown");
  EXPECT_EQ(reports.Reports().size(), 2u);
  EXPECT_FALSE(reports.Contains("hidden"));
}

TEST(KTThrow, LongMessagesAreNotCut) {
  KTTest::CapturedReports reports;
  const std::string long_text(10000, 'x');
  // There are 10000 'x' characters plus the literal '|', which makes 10001; the trailing '|' shows
  // that formatting carried on past the long argument.
  KTThrow::Warning("%s|", long_text.c_str());
  ASSERT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(reports.Reports()[0].message.size(), 10001u);
}

TEST(KTThrow, WarningOnceWarnsOncePerFormatEvenFromManyThreads) {
  KTTest::CapturedReports reports;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      // The format string, not the formatted text, decides once-ness: 800 calls with differing i
      // give one report, and the other format below gives the second.
      for (int i = 0; i < 100; ++i)
        KTThrow::WarningOnce("ThrowTestOnce has been deprecated (%d)", i);
    });
  for (auto& t : threads)
    t.join();
  KTThrow::WarningOnce("ThrowTestOnce another notice");
  EXPECT_EQ(reports.Reports().size(), 2u) << reports.All();
}

TEST(KTThrow, NullHandlerRestoresDefault) {
  KTTest::CapturedReports reports;
  // Setting null returns the handler in place, which is the captured one, and a default handler
  // takes over.
  KTSystem::KTErrorHandlerBase* mine = KTSystem::KTSetErrorHandler(nullptr);
  EXPECT_EQ(mine, &reports);
  EXPECT_NE(KTSystem::KTGetErrorHandler(), nullptr);
  // Puts the captured reports back before they go out of scope.
  KTSystem::KTSetErrorHandler(&reports);
}
