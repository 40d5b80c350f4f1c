// Geometry batches: the one way vertices are submitted. Static batches own
// their buffers; dynamic ones are rewritten every frame into two ring buffers
// shared by all dynamic batches (discard when the ring wraps, no-overwrite
// appends otherwise), optionally through a fill callback called at draw time.
#pragma once

#include <cstdint>

#include "gfx/device.h"

namespace valcor {

class GeometryBatch;
using BatchFill = void (*)(void* userData, GeometryBatch* batch);

enum BatchKind : int32_t { StaticBatch = 0, DynamicBatch = 1, StaticIndexedBatch = 2, DynamicIndexedBatch = 3 };

inline constexpr uint32_t ringVertexCapacity = 1000000;
inline constexpr uint32_t ringIndexCapacity = 10000000;

class GeometryBatch {
 public:
  GeometryBatch(GraphicsDevice* device, uint32_t maxVertices, uint32_t maxIndices, uint32_t maxPrimitives,
                int32_t format, int32_t kind, int32_t primitiveType, BatchFill fill, void* userData);
  GeometryBatch(const GeometryBatch&) = delete;
  GeometryBatch& operator=(const GeometryBatch&) = delete;
  ~GeometryBatch();

  // Write pointers (indices only for indexed batches); false, with null
  // pointers, when the buffers have no GL object.
  bool lock(void** vertices, uint32_t** indices);
  // With `setCounts` the counts to draw come from the arguments (clamped to
  // the capacities); otherwise only the primitive count returns to the
  // capacity.
  void unlock(bool setCounts, uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveCount);
  void draw();

  int32_t kind;
  int32_t primitiveType;
  int32_t format;
  uint32_t stride;
  bool indexed;
  bool dynamic;
  bool locked = false;
  uint32_t maxVertices;
  uint32_t vertexCount;
  uint32_t maxIndices;
  uint32_t indexCount;
  uint32_t maxPrimitives;
  uint32_t primitiveCount;
  IndexBuffer* ownIndices = nullptr;
  VertexBuffer* ownVertices = nullptr;
  uint32_t writtenVertices = 0;
  uint32_t writtenIndices = 0;
  BatchFill fill;
  void* userData;

 private:
  // Makes the buffers a lock would write (the rings, or a dynamic batch's
  // own) and says whether they have GL objects.
  bool buffersAvailable();
  // A dynamic batch too large for the rings streams through buffers of its
  // own, made on first lock.
  bool oversized = false;
  // Set by a dynamic lock, cleared by the draw: a dynamic batch draws only
  // what was written since its last draw.
  bool written = false;
  GraphicsDevice* device;
};

// Ring state, shared by all dynamic batches.
uint32_t ringVertexPos();
uint32_t ringIndexPos();
VertexBuffer* ringVertexBuffer();
IndexBuffer* ringIndexBuffer();
// Deletes the ring buffers (at shutdown, or before the device goes away);
// the next dynamic batch makes new ones.
void destroyRingBuffers();

}  // namespace valcor
