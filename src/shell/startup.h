// The ordered table of start-up functions every run of the program begins with.
#pragma once

namespace valcor {

// Runs the static initialisers once per process: operator types, and the
// hooks between subsystems, each wired by its own entry.
void startUp();

}  // namespace valcor
