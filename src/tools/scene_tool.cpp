/*
 * Draws one model operator's scene into a PNG without a display, and registers the command that
 * asks for it. The command callback turns the checked option strings into a SceneToolOptions and
 * hands it to runSceneTool, which owns the GPU session. Inside it, renderSceneImage opens the
 * device, loads the project, evaluates the operator, has frameScene place the camera, renders into
 * a texture, copies that to the back buffer and saves what it reads back. These steps build on one
 * another, and each failure ends the run with code 1.
 */
#include "tools/scene_tool.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

#include "effects/gpu_session.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "ops/registry.h"
#include "render/model_operators.h"
#include "render/render_context.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/gfx_tool.h"
#include "tools/project_file.h"

namespace valcor {

// Reading the last number must reach the end of the text, which the eof test checks, so "640x360a"
// fails. Both outputs are written only on success, so a caller's defaults survive bad input.
bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
  int w = 0, h = 0;
  char x = 0;
  std::istringstream in(text);
  if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || !in.eof()) return false;
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return false;
  width = w;
  height = h;
  return true;
}

bool parseVector(const std::string& text, Vector3& out) {
  float v[3];
  char c1 = 0, c2 = 0;
  std::istringstream in(text);
  if (!(in >> v[0] >> c1 >> v[1] >> c2 >> v[2]) || c1 != ',' || c2 != ',' || !in.eof()) return false;
  // Values that are not finite are refused here, before they could spread through the camera
  // arithmetic.
  for (float f : v)
    if (!std::isfinite(f)) return false;
  out = Vector3{v[0], v[1], v[2]};
  return true;
}

// Sets the camera even when it returns false: an empty scene is treated as a sphere of radius 1
// about the origin.
bool frameScene(const SceneGroup& scene, const SceneToolOptions& options, Camera& camera) {
  Box box;
  scene.bounds(box, Matrix4x4::identity());
  const bool bounded = !isEmpty(box);
  const Vector3 centre = bounded ? (box.min + box.max) * 0.5f : Vector3{};
  // Half the box diagonal, held at 0.01 or more so that a scene shrunk to one point still gives a
  // distance above zero.
  const float radius = bounded ? std::fmax(length(box.max - box.min) * 0.5f, 0.01f) : 1.0f;
  const float aspect = float(options.width) / float(options.height);
  // The clamp keeps half the angle between 0.5 and 85 degrees, where the tangent stays finite and
  // the sine below is not zero.
  const float fov = std::fmin(std::fmax(options.fov, 1.0f), 170.0f);
  const Vector3 target = options.target.value_or(centre);
  // The bounding sphere fits the narrower of the two fields of view.
  const float halfVertical = fov * 0.5f * 3.14159265f / 180.0f;
  // At 640 x 360 and 45 degrees the half angle stays 22.5, a distance of about 1.83 radii; at 360
  // x 640 it narrows to about 13.1 degrees, which moves the eye back to about 3.1 radii.
  const float halfNarrow = aspect >= 1.0f ? halfVertical : std::atan(std::tan(halfVertical) * aspect);
  // Most scenes are flatter than their bounding sphere: frame a little
  // inside it.
  const float distance = radius / std::sin(halfNarrow) * 0.7f;
  Vector3 from = normalized(Vector3{0.55f, 0.6f, -1.0f});
  // Turns x and z only, so the eye keeps its height and distance. A quarter turn takes the
  // direction (x, y, z) to (z, y, -x).
  if (options.orbit != 0.0f && std::isfinite(options.orbit)) {
    const float c = std::cos(options.orbit), s = std::sin(options.orbit);
    from = Vector3{from.x * c + from.z * s, from.y, from.z * c - from.x * s};
  }
  Vector3 eye = options.eye.value_or(target + from * distance);
  // An eye on the target leaves no viewing direction to normalize, so it is moved back along -Z.
  if (lengthSquared(eye - target) < 1e-12f) eye = target + Vector3{0, 0, -distance};
  // With the target at the centre, this is the distance to the far side of the bounding sphere.
  // The far plane at twice that plus 1 lies behind it and always beyond the near plane.
  const float span = length(eye - target) + radius;
  camera = Camera::perspective(fov, aspect, std::fmax(span * 0.001f, 0.01f), span * 2.0f + 1.0f);
  Vector3 forward = normalized(target - eye);
  // Within about 2.6 degrees of straight up or down, the Y axis is nearly parallel to the view and
  // cannot fix the roll, so Z takes its place.
  const Vector3 up = std::fabs(forward.y) > 0.999f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  camera.setView(lookAt(eye, target, up));
  return bounded;
}

