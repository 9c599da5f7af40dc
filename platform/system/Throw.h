// Error reporting of the platform layer.
//
// Library code reports every problem with one KTThrow call and then answers
// with false, 0 or an empty result; it never throws for bad input. What is
// shown, and where, is decided by the installed handler: the default writes
// "Warning: message" lines to standard error; tests install a capturing
// handler; the command-line tool installs one that prints errors and
// warnings and hides information unless asked.
#pragma once

#include <cstdarg>
#include <string>

namespace KTSystem {

/// Severity of a report, most severe first.
namespace KTErrorLevel {
enum Level : unsigned { Error = 0, Warning = 1, Info = 2, Debug = 3 };
}

/// Receives every report. Install one with KTSetErrorHandler.
class KTErrorHandlerBase {
public:
  virtual ~KTErrorHandlerBase() = default;
  /// Called once per report with the formatted text (no trailing newline added).
  virtual void Handle(KTErrorLevel::Level level, const std::string& message) = 0;
};

/// Installs a handler (not owned; it must outlive its use) and returns the
/// previous one. Passing nullptr restores the default handler.
KTErrorHandlerBase* KTSetErrorHandler(KTErrorHandlerBase* handler);
KTErrorHandlerBase* KTGetErrorHandler();

/// Reports below this level of detail are dropped before formatting
/// (default: Warning, so Info and Debug are silent).
void KTSetErrorLevel(KTErrorLevel::Level level);
KTErrorLevel::Level KTGetErrorLevel();

namespace KTThrow {
/// printf-style reports; the library continues after each call.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2), cold));
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2), cold));
void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// A warning shown at most once per process for each distinct format string
/// (used for deprecation notices). Safe under concurrent first use.
void WarningOnce(const char* format, ...) __attribute__((format(printf, 1, 2), cold));
/// The same for one level, with an explicit argument list.
void Report(KTErrorLevel::Level level, const char* format, va_list args);
} // namespace KTThrow

/// printf into a std::string.
std::string KTFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string KTVFormat(const char* format, va_list args);

} // namespace KTSystem
