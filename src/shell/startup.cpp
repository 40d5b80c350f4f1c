#include "shell/startup.h"

#include "audio/audio_startup.h"
#include "bitmap/bitmap_operators.h"
#include "effects/effect_operator.h"
#include "mesh/fluid_operators.h"
#include "mesh/mesh_operators.h"
#include "render/model_operators.h"
#include "sequencer/entry_operators.h"
#include "sequencer/path_operators.h"
#include "sequencer/sequencer_operator.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {
// The sequencer reaches the program's synthesizer through this table; the
// synthesizer itself is made on first use, without a sound device.
void connectSequencerAudio() {
  static const SequencerAudio audio{selectSongByName, setProgramEffectTree, lockAudio, unlockAudio};
  setSequencerAudio(&audio);
}

// Explicit order: nothing relies on the order in which C++ runs the static
// constructors of different files.
const StaticInitialiser StartupTable[] = {
    registerAudioEffectOperators,
    registerSongDataHandler,
    connectSequencerAudio,
    registerBitmapOperators,
    registerSequencerOperator,
    registerPathOperators,
    connectPathSampling,
    registerMeshOperators,
    registerTextAndFluidOperators,
    registerRenderOperators,
    connectRenderDevice,
    registerEffectOperators,
    registerEntryOperators,
};
}  // namespace

void startUp() {
  static bool done = false;
  if (done) return;
  done = true;
  runStaticInitialisers(StartupTable, sizeof(StartupTable) / sizeof(StartupTable[0]));
}

}  // namespace valcor
