/*
 * Draws a set of ImGui panels over the running picture: the operator graph, the selected
 * operator's parameters, a preview, the timeline and pass timings. The selection is held as an
 * operator id, from which the parameter model, the preview and the highlights follow, so it can be
 * found again after the graph is rebuilt. handleEvent feeds input to ImGui, draw lays out and
 * renders all panels, and the results wait in members such as pendingSeek and pendingOp until
 * takeSeek or renderPreview picks them up. ImGui runs in a context of its own, and each entry
 * point puts the previous one back.
 */
#include "shell/inspector.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/song.h"
#include "audio/synthesizer.h"
#include "bitmap/bitmap.h"
#include "gfx/resources.h"
#include "mesh/mesh_operator.h"
#include "ops/catalogue_mesh.h"
#include "ops/registry.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "shell/inspector_preview.h"
#include "tools/production.h"

namespace valcor {

// Splits the window into five rectangles. At 1280 x 720 the scale is 1, the side columns are 300
// wide and the timeline 150 high, which leaves 558 for the columns. The parameters get 334.8 of
// that and the preview 217.2 after a margin, so both columns end at 564, where the timeline
// starts. Sizes below 1 are raised to 1 so that the ratios stay positive.
InspectorLayout inspectorLayout(int32_t width, int32_t height) {
  InspectorLayout l;
  const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
  // Laid out on a 1280 x 720 grid; the smaller ratio keeps text readable.
  l.scale = std::clamp(std::min(w / 1280.0f, h / 720.0f), 0.5f, 3.0f);
  const float margin = 6 * l.scale;
  // The 30 % caps matter once the scale has hit its lower limit. At 320 x 200 the scale is 0.5,
  // which would ask for 75 of height and 150 of width; the caps give 60 and 96, so the panels
  // still fit.
  const float timelineHeight = std::min(150 * l.scale, h * 0.3f);
  const float side = std::min(300 * l.scale, w * 0.3f);
  const float top = h - timelineHeight - 2 * margin;
  l.graph = {margin, margin, side, top};
  l.parameters = {w - side - margin, margin, side, top * 0.6f};
  l.preview = {w - side - margin, margin * 2 + top * 0.6f, side, top * 0.4f - margin};
  l.timeline = {margin, h - timelineHeight - margin, w - 2 * margin, timelineHeight};
  // The room left between the two side columns: 656 at 1280 wide, of which the pass table takes at
  // most 340.
  const float between = w - 2 * side - 4 * margin;
  l.passes = {side + 2 * margin, margin, std::min(between, 340 * l.scale), std::min(top * 0.5f, 250 * l.scale)};
  return l;
}

namespace {

// These settings apply to the next ImGui::Begin only, so this has to be called directly before it.
// Set on every draw, they make the panels follow a resized window.
void placeWindow(const InspectorRect& r) {
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(r.width, r.height), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.82f);
}

constexpr ImGuiWindowFlags PanelFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// A steady clock, so differences between two readings are not upset when the system time is
// adjusted.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A rendered picture as the frame shows it: its alpha (which the timeline
// ignores, and scenes leave as it comes) does not blend it with the panel.
void opaqueImage(const Texture* picture, const Size& size) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Callbacks run when the draw data is rendered, not here, so blending is off for just the image
  // queued between the two. The picture's texture must therefore live until draw has rendered the
  // frame.
  draw->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }, nullptr);
  ImGui::Image(ImTextureID(intptr_t(picture->glName())), ImVec2(float(size.width), float(size.height)));
  // Has the backend set up its whole render state again, which turns blending back on for the
  // widgets that follow.
  draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// The current song's beats per minute; 0 without a song.
double currentTempo() {
  const Song* song = programSynthesizer().currentSong();
  return song != nullptr ? double(song->tempo) : 0.0;
}

}  // namespace

// An empty source path is allowed: operators then have no names from the source and no value can
// be written back.
Inspector::Inspector(Production& p, std::string source) : production(p), sourcePath(std::move(source)) {}

// The preview objects go first, whether or not ImGui was ever started, because draw creates the
// ImGui context only when it is first needed. The backends are shut down while their context is
// current and before it is destroyed.
Inspector::~Inspector() {
  capture.reset();
  rendered.reset();
  previewContext.reset();
  if (context == nullptr) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  if (previewTexture != 0) glDeleteTextures(1, &previewTexture);
  ImGui_ImplOpenGL3_Shutdown();
  if (platformReady) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  // If the destroyed context was the current one, restoring it would leave a dangling pointer, so
  // null is set instead.
  ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}

// Builds all models anew for the production's present root. The names must be read before the
// graph, timeline and parameter models, which take them on construction. A source that does not
// compile leaves the names empty and compiled null, and the panels then work without names and
// without the write back button.
void Inspector::rebuild() {
  builtFor = production.root();
  // The names and literal places of the source as it stands now (the
  // watcher may just have reloaded it).
  compiled.reset();
  names.clear();
  if (!sourcePath.empty()) {
    auto result = std::make_unique<CompileResult>(compileSourceFile(sourcePath));
    if (result->ok) {
      names = operatorNamesOf(*result);
      compiled = std::move(result);
    }
  }
  Operator* root = production.root();
  graph = std::make_unique<GraphPanelModel>(root, names);
  // A new graph may take the old one's address: its rows are found anew.
  shownRowsOf = nullptr;
  timeline = TimelineModel(root, names, currentTempo(), production.endTime());
  // The same id in the new graph, when it is still there.
  Operator* still = selectedId != 0 ? findOperator(selectedId) : nullptr;
  // With no operator found, the model is empty and the selection is dropped, so the panels ask for
  // a new one.
  parameters = ParametersModel(still, names);
  if (still == nullptr) selectedId = 0;
  dropPreview();
}

