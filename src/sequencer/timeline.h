// The 16-track timeline: which effect chain or texture is shown when.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"

namespace valcor {

class GraphicsDevice;
class RenderContext;
class Texture;
struct Rect;
struct Size;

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
  // Deletes the work targets.
  virtual ~Timeline();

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

// The root sequencer's timeline adds where the picture lands on the back
// buffer, and plays itself.
class SequencerTimeline : public Timeline {
 public:
  // Deletes the output texture.
  ~SequencerTimeline() override;

  // One frame at time t: every track's active item renders into a work
  // target and is composited with the lower tracks by its blend mode; the
  // result is drawn letterboxed (on black) onto the back buffer. True once t
  // is past endTime (the frame is black then).
  bool play(float t, RenderContext* context);
  // Sizes the output to the aspect inside the back buffer and centres it.
  void fitOutput(GraphicsDevice* device);
  // The tracks at time t into the output texture alone, made `size` large:
  // nothing reaches the back buffer and no timed frame is opened. Leaves
  // the last target bound. True once t is past endTime.
  bool renderOutput(float t, RenderContext* context, const Size& size);

  // Owned.
  Texture* outputTexture = nullptr;
  // Left, top, right, bottom in pixels.
  int32_t outputRect[4] = {0, 0, 0, 0};

 private:
  bool renderTracks(float t, RenderContext* context);
  void sizeOutput(GraphicsDevice* device, const Size& size);
  void renderItem(const TimelineItem& item, float t, Texture* target, RenderContext* context);
};

// An item that shows the effect chain from `root` over the whole timeline,
// added over black: how one effect is looked at on its own.
TimelineItem wholeEffectItem(void* root);

// The largest picture of the aspect inside a back buffer of W x H, and
// where it lands (left, top, right, bottom), centred.
Size fitOutputSize(int32_t W, int32_t H, float aspect, int32_t rect[4]);

// Where a texture item lands in a target of that size, in the pixel
// rectangle convention of the quad helpers (y up from the bottom edge).
Rect textureItemRect(const TimelineItem& item, const Size& size);

}  // namespace valcor
