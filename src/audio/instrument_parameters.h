// The 99 parameters of a synthesizer instrument: the name the project
// language gives each and one line on what it does. Index i is parameter i
// of the song data (each a stored byte x 0.01).
#pragma once

#include <cstdint>

namespace valcor {

struct InstrumentParameterSpec {
  const char* name;
  const char* meaning;
};

inline constexpr int32_t InstrumentParameterCount = 99;
extern const InstrumentParameterSpec InstrumentParameters[InstrumentParameterCount];

}  // namespace valcor
