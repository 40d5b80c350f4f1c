/*
 * Exercises the graphics device with a picture made entirely in code: a shaded checkerboard behind
 * a row of eight coloured triangles. runGfxCheck brings up the device in a fixed order (init,
 * open, shaders, then the texture and batch), draws until the frame count or a quit message ends
 * the loop, and prints what the driver and the last frame report. It can also read the presented
 * frame back and save it through writeFramePng, which the frame tool uses as well. The texture and
 * the batch belong to runGfxCheck but are released while the session closes.
 */
#include "tools/gfx_tool.h"

#include <CLI/CLI.hpp>
#include <epoxy/gl.h>

#include <iostream>
#include <memory>
#include <vector>

#include "base/scalar.h"
#include "effects/gpu_session.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/quad.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "runtime/runtime.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/png_frame_writer.h"

namespace valcor {

namespace {

// With 64 pixels a side the largest shade value is 63 * 4 = 252, so the products in
// createPatternTexture fit a byte. A larger side would wrap around.
constexpr int32_t patternSize = 64;
constexpr int32_t triangleCount = 8;

struct ColorVertex {
  float x, y, z;
  uint32_t color;
};
// The vertices are written straight into the locked buffer, so the struct must have no padding:
// three 4-byte floats and a 4-byte colour make 16.
static_assert(sizeof(ColorVertex) == 16);

}  // namespace

// The caller owns the texture. If it can't be locked it is still returned, without the pattern.
Texture* createPatternTexture(GraphicsDevice* device) {
  Texture* texture = device->createTexture(patternSize, patternSize, false, false, false, Argb8);
  uint8_t* bgra = texture->lock();
  if (bgra == nullptr) return texture;
  for (int32_t y = 0; y < patternSize; ++y)
    for (int32_t x = 0; x < patternSize; ++x) {
      uint8_t* p = bgra + (y * patternSize + x) * 4;
      // Cells are 8 pixels wide and alternate, and the dark ones have their colours halved. At x =
      // 8, y = 0 the sum is 1, so the cell is dark and the bytes are (255 - 32) / 2 = 111, 0, 32 /
      // 2 = 16 and 255.
      bool dark = ((x / 8) + (y / 8)) % 2 == 1;
      uint8_t shade = dark ? 2 : 1;
      p[0] = uint8_t(255 - x * 4) / shade;
      p[1] = uint8_t(y * 4) / shade;
      p[2] = uint8_t(x * 4) / shade;
      p[3] = 255;
    }
  texture->upload();
  return texture;
}

// Builds a batch without indices, three vertices of one colour per triangle. The caller owns it,
// also when the lock fails and it comes back without vertices.
GeometryBatch* createTriangleBatch(GraphicsDevice* device) {
  static constexpr Color palette[triangleCount] = {Color::Red,    Color::Green,   Color::Blue, Color::Orange,
                                                   Color::Yellow, Color::Magenta, Color::Cyan, Color::White};
  auto* batch = new GeometryBatch(device, triangleCount * 3, 0, triangleCount, PosColor, StaticBatch, TriangleList,
                                  nullptr, nullptr);
  void* vertices = nullptr;
  if (!batch->lock(&vertices, nullptr)) return batch;
  auto* v = static_cast<ColorVertex*>(vertices);
  for (int32_t i = 0; i < triangleCount; ++i) {
    uint32_t c = palette[i].toPacked();
    float x = float(i);
    // Triangle i spans x from i + 0.1 to i + 0.9, which leaves a gap of 0.2 to its neighbour and
    // ends the row at 7.9.
    v[i * 3 + 0] = {x + 0.1f, 0.35f, 0.0f, c};
    v[i * 3 + 1] = {x + 0.5f, 0.65f, 0.0f, c};
    v[i * 3 + 2] = {x + 0.9f, 0.35f, 0.0f, c};
  }
  // The counts repeat the sizes the batch was created with: 24 vertices, no indices, 8 triangles.
  batch->unlock(true, triangleCount * 3, 0, triangleCount);
  return batch;
}

void drawTestPattern(GraphicsDevice* device, Texture* pattern, GeometryBatch* triangles, int32_t frame) {
  int32_t w = device->width(), h = device->height();
  // The state set below is temporary: this push is paired with the pop at the end, and there is no
  // return in between.
  RenderStateCache::pushRenderState();
  RenderStateCache::setViewport(0, 0, 0, 0);
  RenderStateCache::setCullMode(None);
  RenderStateCache::setFlag(DepthTest, false);
  device->clear(ClearColor | ClearDepth, Color::Black);

  RenderStateCache::setTexture(0, pattern);
  RenderStateCache::setSamplerFilter(0, Point);
  RenderStateCache::setSamplerAddress(0, Clamp);
  RenderStateCache::setVertexShader(vertexShader(CopyVertexProgram));
  RenderStateCache::setPixelShader(pixelShader(CopyProgram));
  // Covers the whole back buffer with the pattern. It has to come before the triangles, since the
  // depth test is off and whatever is drawn later ends up on top.
  drawPixelRectangle(device, 0, 0, w, h, w, h);

  Matrix4x4 world = Matrix4x4::identity();
  // Slides the row sideways by at most 0.5 as the frame number grows; frame 0 has no shift. The
  // row then reaches from 0.1 - 0.5 = -0.4 to 7.9 + 0.5 = 8.4, inside the -0.5 to 8.5 of the
  // projection, so no triangle leaves the picture.
  world.m[12] = 0.5f * sin(float(frame) * 0.1f);
  device->setTransforms(world, Matrix4x4::identity(),
                        orthographic(-0.5f, float(triangleCount) + 0.5f, 0.0f, 1.0f, -1.0f, 1.0f));
  RenderStateCache::setTexture(0, nullptr);
  RenderStateCache::setVertexShader(vertexShader(ColorVertexProgram));
  RenderStateCache::setPixelShader(pixelShader(VertexColorProgram));
  triangles->draw();
  RenderStateCache::popRenderState();
}

bool writeFramePng(const uint8_t* rgba, int32_t width, int32_t height, const std::string& path, std::string& error) {
  std::vector<uint8_t> png;
  std::string reason;
  // Encoding is finished in memory before the path is handed on, so a picture that can't be
  // encoded leaves an existing file as it was.
  if (!encodePng(rgba, width, height, png, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  return writeOutputFile(path, png.data(), png.size(), error);
}

int runGfxCheck(const GfxCheckOptions& options, std::ostream& out, std::ostream& err) {
  GpuSession session(options.window ? GlBackend::Window : GlBackend::Headless);
  GlGraphicsDevice& device = session.device();
  // The device shows its own message on failure.
  if (!device.init()) return 1;
  // Full screen counts only together with a window; a headless run ignores the flag.
  if (!device.open(options.width, options.height, options.multisample, options.window && options.fullscreen, false, 0,
                   nullptr))
    return 1;
  if (!session.prepare(false)) {
    err << "the shader table does not compile\n";
    return 1;
  }
  device.setTitle("Valcor gfx-check");
  std::unique_ptr<Texture> pattern(createPatternTexture(&device));
  std::unique_ptr<GeometryBatch> triangles(createTriangleBatch(&device));

  int32_t drawn = 0;
  FrameStatistics last;
  // A count of 0 or less runs until a quit message. Only frames that were drawn are counted: a
  // pass that handled a message or couldn't begin a frame starts over, so pending messages are
  // dealt with before the next drawing.
  while (options.frames <= 0 || drawn < options.frames) {
    int32_t status = NoMessage;
    device.pumpMessages(status);
    if (status == QuitMessage) break;
    if (status != NoMessage) continue;
    if (!device.beginFrame()) continue;
    drawTestPattern(&device, pattern.get(), triangles.get(), drawn);
    // Taken between beginFrame and endFrame, so the figures printed later are those of the last
    // frame drawn.
    last = device.statistics();
    device.endFrame();
    drawn += 1;
    // A window shows at most 30 frames per second, like playback.
    if (options.window) sleepMilliseconds(33);
  }

  int result = 0;
  // The GL strings need a current context, so the report is printed before the session is closed.
  out << "renderer: " << reinterpret_cast<const char*>(glGetString(GL_RENDERER)) << "\n";
  out << "version: " << reinterpret_cast<const char*>(glGetString(GL_VERSION)) << "\n";
  out << "back buffer: " << device.width() << " x " << device.height()
      << (!options.window ? " headless" : (device.isFullscreen() ? " full screen" : " window")) << "\n";
  out << "samples: " << device.samples() << "\n";
  out << "frames: " << drawn << "\n";
  out << "last frame: " << last.drawCalls << " draw calls, " << last.triangles << " triangles, " << last.vertices
      << " vertices\n";
  if (!options.output.empty()) {
    Array<uint8_t> rgba;
    std::string error;
    // No frame exists if the window was closed before the first one. The failure is kept in result
    // instead of returned, so the session is still closed below.
    if (drawn == 0 || !device.readBackBuffer(rgba)) {
      err << "no frame was presented\n";
      result = 1;
    } else if (!writeFramePng(rgba.begin(), device.width(), device.height(), options.output, error)) {
      err << error << "\n";
      result = 1;
    } else {
      out << "wrote " << options.output << "\n";
    }
  }
  // The GPU objects are released from within close. Left to the unique_ptr destructors, they would
  // go only when the function returns, after the session has been closed.
  session.close([&] {
    triangles.reset();
    pattern.reset();
  });
  return result;
}

void addGfxCheckCommand(CLI::App& app, std::vector<Command>& commands) {
  auto options = std::make_shared<GfxCheckOptions>();
  CLI::App* check = app.add_subcommand("gfx-check", "Open the graphics device and draw a test pattern");
  check->add_flag("--window", options->window, "open a window instead of rendering headless");
  check->add_flag("--fullscreen", options->fullscreen, "with --window: full screen at the chosen size");
  check->add_option("--width", options->width, "back-buffer width")->check(wholeNumberOption(16, 4096));
  check->add_option("--height", options->height, "back-buffer height")->check(wholeNumberOption(16, 4096));
  check->add_option("--multisample", options->multisample, "multisample index: 0 none, 1-4 for 2, 4, 6, 8 samples")
      ->check(wholeNumberOption(0, 4));
  check->add_option("--frames", options->frames, "frames to draw (0 in a window: until Escape)")
      ->check(wholeNumberOption(0, 100000));
  check->add_option("-o,--output", options->output, "write the presented frame as a PNG");
  commands.push_back(Command{check, [options] {
                               GfxCheckOptions o = *options;
                               // A headless run has no window to end it, so 0 becomes one frame
                               // there; in a window 0 keeps its meaning. The change is made on a
                               // copy, and the parsed options stay as they were.
                               if (!o.window && o.frames == 0) o.frames = 1;
                               return runGfxCheck(o, std::cout, std::cerr);
                             }});
}

}  // namespace valcor
