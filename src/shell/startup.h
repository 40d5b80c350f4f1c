// The ordered table of start-up functions every run of the program begins with.
#pragma once

namespace valcor {

// Runs the static initialisers once per process: operator types, global
// hooks between subsystems.
void startUp();

}  // namespace valcor