// The parameter hides the member of the same name: the ImGui context is not touched here, only the
// renderer and what was made with it. A null renderer is allowed and leaves scene and effect
// previews undrawn.
void Inspector::attachRenderer(RenderContext* context) {
  // The previews' renderer belongs to the old device.
  if (rendered != nullptr) rendered->forget();
  rendered.reset();
  previewContext.reset();
  renderer = context;
  dropPreview();
}

// Only the effect capture needs telling, since the other panels do their work inside draw, which
// returns early while hidden. The size last used is kept in capturedSize so that watching can
// resume before the next draw has computed one.
void Inspector::toggle() {
  visible = !visible;
  if (capture == nullptr) return;
  // Closed, the frames copy nothing for it; open again, the next frame does.
  Operator* op = parameters.selected();
  if (visible && op != nullptr && (op->category() & CategoryEffect))
    capture->watch(op, capturedSize);
  else
    capture->watch(nullptr, Size{});
}

// Forgets every picture and pending request, so the next draw makes the preview from scratch. It
// also asks for a new cost measurement, because another operator or an edited one may take a
// different time to draw.
void Inspector::dropPreview() {
  capturedAt = -1;
  pendingOp = nullptr;
  measureNext = true;
  if (capture != nullptr) capture->watch(nullptr, Size{});
  // A mesh edited in place keeps its address: the preview uploads it anew.
  if (rendered != nullptr) rendered->forget();
  schedule.invalidate();
}

// Finds the time at which the operator should be shown, starting from the frame's time. It may
// invalidate the schedule, so callers must call it before asking the schedule whether a picture is
// due.
float Inspector::previewTime(Operator* op, float time) {
  float at = time;
  const bool fromFrame = previewTimeOf(production.root(), op, time, at);
  // The frame's own result replaces one held at the same time, and back.
  if (fromFrame != previewFromFrame) schedule.invalidate();
  previewFromFrame = fromFrame;
  return at;
}

// Without a rate clock, playback counts as running.
bool Inspector::running() const { return rateClock == nullptr || !rateClock->isPaused(); }

// Drops everything that points into the old operators. selectedId is kept on purpose, so that
// rebuild can look for the same id in the new graph. The null graph makes the next draw rebuild
// even if the new root has the old one's address.
void Inspector::graphReplaced() {
  if (rendered != nullptr) rendered->forget();
  parameters = ParametersModel();
  graph.reset();
  shownRowsOf = nullptr;
  timeline = TimelineModel();
  builtFor = nullptr;
  dropPreview();
}

// Selecting the same id again returns early, which keeps its preview and message. An id that is
// not found leaves the parameter model empty.
void Inspector::select(int32_t id) {
  if (id == selectedId) return;
  selectedId = id;
  parameters = ParametersModel(findOperator(id), names);
  dropPreview();
  message.clear();
}

// Passes one event to ImGui and tells the caller whether a panel used it, in which case the player
// should not act on it as well. Nothing is consumed while the inspector is hidden, before the
// first draw has made the context, or without a window.
bool Inspector::handleEvent(const SDL_Event& event) {
  if (!visible || context == nullptr || !platformReady) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGui_ImplSDL2_ProcessEvent(&event);
  inputSinceDraw = true;
  const ImGuiIO& io = ImGui::GetIO();
  bool used = false;
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      // The capture flags are worked out by ImGui from its last frame, so they describe the panels
      // as they were last drawn.
      used = io.WantCaptureMouse;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // I closes the inspector again unless a text field takes it.
      used = io.WantTextInput || (io.WantCaptureKeyboard && event.key.keysym.sym != SDLK_i);
      break;
    case SDL_TEXTINPUT:
      used = io.WantTextInput;
      break;
    default:
      break;
  }
  ImGui::SetCurrentContext(previous);
  return used;
}

// Hands a requested seek over once: the value is cleared to -1, which means that none is waiting.
float Inspector::takeSeek() {
  float t = pendingSeek;
  pendingSeek = -1;
  return t;
}

// Turns the end of a looped block into a seek. When wrap returns another time, that becomes the
// request, unless the user has already asked for one, which takes precedence.
void Inspector::frameShown(float time) {
  if (!visible) return;
  float wrapped = timeline.wrap(time);
  if (wrapped != time && pendingSeek < 0) pendingSeek = wrapped;
}

