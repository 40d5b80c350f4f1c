#include "shell/player.h"

#include <CLI/CLI.hpp>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "effects/gpu_session.h"
#include "gfx/gl_device.h"
#include "render/render_context.h"
#include "runtime/runtime.h"
#include "tools/project_file.h"
#include "shell/error_box.h"
#include "shell/inspector.h"
#include "shell/live_reload.h"
#include "shell/main_loop.h"
#include "shell/overlay.h"
#include "shell/setup_dialog.h"
#include "shell/sound_clock.h"
#include "shell/stop_signals.h"
#include "tools/command_line.h"
#include "tools/dump.h"
#include "tools/embedded_project.h"
#include "tools/production.h"
#include "tools/progress_bar.h"


namespace valcor {

namespace {

class SteadyTicks : public TickSource {
 public:
  int64_t milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

PlayerKey keyOf(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN) return PlayerKey::None;
  switch (event.key.keysym.sym) {
    case SDLK_SPACE:
      return PlayerKey::Pause;
    case SDLK_LEFT:
      return PlayerKey::SeekBack;
    case SDLK_RIGHT:
      return PlayerKey::SeekForward;
    case SDLK_HOME:
      return PlayerKey::Restart;
    case SDLK_f:
      return PlayerKey::Fullscreen;
    case SDLK_TAB:
      return PlayerKey::Overlay;
    case SDLK_i:
      return PlayerKey::Inspector;
    default:
      return PlayerKey::None;
  }
}

// The window side of the loop: events, frames and the overlay on the device.
class DeviceHost : public PlayerHost {
 public:
  DeviceHost(GlGraphicsDevice& d, Production& p, RenderContext* c, int32_t fps, std::string source, bool inspect)
      : device(d), context(c), frames(p, c, fps), inspector(p, std::move(source)) {
    if (inspect) inspector.toggle();
    inspector.attachRenderer(c);
    device.setPresentHook(&DeviceHost::present, this);
    // The last picture with the line over it, while a seek steps.
    frames.progress = [this](const std::string& line) {
      noticeText = line;
      if (device.beginFrame()) device.endFrame();
      noticeText.clear();
    };
  }
  ~DeviceHost() override { device.setPresentHook(nullptr, nullptr); }

  PlayerEvent pumpEvent() override {
    // A close while a reload generated content ends the run now, as does
    // SIGTERM or SIGINT.
    if (quitRequested || stopRequested()) return {PlayerEvent::Quit, PlayerKey::None};
    int32_t status = NoMessage;
    device.pumpMessages(status);
    if (status == QuitMessage) return {PlayerEvent::Quit, PlayerKey::None};
    if (status == NoMessage) {
      // What the inspector asked for while drawing: a seek, or the frame
      // drawn again after an edit.
      if (float t = inspector.takeSeek(); t >= 0.0f) return {PlayerEvent::Event, PlayerKey::SeekTo, t};
      if (inspector.takeEdited()) {
        frames.invalidate();
        return {PlayerEvent::Event, PlayerKey::Redraw};
      }
      return {PlayerEvent::NoEvent, PlayerKey::None};
    }
    // The widgets come first while the inspector is open.
    if (inspector.handleEvent(device.lastEvent())) return {PlayerEvent::Event, PlayerKey::Redraw};
    PlayerKey key = keyOf(device.lastEvent());
    // Pointer moves over the open inspector update its widgets.
    if (key == PlayerKey::None && inspector.shown() && device.lastEvent().type == SDL_MOUSEMOTION)
      key = PlayerKey::Redraw;
    return {PlayerEvent::Event, key};
  }
  void waitForEvent(int32_t milliseconds) override { device.waitForEvent(milliseconds); }
  bool beginFrame() override { return device.beginFrame(); }
  bool renderFrame(float time) override {
    shownTime = time;
    bool finished = frames.render(time);
    inspector.frameShown(time);
    return finished;
  }
  void drawOverlay(const FrameFigures& figures) override {
    overlayText = overlayLines(figures, passFigures());
    if (const FrameStepper* stepper = frames.stepper())
      overlayText.push_back(snapshotLine("picture", stepper->snapshotCount(), stepper->snapshotBytes()));
    Synthesizer& synthesizer = programSynthesizer();
    overlayText.push_back(snapshotLine("sound", synthesizer.snapshotCount(), synthesizer.snapshotBytes()));
    overlayPending = true;
  }
  void drawNotice(const std::string& line) override { noticeText = line; }
  void endFrame() override {
    device.endFrame();
    overlayPending = false;
    noticeText.clear();
  }
  void toggleFullscreen() override { device.setFullscreen(!device.isFullscreen()); }
  void toggleInspector() override { inspector.toggle(); }
  void attachClock(RateClock* clock) { inspector.attachClock(clock); }
  void graphReplaced() { inspector.graphReplaced(); }

