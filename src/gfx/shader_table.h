// The shader table: GLSL 4.50 programs keyed by id and kind, created once
// after the device is open and cached by id.
//
// Every program source is a body that the device completes with a prelude:
// - vertex programs define `void vertexMain()`, read the attributes
//   `inPosition` (vec4, w = 1), `inNormal`, `inTexcoord` and `inColor`
//   (packed ARGB, unpacked to rgba) and the registers `vc[256]`, and write
//   gl_Position; `rowTransform(v, first)` is v x the matrix in registers
//   first ... first + 3. The prelude then moves the position by half a pixel
//   so that pixel centres sit on integer coordinates.
// - pixel programs define `void pixelMain()`, read the registers `pc[224]`,
//   declare their samplers with explicit bindings (`layout(binding = n)`)
//   and write `target0` ... `target3`. Each is also built with a discard of
//   pixels whose target0 alpha is below 8 of 255; the device runs that
//   variant while the alpha test is on.
// Varyings between the stages use explicit locations.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device.h"
#include "gfx/gpu_names.h"

namespace valcor {

enum ShaderKind : uint32_t { VertexProgram = 0, PixelProgram = 1 };

struct ShaderTableEntry {
  uint32_t id;
  uint32_t kind;
  // Null ends a table.
  const char* source;
};

inline constexpr uint32_t shaderCacheSize = 20;

// Adds a table (ended by a null source) that createShaders walks after the
// device's own; the renderer and the effects register theirs at start-up.
void addShaderTable(const ShaderTableEntry* table);
// Takes an added table out of the walk (the cached shaders stay).
void removeShaderTable(const ShaderTableEntry* table);
// Creates every shader whose cache slot is empty. A program that does not
// compile, an id outside the cache or an unknown kind is fatal: the reason
// (naming the id) goes to stderr and the process ends.
void createShaders(GraphicsDevice* device);
// The same walk, reporting instead of ending: false at the first program
// that does not compile.
bool tryCreateShaders(GraphicsDevice* device);
VertexShader* vertexShader(uint32_t id);
PixelShader* pixelShader(uint32_t id);
void destroyShaders();

// The preludes the device puts in front of every program body.
std::string vertexPrelude();
// The alpha-tested variant discards pixels whose target0 alpha is below
// 8 of 255.
std::string pixelPrelude(bool alphaTested);

}  // namespace valcor
