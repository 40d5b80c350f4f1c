/*
 * Converts float channels to 16-bit integers and back. On the way in, values are scaled, rounded
 * and clamped before they are narrowed, so 1.5 gives 65535 and -0.2 gives 0.
 */
#include "base/color.h"

#include "base/scalar.h"

namespace valcor {

namespace {

// The products are exact in double, so only roundToInt rounds.
int32_t saturate(int32_t v, int32_t top) { return v < 0 ? 0 : v > top ? top : v; }

uint16_t fromUnit16(float f) { return uint16_t(saturate(roundToInt(double(f) * 65535.0), 65535)); }

// Clamping to 255 first keeps the product within 16 bits: 0.2 gives 51, then 51 x 257 = 13107.
uint16_t fromUnit8(float f) { return uint16_t(saturate(roundToInt(double(f) * 255.0), 255) * 257); }

}  // namespace

Color Color::fromFloats(float r, float g, float b, float a) {
  return {fromUnit16(r), fromUnit16(g), fromUnit16(b), fromUnit16(a)};
}

Color Color::fromVector4(const Vector4& v) { return {fromUnit8(v.x), fromUnit8(v.y), fromUnit8(v.z), fromUnit8(v.w)}; }

Vector4 Color::toFloats() const {
  return {float(r) * ColorChannelScale, float(g) * ColorChannelScale, float(b) * ColorChannelScale,
          float(a) * ColorChannelScale};
}

}  // namespace valcor
