/*
 * Filters images on the GPU, in two stages. The operators at the end read their parameters during
 * execute, build nodes and append them to their chain; later, when the tree runs, each node
 * uploads its constants and draws into pooled targets. Blur and colour correction ping-pong
 * between their input and one second target, distortion and radial blur draw once, and
 * downsampling acquires a target for each pass because the size can change.
 */
#include "effects/filter_effects.h"

#include <algorithm>
#include <cmath>

#include "base/scalar.h"
#include "effects/effect_operator.h"
#include "effects/effect_parameters.h"
#include "effects/effect_shaders.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "ops/catalogue_effects.h"
#include "ops/registry.h"
#include "render/render_context.h"

namespace valcor {

// The constructor carries this class's own fields, copyBaseFrom the base fields and cloned
// children. A field added to the class must also be passed here, or clones lose it; the same holds
// for the other clone methods below.
EffectNode* DirectionalBlurNode::clone() const {
  auto* copy = new DirectionalBlurNode(passCount, direction, step);
  copy->copyBaseFrom(*this);
  return copy;
}

RenderTargetSlot* DirectionalBlurNode::run(Array<RenderTargetSlot*>& inputSlots) {
  RenderTargetSlot* source = inputSlots[0];
  Size size = source->texture->size();
  RenderTargetSlot* other = acquireTarget(this, size, source);
  // Without a device there is no second target: the image passes through unfiltered, and the
  // device calls below are not reached.
  if (other == nullptr) return source;
  other->used = 1;
  RenderStateCache::setPixelShader(pixelShader(BlurProgram));
  device->setPixelConstant(EffectParameterRegister, Vector4{step.x, step.y, 0, 0});
  // The program multiplies the step by this to turn texels into texture coordinates: a step of 2
  // on a 512 wide image gives 2/512, and the outermost fetch lands about 6.5 texels away. Both
  // targets have the same size, so the constants hold for every pass.
  device->setPixelConstant(TexelSizeRegister, Vector4{1.0f / float(size.width), 1.0f / float(size.height), 0, 0});
  return drawPasses(this, source, other);
}

EffectNode* ColorCorrectNode::clone() const {
  auto* copy = new ColorCorrectNode(passCount, gain, contrast, tint, offset);
  copy->copyBaseFrom(*this);
  return copy;
}

RenderTargetSlot* ColorCorrectNode::run(Array<RenderTargetSlot*>& inputSlots) {
  RenderTargetSlot* source = inputSlots[0];
  RenderTargetSlot* other = acquireTarget(this, source->texture->size(), source);
  if (other == nullptr) return source;
  other->used = 1;
  RenderStateCache::setPixelShader(pixelShader(ColorCorrectProgram));
  Vector4 t = tint.toFloats();
  device->setPixelConstant(EffectParameterRegister, Vector4{contrast, contrast, 0, 0});
  // Gain is folded into the tint here because the program has a single colour multiplier.
  device->setPixelConstant(EffectParameterRegister + 1, Vector4{t.x * gain, t.y * gain, t.z * gain, t.w * gain});
  device->setPixelConstant(EffectParameterRegister + 2, offset.toFloats());
  return drawPasses(this, source, other);
}

EffectNode* DistortNode::clone() const {
  auto* copy = new DistortNode(passCount, amplitude, frequency, speed, phaseTime, center, mode);
  copy->copyBaseFrom(*this);
  return copy;
}

// The program forms the phase as speed * phaseTime, both stored in the node; the base class's time
// is not read. The mode goes over as a float, where 0 stays exactly 0 and so still selects the
// waves.
RenderTargetSlot* DistortNode::run(Array<RenderTargetSlot*>& inputSlots) {
  device->setPixelConstant(EffectParameterRegister, Vector4{amplitude, frequency, speed, phaseTime});
  device->setPixelConstant(EffectParameterRegister + 1, Vector4{center.x, center.y, 0, 0});
  device->setPixelConstant(EffectParameterRegister + 2, Vector4{float(mode), float(mode), 0, 0});
  return drawSinglePass(this, inputSlots[0], DistortProgram);
}

// A 5 x 3 image at scale 0.5 gives 2.5 and 1.5, which both round to 2. A side of 40 at 0.01 rounds
// to 0 and is raised to 1, since a target needs at least one pixel.
Size downsampledSize(Size size, Vector2 scale) {
  int32_t w = roundToInt(float(size.width) * scale.x);
  int32_t h = roundToInt(float(size.height) * scale.y);
  return {w < 1 ? 1 : w, h < 1 ? 1 : h};
}

namespace {

// One bilinear tap averages 2 x 2 texels, enough to halve the image. Past
// that a single tap would skip texels (whole columns of a finer pattern
// vanish or survive by where they fall), so smaller sizes average a grid of
// taps covering every texel of the pixel's footprint: up to 8 per axis.
void selectDownsampleProgram(GraphicsDevice* device, Size source, Size target) {
  // Taken from the rounded sizes, not from the scale: 5 texels down to 2 is a ratio of 2.5
  // although the scale was 0.5, and needs the tap grid.
  const float ratioX = float(source.width) / float(target.width);
  const float ratioY = float(source.height) / float(target.height);
  if (ratioX <= 2.0f && ratioY <= 2.0f) {
    RenderStateCache::setPixelShader(pixelShader(CopyProgram));
    return;
  }
  // One tap per two texels, rounded up: a ratio of 6 takes 3 taps, 2.5 takes 2. The small
  // subtraction keeps float noise just above a whole number from adding a tap. Beyond a ratio of
  // 16 the limit of 8 holds and the taps sit more than two texels apart.
  auto taps = [](float ratio) { return std::clamp(int32_t(std::ceil(ratio * 0.5f - 1e-4f)), 1, 8); };
  const int32_t tapsX = taps(ratioX), tapsY = taps(ratioY);
  RenderStateCache::setPixelShader(pixelShader(BoxDownsampleProgram));
  // The tap spacing in texture coordinates: ratio / taps is the spacing in texels, and dividing by
  // the source side normalises it. For 5 to 2 that is 2.5 / 2 / 5 = 0.25, so two taps span 0.5,
  // the width of one target pixel.
  device->setPixelConstant(EffectParameterRegister, Vector4{ratioX / float(tapsX) / float(source.width),
                                      ratioY / float(tapsY) / float(source.height), float(tapsX), float(tapsY)});
}

}  // namespace

EffectNode* DownsampleNode::clone() const {
  auto* copy = new DownsampleNode(passCount, scale);
  copy->copyBaseFrom(*this);
  return copy;
}

// Each pass reads the previous result, so sizes compound: 256 at scale 0.5 over three passes gives
// 128, 64, 32. With no passes the input slot itself is returned, and when no target can be had,
// the last image made.
RenderTargetSlot* DownsampleNode::run(Array<RenderTargetSlot*>& inputSlots) {
  RenderTargetSlot* current = inputSlots[0];
  for (int32_t pass = 0; pass < passCount; ++pass) {
    Size size = downsampledSize(current->texture->size(), scale);
    // Never the slot being read: a scale of 1 would otherwise draw a
    // texture into itself.
    RenderTargetSlot* next = acquireTarget(this, size, current);
    if (next == nullptr) break;
    selectDownsampleProgram(device, current->texture->size(), size);
    RenderStateCache::setTexture(0, current->texture);
    RenderStateCache::setRenderTarget(0, next->texture, 0);
    renderContext->drawQuad(Rect{0, 0, size.width, size.height}, size);
    current = next;
  }
  return current;
}

EffectNode* RadialBlurNode::clone() const {
  auto* copy = new RadialBlurNode(center, spread, falloff);
  copy->copyBaseFrom(*this);
  return copy;
}

// The centre travels in the last two components. Sample offsets reach 0.05 * spread in texture
// coordinates, and the blur's weight grows with distance * falloff up to 1: at falloff 2 it is
// full from 0.5 away.
RenderTargetSlot* RadialBlurNode::run(Array<RenderTargetSlot*>& inputSlots) {
  device->setPixelConstant(EffectParameterRegister, Vector4{spread, falloff, center.x, center.y});
  return drawSinglePass(this, inputSlots[0], RadialBlurProgram);
}

namespace {

class BlurEffect : public EffectOperator {
 public:
  BlurEffect() { addEntryParameters(*this, catalogue::BlurEffect); }
  int32_t typeIdValue() const override { return BlurEffectTypeId; }
  void execute(GraphicsDevice*) override {
    int32_t passes = clampedInt(parameter(0), 0, 255);
    int32_t direction = parameter(2)->asInt();
    // Direction 2 takes both branches. The horizontal node is appended first and becomes the
    // vertical node's child, so all its passes run before the vertical ones. Any other value
    // outside 0 to 2 appends nothing and leaves the cloned input tree as the result.
    if (direction == 0 || direction == 2)
      append(new DirectionalBlurNode(passes, 0, Vector2{float(clampedInt(parameter(1), 1, 64, 0)), 0}));
    if (direction == 1 || direction == 2)
      append(new DirectionalBlurNode(passes, 1, Vector2{0, float(clampedInt(parameter(1), 1, 64, 1))}));
  }
};

class ColorEffect : public EffectOperator {
 public:
  ColorEffect() { addEntryParameters(*this, catalogue::ColorEffect); }
  int32_t typeIdValue() const override { return ColorEffectTypeId; }
  void execute(GraphicsDevice*) override {
    auto* node = new ColorCorrectNode(clampedInt(parameter(0), 0, 255), finiteFloat(parameter(1)),
                                      finiteFloat(parameter(2)), colorOf(parameter(3)), colorOf(parameter(4)));
    // Set before append, which may delete the node; the operators below keep the same order.
    node->enabled = parameter(5)->asBool();
    append(node);
  }
};

class DistortEffect : public EffectOperator {
 public:
  DistortEffect() { addEntryParameters(*this, catalogue::DistortEffect); }
  int32_t typeIdValue() const override { return DistortEffectTypeId; }
  void execute(GraphicsDevice*) override {
    // The factor 0.1 makes an amplitude parameter of 1 shift the lookup by at most a tenth of the
    // image along each axis.
    auto* node = new DistortNode(clampedInt(parameter(0), 0, 255), finiteFloat(parameter(1)) * 0.1f,
                                 finiteFloat(parameter(2)), finiteFloat(parameter(3)), finiteFloat(parameter(4)),
                                 vector2Of(parameter(5)), parameter(6)->asInt());
    node->enabled = parameter(7)->asBool();
    append(node);
  }
};

class DownsampleEffect : public EffectOperator {
 public:
  DownsampleEffect() { addEntryParameters(*this, catalogue::DownsampleEffect); }
  int32_t typeIdValue() const override { return DownsampleEffectTypeId; }
  void execute(GraphicsDevice*) override {
    // Scales outside 0.01 ... 1 would grow the image or shrink it to nothing.
    Vector2 scale{clampedFloat(parameter(1), 0.01f, 1.0f, 0), clampedFloat(parameter(1), 0.01f, 1.0f, 1)};
    // A NaN scale arrives as 0.01, because clampedFloat returns the lower bound for whatever fails
    // its first comparison.
    auto* node = new DownsampleNode(clampedInt(parameter(0), 0, 255), scale);
    node->enabled = parameter(2)->asBool();
    append(node);
  }
};

class RadialBlurEffect : public EffectOperator {
 public:
  RadialBlurEffect() { addEntryParameters(*this, catalogue::RadialBlurEffect); }
  int32_t typeIdValue() const override { return RadialBlurEffectTypeId; }
  void execute(GraphicsDevice*) override {
    auto* node = new RadialBlurNode(vector2Of(parameter(0)), finiteFloat(parameter(1)), finiteFloat(parameter(2)));
    node->enabled = parameter(3)->asBool();
    append(node);
  }
};

}  // namespace

// Pairs each catalogue entry with a factory that allocates without throwing, so a failed
// allocation yields a null operator.
void registerFilterEffects() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::BlurEffect, &createOperator<BlurEffect>);
  registry.registerType(catalogue::ColorEffect, &createOperator<ColorEffect>);
  registry.registerType(catalogue::DistortEffect, &createOperator<DistortEffect>);
  registry.registerType(catalogue::DownsampleEffect, &createOperator<DownsampleEffect>);
  registry.registerType(catalogue::RadialBlurEffect, &createOperator<RadialBlurEffect>);
}

}  // namespace valcor
