#include "tools/frame_tool.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/shader_table.h"
#include "ops/registry.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "sequencer/timeline.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/gfx_tool.h"
#include "tools/project_file.h"

namespace valcor {

namespace {

// What the run made on the GPU goes before the device does.
struct FrameResources {
  ~FrameResources() {
    destroyAll();
    delete context;
    releaseAllTargets();
    destroyShaders();
    destroyRingBuffers();
  }
  RenderContext* context = nullptr;
};

// The effect shown on the whole timeline, added over black.
TimelineItem effectItem(Operator* effect) {
  TimelineItem item{};
  item.source = effectTreeOf(effect);
  item.kind = TimelineEffectItem;
  item.start = 0.0f;
  item.duration = 1e30f;
  item.blendMode = 0;
  item.blendParams = Vector2{1, 1};
  item.uvScale = Vector2{1, 1};
  item.rect = Vector4{0, 0, 1, 1};
  return item;
}

}  // namespace

bool parseFrameSize(const std::string& text, int32_t& width, int32_t& height) {
  int w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
  if (w < 16 || w > 4096 || h < 16 || h > 4096) return false;
  width = w;
  height = h;
  return true;
}

int runFrame(const FrameOptions& options, std::ostream& out, std::ostream& err) {
  if (!loadProjectFile(options.input, err)) return 1;
  Operator* root = findOperator(1);
  auto* sequencer = dynamic_cast<SequencerOperator*>(root);
  if (sequencer == nullptr) {
    err << "valcor: " << options.input << ": the root operator is "
        << (root == nullptr ? std::string("missing") : std::string("a ") + categoryName(root->category()) + " operator")
        << ", not a sequencer\n";
    destroyAll();
    return 1;
  }

  GlGraphicsDevice device(GlBackend::Headless);
  if (!device.init() || !device.open(options.width, options.height, 0, false, false, 0, nullptr)) {
    err << "valcor: cannot open a headless graphics device of " << options.width << " x " << options.height << "\n";
    destroyAll();
    return 1;
  }
  RenderStateCache::setDevice(&device);
  FrameResources resources;
  if (!tryCreateShaders(&device)) {
    err << "valcor: the shader table does not compile on this device\n";
    return 1;
  }
  resources.context = new RenderContext(&device, 256, 256);
  RenderContext* context = resources.context;

  sequencer->setFullEvaluation(true);
  sequencer->process(context, 0.0f, nullptr, nullptr);
  sequencer->setFullEvaluation(false);

  // A preview of one effect: a timeline of that effect alone, at the
  // production's aspect, evaluated at the timeline's times.
  Operator* effect = nullptr;
  SequencerTimeline single;
  if (options.effect != 0) {
    effect = findCommandOperator(options.effect, CategoryEffect, err);
    if (effect == nullptr) return 1;
    single.aspect = sequencer->timeline().aspect;
  }

  // Frames at 0, 1/fps, 2/fps, ... before the time, then the time itself.
  float target = std::isfinite(options.time) && options.time > 0.0f ? options.time : 0.0f;
  double step = 1.0 / double(options.fps);
  bool finished = false;
  for (int64_t k = 0;; ++k) {
    double t = double(k) * step;
    // Once the timeline is over every later frame is black: go to the time.
    bool last = finished || t >= double(target) - 1e-6;
    float now = last ? target : float(t);
    if (!device.beginFrame()) {
      err << "valcor: the graphics device lost its frame\n";
      return 1;
    }
    if (effect != nullptr) {
      effect->evaluate(context, now, nullptr, nullptr);
      single.clear();
      single.addItem(effectItem(effect), 0);
      single.play(now, context);
    } else {
      sequencer->process(context, now, nullptr, nullptr);
      finished = sequencer->timeline().play(now, context);
    }
    device.endFrame();
    if (last) break;
  }

  Array<uint8_t> rgba;
  std::string error;
  if (!device.readBackBuffer(rgba)) {
    err << "valcor: the back buffer cannot be read\n";
    return 1;
  }
  if (!writeFramePng(rgba.begin(), device.width(), device.height(), options.output, error)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  if (finished)
    out << "the timeline has finished: it ends at " << sequencer->timeline().endTime << " s\n";
  out << "wrote " << options.output << " (" << device.width() << " x " << device.height() << ", t = " << target
      << " s)\n";
  return 0;
}

void addFrameCommand(CLI::App& app, std::vector<Command>& commands) {
  auto options = std::make_shared<FrameOptions>();
  auto size = std::make_shared<std::string>("1280x720");
  CLI::App* frame = app.add_subcommand("frame", "Render one frame of a production headless to a PNG");
  frame->add_option("file", options->input, "project block or source (default: the built-in production)");
  frame->add_option("--time", options->time, "seconds on the timeline")->required()->check(CLI::Range(0.0f, 1e6f));
  frame->add_option("--size", *size, "back-buffer size WxH (16 ... 4096 each)")
      ->check(CLI::Validator(
          [](std::string& text) {
            int32_t w, h;
            return parseFrameSize(text, w, h) ? std::string() : std::string("expected WxH, each 16 ... 4096");
          },
          "WxH"));
  frame->add_option("--fps", options->fps, "frames per second from 0 to the time")->check(CLI::Range(1, 240));
  frame->add_option("-o,--output", options->output, "PNG to write")->required();
  auto effect = std::make_shared<std::string>();
  frame->add_option("--op", *effect, "show only this effect operator (an id, or its name in a source file)")
      ->check(operatorArgument());
  commands.push_back(Command{frame, [options, size, effect] {
                               FrameOptions o = *options;
                               parseFrameSize(*size, o.width, o.height);
                               if (!effect->empty()) {
                                 o.effect = resolveOperatorArgument(o.input, *effect, std::cerr);
                                 if (o.effect == 0) return 1;
                               }
                               return runFrame(o, std::cout, std::cerr);
                             }});
}

}  // namespace valcor
