// The renderer's programs for the shader table: vertex 3, 10, 12, 14 and
// pixel 1, 3, 4, 5, 6, 10, 12, 14, 19 (the device brings vertex 0 and 2 and
// pixel 0 and 2). Registers: V0-3 clip transform, V8-11 world x view,
// V16-19 world, V25-27 the view-space normal rows, V6/V7/V20 the light;
// P0-P4 and P8 the light, P1 ambient, P6/P7/P10 the material, P9 the
// material index, P14/P15 the noise and atlas sizes.
#include "render/render_context.h"

#include "gfx/shader_table.h"

namespace valcor {

namespace {

// Vertex 3: every lit surface and the full-screen light quads.
const char* const vertexSurface = R"(
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 color;
layout(location = 2) out vec3 viewPosition;
layout(location = 3) out vec3 viewNormal;
layout(location = 4) out vec4 clipPosition;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  clipPosition = gl_Position;
  viewPosition = rowTransform(inPosition, 8).xyz;
  viewNormal = (inNormal.x * vc[25] + inNormal.y * vc[26] + inNormal.z * vc[27]).xyz;
  texcoord = inTexcoord;
  color = inColor;
}
)";

// Vertex 10: particles.
const char* const vertexParticle = R"(
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 color;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  texcoord = inTexcoord;
  color = inColor;
}
)";

// Vertex 12: the shadow map, the view-space vector from the light (the
// light's own view) over the range.
const char* const vertexShadowMap = R"(
layout(location = 5) out vec3 lightVector;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  lightVector = rowTransform(inPosition, 8).xyz * vc[7].x;
}
)";

// Vertex 14: the shadow term, the world-space vector from the light over
// the range.
const char* const vertexShadowTerm = R"(
layout(location = 5) out vec3 lightVector;
void vertexMain() {
  gl_Position = rowTransform(inPosition, 0);
  lightVector = (rowTransform(inPosition, 16).xyz - vc[20].xyz) * vc[7].x;
}
)";

// What the lit programs share: the normal map in a tangent frame from
// screen-space derivatives (the map's green axis doubled), and the
// specular term x / (n - n x + x).
#define SURFACE_INPUTS                                    \
  "layout(location = 0) in vec2 texcoord;\n"              \
  "layout(location = 1) in vec4 color;\n"                 \
  "layout(location = 2) in vec3 viewPosition;\n"          \
  "layout(location = 3) in vec3 viewNormal;\n"            \
  "layout(location = 4) in vec4 clipPosition;\n"

// One point light (P8 position, P0 colour, P3.x 1 / range) on a surface
// point: attenuation x colour x (albedo N.L + specular x / (n - n x + x)).
#define POINT_LIGHT                                                                            \
  "vec3 pointLight(vec3 p, vec3 n, vec3 albedo, vec3 specular, float power) {\n"                \
  "  vec3 toLight = pc[8].xyz - p;\n"                                                          \
  "  vec3 l = normalize(toLight);\n"                                                           \
  "  vec3 h = normalize((dot(p, p) > 0.0 ? normalize(-p) : vec3(0.0)) + l);\n"                  \
  "  float x = max(dot(n, h), 0.0);\n"                                                         \
  "  float a = clamp(1.0 - length(toLight) * pc[3].x, 0.0, 1.0);\n"                            \
  "  float highlight = x / max(power - power * x + x, 1e-6);\n"                                \
  "  return a * pc[0].rgb * (albedo * max(dot(n, l), 0.0) + specular * highlight);\n"           \
  "}\n"

#define NORMAL_MAPPING                                                                 \
  "vec3 mappedNormal(sampler2D normalMap) {\n"                                         \
  "  vec3 n = normalize(viewNormal);\n"                                                \
  "  vec3 m = texture(normalMap, texcoord).xyz * 2.0 - 1.0;\n"                         \
  "  m.y *= 2.0;\n"                                                                    \
  "  vec3 dp1 = dFdx(viewPosition);\n"                                                 \
  "  vec3 dp2 = dFdy(viewPosition);\n"                                                 \
  "  vec2 duv1 = dFdx(texcoord);\n"                                                    \
  "  vec2 duv2 = dFdy(texcoord);\n"                                                    \
  "  vec3 dp2perp = cross(dp2, n);\n"                                                  \
  "  vec3 dp1perp = cross(n, dp1);\n"                                                  \
  "  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;\n"                                  \
  "  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;\n"                                  \
  "  float extent = max(dot(t, t), dot(b, b));\n"                                      \
  "  if (!(extent > 1e-20)) return n;\n"                                               \
  "  float s = inversesqrt(extent);\n"                                                 \
  "  vec3 mapped = mat3(t * s, b * s, n) * m;\n"                                       \
  "  return dot(mapped, mapped) > 1e-12 ? normalize(mapped) : n;\n"                    \
  "}\n"                                                                                \
  POINT_LIGHT

