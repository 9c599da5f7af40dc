/*
 * Routes every KTThrow report through one process-wide handler and level, both held in atomics so
 * that setting and reading them needs no lock. A report above the current level is dropped before
 * its text is formatted. Otherwise KTVFormat builds the message and the current handler receives
 * it. The built-in handler writes "Level: message" lines to standard error, and it comes back
 * whenever a null handler is installed.
 */
#include "platform/system/Throw.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace KTSystem {

namespace {

// Any value other than the first three levels, Debug included, is named "Debug".
const char* LevelName(KTErrorLevel::Level level) {
  switch (level) {
  case KTErrorLevel::Error: return "Error";
  case KTErrorLevel::Warning: return "Warning";
  case KTErrorLevel::Info: return "Info";
  default: return "Debug";
  }
}

class StderrHandler : public KTErrorHandlerBase {
public:
  void Handle(KTErrorLevel::Level level, const std::string& message) override {
    std::fprintf(stderr, "%s: %s\n", LevelName(level), message.c_str());
  }
};

StderrHandler defaultHandler;
// Starts at the static default and null is swapped for it on every set, so Report can call through
// the pointer without a check.
std::atomic<KTErrorHandlerBase*> currentHandler{&defaultHandler};
std::atomic<unsigned> currentLevel{KTErrorLevel::Warning};

} // namespace

KTErrorHandlerBase* KTSetErrorHandler(KTErrorHandlerBase* handler) {
  return currentHandler.exchange(handler ? handler : &defaultHandler);
}

KTErrorHandlerBase* KTGetErrorHandler() { return currentHandler.load(); }

void KTSetErrorLevel(KTErrorLevel::Level level) { currentLevel = level; }

KTErrorLevel::Level KTGetErrorLevel() {
  return static_cast<KTErrorLevel::Level>(currentLevel.load());
}

std::string KTVFormat(const char* format, va_list args) {
  // vsnprintf consumes a va_list, so the sizing pass uses a copy and the original stays usable for
  // the write.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (negative n) or an empty message gives an empty string.
  if (n <= 0)
    return std::string();
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string KTFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = KTVFormat(format, args);
  va_end(args);
  return s;
}

namespace KTThrow {

void Report(KTErrorLevel::Level level, const char* format, va_list args) {
  // Levels count up toward more detail, so with the level at Warning (1), Info (2) and Debug (3)
  // are dropped here.
  if (level > KTGetErrorLevel())
    return;
  currentHandler.load()->Handle(level, KTVFormat(format, args));
}

#define KT_DEFINE_REPORT(name, level)                                                     \
  void name(const char* format, ...) {                                                    \
    va_list args;                                                                         \
    va_start(args, format);                                                               \
    Report(level, format, args);                                                          \
    va_end(args);                                                                         \
  }

KT_DEFINE_REPORT(Error, KTErrorLevel::Error)
KT_DEFINE_REPORT(Warning, KTErrorLevel::Warning)
KT_DEFINE_REPORT(Info, KTErrorLevel::Info)
KT_DEFINE_REPORT(Debug, KTErrorLevel::Debug)
#undef KT_DEFINE_REPORT

void WarningOnce(const char* format, ...) {
  static std::mutex mutex;
  static std::set<std::string> shown;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The key is the format string, not the formatted text, so one format with different arguments
    // shows once. The format is recorded even when the level drops the warning. The lock covers
    // only the set, and the report runs outside it.
    if (!shown.insert(format).second)
      return;
  }
  va_list args;
  va_start(args, format);
  Report(KTErrorLevel::Warning, format, args);
  va_end(args);
}

} // namespace KTThrow
} // namespace KTSystem
