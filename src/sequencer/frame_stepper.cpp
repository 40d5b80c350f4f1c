/*
 * Makes the frames of a timeline one after another, so that each starts from the state the one
 * before left. A frame is evaluated first, which fills the timeline, then the particle scenes of
 * its active effect items are updated, and drawing, if wanted, comes last. The random generator is
 * swapped in around each frame and its advanced state carried to the next. Before a frame is made,
 * its starting state may be kept as a snapshot; seeking restores one and advances from there.
 */
#include "sequencer/frame_stepper.h"

#include <algorithm>
#include <cmath>

#include "base/array.h"
#include "base/scalar.h"
#include "effects/effect_node.h"
#include "effects/scene_effects.h"
#include "gfx/retirement.h"
#include "render/particles.h"
#include "render/scene.h"
#include "sequencer/sequencer_operator.h"

namespace valcor {

namespace {

// The generator state every run starts its first frame from.
constexpr int32_t TimelineSeed = 0;

// Runs with this thread's generator set to `own`, which it then keeps; the
// generator goes back to what it was.
class GeneratorScope {
 public:
  // The code counts on seedRandom(s) leaving the state s + 1: to bring back state 8 it seeds with
  // 7.
  explicit GeneratorScope(uint32_t& state) : own(state), saved(randomState()) { seedRandom(int32_t(own) - 1); }
  ~GeneratorScope() {
    // The advanced state must be read before the thread's own is put back. As own is a reference,
    // this writes it into the stepper.
    own = randomState();
    seedRandom(int32_t(saved) - 1);
  }
  GeneratorScope(const GeneratorScope&) = delete;
  GeneratorScope& operator=(const GeneratorScope&) = delete;

