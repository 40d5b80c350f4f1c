// The data record of a surface material. It lives below the renderer so that
// mesh faces can point at materials and triangulation can read geometryMode;
// the material operator fills it in place on every execute.
#pragma once

#include <cstdint>

#include "base/color.h"

namespace valcor {

class Texture;
class Operator;

// The device enumerations are stored by their numeric values, which the
// graphics layer defines: FilterMode 0 Point, 1 Bilinear, 2 Trilinear;
// CullMode 0 None, 1 Clockwise, 2 CounterClockwise; BlendFactor 0 Zero,
// 1 One, ...; BlendOp 0 Add, ...
struct Material {
  Texture* textures[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t filters[4] = {1, 1, 1, 1};
  int32_t cullMode = 0;
  // 0 triangles; 1 every polygon edge drawn as a line (such faces keep their polygon).
  int32_t geometryMode = 0;
  int32_t blendSource = 1;
  int32_t blendDest = 1;
  int32_t blendOp = 0;
  uint8_t transparent = 0;
  uint8_t refractive = 0;
  uint8_t flatShading = 0;
  uint8_t depthTest = 1;
  uint8_t depthWrite = 1;
  uint8_t lit = 1;
  int32_t sortLayer = 0;
  Color color = Color::White;
  Color specularColor = Color::White;
  Color refractionColor = Color::White;
};

// The Material a material operator produces (its result() is the address of
// its Material), or null when op is absent or of another category.
Material* materialOf(Operator* op);

}  // namespace valcor