// One full pass of the panels for a frame. ImGui is started on the first visible draw, when a
// window and a graphics context are current. The models are brought up to date before any panel
// reads them, and the draw data is rendered at the end.
void Inspector::draw(int32_t width, int32_t height, float time, const std::vector<PassFigure>& passes) {
  if (!visible || failed || width <= 0 || height <= 0) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (context == nullptr) {
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // Without a window, as when drawing off screen, the SDL backend is left out. The panels are
    // still drawn, but take no events, and previews are made at once instead of after the next
    // frame.
    platformReady = window != nullptr && ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
    // Keys reach the widgets only through the window's events.
    if (platformReady) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
      // Remembered, so later draws return at once instead of trying to start the backend again
      // each frame.
      failed = true;
      ImGui::SetCurrentContext(previous);
      return;
    }
  }
  ImGui::SetCurrentContext(context);
  if (builtFor != production.root() || graph == nullptr) rebuild();
  // The time between new frames, for spacing the previews: a step longer
  // than half a second is a pause or a seek, not a frame.
  const double now = secondsNow();
  if (time != lastFrameTime) {
    const double step = now - lastFrameClock;
    // A running mean that gives a new step a tenth of the weight: a period of 0.020 s and a step
    // of 0.030 s make 0.021 s. The first valid step is taken as it is, since 0 means that no
    // period is known yet.
    if (lastFrameTime >= 0 && step > 0 && step < 0.5)
      framePeriod = framePeriod > 0 ? 0.9 * framePeriod + 0.1 * step : step;
    lastFrameClock = now;
    lastFrameTime = time;
  }
  // An edit shows in the previews once a frame has evaluated it.
  if (previewEdited) {
    previewEdited = false;
    dropPreview();
  }
  parameters.refresh();

  // Input since the last draw asks for one more draw after this one. The panels are drawn in turn,
  // so what a late one finds out, such as the entry under the mouse, reaches an earlier one only
  // on the next pass.
  followUp = inputSinceDraw;
  inputSinceDraw = false;
  InspectorLayout layout = inspectorLayout(width, height);
  ImGui_ImplOpenGL3_NewFrame();
  if (platformReady) ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // Set after the SDL backend's new-frame call, which writes its own display size, so that the
  // panels use the size this draw was given.
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.FontGlobalScale = layout.scale;
  ImGui::NewFrame();
  // The order matters for the highlights: drawGraph sets hoveredId, which drawTimeline reads in
  // the same pass, while the timeline's hoveredEntryId reaches the graph one draw later.
  drawGraph(layout.graph);
  drawParameters(layout.parameters);
  drawPreview(layout.preview, time);
  drawTimeline(layout.timeline, time);
  drawPasses(layout.passes, passes);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
}

void Inspector::drawGraph(const InspectorRect& r) {
  placeWindow(r);
  ImGui::Begin("Graph", nullptr, PanelFlags);
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##filter", "filter by name, type or category", filter, sizeof(filter));
  ImGui::BeginChild("tree");
  // Cleared before the rows are laid out, so it holds an id only while the mouse is over a row in
  // this pass.
  hoveredId = 0;
  // The rows the filter keeps, found again only when it changes; only those
  // in view are laid out (a graph has thousands of rows at most).
  if (shownRowsFor != filter || shownRowsOf != graph.get()) {
    shownRows = graph->visible(filter);
    shownRowsFor = filter;
    shownRowsOf = graph.get();
  }
  ImGuiListClipper clipper;
  clipper.Begin(int(shownRows.size()));
  while (clipper.Step())
    for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
      const int32_t i = shownRows[size_t(k)];
      if (i < 0 || size_t(i) >= graph->rows().size()) continue;
      const GraphRow& row = graph->rows()[size_t(i)];
      // The row index serves as the ImGui id because an operator used in several places has
      // several rows with the same operator id.
      ImGui::PushID(i);
      ImGui::Indent(float(row.depth) * 12 * ImGui::GetIO().FontGlobalScale + 1);
      std::string label = graph->label(row);
      // Repeated rows are greyed, but the highlight for the entry under the mouse in the timeline
      // wins over that. The same condition decides below whether a colour is popped; select does
      // not change it, so pushes and pops stay balanced.
      const bool dim = row.repeat && row.id != hoveredEntryId;
      if (dim || row.id == hoveredEntryId)
        ImGui::PushStyleColor(ImGuiCol_Text, dim ? ImVec4(0.6f, 0.6f, 0.6f, 1) : ImVec4(1.0f, 0.8f, 0.3f, 1));
      if (ImGui::Selectable(label.c_str(), row.id == selectedId)) select(row.id);
      if (dim || row.id == hoveredEntryId) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) hoveredId = row.id;
      ImGui::Unindent(float(row.depth) * 12 * ImGui::GetIO().FontGlobalScale + 1);
      ImGui::PopID();
    }
  ImGui::EndChild();
  ImGui::End();
}