// A unit normal's direction (its sign dropped) in the bits of one float:
// two 15-bit octahedral coordinates, one bit of the first in the sign, the
// exponent field kept in 64 ... 127, so that the value is always an
// ordinary number that a target stores unchanged. 0 stands for none.
// Eleven bits a coordinate moved the receiver's slope enough to flip the
// shadow compare at grazing light.
#define FACET_PACKING                                                                        \
  "float packFacet(vec3 n) {\n"                                                              \
  "  float l = abs(n.x) + abs(n.y) + abs(n.z);\n"                                            \
  "  if (!(l > 1e-30)) return 0.0;\n"                                                        \
  "  vec2 o = (n.z < 0.0 ? -n.xy : n.xy) / l;\n"                                             \
  "  uvec2 q = uvec2(round((o * 0.5 + 0.5) * 32767.0));\n"                                   \
  "  return uintBitsToFloat(0x20000000u | (q.x & 16384u) << 17 | (q.x & 16383u) << 15 | q.y);\n" \
  "}\n"                                                                                      \
  "vec3 unpackFacet(float v) {\n"                                                            \
  "  uint k = floatBitsToUint(v);\n"                                                         \
  "  vec2 o = vec2((k >> 17 & 16384u) | (k >> 15 & 16383u), k & 32767u) / 32767.0 * 2.0 - 1.0;\n" \
  "  return normalize(vec3(o, max(1.0 - abs(o.x) - abs(o.y), 0.0)));\n"                     \
  "}\n"

// Pixel 1: forward lighting of transparent lit surfaces, once per light.
const char* const pixelForwardLit = SURFACE_INPUTS NORMAL_MAPPING R"(
layout(binding = 0) uniform sampler2D albedoMap;
layout(binding = 1) uniform sampler2D normalMap;
layout(binding = 2) uniform sampler2D specularMap;
void pixelMain() {
  vec4 albedo = texture(albedoMap, texcoord);
  vec3 specular = texture(specularMap, texcoord).rgb * pc[7].rgb;
  vec3 lit = pointLight(viewPosition, mappedNormal(normalMap), albedo.rgb, specular, pc[7].w * 255.0);
  target0 = vec4(lit * pc[6].rgb + pc[1].rgb, albedo.a);
}
)";

// Pixel 3: the G-buffer. The position's w carries the facet's own normal
// (not the shading one), packed, for the shadow term's slope.
const char* const pixelGBuffer = SURFACE_INPUTS NORMAL_MAPPING FACET_PACKING R"(
layout(binding = 0) uniform sampler2D albedoMap;
layout(binding = 1) uniform sampler2D normalMap;
layout(binding = 2) uniform sampler2D specularMap;
void pixelMain() {
  vec4 albedo = texture(albedoMap, texcoord);
  if (albedo.a < 0.001) discard;
  target0 = vec4(albedo.rgb * color.rgb * pc[6].rgb, 1.0);
  target1 = vec4(mappedNormal(normalMap), pc[9].x);
  target2 = vec4(texture(specularMap, texcoord).rgb * pc[7].rgb, pc[7].w);
  target3 = vec4(viewPosition, packFacet(cross(dFdx(viewPosition), dFdy(viewPosition))));
}
)";

// Pixel 4: ambient light over the albedo.
const char* const pixelAmbient = R"(
layout(binding = 0) uniform sampler2D albedoMap;
layout(location = 0) in vec2 texcoord;
void pixelMain() { target0 = texture(albedoMap, texcoord) * pc[1]; }
)";

