#include "effects/effect_shaders.h"

#include "gfx/shader_table.h"

namespace valcor {

namespace {

// Every effect pass draws one quad through vertex program 0, which hands
// over the texture coordinate at location 0. Texture 2 holds the view-space
// position and texture 3 the normal of the last scene pass.

const char* const colorCorrect = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
void pixelMain() {
  vec4 c = texture(image, uv);
  target0 = vec4((c.rgb * pc[1].rgb - 0.5) * pc[0].x - pc[2].rgb + 0.5, c.a);
}
)";

// Nine taps folded into five bilinear fetches along pc[0].xy texels.
const char* const blur = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
void pixelMain() {
  vec2 o = pc[0].xy * pc[15].xy;
  target0 = 0.2270270270 * texture(image, uv)
          + 0.3162162162 * (texture(image, uv + 1.3846153846 * o) + texture(image, uv - 1.3846153846 * o))
          + 0.0702702703 * (texture(image, uv + 3.2307692308 * o) + texture(image, uv - 3.2307692308 * o));
}
)";

// pc[0].xy: the spacing of the taps in texture coordinates; pc[0].zw: the
// taps per axis. Each tap falls between four texels and averages them.
const char* const boxDownsample = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
void pixelMain() {
  ivec2 taps = ivec2(pc[0].zw);
  vec2 first = uv - pc[0].xy * (vec2(taps) - 1.0) * 0.5;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < taps.y; ++j)
    for (int i = 0; i < taps.x; ++i) sum += texture(image, first + pc[0].xy * vec2(i, j));
  target0 = sum / float(taps.x * taps.y);
}
)";

// The wave helper brings its angle into -pi ... pi before taking the sine, so large phases do not
// cost precision: for a = 7, fract(7 / 6.2831853 + 0.5) is 0.614, which scales and shifts to
// 0.717, the same as 7 - 2 pi. With mode 0 the centre is only added to the phase of each axis;
// otherwise the distance from it drives one wave that shifts both coordinates equally.
const char* const distort = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
float wave(float a) { return sin(fract(a / 6.2831853 + 0.5) * 6.2831853 - 3.1415927); }
void pixelMain() {
  float amplitude = pc[0].x;
  float frequency = pc[0].y;
  float phase = pc[0].z * pc[0].w;
  vec2 center = pc[1].xy;
  vec2 moved;
  if (pc[2].x == 0.0) {
    moved = uv + amplitude * vec2(wave(frequency * uv.x + phase + center.x), wave(frequency * uv.y + phase + center.y));
  } else {
    float rho = length(uv - center);
    moved = uv + amplitude * wave(frequency * rho + phase) * vec2(1.0);
  }
  target0 = texture(image, moved);
}
)";

// The nine samples are divided by 11, which darkens the blurred part a
// little; the centre pixel (no direction) keeps the input.
const char* const radialBlur = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
void pixelMain() {
  float spread = pc[0].x;
  float falloff = pc[0].y;
  vec2 v = pc[0].zw - uv;
  float d = length(v);
  vec4 sharp = texture(image, uv);
  if (d == 0.0) {
    target0 = sharp;
    return;
  }
  vec2 o = v / d * spread;
  const float k[8] = float[8](-0.05, -0.03, -0.02, -0.01, 0.01, 0.02, 0.03, 0.05);
  vec4 s = sharp;
  for (int i = 0; i < 8; ++i) s += texture(image, uv + k[i] * o);
  vec4 average = s * 0.0909091;
  target0 = sharp + clamp(d * falloff, 0.0, 1.0) * (average - sharp);
}
)";

const char* const fog = R"(
layout(binding = 0) uniform sampler2D image;
layout(binding = 2) uniform sampler2D positions;
layout(location = 0) in vec2 uv;
void pixelMain() {
  vec3 p = texture(positions, uv).xyz;
  float d = sqrt(dot(p, p));
  vec4 c = texture(image, uv);
  float mode = pc[0].x;
  float start = pc[0].y;
  float end = pc[0].z;
  float density = pc[0].w;
  float f;
  if (mode == 0.0) {
    // Equal ends: a hard edge instead of a division by zero.
    f = end != start ? clamp((end - d) / (end - start), 0.0, 1.0) : (d < end ? 1.0 : 0.0);
  } else if (mode == 1.0) {
    f = exp(-d * density);
  } else {
    float x = d * density;
    f = exp(-(x * x));
  }
  target0 = vec4(f * (c.rgb - pc[1].rgb) + pc[1].rgb, c.a);
}
)";

