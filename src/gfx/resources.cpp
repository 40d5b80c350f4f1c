/*
 * Implements the GPU buffers, shader programs and textures on GL objects that can vanish and come
 * back with the device. Each resource registers itself on construction; release drops its GL
 * object and the bindings that mention it, and restore creates the object again from the sizes and
 * formats kept here. Plain textures also hold a CPU copy of level 0, which callers edit through
 * lock and send with upload, and which restore sends again. Binding goes through the owning
 * device, which records the current state. A GL name of 0 means that the object does not exist,
 * and a failed creation leaves it so.
 */
#include "gfx/resources.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/shader_table.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {

// Largest CPU copy or GL allocation a single texture may ask for.
constexpr uint64_t textureByteBudget = uint64_t(1) << 31;

// How one texture format is stored by GL and how its CPU texels are described in an upload; the
// table below is indexed by the format number.
struct GlTextureFormat {
  GLenum internalFormat;
  GLenum format;
  GLenum type;
};

// Memory layouts: Argb8 is B, G, R, A bytes; Rgba16 is the bitmap pixel
// (R, G, B, A as 16-bit words); the float formats are red first.
constexpr GlTextureFormat glFormats[textureFormatCount] = {
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
};

// An unknown format falls back to Argb8, so the value can index glFormats without a further check.
int32_t validFormat(int32_t format) { return format >= 0 && format < textureFormatCount ? format : Argb8; }

int32_t clampDimension(int32_t value, int32_t maximum) {
  // Without a reported limit the dimension is capped at 16384.
  if (maximum <= 0) maximum = 16384;
  return value < 1 ? 1 : (value > maximum ? maximum : value);
}

// Counts the halvings of the largest dimension down to 1, plus the base level: 800 x 600 gives
// 800, 400, 200, 100, 50, 25, 12, 6, 3, 1, so 10 levels.
int32_t levelCount(int32_t width, int32_t height, int32_t depth) {
  int32_t largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  int32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    levels += 1;
  }
  return levels;
}

// Discard gives up the old contents, so the driver need not wait for draws that still read them.
// NoOverwrite skips synchronization, so the caller must stay off ranges the GPU may still be
// using. A plain write lock may wait.
GLbitfield lockFlags(int32_t mode) {
  switch (mode) {
    case Discard:
      return GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    case NoOverwrite:
      return GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    default:
      return GL_MAP_WRITE_BIT;
  }
}

// A GL buffer of `bytes`, or 0 when the size is 0 or the driver refuses it.
GLuint createBuffer(uint64_t bytes, bool dynamic) {
  if (!GlGraphicsDevice::contextAlive() || bytes == 0 || bytes > uint64_t(INT32_MAX)) return 0;
  // GL keeps errors until they are read; older ones are drained so that the check below sees only
  // this allocation's.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint buffer = 0;
  glCreateBuffers(1, &buffer);
  glNamedBufferData(buffer, GLsizeiptr(bytes), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &buffer);
    return 0;
  }
  return buffer;
}

void* mapBuffer(GLuint buffer, uint64_t total, uint64_t offset, uint64_t count, int32_t mode) {
  if (buffer == 0 || !GlGraphicsDevice::contextAlive()) return nullptr;
  // A count of 0 means everything from the offset on: of 100 bytes, offset 40 maps 60. An offset
  // at or past the end maps nothing and gives null.
  if (count == 0) count = total > offset ? total - offset : 0;
  if (count == 0 || offset + count > total) return nullptr;
  return glMapNamedBufferRange(buffer, GLintptr(offset), GLsizeiptr(count), lockFlags(mode));
}

uint8_t* allocateFilled(uint64_t bytes) {
  if (bytes == 0 || bytes > textureByteBudget) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(allocate(size_t(bytes)));
  // All bits set is opaque white in Argb8, which is what an unwritten texture of that format
  // shows.
  if (p != nullptr) std::memset(p, 0xFF, size_t(bytes));
  return p;
}

// The render-state cache is cleaned in every case, since it holds plain pointers; the device is
// touched only while a context is alive.
void forget(GlGraphicsDevice* device, GpuResource* resource) {
  RenderStateCache::forgetResource(resource);
  if (device != nullptr && GlGraphicsDevice::contextAlive()) device->forgetResource(resource);
}

}  // namespace

