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

EffectEntry::EffectEntry() : SequencerEntry(0.01f, 10.0f) {
  addParameter("track", ParameterType::Integer, 0, 15, 0);
  addTextParameter("label", ParameterType::Label, "");
  addParameter("unused0", ParameterType::Float, 0, 1e37f, 0);
  addParameter("unused1", ParameterType::Float, -1e37f, 1e37f, 1);
  addParameter("blendMode", ParameterType::SmallInteger, 0, 0, 0);
  addParameter("blendParameters", ParameterType::Float2, 0, 1, Vector4{1, 1, 0, 0});
}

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

BitmapEntry::BitmapEntry() : SequencerEntry(10.0f, 1.0f) {
  addParameter("track", ParameterType::Integer, 0, 15, 0);
  addTextParameter("label", ParameterType::Label, "");
  addParameter("blendMode", ParameterType::SmallInteger, 0, 0, 0);
  addParameter("blendParameters", ParameterType::Float2, 0, 1, Vector4{1, 1, 0, 0});
  addParameter("rectangle", ParameterType::Float4, -1e37f, 1e37f, Vector4{0, 0, 1, 1});
  addParameter("uvOffset", ParameterType::Float2, -1e37f, 1e37f, Vector4{0, 0, 0, 0});
  addParameter("uvScale", ParameterType::Float2, -1e37f, 1e37f, Vector4{1, 1, 0, 0});
  addParameter("addressMode", ParameterType::SmallInteger, 0, 0, 1);
  addParameter("filter", ParameterType::Boolean, 0, 0, 1);
}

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
