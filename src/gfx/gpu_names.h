// The numbers the GPU seam is built on, named in one place: the programs of
// the shader table (by id and kind) and the constant registers the passes
// fill. The numbers are fixed: stored shader tables and the programs' own
// sources use them.
#pragma once

#include <cstdint>

namespace valcor {

// Vertex programs.
inline constexpr uint32_t CopyVertexProgram = 0;         // clip position, texture coordinate
inline constexpr uint32_t ColorVertexProgram = 2;        // clip position, vertex colour
inline constexpr uint32_t SurfaceVertexProgram = 3;      // lit surfaces and the full-screen light quads
inline constexpr uint32_t ParticleVertexProgram = 10;    // particles
inline constexpr uint32_t ShadowMapVertexProgram = 12;   // vector from the light in its own view
inline constexpr uint32_t ShadowTermVertexProgram = 14;  // vector from the light in the world

// Pixel programs.
inline constexpr uint32_t CopyProgram = 0;  // texture 0 as it is
inline constexpr uint32_t ForwardLitProgram = 1;
inline constexpr uint32_t VertexColorProgram = 2;
inline constexpr uint32_t GBufferProgram = 3;
inline constexpr uint32_t AmbientProgram = 4;
inline constexpr uint32_t ReflectionProgram = 5;
inline constexpr uint32_t DeferredLightProgram = 6;
inline constexpr uint32_t ColorCorrectProgram = 7;
inline constexpr uint32_t BlurProgram = 8;
inline constexpr uint32_t DistortProgram = 9;
inline constexpr uint32_t ParticleProgram = 10;
inline constexpr uint32_t RadialBlurProgram = 11;
inline constexpr uint32_t ShadowMapProgram = 12;
// Shrinks by more than half: the mean of a grid of bilinear taps over the
// source texels of each target pixel.
inline constexpr uint32_t BoxDownsampleProgram = 13;
inline constexpr uint32_t ShadowTermProgram = 14;
inline constexpr uint32_t FogProgram = 15;
inline constexpr uint32_t DepthBlendProgram = 16;
inline constexpr uint32_t AmbientOcclusionProgram = 17;
// Also the compositing of the timeline's tracks.
inline constexpr uint32_t CombineProgram = 18;
inline constexpr uint32_t RefractionProgram = 19;

// Vertex registers (four for a matrix).
inline constexpr uint32_t ClipTransformRegister = 0;   // world x view x projection
inline constexpr uint32_t LightViewRegister = 6;       // light position in view space
inline constexpr uint32_t LightRangeRegister = 7;      // (1 / range, 0, 0, 1)
inline constexpr uint32_t WorldViewRegister = 8;       // world x view
inline constexpr uint32_t ClipNormalRegister = 12;     // inverse transpose of the clip transform
inline constexpr uint32_t WorldRegister = 16;          // world
inline constexpr uint32_t LightWorldRegister = 20;     // light position in the world
inline constexpr uint32_t PreviousClipRegister = 21;   // the clip transform of the previous draw
inline constexpr uint32_t ViewNormalRegister = 25;     // view-space normal rows

// Pixel registers of the renderer.
inline constexpr uint32_t LightColorRegister = 0;
inline constexpr uint32_t AmbientRegister = 1;  // the scene's ambient sum, kept for the later passes
inline constexpr uint32_t LightSpecularRegister = 2;
inline constexpr uint32_t LightRangePixelRegister = 3;  // (1 / range, 0, 0, 1)
inline constexpr uint32_t ShadowSoftnessRegister = 4;   // filter radius in atlas texels
inline constexpr uint32_t MaterialColorRegister = 6;
inline constexpr uint32_t MaterialSpecularRegister = 7;  // rgb, power / 255 in w
inline constexpr uint32_t LightViewPixelRegister = 8;
inline constexpr uint32_t MaterialIndexRegister = 9;  // reflection number / 256
inline constexpr uint32_t RefractionRegister = 10;    // colour, strength in w
inline constexpr uint32_t NoiseSizeRegister = 14;
inline constexpr uint32_t AtlasSizeRegister = 15;
// Three rows: the camera's view rotation undone, view to world axes.
inline constexpr uint32_t ViewToWorldRegister = 16;

// Pixel registers of the effects: their parameters from 0 up, and the
// texel size of the image a blur reads.
inline constexpr uint32_t EffectParameterRegister = 0;
inline constexpr uint32_t TexelSizeRegister = 15;

}  // namespace valcor
