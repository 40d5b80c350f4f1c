// What the inspector's panels show and do, without a display: the graph as a
// tree from the root, the selected operator's parameters with the widget
// each wants, edits through the graph's change marking, writing an edited
// value back into the source it was compiled from, and the timeline bar.
// The ImGui layer (inspector.h) only draws these and forwards input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "ops/catalogue.h"
#include "ops/operator.h"
#include "shell/main_loop.h"

namespace valcor {

// Source names of operator ids; empty for a block without names.
using OperatorNames = std::map<int32_t, std::string>;
OperatorNames operatorNamesOf(const CompileResult& result);

// "name (Type)", or "#id Type" without a name.
std::string operatorLabel(const Operator& op, const OperatorNames& names);

struct GraphRow {
  int32_t id = 0;
  int32_t depth = 0;
  // Index of the row this one hangs under, or -1 for a top row.
  int32_t parent = -1;
  std::string name;  // source name, or empty
  std::string type;  // catalogue name, or "#<type id>"
  int32_t category = 0;
  // Reached from more than one operator.
  bool shared = false;
  // A later appearance of a shared operator (or one on a cycle): its
  // dependencies are listed under its first appearance only.
  bool repeat = false;
};

class GraphPanelModel {
 public:
  // Every operator the root depends on (inputs, links, animation paths), as
  // a tree from the root, then every other operator of the store as a top
  // row of its own.
  GraphPanelModel(Operator* root, OperatorNames names);

  const std::vector<GraphRow>& rows() const { return list; }
  // Rows whose name, type or category contains the filter (ignoring case),
  // with the rows they hang under; every row for an empty filter.
  std::vector<int32_t> visible(const std::string& filter) const;
  std::string label(const GraphRow& row) const;
  const OperatorNames& names() const { return operatorNames; }

 private:
  void add(Operator* op, int32_t depth, int32_t parent, std::vector<Operator*>& path);

  OperatorNames operatorNames;
  std::vector<GraphRow> list;
  std::map<int32_t, int32_t> parentsOf;
  std::map<int32_t, bool> listed;
};

enum class WidgetKind {
  Drag,         // scalar or vector floats
  DragInteger,  // scalar or vector integers
  Colour,
  Combo,  // one of the enumeration's names
  Flags,  // a check box per flag name
  Check,
  Text,
  Reference,  // a link: shown, not edited
  None,       // buffers, songs, labels
};

struct ParameterRow {
  uint32_t index = 0;
  std::string name;
  ParameterType type = ParameterType::Integer;
  WidgetKind widget = WidgetKind::None;
  int32_t components = 1;
  float minimum = 0;
  float maximum = 0;
  std::array<float, 4> floats{};
  std::array<int32_t, 4> ints{};
  std::string text;
  // Animated parameters: the path that drives them ("spin (TransformKey)").
  bool animated = false;
  std::string path;
  std::vector<EnumName> choices;
  std::string unit;
};

class ParametersModel {
 public:
  ParametersModel() = default;
  // The operator's parameters as they stand (after its latest evaluation).
  ParametersModel(Operator* op, const OperatorNames& names);

  Operator* selected() const { return op; }
  const std::vector<ParameterRow>& rows() const { return list; }
  // Reads the values again (after an evaluation at another time).
  void refresh();

  // Sets component `component` of parameter `index`, clamped to its range,
  // and marks the operator changed so that it and what depends on it are
  // evaluated again. False for an animated parameter (its path sets it), a
  // link, buffer or text parameter, or an index or component out of range.
  bool setFloat(uint32_t index, int32_t component, float value);
  bool setInt(uint32_t index, int32_t component, int32_t value);

 private:
  bool editable(uint32_t index, int32_t component) const;
  void changed(uint32_t index);

  Operator* op = nullptr;
  OperatorNames names;
  std::vector<ParameterRow> list;
};

// The extent of the literal that starts at 1-based line and column of the
// text: a number with its unit, a colour, a string, a parenthesised vector,
// a name or names joined by '|'. False when nothing of the kind starts there.
bool findLiteral(const std::string& text, int32_t line, int32_t column, size_t& begin, size_t& end);

// Puts the parameter's current value into the source file at the place the
// compiler listed for it, replacing that literal and nothing else. False
// with a one-line reason when the parameter was not written as a literal,
// the file cannot be read or written, or no literal stands at the place any
// more.
bool writeBackParameter(const CompileResult& compiled, const Operator& op, uint32_t index, std::string& error);

// A path's values around a time, for a plotted curve: `count` samples from
// time - span to time + span (the times in `times`). Sampled as the
// inspector's own caller, so the path's state for the running graph is not
// disturbed. Empty for anything that is not a path.
struct PathCurve {
  std::vector<float> times;
  std::vector<Vector4> values;
  // The smallest and largest value of the first `components` components.
  float low = 0, high = 0;
};
PathCurve samplePathCurve(Operator* path, float time, float span, int32_t count, int32_t components = 4);

// A block of sound as the meter and scope show it: per channel the peak
// and RMS levels (clamped to 0 ... 1; a sample that is not a number counts
// as silence), and `points` scope values, each the sample of largest
// magnitude in its stretch of the block.
struct SoundLevels {
  float peak[2] = {};
  float rms[2] = {};
  std::vector<float> scope[2];
};
SoundLevels measureSound(const float* left, const float* right, int32_t count, int32_t points);
// Whose block the preview of an audio effect shows: the instrument slot a
// source names, or -1 (the synthesizer's mix) for every other unit, whose
// sound is only heard through the mix.
int32_t soundSlotOf(const Operator* op);

// Whether the root's frame at timeline time t evaluates the operator, and
// at what time it last does, in the order the root processes them: each
// active entry at its local time (t - start), then each link target of the
// root at t. False when the frame does not reach it.
bool frameEvaluationTime(Operator* root, Operator* op, float t, float& at);
// The time a preview of the operator stands for with the frame at timeline
// time t: the time that frame evaluated it at (true); else, for an operator
// of entries none of which is active, the local time of the entry nearest
// to t held inside its window (its first or last moment), or t for one of
// no entry (false).
bool previewTimeOf(Operator* root, Operator* op, float t, float& at);

// When a preview that costs a render (or an upload) is made again. While
// the time runs on, every PlayingInterval-th new frame: rendering the
// selection at every frame would cost as much again as the frame. Standing
// still (paused, held at the end) the picture catches up at once, as it
// does for a jump (a seek, a loop back), a new selection or size, and after
// invalidate() (an edit, a reload).
//
// A picture that costs more than Budget of the frames it is spread over is
// made less often, up to every MaximumInterval-th frame (a preview that
// costs a whole frame, every 20th).
class PreviewSchedule {
 public:
  static constexpr int32_t PlayingInterval = 8;
  static constexpr int32_t MaximumInterval = 64;
  static constexpr double Budget = 0.05;
  // A step between two draws longer than this is a jump.
  static constexpr float JumpSeconds = 0.5f;

