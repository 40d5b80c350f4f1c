// Geometry batches: ring positions, wrap, stride rounding, fill callbacks,
// oversized and failed buffers; and the frame statistics of each draw.
#include <cstring>

#include "gfx_support.h"

namespace valcor {
namespace testing {
namespace {

// Tests GeometryBatch and the direct draw calls against one shared device by watching ring
// positions, lock modes and frame statistics. A batch is locked, filled and unlocked, either by
// fillZeros or by the fillTriangle callback during draw, and is then drawn; the fill settles where
// in the ring the vertices go, and the draw moves the position past them. Because batches share
// the rings, tests take the position they find as their base unless a wrap has just set it to
// zero. SetUp resets the state, begins a frame and sets shaders and transforms.
class Batches : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(device().beginFrame());
    RenderStateCache::setVertexShader(vertexShader(2));
    RenderStateCache::setPixelShader(pixelShader(2));
    device().setTransforms(Matrix4x4::identity(), Matrix4x4::identity(), Matrix4x4::identity());
  }
};

// Fills a locked batch with degenerate vertices and unlocks it.
void fillZeros(GeometryBatch& batch, uint32_t vertices, uint32_t primitives) {
  void* v = nullptr;
  uint32_t* i = nullptr;
  // The index pointer is requested only for indexed batches. A failing ASSERT leaves this helper
  // alone, so the calling test carries on after it.
  ASSERT_TRUE(batch.lock(&v, batch.indexed ? &i : nullptr));
  // Only the vertices passed in are cleared, which may be fewer than the capacity: the huge batch
  // below fills 3.
  std::memset(v, 0, size_t(vertices) * batch.stride);
  // Indices take 4 bytes each, and the whole index capacity is cleared and reported to unlock.
  if (i != nullptr) std::memset(i, 0, size_t(batch.maxIndices) * 4);
  batch.unlock(true, vertices, batch.indexed ? batch.maxIndices : 0, primitives);
}

TEST_F(Batches, StridesOfTwoFormatsSharingTheRingStayOnVertexBoundaries) {
  GeometryBatch first(&device(), 5, 0, 1, PosUvColor, DynamicBatch, TriangleList, nullptr, nullptr);
  GeometryBatch second(&device(), 3, 0, 1, PosNormalUvColor, DynamicBatch, TriangleList, nullptr, nullptr);
  fillZeros(first, 5, 1);
  // Read after the fill, because filling may first round the position up to a multiple of the
  // stride.
  uint32_t start = ringVertexPos();
  EXPECT_EQ(start % 24, 0u);
  first.draw();
  // The draw, not the fill, moves the position, here by 5 vertices of 24 bytes.
  EXPECT_EQ(ringVertexPos(), start + 5 * 24);
  fillZeros(second, 3, 1);
  // Rounds up to the next multiple of 36. With start 0 the first batch ends at 120, the second
  // begins at 155 / 36 * 36 = 144 and ends at 144 + 108 = 252.
  uint32_t rounded = (start + 5 * 24 + 35) / 36 * 36;
  EXPECT_EQ(ringVertexPos(), rounded == 0 ? 0u : rounded);
  second.draw();
  EXPECT_EQ(ringVertexPos(), rounded + 3 * 36);
}

TEST_F(Batches, ABatchThatWouldRunPastTheRingRestartsAtZeroWithADiscard) {
  // 600,000 vertices of 36 bytes: two of them do not fit in 36,000,000 bytes.
  GeometryBatch big(&device(), 600000, 0, 1, PosNormalUvColor, DynamicBatch, TriangleList, nullptr, nullptr);
  fillZeros(big, 600000, 1);
  big.draw();
  uint32_t after = ringVertexPos();
  // One batch takes 21,600,000 bytes, so at most 14,400,000 remain, wherever the first one began.
  // That makes the wrap below certain.
  ASSERT_GE(after, 600000u * 36);
  fillZeros(big, 600000, 1);
  // The wrap already happens while filling, before the draw.
  EXPECT_EQ(ringVertexPos(), 0u);
  EXPECT_EQ(ringVertexBuffer()->lastLockMode(), Discard);
  big.draw();
  EXPECT_EQ(ringVertexPos(), 600000u * 36);
  GeometryBatch small(&device(), 3, 0, 1, PosNormalUvColor, DynamicBatch, TriangleList, nullptr, nullptr);
  fillZeros(small, 3, 1);
  // Three vertices fit behind the big batch, so the ring is appended to without discarding data
  // that earlier draws use.
  EXPECT_EQ(ringVertexBuffer()->lastLockMode(), NoOverwrite);
  small.draw();
}

TEST_F(Batches, IndexRingWrapsWhenTheIndicesWouldNotFit) {
  // The vertex count is tiny so that only the index ring can wrap. The second fill finds 6,000,000
  // or more indices already used.
  GeometryBatch batch(&device(), 4, 6000000, 2, PosColor, DynamicIndexedBatch, TriangleList, nullptr, nullptr);
  fillZeros(batch, 4, 2);
  uint32_t start = ringIndexPos();
  batch.draw();
  // The index position counts indices, whereas the vertex position counts bytes.
  EXPECT_EQ(ringIndexPos(), start + 6000000);
  fillZeros(batch, 4, 2);
  EXPECT_EQ(ringIndexPos(), 0u);
  EXPECT_EQ(ringIndexBuffer()->lastLockMode(), Discard);
  batch.draw();
}

// User data for fillTriangle: the callback counts its calls here, while primitives is an input
// that the test sets and the callback passes to unlock.
struct FillCounts {
  int32_t calls = 0;
  uint32_t primitives = 0;
};

void fillTriangle(void* userData, GeometryBatch* batch) {
  // The cast is unchecked, so a batch using this callback must be given a FillCounts as its user
  // data.
  auto* counts = static_cast<FillCounts*>(userData);
  // Counted before the lock, so a count of zero proves that the callback was not entered at all,
  // not merely that its lock failed.
  counts->calls += 1;
  void* v = nullptr;
  if (!batch->lock(&v, nullptr)) return;
  std::memset(v, 0, 3 * batch->stride);
  batch->unlock(true, 3, 0, counts->primitives);
}

TEST_F(Batches, AFillThatLeavesNoPrimitivesDrawsNothingAndKeepsTheRing) {
  FillCounts counts;
  GeometryBatch batch(&device(), 3, 0, 1, PosColor, DynamicBatch, TriangleList, fillTriangle, &counts);
  // The lock rounds the position up to a whole PosColor vertex; the draw
  // that does not happen moves nothing.
  uint32_t lockPosition = (ringVertexPos() + 15) / 16 * 16;
  // primitives is still 0 here, so the callback runs and unlocks successfully but leaves nothing
  // to draw.
  batch.draw();
  EXPECT_EQ(counts.calls, 1);
  EXPECT_EQ(device().statistics().drawCalls, 0u);
  EXPECT_EQ(ringVertexPos(), lockPosition);
  // The same batch draws once its callback reports a primitive; the callback runs again for the
  // second draw.
  counts.primitives = 1;
  batch.draw();
  EXPECT_EQ(counts.calls, 2);
  EXPECT_EQ(device().statistics().drawCalls, 1u);
}

TEST_F(Batches, ADynamicBatchWithoutNewVerticesIsNotDrawnAgain) {
  GeometryBatch batch(&device(), 3, 0, 1, PosColor, DynamicBatch, TriangleList, nullptr, nullptr);
  fillZeros(batch, 3, 1);
  batch.draw();
  // The first draw used up the filled vertices and there is no callback to supply more, so the
  // count stays at 1.
  batch.draw();
  EXPECT_EQ(device().statistics().drawCalls, 1u);
}

TEST_F(Batches, ABatchLargerThanTheRingGetsItsOwnBuffers) {
  GeometryBatch huge(&device(), ringVertexCapacity + 1, 0, 1, PosNormalUvColor, DynamicBatch, TriangleList, nullptr,
                     nullptr);
  uint32_t before = ringVertexPos();
  fillZeros(huge, 3, 1);
  // Neither the fill nor the draw may touch the shared ring when the batch has buffers of its own.
  EXPECT_EQ(ringVertexPos(), before);
  huge.draw();
  EXPECT_EQ(ringVertexPos(), before);
  EXPECT_EQ(device().statistics().drawCalls, 1u);
  ASSERT_NE(huge.ownVertices, nullptr);
  // The size follows the capacity, not the 3 vertices filled.
  EXPECT_EQ(huge.ownVertices->byteSize(), (ringVertexCapacity + 1) * 36);
}

TEST_F(Batches, BuffersThatCannotBeMadeGiveNoPointerAndSkipTheFill) {
  FillCounts counts;
  counts.primitives = 1;
  // 100 million vertices of 36 bytes are more than a buffer may hold.
  GeometryBatch impossible(&device(), 100000000, 0, 1, PosNormalUvColor, DynamicBatch, TriangleList, fillTriangle,
                           &counts);
  impossible.draw();
  EXPECT_EQ(counts.calls, 0);
  // Starts as a non-null value to show that a failed lock overwrites the pointer with null.
  void* v = reinterpret_cast<void*>(1);
  EXPECT_FALSE(impossible.lock(&v, nullptr));
  EXPECT_EQ(v, nullptr);
  // A batch with no vertices cannot be locked either, and drawing it is harmless to the
  // statistics.
  GeometryBatch empty(&device(), 0, 0, 0, PosColor, StaticBatch, TriangleList, nullptr, nullptr);
  EXPECT_FALSE(empty.lock(&v, nullptr));
  empty.draw();
  EXPECT_EQ(device().statistics().drawCalls, 0u);
}

TEST_F(Batches, StaticBatchesDrawTheirOwnBuffersWithCountsClampedToCapacity) {
  GeometryBatch batch(&device(), 4, 6, 2, PosColor, StaticIndexedBatch, TriangleList, nullptr, nullptr);
  void* v = nullptr;
  uint32_t* indices = nullptr;
  ASSERT_TRUE(batch.lock(&v, &indices));
  std::memset(v, 0, 4 * 16);
  // Wraps the indices to 0, 1, 2, 3, 0, 1 so that they stay within the four vertices.
  for (uint32_t i = 0; i < 6; ++i) indices[i] = i % 4;
  // All three counts exceed the capacity and are cut down to 4, 6 and 2.
  batch.unlock(true, 40, 60, 20);
  EXPECT_EQ(batch.vertexCount, 4u);
  EXPECT_EQ(batch.indexCount, 6u);
  EXPECT_EQ(batch.primitiveCount, 2u);
  batch.draw();
  // Unlike a dynamic batch, a static one draws again without a refill: two draws give 2 * 2
  // triangles and 2 * 4 vertices.
  batch.draw();
  FrameStatistics s = device().statistics();
  EXPECT_EQ(s.drawCalls, 2u);
  EXPECT_EQ(s.triangles, 4u);
  EXPECT_EQ(s.vertices, 8u);
  EXPECT_EQ(RenderStateCache::appliedState().vertexBuffer, batch.ownVertices);
  EXPECT_EQ(RenderStateCache::appliedState().vertexFormat, OwnVertexFormat);
  // Without counts only the primitive count returns to the capacity.
  ASSERT_TRUE(batch.lock(&v, &indices));
  batch.unlock(false, 0, 0, 0);
  EXPECT_EQ(batch.vertexCount, 4u);
  EXPECT_EQ(batch.primitiveCount, 2u);
}

// One draw and its expected counters, listed as draw calls, triangles, vertices and lines; the
// fifth value is not compared. vertexCount is used by indexed draws only.
struct StatisticsCase {
  int32_t type;
  bool indexed;
  uint32_t primitives;
  uint32_t vertexCount;
  FrameStatistics expected;
};

TEST_F(Batches, FrameStatisticsForEachPrimitiveType) {
  // Five primitives need 15 vertices as a triangle list, 7 as a strip, 6 as a line strip, 10 as a
  // line list and 5 as points. Only the indexed triangle list reports the vertex count passed in,
  // 7; the indexed strip and line cases report the computed number despite the 9. Indexed points
  // and an out-of-range type count nothing.
  const StatisticsCase cases[] = {
      {TriangleList, false, 5, 0, {1, 5, 15, 0, 0}},  {TriangleList, true, 5, 7, {1, 5, 7, 0, 0}},
      {TriangleStrip, false, 5, 0, {1, 5, 7, 0, 0}},  {TriangleStrip, true, 5, 9, {1, 5, 7, 0, 0}},
      {LineStrip, false, 5, 0, {1, 0, 6, 5, 0}},      {LineStrip, true, 5, 9, {1, 0, 6, 5, 0}},
      {LineList, false, 5, 0, {1, 0, 10, 5, 0}},      {LineList, true, 5, 9, {1, 0, 10, 5, 0}},
      {PointList, false, 5, 0, {1, 0, 5, 0, 0}},      {PointList, true, 5, 9, {0, 0, 0, 0, 0}},
      {primitiveTypeCount, false, 5, 0, {0, 0, 0, 0, 0}},
  };
  for (const StatisticsCase& c : cases) {
    // Beginning a frame zeroes the counters, so the cases do not add up.
    ASSERT_TRUE(device().beginFrame());
    if (c.indexed)
      device().drawIndexed(c.type, 0, c.vertexCount, 0, c.primitives);
    else
      device().draw(c.type, 0, c.primitives);
    FrameStatistics s = device().statistics();
    EXPECT_EQ(s.drawCalls, c.expected.drawCalls) << c.type << " " << c.indexed;
    EXPECT_EQ(s.triangles, c.expected.triangles) << c.type << " " << c.indexed;
    EXPECT_EQ(s.vertices, c.expected.vertices) << c.type << " " << c.indexed;
    EXPECT_EQ(s.lines, c.expected.lines) << c.type << " " << c.indexed;
  }
}

TEST_F(Batches, BeginFrameZeroesTheStatistics) {
  device().draw(TriangleList, 0, 3);
  device().endFrame();
  ASSERT_TRUE(device().beginFrame());
  FrameStatistics s = device().statistics();
  EXPECT_EQ(s.drawCalls, 0u);
  EXPECT_EQ(s.vertices, 0u);
  EXPECT_EQ(s.fps, 0.0f);
}

TEST_F(Batches, DrawsPastTheBoundBufferAreSkipped) {
  VertexBuffer* buffer = device().createVertexBuffer(3, PosColor, false);
  RenderStateCache::setVertexBuffer(buffer, OwnVertexFormat);
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(buffer->byteSize(), 48u);
  // Bytes 40 to 55 would run past the 48 of the buffer, so the lock is refused.
  EXPECT_EQ(buffer->lock(40, 16, Normal), nullptr);
  // Offset 0 with size 0 locks the whole buffer, as the 48-byte clear below relies on.
  void* p = buffer->lock(0, 0, Normal);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 48);
  buffer->unlock();
  // Starting at vertex 1, the triangle needs vertices 1 to 3, but the last one is 2.
  device().draw(TriangleList, 1, 1);
  device().draw(TriangleList, 0, 1000000);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // A buffer bound with another format takes that format's stride.
  RenderStateCache::setVertexBuffer(buffer, PosNormalUvColor);
  RenderStateCache::flushRenderState(false);
  // At 36 bytes a vertex the triangle needs 108 bytes, more than the 48 present.
  device().draw(TriangleList, 0, 1);
  // The statistics count all three draws, although none of them fits its buffer.
  EXPECT_EQ(device().statistics().drawCalls, 3u);
  delete buffer;
}

}  // namespace
}  // namespace testing
}  // namespace valcor
