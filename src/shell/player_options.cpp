/*
 * Turns the player's flags into a PlayerOptions and derives from it what the run needs.
 * addPlayerFlags binds each flag to a field, so the fields hold the user's values only after the
 * command has been parsed. choiceFromFlags then settles the window from --mode, or returns false
 * so that the setup dialog has to ask. The same mode parser serves the flag's check and the later
 * conversion, so both accept the same texts.
 */
#include "shell/player_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>

#include "tools/command_line.h"

namespace valcor {

namespace {

// Reads text[begin, end) as one side of a mode. Blanks are trimmed at both ends first because
// from_chars skips none; it must then stop exactly at the end, so "720p" fails, and a number too
// large for int32_t fails through ec.
bool parseSide(const std::string& text, size_t begin, size_t end, int32_t& value) {
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin == end) return false;
  auto [stop, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  return ec == std::errc() && stop == text.data() + end && value >= 16 && value <= 16384;
}

}  // namespace

bool parseModeText(const std::string& text, int32_t& width, int32_t& height) {
  size_t x = text.find_first_of("xX");
  // A second x is refused here, so "1x2x3" never reaches parseSide. For "1280 x 720" x is 5, and
  // the sides are [0, 5) and [6, 10).
  if (x == std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos) return false;
  int32_t w = 0, h = 0;
  if (!parseSide(text, 0, x, w) || !parseSide(text, x + 1, text.size(), h)) return false;
  // Written only once both sides are valid, so a failed parse leaves the caller's values alone.
  width = w;
  height = h;
  return true;
}

void addPlayerFlags(CLI::App& command, PlayerOptions& options) {
  command.add_option("FILE", options.file,
                     "project block or source to play (default: the production built into the program)");
  // The limits given to sizeOption only word its message; parseSide enforces them, so change both
  // together.
  command
      .add_option("--mode", options.mode, "back-buffer size WxH, e.g. 1280x720; skips the setup dialog (default: ask)")
      ->check(sizeOption(parseModeText, 16, 16384));
  auto* windowed = command.add_flag("--windowed", options.windowed,
                                    "play in a window (default with --mode; the dialog's box starts ticked)");
  command.add_flag("--fullscreen", options.fullscreen, "cover the desktop, without changing its mode (default: off)")
      ->excludes(windowed);
  command.add_flag("--no-vsync", options.noVsync, "do not wait for the vertical blank (default: vertical sync on)");
  command.add_option("--fps", options.fps, "frame cap in frames per second (default: 30)")
      ->check(wholeNumberOption(1, MaximumFrameRate));
  command.add_option("--from", options.from, "start at T seconds, sound too (default: 0)")
      ->check(numberOption(0.0, 86400.0, "a time in seconds"));
  command.add_flag("--loop", options.loop, "start again at the end instead of quitting (default: off)");
  command.add_flag("--no-sound", options.noSound, "play without opening a sound device (default: sound on)");
  command.add_option("--audio-device", options.audioDevice,
                     "sound device by name, see --list-audio-devices (default: the system's default)");
  command.add_flag("--list-audio-devices", options.listAudioDevices, "print the sound devices and exit");
  command.add_flag("--list-modes", options.listModes, "print the display modes the dialog offers and exit");
  command.add_flag("--stats", options.stats, "show the statistics overlay from the start (Tab toggles it)");
  command.add_flag("--inspect", options.inspect,
                   "show the inspector from the start: the graph, parameters, preview and timeline over the "
                   "production (I toggles it; default: off)");
  command.add_flag("--watch", options.watch,
                   "FILE is a project source: compile and reload it while playing, at the same time, whenever one of "
                   "its files is saved; the end of the timeline pauses instead of quitting (default: off)");
}

bool choiceFromFlags(const PlayerOptions& options, SetupChoice& choice) {
  if (options.mode.empty()) return false;
  int32_t w = 0, h = 0;
  // The option's check has already refused a bad mode during parsing; options filled in another
  // way still leave the choice untouched here.
  if (!parseModeText(options.mode, w, h)) return false;
  choice.width = w;
  choice.height = h;
  choice.fullscreen = options.fullscreen;
  return true;
}

bool dialogStartsWindowed(const PlayerOptions& options) { return options.windowed; }

float frameInterval(int32_t fps) {
  // Clamping to 1 ... MaximumFrameRate keeps the division away from zero: 0 gives 1 second, 5000
  // gives 0.001.
  if (fps < 1) fps = 1;
  if (fps > MaximumFrameRate) fps = MaximumFrameRate;
  return float(1.0 / double(fps));
}

}  // namespace valcor
