// GPU resources: buffers, shader programs and textures of three shapes. Each
// one can drop and rebuild its GL object at any time (a device reset releases
// and restores them all); textures bring their pixels back from a CPU copy of
// their top level, filled with 0xFF bytes at creation. Render targets have no
// CPU copy: their contents are lost by a reset.
#pragma once

#include <cstdint>

#include "gfx/device.h"

namespace valcor {

class GlGraphicsDevice;

class GpuResource {
 public:
  // Appends the resource to the GPU resource list; the destructor removes it.
  GpuResource();
  GpuResource(const GpuResource&) = delete;
  GpuResource& operator=(const GpuResource&) = delete;
  virtual ~GpuResource();

  // 0 for buffers and shaders, 1 for textures: textures go first on release.
  virtual int32_t releaseOrder() const = 0;
  // (Re)creates the GL object.
  virtual bool restore() = 0;
  // Drops the GL object, after removing the resource from the render-state
  // cache and the device's bindings.
  virtual bool release() = 0;
};

// What vertex and index buffers share: a GL buffer in video memory,
// written through locks, recreated empty by restore.
class GpuBuffer : public GpuResource {
 public:
  int32_t releaseOrder() const override { return 0; }
  bool restore() override;
  bool release() override;
  void unlock();
  bool isDynamic() const { return dynamic; }
  bool isLocked() const { return locked; }
  uint32_t glName() const { return buffer; }
  // The LockMode of the last successful lock.
  int32_t lastLockMode() const { return lastMode; }

 protected:
  GpuBuffer(GlGraphicsDevice* device, uint64_t bytes, bool dynamic);
  ~GpuBuffer() override;
  // Write pointer to `count` bytes at `offset` (0 bytes = to the end);
  // null without a GL object, for a range outside the buffer, or while
  // locked.
  void* lockBytes(uint64_t offset, uint64_t count, int32_t mode);

  uint32_t buffer = 0;
  GlGraphicsDevice* device;
  uint64_t totalBytes;
  bool dynamic;
  bool locked = false;
  int32_t lastMode = Normal;
};

class VertexBuffer : public GpuBuffer {
 public:
  VertexBuffer(GlGraphicsDevice* device, uint32_t vertexCount, int32_t format, bool dynamic);

  // Binds stream 0 with `format` (4 = the buffer's own); the stride follows
  // the format given.
  void bind(int32_t format);
  // `byteCount` bytes at `byteOffset`; 0 bytes = to the end.
  void* lock(uint32_t byteOffset, uint32_t byteCount, int32_t mode) { return lockBytes(byteOffset, byteCount, mode); }
  uint32_t vertexCount() const { return count; }
  // vertexCount x the stride of the format; 0 when that exceeds 2 GiB.
  uint32_t byteSize() const { return uint32_t(totalBytes); }
  int32_t format() const { return vertexFormat; }

 private:
  uint32_t count;
  int32_t vertexFormat;
};

class IndexBuffer : public GpuBuffer {
 public:
  IndexBuffer(GlGraphicsDevice* device, uint32_t indexCount, bool dynamic);

  void bind();
  // 32-bit indices; 0 indices = to the end.
  void* lock(uint32_t firstIndex, uint32_t indexCount, int32_t mode) {
    return lockBytes(uint64_t(firstIndex) * 4, uint64_t(indexCount) * 4, mode);
  }
  uint32_t indexCount() const { return count; }

 private:
  uint32_t count;
};

// Shader programs are compiled once from source and survive resets. A
// pixel shader is built twice, with and without the alpha test's discard,
// so that the common case pays nothing for it.
class ShaderProgram : public GpuResource {
 public:
  int32_t releaseOrder() const override { return 0; }
  bool restore() override { return true; }
  bool release() override { return true; }
  // False when compiling or linking failed (the log went to stderr).
  bool isValid() const { return program != 0; }
  uint32_t glName() const { return program; }

 protected:
  ShaderProgram(GlGraphicsDevice* device, bool vertexStage, const char* source);
  ~ShaderProgram() override;
  // The separable program of one stage from prelude and body; 0 on failure.
  static uint32_t build(bool vertexStage, bool alphaTested, const char* source);

  uint32_t program = 0;
  GlGraphicsDevice* device;
};

class VertexShader : public ShaderProgram {
 public:
  VertexShader(GlGraphicsDevice* device, const char* source) : ShaderProgram(device, true, source) {}
  void bind();
};

class PixelShader : public ShaderProgram {
 public:
  PixelShader(GlGraphicsDevice* device, const char* source);
  ~PixelShader() override;
  void bind();
  uint32_t alphaTestedName() const { return alphaTestedProgram; }

