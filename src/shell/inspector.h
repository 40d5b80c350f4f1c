// The inspector of `valcor play --inspect` (I toggles it): Dear ImGui panels
// over the playing production, drawn onto the window after the frame, never
// into the frame itself. The graph as a tree, the selected operator's
// parameters (edited in the running graph, written back into the source),
// its preview at the current time, the timeline bar to click, and the
// renderer's pass timers. The logic lives in inspector_model.h.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "gfx/device.h"
#include "shell/inspector_model.h"
#include "shell/overlay.h"

struct ImGuiContext;

namespace valcor {

class EffectCapture;
class RenderedPreview;
class Production;
class RenderContext;

// Where the inspector panels go in a window of the given size: the graph at
// the left, parameters and preview at the right, the timeline along the
// bottom, the pass timers at the top between them. Laid out for 1280 x 720
// and scaled with the window.
struct InspectorRect {
  float x = 0, y = 0, width = 0, height = 0;
};
struct InspectorLayout {
  float scale = 1;
  InspectorRect graph, parameters, preview, timeline, passes;
};
InspectorLayout inspectorLayout(int32_t width, int32_t height);

class Inspector {
 public:
  // `source` is the project source the production was compiled from (empty
  // for a block or the built-in production): its names label the graph and
  // its literals take written-back values.
  Inspector(Production& production, std::string source);
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;
  ~Inspector();

  bool shown() const { return visible; }
  // The production's graph was replaced (a live reload): nothing of the old
  // one is touched again; the panels are built anew at the next draw.
  void graphReplaced();
  // Shows the operator's parameters and preview, as a click in the graph does.
  void select(int32_t id);
  // The clock whose rate the timeline sets (null: no rate control).
  void attachClock(RateClock* clock) { rateClock = clock; }
  // The renderer the GPU previews (effects, models, meshes) are drawn with
  // (null: none).
  void attachRenderer(RenderContext* context);
  void toggle();

  // Hands a window event to the widgets; true when they used it (the player
  // then does not act on it).
  bool handleEvent(const SDL_Event& event);
  // A seek the timeline asked for since the last call, or a negative time.
  float takeSeek();
  // True once after a draw that took input: the widgets settle a click or a
  // key in the frame after it (a release after a press), which a paused
  // player would otherwise not draw.
  bool takeFollowUp() {
    bool was = followUp;
    followUp = false;
    return was;
  }
  // True once after a parameter was edited (the frame must be drawn again).
  bool takeEdited() {
    bool was = edited;
    edited = false;
    return was;
  }
  // Called with each frame's time: loop-one-entry asks for its seek here.
  void frameShown(float time);

  // Makes the rendered preview the last draw asked for, of the graph as the
  // frame at `time` left it: the player calls it after drawing each frame,
  // with the device's framebuffer bound (the panels draw in the present,
  // onto the window's). Without a window, draw() makes it at once.
  void renderPreview(float time);
  // Draws the panels into the bound window framebuffer; `time` is the time
  // of the frame shown (the one the production was last evaluated at).
  void draw(int32_t width, int32_t height, float time, const std::vector<PassFigure>& passes);
  // Pictures made so far: bitmap uploads, rendered previews and effect
  // images taken from the frame.
  int32_t previewsMade() const { return picturesMade; }

 private:
  void rebuild();
  void drawGraph(const InspectorRect& r);
  void drawParameters(const InspectorRect& r);
  void drawPreview(const InspectorRect& r, float time);
  void drawTimeline(const InspectorRect& r, float time);
  void drawPasses(const InspectorRect& r, const std::vector<PassFigure>& passes);
  void uploadBitmap(Operator* op, float time);
  void drawRendered(Operator* op, float time, float roomWidth, float roomHeight);
  // An effect's picture from the frame where the frame ran it, else rendered.
  void drawEffect(Operator* op, float time, float roomWidth, float roomHeight);
  // True while the clock runs on (always, without a clock).
  bool running() const;
  // The time the preview of the operator shows (previewTimeOf).
  float previewTime(Operator* op, float time);
  void drawSound(Operator* op, float roomWidth, float roomHeight);
  // The pictures shown are out of date (a new selection, an edit, a reload).
  void dropPreview();

  Production& production;
  std::string sourcePath;
  std::unique_ptr<CompileResult> compiled;
  const void* builtFor = nullptr;
  OperatorNames names;
  std::unique_ptr<GraphPanelModel> graph;
  ParametersModel parameters;
  TimelineModel timeline;
  int32_t selectedId = 0;
  // The operator under the mouse in the graph, and the entry under it on
  // the timeline (as of the last frame): each is highlighted in the other.
  int32_t hoveredId = 0;
  int32_t hoveredEntryId = 0;
  char filter[128] = {};
  // The graph's rows the filter keeps, for that filter text and graph.
  std::vector<int32_t> shownRows;
  std::string shownRowsFor;
  const GraphPanelModel* shownRowsOf = nullptr;
  std::string message;
  RateClock* rateClock = nullptr;
  float pendingSeek = -1;
  bool edited = false;
  bool inputSinceDraw = false;
  bool followUp = false;
  // An edit was made at the last draw: the next one makes the preview anew.
  bool previewEdited = false;
  bool visible = false;

  ImGuiContext* context = nullptr;
  bool failed = false;
  bool platformReady = false;
  uint32_t previewTexture = 0;
  int32_t previewWidth = 0, previewHeight = 0;
  RenderContext* renderer = nullptr;
  // The previews' own renderer on the same device: its targets stay at the
  // preview's size, so the frame's are never resized back and forth.
  std::unique_ptr<RenderContext> previewContext;
  // The preview of the selected kind (effect, or model and mesh).
  std::unique_ptr<RenderedPreview> rendered;
  bool renderedEffects = false;
  // When the bitmap or rendered preview is made again, and the time its
  // picture stands for.
  PreviewSchedule schedule;
  bool previewFromFrame = false;
  // The rendered preview asked for and not made yet, and its size.
  Operator* pendingOp = nullptr;
  Size pendingSize{};
  // The next rendered picture is timed (after a new selection or an edit)
  // against the time between frames, to space the pictures while playing.
  bool measureNext = true;
  double framePeriod = 0;
  double lastFrameClock = 0;
  float lastFrameTime = -1;
  float pictureTime = 0;
  int32_t picturesMade = 0;
  // The selected effect's images copied from the frame, and the time of the
  // frame the last copy came from (negative: none yet for this selection).
  std::unique_ptr<EffectCapture> capture;
  uint32_t capturesSeen = 0;
  float capturedAt = -1;
  Size capturedSize{};
};

}  // namespace valcor
