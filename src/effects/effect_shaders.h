// The pixel programs of the effects, by their number in the shader table.
#pragma once

#include <cstdint>

namespace valcor {

inline constexpr uint32_t ColorCorrectProgram = 7;
inline constexpr uint32_t BlurProgram = 8;
inline constexpr uint32_t DistortProgram = 9;
inline constexpr uint32_t RadialBlurProgram = 11;
// Shrinks by more than half: the mean of a grid of bilinear taps over the
// source texels of each target pixel.
inline constexpr uint32_t BoxDownsampleProgram = 13;
inline constexpr uint32_t FogProgram = 15;
inline constexpr uint32_t DepthBlendProgram = 16;
inline constexpr uint32_t AmbientOcclusionProgram = 17;
// Also the compositing of the timeline's tracks.
inline constexpr uint32_t CombineProgram = 18;

// Adds the effects' table to the shader table (start-up, before the
// shaders are created).
void registerEffectShaders();

}  // namespace valcor
