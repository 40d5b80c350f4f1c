#include "shell/main_loop.h"

#include <cmath>

namespace valcor {

TickPlaybackClock::TickPlaybackClock(TickSource& source, float start)
    : ticks(source), originTicks(source.milliseconds()), originTime(start > 0.0f ? start : 0.0f) {}

float TickPlaybackClock::time() {
  if (paused) return float(originTime);
  return float(originTime + double(ticks.milliseconds() - originTicks) * 0.001);
}

void TickPlaybackClock::setPaused(bool pause) {
  if (pause == paused) return;
  originTime = time();
  originTicks = ticks.milliseconds();
  paused = pause;
}

void TickPlaybackClock::seek(float t) {
  originTime = t > 0.0f ? t : 0.0f;
  originTicks = ticks.milliseconds();
}

MainLoop::MainLoop(PlayerHost& h, PlaybackClock& c, TickSource& t, LoopSettings s, FrameWatcher* w)
    : host(h), clock(c), ticks(t), settings(s), watcher(w), startTicks(t.milliseconds()) {
  // The first frame comes at once, at the clock's start.
  redraw = true;
}

LoopOutcome MainLoop::run() {
  while (step()) {
  }
  return outcome;
}

void MainLoop::seekTo(float time) {
  clock.seek(time);
  // The end's own pause is no choice of the user's: a seek out of it plays.
  if (pausedAtEnd) {
    pausedAtEnd = false;
    clock.setPaused(false);
  }
}

void MainLoop::handleKey(PlayerKey key) {
  switch (key) {
    case PlayerKey::Pause:
      pausedAtEnd = false;
      clock.setPaused(!clock.isPaused());
      break;
    case PlayerKey::SeekBack:
      seekTo(clock.time() - settings.seekStep);
      break;
    case PlayerKey::SeekForward:
      seekTo(clock.time() + settings.seekStep);
      break;
    case PlayerKey::Restart:
      seekTo(0.0f);
      break;
    case PlayerKey::Fullscreen:
      host.toggleFullscreen();
      break;
    case PlayerKey::Overlay:
      settings.overlay = !settings.overlay;
      break;
    case PlayerKey::Inspector:
      host.toggleInspector();
      break;
    case PlayerKey::Redraw:
    case PlayerKey::SeekTo:
      break;
    case PlayerKey::None:
      return;
  }
  redraw = true;
}

void MainLoop::renderDue(float t) {
  if (!host.beginFrame()) return;
  int64_t begin = ticks.milliseconds();
  bool finished = host.renderFrame(t);
  figures.time = t;
  figures.paused = clock.isPaused();
  if (settings.overlay) host.drawOverlay(figures);
  if (!shownNotice.empty())
    host.drawNotice(shownNotice);
  else if (!settings.startNotice.empty() && begin - startTicks < settings.noticeMilliseconds)
    host.drawNotice(settings.startNotice);
  host.endFrame();
  int64_t end = ticks.milliseconds();
  outcome.framesRendered += 1;
  lastFrameTime = t;
  if (!finished) lastFrameInside = t;
  redraw = false;

  figures.frameMilliseconds = float(end - begin);
  if (fpsWindowStart < 0) fpsWindowStart = end;
  fpsFrames += 1;
  if (end - fpsWindowStart >= 500) {
    figures.framesPerSecond = float(double(fpsFrames) * 1000.0 / double(end - fpsWindowStart));
    fpsFrames = 0;
    fpsWindowStart = end;
  }

  if (finished && !clock.isPaused()) {
    if (settings.loop) {
      clock.seek(0.0f);
      redraw = true;
    } else if (settings.holdAtEnd) {
      // Back to the last frame inside the timeline, so that its picture
      // stays rather than the empty one after the end.
      clock.setPaused(true);
      clock.seek(lastFrameInside);
      pausedAtEnd = true;
      redraw = true;
    } else {
      outcome.finished = true;
      done = true;
    }
  }
}

void MainLoop::pollWatcher(float t) {
  if (watcher->poll(t)) {
    // The reload took a while: carry on from where it began.
    clock.seek(t);
    redraw = true;
  }
  if (watcher->notice() != shownNotice) {
    shownNotice = watcher->notice();
    redraw = true;
  }
}

bool MainLoop::step() {
  if (done) return false;
  PlayerEvent event = host.pumpEvent();
  if (event.kind == PlayerEvent::Quit) return false;
  if (event.kind == PlayerEvent::Event) {
    if (event.key == PlayerKey::SeekTo) seekTo(event.seekTime);
    handleKey(event.key);
    return true;
  }
  float t = clock.time();
  bool due = redraw || t - lastFrameTime > settings.frameInterval;
  // Paused, nothing is due: the files are still looked at between waits.
  if (watcher != nullptr && (due || clock.isPaused())) {
    pollWatcher(t);
    due = due || redraw;
    t = clock.time();
  }
  if (due) {
    renderDue(t);
    return !done;
  }
  // Nothing to do before the next frame time (or, paused, before the next
  // event): sleep in the event wait.
  int32_t wait = 100;
  if (!clock.isPaused()) {
    double left = double(lastFrameTime) + double(settings.frameInterval) - double(t);
    wait = int32_t(std::ceil(left * 1000.0));
    if (wait < 1) wait = 1;
    if (wait > 100) wait = 100;
  }
  host.waitForEvent(wait);
  return true;
}

}  // namespace valcor
