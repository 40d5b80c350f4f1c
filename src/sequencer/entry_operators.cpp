/*
 * Each execute turns an operator's parameters into one timeline item: a default item is filled in,
 * then added to the timeline on the track the entry names. An effect entry points its item at the
 * root of its input's effect tree; a bitmap entry points it at a texture it owns. The bitmap entry
 * also keeps a copy of the pixels it uploaded, and compares the input with it on the next execute
 * to decide whether the texture can stay. Parameter positions are looked up by name at compile
 * time.
 */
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

// Fields an entry does not set stay zero. An effect item leaves the rectangle, UV and sampler
// values as they are here, since playback reads them for texture items alone.
TimelineItem emptyItem() {
  TimelineItem item{};
  item.rect = Vector4{0, 0, 1, 1};
  item.uvScale = Vector2{1, 1};
  item.addressMode = Clamp;
  item.filter = true;
  return item;
}

namespace EffectAt {
constexpr uint32_t track = catalogue::EffectEntry.index("track");
constexpr uint32_t blendMode = catalogue::EffectEntry.index("blendMode");
constexpr uint32_t blendParameters = catalogue::EffectEntry.index("blendParameters");
}  // namespace EffectAt

namespace BitmapAt {
constexpr uint32_t track = catalogue::BitmapEntry.index("track");
constexpr uint32_t blendMode = catalogue::BitmapEntry.index("blendMode");
constexpr uint32_t blendParameters = catalogue::BitmapEntry.index("blendParameters");
constexpr uint32_t rectangle = catalogue::BitmapEntry.index("rectangle");
constexpr uint32_t uvOffset = catalogue::BitmapEntry.index("uvOffset");
constexpr uint32_t uvScale = catalogue::BitmapEntry.index("uvScale");
constexpr uint32_t addressMode = catalogue::BitmapEntry.index("addressMode");
constexpr uint32_t filter = catalogue::BitmapEntry.index("filter");
}  // namespace BitmapAt

// SequencerEntry reads start and duration as parameters 0 and 1.
static_assert(catalogue::EffectEntry.index("start") == 0 && catalogue::EffectEntry.index("duration") == 1);
static_assert(catalogue::BitmapEntry.index("start") == 0 && catalogue::BitmapEntry.index("duration") == 1);

// Both components as stored (effects clean theirs; entries keep the written values).
Vector2 twoFloats(const OperatorParameter* p) { return Vector2{p->asFloat(0), p->asFloat(1)}; }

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
  item.blendMode = parameter(EffectAt::blendMode)->asInt();
  item.blendParams = twoFloats(parameter(EffectAt::blendParameters));
  timeline.addItem(item, parameter(EffectAt::track)->asInt());
}

BitmapEntry::BitmapEntry() : SequencerEntry(catalogue::BitmapEntry) {}

BitmapEntry::~BitmapEntry() { destroyTexture(texture); }

void BitmapEntry::execute(GraphicsDevice* device) {
  Operator* source = inputOf(0, CategoryBitmap);
  const Bitmap image = bitmapOf(source);
  const bool dynamic = source != nullptr && source->dependsOnTime();
  // Width and pixel count together fix the shape: 4x2 and 2x4 pictures both hold 8 pixels, and the
  // width tells them apart. The byte comparison comes last because it needs both buffers to have
  // the same length. A changed time dependence also forces a new texture, as it is a creation
  // argument.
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
    // The texture is null here, so no item is placed and the next execute tries the upload again.
    if (texture == nullptr) return;
    // Recorded once the texture exists, so that pixels, width and the dynamic flag describe what
    // it holds.
    texturePixels.resize(image.pixelCount);
    std::memcpy(texturePixels.begin(), image.pixels, size_t(image.pixelCount) * sizeof(BitmapPixel));
    textureWidth = image.width;
    textureDynamic = dynamic;
  }

  // Reached with a kept texture too, so a moved rectangle or another filter takes effect without
  // an upload.
  TimelineItem item = emptyItem();
  item.source = texture;
  item.filter = parameter(BitmapAt::filter)->asBool();
  item.rect = parameter(BitmapAt::rectangle)->asVector4();
  item.uvOffset = twoFloats(parameter(BitmapAt::uvOffset));
  item.uvScale = twoFloats(parameter(BitmapAt::uvScale));
  item.addressMode = validAddressMode(parameter(BitmapAt::addressMode)->asInt());
  item.kind = TimelineTextureItem;
  item.start = start();
  item.duration = duration();
  item.blendMode = parameter(BitmapAt::blendMode)->asInt();
  item.blendParams = twoFloats(parameter(BitmapAt::blendParameters));
  timeline.addItem(item, parameter(BitmapAt::track)->asInt());
}

void registerEntryOperators() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::EffectEntry, &createOperator<EffectEntry>);
  registry.registerType(catalogue::BitmapEntry, &createOperator<BitmapEntry>);
}

}  // namespace valcor