void Inspector::drawParameters(const InspectorRect& r) {
  placeWindow(r);
  ImGui::Begin("Parameters", nullptr, PanelFlags);
  Operator* op = parameters.selected();
  if (op == nullptr) {
    ImGui::TextDisabled("select an operator in the graph");
    ImGui::End();
    return;
  }
  ImGui::TextUnformatted(operatorLabel(*op, names).c_str());
  if (!message.empty()) ImGui::TextWrapped("%s", message.c_str());
  ImGui::Separator();
  // Rows are copied: an edit refreshes the model's list.
  std::vector<ParameterRow> rows = parameters.rows();
  for (const ParameterRow& row : rows) {
    ImGui::PushID(int(row.index));
    const char* name = row.name.c_str();
    if (row.animated) ImGui::BeginDisabled();
    bool edited = false;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.45f);
    switch (row.widget) {
      case WidgetKind::Drag: {
        float v[4] = {row.floats[0], row.floats[1], row.floats[2], row.floats[3]};
        // The change per pixel of dragging. A range of 0 to 10 gives 0.02, a range of 0 to 1000
        // would give 2 and is held at 1, and a parameter without a range moves by 0.01.
        float speed = row.maximum > row.minimum ? std::min((row.maximum - row.minimum) / 500.0f, 1.0f) : 0.01f;
        if (ImGui::DragScalarN(name, ImGuiDataType_Float, v, row.components, speed)) {
          // Only the components that differ are set, so dragging one number does not write the
          // others again.
          for (int32_t k = 0; k < row.components; ++k)
            if (v[k] != row.floats[size_t(k)]) parameters.setFloat(row.index, k, v[k]);
          edited = true;
        }
        break;
      }
      case WidgetKind::DragInteger: {
        int v[4] = {row.ints[0], row.ints[1], row.ints[2], row.ints[3]};
        if (ImGui::DragScalarN(name, ImGuiDataType_S32, v, row.components, 0.2f)) {
          for (int32_t k = 0; k < row.components; ++k)
            if (v[k] != row.ints[size_t(k)]) parameters.setInt(row.index, k, v[k]);
          edited = true;
        }
        break;
      }
      case WidgetKind::Colour: {
        float v[4] = {row.floats[0], row.floats[1], row.floats[2], row.floats[3]};
        bool changed = row.components == 4 ? ImGui::ColorEdit4(name, v) : ImGui::ColorEdit3(name, v);
        if (changed) {
          for (int32_t k = 0; k < row.components; ++k)
            if (v[k] != row.floats[size_t(k)]) parameters.setFloat(row.index, k, v[k]);
          edited = true;
        }
        break;
      }
      case WidgetKind::Combo: {
        // Stays a question mark when the value matches none of the choices; the value itself is
        // left alone until one is picked.
        const char* current = "?";
        for (const EnumName& e : row.choices)
          if (e.value == row.ints[0]) current = e.name;
        if (ImGui::BeginCombo(name, current)) {
          for (const EnumName& e : row.choices)
            if (ImGui::Selectable(e.name, e.value == row.ints[0])) {
              parameters.setInt(row.index, 0, e.value);
              edited = true;
            }
          ImGui::EndCombo();
        }
        break;
      }
      case WidgetKind::Flags: {
        ImGui::TextUnformatted(name);
        for (const EnumName& e : row.choices) {
          // Each box starts from the whole value and sets or clears only the bits of its own
          // choice, so the other flags survive the write.
          int bits = row.ints[0];
          ImGui::SameLine();
          if (ImGui::CheckboxFlags(e.name, &bits, e.value)) {
            parameters.setInt(row.index, 0, bits);
            edited = true;
          }
        }
        break;
      }
      case WidgetKind::Check: {
        bool on = row.ints[0] != 0;
        if (ImGui::Checkbox(name, &on)) {
          parameters.setInt(row.index, 0, on ? 1 : 0);
          edited = true;
        }
        break;
      }
      case WidgetKind::Text:
        ImGui::Text("%s: \"%s\"", name, row.text.c_str());
        break;
      case WidgetKind::Reference:
        ImGui::Text("%s: %s", name, row.text.c_str());
        break;
      case WidgetKind::None:
        ImGui::TextDisabled("%s", name);
        break;
    }
    if (row.animated) {
      ImGui::EndDisabled();
      ImGui::TextDisabled("  follows %s", row.path.c_str());
    } else if (compiled != nullptr && compiled->literals.count({op->id, row.index})) {
      ImGui::SameLine();
      if (ImGui::SmallButton("write back")) {
        std::string error;
        // The button appears only for parameters that are not animated and have a literal recorded
        // under this operator and parameter, so the lookup with at cannot fail here.
        const std::string& file = compiled->literals.at({op->id, row.index}).file;
        message = writeBackParameter(*compiled, *op, row.index, error) ? "written to " + file : error;
      }
    }
    if (edited) {
      message.clear();
      // Written with this because the local flag of the same name hides the member. The member
      // tells the outside that something was edited, and previewEdited is picked up by the next
      // draw.
      this->edited = true;
      previewEdited = true;
    }
    ImGui::PopID();
  }
  ImGui::End();
}

void Inspector::uploadBitmap(Operator* op, float time) {
  // The same image again only while it follows the time, or after an edit.
  const float at = previewTime(op, time);
  if (!schedule.due(op, at, running(), 0, 0, op->dependsOnTime())) return;
  ++picturesMade;
  // The previews' own context is preferred when a scene or effect preview has already made one;
  // otherwise the bitmap is evaluated with the player's.
  RenderContext* evaluating = previewContext != nullptr ? previewContext.get() : renderer;
  PreviewEvaluation evaluation(production.root(), op, time, evaluating);
  pictureTime = evaluation.time();
  auto* bitmapOp = dynamic_cast<BitmapOperator*>(op);
  // Zero sizes make drawPreview show its text for an empty bitmap instead of the texture, which
  // may still hold an earlier picture.
  if (bitmapOp == nullptr || bitmapOp->bitmap.empty()) {
    previewWidth = previewHeight = 0;
    return;
  }
  const Bitmap& b = bitmapOp->bitmap;
  if (previewTexture == 0) glGenTextures(1, &previewTexture);
  // The texture bound before is put back after the upload, so code that counts on its binding is
  // not disturbed.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, previewTexture);
  // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps, and without this
  // line the texture would be incomplete. Magnified, the nearest filter shows the single pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  // The source has four 16-bit channels, so 8 bytes a pixel, and OpenGL reduces them to 8 bits
  // each. Respecifying the image on every upload also lets the size change from one bitmap to the
  // next.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(b.width), GLsizei(b.height), 0, GL_RGBA, GL_UNSIGNED_SHORT,
               b.pixels);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  previewWidth = int32_t(b.width);
  previewHeight = int32_t(b.height);
}

