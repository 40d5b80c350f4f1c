// The inspector's pictures of the selected operator that need the GPU: each
// is drawn into an offscreen target of its own (never the back buffer) with
// the renderer's pass timers suspended, so the frame's figures stay those of
// the frame. What they show is the operator's result as PreviewEvaluation
// brings it to the frame, so that looking at an operator never changes what
// playback shows.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/device.h"

namespace valcor {

class EffectNode;
class MeshNode;
class Operator;
class ParticleUpdateHold;
class RenderMesh;
class SceneGroup;
class RenderContext;
class SequencerOperator;
class SequencerTimeline;
class StateSnapshot;
class Texture;

// The selected operator's result for a preview of the frame shown at
// timeline time t, for the life of the scope. Where that frame evaluated the
// operator, nothing is evaluated again: the result is the one playback made
// (at time(), the entry's local time), and particle systems stay where the
// frame left them. Elsewhere the operator is evaluated at the time
// previewTimeOf gives (its entry's nearest moment), and when the scope ends
// the graph's state is put back as it was (parameters, change flags,
// particles, fluids, expression registers, the generator): stateful
// operators are advanced by playback alone.
class PreviewEvaluation {
 public:
  PreviewEvaluation(SequencerOperator* root, Operator* op, float t, RenderContext* context);
  ~PreviewEvaluation();
  PreviewEvaluation(const PreviewEvaluation&) = delete;
  PreviewEvaluation& operator=(const PreviewEvaluation&) = delete;

  // The time the result stands for.
  float time() const { return at; }
  // True when the frame evaluated the operator.
  bool fromFrame() const { return snapshot == nullptr; }

 private:
  SequencerOperator* root;
  RenderContext* context;
  float at;
  uint32_t generator;
  std::unique_ptr<StateSnapshot> snapshot;
  std::unique_ptr<ParticleUpdateHold> hold;
};

class RenderedPreview {
 public:
  virtual ~RenderedPreview() = default;
  // Renders the operator's result as it stands, for time t, into a target
  // `size` large; the picture, or null when the operator is not of the
  // preview's kind or has no result (or the size is empty). Leaves the back
  // buffer bound. Evaluates nothing: see PreviewEvaluation.
  virtual Texture* render(Operator* op, float t, RenderContext* context, const Size& size) = 0;
  // The last picture rendered, or null.
  virtual Texture* picture() const = 0;
  // Drops every pointer into the graph (it was replaced).
  virtual void forget() = 0;
};

// The preview of an effect operator: the operator alone on a timeline of one
// item, over black, as `valcor frame --op` shows it.
class EffectPreview : public RenderedPreview {
 public:
  EffectPreview();
  EffectPreview(const EffectPreview&) = delete;
  EffectPreview& operator=(const EffectPreview&) = delete;
  ~EffectPreview() override;

  Texture* render(Operator* op, float t, RenderContext* context, const Size& size) override;
  Texture* picture() const override;
  void forget() override;

 private:
  std::unique_ptr<SequencerTimeline> single;
  const void* shown = nullptr;
};

// An effect operator's picture as the frame makes it: while it watches, each
// image a run makes of the operator's nodes (in whatever tree they were
// cloned into) is copied into a target of the preview's size, one quad
// rather than the chain drawn again. Where several nodes of the operator
// run in a frame, the last one's image stands.
class EffectCapture {
 public:
  EffectCapture() = default;
  EffectCapture(const EffectCapture&) = delete;
  EffectCapture& operator=(const EffectCapture&) = delete;
  // Ends the watch.
  ~EffectCapture();

  // Watches the operator's nodes from the next run on, copying at `size`,
  // in place of any other capture's watch; null (or an empty size) ends this
  // capture's watch. The copies made so far stay.
  void watch(const Operator* op, const Size& size);
  const Operator* watched() const { return op; }
  // Images copied since this capture was made.
  uint32_t copies() const { return copyCount; }
  // The last copy, or null.
  Texture* picture() const { return copyCount > 0 ? target : nullptr; }

 private:
  static void copy(const EffectNode& node, Texture* image, void* self);

  const Operator* op = nullptr;
  Size size{};
  Texture* target = nullptr;
  uint32_t copyCount = 0;
};

// The preview of a model, or of a mesh shaded with the default material: a
// perspective camera framing its bounds (as `valcor scene` frames them)
// turns around it with the time, at OrbitSpeed radians a second. A default
// light near the camera shines where the scene has no light of its own.
class ScenePreview : public RenderedPreview {
 public:
  static constexpr float OrbitSpeed = 0.5f;

  ScenePreview();
  ScenePreview(const ScenePreview&) = delete;
  ScenePreview& operator=(const ScenePreview&) = delete;
  ~ScenePreview() override;

  // Models and meshes.
  Texture* render(Operator* op, float t, RenderContext* context, const Size& size) override;
  Texture* picture() const override { return target; }
  void forget() override;

 private:
  std::unique_ptr<SceneGroup> scene;
  std::unique_ptr<RenderMesh> mesh;
  std::unique_ptr<MeshNode> node;
  const void* meshFor = nullptr;
  Texture* target = nullptr;
};

// The size of a preview of the aspect inside `room` pixels, at most
// `largest` wide or high: small targets keep the preview's cost low.
Size previewSize(float roomWidth, float roomHeight, float aspect, int32_t largest);

}  // namespace valcor