namespace {

// The texture made here is released on return, while the caller's session is still open.
int renderSceneImage(GpuSession& session, const SceneToolOptions& options, std::ostream& err) {
  GlGraphicsDevice& device = session.device();
  if (!device.init() || !device.open(options.width, options.height, 0, false, false, 0, nullptr)) {
    err << "valcor: cannot open a headless graphics device\n";
    return 1;
  }
  if (!session.prepare()) {
    err << "valcor: the shader table does not compile\n";
    return 1;
  }
  RenderContext* context = session.context();
  if (!loadProjectFile(options.file, err)) return 1;
  Operator* op = findCommandOperator(options.id, CategoryModel, err);
  if (op == nullptr) return 1;
  evaluateUpTo(op, options.time, context);
  SceneGroup* scene = modelOf(op);
  // Particles simulate at most a second per update: bring them up to the
  // time in frame steps as playback would.
  const float time = options.time > 0.0f ? options.time : 0.0f;
  // Time 0.05 gives two updates, at 0 and 1/30; time 0 gives none. The exact time goes to
  // renderScene below.
  for (float t = 0.0f; t < time; t += 1.0f / 30.0f) scene->update(t);

  SceneView view;
  view.scene = scene;
  if (!frameScene(*scene, options, view.camera))
    err << "valcor: operator " << options.id << " has an empty scene: the picture is just the ambient clear\n";
  std::unique_ptr<Texture> image(device.createTexture(options.width, options.height, true, false, false, Argb8));
  if (image == nullptr || image->glName() == 0 || !device.beginFrame()) {
    err << "valcor: cannot make a " << options.width << " x " << options.height << " render target\n";
    return 1;
  }
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  context->renderScene(&view, image.get(), time);
  // The image must stop being the render target before drawTexture samples it. The copy then goes
  // to the back buffer, which readBackBuffer reads.
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  context->drawTexture(Rect{0, 0, options.width, options.height}, device.size(), image.get());
  device.endFrame();
  Array<uint8_t> rgba;
  std::string error;
  // `error` is still empty when the read itself fails, because writeFramePng is then not reached;
  // that selects the message.
  if (!device.readBackBuffer(rgba) ||
      !writeFramePng(rgba.begin(), device.width(), device.height(), options.output, error)) {
    err << "valcor: " << (error.empty() ? "cannot read the rendered frame" : error) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Keeps the exit code until the session is closed, so failed runs pass through close as well.
int runSceneTool(const SceneToolOptions& options, std::ostream& err) {
  GpuSession session(GlBackend::Headless);
  int code = renderSceneImage(session, options, err);
  // The graph was loaded for this command only.
  session.close(destroyAll);
  return code;
}

// The parser fills these strings after this function has returned. They are shared with the
// callback, so the stored Command keeps them alive and has to last through parsing.
void addSceneCommand(CLI::App& app, std::vector<Command>& commands) {
  auto options = std::make_shared<SceneToolOptions>();
  auto size = std::make_shared<std::string>("640x360");
  auto eye = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto op = std::make_shared<std::string>();
  CLI::App* scene = app.add_subcommand("scene", "Render the scene of a model operator headless to a PNG");
  scene->add_option("FILE", options->file, "project block or source (default: the built-in production)");
  scene->add_option("--op", *op, "id of the model operator, or its name in a source file")
      ->required()
      ->check(operatorArgument());
  scene->add_option("-o,--output", options->output, "PNG file to write")->required();
  scene->add_option("--time", options->time, "evaluate frame by frame up to this time in seconds (default 0)");
  const CLI::Validator point(
      [](std::string& text) -> std::string {
        Vector3 v;
        return parseVector(text, v) ? std::string() : "must be three finite numbers X,Y,Z, not " + text;
      },
      "X,Y,Z");
  scene->add_option("--size", *size, "image size WxH (default 640x360)")->check(sizeOption(parseSize, 1, 4096));
  scene->add_option("--eye", *eye, "camera position X,Y,Z (default: framing the scene)")->check(point);
  scene->add_option("--target", *target, "point looked at X,Y,Z (default: the centre of the scene's bounds)")
      ->check(point);
  scene->add_option("--fov", options->fov, "vertical field of view in degrees (default 45)")
      ->check(numberOption(1.0, 170.0, "an angle in degrees"));
  commands.push_back(Command{scene, [options, size, eye, target, op] {
                               // Works on a copy, leaving the parsed options as they were.
                               SceneToolOptions o = *options;
                               // The options were checked as they were read.
                               Vector3 v;
                               parseSize(*size, o.width, o.height);
                               // An empty string means the option was not given; the optional
                               // stays unset and frameScene picks the point.
                               if (!eye->empty() && parseVector(*eye, v)) o.eye = v;
                               if (!target->empty() && parseVector(*target, v)) o.target = v;
                               // The operator is resolved only now, since a name needs the FILE
                               // that goes with it. An id of 0 ends the command before a device is
                               // opened.
                               o.id = resolveOperatorArgument(o.file, *op, std::cerr);
                               return o.id == 0 ? 1 : runSceneTool(o, std::cerr);
                             }});
}

}  // namespace valcor
