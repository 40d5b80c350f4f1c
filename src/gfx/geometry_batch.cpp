/*
 * Submits vertices either from buffers a batch owns or from two rings that the dynamic batches
 * share. A dynamic batch goes through lock, unlock and draw, where draw may first call the fill
 * callback to do the locking and writing. The ring positions are file-wide state: lock aligns or
 * wraps them, and only draw moves them past the written data. A dynamic batch must therefore be
 * drawn before another one locks, or both write the same region.
 */
#include "gfx/geometry_batch.h"

#include "gfx/render_state.h"
#include "gfx/resources.h"

namespace valcor {

namespace {

VertexBuffer* ringVertices = nullptr;
IndexBuffer* ringIndices = nullptr;
uint32_t ringVertexPosition = 0;
uint32_t ringIndexPosition = 0;
GraphicsDevice* ringDevice = nullptr;

// The vertex ring is measured in bytes because batches of different strides share it: its
// 36,000,000 bytes hold 1,000,000 vertices of 36 bytes or 2,250,000 of 16.
constexpr uint64_t ringVertexBytes = uint64_t(ringVertexCapacity) * 36;

// Makes whichever ring is missing and restarts its position. The fallback device is used only
// while no ring device is recorded, as after destroyRingBuffers.
bool ensureRings(GraphicsDevice* fallback) {
  if (ringDevice == nullptr) ringDevice = fallback;
  if (ringDevice == nullptr) return false;
  if (ringVertices == nullptr) {
    ringVertices = ringDevice->createVertexBuffer(ringVertexCapacity, PosNormalUvColor, true);
    ringVertexPosition = 0;
  }
  if (ringIndices == nullptr) {
    ringIndices = ringDevice->createIndexBuffer(ringIndexCapacity, true);
    ringIndexPosition = 0;
  }
  return true;
}

uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

uint32_t ringVertexPos() { return ringVertexPosition; }
uint32_t ringIndexPos() { return ringIndexPosition; }
VertexBuffer* ringVertexBuffer() { return ringVertices; }
IndexBuffer* ringIndexBuffer() { return ringIndices; }

void destroyRingBuffers() {
  delete ringVertices;
  delete ringIndices;
  ringVertices = nullptr;
  ringIndices = nullptr;
  ringVertexPosition = 0;
  ringIndexPosition = 0;
  ringDevice = nullptr;
}

// Members are initialised in the order of their declaration, so kind and format are already
// corrected when stride, indexed and dynamic are derived from them. Unknown kinds, primitive types
// and formats fall back to a static batch, a triangle list and PosNormalUvColor. The fill callback
// is dropped for static batches.
GeometryBatch::GeometryBatch(GraphicsDevice* d, uint32_t vertices, uint32_t indices, uint32_t primitives,
                             int32_t vertexFormat, int32_t batchKind, int32_t type, BatchFill fillCallback,
                             void* user)
    : kind(batchKind >= StaticBatch && batchKind <= DynamicIndexedBatch ? batchKind : StaticBatch),
      primitiveType(type >= 0 && type < primitiveTypeCount ? type : TriangleList),
      format(vertexFormat >= 0 && vertexFormat < vertexFormatCount ? vertexFormat : PosNormalUvColor),
      stride(vertexStride(format)),
      indexed(kind == StaticIndexedBatch || kind == DynamicIndexedBatch),
      dynamic(kind == DynamicBatch || kind == DynamicIndexedBatch),
      maxVertices(vertices),
      vertexCount(vertices),
      maxIndices(indices),
      indexCount(indices),
      maxPrimitives(primitives),
      primitiveCount(primitives),
      fill(dynamic ? fillCallback : nullptr),
      userData(user),
      device(d) {
  if (device == nullptr) return;
  if (dynamic) {
    ringDevice = device;
    // Larger than the rings: streams through buffers of its own instead of
    // overrunning them.
    oversized = uint64_t(maxVertices) * stride > ringVertexBytes || (indexed && maxIndices > ringIndexCapacity);
    if (!oversized) ensureRings(device);
  } else {
    ownVertices = device->createVertexBuffer(maxVertices, format, true);
    if (indexed) ownIndices = device->createIndexBuffer(maxIndices, false);
  }
}

GeometryBatch::~GeometryBatch() {
  delete ownVertices;
  delete ownIndices;
}

bool GeometryBatch::buffersAvailable() {
  VertexBuffer* vb = ownVertices;
  IndexBuffer* ib = ownIndices;
  if (dynamic && oversized) {
    if (ownVertices == nullptr) ownVertices = device->createVertexBuffer(maxVertices, format, true);
    if (indexed && ownIndices == nullptr) ownIndices = device->createIndexBuffer(maxIndices, true);
    vb = ownVertices;
    ib = ownIndices;
  } else if (dynamic) {
    if (!ensureRings(device)) return false;
    vb = ringVertices;
    ib = ringIndices;
  }
  return vb != nullptr && vb->glName() != 0 && (!indexed || (ib != nullptr && ib->glName() != 0));
}

bool GeometryBatch::lock(void** vertices, uint32_t** indices) {
  void* v = nullptr;
  uint32_t* i = nullptr;
  bool ok = false;
  if (device == nullptr) {
    // No device, no buffers: nothing to write.
  } else if (!dynamic) {
    v = ownVertices != nullptr ? ownVertices->lock(0, 0, Normal) : nullptr;
    if (indexed) i = ownIndices != nullptr ? static_cast<uint32_t*>(ownIndices->lock(0, 0, Normal)) : nullptr;
    ok = v != nullptr && (!indexed || i != nullptr);
  } else if (oversized) {
    buffersAvailable();
    v = ownVertices != nullptr ? ownVertices->lock(0, 0, Discard) : nullptr;
    if (indexed) i = ownIndices != nullptr ? static_cast<uint32_t*>(ownIndices->lock(0, 0, Discard)) : nullptr;
    ok = v != nullptr && (!indexed || i != nullptr);
  } else if (ensureRings(device)) {
    // Rounds up to a multiple of this batch's stride, since the last batch may have used another
    // one and the draw addresses whole vertices. Position 100 with stride 36 becomes 135 / 36 * 36
    // = 108.
    uint64_t position = (uint64_t(ringVertexPosition) + stride - 1) / stride * stride;
    uint64_t bytes = uint64_t(maxVertices) * stride;
    // Space is reserved for the full capacity, as the count written is not known until unlock.
    // Wrapping to 0 selects the discard lock below, while other positions append without
    // overwriting data that earlier draws may still use.
    if (position + bytes >= ringVertexBytes) position = 0;
    ringVertexPosition = uint32_t(position);
    if (position == 0)
      v = ringVertices->lock(0, 0, Discard);
    else
      v = ringVertices->lock(uint32_t(position), uint32_t(bytes), NoOverwrite);
    if (indexed) {
      if (uint64_t(maxIndices) + ringIndexPosition >= ringIndexCapacity) ringIndexPosition = 0;
      if (ringIndexPosition == 0)
        i = static_cast<uint32_t*>(ringIndices->lock(0, 0, Discard));
      else
        i = static_cast<uint32_t*>(ringIndices->lock(ringIndexPosition, maxIndices, NoOverwrite));
    }
    ok = v != nullptr && (!indexed || i != nullptr);
  }
  if (!ok) {
    // Nothing can be written: leave no half-locked buffer behind.
    VertexBuffer* vb = dynamic && !oversized ? ringVertices : ownVertices;
    IndexBuffer* ib = dynamic && !oversized ? ringIndices : ownIndices;
    if (vb != nullptr) vb->unlock();
    if (indexed && ib != nullptr) ib->unlock();
    v = nullptr;
    i = nullptr;
  }
  if (vertices != nullptr) *vertices = v;
  if (indices != nullptr) *indices = i;
  locked = ok;
  return ok;
}

// The counts change even when no lock is held, so a caller can use this to choose how much of a
// static batch is drawn. Without setCounts the vertex and index counts keep their last values.
void GeometryBatch::unlock(bool setCounts, uint32_t vertices, uint32_t indices, uint32_t primitives) {
  if (setCounts) {
    vertexCount = minimum(vertices, maxVertices);
    indexCount = minimum(indices, maxIndices);
    primitiveCount = minimum(primitives, maxPrimitives);
  } else {
    primitiveCount = maxPrimitives;
  }
  if (!locked) return;
  VertexBuffer* vb = ownVertices;
  IndexBuffer* ib = ownIndices;
  if (dynamic && !oversized) {
    // Summed until the draw, which moves the ring positions by these totals and not by the
    // reserved capacity.
    writtenVertices += vertexCount;
    if (indexed) writtenIndices += indexCount;
    vb = ringVertices;
    ib = ringIndices;
  }
  if (dynamic) written = true;
  if (vb != nullptr) vb->unlock();
  if (indexed && ib != nullptr) ib->unlock();
  locked = false;
}

void GeometryBatch::draw() {
  if (device == nullptr) return;
  // A batch whose buffers could not be made has nothing to fill.
  if (dynamic && fill != nullptr && buffersAvailable()) fill(userData, this);
  // Nothing to draw: the pending totals are dropped and the ring positions stay, so the next lock
  // reuses the region.
  if (primitiveCount == 0 || vertexCount == 0 || (dynamic && !written)) {
    writtenVertices = 0;
    writtenIndices = 0;
    written = false;
    return;
  }
  if (!dynamic || oversized) {
    RenderStateCache::setVertexBuffer(ownVertices, dynamic ? format : OwnVertexFormat);
    RenderStateCache::setIndexBuffer(indexed ? ownIndices : nullptr);
    RenderStateCache::flushRenderState(false);
    if (indexed)
      device->drawIndexed(primitiveType, 0, vertexCount, 0, primitiveCount);
    else
      device->draw(primitiveType, 0, primitiveCount);
    written = false;
    return;
  }
  RenderStateCache::setVertexBuffer(ringVertices, format);
  // Exact, because lock aligned the position to this stride: byte 108 with stride 36 is vertex 3.
  uint32_t baseVertex = ringVertexPosition / stride;
  if (indexed) {
    RenderStateCache::setIndexBuffer(ringIndices);
    RenderStateCache::flushRenderState(false);
    device->drawIndexed(primitiveType, baseVertex, vertexCount, ringIndexPosition, primitiveCount);
  } else {
    RenderStateCache::setIndexBuffer(nullptr);
    RenderStateCache::flushRenderState(false);
    device->draw(primitiveType, baseVertex, primitiveCount);
  }
  // Moved only after the draw, which needs the start of the data. Later batches then append behind
  // it.
  ringVertexPosition += stride * writtenVertices;
  ringIndexPosition += writtenIndices;
  writtenVertices = 0;
  writtenIndices = 0;
  written = false;
}

}  // namespace valcor
