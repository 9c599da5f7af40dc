// Shared pieces of the ktshape subcommands: option parsing, help text, and
// the error handler that turns library reports into stderr lines.
#pragma once

#include "platform/system/Throw.h"

#include <map>
#include <string>
#include <vector>

namespace KTShapeTool {

/// Exit codes of the tool.
constexpr int exitOk = 0;
constexpr int exitFailure = 1; // the job ran but could not finish (e.g. a write failed)
constexpr int exitUsage = 2;   // bad usage or unreadable input

/// One option a subcommand accepts.
struct OptionSpec {
  std::string name;     ///< "--in"
  std::string argument; ///< "FILE"; empty for a flag
  std::string help;
  bool repeatable = false;
};

/// A subcommand: name, one-line summary, options, and its entry point.
struct Command {
  std::string name;
  std::string summary;
  std::vector<OptionSpec> options;
  int (*run)(const class Arguments& args);
};

/// Parsed arguments of one subcommand.
class Arguments {
public:
  /// Parses argv after the subcommand name. On a usage error, fills `error`
  /// with one line and returns false.
  bool Parse(const Command& command, const std::vector<std::string>& argv, std::string& error);
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  /// The (last) value of an option, or fallback.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> GetAll(const std::string& name) const;
  /// Every option given, by name, with its values in order.
  const std::map<std::string, std::vector<std::string>>& All() const { return values_; }

private:
  std::map<std::string, std::vector<std::string>> values_;
};

/// Appends --quiet (with what it silences) and --help, which every command takes.
void AddStandardOptions(Command& command, const std::string& quietHelp);

/// The help text of a subcommand.
std::string CommandHelp(const Command& command);

/// Prints "ktshape <command>: message" on stderr.
void PrintError(const std::string& command, const std::string& message);

/// Collects library reports while it lives instead of printing them, so a
/// command can fold them into its own one-line message.
class CollectedReports : public KTSystem::KTErrorHandlerBase {
public:
  CollectedReports();
  ~CollectedReports() override;
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override;
  /// The reports so far on one line, separated by "; ".
  std::string Joined() const;

private:
  std::vector<std::string> messages_;
  KTSystem::KTErrorHandlerBase* previous_;
};

/// The fit molecules a command had to skip, with why, and the closing lines
/// every fit-reading command prints.
class SkipLog {
public:
  /// Records one skipped molecule: its title, its record number and file, why.
  void Add(const std::string& title, unsigned long long record, const std::string& file, const std::string& why);
  std::size_t Size() const { return lines_.size(); }
  /// The one-line failure when nothing could be done: what, then the first
  /// reason and how many more there were.
  std::string NothingDone(const std::string& what) const;
  /// Unless quiet: one stderr line per skipped molecule and a summary
  /// ("N <done>; U unreadable records and S molecules skipped").
  void Report(const std::string& command, bool quiet, unsigned long count, const std::string& done,
              unsigned long long unreadable) const;

private:
  std::vector<std::string> lines_;
};

/// Installs the handler that prints library reports on stderr as
/// "ktshape: warning: ..." and counts errors. With quiet, warnings are hidden.
void InstallReportHandler(bool quiet);
/// Number of error-level reports seen since the handler was installed.
unsigned ReportedErrors();

} // namespace KTShapeTool