 private:
  static void present(void* self, int32_t width, int32_t height) {
    DeviceHost* host = static_cast<DeviceHost*>(self);
    if (host->overlayPending || !host->noticeText.empty())
      host->overlay.draw(width, height, host->overlayPending ? host->overlayText : std::vector<std::string>{},
                         host->noticeText);
    if (host->inspector.shown()) host->inspector.draw(width, height, host->shownTime, host->passFigures());
  }

  // The renderer's pass times of the last timed frame.
  std::vector<PassFigure> passFigures() const {
    std::vector<PassFigure> figures;
    if (context == nullptr) return figures;
    const PassTimes& times = context->passTimes();
    for (int32_t i = 0; i < times.count && i < maxTimedPasses; ++i)
      figures.push_back({times.names[i] != nullptr ? times.names[i] : "?", times.cpuMs[i], times.gpuMs[i]});
    return figures;
  }

  GlGraphicsDevice& device;
  RenderContext* context;
  PlayerFrames frames;
  StatsOverlay overlay;
  Inspector inspector;
  float shownTime = 0.0f;
  std::vector<std::string> overlayText;
  bool overlayPending = false;
  std::string noticeText;

 public:
  bool quitRequested = false;
};

// Loading frames on the device, and the progress bar on the terminal.
class LoadingScreen : public LoadingObserver {
 public:
  LoadingScreen(GlGraphicsDevice& d, Production& p, RenderContext* c) : device(d), production(p), context(c) {}
  void progress(int32_t done, int32_t total) override { bar.update(done, total, std::to_string(done) + "/" + std::to_string(total) + " operators"); }
  void loadingFrame(float x) override {
    // Window events still count while content is generated: the window
    // must not look hung, and resizes reach the device.
    int32_t status = MessageDispatched;
    while (status == MessageDispatched) device.pumpMessages(status);
    // A close during generation ends the run once generation is done.
    if (status == QuitMessage || stopRequested()) quitRequested = true;
    if (quitRequested || !showFrames || !device.beginFrame()) return;
    production.drawLoadingFrame(context, x);
    device.endFrame();
  }
  ProgressBar bar{"generating"};
  bool quitRequested = false;
  // A live reload keeps the last picture in the window while it generates,
  // rather than flashing loading frames at every save.
  bool showFrames = true;

 private:
  GlGraphicsDevice& device;
  Production& production;
  RenderContext* context;
};

std::string seekLine(float target, int64_t done, int64_t total) {
  char line[96];
  std::snprintf(line, sizeof(line), "going to %s: %d %%", ProgressBar::clockText(target).c_str(),
                total > 0 ? int(done * 100 / total) : 100);
  return line;
}

// The project source FILE names, or empty for a block or the built-in
// production: the inspector's names and write-back come from it.
std::string sourceOf(const PlayerOptions& options) {
  if (options.file.empty()) return std::string();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFile(options.file, bytes, error) || holdsProjectBlock(bytes)) return std::string();
  return options.file;
}

int listAudioDevices() {
  std::vector<std::string> names = soundDeviceNames();
  if (names.empty()) std::cout << "no sound devices\n";
  for (const std::string& name : names) std::cout << name << "\n";
  return 0;
}

// --watch follows a source; a block, or the built-in production, has none.
// Returns 0 when the run can go on, else the exit code (the reason shown).
int checkWatchable(const PlayerOptions& options) {
  if (!options.watch) return 0;
  const char* problem = "--watch needs a project source to follow: give its FILE";
  if (!options.file.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(options.file, bytes, error)) {
      showError(error.c_str());
      return ExitFailure;
    }
    if (!holdsProjectBlock(bytes)) return 0;
    problem = "--watch needs a project source to follow; FILE is a project block";
  }
  std::cerr << "valcor play: " << problem << "\nRun 'valcor play --help' for usage.\n";
  return ExitUsage;
}

}  // namespace