GpuResource::GpuResource() { registerResource(this); }
GpuResource::~GpuResource() { unregisterResource(this); }

// Buffers.

namespace {

// Returns 0 when the size would pass INT32_MAX. createBuffer refuses 0 bytes, so such a buffer
// keeps the name 0 and its locks return null.
uint64_t vertexBytes(uint32_t count, int32_t format) {
  uint64_t total = uint64_t(count) * vertexStride(format >= 0 && format < vertexFormatCount ? format : 0);
  return total <= uint64_t(INT32_MAX) ? total : 0;
}

}  // namespace

GpuBuffer::GpuBuffer(GlGraphicsDevice* d, uint64_t bytes, bool isDynamicBuffer)
    : device(d), totalBytes(bytes), dynamic(isDynamicBuffer) {}

GpuBuffer::~GpuBuffer() { release(); }

// Brings back the storage only: the contents are undefined until they are written again. It
// reports success even if the allocation failed, so that restoreAllResources goes on to the other
// resources.
bool GpuBuffer::restore() {
  if (buffer == 0) buffer = createBuffer(totalBytes, dynamic);
  return true;
}

bool GpuBuffer::release() {
  forget(device, this);
  if (buffer != 0 && GlGraphicsDevice::contextAlive()) {
    if (locked) glUnmapNamedBuffer(buffer);
    glDeleteBuffers(1, &buffer);
  }
  // The name is cleared even without a context, because it died with that context and restore
  // creates a buffer only when the name is 0.
  buffer = 0;
  locked = false;
  return true;
}

// One lock at a time: a second one returns null until unlock. A failed map leaves the buffer
// unlocked, and lastMode keeps the mode of the last lock that succeeded.
void* GpuBuffer::lockBytes(uint64_t offset, uint64_t count, int32_t mode) {
  if (locked) return nullptr;
  void* p = mapBuffer(buffer, totalBytes, offset, count, mode);
  locked = p != nullptr;
  if (locked) lastMode = mode;
  return p;
}

void GpuBuffer::unlock() {
  if (locked && buffer != 0 && GlGraphicsDevice::contextAlive()) glUnmapNamedBuffer(buffer);
  locked = false;
}

VertexBuffer::VertexBuffer(GlGraphicsDevice* d, uint32_t vertexCount, int32_t format, bool isDynamicBuffer)
    : GpuBuffer(d, vertexBytes(vertexCount, format), isDynamicBuffer), count(vertexCount),
      vertexFormat(format >= 0 && format < vertexFormatCount ? format : 0) {
  restore();
}

void VertexBuffer::bind(int32_t format) {
  // A format out of range selects the one the buffer was created with.
  int32_t f = format >= 0 && format < vertexFormatCount ? format : vertexFormat;
  device->bindVertexStream(f, buffer);
}

// Indices are 32 bits wide, hence four bytes each.
IndexBuffer::IndexBuffer(GlGraphicsDevice* d, uint32_t indexCount, bool isDynamicBuffer)
    : GpuBuffer(d, uint64_t(indexCount) * 4, isDynamicBuffer), count(indexCount) {
  restore();
}

void IndexBuffer::bind() { device->bindIndices(buffer); }

// Shader programs: separable programs, one per stage, combined in the
// device's pipeline the way vertex and pixel shaders are bound separately.

uint32_t ShaderProgram::build(bool vertexStage, bool alphaTested, const char* source) {
  std::string text = vertexStage ? vertexPrelude() : pixelPrelude(alphaTested);
  text += source;
  const char* sources[1] = {text.c_str()};
  // Compiles and links a program of a single stage in one call. Compile errors also end up in the
  // program's info log, so the link status is the only one to test.
  GLuint p = glCreateShaderProgramv(vertexStage ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, sources);
  GLint linked = 0;
  if (p != 0) glGetProgramiv(p, GL_LINK_STATUS, &linked);
  if (linked) return p;
  GLint length = 0;
  if (p != 0) glGetProgramiv(p, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(length > 0 ? length : 1), '\0');
  if (p != 0 && length > 0) glGetProgramInfoLog(p, length, nullptr, log.data());
  std::fprintf(stderr, "%s program does not compile:\n%s\n", vertexStage ? "vertex" : "pixel", log.c_str());
  if (p != 0) glDeleteProgram(p);
  return 0;
}

