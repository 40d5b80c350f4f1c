#include "sequencer/entry_operators.h"

#include <cstring>

#include "effects/bitmap_texture.h"
#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "gfx/resources.h"
#include "ops/catalogue_sequencer.h"
#include "ops/registry.h"

namespace valcor {

namespace {

TimelineItem emptyItem() {
  TimelineItem item{};
  item.rect = Vector4{0, 0, 1, 1};
  item.uvScale = Vector2{1, 1};
  item.addressMode = Clamp;
  item.filter = true;
  return item;
}

}  // namespace

EffectEntry::EffectEntry() : SequencerEntry(catalogue::EffectEntry) {}

void EffectEntry::execute(GraphicsDevice*) {
  TimelineItem item = emptyItem();
  // Anything but an Effect operator counts as no chain: the track shows
  // transparent black.
  item.source = effectTreeOf(inputOf(0, CategoryEffect));
  item.kind = TimelineEffectItem;
  item.start = start();
  item.duration = duration();
  item.blendMode = parameter(6)->asInt();
  item.blendParams = Vector2{parameter(7)->asFloat(0), parameter(7)->asFloat(1)};
  timeline.addItem(item, parameter(2)->asInt());
}

BitmapEntry::BitmapEntry() : SequencerEntry(catalogue::BitmapEntry) {}

BitmapEntry::~BitmapEntry() { destroyTexture(texture); }

void BitmapEntry::execute(GraphicsDevice* device) {
  Operator* source = inputOf(0, CategoryBitmap);
  const Bitmap image = bitmapOf(source);
  const bool dynamic = source != nullptr && source->dependsOnTime();
  const bool same = texture != nullptr && !image.empty() && image.width == textureWidth &&
                    image.pixelCount == texturePixels.size() && dynamic == textureDynamic &&
                    std::memcmp(image.pixels, texturePixels.begin(), size_t(image.pixelCount) * sizeof(BitmapPixel)) == 0;
  if (!same) {
    // The frame being made may still draw the old texture.
    retireTexture(texture);
    texture = nullptr;
    texturePixels.clear();
    if (source == nullptr) return;
    texture = createBitmapTexture(device, image, true, dynamic);
    if (texture == nullptr) return;
    texturePixels.resize(image.pixelCount);
    std::memcpy(texturePixels.begin(), image.pixels, size_t(image.pixelCount) * sizeof(BitmapPixel));
    textureWidth = image.width;
    textureDynamic = dynamic;
  }

  TimelineItem item = emptyItem();
  item.source = texture;
  item.filter = parameter(10)->asBool();
  item.rect = parameter(6)->asVector4();
  item.uvOffset = Vector2{parameter(7)->asFloat(0), parameter(7)->asFloat(1)};
  item.uvScale = Vector2{parameter(8)->asFloat(0), parameter(8)->asFloat(1)};
  item.addressMode = validAddressMode(parameter(9)->asInt());
  item.kind = TimelineTextureItem;
  item.start = start();
  item.duration = duration();
  item.blendMode = parameter(4)->asInt();
  item.blendParams = Vector2{parameter(5)->asFloat(0), parameter(5)->asFloat(1)};
  timeline.addItem(item, parameter(2)->asInt());
}

void registerEntryOperators() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::EffectEntry, &createOperator<EffectEntry>);
  registry.registerType(catalogue::BitmapEntry, &createOperator<BitmapEntry>);
}

}  // namespace valcor
