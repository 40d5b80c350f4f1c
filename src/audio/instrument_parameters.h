// The 99 parameters of a synthesizer instrument: the name the project
// language gives each and one line on what it does. Index i is parameter i
// of the song data (each a stored byte x 0.01).
#pragma once

#include <cstdint>

#include "audio/instrument.h"

namespace valcor {

struct InstrumentParameterEntry {
  const char* name;
  const char* meaning;
};

extern const InstrumentParameterEntry InstrumentParameters[InstrumentParameterCount];

}  // namespace valcor
