// The paced main loop of the player, apart from any device: one event per
// iteration; when none is waiting and more than one frame interval of the
// playback clock has passed since the last frame, one frame. Between frames
// it waits for the next event or the next frame time instead of spinning.
#pragma once

#include <cstdint>
#include <string>

namespace valcor {

// Inspector toggles the inspector; Redraw asks for the frame to be drawn
// again (its widgets changed); SeekTo goes to the event's time.
enum class PlayerKey { None, Pause, SeekBack, SeekForward, Restart, Fullscreen, Overlay, Inspector, Redraw, SeekTo };

// What one pump of the event queue gave: nothing waiting, an event (a key
// the player handles, or anything else), or the quit message.
struct PlayerEvent {
  enum Kind { NoEvent, Event, Quit } kind = NoEvent;
  PlayerKey key = PlayerKey::None;
  float seekTime = 0.0f;
};

// Milliseconds since an arbitrary start, monotonic.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual int64_t milliseconds() = 0;
};

// The time the picture shows, in seconds: runs, pauses and seeks.
class PlaybackClock {
 public:
  virtual ~PlaybackClock() = default;
  virtual float time() = 0;
  virtual void setPaused(bool paused) = 0;
  virtual bool isPaused() const = 0;
  // Moves to `time` (not below 0), keeping the paused state.
  virtual void seek(float time) = 0;
};

// The millisecond clock: playback time = start + elapsed ticks x 0.001.
class TickPlaybackClock : public PlaybackClock {
 public:
  TickPlaybackClock(TickSource& ticks, float start);
  float time() override;
  void setPaused(bool paused) override;
  bool isPaused() const override { return paused; }
  void seek(float time) override;

 private:
  TickSource& ticks;
  int64_t originTicks;
  double originTime;
  bool paused = false;
};

struct FrameFigures {
  float time = 0.0f;
  float framesPerSecond = 0.0f;
  float frameMilliseconds = 0.0f;
  bool paused = false;
};

// The device side of the loop.
class PlayerHost {
 public:
  virtual ~PlayerHost() = default;
  virtual PlayerEvent pumpEvent() = 0;
  // Returns when an event is waiting or after `milliseconds`.
  virtual void waitForEvent(int32_t milliseconds) = 0;
  // False skips the frame (a lost device).
  virtual bool beginFrame() = 0;
  // Evaluates and draws the frame at `time`; true once the timeline is over.
  virtual bool renderFrame(float time) = 0;
  virtual void drawOverlay(const FrameFigures& figures) { (void)figures; }
  // One line shown over the frame (the error of a live reload).
  virtual void drawNotice(const std::string& line) { (void)line; }
  virtual void endFrame() = 0;
  virtual void toggleFullscreen() {}
  virtual void toggleInspector() {}
};

// What the loop asks, before each frame and between waits while paused,
// whether the production changed under it (the live reload of --watch).
class FrameWatcher {
 public:
  virtual ~FrameWatcher() = default;
  // True when the production was replaced: the loop then goes on from
  // `time` (the clock, and with it the sound, is brought back there) and
  // draws at once.
  virtual bool poll(float time) = 0;
  // The line to show over every frame; empty for none.
  virtual const std::string& notice() const = 0;
};

struct LoopSettings {
  float frameInterval = 0.033333335f;
  bool loop = false;
  bool overlay = false;
  float seekStep = 5.0f;
  // At the end of the timeline, pause on its last frame instead of ending
  // the run (without `loop`): what --watch does, so that editing the end of
  // a production does not close the window. A seek from there plays on.
  bool holdAtEnd = false;
  // A line over the frames of the run's first noticeMilliseconds (the sound
  // device that did not open); a watcher's notice comes first.
  std::string startNotice;
  int64_t noticeMilliseconds = 5000;
};

struct LoopOutcome {
  int64_t framesRendered = 0;
  // True when the timeline ended (rather than the quit message).
  bool finished = false;
};

class MainLoop {
 public:
  MainLoop(PlayerHost& host, PlaybackClock& clock, TickSource& ticks, LoopSettings settings,
           FrameWatcher* watcher = nullptr);
  LoopOutcome run();

  // One iteration: false when the loop ends.
  bool step();
  bool overlayShown() const { return settings.overlay; }

 private:
  void handleKey(PlayerKey key);
  // Seeks the clock; out of the pause at the end, playing goes on.
  void seekTo(float time);
  void renderDue(float time);
  void pollWatcher(float time);

  PlayerHost& host;
  PlaybackClock& clock;
  TickSource& ticks;
  LoopSettings settings;
  FrameWatcher* watcher;
  std::string shownNotice;
  int64_t startTicks = 0;
  LoopOutcome outcome;
  float lastFrameTime = 0.0f;
  // The time of the last frame before the end of the timeline.
  float lastFrameInside = 0.0f;
  // A seek, a pause or an overlay change shows at once, whatever the pace.
  bool redraw = false;
  bool done = false;
  // Paused by reaching the end with holdAtEnd, not by the user.
  bool pausedAtEnd = false;
  int64_t fpsWindowStart = -1;
  int32_t fpsFrames = 0;
  FrameFigures figures;
};

}  // namespace valcor
