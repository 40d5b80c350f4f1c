#include "shell/startup.h"

#include "mesh/mesh_operators.h"
#include "sequencer/path_operators.h"
#include "sequencer/sequencer_operator.h"
#include "shell/runtime.h"

namespace valcor {

namespace {
// Explicit order: nothing relies on the order in which C++ runs the static
// constructors of different files.
const StaticInitialiser StartupTable[] = {
    registerSequencerOperator,
    registerPathOperators,
    registerMeshOperators,
};
}  // namespace

void startUp() {
  static bool done = false;
  if (done) return;
  done = true;
  runStaticInitialisers(StartupTable, sizeof(StartupTable) / sizeof(StartupTable[0]));
}

}  // namespace valcor