// Shows models, meshes and effects that need a renderer. It never waits for a new picture on a
// window: it requests one, and until that is made goes on showing the last picture the preview
// object holds, if there is one.
void Inspector::drawRendered(Operator* op, float time, float roomWidth, float roomHeight) {
  if (renderer == nullptr) {
    ImGui::TextDisabled("no renderer for this preview");
    return;
  }
  const float aspect = production.root() != nullptr ? production.root()->timeline().aspect : 0.0f;
  // Small targets: the preview must cost little next to the frame.
  Size size = previewSize(roomWidth, roomHeight, aspect, 320);
  if (size.width <= 0) return;
  if (op->category() & CategoryMesh) {
    // A fluid's own mesh stays empty: its picture is a FluidBitmap's.
    const Mesh* mesh = meshOf(op);
    if (mesh == nullptr || mesh->vertices.empty()) {
      ImGui::TextDisabled("empty mesh: nothing to draw");
      if (op->typeId() == catalogue::FluidMesh.id)
        ImGui::TextWrapped("A fluid shows through a FluidBitmap that reads it: select that one to see it.");
      return;
    }
  }
  const bool effect = (op->category() & CategoryEffect) != 0;
  // Effects and scenes are drawn by different classes. Moving between the two kinds replaces the
  // object, and the schedule must then be invalidated because the new object has no picture yet.
  if (rendered == nullptr || renderedEffects != effect) {
    rendered.reset();
    if (effect)
      rendered = std::make_unique<EffectPreview>();
    else
      rendered = std::make_unique<ScenePreview>();
    renderedEffects = effect;
    schedule.invalidate();
  }
  // Held at its entry's first or last moment, an operator no frame shows
  // now is not drawn again.
  const float at = previewTime(op, time);
  if (schedule.due(op, at, running(), size.width, size.height)) {
    // On a window the panels draw in the present, onto the window's own
    // framebuffer: the picture is made after the next frame instead, on
    // the device's. The player draws once more to show it.
    pendingOp = op;
    pendingSize = size;
    if (platformReady)
      followUp = true;
    else
      renderPreview(time);
  }
  Texture* picture = rendered->picture();
  if (picture == nullptr) {
    // A request still waiting means that a picture is on its way. Once renderPreview has cleared
    // it, a missing picture means that the operator gave nothing to show.
    if (pendingOp == op)
      ImGui::TextDisabled("drawing the preview ...");
    else
      ImGui::TextDisabled("%s: nothing to show", categoryName(op->category()));
    return;
  }
  // Targets hold their rows top first, as uploaded bitmaps do.
  opaqueImage(picture, size);
  ImGui::Text("%d x %d at %.2f s", size.width, size.height, double(pictureTime));
}

// Makes the picture that drawRendered asked for. It is called after a frame when there is a
// window, and directly from drawRendered otherwise. With no request waiting it does nothing.
void Inspector::renderPreview(float time) {
  Operator* op = pendingOp;
  pendingOp = nullptr;
  // The selection or the renderer may have changed since the request was made, and a picture of an
  // operator no longer selected would be wasted. The request is already cleared at this point, so
  // it is not tried again.
  if (op == nullptr || op != parameters.selected() || rendered == nullptr || renderer == nullptr) return;
  ++picturesMade;
  if (previewContext == nullptr) previewContext = std::make_unique<RenderContext>(renderer->device, 256, 256);
  // Timed to the end of its work on the device, once per selection.
  const bool timed = measureNext && framePeriod > 0;
  // OpenGL calls return before the work is done. Finishing here keeps the frame's outstanding work
  // out of the measurement, and finishing again at the end brings the preview's own work into it.
  if (timed) glFinish();
  const double started = secondsNow();
  {
    // The copy from the frame is of the frame's run, not of this one.
    const bool watching = capture != nullptr && capture->watched() == op;
    if (watching) capture->watch(nullptr, Size{});
    // Inside the block, so that the evaluation object is gone before the time is taken and its
    // clean-up counts as part of the cost.
    PreviewEvaluation evaluation(production.root(), op, time, previewContext.get());
    pictureTime = evaluation.time();
    rendered->render(op, pictureTime, previewContext.get(), pendingSize);
    if (watching) capture->watch(op, capturedSize);
  }
  if (timed) {
    glFinish();
    schedule.measured(secondsNow() - started, framePeriod);
    measureNext = false;
  }
}

// Prefers a copy of what the frame itself drew to running the effect a second time. The copy is
// used only if it was made for this very time and at the present size; otherwise drawRendered
// draws the effect on its own.
void Inspector::drawEffect(Operator* op, float time, float roomWidth, float roomHeight) {
  const float aspect = production.root() != nullptr ? production.root()->timeline().aspect : 0.0f;
  const Size size = previewSize(roomWidth, roomHeight, aspect, 320);
  if (renderer != nullptr && size.width > 0) {
    if (capture == nullptr) capture = std::make_unique<EffectCapture>();
    // The frames from the next one on copy the operator's image as they run it.
    capture->watch(op, size);
    capturedSize = size;
    // A higher copy count means that a frame has run the operator since the last draw, so the copy
    // belongs to the time being drawn now.
    if (capture->copies() != capturesSeen) {
      capturesSeen = capture->copies();
      capturedAt = time;
      ++picturesMade;
    }
    Texture* picture = capture->picture();
    // Exact comparison is intended: while playback is paused the time does not move, so the copy
    // stays valid, and the first new frame that does not run the effect makes it stale.
    if (capturedAt == time && picture != nullptr && picture->size() == size) {
      opaqueImage(picture, size);
      ImGui::Text("%d x %d, as the frame at %.2f s ran it", size.width, size.height, double(time));
      return;
    }
  }
  // Not run by this frame (or not yet watched): drawn on its own.
  drawRendered(op, time, roomWidth, roomHeight);
}

