// `valcor` / `valcor play [FILE]`: the player. Start-up, the setup dialog,
// generation with loading frames, the paced main loop with sound, shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/player_options.h"
#include "tools/commands.h"

namespace valcor {

class FrameStepper;
class Production;
class RenderContext;

// Going to a frame that takes longer than this shows a progress line.
inline constexpr double SeekProgressDelay = 0.3;

// The player's pictures. Frame n of the production's grid at the player's
// rate shows from n / fps on; the frames the clock skipped, or those between
// a seek's nearest snapshot and its target, are advanced without drawing. So
// whatever way the player reached a time, it shows the picture `valcor
// render` makes of that frame.
class PlayerFrames {
 public:
  PlayerFrames(Production& production, RenderContext* context, int32_t fps);

  // Draws the frame showing at clock time t into the back buffer (the caller
  // brackets it with the device's beginFrame / endFrame); true once the frame
  // is at or past the timeline's end time. The frame already in the back
  // buffer is not drawn again.
  bool render(float t);
  // The frame the back buffer holds, or -1.
  int64_t shownFrame() const { return shown; }
  // The graph was edited: the next render draws its frame again.
  void invalidate() { shown = -1; }
  // The production's stepper, made on the first render after a generation.
  FrameStepper* stepper() const;

  // Hears a line to show now and again (at most every lineInterval seconds)
  // while going to a frame has taken longer than progressDelay.
  std::function<void(const std::string&)> progress;
  double progressDelay = SeekProgressDelay;
  double lineInterval = 0.1;

 private:
  Production& production;
  RenderContext* context;
  int32_t fps;
  int64_t shown = -1;
  bool shownFinished = false;
  int32_t shownWidth = 0, shownHeight = 0;
};

// What --version prints.
inline const char* versionText() { return "valcor 3.0.0"; }

// Exit codes: 0 for a normal end, Escape, the close box and a cancelled
// dialog; 1 when something fails (no display, the device, the project).
int runPlayer(const PlayerOptions& options);

// Adds `play`, which is also what runs when no subcommand is named.
void addPlayCommand(CLI::App& app, std::vector<Command>& commands);

// Inserts "play" after the program's own options when nothing follows them,
// or when the next argument is one of play's options or an existing file, so
// that `valcor`, `valcor FILE` and `valcor --windowed` all play; anything
// else (a misspelt subcommand) is left for the parser to report. Returns the
// arguments to parse.
std::vector<const char*> playByDefault(int argc, char** argv, const CLI::App& app);

}  // namespace valcor
