// The subcommands of the valcor program. Each tool adds its own subcommand to
// the command line and says what to run when it was chosen.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace valcor {

struct Command {
  CLI::App* subcommand;
  std::function<int()> run;
};

using AddCommand = void (*)(CLI::App& app, std::vector<Command>& commands);

void addDumpCommand(CLI::App& app, std::vector<Command>& commands);
void addAudioCommand(CLI::App& app, std::vector<Command>& commands);
void addBitmapCommand(CLI::App& app, std::vector<Command>& commands);
void addMeshCommand(CLI::App& app, std::vector<Command>& commands);
void addGfxCheckCommand(CLI::App& app, std::vector<Command>& commands);
void addCompileCommand(CLI::App& app, std::vector<Command>& commands);
void addDecompileCommand(CLI::App& app, std::vector<Command>& commands);
void addCheckCommand(CLI::App& app, std::vector<Command>& commands);
void addTypesCommand(CLI::App& app, std::vector<Command>& commands);
void addRenderCommand(CLI::App& app, std::vector<Command>& commands);
void addFrameCommand(CLI::App& app, std::vector<Command>& commands);
void addSceneCommand(CLI::App& app, std::vector<Command>& commands);
void addJoinCommand(CLI::App& app, std::vector<Command>& commands);

// Every subcommand, in the order --help lists them.
const std::vector<AddCommand>& commandTable();

}  // namespace valcor
