// Colours with four unsigned 16-bit channels (0 ... 65535). Conversions from
// 8-bit values replicate the byte (x 257) so that 255 maps to 65535; the
// device sees 32-bit ARGB built from the high bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/vector.h"

namespace valcor {

struct Color {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  uint16_t a = 0;

  bool operator==(const Color&) const = default;

  static constexpr Color fromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257), uint16_t(a * 257)};
  }
  // Channels 0 ... 1, each roundToInt(f x 65535); values outside the range
  // saturate instead of wrapping.
  static Color fromFloats(float r, float g, float b, float a);
  // Each channel roundToInt(f x 255) x 257: the float quantised to 8 bits
  // first, saturating like fromFloats.
  static Color fromVector4(const Vector4& v);

  // Each channel times the float 1/65535 (0.000015259022).
  Vector4 toFloats() const;
  // A << 24 | R << 16 | G << 8 | B from the high byte of each channel.
  constexpr uint32_t toPacked() const {
    return uint32_t(a >> 8) << 24 | uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
  }

  static const Color Red;
  static const Color Green;
  static const Color Blue;
  static const Color Orange;
  static const Color Yellow;
  static const Color Magenta;
  static const Color Cyan;
  static const Color Rose;
  static const Color White;
  static const Color Black;
  static const Color Grey;
  static const Color DarkGrey;
  static const Color LightGrey;
};

static_assert(std::is_trivially_copyable_v<Color> && sizeof(Color) == 8);

inline constexpr float ColorChannelScale = 1.0f / 65535.0f;

inline constexpr Color Color::Red = fromBytes(255, 0, 0, 255);
inline constexpr Color Color::Green = fromBytes(0, 255, 0, 255);
inline constexpr Color Color::Blue = fromBytes(0, 0, 255, 255);
inline constexpr Color Color::Orange = fromBytes(255, 128, 0, 255);
inline constexpr Color Color::Yellow = fromBytes(255, 255, 0, 255);
inline constexpr Color Color::Magenta = fromBytes(255, 0, 255, 255);
inline constexpr Color Color::Cyan = fromBytes(0, 255, 255, 255);
inline constexpr Color Color::Rose = fromBytes(255, 0, 128, 255);
inline constexpr Color Color::White = fromBytes(255, 255, 255, 255);
inline constexpr Color Color::Black = fromBytes(0, 0, 0, 255);
inline constexpr Color Color::Grey = fromBytes(128, 128, 128, 255);
inline constexpr Color Color::DarkGrey = fromBytes(64, 64, 64, 255);
inline constexpr Color Color::LightGrey = fromBytes(204, 204, 204, 255);

}  // namespace valcor