PlayerFrames::PlayerFrames(Production& p, RenderContext* c, int32_t rate)
    : production(p), context(c), fps(rate > 0 ? rate : 30) {}

FrameStepper* PlayerFrames::stepper() const { return production.stepper(); }

bool PlayerFrames::render(float t) {
  FrameStepper* stepper = production.stepper();
  if (stepper == nullptr) {
    // Generated anew (a live reload): nothing shown is of this graph.
    stepper = &production.startStepping(context, FrameGrid{fps, 1});
    shown = -1;
  }
  const int64_t n = stepper->grid().frameAtOrBefore(double(t));
  GraphicsDevice* device = deviceOf(context);
  const int32_t width = device != nullptr ? device->width() : 0;
  const int32_t height = device != nullptr ? device->height() : 0;
  if (n == shown && width == shownWidth && height == shownHeight) return shownFinished;

  auto started = std::chrono::steady_clock::now();
  auto lastLine = started;
  const float target = stepper->grid().timeOf(n);
  stepper->seek(n, [&](int64_t done, int64_t total) {
    auto now = std::chrono::steady_clock::now();
    const bool first = lastLine == started;
    if (!progress || std::chrono::duration<double>(now - started).count() < progressDelay ||
        (!first && std::chrono::duration<double>(now - lastLine).count() < lineInterval))
      return;
    lastLine = now;
    progress(seekLine(target, done, total));
  });
  // A frame at the very end time shows no entry (each ends before it): it
  // counts as past the timeline, so that a hold at the end keeps the last
  // picture inside it rather than this empty one.
  const float end = production.endTime();
  shownFinished = stepper->draw() || (end > 0.0f && target >= end);
  shown = n;
  shownWidth = width;
  shownHeight = height;
  return shownFinished;
}

