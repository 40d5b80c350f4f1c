/*
 * Turns tables of GLSL bodies into shader objects and hands them out by id. Tables are collected
 * as pointers in one list, with the built-in table at its head. tryCreateShaders walks that list
 * in order, checks each entry and asks the device for a shader wherever the cache slot is still
 * empty. Lookups read the two caches and never create anything, so they return null until a walk
 * has filled the slot. The prelude functions supply the text that goes before a body, including
 * the main that calls it.
 */
#include "gfx/shader_table.h"

#include <cstdio>
#include <cstdlib>

#include "base/array.h"
#include "gfx/resources.h"

namespace valcor {

namespace {

// The offset is multiplied by w because the later perspective divide would otherwise shrink it
// with distance; this way it is the same on screen at any depth.
const char* const vertexPreludeText = R"(#version 450 core
out gl_PerVertex {
  vec4 gl_Position;
  float gl_PointSize;
};
layout(std140, binding = 0) uniform VertexRegisters { vec4 vc[256]; };
layout(std140, binding = 2) uniform DeviceState { vec4 pixelOffset; };
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;
layout(location = 3) in vec4 inColor;
vec4 rowTransform(vec4 v, int first) {
  return v.x * vc[first] + v.y * vc[first + 1] + v.z * vc[first + 2] + v.w * vc[first + 3];
}
void vertexMain();
void main() {
  vertexMain();
  gl_Position.xy += pixelOffset.xy * gl_Position.w;
}
)";

// Has no #version line, since pixelPrelude must put that and the define ahead of it. The test
// rounds alpha to a byte first: 7.4 / 255 becomes 7 and is discarded, 7.5 / 255 becomes 8 and is
// kept.
const char* const pixelPreludeText = R"(
layout(std140, binding = 1) uniform PixelRegisters { vec4 pc[224]; };
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
layout(location = 2) out vec4 target2;
layout(location = 3) out vec4 target3;
void pixelMain();
void main() {
  pixelMain();
#ifdef ALPHA_TEST
  if (floor(clamp(target0.a, 0.0, 1.0) * 255.0 + 0.5) < 8.0) discard;
#endif
}
)";

// Vertex 0: position x registers 0-3, texture coordinate passed on.
const char* const vertexCopy = R"(
layout(location = 0) out vec2 texcoord;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  texcoord = inTexcoord;
}
)";

// Vertex 2: clip position and the vertex colour.
const char* const vertexColor = R"(
layout(location = 1) out vec4 color;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  color = inColor;
}
)";

// Pixel 0: a copy of texture 0.
const char* const pixelCopy = R"(
layout(binding = 0) uniform sampler2D texture0;
layout(location = 0) in vec2 texcoord;
void pixelMain() { target0 = texture(texture0, texcoord); }
)";

// Pixel 2: the interpolated vertex colour.
const char* const pixelColor = R"(
layout(location = 1) in vec4 color;
void pixelMain() { target0 = color; }
)";

const ShaderTableEntry deviceShaders[] = {
    {CopyVertexProgram, VertexProgram, vertexCopy},
    {ColorVertexProgram, VertexProgram, vertexColor},
    {CopyProgram, PixelProgram, pixelCopy},
    {VertexColorProgram, PixelProgram, pixelColor},
    {0, 0, nullptr},
};

// The list is built on first use, so a table can be added before main without depending on the
// order of static initialisation. Seeding it here keeps deviceShaders at index 0.
Array<const ShaderTableEntry*>& tables() {
  static Array<const ShaderTableEntry*> list;
  if (list.size() == 0) list.append(deviceShaders);
  return list;
}

// One cache per kind, so a vertex and a pixel program may share an id.
VertexShader* vertexCache[shaderCacheSize] = {};
PixelShader* pixelCache[shaderCacheSize] = {};

}  // namespace

std::string vertexPrelude() { return vertexPreludeText; }

std::string pixelPrelude(bool alphaTested) {
  // GLSL wants #version before anything else, so the define can only follow it.
  std::string text = "#version 450 core\n";
  if (alphaTested) text += "#define ALPHA_TEST 1\n";
  return text + pixelPreludeText;
}

// Only the pointer is kept, so the table must outlive its registration. Adding it twice has no
// effect.
void addShaderTable(const ShaderTableEntry* table) {
  if (table != nullptr && tables().indexOf(table) < 0) tables().append(table);
}

void removeShaderTable(const ShaderTableEntry* table) {
  int32_t i = tables().indexOf(table);
  // Index 0 is the built-in table, so the test refuses to remove it as well as a table that was
  // not found (negative).
  if (i > 0) tables().removeAt(uint32_t(i));
}

namespace {

// Creates the program of an entry into its empty cache slot; false when it
// does not compile.
template <typename Shader, typename Create>
bool fillSlot(Shader*& slot, const ShaderTableEntry& entry, const char* kindName, Create create) {
  // The first entry to fill a slot wins: a later one with the same kind and id is skipped, and a
  // repeated walk builds only what is absent.
  if (slot != nullptr) return true;
  Shader* s = create(entry.source);
  if (!s->isValid()) {
    std::fprintf(stderr, "%s program %u of the shader table failed\n", kindName, entry.id);
    delete s;
    return false;
  }
  slot = s;
  return true;
}

}  // namespace

bool tryCreateShaders(GraphicsDevice* device) {
  if (device == nullptr) return false;
  for (const ShaderTableEntry* table : tables()) {
    for (const ShaderTableEntry* e = table; e->source != nullptr; ++e) {
      const char* kindName = e->kind == VertexProgram ? "vertex" : e->kind == PixelProgram ? "pixel" : nullptr;
      if (kindName == nullptr) {
        std::fprintf(stderr, "shader table: program %u has kind %u, neither vertex (0) nor pixel (1)\n", e->id, e->kind);
        return false;
      }
      // A program that could never be selected is a mistake in the table,
      // not something to skip.
      if (e->id >= shaderCacheSize) {
        std::fprintf(stderr, "shader table: %s program id %u is outside the shader cache (ids 0 ... %u)\n", kindName,
                     e->id, shaderCacheSize - 1);
        return false;
      }
      bool ok = true;
      if (e->kind == VertexProgram)
        ok = fillSlot(vertexCache[e->id], *e, "vertex", [device](const char* s) { return device->createVertexShader(s); });
      else if (e->kind == PixelProgram)
        ok = fillSlot(pixelCache[e->id], *e, "pixel", [device](const char* s) { return device->createPixelShader(s); });
      // Shaders made before the failure stay cached, so another call resumes with the empty slots.
      if (!ok) return false;
    }
  }
  return true;
}

void createShaders(GraphicsDevice* device) {
  if (!tryCreateShaders(device)) std::exit(1);
}

VertexShader* vertexShader(uint32_t id) { return id < shaderCacheSize ? vertexCache[id] : nullptr; }
PixelShader* pixelShader(uint32_t id) { return id < shaderCacheSize ? pixelCache[id] : nullptr; }

// Clearing the slots lets a later walk build everything again. Pointers obtained earlier from
// vertexShader or pixelShader dangle after this.
void destroyShaders() {
  for (VertexShader*& s : vertexCache) {
    delete s;
    s = nullptr;
  }
  for (PixelShader*& s : pixelCache) {
    delete s;
    s = nullptr;
  }
}

}  // namespace valcor
