// Scalar functions and the seeded pseudo-random generator whose sequence is
// part of the generated content.
#pragma once

#include <cstdint>

namespace valcor {

// The float nearest 0.000001, used as the "near zero" threshold throughout.
inline constexpr float NearZero = 1e-6f;

float abs(float x);
bool isNearZero(float x);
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

// Nearest integer, ties to even.
int32_t roundToInt(float x);
int32_t roundToInt(double x);

// Park-Miller minimal standard generator. The state is per thread, so every
// thread sees exactly the documented sequence after seeding.
void seedRandom(int32_t n);
// The next state, in 1 ... 2^31 - 2.
uint32_t random();
// random() x 2^-31, kept strictly inside (0, 1).
float randomFloat();
uint32_t randomState();

}  // namespace valcor
