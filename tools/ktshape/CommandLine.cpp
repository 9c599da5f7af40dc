/*
 * Parses a subcommand's arguments against its OptionSpec list, formats its help text, and routes
 * library reports. A file-static ReportHandler, installed by InstallReportHandler, prints each
 * report on one stderr line and counts errors. CollectedReports instead gathers warnings and
 * errors while it lives and reinstalls the previous handler when destroyed. SkipLog accumulates
 * one line per skipped molecule for a command's closing summary or its nothing-done failure.
 */
#include "CommandLine.h"

#include "platform/system/Throw.h"

#include <atomic>
#include <cstdio>

namespace KTShapeTool {

namespace {

// A linear scan that returns the first match, or nullptr for a name the command does not declare.
const OptionSpec* FindOption(const Command& command, const std::string& name) {
  for (const OptionSpec& o : command.options)
    if (o.name == name)
      return &o;
  return nullptr;
}

// Library messages may span lines; the tool prints each report on one.
std::string OneLine(const std::string& message) {
  std::string line;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ')
        line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

class ReportHandler : public KTSystem::KTErrorHandlerBase {
public:
  // Errors are printed and counted; warnings are hidden under quiet; any other level that gets
  // past the threshold is printed as "info", even under quiet.
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override {
    const char* kind = "error";
    switch (level) {
    case KTSystem::KTErrorLevel::Error: ++errors; break;
    case KTSystem::KTErrorLevel::Warning:
      if (quiet)
        return;
      kind = "warning";
      break;
    default: kind = "info"; break;
    }
    std::fprintf(stderr, "ktshape: %s: %s\n", kind, OneLine(message).c_str());
  }
  bool quiet = false;
  // Atomic because reports may arrive from several threads at once.
  std::atomic<unsigned> errors{0};
};

// A single file-static handler whose address is installed, so it outlives every report.
ReportHandler handler;

} // namespace

bool Arguments::Parse(const Command& command, const std::vector<std::string>& argv, std::string& error) {
  values_.clear();
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string name = argv[i];
    std::string value;
    bool inlineValue = false;
    const std::size_t eq = name.find('=');
    // Only "--name=value" is split, at the first '=': "--out=a=b.sdf" gives name "--out" and value
    // "a=b.sdf".
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const OptionSpec* spec = FindOption(command, name);
    if (spec == nullptr) {
      // Any token starting with '-' is an unknown option; anything else is a positional argument,
      // and none are accepted.
      error = name.compare(0, 1, "-") == 0 ? "unknown option " + name
                                           : "unexpected argument \"" + name + "\"";
      return false;
    }
    if (spec->argument.empty()) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      // A trailing "--in" gives "--in needs a value (FILE)"; otherwise the next token is taken
      // even if it starts with "--".
      if (i + 1 >= argv.size()) {
        error = name + " needs a value (" + spec->argument + ")";
        return false;
      }
      value = argv[++i];
    }
    // A flag given twice is refused as well; a flag's stored value is "".
    if (!spec->repeatable && values_.count(name)) {
      error = name + " given more than once";
      return false;
    }
    values_[name].push_back(value);
  }
  return true;
}

std::string Arguments::Get(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  // A flag given without a value yields its stored "", not the fallback.
  return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> Arguments::GetAll(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

void AddStandardOptions(Command& command, const std::string& quietHelp) {
  command.options.push_back({"--quiet", "", quietHelp});
  command.options.push_back({"--help", "", "show this help"});
}

std::string CommandHelp(const Command& command) {
  std::string text = "usage: ktshape " + command.name + " [options]\n\n" + command.summary + "\n\noptions:\n";
  for (const OptionSpec& o : command.options) {
    std::string head = "  " + o.name + (o.argument.empty() ? "" : " " + o.argument);
    // Names are padded to column 28: "  --in FILE" (11 characters) gets 17 spaces; a longer head
    // takes its own line and the help text is indented on the next.
    if (head.size() < 28)
      head.resize(28, ' ');
    else
      head += "\n" + std::string(28, ' ');
    text += head + o.help + "\n";
  }
  return text;
}

void SkipLog::Add(const std::string& title, unsigned long long record, const std::string& file,
                  const std::string& why) {
  lines_.push_back("skipped \"" + title + "\" (record " + std::to_string(record) + " of " + file + "): " + why);
}

std::string SkipLog::NothingDone(const std::string& what) const {
  if (lines_.empty())
    return what;
  // With three lines, the first is followed by " (and 2 more)".
  return what + ": " + lines_.front() +
         (lines_.size() > 1 ? " (and " + std::to_string(lines_.size() - 1) + " more)" : "");
}

void SkipLog::Report(const std::string& command, bool quiet, unsigned long count, const std::string& done,
                     unsigned long long unreadable) const {
  if (quiet)
    return;
  for (const std::string& line : lines_)
    PrintError(command, line);
  // The summary appears only when something was skipped or unreadable.
  if (!lines_.empty() || unreadable > 0)
    std::fprintf(stderr, "ktshape %s: %lu %s; %llu unreadable records and %zu molecules skipped\n",
                 command.c_str(), count, done.c_str(), unreadable, lines_.size());
}

void PrintError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ktshape %s: %s\n", command.c_str(), message.c_str());
}

// Installs itself and remembers the previous handler for the destructor, so instances must be
// destroyed in reverse order of creation.
CollectedReports::CollectedReports() : previous_(KTSystem::KTSetErrorHandler(this)) {}
CollectedReports::~CollectedReports() { KTSystem::KTSetErrorHandler(previous_); }

void CollectedReports::Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) {
  // Keeps Warning and any level ordered before it, such as Error, and drops the more detailed
  // levels.
  if (level <= KTSystem::KTErrorLevel::Warning)
    messages_.push_back(OneLine(message));
}

std::string CollectedReports::Joined() const {
  std::string text;
  for (const std::string& m : messages_)
    text += (text.empty() ? "" : "; ") + m;
  return text;
}

void InstallReportHandler(bool quiet) {
  handler.quiet = quiet;
  // Resets the count, so ReportedErrors counts only since this call.
  handler.errors = 0;
  KTSystem::KTSetErrorHandler(&handler);
}

unsigned ReportedErrors() { return handler.errors; }

} // namespace KTShapeTool
