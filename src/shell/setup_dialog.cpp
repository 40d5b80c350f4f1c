/*
 * Lets the user pick a back-buffer size in a small SDL window drawn with ImGui, run by its own
 * blocking event loop. SetupDialogModel supplies the sizes, labels and rectangles, and its
 * windowed flag is edited directly by the check box. Each pass gathers events, builds the widgets
 * from the model and draws them, until a mode is chosen or the dialog is cancelled. DialogWindow
 * owns what was created, so each return path cleans up and hands the GL context back.
 */
#include "shell/setup_dialog.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

namespace valcor {

SetupDialogModel::SetupDialogModel(std::vector<DisplayMode> reported, DisplayMode desktop, bool startWindowed)
    : windowed(startWindowed), modes(std::move(reported)) {
  // Keeps index 0 valid, which the Enter key relies on when nothing has the focus.
  if (modes.empty()) modes.push_back(desktop);
}

std::string SetupDialogModel::buttonLabel(int32_t i) const {
  DisplayMode m = mode(i);
  return std::to_string(m.width) + "  x  " + std::to_string(m.height);
}

// The box is stored as "windowed" but the choice as "fullscreen", hence the negation: 1280 x 720
// with the box unticked gives {1280, 720, true}.
SetupChoice SetupDialogModel::choose(int32_t i) const {
  DisplayMode m = mode(i);
  return SetupChoice{m.width, m.height, !windowed};
}

std::vector<DisplayMode> deviceModes(const GraphicsDevice& device) {
  std::vector<DisplayMode> modes;
  for (int32_t i = 0; i < device.displayModeCount(); ++i) modes.push_back(device.displayMode(i));
  return modes;
}

namespace {

// Asks about display 0 only, and falls back to 800 x 600 when SDL fails or reports an empty size.
DisplayMode desktopMode() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) return {mode.w, mode.h};
  return {800, 600};
}

// The window, its GL context and the ImGui context, released in reverse.
struct DialogWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_GLContext previous = nullptr;
  SDL_Window* previousWindow = nullptr;
  // These three record which set-up stages succeeded, so that an early return undoes just those.
  bool imgui = false;
  bool sdlBackend = false;
  bool glBackend = false;

  // The back ends go first because their shutdown needs the ImGui context, and the OpenGL one also
  // needs the GL context to delete its objects.
  ~DialogWindow() {
    if (glBackend) ImGui_ImplOpenGL3_Shutdown();
    if (sdlBackend) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (context != nullptr) SDL_GL_DeleteContext(context);
    if (window != nullptr) SDL_DestroyWindow(window);
    // The device's context is current again for whatever comes next.
    if (previous != nullptr) SDL_GL_MakeCurrent(previousWindow, previous);
  }
};

enum class DialogResult { Open, Chosen, Cancelled };

}  // namespace

bool showSetupDialog(SetupChoice& choice, const GraphicsDevice& device, bool startWindowed) {
  SetupDialogModel model(deviceModes(device), desktopMode(), startWindowed);
  DialogWindow d;
  // Read before the dialog's context is created, since SDL makes a new context current at once.
  d.previous = SDL_GL_GetCurrentContext();
  d.previousWindow = SDL_GL_GetCurrentWindow();
  // SDL applies these attributes when the window and context are created, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  d.window = SDL_CreateWindow("Valcor 3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, model.windowWidth(),
                              model.windowHeight(), SDL_WINDOW_OPENGL);
  if (d.window == nullptr) return false;
  d.context = SDL_GL_CreateContext(d.window);
  if (d.context == nullptr) return false;
  SDL_GL_MakeCurrent(d.window, d.context);
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  d.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  // Null keeps ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  // Without padding and spacing the model's rectangles can be used unchanged as window
  // coordinates.
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  style.ItemSpacing = ImVec2(0, 0);
  style.FrameBorderSize = 1;
  // Both back ends are tried before either result is tested, so the destructor knows exactly which
  // one to shut down.
  d.sdlBackend = ImGui_ImplSDL2_InitForOpenGL(d.window, d.context);
  d.glBackend = ImGui_ImplOpenGL3_Init("#version 150");
  if (!d.sdlBackend || !d.glBackend) return false;

  DialogResult result = DialogResult::Open;
  int32_t chosen = -1;
  bool firstFrame = true;
  while (result == DialogResult::Open) {
    // Wait for input instead of spinning; the timeout keeps ImGui's
    // hover and focus animations going.
    SDL_Event event;
    bool enter = false;
    if (SDL_WaitEventTimeout(&event, 100)) {
      // The wait has already taken one event off the queue; handle it first, then drain the rest
      // before drawing.
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) result = DialogResult::Cancelled;
        // The window ID is compared because other windows of the program share this event queue.
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == SDL_GetWindowID(d.window))
          result = DialogResult::Cancelled;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) result = DialogResult::Cancelled;
        if (event.type == SDL_KEYDOWN &&
            (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER))
          enter = true;
      } while (SDL_PollEvent(&event));
    }
    if (result != DialogResult::Open) break;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(model.windowWidth()), float(model.windowHeight())));
    ImGui::Begin("modes", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    int32_t focused = -1;
    for (int32_t i = 0; i < model.buttonCount(); ++i) {
      DialogRect r = model.buttonRect(i);
      ImGui::SetCursorPos(ImVec2(float(r.x), float(r.y)));
      if (ImGui::Button(model.buttonLabel(i).c_str(), ImVec2(float(r.width), float(r.height)))) chosen = i;
      if (i == 0 && firstFrame) ImGui::SetItemDefaultFocus();
      if (ImGui::IsItemFocused()) focused = i;
    }
    DialogRect box = model.checkBoxRect();
    float boxHeight = ImGui::GetFrameHeight();
    // Centres the box in its row: a 19-pixel widget in the 25-pixel row starts 3 pixels down.
    ImGui::SetCursorPos(ImVec2(float(box.x), float(box.y) + (float(box.height) - boxHeight) * 0.5f));
    ImGui::Checkbox(model.checkBoxLabel(), &model.windowed);
    bool boxFocused = ImGui::IsItemFocused();
    ImGui::End();
    firstFrame = false;
    // Enter chooses the focused mode (the first when nothing has the focus)
    // and toggles the box when it has; Space works through ImGui's own
    // navigation.
    if (enter && chosen < 0) {
      if (boxFocused)
        model.windowed = !model.windowed;
      else
        chosen = focused >= 0 ? focused : 0;
    }
    // The loop ends only after this frame is drawn, so each ImGui::NewFrame gets its Render.
    if (chosen >= 0) result = DialogResult::Chosen;

    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(d.window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(d.window);
  }
  if (result != DialogResult::Chosen) return false;
  choice = model.choose(chosen);
  return true;
}

}  // namespace valcor
