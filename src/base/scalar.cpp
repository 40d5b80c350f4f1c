#include "base/scalar.h"

#include <climits>
#include <cmath>

namespace valcor {

namespace {
thread_local uint32_t generatorState = 1;
}

// Intermediates are computed in double and rounded once to float, which
// matches the extended-precision evaluation the content was designed with.
float abs(float x) { return std::fabs(x); }
float sin(float x) { return float(std::sin(double(x))); }
float cos(float x) { return float(std::cos(double(x))); }
float tan(float x) { return float(std::tan(double(x))); }
float cot(float x) { return float(1.0 / std::tan(double(x))); }
float sqrt(float x) { return float(std::sqrt(double(x))); }
float fmod(float x, float y) { return float(std::fmod(double(x), double(y))); }
float atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }

float acos(float x) {
  double d = x;
  return float(std::atan2(std::sqrt(1.0 - d * d), d));
}

float sinh(float x) {
  double d = x;
  return float((std::exp(d) - std::exp(-d)) * 0.5);
}

float pow(float x, float y) {
  if (x == 0.0f) return 0.0f;
  // 2^(y * log2 x); exp2 already gives 0 below the smallest exponent and
  // infinity above the largest.
  return float(std::exp2(double(y) * std::log2(double(x))));
}

float degToRad(float degrees) {
  return float(double(degrees) * double(0.0027777778f) * double(6.2831855f));
}

int32_t roundToIntPortable(double x) {
  double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return int32_t(r);
}

// The state is n + 1 (wrapping, so n = -1 gives 0), reduced into the
// generator's range 1 ... 2^31 - 2. Reduction does not change the sequence,
// since random() works modulo 2^31 - 1; a state that is a multiple of the
// modulus (n = -1, -3, 2^31 - 2) would repeat forever and becomes 1 instead.
void seedRandom(int32_t n) {
  uint32_t state = (uint32_t(n) + 1u) % 0x7FFFFFFFu;
  generatorState = state == 0 ? 1u : state;
}

uint32_t random() {
  uint32_t state = generatorState;
  uint32_t lo = 16807u * (state & 0xFFFFu);
  uint32_t hi = 16807u * (state >> 16);
  uint32_t x = lo + ((hi & 0x7FFFu) << 16) + (hi >> 15);
  x = (x & 0x7FFFFFFFu) + (x >> 31);
  generatorState = x;
  return x;
}

// The largest states round up to 1.0f; they are held just below 1 so that the
// result stays in (0, 1) and scaled indices stay in range.
float randomFloat() {
  float f = float(double(random()) * (1.0 / 2147483648.0));
  return f < 1.0f ? f : 0x1.fffffep-1f;
}

uint32_t randomState() { return generatorState; }

}  // namespace valcor
