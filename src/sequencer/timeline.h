// The 16-track timeline: which effect chain or texture is shown when.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"

namespace valcor {

class Texture;

inline constexpr int32_t TimelineTrackCount = 16;
inline constexpr int32_t TimelineEffectItem = 0;
inline constexpr int32_t TimelineTextureItem = 1;

struct TimelineItem {
  // Effect items: the root node of an effect chain; texture items: a Texture.
  void* source;
  // Texture items only: bilinear (true) or point sampling.
  bool filter;
  // Texture items only: destination x0, y0, x1, y1 in fractions of the target.
  Vector4 rect;
  Vector2 uvOffset;
  Vector2 uvScale;
  // Texture items only: 0 wrap, 1 clamp, 2 mirror.
  int32_t addressMode;
  int32_t kind;
  float start;
  float duration;
  int32_t blendMode;
  Vector2 blendParams;
};

class Timeline {
 public:
  Timeline() = default;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  // The work targets are owned, but GPU resources are released by the
  // graphics layer that creates them; this class only holds the pointers.
  ~Timeline() = default;

  // Empties every track, keeping the storage.
  void clear();
  // Track numbers outside 0 ... 15 are ignored.
  void addItem(const TimelineItem& item, int32_t track);
  // Appends every item of the other timeline to the same track number.
  void merge(const Timeline& other);
  // The first item on the track with start <= t < start + duration, or null.
  const TimelineItem* activeItem(float t, int32_t track) const;

  // The largest start + duration added since the last clear.
  float endTime = 0.0f;
  // Width over height of the picture.
  float aspect = 4.0f / 3.0f;
  Texture* targetA = nullptr;
  Texture* targetB = nullptr;
  Array<TimelineItem> tracks[TimelineTrackCount];
};

// The root sequencer's timeline adds where the picture lands on the back buffer.
class SequencerTimeline : public Timeline {
 public:
  // Owned; released by the graphics layer, as the work targets are.
  Texture* outputTexture = nullptr;
  // Left, top, right, bottom in pixels.
  int32_t outputRect[4] = {0, 0, 0, 0};
};

}  // namespace valcor
