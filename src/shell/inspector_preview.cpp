#include "shell/inspector_preview.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_operator.h"
#include "gfx/render_state.h"
#include "ops/operator.h"
#include "render/render_context.h"
#include "sequencer/timeline.h"

namespace valcor {

namespace {

// Suspends the pass timers for a scope; a timer already suspended stays so.
class UntimedPasses {
 public:
  explicit UntimedPasses(RenderContext* c) : context(c), was(c->timer.isSuspended()) { context->timer.suspend(true); }
  ~UntimedPasses() { context->timer.suspend(was); }
  UntimedPasses(const UntimedPasses&) = delete;
  UntimedPasses& operator=(const UntimedPasses&) = delete;

 private:
  RenderContext* context;
  bool was;
};

}  // namespace

EffectPreview::EffectPreview() = default;
EffectPreview::~EffectPreview() = default;

Texture* EffectPreview::render(Operator* op, float t, RenderContext* context, const Size& size) {
  if (op == nullptr || context == nullptr || context->device == nullptr || size.width <= 0 || size.height <= 0)
    return nullptr;
  if (!(op->category() & CategoryEffect)) return nullptr;
  UntimedPasses untimed(context);
  op->evaluate(context, t, nullptr, nullptr);
  EffectNode* tree = effectTreeOf(op);
  if (tree == nullptr) return nullptr;
  // Evaluation may replace the tree: the item follows it.
  if (single == nullptr || shown != tree) {
    single = std::make_unique<SequencerTimeline>();
    single->addItem(wholeEffectItem(tree), 0);
    shown = tree;
  }
  single->renderOutput(t, context, size);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  return single->outputTexture;
}

Texture* EffectPreview::picture() const { return single != nullptr ? single->outputTexture : nullptr; }

void EffectPreview::forget() {
  single.reset();
  shown = nullptr;
}

Size previewSize(float roomWidth, float roomHeight, float aspect, int32_t largest) {
  float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 4.0f / 3.0f;
  float w = std::min(roomWidth, float(largest));
  float h = std::min(roomHeight, float(largest));
  if (!(w > 0.0f) || !(h > 0.0f)) return {0, 0};
  if (w / h > a)
    w = h * a;
  else
    h = w / a;
  return {std::max(1, int32_t(std::lround(w))), std::max(1, int32_t(std::lround(h)))};
}

}  // namespace valcor
