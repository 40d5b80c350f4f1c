// One production from its project block to its frames, the way the player
// and the offline renderer both run it: load, the window title, generation
// of everything with a loading frame every 20 executed operators, then one
// evaluation and one timeline playback per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/frame_stepper.h"

namespace valcor {

class RenderContext;
class SequencerOperator;

inline constexpr int32_t LoadingFrameEvery = 20;

// What generation reports to. `progress` sees every executed operator;
// `loadingFrame` every 20th, with the loading time done / total.
class LoadingObserver {
 public:
  virtual ~LoadingObserver() = default;
  virtual void progress(int32_t done, int32_t total) { (void)done, (void)total; }
  virtual void loadingFrame(float loadingTime) { (void)loadingTime; }
};

// The ProgressCallback handed to the generating evaluation; its user data is
// a LoadingObserver (or null).
void reportLoadingProgress(RenderContext* context, int32_t done, int32_t total, void* observer);

class Production {
 public:
  Production() = default;
  Production(const Production&) = delete;
  Production& operator=(const Production&) = delete;
  // Destroys the whole operator graph.
  ~Production();

  // Loads a block (the loader checks it as outside input); false with the
  // loader's one-line reason in `error`. Warnings the load survived are
  // appended to `warnings`.
  bool load(const uint8_t* block, size_t length, std::string& error, std::vector<std::string>& warnings);
  bool loadFile(const std::string& path, std::string& error, std::vector<std::string>& warnings);

  SequencerOperator* root() const { return rootSequencer; }
  // The root's name, the window title.
  std::string title() const;

  // Generates all content once: the loading sequence at time 0, then the
  // whole graph, reporting to `observer`.
  void generate(RenderContext* context, LoadingObserver* observer);
  // One loading frame at loading time x: the loading sequence evaluated and
  // played at x, or a black frame without one. The caller brackets it with
  // the device's beginFrame / endFrame.
  void drawLoadingFrame(RenderContext* context, float x);
  // Evaluates the graph at t and plays the root's timeline into the back
  // buffer; true once t is past the timeline's end.
  bool drawFrame(RenderContext* context, float t);
  // The end of the root's timeline in seconds.
  float endTime() const;

  // Plays along a frame grid from frame 0, right after generate(): every
  // later frame of the grid comes from this stepper. Replaces an earlier
  // one (and its snapshots).
  FrameStepper& startStepping(RenderContext* context, FrameGrid grid, SnapshotPolicy policy = {});
  // Null before startStepping.
  FrameStepper* stepper() const { return frameStepper.get(); }

 private:
  std::unique_ptr<FrameStepper> frameStepper;
  SequencerOperator* rootSequencer = nullptr;
  SequencerOperator* loading = nullptr;
};

}  // namespace valcor