// Pixel 5: reflections of one material (its index in P9.x), the view
// vector reflected about the normal looking up the slot-3 map at its x, y.
const char* const pixelReflection = R"(
layout(binding = 0) uniform sampler2D reflectionMap;
layout(binding = 1) uniform sampler2D normalTarget;
layout(binding = 2) uniform sampler2D specularTarget;
layout(binding = 3) uniform sampler2D positionTarget;
layout(location = 0) in vec2 texcoord;
void pixelMain() {
  vec4 normal = texture(normalTarget, texcoord);
  if (abs(normal.a - pc[9].x) > 0.5 / 256.0 || pc[9].x <= 0.0) {
    target0 = vec4(0.0);
    return;
  }
  vec3 view = texture(positionTarget, texcoord).xyz;
  vec3 r = reflect(dot(view, view) > 0.0 ? normalize(view) : vec3(0.0, 0.0, 1.0), normal.xyz);
  vec4 reflected = texture(reflectionMap, r.xy * 0.5 + 0.5);
  target0 = reflected * vec4(texture(specularTarget, texcoord).rgb, 1.0);
}
)";

// Pixel 6: one point light over the G-buffer, times its shadow term.
const char* const pixelDeferredLight = POINT_LIGHT R"(
layout(binding = 0) uniform sampler2D albedoTarget;
layout(binding = 1) uniform sampler2D normalTarget;
layout(binding = 2) uniform sampler2D specularTarget;
layout(binding = 3) uniform sampler2D positionTarget;
layout(binding = 4) uniform sampler2D shadowTerm;
layout(location = 0) in vec2 texcoord;
void pixelMain() {
  float s = texture(shadowTerm, texcoord).r;
  if (s <= 0.0) {
    target0 = vec4(0.0);
    return;
  }
  vec3 p = texture(positionTarget, texcoord).xyz;
  vec3 n = texture(normalTarget, texcoord).xyz;
  vec3 albedo = texture(albedoTarget, texcoord).rgb;
  vec4 specular = texture(specularTarget, texcoord);
  target0 = vec4(pointLight(p, n, albedo, specular.rgb, specular.a * 255.0) * s, 0.0);
}
)";

// Pixel 10: particles.
const char* const pixelParticle = R"(
layout(binding = 0) uniform sampler2D particleMap;
layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 color;
void pixelMain() { target0 = texture(particleMap, texcoord) * color; }
)";

// Pixel 12: the shadow atlas value, (distance / range) squared.
const char* const pixelShadowMap = R"(
layout(location = 5) in vec3 lightVector;
void pixelMain() { target0 = vec4(dot(lightVector, lightVector)); }
)";