 private:
  uint32_t& own;
  uint32_t saved;
};

// The scene views of a tree in the order its run renders them: children
// before their node, left to right; a view shown twice renders once.
void collectSceneViews(EffectNode* root, Array<SceneView*>& views) {
  struct Frame {
    EffectNode* node;
    uint32_t next;
  };
  // An explicit stack in place of recursion; next is the input to visit when the frame is on top
  // again.
  Array<Frame> stack;
  if (root != nullptr) stack.append(Frame{root, 0});
  while (!stack.empty()) {
    Frame& frame = stack[stack.size() - 1];
    if (frame.next < frame.node->inputCount()) {
      EffectNode* child = frame.node->input(frame.next++);
      // Children beyond the depth limit are skipped, so a cycle cannot grow the stack without end.
      // The append may move the frames, hence frame is not used after it.
      if (child != nullptr && stack.size() < EffectTreeDepthLimit) stack.append(Frame{child, 0});
      continue;
    }
    // Copied out first, because the resize ends the life of what frame refers to.
    EffectNode* node = frame.node;
    stack.resize(stack.size() - 1);
    auto* pass = dynamic_cast<ScenePassNode*>(node);
    if (pass == nullptr || pass->view == nullptr) continue;
    bool seen = false;
    for (SceneView* v : views) seen = seen || v == pass->view;
    if (!seen) views.append(pass->view);
  }
}

}  // namespace

// The product in 128 bits: large frame numbers at fractional rates would
// overflow 64.
float FrameGrid::timeOf(int64_t n) const {
  // At 30000/1001 frames per second, frame 30000 falls at 1001 s.
  return float(double(__int128(n) * denominator) / double(numerator));
}

namespace {

// t in frames; within rounding of a whole frame, that frame exactly.
double framesAt(const FrameGrid& grid, double t, bool& whole) {
  // A float 0.1 is slightly more than 0.1, so at 10 fps it gives about 1.00000001 frames; without
  // the snap to 1, rounding up would give frame 2.
  double frames = t * double(grid.numerator) / double(grid.denominator);
  double nearest = std::nearbyint(frames);
  whole = std::fabs(frames - nearest) < 1e-6;
  return whole ? nearest : frames;
}

}  // namespace

int64_t FrameGrid::frameAtOrAfter(double t) const {
  // Negated so that a NaN also gives frame 0.
  if (!(t > 0.0)) return 0;
  bool whole = false;
  double frames = framesAt(*this, t, whole);
  return int64_t(whole ? frames : std::ceil(frames));
}

int64_t FrameGrid::frameAtOrBefore(double t) const {
  if (!(t > 0.0)) return 0;
  bool whole = false;
  double frames = framesAt(*this, t, whole);
  return int64_t(whole ? frames : std::floor(frames));
}

void updateTimelineScenes(SequencerOperator* root, float t) {
  if (root == nullptr) return;
  SequencerTimeline& timeline = root->timeline();
  if (timeline.endTime < t) return;
  Array<SceneView*> views;
  for (int32_t track = 0; track < TimelineTrackCount; ++track) {
    const TimelineItem* item = timeline.activeItem(t, track);
    if (item == nullptr || item->kind != TimelineEffectItem) continue;
    views.clear();
    collectSceneViews(static_cast<EffectNode*>(item->source), views);
    for (SceneView* view : views)
      if (view->scene != nullptr) view->scene->update(t - item->start);
  }
}

FrameStepper::FrameStepper(SequencerOperator* r, RenderContext* c, FrameGrid g, SnapshotPolicy p)
    : root(r), context(c), frameGrid(g), policy(p) {
  if (frameGrid.numerator <= 0 || frameGrid.denominator <= 0) frameGrid = FrameGrid{};
  // Whole frames in a second, at least one: 30000/1001 gives 29, and 1/2 gives 0, raised to 1.
  interval = policy.interval > 0 ? policy.interval
                                 : std::max<int64_t>(1, frameGrid.numerator / frameGrid.denominator);
  uint32_t saved = randomState();
  seedRandom(TimelineSeed);
  generator = randomState();
  seedRandom(int32_t(saved) - 1);
  // Must follow the seeding above, as the snapshot of frame 0 includes the generator.
  keepSnapshot();
}

void FrameStepper::evaluateFrame(float t) {
  if (root == nullptr) return;
  root->process(context, t, nullptr, nullptr);
  updateTimelineScenes(root, t);
}

void FrameStepper::advance() {
  keepSnapshot();
  {
    GeneratorScope scope(generator);
    evaluateFrame(frameGrid.timeOf(next));
  }
  // Nothing of this frame is shown: what it retired can go.
  releaseRetired();
  ++next;
}

bool FrameStepper::draw() {
  keepSnapshot();
  bool finished = true;
  {
    GeneratorScope scope(generator);
    float t = frameGrid.timeOf(next);
    evaluateFrame(t);
    // evaluateFrame has already stepped the particles; a second update while rendering would move
    // them twice.
    ParticleUpdateHold hold;
    if (root != nullptr) finished = root->timeline().play(t, context);
  }
  ++next;
  return finished;
}

const StateSnapshot* FrameStepper::nearestSnapshot(int64_t n, int64_t& at) const {
  // Finds the first snapshot after n, then steps back one: with 0, 30 and 60 kept, 45 gives 30 and
  // 30 gives itself.
  auto it = snapshots.upper_bound(n);
  if (it == snapshots.begin()) return nullptr;
  --it;
  at = it->first;
  return &it->second;
}

int64_t FrameStepper::framesToReach(int64_t n) const {
  if (n < 0) n = 0;
  int64_t at = 0;
  const StateSnapshot* snapshot = nearestSnapshot(n, at);
  // The stepper goes on from where it stands unless a snapshot lies between it and n. For n = 70
  // with one at 60, standing at 65 leaves 5 frames, while standing at 40 restores 60 and leaves
  // 10.
  if (next <= n && (snapshot == nullptr || next >= at)) return n - next;
  return snapshot != nullptr ? n - at : n;
}

void FrameStepper::seek(int64_t n, const std::function<void(int64_t, int64_t)>& progress) {
  if (n < 0) n = 0;
  int64_t at = 0;
  const StateSnapshot* snapshot = nearestSnapshot(n, at);
  // The same choice as in framesToReach; the two must agree. The snapshot pointer is not used past
  // this block, since advance() may drop snapshots.
  if (!(next <= n && (snapshot == nullptr || next >= at)) && snapshot != nullptr) {
    snapshot->restore(root, context);
    generator = snapshot->generatorState();
    next = at;
  }
  const int64_t from = next;
  while (next < n) {
    advance();
    if (progress) progress(next - from, n - from);
  }
}

bool FrameStepper::drawFrame(int64_t n) {
  seek(n);
  return draw();
}

void FrameStepper::keepSnapshot() {
  if (snapshots.count(next) != 0) return;
  if (next != 0 && (!policy.enabled || next % interval != 0)) return;
  StateSnapshot snapshot = StateSnapshot::capture(generator);
  heldBytes += snapshot.bytes();
  snapshots.emplace(next, std::move(snapshot));
  // Over the limit: keep every other snapshot, at twice the interval.
  while (heldBytes > policy.memoryLimit && snapshots.size() > 1) {
    // With snapshots at 0, 30, 60 and 90, going from interval 30 to 60 keeps 0 and 60, so the one
    // just taken may go as well. Frame 0 is exempt, and the loop stops when it alone is left, even
    // above the limit.
    interval *= 2;
    for (auto it = snapshots.begin(); it != snapshots.end();) {
      if (it->first != 0 && it->first % interval != 0) {
        heldBytes -= it->second.bytes();
        it = snapshots.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace valcor
