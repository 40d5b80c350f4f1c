// The valcor program: command-line tools over project blocks.
#include <CLI/CLI.hpp>
#include <iostream>

#include "ops/registry.h"
#include "runtime/runtime.h"
#include "shell/player.h"
#include "shell/startup.h"
#include "tools/command_line.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Valcor: a real-time procedural audiovisual player.", "valcor"};
  app.require_subcommand(1);
  app.set_version_flag("--version", valcor::versionText());
  std::vector<valcor::Command> commands;
  valcor::addPlayCommand(app, commands);
  for (valcor::AddCommand add : valcor::commandTable()) add(app, commands);
  // `valcor`, `valcor FILE` and `valcor --windowed` play.
  std::vector<const char*> arguments = valcor::playByDefault(argc, argv, app);
  argc = int(arguments.size());
  argv = const_cast<char**>(arguments.data());

  int parsed = valcor::parseCommandLine(app, argc, argv, std::cout, std::cerr);
  if (parsed >= 0) return parsed;

  valcor::startUp();
  int code = 0;
  for (const valcor::Command& command : commands)
    if (command.subcommand->parsed()) code = valcor::runCommand(command, std::cerr);
  // Operators and songs go before the exit list, as at the end of playback.
  valcor::destroyAll();
  valcor::runExitList();
  return code;
}