// Pixel 14: the soft shadow, lit samples / 64 over a jittered disc of
// P4.x atlas texels; 8 samples first, the other 56 only where one of those
// saw the light. A full-screen pass over the G-buffer: each pixel's surface
// and facet come from the position target (texture 3), so its cost is its
// pixels, not the scene's triangles. P16-P18 take view space back to world
// axes.
const char* const pixelShadowTerm = FACET_PACKING R"(
layout(binding = 0) uniform samplerCube cubeLookup;
layout(binding = 1) uniform sampler2D shadowAtlas;
layout(binding = 2) uniform sampler3D shadowNoise;
layout(binding = 3) uniform sampler2D positionTarget;
// Point sampling with wrapped noise addresses, as direct texel reads: the
// same texels, at a fraction of the cost. Positions are in atlas texels:
// the filter radius P4.x / P15 in atlas coordinates is P4.x texels. Samples
// stay on the receiver's own cube face: past its edge the atlas holds
// another face, whose texels see other directions.
vec2 atlasTexel;
ivec2 noiseTexel;
ivec2 faceFirst;
ivec2 faceLast;
float reference;
float litSamples(int slice) {
  vec4 noise = texelFetch(shadowNoise, ivec3(noiseTexel, slice), 0) * 2.0 - 1.0;
  ivec2 first = clamp(ivec2(floor(atlasTexel + noise.bg * pc[4].xy)), faceFirst, faceLast);
  ivec2 second = clamp(ivec2(floor(atlasTexel + noise.ra * pc[4].xy)), faceFirst, faceLast);
  return (texelFetch(shadowAtlas, first, 0).r >= reference ? 1.0 : 0.0) +
         (texelFetch(shadowAtlas, second, 0).r >= reference ? 1.0 : 0.0);
}
// The vector from the light to a view-space point, in world axes, over the
// range.
vec3 fromLight(vec3 p) {
  vec3 d = p - pc[8].xyz;
  return (d.x * pc[16].xyz + d.y * pc[17].xyz + d.z * pc[18].xyz) * pc[3].x;
}
// The factor below 1 that the receiver's squared distance is compared at.
// A sample taken an angle a off the receiver's ray meets the receiver's own
// plane, tilted by p from the ray, at 1 / (cos a + tan p sin a) of the
// receiver's distance: the bias grows with the slope and with the filter's
// footprint (its radius plus a texel for the atlas's own steps, a texel
// spanning at most 2 / face size radians), so that the receiver never
// shadows itself while casters a little in front of it still count. A
// further 1/512 covers the atlas's half-float rounding.
float receiverBias(vec3 lightVector, vec3 facet, float faceSize) {
  float along = abs(dot(facet, lightVector));
  float extent = length(facet) * length(lightVector);
  float cosine = extent > 0.0 ? along / extent : 0.0;
  float slope = min(sqrt(max(1.0 - cosine * cosine, 0.0)) / max(cosine, 1e-3), 6.0);
  float footprint = (abs(pc[4].x) * 1.04 + 1.0) * 2.0 / faceSize;
  float a = min(footprint, 0.5);
  float nearest = 1.0 / (cos(a) + slope * sin(a));
  return min(nearest * nearest, 1.0) * (1.0 - 1.0 / 512.0);
}
void pixelMain() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 surface = texelFetch(positionTarget, pixel, 0);
  vec3 p = surface.xyz;
  // No opaque lit surface here (view depth is positive in front of the
  // camera): no term.
  if (!(p.z > 0.0)) {
    target0 = vec4(0.0);
    return;
  }
  vec3 lightVector = fromLight(p);
  float distance2 = dot(lightVector, lightVector);
  // Beyond the range the light adds nothing whatever the term says.
  if (distance2 >= 1.0) {
    target0 = vec4(0.0);
    return;
  }
  // The facet in world axes; without one, the steepest slope.
  vec3 n = surface.w != 0.0 ? unpackFacet(surface.w) : vec3(0.0);
  vec3 facet = n.x * pc[16].xyz + n.y * pc[17].xyz + n.z * pc[18].xyz;
  float bias = receiverBias(lightVector, facet, pc[15].y);
  atlasTexel = texture(cubeLookup, lightVector).rg * pc[15].xy;
  int faceSize = int(pc[15].y);
  int face = clamp(int(atlasTexel.x) / faceSize, 0, 5);
  faceFirst = ivec2(face * faceSize, 0);
  faceLast = faceFirst + ivec2(faceSize - 1);
  noiseTexel = pixel & (ivec2(pc[14].xy) - 1);
  reference = distance2 * bias;
  // The first four slices hold the disc's outer ring: where none of its
  // eight samples sees the light, the pixel is in full shadow.
  float lit = litSamples(0) + litSamples(1) + litSamples(2) + litSamples(3);
  if (lit > 0.0)
    for (int slice = 4; slice < 32; ++slice) lit += litSamples(slice);
  target0 = vec4(lit / 64.0);
}
)";

// Pixel 19: refraction, the screen copy looked up at the pixel's screen
// position moved by the normal map.
const char* const pixelRefraction = SURFACE_INPUTS R"(
layout(binding = 1) uniform sampler2D normalMap;
layout(binding = 7) uniform sampler2D refractionCopy;
void pixelMain() {
  vec2 screen = clipPosition.w != 0.0 ? vec2(clipPosition.x, -clipPosition.y) / clipPosition.w : vec2(0.0);
  vec2 lookup = (texture(normalMap, texcoord).xy - 0.5) * pc[10].w + screen * 0.5 + 0.5;
  target0 = texture(refractionCopy, lookup) * vec4(pc[10].rgb, 1.0);
}
)";

const ShaderTableEntry renderShaders[] = {
    {SurfaceVertexProgram, VertexProgram, vertexSurface},
    {ParticleVertexProgram, VertexProgram, vertexParticle},
    {ShadowMapVertexProgram, VertexProgram, vertexShadowMap},
    {ShadowTermVertexProgram, VertexProgram, vertexShadowTerm},
    {ForwardLitProgram, PixelProgram, pixelForwardLit},
    {GBufferProgram, PixelProgram, pixelGBuffer},
    {AmbientProgram, PixelProgram, pixelAmbient},
    {ReflectionProgram, PixelProgram, pixelReflection},
    {DeferredLightProgram, PixelProgram, pixelDeferredLight},
    {ParticleProgram, PixelProgram, pixelParticle},
    {ShadowMapProgram, PixelProgram, pixelShadowMap},
    {ShadowTermProgram, PixelProgram, pixelShadowTerm},
    {RefractionProgram, PixelProgram, pixelRefraction},
    {0, 0, nullptr},
};

}  // namespace

void addRenderShaderTable() { addShaderTable(renderShaders); }

}  // namespace valcor
