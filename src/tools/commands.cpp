#include "tools/commands.h"

namespace valcor {

const std::vector<AddCommand>& commandTable() {
  static const std::vector<AddCommand> table = {
      addDumpCommand,
      addAudioCommand,
      addBitmapCommand,
      addMeshCommand,
      addGfxCheckCommand,
      addTypesCommand,
      addRenderCommand,
      addFrameCommand,
      addSceneCommand,
  };
  return table;
}

}  // namespace valcor