void Inspector::drawSound(Operator* op, float roomWidth, float roomHeight) {
  // A slot of 0 or more is shown as an instrument, a negative one as the whole mix.
  const int32_t slot = soundSlotOf(op);
  // A copy of the block the audio thread rendered last, taken briefly under
  // its lock; while paused (or at another rate) nothing sounds.
  float left[BlockFrames], right[BlockFrames];
  Synthesizer& synthesizer = programSynthesizer();
  const bool sounding = synthesizer.isPlaying() && (rateClock == nullptr || !rateClock->isPaused()) &&
                        (rateClock == nullptr || rateClock->rate() == 1.0f);
  SoundLevels levels;
  // If nothing sounds or no block can be copied, the levels keep their initial values and the
  // arrays, which are not initialised, are not read.
  if (sounding && synthesizer.copyLastBlock(slot, left, right)) levels = measureSound(left, right, BlockFrames, 128);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  const float meter = std::max(8.0f, roomWidth * 0.04f);
  const float height = std::max(16.0f, roomHeight - ImGui::GetTextLineHeightWithSpacing());
  // Two meters at the left: RMS filled, the peak as a line.
  for (int c = 0; c < 2; ++c) {
    const float x = at.x + float(c) * (meter + 2);
    draw->AddRectFilled(ImVec2(x, at.y), ImVec2(x + meter, at.y + height), IM_COL32(20, 20, 24, 255));
    const float rms = height * levels.rms[c], peak = height * levels.peak[c];
    // A peak of 1 or more is full scale or beyond, so the meter turns red.
    const ImU32 colour = levels.peak[c] >= 1.0f ? IM_COL32(255, 70, 60, 255) : IM_COL32(90, 220, 90, 255);
    draw->AddRectFilled(ImVec2(x, at.y + height - rms), ImVec2(x + meter, at.y + height), colour);
    draw->AddLine(ImVec2(x, at.y + height - peak), ImVec2(x + meter, at.y + height - peak), IM_COL32(255, 255, 255, 200));
  }
  // The scope of the block beside them, both channels.
  const float left0 = at.x + 2 * (meter + 2) + 4;
  const float width = std::max(16.0f, roomWidth - (left0 - at.x));
  draw->AddRectFilled(ImVec2(left0, at.y), ImVec2(left0 + width, at.y + height), IM_COL32(20, 20, 24, 255));
  draw->AddLine(ImVec2(left0, at.y + height / 2), ImVec2(left0 + width, at.y + height / 2), IM_COL32(255, 255, 255, 60));
  const ImU32 colours[2] = {IM_COL32(90, 200, 255, 255), IM_COL32(255, 180, 90, 200)};
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& scope = levels.scope[c];
    // A line needs two points, and with a single one the division by size - 1 below would be by
    // zero.
    if (scope.size() < 2) continue;
    std::vector<ImVec2> points;
    // Samples map to height with +1 at the top, 0 in the middle and -1 at the bottom: for 0.5 the
    // factor is 0.5 - 0.25, a quarter of the way down.
    for (size_t i = 0; i < scope.size(); ++i)
      points.push_back(ImVec2(left0 + width * float(i) / float(scope.size() - 1), at.y + height * (0.5f - 0.5f * scope[i])));
    draw->AddPolyline(points.data(), int(points.size()), colours[c], 0, 1.0f);
  }
  // Shapes on the draw list take no room in the layout, so an empty item of the same size moves
  // the cursor below them for the text.
  ImGui::Dummy(ImVec2(roomWidth, height));
  // Short enough for the panel at 1280 x 720.
  const std::string whose = slot >= 0 ? "instrument " + std::to_string(slot) : std::string("mix");
  ImGui::Text("%s  peak %.2f %.2f  rms %.2f %.2f", whose.c_str(), double(levels.peak[0]), double(levels.peak[1]),
              double(levels.rms[0]), double(levels.rms[1]));
}

