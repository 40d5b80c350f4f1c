/*
 * Carries a project from its block to played frames. Loading fills the operator graph and keeps a
 * raw pointer to its root sequencer, generation evaluates that graph once in full, and each later
 * frame is one evaluation followed by one timeline playback at the same time. The loading sequence
 * found by generation is what the loading frames draw, so it stays null until then. The stepper,
 * the root and the loading pointer all refer into the current graph and are reset before it is
 * replaced.
 */
#include "tools/production.h"

#include <sstream>

#include "gfx/device.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "sequencer/sequencer_operator.h"
#include "tools/dump.h"
#include "tools/project_file.h"

namespace valcor {

void reportLoadingProgress(RenderContext*, int32_t done, int32_t total, void* user) {
  LoadingObserver* observer = static_cast<LoadingObserver*>(user);
  if (observer == nullptr) return;
  observer->progress(done, total);
  // With a total of 50, done = 20 and 40 report 0.4 and 0.8. The check on total keeps the division
  // from running on zero.
  if (done % LoadingFrameEvery != 0 || total <= 0) return;
  observer->loadingFrame(float(done) / float(total));
}

Production::~Production() {
  // The stepper was built on the root's raw pointer, so it goes before the operators do.
  frameStepper.reset();
  destroyAll();
}

bool Production::load(const uint8_t* block, size_t length, std::string& error, std::vector<std::string>& warnings) {
  frameStepper.reset();
  rootSequencer = nullptr;
  loading = nullptr;
  LoadResult result = loadProject(block, length);
  // Warnings are handed on before the result is judged, so a failed load reports them too.
  warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
  if (!result.ok) {
    error = result.error;
    return false;
  }
  // Null covers both a missing root and one of another type.
  rootSequencer = dynamic_cast<SequencerOperator*>(rootOperator());
  if (rootSequencer == nullptr) {
    error = "the project has no sequencer at its root";
    return false;
  }
  return true;
}

bool Production::loadFile(const std::string& path, std::string& error, std::vector<std::string>& warnings) {
  std::vector<uint8_t> block;
  // A source is compiled on the fly; its messages come back as the error.
  std::ostringstream messages;
  if (!readProjectBlock(path, block, messages)) {
    error = readErrorText(messages.str());
    return false;
  }
  if (load(block.data(), block.size(), error, warnings)) return true;
  error = path + ": " + error;
  return false;
}

std::string Production::title() const { return rootSequencer != nullptr ? rootSequencer->name() : ""; }

void Production::generate(RenderContext* context, LoadingObserver* observer) {
  frameStepper.reset();
  if (rootSequencer == nullptr) return;
  rootSequencer->setFullEvaluation(true);
  loading = rootSequencer->loadingSequence();
  // A loading sequence that is the root itself would recurse into the full
  // generation it is meant to accompany.
  if (loading == rootSequencer) loading = nullptr;
  if (loading != nullptr) loading->process(context, 0.0f, nullptr, nullptr);
  rootSequencer->process(context, 0.0f, &reportLoadingProgress, observer);
  rootSequencer->setFullEvaluation(false);
}

void Production::drawLoadingFrame(RenderContext* context, float x) {
  if (loading != nullptr) {
    loading->process(context, x, nullptr, nullptr);
    loading->timeline().play(x, context);
    return;
  }
  GraphicsDevice* device = deviceOf(context);
  if (device != nullptr) device->clear(ClearColor | ClearDepth | ClearStencil, Color::Black);
}

bool Production::drawFrame(RenderContext* context, float t) {
  // True means over, so a playback loop without a root ends at once.
  if (rootSequencer == nullptr) return true;
  rootSequencer->process(context, t, nullptr, nullptr);
  return rootSequencer->timeline().play(t, context);
}

FrameStepper& Production::startStepping(RenderContext* context, FrameGrid grid, SnapshotPolicy policy) {
  frameStepper = std::make_unique<FrameStepper>(rootSequencer, context, grid, policy);
  return *frameStepper;
}

float Production::endTime() const { return rootSequencer != nullptr ? rootSequencer->timeline().endTime : 0.0f; }

}  // namespace valcor
