// The renderer: turns a scene seen through a camera into an image in a
// target texture. Deferred, with four simultaneous targets: opaque lit
// geometry fills a G-buffer (albedo, normal, specular, view position);
// ambient light and every point light, each with an omnidirectional soft
// shadow, are added with full-screen passes; reflections are added per
// material; transparent, unlit and refractive geometry is drawn forward on
// top. Every pass group is timed on the CPU and the GPU; the figures of the
// last frame reach the device's statistics.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"
#include "gfx/device.h"
#include "gfx/gpu_timer.h"
#include "render/scene.h"

namespace valcor {

class Texture;
class TextureResource;
class VolumeTexture;
class CubeTexture;
class GeometryBatch;

// A pixel rectangle (x0, y0) - (x1, y1) of a target, y up from the bottom
// edge: (0, 0, width, height) covers the whole target.
struct Rect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

// Pass flags of drawList: the bits, and the values the passes draw with.
enum PassFlags : int32_t {
  PassNoMaterial = 2,
  PassTransparent = 4,
  PassShadowCasters = 8,
  PassRefractive = 16,
  PassUnlit = 32,
  // Opaque lit surfaces into the G-buffer.
  PassGBuffer = 1,
  // Opaque lit shadow casters into the atlas, without their materials.
  PassShadowMap = PassNoMaterial | PassShadowCasters,
  // Every opaque lit surface (casting or not) into the shadow term.
  PassShadowTerm = PassNoMaterial,
};

// The timed pass groups of renderScene, in the order they run.
enum RenderPassGroup : int32_t {
  PassGroupGBuffer,
  PassGroupAmbient,
  PassGroupShadowMaps,
  PassGroupShadowTerms,
  PassGroupLights,
  PassGroupReflection,
  PassGroupTransparent,
  PassGroupRefraction,
  PassGroupUnlit,
  renderPassGroupCount,
};
// "G-buffer", "ambient", "shadow maps", "shadow terms", "lights", ...
const char* renderPassGroupName(int32_t group);

class RenderContext {
 public:
  // Builds the fixed resources (shadow atlas, cube lookup, noise volume,
  // checker texture, default material); the size-dependent targets follow
  // the first output.
  RenderContext(GraphicsDevice* device, int32_t shadowSize = 256, int32_t refractionSize = 256);
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;
  virtual ~RenderContext();

  // Renders the scene of `view` with its camera into `target` (the back
  // buffer when null) at `time`. Leaves the render-state cache as it found
  // it, and the position and normal textures filled for this view.
  virtual void renderScene(SceneView* view, Texture* target, float time);
  // Draws `texture` stretched over `rect` of the bound target of `size`
  // with the plain copy program.
  virtual void drawTexture(const Rect& rect, const Size& size, TextureResource* texture);
  virtual void drawTextureUv(const Rect& rect, const Size& size, TextureResource* texture, const Vector2& uvSize,
                             const Vector2& uvOrigin);
  // One quad over `rect` with the cache's current state; texture
  // coordinates (0, 0) at the top left to (1, 1). The viewport is set to
  // the whole bound colour target first (as a target switch does on other
  // devices), so `size` may differ from the target's: the quad's camera
  // then scales `rect` of `size` over the target.
  virtual void drawQuad(const Rect& rect, const Size& size);
  virtual void drawQuadUv(const Rect& rect, const Size& size, const Vector2& uvSize, const Vector2& uvOrigin);
  virtual Texture* positionTexture() const { return positionTarget; }
  virtual Texture* normalTexture() const { return normalTarget; }

  // Draws the render list with pass flags through the camera.
  void drawList(int32_t flags, const Camera& camera);
  // Makes the G-buffer, shadow term, refraction copy and scene depth match
  // `size`; true when they exist.
  bool ensureTargets(const Size& size);
  // CPU and GPU milliseconds of each pass group of the last timed frame.
  const PassTimes& passTimes() const { return timer.times(); }
  // Brackets one displayed frame, so that every scene, effect and
  // compositing pass in it adds to one set of figures. A renderScene outside
  // such a bracket times itself as a frame.
  void beginTimedFrame();
  void endTimedFrame();
  // The timer group of a named kind of pass outside the renderer (an
  // effect, the compositing); -1 when the table is full.
  int32_t passGroup(const char* name) { return timer.group(name); }

  // Items drawn in the last renderScene by each pass-flags value (1 the
  // G-buffer, 4 transparent lit, 36 transparent unlit, 16 refractive, 32
  // unlit opaque, 10 the shadow maps; 2 counts the shadow terms, one
  // full-screen pass per shadowed light).
  uint32_t itemsDrawn[64] = {};

  GraphicsDevice* device;
  Texture* albedoTarget = nullptr;
  Texture* normalTarget = nullptr;
  Texture* specularTarget = nullptr;
  Texture* positionTarget = nullptr;
  Texture* shadowTerm = nullptr;
  Texture* shadowAtlas = nullptr;
  Texture* shadowDepth = nullptr;
  CubeTexture* cubeLookup = nullptr;
  VolumeTexture* shadowNoise = nullptr;
  int32_t shadowSize;
  Texture* refractionCopy = nullptr;
  int32_t refractionSize;
  // The depth surface of the scene passes, of the output size.
  Texture* sceneDepth = nullptr;
  Material defaultMaterial;
  Texture* checkerTexture = nullptr;
  RenderList renderList;
  // The materials with a reflection map, in numbering order: the material
  // at position i has the number i + 1.
  Array<Material*> materialIndices;
  // The size the size-dependent targets were made for.
  Size targetSize;
  PassTimer timer;

 private:
  void destroyTargets();
  void numberMaterials();
  void shadowMapPass(const Light& light, SceneNode* scene);
  void shadowTermPass(const Light& light, const Camera& camera);
  void drawItems(const RenderList& list, int32_t flags, const Camera& camera);
  // The pass groups of renderScene, in their order.
  void gBufferPass(const Camera& camera);
  void ambientPass(const SceneGroup* lights, Texture* target, const Size& size);
  void lightPasses(const SceneGroup* lights, SceneNode* scene, const Camera& camera, const Size& size);
  void reflectionPass(const Size& size);
  void transparentPasses(const SceneGroup* lights, const Camera& camera, const Size& size);
  void refractionPasses(Texture* target, const Camera& camera, const Size& size);
  void unlitPass(const Camera& camera);
  // The per-face lists of the shadow map pass.
  RenderList shadowList;
  bool timedFrameOpen = false;
};

// Fills the shadow noise volume (32 x 32 x 32 Argb8) from the random
// generator as it stands: the caller seeds it.
void fillShadowNoise(uint8_t* texels, int32_t size);
// The atlas coordinate (u, v) stored in the cube lookup for face f, column k
// and row j of faces `edge` texels wide, for an atlas of six faces of
// `shadowSize`.
void cubeLookupTexel(int32_t face, int32_t column, int32_t row, int32_t edge, float out[2]);

// Adds the renderer's programs to the shader table (before createShaders).
void addRenderShaderTable();

}  // namespace valcor