ShaderProgram::ShaderProgram(GlGraphicsDevice* d, bool vertexStage, const char* source) : device(d) {
  if (source != nullptr && GlGraphicsDevice::contextAlive()) program = build(vertexStage, false, source);
}

ShaderProgram::~ShaderProgram() {
  forget(device, this);
  if (program != 0 && GlGraphicsDevice::contextAlive()) glDeleteProgram(program);
}

PixelShader::PixelShader(GlGraphicsDevice* d, const char* source) : ShaderProgram(d, false, source) {
  // Both variants exist or neither does: if the alpha-tested one fails, the plain one is deleted
  // too, so a nonzero program means the pair is complete.
  if (program == 0) return;
  alphaTestedProgram = build(false, true, source);
  if (alphaTestedProgram == 0) {
    glDeleteProgram(program);
    program = 0;
  }
}

// Deletes the second variant only; the base destructor, which runs next, deletes the plain one and
// clears the bindings.
PixelShader::~PixelShader() {
  if (alphaTestedProgram != 0 && GlGraphicsDevice::contextAlive()) glDeleteProgram(alphaTestedProgram);
}

void VertexShader::bind() {
  if (GlGraphicsDevice::contextAlive()) device->bindProgram(true, program);
}
void PixelShader::bind() {
  if (GlGraphicsDevice::contextAlive()) device->bindPixelPrograms(program, alphaTestedProgram);
}

// Textures.

TextureResource::TextureResource(GlGraphicsDevice* d, int32_t format, bool withMipmaps, bool isDynamicTexture)
    : device(d), textureFormat(validFormat(format)), texelBytes(bytesPerTexel(validFormat(format))),
      mipmaps(withMipmaps), dynamic(isDynamicTexture), serial(d != nullptr ? d->nextTextureIdentity() : 0) {}

// Allocates immutable storage, so a size or format cannot change without a new texture. The member
// is set only after success; on failure the new name is deleted and false returned.
bool TextureResource::createStorage(uint32_t target, int32_t width, int32_t height, int32_t depth) {
  const GlTextureFormat& f = glFormats[textureFormat];
  if (!GlGraphicsDevice::contextAlive()) return false;
  // Depth counts toward the mip chain only for volumes, whose depth halves along with width and
  // height.
  GLsizei levels = mipmaps ? levelCount(width, height, target == GL_TEXTURE_3D ? depth : 1) : 1;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint t = 0;
  glCreateTextures(target, 1, &t);
  if (target == GL_TEXTURE_3D)
    glTextureStorage3D(t, levels, f.internalFormat, width, height, depth);
  else
    glTextureStorage2D(t, levels, f.internalFormat, width, height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t);
    return false;
  }
  glTextureParameteri(t, GL_TEXTURE_MAX_LEVEL, levels - 1);
  this->levels = levels;
  // Missing channels read as 1, as they do for these formats elsewhere.
  if (f.format == GL_RED) {
    glTextureParameteri(t, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTextureParameteri(t, GL_TEXTURE_SWIZZLE_B, GL_ONE);
  } else if (f.format == GL_RG) {
    glTextureParameteri(t, GL_TEXTURE_SWIZZLE_B, GL_ONE);
  }
  texture = t;
  return true;
}

void TextureResource::destroyStorage() {
  if (texture != 0 && GlGraphicsDevice::contextAlive()) glDeleteTextures(1, &texture);
  texture = 0;
}

