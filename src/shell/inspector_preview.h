// The inspector's pictures of the selected operator that need the GPU: each
// is drawn at the current time into an offscreen target of its own (never
// the back buffer) with the renderer's pass timers suspended, so the frame's
// figures stay those of the frame.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/device.h"

namespace valcor {

class MeshNode;
class Operator;
class RenderMesh;
class SceneGroup;
class RenderContext;
class SequencerTimeline;
class Texture;

class RenderedPreview {
 public:
  virtual ~RenderedPreview() = default;
  // Evaluates the operator at time t and renders it into a target `size`
  // large; the picture, or null when the operator is not of the preview's
  // kind (or the size is empty). Leaves the back buffer bound.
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
