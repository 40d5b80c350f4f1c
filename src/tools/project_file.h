// What the command-line tools share: loading a project file, finding the
// operator a command names, evaluating the graph as playback would.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace valcor {

class Operator;

// Reads and loads a project block; warnings and the loader's error go to err
// prefixed with the file name. False when the file cannot be read or loaded.
bool loadProjectFile(const std::string& path, std::ostream& err);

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
// between frames. A negative or NaN time counts as 0.
void evaluateUpTo(Operator* op, float time);

}  // namespace valcor