int runPlayer(const PlayerOptions& options) {
  if (options.listAudioDevices) return listAudioDevices();
  installErrorBox();
  if (int code = checkWatchable(options); code != 0) return code;
  // The processor check shows its own message.
  if (!cpuSupportsSimd()) return 1;

  // A missing project file fails before any window opens.
  std::vector<uint8_t> fileBlock;
  std::unique_ptr<LiveReload> live;
  if (options.watch) live = std::make_unique<LiveReload>(options.file, std::cerr);
  if (!options.file.empty()) {
    std::ostringstream messages;
    bool read = live != nullptr ? live->compile(fileBlock, messages) : readProjectBlock(options.file, fileBlock, messages);
    // Warnings of the source stay on the terminal.
    if (read) std::cerr << messages.str();
    if (!read) {
      std::string error = readErrorText(messages.str());
      showError(error.c_str());
      return 1;
    }
  }
  // A sound device asked for by name must be there: playing silently
  // instead would hide the mistake.
  if (!options.noSound && !options.audioDevice.empty()) {
    std::vector<std::string> names = soundDeviceNames();
    if (std::find(names.begin(), names.end(), options.audioDevice) == names.end()) {
      std::string message = "no sound device \"" + options.audioDevice + "\" (valcor --list-audio-devices lists them)";
      showError(message.c_str());
      return 1;
    }
  }
  if (!displayAvailable()) {
    std::cerr << NoDisplayMessage << "\n";
    return 1;
  }

  installStopSignals();
  GpuSession session(GlBackend::Window);
  GlGraphicsDevice& device = session.device();
  if (!device.init()) return 1;

  if (options.listModes) {
    for (const DisplayMode& m : deviceModes(device)) std::cout << m.width << "x" << m.height << "\n";
    return 0;
  }
  SetupChoice choice;
  if (!choiceFromFlags(options, choice) && !showSetupDialog(choice, device, dialogStartsWindowed(options))) return 0;
  if (!device.open(choice.width, choice.height, 0, choice.fullscreen, !options.noVsync, 0, nullptr)) return 1;

  if (!session.prepare()) {
    showError("the shader table does not compile");
    return 1;
  }
  RenderContext* context = session.context();
  auto production = std::make_unique<Production>();
  std::string error;
  std::vector<std::string> warnings;
  EmbeddedBlock embedded = embeddedProject();
  bool loaded = options.file.empty() ? production->load(embedded.bytes, embedded.length, error, warnings)
                                     : production->load(fileBlock.data(), fileBlock.size(), error, warnings);
  for (const std::string& w : warnings) std::cerr << "valcor: warning: " << w << "\n";
  int code = 0;
  Synthesizer& synthesizer = programSynthesizer();
  if (!loaded) {
    std::string message = (options.file.empty() ? std::string("the built-in production") : options.file) + ": " + error;
    showError(message.c_str());
    code = 1;
  } else {
    device.setTitle(production->title().c_str());
    bool quit = false;
    {
      LoadingScreen loading(device, *production, context);
      production->generate(context, &loading);
      quit = loading.quitRequested;
    }
    // A source followed live may gain a song later: its sound device opens
    // at once.
    bool sound = !quit && !options.noSound && (synthesizer.currentSong() != nullptr || live != nullptr) &&
                 startSoundPlayback(options.audioDevice.empty() ? nullptr : options.audioDevice.c_str());
    SteadyTicks ticks;
    SongFollowingClock clock(synthesizer, sound ? programSoundOutput() : nullptr, ticks, float(options.from));

    DeviceHost host(device, *production, context, options.fps, sourceOf(options), options.inspect);
    LoopSettings settings;
    settings.frameInterval = frameInterval(options.fps);
    settings.loop = options.loop;
    settings.overlay = options.stats;
    settings.holdAtEnd = live != nullptr;
    if (!sound && soundPlaybackFailure() != nullptr) settings.startNotice = soundPlaybackFailure();
    if (live != nullptr)
      live->attach(*production, [&](Production& p) {
        host.graphReplaced();
        LoadingScreen loading(device, p, context);
        loading.showFrames = false;
        p.generate(context, &loading);
        if (loading.quitRequested) host.quitRequested = true;
        device.setTitle(p.title().c_str());
      });
    // The inspector's timeline sets the playback rate through this clock.
    RateClock rated(clock, ticks);
    host.attachClock(&rated);
    if (!quit) MainLoop(host, rated, ticks, settings, live.get()).run();
  }

  // Shutdown in order: the song stops, then the session's render context
  // and caches, the synthesizer and its output, the graph, and last the
  // device.
  synthesizer.stop();
  session.close([&] {
    shutDownSynthesizer();
    production.reset();
  });
  // Stopped by a signal: the shell's convention for the exit status.
  if (stopRequested()) code = 128 + stopSignal();
  return code;
}

void addPlayCommand(CLI::App& app, std::vector<Command>& commands) {
  auto options = std::make_shared<PlayerOptions>();
  CLI::App* play = app.add_subcommand(
      "play", "Play a production in a window with sound (the default command; without FILE the built-in one)");
  addPlayerFlags(*play, *options);
  commands.push_back(Command{play, [options] { return runPlayer(*options); }});
}

std::vector<const char*> playByDefault(int argc, char** argv, const CLI::App& app) {
  std::vector<const char*> args(argv, argv + argc);
  // Options of the program itself (--memory-budget SIZE) may come first.
  int at = 1;
  while (at < argc) {
    std::string word = argv[at];
    std::string name = word.substr(0, word.find('='));
    const CLI::Option* global = app.get_option_no_throw(name);
    if (global == nullptr || name == "-h" || name == "--help" || name == "--version") break;
    at += (word.find('=') == std::string::npos && global->get_expected_min() > 0) ? 2 : 1;
  }
  if (at < argc) {
    std::string first = argv[at];
    if (first == "-h" || first == "--help" || first == "--version") return args;
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->check_name(first)) return args;
    // A word that is neither a play option nor a file (a path, or a name that
    // exists) is left for the parser to report as an unknown subcommand.
    const CLI::App* play = nullptr;
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == "play") play = sub;
    bool playsIt = false;
    if (first.size() > 1 && first[0] == '-')
      playsIt = play != nullptr && play->get_option_no_throw(first.substr(0, first.find('='))) != nullptr;
    else
      playsIt = first.find_first_of("./") != std::string::npos || std::filesystem::exists(first);
    if (!playsIt) return args;
  }
  args.insert(args.begin() + std::min(at, argc), "play");
  return args;
}

}  // namespace valcor