// A face of 0 or more picks a cube face, which GL addresses as a layer in z. With face -1, a depth
// above 0 means a whole volume and 0 a flat image. Mip levels are rebuilt from level 0, and dirty
// is cleared only when the upload was really issued.
void TextureResource::uploadLevel0(int32_t face, int32_t width, int32_t height, int32_t depth, const uint8_t* source) {
  if (texture == 0 || source == nullptr || !GlGraphicsDevice::contextAlive()) return;
  const GlTextureFormat& f = glFormats[textureFormat];
  if (dynamic) glInvalidateTexImage(texture, 0);
  if (face >= 0)
    glTextureSubImage3D(texture, 0, 0, 0, face, width, height, 1, f.format, f.type, source);
  else if (depth > 0)
    glTextureSubImage3D(texture, 0, 0, 0, 0, width, height, depth, f.format, f.type, source);
  else
    glTextureSubImage2D(texture, 0, 0, 0, width, height, f.format, f.type, source);
  if (mipmaps) glGenerateTextureMipmap(texture);
  dirty = false;
}

Texture::Texture(GlGraphicsDevice* d, int32_t w, int32_t h, bool isTarget, bool withMipmaps, bool isDynamicTexture,
                 int32_t format)
    : TextureResource(d, format, withMipmaps && !isTarget, isDynamicTexture),
      textureWidth(clampDimension(w, d->maxTextureSize())), textureHeight(clampDimension(h, d->maxTextureSize())),
      renderTarget(isTarget) {
  // The product is taken in 64 bits, as 32 would overflow: 16384 x 16384 at 8 bytes is 2^31, which
  // still just fits the budget. A larger texture gets neither a CPU copy nor storage.
  uint64_t total = uint64_t(textureWidth) * uint64_t(textureHeight) * texelBytes;
  if (!renderTarget) pixels = allocateFilled(total);
  if (total <= textureByteBudget) restore();
}

Texture::~Texture() {
  release();
  // Qualified because the member release hides the free function that returns the memory.
  if (pixels != nullptr) valcor::release(pixels);
}

bool Texture::restore() {
  // A depth target owns a renderbuffer instead of a texture, so either name shows that the storage
  // is there.
  if (texture != 0 || depthBuffer != 0) return true;
  if (uint64_t(textureWidth) * uint64_t(textureHeight) * texelBytes > textureByteBudget) return true;
  if (!GlGraphicsDevice::contextAlive()) return true;
  if (renderTarget && isDepthFormat(textureFormat)) {
    // A depth target is a surface only: there is no texture to sample.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint rb = 0;
    glCreateRenderbuffers(1, &rb);
    glNamedRenderbufferStorage(rb, glFormats[textureFormat].internalFormat, textureWidth, textureHeight);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteRenderbuffers(1, &rb);
      return true;
    }
    depthBuffer = rb;
    return true;
  }
  if (!createStorage(GL_TEXTURE_2D, textureWidth, textureHeight, 1)) return true;
  // A render target has no CPU copy; after a reset its contents must be rendered again.
  if (!renderTarget) upload();
  return true;
}

// Drops the GL side only. The CPU copy stays until the destructor, so that restore can upload it.
bool Texture::release() {
  forget(device, this);
  destroyStorage();
  if (depthBuffer != 0 && GlGraphicsDevice::contextAlive()) glDeleteRenderbuffers(1, &depthBuffer);
  depthBuffer = 0;
  return true;
}

void Texture::bind(int32_t index, int32_t, bool asTexture) {
  // Ordinary textures are always bound for sampling. A render target is sampled only when
  // asTexture is set; otherwise its format decides between the depth and a colour attachment.
  if (!renderTarget || asTexture) {
    device->bindTextureUnit(index, GL_TEXTURE_2D, texture, levels > 1);
  } else if (isDepthFormat(textureFormat)) {
    device->bindDepthSurface(depthBuffer);
  } else {
    device->bindColorTarget(index, texture, -1);
  }
}

void Texture::upload() { uploadLevel0(-1, textureWidth, textureHeight, 0, pixels); }

// Null for a render target. The caller writes through the pointer and then calls upload; nothing
// reaches the GPU before that.
uint8_t* Texture::lock() {
  if (pixels != nullptr) dirty = true;
  return pixels;
}

