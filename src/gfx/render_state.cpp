/*
 * Setters write into one current block of pipeline state and raise a dirty flag; the device hears
 * nothing until flushRenderState compares that block with the applied one and sends the
 * differences. Push and pop copy whole blocks to and from a fixed stack, so a pop takes effect at
 * the next flush. The blocks hold plain pointers without owning them, which is why a resource has
 * to leave through forgetResource before it is destroyed. The second half keeps the list of live
 * GPU resources, which is sorted and released from the end, then restored from the start.
 */
#include "gfx/render_state.h"

#include <cstring>

#include "gfx/resources.h"

namespace valcor {

namespace {

RenderState current;
RenderState applied;
RenderState savedStates[savedStateCapacity];
// Index of the newest saved block, -1 when the stack is empty, so the number of saved blocks is
// stackTop + 1.
int32_t stackTop = -1;
// Starts true so the first flush gets past its early return; the comparison still skips entries
// that equal the zeroed applied block.
bool dirty = true;
GraphicsDevice* cacheDevice = nullptr;

Array<GpuResource*> resources;
GraphicsDevice* listDevice = nullptr;

bool validSampler(int32_t sampler) { return sampler >= 0 && sampler < samplerCount; }
bool validTarget(int32_t index) { return index >= 0 && index < renderTargetCount; }

template <typename T>
bool same(const T& a, const T& b) {
  // T is deduced as the whole array, so for the int32_t[4] rectangles this compares all 16 bytes.
  // A struct with padding would not compare reliably this way.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Compares addresses only and checks every slot, because one texture may sit on several samplers
// and targets at once.
void forgetIn(RenderState& state, const void* resource) {
  if (state.indexBuffer == resource) state.indexBuffer = nullptr;
  if (state.vertexBuffer == resource) state.vertexBuffer = nullptr;
  if (state.vertexShader == resource) state.vertexShader = nullptr;
  if (state.pixelShader == resource) state.pixelShader = nullptr;
  for (TextureResource*& t : state.textures)
    if (t == resource) t = nullptr;
  for (int32_t i = 0; i < renderTargetCount; ++i)
    if (state.renderTargets[i] == resource) {
      state.renderTargets[i] = nullptr;
      // An empty target slot goes back to face 0, the same pairing resetRenderState writes.
      state.targetFaces[i] = 0;
    }
  if (state.depthTarget == resource) state.depthTarget = nullptr;
}

}  // namespace

void RenderStateCache::setDevice(GraphicsDevice* device) { cacheDevice = device; }
GraphicsDevice* RenderStateCache::device() { return cacheDevice; }

void RenderStateCache::setFlag(int32_t flag, bool on) {
  // A flag out of range is dropped before dirty is raised, so it cannot cause a flush.
  if (flag < 0 || flag >= renderFlagCount) return;
  current.flags[flag] = on ? 1 : 0;
  dirty = true;
}

void RenderStateCache::setBlend(int32_t source, int32_t dest, int32_t op) {
  current.blendSource = validBlendFactor(source, One);
  current.blendDest = validBlendFactor(dest, One);
  current.blendOp = validBlendOp(op);
  dirty = true;
}

void RenderStateCache::setAlphaTest(bool on) {
  current.alphaTest = on ? 1 : 0;
  dirty = true;
}

void RenderStateCache::setCullMode(int32_t mode) {
  current.cullMode = validCullMode(mode);
  dirty = true;
}

void RenderStateCache::setTexture(int32_t sampler, TextureResource* texture) {
  if (!validSampler(sampler)) return;
  // The pointer is stored without taking ownership; null empties the sampler.
  current.textures[sampler] = texture;
  dirty = true;
}

void RenderStateCache::setSamplerFilter(int32_t sampler, int32_t mode) {
  if (!validSampler(sampler)) return;
  current.samplerFilter[sampler] = validFilterMode(mode);
  dirty = true;
}

void RenderStateCache::setSamplerAddress(int32_t sampler, int32_t mode) {
  if (!validSampler(sampler)) return;
  current.samplerAddress[sampler] = validAddressMode(mode);
  dirty = true;
}

void RenderStateCache::setRenderTarget(int32_t index, TextureResource* texture, int32_t face) {
  if (!validTarget(index)) return;
  current.renderTargets[index] = texture;
  // A face outside the cube's range, such as -1 or 6, is stored as 0 while the texture is still
  // set.
  current.targetFaces[index] = face >= 0 && face < cubeFaceCount ? face : 0;
  dirty = true;
}

void RenderStateCache::setDepthTarget(Texture* texture) {
  current.depthTarget = texture;
  dirty = true;
}

void RenderStateCache::setVertexShader(VertexShader* shader) {
  current.vertexShader = shader;
  dirty = true;
}

void RenderStateCache::setPixelShader(PixelShader* shader) {
  current.pixelShader = shader;
  dirty = true;
}

void RenderStateCache::setVertexBuffer(VertexBuffer* buffer, int32_t format) {
  current.vertexBuffer = buffer;
  // An unknown format becomes OwnVertexFormat, not format 0, so no particular layout is forced on
  // the buffer.
  current.vertexFormat = format >= 0 && format <= OwnVertexFormat ? format : OwnVertexFormat;
  dirty = true;
}

void RenderStateCache::setIndexBuffer(IndexBuffer* buffer) {
  current.indexBuffer = buffer;
  dirty = true;
}

void RenderStateCache::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  current.viewport[0] = x;
  current.viewport[1] = y;
  current.viewport[2] = width;
  current.viewport[3] = height;
  dirty = true;
}

void RenderStateCache::setScissor(const int32_t rect[4]) {
  // The size comes from the member because rect is really a pointer here; the caller must supply
  // four readable values.
  std::memcpy(current.scissor, rect, sizeof(current.scissor));
  dirty = true;
}

void RenderStateCache::flushRenderState(bool force) {
  if (!dirty && !force) return;
  GraphicsDevice* d = cacheDevice;
  // Leaving before dirty is cleared keeps the changes pending until a device is set.
  if (d == nullptr) return;
  const RenderState& c = current;
  RenderState& a = applied;

  if (force || !same(c.scissor, a.scissor)) d->setScissorRect(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
  for (int32_t i = 0; i < renderFlagCount; ++i)
    if (force || c.flags[i] != a.flags[i]) d->setRenderFlag(i, c.flags[i] != 0);
  for (int32_t s = 0; s < samplerCount; ++s) {
    if (force || c.textures[s] != a.textures[s]) d->setTexture(s, c.textures[s]);
    if (force || c.samplerFilter[s] != a.samplerFilter[s]) d->setSamplerFilter(s, c.samplerFilter[s]);
    if (force || c.samplerAddress[s] != a.samplerAddress[s]) d->setSamplerAddress(s, c.samplerAddress[s]);
  }
  // Texture and face travel in one call, so moving the same cube texture from face 2 to face 3
  // sends the target again.
  for (int32_t i = 0; i < renderTargetCount; ++i)
    if (force || c.renderTargets[i] != a.renderTargets[i] || c.targetFaces[i] != a.targetFaces[i])
      d->setRenderTarget(i, c.renderTargets[i], c.targetFaces[i]);
  if (force || c.alphaTest != a.alphaTest) d->setAlphaTest(c.alphaTest != 0);
  if (force || c.blendSource != a.blendSource || c.blendDest != a.blendDest || c.blendOp != a.blendOp)
    d->setBlendFunc(c.blendSource, c.blendDest, c.blendOp);
  if (force || c.depthTarget != a.depthTarget) d->setDepthTarget(c.depthTarget);
  if (force || c.depthFunc != a.depthFunc) d->setDepthFunc(c.depthFunc);
  if (force || c.fillMode != a.fillMode) d->setFillMode(c.fillMode);
  if (force || c.cullMode != a.cullMode) d->setCullMode(c.cullMode);
  if (force || c.vertexShader != a.vertexShader) d->setVertexShader(c.vertexShader);
  if (force || c.pixelShader != a.pixelShader) d->setPixelShader(c.pixelShader);
  if (force || c.vertexBuffer != a.vertexBuffer || c.vertexFormat != a.vertexFormat)
    d->setVertexBuffer(c.vertexBuffer, c.vertexFormat);
  if (force || c.indexBuffer != a.indexBuffer) d->setIndexBuffer(c.indexBuffer);
  if (force || !same(c.viewport, a.viewport)) d->setViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);

  // From here both blocks are equal, so a second unforced flush sends nothing until a setter or a
  // pop raises dirty.
  a = c;
  dirty = false;
}

bool RenderStateCache::pushRenderState() {
  // A 17th block would be written past the stack.
  if (stackTop + 1 >= savedStateCapacity) return false;
  stackTop += 1;
  savedStates[stackTop] = current;
  return true;
}

bool RenderStateCache::popRenderState() {
  if (stackTop < 0) return false;
  // The applied block is left alone. A state changed after the push and popped before any flush
  // therefore costs no device call.
  current = savedStates[stackTop];
  stackTop -= 1;
  dirty = true;
  return true;
}

// Changes only the current block; the device sees the defaults at the next flush, as differences
// from what was applied.
void RenderStateCache::resetRenderState() {
  RenderState& s = current;
  s.indexBuffer = nullptr;
  s.vertexBuffer = nullptr;
  s.vertexShader = nullptr;
  s.pixelShader = nullptr;
  for (int32_t i = 0; i < samplerCount; ++i) {
    s.textures[i] = nullptr;
    s.samplerFilter[i] = Bilinear;
  }
  for (int32_t i = 0; i < renderTargetCount; ++i) {
    s.renderTargets[i] = nullptr;
    s.targetFaces[i] = 0;
  }
  s.depthTarget = nullptr;
  for (int32_t& v : s.viewport) v = 0;
  s.alphaTest = 0;
  s.flags[AlphaBlend] = 0;
  s.flags[DepthTest] = 0;
  s.flags[DepthWrite] = 1;
  s.flags[ColorWrite] = 1;
  s.flags[ScissorTest] = 0;
  s.depthFunc = LessEqual;
  s.cullMode = None;
  s.fillMode = Solid;
  s.blendSource = One;
  s.blendDest = One;
  s.blendOp = Add;
  dirty = true;
}

// Writing through this reference does not raise dirty, so an unforced flush may pass over the
// change. depthFunc and fillMode have no setter and are reached this way.
RenderState& RenderStateCache::currentState() { return current; }
RenderState& RenderStateCache::appliedState() { return applied; }
RenderState& RenderStateCache::savedState(int32_t index) {
  // A bad index answers slot 0, since a reference cannot be null. The index is not held against
  // savedCount, so a slot above the top shows an old block.
  return savedStates[index >= 0 && index < savedStateCapacity ? index : 0];
}
int32_t RenderStateCache::savedCount() { return stackTop + 1; }
bool RenderStateCache::isDirty() { return dirty; }

void RenderStateCache::forgetResource(const void* resource) {
  if (resource == nullptr) return;
  forgetIn(current, resource);
  forgetIn(applied, resource);
  // Slots above the top are skipped because a push overwrites them before they can be popped.
  // Dirty is not raised: current and applied both become null, so the device's own bindings must
  // be cleared separately.
  for (int32_t i = 0; i < savedCount(); ++i) forgetIn(savedStates[i], resource);
}

void registerResource(GpuResource* resource) { resources.append(resource); }

void unregisterResource(GpuResource* resource) {
  int32_t i = resources.indexOf(resource);
  if (i >= 0) resources.removeAt(uint32_t(i));
}

void setResourceDevice(GraphicsDevice* device) { listDevice = device; }
GraphicsDevice* resourceDevice() { return listDevice; }

// The sort rearranges the list itself, so a later restoreAllResources meets buffers and shaders
// before textures.
bool releaseAllResources() {
  // Bubble sort that only swaps a strictly smaller order forward, so equal
  // orders keep their creation order; each pass is one element shorter.
  uint32_t n = resources.size();
  bool swapped = true;
  for (uint32_t end = n; swapped && end > 1; --end) {
    swapped = false;
    // Orders 1,0,1,0 become 0,1,0,1 after the first pass and 0,0,1,1 after the second; the third
    // swaps nothing and ends the loop.
    for (uint32_t i = 0; i + 1 < end; ++i) {
      if (resources[i + 1]->releaseOrder() < resources[i]->releaseOrder()) {
        GpuResource* t = resources[i];
        resources[i] = resources[i + 1];
        resources[i + 1] = t;
        swapped = true;
      }
    }
  }
  // Counting from n down to 1 avoids an unsigned index below zero. After a failure the entries
  // behind this one are already released and those before it are untouched.
  for (uint32_t i = n; i > 0; --i)
    if (!resources[i - 1]->release()) return false;
  return true;
}

bool restoreAllResources() {
  for (uint32_t i = 0; i < resources.size(); ++i)
    if (!resources[i]->restore()) return false;
  return true;
}

const Array<GpuResource*>& resourceList() { return resources; }

}  // namespace valcor
