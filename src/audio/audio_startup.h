// What start-up needs from the audio layer: the operator types, the loader's
// song-data handler and the functions behind the sequencer's audio interface.
#pragma once

#include "audio/audio_effects.h"
#include "audio/song.h"
#include "audio/synthesizer.h"
