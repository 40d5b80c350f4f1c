/*
 * Renders a single moment of a production, or of one effect in it, to a PNG. runFrame opens a
 * capture session, turns the requested time into a frame number on a fixed grid and starts the
 * stepper on that grid before it draws. From there it either has the session render the grid
 * frame, or brings the production to that frame and plays a timeline holding just the chosen
 * effect; both ways fill the same pixel array, which is then written out. The subcommand converts
 * the size and the operator argument beforehand, so runFrame gets plain numbers.
 */
#include "tools/frame_tool.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/shader_table.h"
#include "ops/registry.h"
#include "render/render_context.h"
#include "runtime/runtime.h"
#include "sequencer/frame_stepper.h"
#include "sequencer/sequencer_operator.h"
#include "sequencer/timeline.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/gfx_tool.h"
#include "tools/project_file.h"
#include "tools/render_tool.h"

namespace valcor {

bool parseFrameSize(const std::string& text, int32_t& width, int32_t& height) {
  int w = 0, h = 0;
  char tail = 0;
  // The extra %c detects trailing text: "1280x720" converts two items, "1280x720p" three and
  // "1280x" one, and only two is accepted. The outputs are written after the range check, so a
  // refused text leaves them unchanged.
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
  if (w < 16 || w > 4096 || h < 16 || h > 4096) return false;
  width = w;
  height = h;
  return true;
}

int runFrame(const FrameOptions& options, std::ostream& out, std::ostream& err) {
  // The processor check shows its own message.
  if (!cpuSupportsSimd()) return 1;
  CaptureSession session;
  std::string error;
  std::vector<std::string> warnings;
  bool opened = session.open(options.input, options.width, options.height, true, error, warnings);
  std::string source = options.input.empty() ? std::string("the built-in production") : options.input;
  // Warnings are printed before the result of opening is looked at, so they appear even when the
  // project is then rejected.
  for (const std::string& w : warnings) err << "valcor: warning: " << source << ": " << w << "\n";
  if (!opened) {
    if (!error.empty()) err << "valcor: " << error << "\n";
    return 1;
  }

  // The frame on screen at the time: the last one of the grid at or before
  // it, reached without drawing the ones before.
  FrameGrid grid{options.fps > 0 ? options.fps : 30, 1};
  // A negative, infinite or NaN time becomes 0, so the grid is only asked about a finite time. At
  // 30 fps a time of 2.05 s lies at 61.5 frames, which selects frame 61.
  double target = std::isfinite(options.time) && options.time > 0.0f ? double(options.time) : 0.0;
  int64_t n = grid.frameAtOrBefore(target);
  FrameStepper& stepper = session.production().startStepping(session.context(), grid);
  Array<uint8_t> rgba;
  bool finished = false;
  if (options.effect != 0) {
    // A preview of one effect: the state of frame n, then a timeline of that
    // effect alone at the production's aspect, evaluated at the frame's time.
    Operator* effect = findCommandOperator(options.effect, CategoryEffect, err);
    if (effect == nullptr) return 1;
    stepper.seek(n);
    stepper.advance();
    SequencerTimeline single;
    // The new timeline takes over the aspect of the production's root, so the effect keeps the
    // proportions it has there.
    single.aspect = session.production().root()->timeline().aspect;
    single.addItem(wholeEffectItem(effectTreeOf(effect)), 0);
    // The time of the grid frame, not the requested one, so the preview agrees with the state the
    // stepper has just reached.
    const float t = grid.timeOf(n);
    if (!session.renderWith([&](RenderContext* context) {
          // The effect is evaluated for this time before the timeline that contains it is played.
          // Both happen inside the callback, where the session supplies the render context.
          effect->evaluate(context, t, nullptr, nullptr);
          single.play(t, context);
        }, rgba, error)) {
      err << "valcor: " << error << "\n";
      return 1;
    }
  } else if (!session.renderGridFrame(n, rgba, error, &finished)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  if (!writeFramePng(rgba.begin(), options.width, options.height, options.output, error)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  // Set only by renderGridFrame, so a preview of one effect never prints this line. A finished
  // timeline is a remark and not a failure: the PNG is already written and the exit code stays 0.
  if (finished)
    out << "the timeline has finished: it ends at " << session.production().endTime() << " s\n";
  out << "wrote " << options.output << " (" << options.width << " x " << options.height << ", frame " << n
      << " at " << grid.numerator << " fps, t = " << grid.timeOf(n) << " s)\n";
  return 0;
}

void addFrameCommand(CLI::App& app, std::vector<Command>& commands) {
  // The options are shared with the stored command, because parsing fills them after this function
  // has returned.
  auto options = std::make_shared<FrameOptions>();
  auto size = std::make_shared<std::string>("1280x720");
  CLI::App* frame = app.add_subcommand("frame", "Render one frame of a production headless to a PNG");
  frame->add_option("file", options->input, "project block or source (default: the built-in production)");
  frame->add_option("--time", options->time, "seconds on the timeline")->required();
  frame->add_option("--size", *size, "back-buffer size WxH (16 ... 4096 each)")
      ->check(sizeOption(parseFrameSize, 16, 4096));
  frame->add_option("--fps", options->fps, "frames per second from 0 to the time")->check(wholeNumberOption(1, 240));
  frame->add_option("-o,--output", options->output, "PNG to write")->required();
  auto effect = std::make_shared<std::string>();
  frame->add_option("--op", *effect, "show only this effect operator (an id, or its name in a source file)")
      ->check(operatorArgument());
  commands.push_back(Command{frame, [options, size, effect] {
                               FrameOptions o = *options;
                               // The result can be ignored: sizeOption has already run the same
                               // parser on a given size, and the default text is valid.
                               parseFrameSize(*size, o.width, o.height);
                               if (!effect->empty()) {
                                 o.effect = resolveOperatorArgument(o.input, *effect, std::cerr);
                                 // Has to stop here, because runFrame takes 0 to mean the whole
                                 // timeline and would render that instead of the effect asked for.
                                 if (o.effect == 0) return 1;
                               }
                               return runFrame(o, std::cout, std::cerr);
                             }});
}

}  // namespace valcor
