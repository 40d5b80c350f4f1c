// Helpers for the bitmap tests: operators made through the registry, wired
// by hand, with images set directly.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_operators.h"
#include "ops/registry.h"

namespace valcor::test {

// An image source for tests: its pixels are set by hand, execute keeps them.
class FixedBitmap : public BitmapOperator {
 public:
  void execute(GraphicsDevice*) override {}
};

// A non-bitmap operator, to stand where a bitmap input is expected.
class OtherOperator : public Operator {
 public:
  int32_t categoryFlag() const override { return CategoryMesh; }
  void execute(GraphicsDevice*) override {}
};

class BitmapGraph {
 public:
  BitmapGraph() { registerBitmapOperators(); }

  BitmapOperator* make(int32_t typeId, std::vector<Operator*> inputs = {}) {
    Operator* op = OperatorRegistry::instance().create(typeId);
    EXPECT_NE(op, nullptr) << typeId;
    EXPECT_EQ(op->categoryFlag(), CategoryBitmap);
    return static_cast<BitmapOperator*>(keep(op, inputs));
  }

  // A width x height image whose pixel (x, y) is f(x, y).
  FixedBitmap* image(uint32_t width, uint32_t height,
                     const std::function<BitmapPixel(uint32_t, uint32_t)>& f) {
    auto* op = static_cast<FixedBitmap*>(keep(new FixedBitmap(), {}));
    op->resize(width, height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) op->bitmap.at(x, y) = f(x, y);
    return op;
  }
  FixedBitmap* solid(uint32_t width, uint32_t height, BitmapPixel p) {
    return image(width, height, [p](uint32_t, uint32_t) { return p; });
  }
  // Pseudo-random pixels, the same for a seed on every run.
  FixedBitmap* noisy(uint32_t width, uint32_t height, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state]() {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return uint16_t(state);
    };
    return image(width, height, [&](uint32_t, uint32_t) {
      BitmapPixel p;
      p.r = next();
      p.g = next();
      p.b = next();
      p.a = next();
      return p;
    });
  }
  Operator* other() { return keep(new OtherOperator(), {}); }

  static void run(Operator* op) { op->executeNow(nullptr); }

 private:
  Operator* keep(Operator* op, const std::vector<Operator*>& inputs) {
    for (Operator* in : inputs) op->inputs.append(in);
    owned.emplace_back(op);
    return op;
  }
  std::vector<std::unique_ptr<Operator>> owned;
};

inline BitmapPixel px(uint16_t r, uint16_t g, uint16_t b, uint16_t a) { return BitmapPixel{r, g, b, a}; }
inline BitmapPixel px8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color::fromBytes(r, g, b, a); }

inline std::vector<BitmapPixel> pixelsOf(const BitmapOperator* op) {
  return std::vector<BitmapPixel>(op->bitmap.pixels, op->bitmap.pixels + op->bitmap.pixelCount);
}

inline void setColor(Operator* op, uint32_t i, float r, float g, float b, float a) {
  for (int k = 0; k < 4; ++k) op->parameter(i)->setFloat(k, k == 0 ? r : k == 1 ? g : k == 2 ? b : a);
}

}  // namespace valcor::test

namespace valcor {
inline std::ostream& operator<<(std::ostream& os, const Color& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}
}  // namespace valcor
