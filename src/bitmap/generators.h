// Bitmap operators that make image content: flat fill, fractal value noise,
// rectangle, random dots and an anti-aliased line.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"

namespace valcor {

// 1: 2^e0 x 2^e1 of one colour.
class FlatBitmap : public BitmapOperator {
 public:
  FlatBitmap();
  int32_t typeIdValue() const override { return 1; }
  void execute(GraphicsDevice* device) override;
};

// Where a coordinate falls on a noise lattice of `cells` cells (a power of
// two) across 0 ... 1: the two cell indices around it and their Hermite weights.
struct LatticeStep {
  uint32_t lo, hi;
  float weightLo, weightHi;
};
LatticeStep latticeStep(float u, uint32_t cells);

// The lattice of the value noise: 256 permutation offsets (0 ... 254) and
// 256 values in (-1, 1), drawn alternately from the seeded generator.
struct ValueNoise {
  uint8_t perm[256];
  float value[256];

  void build(int32_t seed);
  float lattice(uint32_t i, uint32_t j) const { return value[(i + perm[j & 255]) & 255]; }
  // One octave at (u, v) with P lattice cells across (a power of two).
  float noise(float u, float v, uint32_t cells) const;
};

// Cubic Hermite weights (zero slope at both ends): the blend of a and b at
// t is a * hermiteLow(t) + b * hermiteHigh(t).
inline float hermiteLow(float t) { return (1.0f - t) * (1.0f - t) * (1.0f + 2.0f * t); }
inline float hermiteHigh(float t) { return t * t * (3.0f - 2.0f * t); }

// 2: fractal value noise mapped onto a gradient between two colours.
class NoiseBitmap : public BitmapOperator {
 public:
  NoiseBitmap();
  int32_t typeIdValue() const override { return 2; }
  void execute(GraphicsDevice* device) override;

  ValueNoise table;
};

// 4: a filled rectangle over a copy of input 0.
class RectBitmap : public BitmapOperator {
 public:
  RectBitmap();
  int32_t typeIdValue() const override { return 4; }
  void execute(GraphicsDevice* device) override;
};

// 6: random single-pixel dots over a copy of input 0.
class DotsBitmap : public BitmapOperator {
 public:
  DotsBitmap();
  int32_t typeIdValue() const override { return 6; }
  void execute(GraphicsDevice* device) override;
};

// 21: a segment with a solid core and a linear fade, blended over input 0.
class LineBitmap : public BitmapOperator {
 public:
  LineBitmap();
  int32_t typeIdValue() const override { return 21; }
  void execute(GraphicsDevice* device) override;
};

}  // namespace valcor