 private:
  uint32_t alphaTestedProgram = 0;
};

// What the three texture shapes share: binding to a sampler or a target.
class TextureResource : public GpuResource {
 public:
  int32_t releaseOrder() const override { return 1; }
  // As a texture on sampler `index`, or (render targets, !asTexture) as
  // colour target `index` (cube face `face`) or as the depth target.
  virtual void bind(int32_t index, int32_t face, bool asTexture) = 0;
  virtual int32_t format() const = 0;
  uint32_t glName() const { return texture; }
  // More than one level: the sampler's mip filter matters.
  bool hasMipLevels() const { return levels > 1; }
  // The creation number on its device (see nextTextureIdentity): what
  // orders draws by texture, where an address would change from run to run.
  uint32_t identity() const { return serial; }

 protected:
  TextureResource(GlGraphicsDevice* device, int32_t format, bool mipmaps, bool dynamic);
  // Creates the GL texture of `target` with the level count of the mipmap
  // setting; false when the format or size is refused.
  bool createStorage(uint32_t target, int32_t width, int32_t height, int32_t depth);
  void destroyStorage();
  void uploadLevel0(int32_t face, int32_t width, int32_t height, int32_t depth, const uint8_t* source);

  uint32_t texture = 0;
  int32_t levels = 1;
  GlGraphicsDevice* device;
  int32_t textureFormat;
  uint32_t texelBytes;
  bool mipmaps;
  bool dynamic;
  uint32_t serial;
  bool dirty = false;
};

class Texture : public TextureResource {
 public:
  Texture(GlGraphicsDevice* device, int32_t width, int32_t height, bool renderTarget, bool mipmaps, bool dynamic,
          int32_t format);
  ~Texture() override;

  bool restore() override;
  bool release() override;
  void bind(int32_t index, int32_t face, bool asTexture) override;
  // Copies the whole CPU copy to level 0 (and rebuilds the mipmaps).
  void upload();
  int32_t width() const { return textureWidth; }
  int32_t height() const { return textureHeight; }
  int32_t format() const override { return textureFormat; }
  bool isDynamic() const { return dynamic; }
  bool hasMipmaps() const { return mipmaps; }
  // The CPU copy (null for render targets); marks the texture dirty.
  uint8_t* lock();
  Size size() const { return {textureWidth, textureHeight}; }
  bool isRenderTarget() const { return renderTarget; }
  bool isDirty() const { return dirty; }
  uint32_t depthSurface() const { return depthBuffer; }

 private:
  uint32_t depthBuffer = 0;
  int32_t textureWidth;
  int32_t textureHeight;
  bool renderTarget;
  uint8_t* pixels = nullptr;
};

class VolumeTexture : public TextureResource {
 public:
  VolumeTexture(GlGraphicsDevice* device, int32_t width, int32_t height, int32_t depth, bool mipmaps, bool dynamic,
                int32_t format);
  ~VolumeTexture() override;

  bool restore() override;
  bool release() override;
  void bind(int32_t sampler);
  void bind(int32_t index, int32_t face, bool asTexture) override;
  void upload();
  int32_t width() const { return textureWidth; }
  int32_t height() const { return textureHeight; }
  int32_t depth() const { return textureDepth; }
  int32_t format() const override { return textureFormat; }
  bool isDynamic() const { return dynamic; }
  bool hasMipmaps() const { return mipmaps; }
  // Slices one after another.
  uint8_t* lock();

 private:
  int32_t textureWidth;
  int32_t textureHeight;
  int32_t textureDepth;
  uint8_t* pixels = nullptr;
};

class CubeTexture : public TextureResource {
 public:
  CubeTexture(GlGraphicsDevice* device, int32_t edge, bool renderTarget, bool mipmaps, bool dynamic,
              int32_t format);
  ~CubeTexture() override;

  bool restore() override;
  bool release() override;
  // Faces 0-5 are +X, -X, +Y, -Y, +Z, -Z.
  void bind(int32_t index, int32_t face, bool asTexture) override;
  // Uploads the face last locked.
  void upload();
  int32_t width() const { return edge; }
  int32_t height() const { return edge; }
  int32_t format() const override { return textureFormat; }
  bool isDynamic() const { return false; }
  bool hasMipmaps() const { return false; }
  // CPU copy of `face` (null for render targets or a face outside 0-5).
  uint8_t* lockFace(int32_t face);
  Size size() const { return {edge, edge}; }
  bool isRenderTarget() const { return renderTarget; }

 private:
  int32_t edge;
  uint8_t* faces[cubeFaceCount] = {};
  bool renderTarget;
  int32_t lockedFace = 0;
};

}  // namespace valcor
