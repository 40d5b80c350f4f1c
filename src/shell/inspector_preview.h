// The inspector's pictures of the selected operator that need the GPU: each
// is drawn at the current time into an offscreen target of its own (never
// the back buffer) with the renderer's pass timers suspended, so the frame's
// figures stay those of the frame.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/device.h"

namespace valcor {

class Operator;
class RenderContext;
class SequencerTimeline;
class Texture;

// The preview of an effect operator: the operator alone on a timeline of one
// item, over black, as `valcor frame --op` shows it.
class EffectPreview {
 public:
  EffectPreview();
  EffectPreview(const EffectPreview&) = delete;
  EffectPreview& operator=(const EffectPreview&) = delete;
  ~EffectPreview();

  // Evaluates the effect at time t and renders it into a target `size`
  // large; the picture, or null when the operator is not an effect (or the
  // size is empty). Leaves the back buffer bound.
  Texture* render(Operator* op, float t, RenderContext* context, const Size& size);
  // The last picture rendered, or null.
  Texture* picture() const;
  // Drops every pointer into the graph (it was replaced).
  void forget();

 private:
  std::unique_ptr<SequencerTimeline> single;
  const void* shown = nullptr;
};

// The size of a preview of the aspect inside `room` pixels, at most
// `largest` wide or high: small targets keep the preview's cost low.
Size previewSize(float roomWidth, float roomHeight, float aspect, int32_t largest);

}  // namespace valcor
