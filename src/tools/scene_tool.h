// `valcor scene`: evaluates the graph up to a model operator, renders its
// scene headless through a perspective camera with the renderer and writes
// the image as PNG.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/vector.h"

namespace valcor {

class SceneGroup;
class Camera;

struct SceneToolOptions {
  std::string file;
  int32_t id = 0;
  float time = 0.0f;
  int32_t width = 640;
  int32_t height = 360;
  // Unset: framed from the scene's bounds.
  std::optional<Vector3> eye;
  std::optional<Vector3> target;
  float fov = 45.0f;
  // Radians the framing eye (when `eye` is unset) turns about the vertical
  // axis through the target: an orbit around the scene.
  float orbit = 0.0f;
  std::string output;
};

// "640x360" -> 640, 360; false for anything else (sides 1 ... 4096).
bool parseSize(const std::string& text, int32_t& width, int32_t& height);
// "1,2.5,-3" -> the vector; false for anything else.
bool parseVector(const std::string& text, Vector3& out);

// The camera of the tool: at `eye` looking at `target`; unset ones frame
// the scene's bounds (looking at their centre from a distance at which the
// bounding sphere fills the view). False when the scene has no bounds.
bool frameScene(const SceneGroup& scene, const SceneToolOptions& options, Camera& camera);

// Returns the exit code: 0, or 1 with a one-line message on err.
int runSceneTool(const SceneToolOptions& options, std::ostream& err);

}  // namespace valcor
