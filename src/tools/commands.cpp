/*
 * Keeps the functions that add subcommands in one static vector, built on the first call and
 * handed out by reference from then on.
 */
#include "tools/commands.h"

namespace valcor {

const std::vector<AddCommand>& commandTable() {
  static const std::vector<AddCommand> table = {
      addDumpCommand,
      addAudioCommand,
      addBitmapCommand,
      addMeshCommand,
      addGfxCheckCommand,
      addCompileCommand,
      addDecompileCommand,
      addCheckCommand,
      addTypesCommand,
      addRenderCommand,
      addJoinCommand,
      addFrameCommand,
      addSceneCommand,
  };
  return table;
}

}  // namespace valcor
