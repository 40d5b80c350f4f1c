// `valcor` / `valcor play [FILE]`: the player. Start-up, the setup dialog,
// generation with loading frames, the paced main loop with sound, shutdown.
#pragma once

#include <vector>

#include "shell/player_options.h"
#include "tools/commands.h"

namespace valcor {

// What --version prints.
inline const char* versionText() { return "valcor 3.0.0"; }

// Exit codes: 0 for a normal end, Escape, the close box and a cancelled
// dialog; 1 when something fails (no display, the device, the project).
int runPlayer(const PlayerOptions& options);

// Adds `play`, which is also what runs when no subcommand is named.
void addPlayCommand(CLI::App& app, std::vector<Command>& commands);

// Inserts "play" after the program's own options when nothing follows them,
// or when the next argument is one of play's options or an existing file, so
// that `valcor`, `valcor FILE` and `valcor --windowed` all play; anything
// else (a misspelt subcommand) is left for the parser to report. Returns the
// arguments to parse.
std::vector<const char*> playByDefault(int argc, char** argv, const CLI::App& app);

}  // namespace valcor
