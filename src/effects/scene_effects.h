// The effects that bring scenes into a tree or merge images: the scene pass
// (the leaf of every tree), combine, depth blend, ambient occlusion and fog
// (type ids 116 ... 120). The depth-reading passes use textures 2 and 3,
// which runEffectChain binds to the position and normal images of the last
// scene pass for the whole run.
#pragma once

#include <cstdint>

#include "base/color.h"
#include "base/vector.h"
#include "effects/effect_node.h"
#include "ops/catalogue_effects.h"

namespace valcor {

inline constexpr int32_t FogEffectTypeId = catalogue::FogEffect.id;
inline constexpr int32_t DepthBlendEffectTypeId = catalogue::DepthBlendEffect.id;
inline constexpr int32_t AmbientOcclusionEffectTypeId = catalogue::AmbientOcclusionEffect.id;
inline constexpr int32_t CombineEffectTypeId = catalogue::CombineEffect.id;
inline constexpr int32_t SceneEffectTypeId = catalogue::SceneEffect.id;

// Renders its view at back-buffer size, once per run however many nodes of
// the run show the same view.
class ScenePassNode : public EffectNode {
 public:
  explicit ScenePassNode(SceneView* view) : view(view) {}
  // Empties the scene cache: a cached image may belong to this node's view.
  ~ScenePassNode() override;
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "scene effect"; }

  // The operator's view, shared by every clone.
  SceneView* view;
};

// Merges every further input onto input 0 with pixel program 18.
class CombineNode : public EffectNode {
 public:
  CombineNode(int32_t mode, Vector2 weights) : mode(mode), weights(weights) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "combine"; }

  int32_t mode;
  Vector2 weights;
};

class DepthBlendNode : public EffectNode {
 public:
  DepthBlendNode(float start, float range) : start(start), range(range) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "depth blend"; }

  float start;
  float range;
};

class AmbientOcclusionNode : public EffectNode {
 public:
  AmbientOcclusionNode(float scale, float intensity, float bias, float radius, Texture* noise)
      : scale(scale), intensity(intensity), bias(bias), radius(radius), noise(noise) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "ambient occlusion"; }

  float scale;
  float intensity;
  float bias;
  float radius;
  // The operator's; not owned.
  Texture* noise;
};

class FogNode : public EffectNode {
 public:
  FogNode(int32_t mode, float start, float end, float density, Color color)
      : mode(mode), start(start), end(end), density(density), color(color) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "fog"; }

  int32_t mode;
  float start;
  float end;
  float density;
  Color color;
};

// Width over height of the scene effect's aspect setting; codes outside
// 0 ... 2 give 4:3.
float sceneAspect(int32_t setting);

// Registers types 116 ... 120.
void registerSceneEffects();

}  // namespace valcor
