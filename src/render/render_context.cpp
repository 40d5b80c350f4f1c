/*
 * Draws one view of a scene with deferred shading on the state cache and the device. renderScene
 * updates the scene, collects it into renderList, then runs the passes in a fixed order: surfaces
 * go into four screen-sized targets, ambient overwrites the output, and lights, reflections,
 * transparent, refractive and unlit items follow on top. For a light with shadow faces, a
 * six-square atlas and then a screen-sized term are filled just before that light is drawn. Passes
 * hand data on through member textures and partly through render state left set on purpose, so
 * moving a pass or a push/pop pair can change what later ones do. The object owns its targets and
 * lookup textures, and remakes the targets when the output size changes.
 */
#include "render/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/scalar.h"
#include "gfx/geometry_batch.h"
#include "gfx/quad.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "render/material.h"
#include "render/render_mesh.h"

namespace valcor {

namespace {

constexpr float TwoPi = 6.28318530717959f;
// The sample layout in fillShadowNoise needs 32 slices: 8 rings of 4 slices, two samples each, so
// 64 samples per column. With 16 slices only the outer four rings would be filled.
constexpr int32_t noiseSize = 32;
constexpr int32_t checkerSize = 128;

// In the order of the PassGroup constants, since the group number is the index. Too many names
// fail to compile, but too few leave null pointers at the end.
const char* const passGroupNames[renderPassGroupCount] = {
    "G-buffer", "ambient", "shadow maps", "shadow terms", "lights", "reflection", "transparent", "refraction", "unlit",
};

// A null target means the back buffer: dynamic_cast of null gives null, so both tests fail and the
// device's own size is returned.
Size targetSizeOf(TextureResource* t, GraphicsDevice* device) {
  if (auto* tex = dynamic_cast<Texture*>(t)) return tex->size();
  if (auto* cube = dynamic_cast<CubeTexture*>(t)) return cube->size();
  return device->size();
}

// Units 0 to 3 are always albedo, normal, specular, position, the same order as the render targets
// in gBufferPass. Point filtering keeps each pixel's own surface values; blending across an edge
// would give a position that lies on neither surface.
void bindGBuffer(RenderContext& rc) {
  Texture* g[4] = {rc.albedoTarget, rc.normalTarget, rc.specularTarget, rc.positionTarget};
  for (int32_t i = 0; i < 4; ++i) {
    RenderStateCache::setTexture(i, g[i]);
    RenderStateCache::setSamplerFilter(i, Point);
  }
}

void setShaders(uint32_t vertex, uint32_t pixel) {
  RenderStateCache::setVertexShader(vertexShader(vertex));
  RenderStateCache::setPixelShader(pixelShader(pixel));
}

// Covers units 0 to 3 only; passes that use unit 4 or 7 set its address mode themselves.
void setAddresses(int32_t mode) {
  for (int32_t i = 0; i < 4; ++i) RenderStateCache::setSamplerAddress(i, mode);
}

}  // namespace

const char* renderPassGroupName(int32_t group) {
  return group >= 0 && group < renderPassGroupCount ? passGroupNames[group] : "";
}

// Divides by the last index, not the count, so the outermost texels map to exactly 0 and 1. With
// edge 4, face 1, column 2 the result is (4 + 2) / 23 = 0.26. The edge must be at least 2 or the
// row division is by zero; the constructor passes twice a shadowSize of at least 1.
void cubeLookupTexel(int32_t face, int32_t column, int32_t row, int32_t edge, float out[2]) {
  out[0] = float(face * edge + column) / float(6 * edge - 1);
  out[1] = float(row) / float(edge - 1);
}

// Fills a volume in which each (x, y) column, read along its slices, is a jittered set of points
// in the unit disc. The texels must hold size cubed times 4 bytes. The result depends on the order
// of the random draws, so changing the loops changes the noise even with the same seed.
void fillShadowNoise(uint8_t* texels, int32_t size) {
  // Maps -1 to 0 and 1 to 255. The clamp matters: jitter in the outer ring can reach a radius of
  // sqrt(8.5 / 8) = 1.03.
  auto store = [](float v) { return uint8_t(std::clamp(roundToInt((v + 1.0f) * 0.5f * 255.0f), 0, 255)); };
  auto signedRandom = [] { return randomFloat() * 2.0f - 1.0f; };
  for (int32_t x = 0; x < size; ++x)
    for (int32_t y = 0; y < size; ++y) {
      // One random turn shared by the whole column, so neighbouring columns hold the same pattern
      // at different angles.
      const float a = randomFloat() * TwoPi;
      for (int32_t s = 0; s < size; ++s) {
        // Each slice fills two neighbouring eighths of the circle, h and h + 1, so four slices
        // close one ring. Slice 5 has h = 2 and ring = 6.5: eighths 2 and 3 of the second ring
        // from outside.
        const float h = float(2 * (s % 4));
        // Rings run from 7.5 at slice 0 down to 0.5 at slice 31, so the first slices alone already
        // sample the rim of the disc.
        const float ring = float(7 - s / 4) + 0.5f;
        const float r1 = signedRandom(), r2 = signedRandom(), r3 = signedRandom(), r4 = signedRandom();
        // The square root gives rings of equal area, which spreads the samples evenly instead of
        // crowding the centre. Jitter can take the innermost ring to 0.5 - 1 = -0.5, hence the
        // floor at zero.
        const float rho1 = std::sqrt(std::fmax(0.0f, (ring + r1) / 8.0f));
        const float alpha1 = a + (h + 0.5f + r2) / 8.0f * TwoPi;
        const float rho2 = std::sqrt(std::fmax(0.0f, (ring + r3) / 8.0f));
        const float alpha2 = a + (h + 1.5f + r4) / 8.0f * TwoPi;
        uint8_t* t = texels + (size_t(s) * size * size + size_t(y) * size + x) * 4;
        t[0] = store(rho1 * std::cos(alpha1));
        t[1] = store(rho1 * std::sin(alpha1));
        t[2] = store(rho2 * std::cos(alpha2));
        t[3] = store(rho2 * std::sin(alpha2));
      }
    }
}

// Both sizes are clamped because textures are made from them: at the limit of 2048 the atlas is
// 12288 texels wide and a lookup face 4096. Without a device nothing is created and
// defaultMaterial gets no texture.
RenderContext::RenderContext(GraphicsDevice* d, int32_t shadowFaceSize, int32_t refractionCopySize)
    : device(d),
      shadowSize(std::clamp(shadowFaceSize, 1, 2048)),
      refractionSize(std::clamp(refractionCopySize, 1, 4096)),
      timer(d, renderPassGroupCount, passGroupNames) {
  if (device == nullptr) return;
  // The cube lookup: per face texel, the atlas coordinate of the matching
  // atlas texel, so that a direction from the light indexes the atlas.
  const int32_t edge = 2 * shadowSize;
  // Two floats per texel, matching the pairs written by cubeLookupTexel. A face has twice the
  // atlas resolution, so about four lookup texels share one atlas texel.
  cubeLookup = device->createCubeTexture(edge, false, false, false, Rg32F);
  for (int32_t f = 0; f < cubeFaceCount && cubeLookup != nullptr; ++f) {
    auto* texels = reinterpret_cast<float*>(cubeLookup->lockFace(f));
    if (texels == nullptr) continue;
    for (int32_t j = 0; j < edge; ++j)
      for (int32_t k = 0; k < edge; ++k) cubeLookupTexel(f, k, j, edge, texels + (size_t(j) * edge + k) * 2);
    cubeLookup->upload();
  }

  // The noise volume from a fixed seed; the generator is left as found.
  const uint32_t saved = randomState();
  // A fixed seed gives the same shadow grain on every run.
  seedRandom(0);
  shadowNoise = device->createVolumeTexture(noiseSize, noiseSize, noiseSize, false, false, Argb8);
  if (shadowNoise != nullptr && shadowNoise->lock() != nullptr) {
    fillShadowNoise(shadowNoise->lock(), noiseSize);
    shadowNoise->upload();
  }
  // Takes one off the saved state, which puts it back only if seedRandom stores its seed plus one.
  // The two must be changed together.
  seedRandom(int32_t(saved) - 1);

  checkerTexture = device->createTexture(checkerSize, checkerSize, false, true, false, Argb8);
  if (checkerTexture != nullptr && checkerTexture->lock() != nullptr) {
    // p runs on from row to row with no pitch, so the locked memory has to be tightly packed.
    uint8_t* p = checkerTexture->lock();
    for (int32_t y = 0; y < checkerSize; ++y)
      for (int32_t x = 0; x < checkerSize; ++x, p += 4) {
        // Squares of 16 texels, eight to a side. Texel (20, 5) is in square (1, 0), whose sum is
        // odd, so it is not white.
        const bool white = (x / 16 + y / 16) % 2 == 0;
        p[0] = white ? 0xFF : 0x00;
        p[1] = white ? 0xFF : 0x00;
        p[2] = 0xFF;
        p[3] = 0xFF;
      }
    checkerTexture->upload();
  }
  // Borrowed, not handed over: the destructor deletes checkerTexture itself. drawItems uses this
  // material for items that have none.
  defaultMaterial.textures[0] = checkerTexture;
}

RenderContext::~RenderContext() {
  destroyTargets();
  delete cubeLookup;
  delete shadowNoise;
  delete checkerTexture;
}

// Nulling the pointers and the size makes the next ensureTargets build the set again, and makes a
// second call harmless.
void RenderContext::destroyTargets() {
  Texture** targets[] = {&albedoTarget, &normalTarget, &specularTarget, &positionTarget, &shadowTerm,
                         &refractionCopy, &sceneDepth,   &shadowAtlas,    &shadowDepth};
  for (Texture** t : targets) {
    delete *t;
    *t = nullptr;
  }
  targetSize = Size{};
}

bool RenderContext::ensureTargets(const Size& size) {
  if (device == nullptr || size.width <= 0 || size.height <= 0) return false;
  // albedoTarget stands for the whole set: if it could not be made, the next call tries again even
  // at the same size.
  if (size == targetSize && albedoTarget != nullptr) return true;
  destroyTargets();
  const int32_t w = size.width, h = size.height;
  albedoTarget = device->createTexture(w, h, true, false, false, Rgba16F);
  normalTarget = device->createTexture(w, h, true, false, false, Rgba16F);
  specularTarget = device->createTexture(w, h, true, false, false, Rgba16F);
  // Positions in full floats: the shadow term finds each pixel's surface
  // from them, and half floats would move it by up to a part in two thousand.
  positionTarget = device->createTexture(w, h, true, false, false, Rgba32F);
  shadowTerm = device->createTexture(w, h, true, false, false, R16F);
  refractionCopy = device->createTexture(refractionSize, refractionSize, true, false, false, Rgba16F);
  sceneDepth = device->createTexture(w, h, true, false, false, Depth24);
  // One square per cube face side by side, face f starting at x = f * shadowSize. The viewports of
  // shadowMapPass and the coordinates in cubeLookup rely on this layout.
  shadowAtlas = device->createTexture(6 * shadowSize, shadowSize, true, false, false, R16F);
  shadowDepth = device->createTexture(6 * shadowSize, shadowSize, true, false, false, Depth16);
  targetSize = size;
  return albedoTarget != nullptr;
}

// Numbers the distinct materials with a texture in slot 3 from 1, in order of first appearance; 0
// means no reflection. Items sharing a material share its number. It has to run after the list is
// collected and before gBufferPass, because drawItems sends the number as n / 256 and
// reflectionPass sends the same value to address that material: the second one is 2 / 256 in both.
void RenderContext::numberMaterials() {
  materialIndices.clear();
  for (RenderItem& item : renderList) {
    Material* m = item.material;
    item.materialIndex = 0;
    if (m == nullptr || m->textures[3] == nullptr) continue;
    int32_t i = materialIndices.indexOf(m);
    if (i < 0) {
      materialIndices.append(m);
      i = int32_t(materialIndices.size()) - 1;
    }
    item.materialIndex = i + 1;
  }
}

// --- quads ---

void RenderContext::drawQuadUv(const Rect& rect, const Size& size, const Vector2& uvSize, const Vector2& uvOrigin) {
  if (device == nullptr || size.width <= 0 || size.height <= 0) return;
  // Like a target switch on other devices: the viewport covers the bound
  // colour target, whatever size the quad's camera assumes.
  const Size bound = targetSizeOf(RenderStateCache::currentState().renderTargets[0], device);
  RenderStateCache::setViewport(0, 0, bound.width, bound.height);
  drawPixelRectangleUv(device, rect.x0, rect.y0, rect.x1, rect.y1, size.width, size.height, uvSize, uvOrigin);
}

void RenderContext::drawQuad(const Rect& rect, const Size& size) {
  drawQuadUv(rect, size, Vector2{1, 1}, Vector2{0, 0});
}

void RenderContext::drawTextureUv(const Rect& rect, const Size& size, TextureResource* texture,
                                  const Vector2& uvSize, const Vector2& uvOrigin) {
  // Set before the push, so the texture stays bound after the call. With null, whatever unit 0
  // already holds is drawn.
  if (texture != nullptr) RenderStateCache::setTexture(0, texture);
  RenderStateCache::pushRenderState();
  setShaders(CopyVertexProgram, CopyProgram);
  RenderStateCache::setCullMode(None);
  RenderStateCache::setFlag(DepthTest, false);
  drawQuadUv(rect, size, uvSize, uvOrigin);
  RenderStateCache::popRenderState();
}

void RenderContext::drawTexture(const Rect& rect, const Size& size, TextureResource* texture) {
  drawTextureUv(rect, size, texture, Vector2{1, 1}, Vector2{0, 0});
}

// --- the list ---

void RenderContext::drawList(int32_t flags, const Camera& camera) { drawItems(renderList, flags, camera); }

// Draws the items whose material fits the flags. Refractive and unlit must match exactly, present
// or absent; transparency must match too, except in a refractive pass, which takes both kinds. So
// PassUnlit with PassTransparent draws unlit, transparent, non-refractive items, and
// PassRefractive alone draws only lit refractive ones.
void RenderContext::drawItems(const RenderList& list, int32_t flags, const Camera& camera) {
  for (const RenderItem& item : list) {
    const Material& m = item.material != nullptr ? *item.material : defaultMaterial;
    if ((flags & PassShadowCasters) && item.castsShadow == 0) continue;
    if (flags & PassRefractive) {
      if (m.refractive == 0) continue;
    } else if (m.refractive != 0) {
      continue;
    }
    if (flags & PassUnlit) {
      if (m.lit != 0) continue;
    } else if (m.lit == 0) {
      continue;
    }
    if (!(flags & PassRefractive) && (m.transparent != 0) != ((flags & PassTransparent) != 0)) continue;
    const bool particles = item.kind == ParticleNodeKind;
    // The low six bits pick the counter, which keeps the index within 0 to 63. A list drawn once
    // per light counts its items once per light.
    itemsDrawn[flags & 63] += 1;
    // Pushed before apply, so that both the material's state and the particle shaders are undone
    // and the next item finds the pass's own shaders again.
    if (particles) RenderStateCache::pushRenderState();
    if (!(flags & PassNoMaterial)) apply(m, device, (flags & PassTransparent) != 0);
    if (particles) setShaders(ParticleVertexProgram, ParticleProgram);
    const float index = float(item.materialIndex) / 256.0f;
    device->setPixelConstant(MaterialIndexRegister, Vector4{index, index, index, index});
    device->setTransforms(item.world, camera.view, camera.projection);
    // View-space normals: the inverse transpose of world x view (the
    // clip-space normal matrix of registers 12-15 would bend them with the
    // projection).
    Matrix4x4 normal = item.world * camera.view;
    // Only the 3x3 part may act on a normal. The inverse transpose keeps it perpendicular under
    // uneven scale: stretching x by 2 turns tangent (1, -1) into (2, -1) and normal (1, 1) into
    // (0.5, 1), whose dot product is still 0. A matrix that cannot be inverted skips the
    // transpose.
    normal.m[12] = normal.m[13] = normal.m[14] = 0.0f;
    if (inverse(normal)) transpose(normal);
    device->setVertexConstant(ViewNormalRegister, normal);
    if (item.batch != nullptr) item.batch->draw();
    if (particles) RenderStateCache::popRenderState();
  }
}

// --- shadows ---

void RenderContext::shadowMapPass(const Light& light, SceneNode* scene) {
  RenderStateCache::pushRenderState();
  setShaders(ShadowMapVertexProgram, ShadowMapProgram);
  RenderStateCache::setFlag(DepthTest, true);
  RenderStateCache::setFlag(DepthWrite, true);
  RenderStateCache::setFlag(AlphaBlend, false);
  RenderStateCache::setFlag(ScissorTest, false);
  RenderStateCache::setAlphaTest(false);
  RenderStateCache::setRenderTarget(0, shadowAtlas, 0);
  for (int32_t i = 1; i < renderTargetCount; ++i) RenderStateCache::setRenderTarget(i, nullptr, 0);
  RenderStateCache::setDepthTarget(shadowDepth);
  RenderStateCache::setViewport(0, 0, 6 * shadowSize, shadowSize);
  // The clear goes straight to the device, so the cached targets and viewport must reach it first,
  // or the clear would hit the targets bound before.
  RenderStateCache::flushRenderState(false);
  // White is the unshadowed value: faces skipped below, and texels where no caster is drawn, cast
  // no shadow.
  device->clear(ClearColor | ClearDepth, Color::White);
  // Six square views of 90 degrees cover every direction around the light without gap or overlap.
  Camera faceCamera = Camera::perspective(90.0f, 1.0f, 0.1f, light.range);
  const Vector3 p = translation(light.local);
  for (int32_t f = 0; f < cubeFaceCount; ++f) {
    if (light.shadowFaces[f] == 0 || scene == nullptr) continue;
    Matrix4x4 view;
    // Only the light's position counts; its rotation does not turn the cube, so faces stay aligned
    // with the axes of the space light.local is given in.
    translate(view, -p);
    view = view * cubeFaceRotation(f);
    faceCamera.setView(view);
    setLightConstants(light, device, view);
    RenderStateCache::setViewport(f * shadowSize, 0, shadowSize, shadowSize);
    // A list of its own, since the later passes still need renderList. Cleared per face because
    // each face collects the scene again with its own camera.
    shadowList.clear();
    scene->collect(shadowList, device, faceCamera, Matrix4x4::identity(), false);
    drawItems(shadowList, PassShadowMap, faceCamera);
  }
  RenderStateCache::popRenderState();
}

void RenderContext::shadowTermPass(const Light& light, const Camera& camera) {
  // A full-screen pass over the G-buffer's positions: every opaque lit
  // surface receives shadows, casting or not, and costs its pixels only.
  RenderStateCache::pushRenderState();
  setShaders(CopyVertexProgram, ShadowTermProgram);
  RenderStateCache::setFlag(DepthTest, false);
  RenderStateCache::setFlag(DepthWrite, false);
  // Every pixel is overwritten, so the term needs no clear and one texture can serve all lights in
  // turn.
  RenderStateCache::setFlag(AlphaBlend, false);
  RenderStateCache::setAlphaTest(false);
  RenderStateCache::setCullMode(None);
  RenderStateCache::setRenderTarget(0, shadowTerm, 0);
  RenderStateCache::setTexture(0, cubeLookup);
  RenderStateCache::setTexture(1, shadowAtlas);
  RenderStateCache::setTexture(2, shadowNoise);
  RenderStateCache::setTexture(3, positionTarget);
  for (int32_t i = 0; i < 4; ++i) RenderStateCache::setSamplerFilter(i, Point);
  RenderStateCache::setSamplerAddress(0, Clamp);
  RenderStateCache::setSamplerAddress(1, Clamp);
  // The noise is far smaller than the screen and has to repeat; the other three must not read
  // round to their opposite edge.
  RenderStateCache::setSamplerAddress(2, Wrap);
  RenderStateCache::setSamplerAddress(3, Clamp);
  device->setPixelConstant(NoiseSizeRegister, Vector4{float(noiseSize), float(noiseSize), float(noiseSize), 0});
  device->setPixelConstant(AtlasSizeRegister, Vector4{float(6 * shadowSize), float(shadowSize), 0, 0});
  setLightConstants(light, device, camera.view);
  // Turns directions from view space back to world space, where the cube faces are aligned. The
  // translation is dropped because directions have none; an uninvertible view falls back to the
  // identity.
  Matrix4x4 viewToWorld = camera.view;
  viewToWorld.m[12] = viewToWorld.m[13] = viewToWorld.m[14] = 0.0f;
  if (!inverse(viewToWorld)) viewToWorld = Matrix4x4::identity();
  for (uint32_t row = 0; row < 3; ++row)
    device->setPixelConstant(ViewToWorldRegister + row, Vector4{viewToWorld.m[row * 4], viewToWorld.m[row * 4 + 1],
                                                                viewToWorld.m[row * 4 + 2], 0});
  itemsDrawn[PassShadowTerm] += 1;
  drawQuad(Rect{0, 0, targetSize.width, targetSize.height}, targetSize);
  RenderStateCache::popRenderState();
}

// --- the frame ---

namespace {

// The lights of a scene: those of its root group.
const SceneGroup* lightsOf(SceneNode* scene) {
  // Lights in nested groups are not used for drawing. The kind check is what makes the static_cast
  // valid; a null result counts as zero lights.
  return scene != nullptr && scene->kind() == GroupNodeKind ? static_cast<const SceneGroup*>(scene) : nullptr;
}

uint32_t lightCountOf(const SceneGroup* lights) { return lights != nullptr ? lights->lightCount() : 0; }

bool castsShadows(const Light& light) {
  for (uint8_t f : light.shadowFaces)
    if (f != 0) return true;
  return false;
}

}  // namespace

void RenderContext::renderScene(SceneView* view, Texture* target, float time) {
  if (device == nullptr) return;
  static const Camera fallbackCamera;
  const Camera& camera = view != nullptr ? view->camera : fallbackCamera;
  SceneNode* scene = view != nullptr ? view->scene : nullptr;
  const Size size = target != nullptr ? target->size() : device->size();
  // A caller that has already opened a timed frame keeps it, so several scenes can be timed as
  // one; otherwise the frame is opened and closed here, on the early return as well.
  const bool ownFrame = !timedFrameOpen;
  if (ownFrame) beginTimedFrame();
  for (uint32_t& n : itemsDrawn) n = 0;
  RenderStateCache::pushRenderState();

  renderList.clear();
  if (scene != nullptr) {
    scene->update(time);
    scene->collect(renderList, device, camera, Matrix4x4::identity(), false);
  }
  // Fails for an empty size or when the targets cannot be made. By then the scene has already
  // advanced to the given time, so animation goes on although nothing is drawn.
  if (!ensureTargets(size)) {
    RenderStateCache::popRenderState();
    if (ownFrame) endTimedFrame();
    return;
  }
  numberMaterials();
  const SceneGroup* lights = lightsOf(scene);
  RenderStateCache::setDepthTarget(sceneDepth);
  RenderStateCache::setViewport(0, 0, size.width, size.height);
  RenderStateCache::setFlag(ScissorTest, false);
  RenderStateCache::setFlag(ColorWrite, true);

  // Each begin follows the last without an end, so the timer is relied on to close the running
  // group. Only the final group is ended explicitly.
  timer.begin(PassGroupGBuffer);
  gBufferPass(camera);
  timer.begin(PassGroupAmbient);
  ambientPass(lights, target, size);
  timer.begin(PassGroupLights);
  lightPasses(lights, scene, camera, size);
  timer.begin(PassGroupReflection);
  reflectionPass(size);
  timer.begin(PassGroupTransparent);
  transparentPasses(lights, camera, size);
  timer.begin(PassGroupRefraction);
  refractionPasses(target, camera, size);
  timer.begin(PassGroupUnlit);
  unlitPass(camera);
  timer.end(PassGroupUnlit);

  RenderStateCache::popRenderState();
  RenderStateCache::flushRenderState(false);
  if (ownFrame) endTimedFrame();
}

void RenderContext::beginTimedFrame() {
  timer.beginFrame();
  timedFrameOpen = true;
}

void RenderContext::endTimedFrame() {
  timer.endFrame();
  timedFrameOpen = false;
}

void RenderContext::gBufferPass(const Camera& camera) {
  RenderStateCache::pushRenderState();
  RenderStateCache::setVertexBuffer(nullptr, OwnVertexFormat);
  RenderStateCache::setIndexBuffer(nullptr);
  RenderStateCache::setRenderTarget(0, albedoTarget, 0);
  RenderStateCache::setRenderTarget(1, normalTarget, 0);
  RenderStateCache::setRenderTarget(2, specularTarget, 0);
  RenderStateCache::setRenderTarget(3, positionTarget, 0);
  RenderStateCache::flushRenderState(false);
  device->clear(ClearColor | ClearDepth, Color::Black);
  RenderStateCache::setCullMode(CounterClockwise);
  setAddresses(Wrap);
  RenderStateCache::setFlag(DepthTest, true);
  RenderStateCache::setFlag(AlphaBlend, false);
  setShaders(SurfaceVertexProgram, GBufferProgram);
  drawList(PassGBuffer, camera);
  // The passes that follow read these textures, and a texture must not be a render target and an
  // input at once.
  for (int32_t i = 0; i < renderTargetCount; ++i) RenderStateCache::setRenderTarget(i, nullptr, 0);
  RenderStateCache::popRenderState();
}

void RenderContext::ambientPass(const SceneGroup* lights, Texture* target, const Size& size) {
  // The output: its state stays for the passes that follow.
  RenderStateCache::setRenderTarget(0, target, 0);
  for (int32_t i = 1; i < renderTargetCount; ++i) RenderStateCache::setRenderTarget(i, nullptr, 0);
  RenderStateCache::setCullMode(None);
  RenderStateCache::setFlag(DepthTest, false);
  // With blending off this first quad replaces the output's old contents, which is why the output
  // is never cleared. The additive blend set next is for the passes that switch blending on.
  RenderStateCache::setFlag(AlphaBlend, false);
  RenderStateCache::setBlend(One, One, Add);
  setAddresses(Clamp);
  RenderStateCache::setVertexBuffer(nullptr, OwnVertexFormat);
  RenderStateCache::setIndexBuffer(nullptr);

  // Sums in 32 bits and saturates at the 16-bit maximum: 40000 + 30000 gives 65535 instead of
  // wrapping to 4464. Alpha starts full and so stays full.
  uint32_t sum[4] = {0, 0, 0, 65535};
  for (uint32_t i = 0; i < lightCountOf(lights); ++i) {
    const Color& a = lights->light(i).ambient;
    sum[0] = std::min<uint32_t>(65535, sum[0] + a.r);
    sum[1] = std::min<uint32_t>(65535, sum[1] + a.g);
    sum[2] = std::min<uint32_t>(65535, sum[2] + a.b);
    sum[3] = std::min<uint32_t>(65535, sum[3] + a.a);
  }
  device->setPixelConstant(AmbientRegister,
                           Color{uint16_t(sum[0]), uint16_t(sum[1]), uint16_t(sum[2]), uint16_t(sum[3])});
  RenderStateCache::setTexture(0, albedoTarget);
  setShaders(CopyVertexProgram, AmbientProgram);
  drawQuad(Rect{0, 0, size.width, size.height}, size);
}

void RenderContext::lightPasses(const SceneGroup* lights, SceneNode* scene, const Camera& camera, const Size& size) {
  const Rect full{0, 0, size.width, size.height};
  RenderStateCache::pushRenderState();
  // Without lights the albedo is added unshaded, so the surfaces remain visible.
  if (lightCountOf(lights) == 0) {
    bindGBuffer(*this);
    RenderStateCache::setFlag(AlphaBlend, true);
    RenderStateCache::setBlend(One, One, Add);
    setShaders(SurfaceVertexProgram, CopyProgram);
    drawQuad(full, size);
  }
  for (uint32_t i = 0; i < lightCountOf(lights); ++i) {
    const Light& light = lights->light(i);
    if (!lightScreenRect(light, size, camera)) continue;
    // A light without shadow faces leaves the atlas at 1.0, so its term
    // is 1 wherever it reaches: both passes can go.
    const bool shadowed = castsShadows(light);
    // Map, term and light must run back to back for each light, because the next one overwrites
    // the same atlas and term.
    if (shadowed) {
      timer.begin(PassGroupShadowMaps);
      shadowMapPass(light, scene);
      timer.begin(PassGroupShadowTerms);
      shadowTermPass(light, camera);
      timer.begin(PassGroupLights);
    }
    RenderStateCache::pushRenderState();
    bindGBuffer(*this);
    // An unshadowed light reads the default albedo texture in place of the term, which therefore
    // has to read as 1.
    RenderStateCache::setTexture(
        4, shadowed ? static_cast<TextureResource*>(shadowTerm) : defaultAlbedoTexture(device));
    RenderStateCache::setSamplerFilter(4, Point);
    RenderStateCache::setSamplerAddress(4, Clamp);
    RenderStateCache::setFlag(AlphaBlend, true);
    RenderStateCache::setBlend(One, One, Add);
    setShaders(SurfaceVertexProgram, DeferredLightProgram);
    // Needed again after the shadow passes: shadowMapPass left the constants in the view space of
    // a cube face, while the G-buffer is lit in the camera's.
    setLightConstants(light, device, camera.view);
    drawQuad(full, size);
    RenderStateCache::popRenderState();
  }
  RenderStateCache::popRenderState();
}

// Draws one full-screen quad per numbered material, so the cost grows with the number of distinct
// reflecting materials, not with their size on screen.
void RenderContext::reflectionPass(const Size& size) {
  // Its state stays for the forward passes.
  for (uint32_t i = 0; i < materialIndices.size(); ++i) {
    RenderStateCache::setTexture(0, materialIndices[i]->textures[3]);
    RenderStateCache::setTexture(1, normalTarget);
    RenderStateCache::setTexture(2, specularTarget);
    RenderStateCache::setTexture(3, positionTarget);
    RenderStateCache::setSamplerFilter(0, Bilinear);
    RenderStateCache::setSamplerFilter(1, Point);
    RenderStateCache::setSamplerFilter(3, Point);
    RenderStateCache::setFlag(AlphaBlend, true);
    setShaders(SurfaceVertexProgram, ReflectionProgram);
    // Must be the same formula as in drawItems, with i + 1 because 0 is kept for materials without
    // reflection.
    const float index = float(i + 1) / 256.0f;
    device->setPixelConstant(MaterialIndexRegister, Vector4{index, index, index, index});
    drawQuad(Rect{0, 0, size.width, size.height}, size);
  }
  RenderStateCache::setViewport(0, 0, size.width, size.height);
}

void RenderContext::transparentPasses(const SceneGroup* lights, const Camera& camera, const Size& size) {
  // Lit: once per visible light.
  RenderStateCache::pushRenderState();
  RenderStateCache::setCullMode(CounterClockwise);
  setAddresses(Wrap);
  RenderStateCache::setFlag(AlphaBlend, true);
  // With lights, items are drawn once for each light that reaches the screen; without any, once
  // with the plain copy shader.
  if (lightCountOf(lights) > 0) {
    setShaders(SurfaceVertexProgram, ForwardLitProgram);
    for (uint32_t i = 0; i < lightCountOf(lights); ++i) {
      const Light& light = lights->light(i);
      if (!lightScreenRect(light, size, camera)) continue;
      setLightConstants(light, device, camera.view);
      drawList(PassTransparent, camera);
    }
  } else {
    setShaders(SurfaceVertexProgram, CopyProgram);
    drawList(PassTransparent, camera);
  }
  RenderStateCache::popRenderState();

  // Unlit.
  RenderStateCache::pushRenderState();
  setShaders(SurfaceVertexProgram, CopyProgram);
  drawList(PassUnlit | PassTransparent, camera);
  RenderStateCache::popRenderState();
}

void RenderContext::refractionPasses(Texture* target, const Camera& camera, const Size& size) {
  // The copy is only read by the refractive pass: without refractive items
  // it would be made for nothing. (The back buffer cannot be read as a
  // texture.)
  bool refracting = false;
  // Repeats the test drawItems makes for PassRefractive, lit materials included. If one changes
  // the other must follow, or items would refract an outdated copy.
  for (const RenderItem& item : renderList)
    refracting = refracting || (item.material != nullptr && item.material->refractive != 0 && item.material->lit != 0);
  if (target != nullptr && refracting) {
    RenderStateCache::pushRenderState();
    // The output cannot be read while it is drawn to, hence the copy. It already holds the
    // transparent items but not the opaque unlit ones, which come later, and refractive items do
    // not see each other in it.
    RenderStateCache::setRenderTarget(0, refractionCopy, 0);
    RenderStateCache::setTexture(0, target);
    setShaders(CopyVertexProgram, CopyProgram);
    RenderStateCache::setFlag(AlphaBlend, false);
    RenderStateCache::setFlag(DepthTest, false);
    RenderStateCache::setFlag(ScissorTest, false);
    setAddresses(Clamp);
    // The rectangle is in output pixels, but drawQuadUv sets the viewport to the bound copy, so
    // the whole picture is scaled into its square.
    drawQuad(Rect{0, 0, size.width, size.height}, size);
    RenderStateCache::popRenderState();
    RenderStateCache::setRenderTarget(0, target, 0);
    RenderStateCache::setViewport(0, 0, size.width, size.height);
  }

  RenderStateCache::pushRenderState();
  RenderStateCache::setCullMode(CounterClockwise);
  setAddresses(Wrap);
  // Offsets that leave the picture are folded back into it: a coordinate of 1.1 reads at 0.9.
  RenderStateCache::setSamplerAddress(7, Mirror);
  RenderStateCache::setTexture(7, target != nullptr ? refractionCopy : nullptr);
  RenderStateCache::setFlag(AlphaBlend, true);
  setShaders(SurfaceVertexProgram, RefractionProgram);
  drawList(PassRefractive, camera);
  RenderStateCache::popRenderState();
}

// Draws only the opaque unlit items; the transparent ones were drawn in transparentPasses. Being
// absent from the lit passes, they receive no light, shadow or reflection.
void RenderContext::unlitPass(const Camera& camera) {
  RenderStateCache::pushRenderState();
  setShaders(CopyVertexProgram, CopyProgram);
  drawList(PassUnlit, camera);
  RenderStateCache::popRenderState();
}

}  // namespace valcor
