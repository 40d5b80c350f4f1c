// Patches and songs shared by the audio tests.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/instrument.h"
#include "audio/song.h"

namespace valcor::test {

// Parameter bytes (value x 100) of a plain patch: a linear triangle wave at
// unity level, centred, 16 voices, no noise, no filters, no modulation.
inline std::vector<uint8_t> plainPatchBytes() {
  std::vector<uint8_t> b(99, 0);
  b[0] = 0;    // one interior breakpoint
  b[1] = 50;   // at x 0.5
  b[2] = 100;  // y 1
  b[3] = 50;   // linear segment to it
  b[13] = 50;  // linear last segment
  b[14] = 100;
  b[16] = 50;
  b[18] = 100;
  b[24] = 50;
  b[25] = 50;
  b[37] = 100;
  b[98] = 50;
  return b;
}

inline void applyBytes(Instrument& instrument, const std::vector<uint8_t>& bytes) {
  for (int i = 0; i < InstrumentParameterCount; ++i) instrument.setParameter(i, float(double(bytes[size_t(i)]) * double(0.01f)));
}

// Envelope 1 on the oscillator level with amount 1 (a = 0.55).
inline void addLevelEnvelope(std::vector<uint8_t>& b) {
  b[68] = 33;  // source round(0.33 x 9) = 3
  b[69] = 55;
  b[70] = 36;  // destination round(0.36 x 25) = 9
}

inline bool anyNonZero(const std::vector<float>& v) {
  for (float x : v)
    if (x != 0.0f) return true;
  return false;
}

}  // namespace valcor::test
