// The GPU session tears down in the shutdown order, and a session opened
// after another one closed in the same process works and finds nothing left
// of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "effects/effect_node.h"
#include "effects/gpu_session.h"
#include "gfx/geometry_batch.h"
#include "gfx/gpu_names.h"
#include "gfx/render_state.h"
#include "gfx/retirement.h"
#include "gfx/shader_table.h"
#include "render/render_context.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

// A lit scene through a scene effect: a frame uses the ring buffers, the
// effect target pool, the scene image cache and the default textures.
constexpr const char* SceneSource = R"(
ball = MeshModel(SphereMesh { segments: (8, 6) })
scene = MergeModel(@ball, LightModel { position: (0, 3, -3) range: 20 ambient: #404040 })
view = SceneEffect(@scene) { eye: (0, 1, -4) target: (0, 0, 0) }
project = SequencerOperator(
  EffectEntry(@view) { duration: 2 }
) { name: "session" }
)";

struct Leftovers {
  bool shaders, rings, targets, retired, cacheDevice;
};

Leftovers leftovers() {
  return Leftovers{vertexShader(CopyVertexProgram) != nullptr || pixelShader(CopyProgram) != nullptr,
                   ringVertexBuffer() != nullptr || ringIndexBuffer() != nullptr, targetPoolSize() != 0,
                   retiredCount() != 0, RenderStateCache::device() != nullptr};
}

TEST(GpuSession, ReleasesItsCachesBeforeTheOwnersAndTheDeviceLast) {
  GpuSession session(GlBackend::Headless);
  ASSERT_TRUE(session.device().init());
  ASSERT_TRUE(session.device().open(32, 32, 0, false, false, 0, nullptr));
  ASSERT_TRUE(session.prepare());
  ASSERT_NE(session.context(), nullptr);
  ASSERT_NE(vertexShader(CopyVertexProgram), nullptr);
  std::vector<std::string> seen;
  session.close([&] {
    const Leftovers left = leftovers();
    if (session.context() == nullptr) seen.push_back("context gone");
    if (!left.shaders) seen.push_back("shaders gone");
    if (!left.rings) seen.push_back("rings gone");
    if (!left.targets) seen.push_back("targets gone");
    if (session.device().isOpen()) seen.push_back("device open");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"context gone", "shaders gone", "rings gone", "targets gone",
                                            "device open"}));
  EXPECT_FALSE(session.device().isOpen());
  EXPECT_TRUE(session.isClosed());
  // A second close, and the destructor after it, do nothing more.
  int ran = 0;
  session.close([&] { ran += 1; });
  EXPECT_EQ(ran, 0);
}

TEST(GpuSession, ASecondSessionInOneProcessDrawsTheSameFrameAndNothingIsLeft) {
  startUp();
  const std::string path = test::tempPath("gpu_session.valcor");
  std::ofstream(path) << SceneSource;
  std::vector<std::vector<uint8_t>> frames;
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    {
      CaptureSession session;
      std::string error;
      std::vector<std::string> warnings;
      ASSERT_TRUE(session.open(path, 48, 27, true, error, warnings)) << error;
      Array<uint8_t> rgba;
      ASSERT_TRUE(session.renderFrame(1.0f, rgba, error)) << error;
      // The frame made what the teardown must take away.
      const Leftovers during = leftovers();
      EXPECT_TRUE(during.shaders && during.rings && during.targets && during.cacheDevice);
      frames.emplace_back(rgba.begin(), rgba.begin() + rgba.size());
    }
    const Leftovers after = leftovers();
    EXPECT_FALSE(after.shaders);
    EXPECT_FALSE(after.rings);
    EXPECT_FALSE(after.targets);
    EXPECT_FALSE(after.retired);
    EXPECT_FALSE(after.cacheDevice);
  }
  std::remove(path.c_str());
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].size(), frames[1].size());
  EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), frames[1].begin()));
}

}  // namespace
}  // namespace valcor
