// The player's command line: `valcor [play] [FILE] [flags]`, parsed into the
// options of one run and, from them, the setup choice when the flags settle it.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace valcor {

// What the setup dialog (or --mode) decides: the back-buffer size and
// whether the window covers the desktop.
struct SetupChoice {
  int32_t width = 800;
  int32_t height = 600;
  bool fullscreen = false;
};

struct PlayerOptions {
  std::string file;  // empty: the embedded production
  std::string mode;  // "WxH"; empty: ask in the setup dialog
  bool windowed = false;
  bool fullscreen = false;
  bool noVsync = false;
  int32_t fps = 30;
  double from = 0.0;
  bool loop = false;
  bool noSound = false;
  std::string audioDevice;
  bool listAudioDevices = false;
  bool listModes = false;
  bool stats = false;
  // Reload the project source when one of its files is saved.
  bool watch = false;
  // Open the inspector over the production from the start.
  bool inspect = false;
};

inline constexpr int32_t MaximumFrameRate = 1000;

// "1280x720" (also with 'X' or spaces around the x) into width and height,
// each 16 ... 16384; false otherwise.
bool parseModeText(const std::string& text, int32_t& width, int32_t& height);

// Adds the player's flags, each with its default in the help text.
void addPlayerFlags(CLI::App& command, PlayerOptions& options);

// True when the flags alone settle the choice (--mode given), so that the
// setup dialog is skipped; `choice` is then filled. --mode without
// --fullscreen opens a window.
bool choiceFromFlags(const PlayerOptions& options, SetupChoice& choice);
// Whether the dialog's "Windowed" box starts ticked.
bool dialogStartsWindowed(const PlayerOptions& options);

// The shortest wait between frames, in seconds, as the single-precision
// constant the loop compares against: 1 / 30 gives 0.033333335.
float frameInterval(int32_t fps);

}  // namespace valcor
