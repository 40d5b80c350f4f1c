// Playback along a fixed frame grid, with or without drawing.
//
// Frame n of a run at F frames per second shows the time n / F and follows
// from the state frame n - 1 left. Advancing a frame evaluates the graph on
// the CPU (which steps fluids and stateful expressions) and updates the
// particle systems of every scene the timeline would render at that time,
// exactly as drawing it does, but runs no GPU pass; drawing a frame does the
// same and then plays the timeline into the back buffer with the updates
// held. So a frame reached by advancing from 0 and drawing once is the frame
// a run that drew everything shows.
//
// Snapshots of the state (see state_snapshot.h) are kept every interval of
// frames as the stepper passes them, within a memory limit: when the limit
// is reached, every other snapshot goes and the interval doubles. Going to a
// frame starts from the nearest snapshot at or before it (or from where the
// stepper is, when that is nearer), so it costs at most one interval of
// advancing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "sequencer/state_snapshot.h"

namespace valcor {

class RenderContext;
class SequencerOperator;

// Frames per second as an exact fraction.
struct FrameGrid {
  int64_t numerator = 30;
  int64_t denominator = 1;

  // n x denominator / numerator in one division, as a float time.
  float timeOf(int64_t n) const;
  // The first frame whose time is t or later, and the last one whose time is
  // t or earlier; a time within rounding of a frame's counts as that frame's
  // (1.3 s at 10 fps is frame 13). 0 for t <= 0. t at most about 1e9 s.
  int64_t frameAtOrAfter(double t) const;
  int64_t frameAtOrBefore(double t) const;
};

struct SnapshotPolicy {
  // Frames between snapshots; 0 for one second of frames.
  int64_t interval = 0;
  // Most bytes all snapshots together hold (the first one always stays).
  uint64_t memoryLimit = uint64_t(512) << 20;
  // False keeps only the snapshot of frame 0.
  bool enabled = true;
};

class FrameStepper {
 public:
  // `root` has been generated (its full evaluation at time 0 done); the
  // stepper stands before frame 0 and takes its snapshot. Frame 0 starts
  // from a fixed generator state, whatever loading and generation drew.
  FrameStepper(SequencerOperator* root, RenderContext* context, FrameGrid grid, SnapshotPolicy policy = {});
  FrameStepper(const FrameStepper&) = delete;
  FrameStepper& operator=(const FrameStepper&) = delete;

  // The frame the next advance or draw makes.
  int64_t position() const { return next; }
  const FrameGrid& grid() const { return frameGrid; }

  // Makes frame position() without drawing and moves past it.
  void advance();
  // Makes frame position(), draws it into the back buffer (the caller
  // brackets it with the device's beginFrame / endFrame) and moves past it;
  // true once the frame is past the timeline's end.
  bool draw();
  // Stands before frame n: from the nearest snapshot or the current
  // position, advancing without drawing. `progress` (may be empty) hears
  // (frames done, frames to do) after each advanced frame.
  void seek(int64_t n, const std::function<void(int64_t, int64_t)>& progress = {});
  // seek(n), then draw().
  bool drawFrame(int64_t n);

  // Frames seek(n) would advance from where the stepper stands now.
  int64_t framesToReach(int64_t n) const;
  size_t snapshotCount() const { return snapshots.size(); }
  uint64_t snapshotBytes() const { return heldBytes; }
  int64_t snapshotInterval() const { return interval; }

 private:
  // Evaluates frame `next` and updates the scenes of its timeline.
  void evaluateFrame(float t);
  void keepSnapshot();
  // The snapshot at or before n, or null.
  const StateSnapshot* nearestSnapshot(int64_t n, int64_t& at) const;

  SequencerOperator* root;
  RenderContext* context;
  FrameGrid frameGrid;
  SnapshotPolicy policy;
  int64_t interval;
  int64_t next = 0;
  // The picture's generator, carried between frames; other users of this
  // thread's generator (generation, the song) do not disturb it.
  uint32_t generator;
  std::map<int64_t, StateSnapshot> snapshots;
  uint64_t heldBytes = 0;
};

// Updates the particle systems of every scene the root's timeline renders
// at time t, in drawing order and at each item's local time.
void updateTimelineScenes(SequencerOperator* root, float t);

}  // namespace valcor
