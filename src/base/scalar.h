// Scalar functions and the seeded pseudo-random generator whose sequence is
// part of the generated content.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace valcor {

// The float nearest 0.000001, used as the "near zero" threshold throughout.
inline constexpr float NearZero = 1e-6f;

float abs(float x);
inline bool isNearZero(float x) { return std::fabs(x) < NearZero; }
float sin(float x);
float cos(float x);
float tan(float x);
float cot(float x);
float sqrt(float x);
float fmod(float x, float y);
float atan2(float y, float x);
float acos(float x);
float sinh(float x);
float pow(float x, float y);
float degToRad(float degrees);

// Nearest integer, ties to even; INT32_MIN (the processor's "integer
// indefinite") for NaN and values outside the int32 range. One conversion
// instruction where SSE2 exists: the library's rounding functions save and
// restore the floating-point environment on every call.
int32_t roundToIntPortable(double x);
inline int32_t roundToInt(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return roundToIntPortable(x);
#endif
}
inline int32_t roundToInt(float x) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return roundToIntPortable(double(x));
#endif
}

// Park-Miller minimal standard generator. The state is per thread, so every
// thread sees exactly the documented sequence after seeding.
void seedRandom(int32_t n);
// The next state, in 1 ... 2^31 - 2.
uint32_t random();
// random() x 2^-31, kept strictly inside (0, 1).
float randomFloat();
uint32_t randomState();

}  // namespace valcor
