/*
 * Renders a timeline at a given time. Each track's active item is drawn into a first spare target,
 * then combined with the tracks before it into a second one, which trades places with the output
 * texture. Playing first fits the output to the window's aspect and at the end draws the finished
 * output into the back buffer; rendering to a requested size stops at the output texture. Render
 * state goes through a cache, which is flushed before each direct clear so that the clear reaches
 * the intended target.
 */
#include <cmath>
#include <utility>

#include "base/scalar.h"
#include "effects/effect_node.h"
#include "effects/effect_shaders.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "render/render_context.h"
#include "sequencer/timeline.h"

namespace valcor {

namespace {

constexpr uint32_t ClearAll = ClearColor | ClearDepth | ClearStencil;
constexpr Color OpaqueBlackColor{0, 0, 0, 65535};
constexpr Color TransparentBlack{0, 0, 0, 0};

// Takes the pointer by reference and nulls it, so the size checks that follow see no texture and a
// second call has nothing left to destroy.
void deleteTexture(Texture*& texture) {
  destroyTexture(texture);
  texture = nullptr;
}

Texture* createTarget(GraphicsDevice* device, Size size) {
  return device->createTexture(size.width, size.height, true, false, false, Argb8);
}

Size sizeOf(const Texture* texture) { return texture != nullptr ? texture->size() : Size{}; }

}  // namespace

Timeline::~Timeline() {
  // Swapping moves textures between targetB and the output, but each pointer owns exactly one at a
  // time, so each is destroyed once whatever role it last had.
  deleteTexture(targetA);
  deleteTexture(targetB);
}

SequencerTimeline::~SequencerTimeline() { deleteTexture(outputTexture); }

namespace {

// Rectangle fractions come from project data: far outside the target (or
// not a number) they would overflow the pixel coordinates.
float fraction(float f) {
  // The negated test catches NaN along with low values: NaN becomes 0 and -100 becomes -64.
  if (!(f >= -64.0f)) return f != f ? 0.0f : -64.0f;
  return f > 64.0f ? 64.0f : f;
}

}  // namespace

Rect textureItemRect(const TimelineItem& item, const Size& size) {
  float w = float(size.width);
  float h = float(size.height);
  // Item rectangles have y pointing up and pixels have it pointing down, so the upper edge comes
  // from w and the lower from y. At 800 x 600 the rectangle (0, 0, 0.5, 0.5) gives left 0, top
  // 300, right 400, bottom 600: the lower left quarter.
  return Rect{roundToInt(w * fraction(item.rect.x)), roundToInt(h * (1.0f - fraction(item.rect.w))),
              roundToInt(w * fraction(item.rect.z)), roundToInt(h * (1.0f - fraction(item.rect.y)))};
}

TimelineItem wholeEffectItem(void* root) {
  TimelineItem item{};
  item.source = root;
  item.kind = TimelineEffectItem;
  item.start = 0.0f;
  // Long enough to stay active at every time a run reaches.
  item.duration = 1e30f;
  item.blendMode = 0;
  item.blendParams = Vector2{1, 1};
  item.uvScale = Vector2{1, 1};
  item.rect = Vector4{0, 0, 1, 1};
  return item;
}

Size fitOutputSize(int32_t W, int32_t H, float aspect, int32_t rect[4]) {
  // An aspect no setting gives (it is only ever 4:3, 16:9 or 16:10) would
  // size the output to nothing.
  float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 4.0f / 3.0f;
  // Tries the full width first and falls back to the full height. A 1920 x 1080 window at 4:3
  // would need 1440 rows, so the size becomes 1440 x 1080 and the rectangle 240, 0, 1680, 1080.
  int32_t w = W;
  int32_t h = roundToInt(float(W) * (1.0f / a));
  if (H < h) {
    h = H;
    w = roundToInt(a * float(H));
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  int32_t l = (W - w) / 2;
  int32_t t = (H - h) / 2;
  rect[0] = l;
  rect[1] = t;
  rect[2] = W - l;
  rect[3] = H - t;
  return {w, h};
}

void SequencerTimeline::fitOutput(GraphicsDevice* device) {
  int32_t W = device->width();
  int32_t H = device->height();
  // A window without area keeps the previous placement and output.
  if (W <= 0 || H <= 0) return;
  int32_t rect[4];
  Size size = fitOutputSize(W, H, aspect, rect);
  // The placement follows every back-buffer change, also one that keeps the
  // output size (a taller window at a wide aspect).
  for (int i = 0; i < 4; ++i) outputRect[i] = rect[i];
  sizeOutput(device, size);
}

void SequencerTimeline::sizeOutput(GraphicsDevice* device, const Size& size) {
  if (outputTexture != nullptr && sizeOf(outputTexture) == size) return;
  deleteTexture(outputTexture);
  outputTexture = createTarget(device, size);
}

bool SequencerTimeline::renderOutput(float t, RenderContext* context, const Size& size) {
  if (context == nullptr || context->device == nullptr || size.width <= 0 || size.height <= 0) return false;
  // Leaves outputRect and the back buffer untouched, so the result stays in the output texture.
  sizeOutput(context->device, size);
  return renderTracks(t, context);
}

bool SequencerTimeline::play(float t, RenderContext* context) {
  if (context == nullptr || context->device == nullptr) return false;
  GraphicsDevice* device = context->device;
  fitOutput(device);
  context->beginTimedFrame();
  const int32_t compositing = context->passGroup("compositing");
  context->timer.begin(compositing);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  // Clears the whole window, which leaves black bars where the output does not reach.
  device->clear(ClearAll, OpaqueBlackColor);
  bool finished = renderTracks(t, context);
  // renderTracks switches the timer group and the render target, so both are set again here.
  context->timer.begin(compositing);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  if (outputTexture != nullptr)
    context->drawTexture(Rect{outputRect[0], outputRect[1], outputRect[2], outputRect[3]}, device->size(),
                         outputTexture);
  context->endTimedFrame();
  // Nothing of this frame is shown again: trees replaced during its
  // evaluation can go.
  releaseRetired();
  return finished;
}

bool SequencerTimeline::renderTracks(float t, RenderContext* context) {
  GraphicsDevice* device = context->device;
  Texture* output = outputTexture;
  // Nothing can be drawn, but the caller still learns whether the timeline has ended.
  if (output == nullptr) return endTime < t;
  Size size = output->size();
  // Testing targetA's size is enough: both targets are created together, and targetB is swapped
  // only with an output of that same size.
  if (targetA == nullptr || targetB == nullptr || sizeOf(targetA) != size) {
    deleteTexture(targetB);
    deleteTexture(targetA);
    targetA = createTarget(device, size);
    targetB = createTarget(device, size);
  }
  RenderStateCache::setRenderTarget(0, output, 0);
  RenderStateCache::setSamplerAddress(0, Clamp);
  RenderStateCache::flushRenderState(false);
  device->clear(ClearAll, OpaqueBlackColor);
  // Past the end the output is already black, and no track is looked at.
  if (endTime < t) return true;

  Rect whole{0, 0, size.width, size.height};
  for (int32_t track = 0; track < TimelineTrackCount; ++track) {
    const TimelineItem* item = activeItem(t, track);
    if (item == nullptr) continue;
    renderItem(*item, t, targetA, context);
    // renderItem draws nothing for other kinds, so targetA may still hold an earlier track, which
    // must not be merged again.
    if (item->kind != TimelineEffectItem && item->kind != TimelineTextureItem) continue;
    // The tracks so far and this one are merged into the spare target,
    // which then becomes the output: no copy of the output first.
    context->timer.begin(context->passGroup("compositing"));
    RenderStateCache::pushRenderState();
    RenderStateCache::setCullMode(None);
    RenderStateCache::setFlag(DepthTest, false);
    // The pixel shader does the mixing from both textures, so its result has to replace what
    // targetB held.
    RenderStateCache::setFlag(AlphaBlend, false);
    RenderStateCache::setVertexShader(vertexShader(CopyVertexProgram));
    RenderStateCache::setPixelShader(pixelShader(CombineProgram));
    // Reads the member, not the local output, which still names the texture from before the first
    // swap.
    RenderStateCache::setTexture(0, outputTexture);
    RenderStateCache::setTexture(1, targetA);
    RenderStateCache::setRenderTarget(0, targetB, 0);
    RenderStateCache::setSamplerAddress(0, Clamp);
    RenderStateCache::setSamplerAddress(1, Clamp);
    const float constants[4] = {float(item->blendMode), item->blendParams.x, item->blendParams.y, 0.0f};
    device->setPixelShaderConstants(EffectParameterRegister, 1, constants);
    context->drawQuad(whole, size);
    RenderStateCache::popRenderState();
    // The older composite becomes the spare and is overwritten by the next track.
    std::swap(outputTexture, targetB);
  }
  return false;
}

void SequencerTimeline::renderItem(const TimelineItem& item, float t, Texture* target, RenderContext* context) {
  if (target == nullptr) return;
  if (item.kind == TimelineEffectItem) {
    // The chain runs in the item's local time: an item starting at 4 s, drawn at 6 s, sees 2.
    runEffectChain(static_cast<EffectNode*>(item.source), t - item.start, target, context);
    return;
  }
  if (item.kind != TimelineTextureItem) return;
  context->timer.begin(context->passGroup("bitmap tracks"));
  Size size = target->size();
  RenderStateCache::pushRenderState();
  RenderStateCache::setRenderTarget(0, target, 0);
  RenderStateCache::setSamplerFilter(0, item.filter ? Bilinear : Point);
  RenderStateCache::setSamplerAddress(0, validAddressMode(item.addressMode));
  RenderStateCache::flushRenderState(false);
  // Transparent, so that pixels outside the item's rectangle carry no picture into the merge.
  context->device->clear(ClearColor, TransparentBlack);
  // An item without a texture (its bitmap was empty) leaves the target clear
  // instead of drawing whatever texture is bound.
  if (item.source != nullptr)
    context->drawTextureUv(textureItemRect(item, size), size, static_cast<Texture*>(item.source), item.uvScale,
                           item.uvOffset);
  RenderStateCache::popRenderState();
}

}  // namespace valcor