// Go by the comparisons, not by the sampler names: texture 1 fills pixels with z up to start,
// texture 0 those beyond start + range, and between them the two are mixed linearly. With start 1
// and range 10, z = 6 gives t = 0.5, half of each. A pixel with z of 0 or less also takes texture
// 1 as long as start is not negative.
const char* const depthBlend = R"(
layout(binding = 0) uniform sampler2D nearImage;
layout(binding = 1) uniform sampler2D farImage;
layout(binding = 2) uniform sampler2D positions;
layout(location = 0) in vec2 uv;
void pixelMain() {
  float z = texture(positions, uv).z;
  float start = pc[0].x;
  float range = pc[0].y;
  vec4 a = texture(nearImage, uv);
  vec4 b = texture(farImage, uv);
  if (z <= start) {
    target0 = b;
  } else if (z <= start + range) {
    float t = (z - start) / range;
    target0 = a + (1.0 - t) * (b - a);
  } else {
    target0 = a;
  }
}
)";

// Sixteen samples of the position buffer around the pixel, the directions
// mirrored about a noise vector so that neighbouring pixels differ.
const char* const ambientOcclusion = R"(
layout(binding = 2) uniform sampler2D positions;
layout(binding = 3) uniform sampler2D normals;
layout(binding = 4) uniform sampler2D noise;
layout(location = 0) in vec2 uv;
vec3 P;
vec3 N;
float occlusion(vec2 at) {
  vec3 d = texture(positions, at).xyz - P;
  float l = length(d);
  if (l == 0.0) return 0.0;
  return max(0.0, dot(N, d / l) - pc[0].z) / (1.0 + pc[0].x * l);
}
void pixelMain() {
  P = texture(positions, uv).xyz;
  N = texture(normals, uv).xyz;
  // No geometry in front of the camera here: nothing occludes it.
  if (P.z <= 0.0) {
    target0 = vec4(1.0);
    return;
  }
  vec2 n = texture(noise, uv).xy;
  float r = pc[0].w / P.z;
  const vec2 base[4] = vec2[4](vec2(1.0, 0.0), vec2(-1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, -1.0));
  float sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 d1 = (base[i] - 2.0 * dot(base[i], n) * n) * r;
    vec2 d2 = 0.707 * vec2(d1.x - d1.y, d1.x + d1.y);
    sum += occlusion(uv + 0.25 * d1);
    sum += occlusion(uv + 0.5 * d2);
    sum += occlusion(uv + 0.75 * d1);
    sum += occlusion(uv + d2);
  }
  float s = sum * pc[0].y;
  target0 = vec4(1.0 - s, 1.0 - s, 1.0 - s, 1.0);
}
)";

// Texture 0 is the running image (the lower tracks), texture 1 the one
// merged onto it; pc[0] = (mode, weight 0, weight 1, 0).
const char* const combine = R"(
layout(binding = 0) uniform sampler2D running;
layout(binding = 1) uniform sampler2D added;
layout(location = 0) in vec2 uv;
float luminance(vec4 c) { return 0.222 * c.r + 0.707 * c.g + 0.071 * c.b; }
void pixelMain() {
  vec4 a = texture(running, uv);
  vec4 b = texture(added, uv);
  float mode = pc[0].x;
  if (mode == 0.0) {
    target0 = a * pc[0].y + b * pc[0].z;
  } else if (mode == 1.0) {
    target0 = a * pc[0].y - b * pc[0].z;
  } else if (mode == 2.0) {
    target0 = a * b;
  } else if (mode == 3.0) {
    target0 = luminance(b) >= luminance(a) ? b : a;
  } else if (mode == 4.0) {
    target0 = luminance(a) >= luminance(b) ? b : a;
  } else {
    target0 = a * (1.0 - b.a) + b;
  }
}
)";

const ShaderTableEntry effectShaders[] = {
    {ColorCorrectProgram, PixelProgram, colorCorrect},
    {BlurProgram, PixelProgram, blur},
    {DistortProgram, PixelProgram, distort},
    {RadialBlurProgram, PixelProgram, radialBlur},
    {BoxDownsampleProgram, PixelProgram, boxDownsample},
    {FogProgram, PixelProgram, fog},
    {DepthBlendProgram, PixelProgram, depthBlend},
    {AmbientOcclusionProgram, PixelProgram, ambientOcclusion},
    {CombineProgram, PixelProgram, combine},
    {0, 0, nullptr},
};

}  // namespace

// The array and the source strings have static storage, so pointers to them stay valid for the
// whole run of the program.
void registerEffectShaders() { addShaderTable(effectShaders); }

}  // namespace valcor