  // Called once for each draw of the preview of `shown` at `time`, `width`
  // x `height` large; `running` says the clock runs on. A result that does
  // not follow the time (`followsTime` false) is made again only after a
  // change. True when the preview must be made now: the caller makes it,
  // and the schedule counts it made.
  bool due(const void* shown, float time, bool running, int32_t width = 0, int32_t height = 0,
           bool followsTime = true);
  // What the picture shows changed: the next draw makes it again.
  void invalidate() { stale = true; }
  // One picture took `pictureSeconds` with frames `frameSeconds` apart: the
  // frames between pictures while playing follow (a time that is not
  // positive and finite leaves them as they are).
  void measured(double pictureSeconds, double frameSeconds);
  int32_t interval() const { return playingInterval; }
  // The time of the last picture made.
  float madeAt() const { return madeTime; }

 private:
  const void* madeFor = nullptr;
  bool stale = true;
  float madeTime = 0;
  int32_t madeWidth = 0, madeHeight = 0;
  // The time of the previous draw, and the new frames drawn since the
  // last picture.
  bool drawnBefore = false;
  float lastDrawTime = 0;
  int32_t framesSinceMade = 0;
  int32_t playingInterval = PlayingInterval;
};

struct TimelineBlock {
  int32_t id = 0;
  int32_t track = 0;
  // Blocks of one track that overlap in time go on lanes of their own,
  // counted from the top of the track's row: 0 ... laneCount(track) - 1.
  int32_t lane = 0;
  float start = 0;
  float duration = 0;
  std::string label;
};

class TimelineModel {
 public:
  static constexpr float MinimumRate = 0.25f;
  static constexpr float MaximumRate = 2.0f;

  TimelineModel() = default;
  // The root's entries (its inputs of the entry category) as blocks on their
  // tracks; `beatsPerMinute` 0 for a production without a song.
  TimelineModel(Operator* root, const OperatorNames& names, double beatsPerMinute, float length);

  const std::vector<TimelineBlock>& blocks() const { return list; }
  float length() const { return end; }
  // The highest track with a block, plus one.
  int32_t trackCount() const { return tracks; }
  // Lanes the track's blocks take (at least 1).
  int32_t laneCount(int32_t track) const;

  // The time at x along a bar `width` wide, clamped to the production.
  float timeAt(float x, float width) const;
  float xOf(float t, float width) const;
  // Times of the bar lines (four beats) and of the beats, up to the end.
  std::vector<float> bars() const;
  std::vector<float> beats() const;

  // Plays block i over and over; -1 (or an index out of range) stops looping.
  void loopBlock(int32_t i);
  int32_t loopedBlock() const { return looped; }
  // Where playback at t goes: back to the looped block's start once t has
  // passed its end (or stands before its start), t otherwise.
  float wrap(float t) const;

  // Clamped to 0.25 ... 2.
  void setRate(float r);
  float rate() const { return playbackRate; }
  // The next or previous of 0.25, 0.5, 1, 1.5, 2.
  void stepRate(int32_t direction);
  // Sound plays only at the normal rate.
  bool muted() const { return playbackRate != 1.0f; }

 private:
  std::vector<TimelineBlock> list;
  float end = 0;
  double beatSeconds = 0;
  int32_t tracks = 0;
  std::map<int32_t, int32_t> lanes;
  int32_t looped = -1;
  float playbackRate = 1.0f;
};

// The player's clock at a playback rate. At 1 it is the inner clock, sound
// and all; at any other rate the inner clock stands paused, so the sound is
// silent, and the time runs on the ticks at that rate. Back at 1 the inner
// clock takes over from the time reached, paused or not as playback was.
class RateClock : public PlaybackClock {
 public:
  RateClock(PlaybackClock& inner, TickSource& ticks);
  float time() override;
  void setPaused(bool paused) override;
  bool isPaused() const override;
  void seek(float time) override;
  // Clamped to TimelineModel's 0.25 ... 2.
  void setRate(float rate);
  float rate() const { return playbackRate; }

 private:
  void restart(double from);

  PlaybackClock& inner;
  TickSource& ticks;
  float playbackRate = 1.0f;
  bool paused = false;
  double originTime = 0;
  int64_t originTicks = 0;
};

}  // namespace valcor
