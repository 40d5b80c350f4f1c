// The model operators (category Model, types 70-76) that build scenes, and
// the material operator (type 90). Each model operator's result is a
// SceneGroup inside it; the nodes it made or copied are its own and go at
// its next execute or with it.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "ops/operator.h"
#include "render/material.h"
#include "render/particles.h"
#include "render/render_mesh.h"
#include "render/scene.h"

namespace valcor {

class ModelOperator : public Operator {
 public:
  ~ModelOperator() override;
  void* result() override { return &groupPointer; }
  const void* result() const override { return &groupPointer; }
  int32_t categoryFlag() const override { return CategoryModel; }
  // Deletes the nodes of the previous execute and empties the group.
  void preExecute(GraphicsDevice* device) override;
  // The nodes and lights of the group count against the content budget, as
  // bitmaps and meshes do: copies of copies of a scene stay bounded in all,
  // not only each within its size limit.
  uint64_t resultBytes() const override;
  void dropResult() override;

  // Takes over input 0: its castShadows, a clone of each of its children and
  // its own lights. False (nothing taken) without a model input 0.
  bool copyInput();

  SceneGroup group;
  SceneGroup* groupPointer = &group;

 protected:
  void deleteChildren();
  // Adds a node this operator made; one that would take the group past its
  // size limit is deleted instead (false).
  bool adopt(SceneNode* node);
};

// The scene group a model operator produces, or null for anything else.
SceneGroup* modelOf(Operator* op);

// 70: a particle system.
class ParticleModel : public ModelOperator {
 public:
  ParticleModel();
  int32_t typeIdValue() const override { return 70; }
  void execute(GraphicsDevice* device) override;

  ParticleSystem system;
};

// 71: a mesh as a drawable node.
class MeshModel : public ModelOperator {
 public:
  MeshModel();
  ~MeshModel() override;
  int32_t typeIdValue() const override { return 71; }
  void execute(GraphicsDevice* device) override;

  RenderMesh* renderMesh = nullptr;
};

// 72: every child of input 0 transformed.
class TransformModel : public ModelOperator {
 public:
  TransformModel();
  int32_t typeIdValue() const override { return 72; }
  void execute(GraphicsDevice* device) override;
};

// 73: every model input as one child.
class MergeModel : public ModelOperator {
 public:
  int32_t typeIdValue() const override { return 73; }
  void execute(GraphicsDevice* device) override;
};

// 74: count more copies of input 0's children, each one step further.
class RepeatModel : public ModelOperator {
 public:
  RepeatModel();
  int32_t typeIdValue() const override { return 74; }
  void execute(GraphicsDevice* device) override;
};

// 75: a point light (over input 0 when there is one).
class LightModel : public ModelOperator {
 public:
  LightModel();
  int32_t typeIdValue() const override { return 75; }
  void execute(GraphicsDevice* device) override;
};

// 76: copies of input 0's children spread around the y axis.
class RingModel : public ModelOperator {
 public:
  RingModel();
  int32_t typeIdValue() const override { return 76; }
  void execute(GraphicsDevice* device) override;
};

// 90: a Material, rewritten in place at every execute, with textures made
// from bitmap operators.
class MaterialOperator : public Operator {
 public:
  MaterialOperator();
  ~MaterialOperator() override;
  void* result() override { return &material; }
  const void* result() const override { return &material; }
  int32_t categoryFlag() const override { return CategoryMaterial; }
  int32_t typeIdValue() const override { return 90; }
  void execute(GraphicsDevice* device) override;

  Material material;
  // The textures this operator made (slots 0-3).
  Texture* ownTextures[4] = {};
};

// `image` box-filtered down to width x height (neither larger than the
// image's side): each texel the rounded mean of the pixels it covers, over
// an even split of the image. Bitmap textures take this when a side is
// longer than the device's largest texture.
void shrinkBitmap(const Bitmap& image, BitmapPixel* out, uint32_t width, uint32_t height);

// A texture of the bitmap of a bitmap operator (null for anything else, or
// without a device): Argb8 packs every pixel to 32-bit ARGB, Rgba16 keeps
// the 16-bit channels. Rows are written with the texture's own pitch. A
// side longer than the device takes is shrunk with shrinkBitmap.
Texture* createBitmapTexture(GraphicsDevice* device, Operator* bitmapOperator, int32_t format, bool mipmaps);

// Registers types 70-76 and 90 and the renderer's shaders.
void registerRenderOperators();
// Installs the device resolver through which graph evaluation reaches the
// device of a render context.
void connectRenderDevice();

}  // namespace valcor