// Chooses the kind of preview by the category bits of the selected operator; the first match in
// the chain wins. One line of text height is held back from the room given to each picture, for
// the caption under it.
void Inspector::drawPreview(const InspectorRect& r, float time) {
  placeWindow(r);
  ImGui::Begin("Preview", nullptr, PanelFlags);
  Operator* op = parameters.selected();
  ImVec2 room = ImGui::GetContentRegionAvail();
  // Frames stop copying as soon as the selection is no effect, as nothing here would show the
  // copy.
  if (capture != nullptr && (op == nullptr || !(op->category() & CategoryEffect))) capture->watch(nullptr, Size{});
  if (op == nullptr) {
    ImGui::TextDisabled("nothing selected");
  } else if (op->category() & CategoryBitmap) {
    uploadBitmap(op, time);
    if (previewWidth > 0 && previewHeight > 0) {
      // The smaller ratio fits the picture both ways without distorting it: 512 x 256 in a room of
      // 256 x 200 gives 0.5 and 0.78, so it is drawn at 256 x 128.
      float fit = std::min(room.x / float(previewWidth), (room.y - ImGui::GetTextLineHeightWithSpacing()) / float(previewHeight));
      ImVec2 size(float(previewWidth) * fit, float(previewHeight) * fit);
      ImVec2 at = ImGui::GetCursorScreenPos();
      // The alpha shows against a checkerboard.
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const float cell = 8 * ImGui::GetIO().FontGlobalScale;
      // Drawn before the image, which then blends over it. Cells alternate by the sum of their
      // column and row, and those at the right and bottom edges are cut to the picture's size.
      for (float y = 0; y < size.y; y += cell)
        for (float x = 0; x < size.x; x += cell) {
          bool dark = (int(x / cell) + int(y / cell)) % 2 != 0;
          draw->AddRectFilled(ImVec2(at.x + x, at.y + y),
                              ImVec2(at.x + std::min(x + cell, size.x), at.y + std::min(y + cell, size.y)),
                              dark ? IM_COL32(90, 90, 90, 255) : IM_COL32(160, 160, 160, 255));
        }
      ImGui::Image(ImTextureID(intptr_t(previewTexture)), size);
      ImGui::Text("%d x %d", previewWidth, previewHeight);
    } else {
      ImGui::TextDisabled("empty bitmap");
    }
  } else if (op->category() & CategoryPath) {
    // Around the path's own time: its entry's local time.
    float pathTime = time;
    previewTimeOf(production.root(), op, time, pathTime);
    PathCurve curve = samplePathCurve(op, pathTime, 2.0f, 96);
    if (!curve.times.empty()) {
      ImVec2 at = ImGui::GetCursorScreenPos();
      ImVec2 size(room.x, room.y - ImGui::GetTextLineHeightWithSpacing());
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(20, 20, 24, 255));
      // A constant curve has no height to divide by, so a span of 1 is used and the line lies on
      // the bottom edge.
      float span = curve.high > curve.low ? curve.high - curve.low : 1.0f;
      const ImU32 colours[4] = {IM_COL32(255, 90, 80, 255), IM_COL32(90, 220, 90, 255), IM_COL32(90, 140, 255, 255),
                                IM_COL32(220, 220, 220, 255)};
      for (int k = 0; k < 4; ++k) {
        std::vector<ImVec2> points;
        for (size_t i = 0; i < curve.values.size(); ++i) {
          const float parts[4] = {curve.values[i].x, curve.values[i].y, curve.values[i].z, curve.values[i].w};
          // A value that is infinite or not a number is drawn at the low end, so that it does not
          // put an unusable point into the line.
          float v = std::isfinite(parts[k]) ? parts[k] : curve.low;
          points.push_back(ImVec2(at.x + size.x * float(i) / float(curve.values.size() - 1),
                                  at.y + size.y * (1 - (v - curve.low) / span)));
        }
        draw->AddPolyline(points.data(), int(points.size()), colours[k], 0, 1.5f);
      }
      // The current time is the middle.
      draw->AddLine(ImVec2(at.x + size.x / 2, at.y), ImVec2(at.x + size.x / 2, at.y + size.y), IM_COL32(255, 255, 255, 120));
      ImGui::Dummy(size);
      ImGui::Text("%.2f ... %.2f around %.2f s", double(curve.low), double(curve.high), double(pathTime));
    }
  } else if (op->category() & CategoryAudioEffect) {
    drawSound(op, room.x, room.y - ImGui::GetTextLineHeightWithSpacing());
  } else if (op->category() & CategoryEffect) {
    drawEffect(op, time, room.x, room.y - ImGui::GetTextLineHeightWithSpacing());
  } else if (op->category() & (CategoryModel | CategoryMesh)) {
    drawRendered(op, time, room.x, room.y - ImGui::GetTextLineHeightWithSpacing());
  } else {
    ImGui::TextDisabled("%s: no preview yet", categoryName(op->category()));
  }
  ImGui::End();
}

