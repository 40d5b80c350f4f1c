// What the command-line tools share: loading a project file, finding the
// operator a command names, evaluating the graph as playback would.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace valcor {

class Operator;
class RenderContext;

// Reads and loads a project block, or a project source, which is compiled on
// the fly (a file that is not a block container is taken as source);
// warnings and the loader's or compiler's errors go to err prefixed with the
// file name. False when the file cannot be read, compiled or loaded.
bool loadProjectFile(const std::string& path, std::ostream& err);

// Whether the bytes of a file are taken as a project block rather than a
// source: a block container, an empty file or one with a NUL byte.
bool holdsProjectBlock(const std::vector<uint8_t>& bytes);

// The block a file holds: the file itself when it is a block container, else
// its source compiled (with includes); with no path, the built-in production. The compiler's messages go to err.
// False when the file cannot be read or the source has errors.
bool readProjectBlock(const std::string& path, std::vector<uint8_t>& block, std::ostream& err);

// The messages of a failed read as the text of one error (an error box's):
// without the leading "valcor: " and the final newlines.
std::string readErrorText(std::string messages);

// The id an --op argument names: a number is an id; any other text is the
// name of an operator in the project source at path. 0, with a one-line
// reason on err, when there is no such operator name.
int32_t resolveOperatorArgument(const std::string& path, const std::string& op, std::ostream& err);

// The instrument slot an --solo or --mute argument names: a number 0 ... 31,
// or an instrument's name in the project source at path. -1, with a
// one-line reason on err, when there is no such instrument.
int32_t resolveInstrumentArgument(const std::string& path, const std::string& instrument, std::ostream& err);

// The operator with the id when it exists and has the category; otherwise
// null, with a one-line reason on err ("operator 7 does not exist",
// "operator 7 is a Mesh operator, not a Bitmap operator").
Operator* findCommandOperator(int32_t id, int32_t category, std::ostream& err);

// The latest time evaluateUpTo steps to: a later time (an infinity too)
// counts as this one.
inline constexpr float MaximumEvaluationSeconds = 3600.0f;

// Evaluates the operator and everything it depends on the way the program
// does: the start-up evaluation at time 0, then one evaluation per frame at
// 0, 1/30 s, 2/30 s, ... up to `time`, and at `time` itself when it falls
// between frames. A negative or NaN time counts as 0, a time above
// MaximumEvaluationSeconds (an infinity too) as that bound. Operators that
// make GPU resources get the device of `context` (none without one).
void evaluateUpTo(Operator* op, float time, RenderContext* context = nullptr);

}  // namespace valcor
