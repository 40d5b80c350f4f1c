// The five effects that filter one image: a separable Gaussian blur, a
// colour correction, a wave or ripple distortion, a repeated downsample and
// a radial blur (type ids 110 ... 114).
#pragma once

#include <cstdint>

#include "base/color.h"
#include "base/vector.h"
#include "effects/effect_node.h"
#include "ops/catalogue_effects.h"

namespace valcor {

inline constexpr int32_t BlurEffectTypeId = catalogue::BlurEffect.id;
inline constexpr int32_t ColorEffectTypeId = catalogue::ColorEffect.id;
inline constexpr int32_t DistortEffectTypeId = catalogue::DistortEffect.id;
inline constexpr int32_t DownsampleEffectTypeId = catalogue::DownsampleEffect.id;
inline constexpr int32_t RadialBlurEffectTypeId = catalogue::RadialBlurEffect.id;

// Nine taps along one axis, passCount times, ping-ponging with one target.
class DirectionalBlurNode : public MultiPassEffectNode {
 public:
  DirectionalBlurNode(int32_t passes, int32_t direction, Vector2 step)
      : MultiPassEffectNode(passes), direction(direction), step(step) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "blur"; }

  // 0 horizontal, 1 vertical.
  int32_t direction;
  // In texels.
  Vector2 step;
};

class ColorCorrectNode : public MultiPassEffectNode {
 public:
  ColorCorrectNode(int32_t passes, float gain, float contrast, Color tint, Color offset)
      : MultiPassEffectNode(passes), gain(gain), contrast(contrast), tint(tint), offset(offset) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "colour"; }

  float gain;
  float contrast;
  Color tint;
  Color offset;
};

// One pass whatever passCount holds: repeating a distortion only moves the
// image further along the same waves.
class DistortNode : public MultiPassEffectNode {
 public:
  DistortNode(int32_t passes, float amplitude, float frequency, float speed, float phaseTime, Vector2 center,
              int32_t mode)
      : MultiPassEffectNode(passes),
        amplitude(amplitude),
        frequency(frequency),
        speed(speed),
        phaseTime(phaseTime),
        center(center),
        mode(mode) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "distort"; }

  float amplitude;
  float frequency;
  float speed;
  float phaseTime;
  Vector2 center;
  // 0 waves, anything else ripples.
  int32_t mode;
};

class DownsampleNode : public MultiPassEffectNode {
 public:
  DownsampleNode(int32_t passes, Vector2 scale) : MultiPassEffectNode(passes), scale(scale) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "downsample"; }

  Vector2 scale;
};

class RadialBlurNode : public EffectNode {
 public:
  RadialBlurNode(Vector2 center, float spread, float falloff) : center(center), spread(spread), falloff(falloff) {}
  EffectNode* clone() const override;
  RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) override;
  const char* passName() const override { return "radial blur"; }

  Vector2 center;
  float spread;
  float falloff;
};

// The size one downsample pass makes: each side rounded to nearest (halves
// to even), at least 1.
Size downsampledSize(Size size, Vector2 scale);

// Registers types 110 ... 114.
void registerFilterEffects();

}  // namespace valcor
