// ktshape: compare, overlay and screen molecules by shape and colour.

#include "Commands.h"

#include "ktshape/version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the command table on each call; its order sets the usage listing and the order in which
// main matches argv[1].
std::vector<const KTShapeTool::Command*> AllCommands() { return {&KTShapeTool::ScoreCommand(), &KTShapeTool::OverlayCommand(), &KTShapeTool::ScreenCommand(), &KTShapeTool::FeaturesCommand(), &KTShapeTool::QueryCommand(), &KTShapeTool::PropertiesCommand(), &KTShapeTool::ClusterCommand(), &KTShapeTool::PrepareCommand(), &KTShapeTool::MergeCommand()}; }

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: ktshape COMMAND [options]\n\ncommands:\n");
  for (const KTShapeTool::Command* c : AllCommands()) {
    // Only a summary's first line is listed; without a newline, find gives npos and substr keeps
    // the whole summary.
    const std::string summary = c->summary.substr(0, c->summary.find('\n'));
    std::fprintf(out, "  %-10s %s\n", c->name.c_str(), summary.c_str());
  }
  std::fprintf(out, "\nktshape COMMAND --help describes the options of a command; ktshape --version prints "
                    "the library release.\n");
}

} // namespace

int main(int argc, char** argv) {
  using namespace KTShapeTool;
  if (argc < 2) {
    PrintUsage(stderr);
    return exitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return exitOk;
  }
  if (name == "--version") {
    std::printf("ktshape %s (%s, %u)\n", KTShape::KTShapeGetRelease(), KTShape::KTShapeGetArch(),
                KTShape::KTShapeGetVersion());
    return exitOk;
  }
  for (const Command* command : AllCommands()) {
    if (command->name != name)
      continue;
    // The command's options start after its name, so argv[0] and argv[1] are skipped; with exactly
    // two arguments rest is empty.
    const std::vector<std::string> rest(argv + 2, argv + argc);
    Arguments args;
    std::string error;
    if (!args.Parse(*command, rest, error)) {
      PrintError(name, error + " (see ktshape " + name + " --help)");
      return exitUsage;
    }
    // Help is checked only after parsing succeeds, so a bad option beside --help still exits with
    // exitUsage.
    if (args.Has("--help")) {
      std::fputs(CommandHelp(*command).c_str(), stdout);
      return exitOk;
    }
    // Installed before run so the command's reports follow --quiet.
    InstallReportHandler(args.Has("--quiet"));
    return command->run(args);
  }
  // Reached only when no command name matched.
  std::fprintf(stderr, "ktshape: unknown command \"%s\" (see ktshape --help)\n", name.c_str());
  return exitUsage;
}
