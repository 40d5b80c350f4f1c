/*
 * Fills the shared operator registry with a number, a name and a factory function for each bitmap
 * operator class, so that operators can be created from their registered entry without naming the
 * class.
 */
#include "bitmap/bitmap_operators.h"

#include "bitmap/combiners.h"
#include "bitmap/filters.h"
#include "bitmap/generators.h"
#include "ops/registry.h"

namespace valcor {

namespace {
// Each instantiation has the same plain function type, which lets one registry signature serve
// every class. The object comes from new and is not kept here, so the caller takes it over.
template <typename T>
Operator* create() {
  return new T();
}
}  // namespace

void registerBitmapOperators() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  // The number has to agree with typeIdValue() of the class, as 7 does for LightBitmap.
  registry.registerType(1, "FlatBitmap", &create<FlatBitmap>);
  registry.registerType(2, "NoiseBitmap", &create<NoiseBitmap>);
  registry.registerType(4, "RectBitmap", &create<RectBitmap>);
  registry.registerType(24, "ChannelsBitmap", &create<ChannelsBitmap>);
  registry.registerType(6, "DotsBitmap", &create<DotsBitmap>);
  registry.registerType(9, "CombineBitmap", &create<CombineBitmap>);
  registry.registerType(12, "AdjustBitmap", &create<AdjustBitmap>);
  registry.registerType(10, "NormalsBitmap", &create<NormalsBitmap>);
  registry.registerType(13, "ColorMathBitmap", &create<ColorMathBitmap>);
  registry.registerType(11, "TransformBitmap", &create<TransformBitmap>);
  registry.registerType(7, "LightBitmap", &create<LightBitmap>);
  registry.registerType(8, "BlurBitmap", &create<BlurBitmap>);
  registry.registerType(21, "LineBitmap", &create<LineBitmap>);
  registry.registerType(23, "AlphaBitmap", &create<AlphaBitmap>);
}

}  // namespace valcor
