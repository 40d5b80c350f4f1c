/*
 * Ties catalogue entries to the classes that implement them: registerBitmapOperators gives the
 * shared OperatorRegistry one entry and one factory pointer per bitmap operator. The code here
 * passes only the factory's address and constructs no operator itself.
 */
#include "bitmap/bitmap_operators.h"

#include "bitmap/combiners.h"
#include "bitmap/filters.h"
#include "bitmap/generators.h"
#include "ops/catalogue_bitmap.h"
#include "ops/registry.h"

namespace valcor {

namespace {
template <typename T>
Operator* create() {
  return new T();
}
}  // namespace

// Each instantiation of create has the same function type, so the compiler accepts an entry paired
// with the wrong class; the two names on a line must agree.
void registerBitmapOperators() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::FlatBitmap, &create<FlatBitmap>);
  registry.registerType(catalogue::NoiseBitmap, &create<NoiseBitmap>);
  registry.registerType(catalogue::RectBitmap, &create<RectBitmap>);
  registry.registerType(catalogue::ChannelsBitmap, &create<ChannelsBitmap>);
  registry.registerType(catalogue::DotsBitmap, &create<DotsBitmap>);
  registry.registerType(catalogue::CombineBitmap, &create<CombineBitmap>);
  registry.registerType(catalogue::AdjustBitmap, &create<AdjustBitmap>);
  registry.registerType(catalogue::NormalsBitmap, &create<NormalsBitmap>);
  registry.registerType(catalogue::ColorMathBitmap, &create<ColorMathBitmap>);
  registry.registerType(catalogue::TransformBitmap, &create<TransformBitmap>);
  registry.registerType(catalogue::LightBitmap, &create<LightBitmap>);
  registry.registerType(catalogue::BlurBitmap, &create<BlurBitmap>);
  registry.registerType(catalogue::LineBitmap, &create<LineBitmap>);
  registry.registerType(catalogue::AlphaBitmap, &create<AlphaBitmap>);
}

}  // namespace valcor