void Inspector::drawTimeline(const InspectorRect& r, float time) {
  placeWindow(r);
  ImGui::Begin("Timeline", nullptr, PanelFlags);
  ImGui::Text("%.2f s / %.2f s", double(time), double(timeline.length()));
  ImGui::SameLine();
  bool looping = timeline.loopedBlock() >= 0;
  if (ImGui::Checkbox("loop this entry", &looping)) {
    // Looks for the block under the cursor, with its start included and its end not. Where several
    // overlap, the highest track wins: with blocks on tracks 0 and 2 at this time, the one on 2 is
    // looped. If there is none, -1 is passed and nothing loops.
    int32_t under = -1;
    for (size_t i = 0; i < timeline.blocks().size(); ++i) {
      const TimelineBlock& b = timeline.blocks()[i];
      if (time >= b.start && time < b.start + b.duration && (under < 0 || b.track > timeline.blocks()[size_t(under)].track))
        under = int32_t(i);
    }
    timeline.loopBlock(looping ? under : -1);
  }
  if (rateClock != nullptr) {
    // Slower and faster through 0.25x, 0.5x, 1x, 1.5x and 2x; silent away from 1x.
    for (int32_t direction : {-1, 1}) {
      ImGui::SameLine();
      if (ImGui::Button(direction < 0 ? "slower" : "faster")) {
        // The clock holds the rate that counts, so the model takes it over before stepping and the
        // result is written back to the clock.
        timeline.setRate(rateClock->rate());
        timeline.stepRate(direction);
        rateClock->setRate(timeline.rate());
      }
    }
    ImGui::SameLine();
    ImGui::Text("%.2gx%s", double(rateClock->rate()), rateClock->rate() != 1.0f ? " (muted)" : "");
  }

  ImVec2 at = ImGui::GetCursorScreenPos();
  ImVec2 size = ImGui::GetContentRegionAvail();
  // Keeps a usable bar when the panel is very low; the invisible button further down also needs a
  // size that is not zero.
  size.y = std::max(size.y, 20.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(25, 25, 30, 255));
  for (float beat : timeline.beats()) {
    float x = at.x + timeline.xOf(beat, size.x);
    draw->AddLine(ImVec2(x, at.y), ImVec2(x, at.y + size.y), IM_COL32(60, 60, 70, 255));
  }
  for (float bar : timeline.bars()) {
    float x = at.x + timeline.xOf(bar, size.x);
    draw->AddLine(ImVec2(x, at.y), ImVec2(x, at.y + size.y), IM_COL32(110, 110, 130, 255));
  }
  // One row per track, as high as its lanes.
  std::vector<int32_t> firstLane(size_t(std::max(timeline.trackCount(), 1)) + 1, 0);
  // Running sums give the first lane of each track, with the total at the end. Tracks of 1, 2 and
  // 1 lanes give 0, 1, 3 and 4, so a lane is a quarter of the bar's height and lane 1 of track 1
  // is the third from the top.
  for (size_t k = 1; k < firstLane.size(); ++k) firstLane[k] = firstLane[k - 1] + timeline.laneCount(int32_t(k - 1));
  const float laneHeight = size.y / float(firstLane.back());
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool overBar = ImGui::IsWindowHovered();
  hoveredEntryId = 0;
  for (size_t i = 0; i < timeline.blocks().size(); ++i) {
    const TimelineBlock& b = timeline.blocks()[i];
    // One pixel is left free above and below each block, so that neighbouring lanes stay apart.
    ImVec2 a(at.x + timeline.xOf(b.start, size.x), at.y + laneHeight * float(firstLane[size_t(b.track)] + b.lane) + 1);
    ImVec2 z(at.x + timeline.xOf(b.start + b.duration, size.x), a.y + laneHeight - 2);
    bool selected = b.id == selectedId || (hoveredId != 0 && b.id == hoveredId);
    // The loop colour comes first, so a looped block keeps it even while selected or hovered in
    // the graph.
    ImU32 fill = int32_t(i) == timeline.loopedBlock() ? IM_COL32(200, 140, 40, 200)
                 : selected                          ? IM_COL32(80, 150, 230, 220)
                                                     : IM_COL32(60, 100, 160, 180);
    draw->AddRectFilled(a, z, fill, 3);
    // Tested by hand because the blocks are only shapes on the draw list, not ImGui items. The
    // edges are half open, so a point shared by two adjoining blocks belongs to one of them.
    if (overBar && mouse.x >= a.x && mouse.x < z.x && mouse.y >= a.y && mouse.y < z.y) {
      hoveredEntryId = b.id;
      draw->AddRect(a, z, IM_COL32(255, 205, 80, 255), 3);
      ImGui::SetTooltip("%s\ntrack %d, %.2f ... %.2f s", b.label.c_str(), b.track, double(b.start),
                        double(b.start + b.duration));
    }
    // Labels are cut off at the block's edge instead of running into the next one.
    draw->PushClipRect(a, z, true);
    draw->AddText(ImVec2(a.x + 4, a.y + 2), IM_COL32(255, 255, 255, 255), b.label.c_str());
    draw->PopClipRect();
  }
  float cursor = at.x + timeline.xOf(time, size.x);
  draw->AddLine(ImVec2(cursor, at.y), ImVec2(cursor, at.y + size.y), IM_COL32(255, 80, 60, 255), 2);
  // Covers the drawn bar with a real item, which can take the mouse and the keyboard focus. It
  // stays active while the button is held, so a drag goes on when the mouse leaves the bar.
  ImGui::InvisibleButton("bar", size);
  if (ImGui::IsItemActive() && (ImGui::IsMouseClicked(0) || ImGui::IsMouseDragging(0)))
    pendingSeek = timeline.timeAt(ImGui::GetIO().MousePos.x - at.x, size.x);
  // With the bar focused, the arrows step a second and Home goes to 0.
  if (ImGui::IsItemFocused()) {
    // Steps are held inside the timeline: from 0.4 s the left arrow goes to 0. Like a click, a key
    // only leaves a request, which takeSeek hands on.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow))) pendingSeek = std::max(time - 1, 0.0f);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow))) pendingSeek = std::min(time + 1, timeline.length());
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Home))) pendingSeek = 0;
  }
  ImGui::End();
}

// Lists the figures it is given in their order and keeps nothing between draws. EndTable may be
// called only when BeginTable returned true, while End is needed in either case.
void Inspector::drawPasses(const InspectorRect& r, const std::vector<PassFigure>& passes) {
  placeWindow(r);
  ImGui::Begin("Passes", nullptr, PanelFlags);
  if (passes.empty()) {
    ImGui::TextDisabled("no timed passes yet");
  } else if (ImGui::BeginTable("passes", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("pass");
    ImGui::TableSetupColumn("cpu ms");
    ImGui::TableSetupColumn("gpu ms");
    ImGui::TableHeadersRow();
    for (const PassFigure& p : passes) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(p.name.c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%.2f", double(p.cpuMilliseconds));
      ImGui::TableNextColumn();
      // A negative GPU time stands for no measurement and is shown as a dash, so it is not
      // mistaken for a pass that took no time.
      if (p.gpuMilliseconds < 0)
        ImGui::TextUnformatted("-");
      else
        ImGui::Text("%.2f", double(p.gpuMilliseconds));
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

}  // namespace valcor