VolumeTexture::VolumeTexture(GlGraphicsDevice* d, int32_t w, int32_t h, int32_t depthCount, bool withMipmaps,
                             bool isDynamicTexture, int32_t format)
    : TextureResource(d, format, withMipmaps, isDynamicTexture), textureWidth(clampDimension(w, d->maxVolumeSize())),
      textureHeight(clampDimension(h, d->maxVolumeSize())), textureDepth(clampDimension(depthCount, d->maxVolumeSize())) {
  pixels = allocateFilled(uint64_t(textureWidth) * uint64_t(textureHeight) * uint64_t(textureDepth) * texelBytes);
  restore();
}

VolumeTexture::~VolumeTexture() {
  release();
  if (pixels != nullptr) valcor::release(pixels);
}

bool VolumeTexture::restore() {
  // Without a CPU copy, for instance because the size passed the budget, a volume gets no GL
  // storage either.
  if (texture != 0 || pixels == nullptr) return true;
  if (createStorage(GL_TEXTURE_3D, textureWidth, textureHeight, textureDepth)) upload();
  return true;
}

bool VolumeTexture::release() {
  forget(device, this);
  destroyStorage();
  return true;
}

void VolumeTexture::bind(int32_t sampler) { device->bindTextureUnit(sampler, GL_TEXTURE_3D, texture, levels > 1); }
// A volume is never a render target, so the face and the flag are ignored.
void VolumeTexture::bind(int32_t index, int32_t, bool) { bind(index); }
void VolumeTexture::upload() { uploadLevel0(-1, textureWidth, textureHeight, textureDepth, pixels); }

uint8_t* VolumeTexture::lock() {
  if (pixels != nullptr) dirty = true;
  return pixels;
}

CubeTexture::CubeTexture(GlGraphicsDevice* d, int32_t edgeLength, bool isTarget, bool withMipmaps,
                         bool isDynamicTexture, int32_t format)
    : TextureResource(d, format, withMipmaps, isDynamicTexture), edge(clampDimension(edgeLength, d->maxTextureSize())),
      renderTarget(isTarget) {
  uint64_t faceBytes = uint64_t(edge) * uint64_t(edge) * texelBytes;
  // The budget covers all six faces together: an edge of 8192 at 4 bytes takes 1.5 GiB and fits,
  // at 8 bytes it takes 3 GiB and does not.
  if (!renderTarget && faceBytes * cubeFaceCount <= textureByteBudget)
    for (uint8_t*& face : faces) face = allocateFilled(faceBytes);
  if (faceBytes * cubeFaceCount <= textureByteBudget) restore();
}

CubeTexture::~CubeTexture() {
  release();
  for (uint8_t* face : faces)
    if (face != nullptr) valcor::release(face);
}

bool CubeTexture::restore() {
  if (texture != 0) return true;
  if (uint64_t(edge) * uint64_t(edge) * texelBytes * cubeFaceCount > textureByteBudget) return true;
  if (!createStorage(GL_TEXTURE_CUBE_MAP, edge, edge, 1)) return true;
  if (!renderTarget) {
    for (int32_t face = 0; face < cubeFaceCount; ++face) {
      // upload sends the face that lockFace last chose, so each face is selected before it is
      // sent.
      lockFace(face);
      upload();
    }
  }
  return true;
}

bool CubeTexture::release() {
  forget(device, this);
  destroyStorage();
  return true;
}

void CubeTexture::bind(int32_t index, int32_t face, bool asTexture) {
  if (asTexture) {
    // A target with mipmaps gets them rebuilt from what was rendered.
    if (renderTarget && mipmaps && texture != 0) glGenerateTextureMipmap(texture);
    device->bindTextureUnit(index, GL_TEXTURE_CUBE_MAP, texture, levels > 1);
  } else {
    // An invalid face renders to face 0.
    device->bindColorTarget(index, texture, face >= 0 && face < cubeFaceCount ? face : 0);
  }
}

void CubeTexture::upload() { uploadLevel0(lockedFace, edge, edge, 0, faces[lockedFace]); }

// An invalid face, or one without a CPU copy, returns null and leaves the earlier choice in place.
// Call upload before locking another face, because only the last one chosen is sent.
uint8_t* CubeTexture::lockFace(int32_t face) {
  if (face < 0 || face >= cubeFaceCount || faces[face] == nullptr) return nullptr;
  lockedFace = face;
  dirty = true;
  return faces[face];
}

}  // namespace valcor
