// The two sequencer entry types: an effect chain's image (type 130) or a
// bitmap drawn into a rectangle (type 131), on one track for a window of
// time.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "bitmap/bitmap.h"
#include "ops/catalogue_sequencer.h"
#include "sequencer/entry.h"

namespace valcor {

class Texture;

inline constexpr int32_t EffectEntryTypeId = catalogue::EffectEntry.id;
inline constexpr int32_t BitmapEntryTypeId = catalogue::BitmapEntry.id;

// Input 0: an Effect operator. The item points at the root of its tree.
class EffectEntry : public SequencerEntry {
 public:
  EffectEntry();
  int32_t typeIdValue() const override { return EffectEntryTypeId; }
  void execute(GraphicsDevice* device) override;
};

// Input 0: a Bitmap operator, uploaded into a texture the entry owns.
class BitmapEntry : public SequencerEntry {
 public:
  BitmapEntry();
  ~BitmapEntry() override;
  int32_t typeIdValue() const override { return BitmapEntryTypeId; }
  // Makes the texture anew (dynamic when the bitmap depends on time) when
  // the bitmap's pixels changed, else keeps it; an input that is not a
  // bitmap, or an empty one, places no item.
  void execute(GraphicsDevice* device) override;

  Texture* texture = nullptr;

 private:
  // What the texture holds, to tell a change of the entry's own parameters
  // (no upload needed) from a change of the picture.
  Array<BitmapPixel> texturePixels;
  uint32_t textureWidth = 0;
  bool textureDynamic = false;
};

// Registers types 130 and 131.
void registerEntryOperators();

}  // namespace valcor
