// Expression paths: a small vector program that computes a path sample, with
// persistent registers kept separately for every object that samples it.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"
#include "ops/path_sample.h"

namespace valcor {

inline constexpr int ExpressionRegisterCount = 32;
inline constexpr int ExpressionInputCount = 64;

struct ExpressionState {
  // The parameter record (or other object) that samples the key.
  const void* caller;
  Vector4 outValue;
  Vector4 outRotation;
  // (1, 1, 1, 0) after every run.
  Vector4 outScale;
  Vector4 registers[ExpressionRegisterCount];
  // 0: the time in all components; 1: the time since the previous run;
  // 2 ... 63: written only by the program. All persist between runs.
  Vector4 inputs[ExpressionInputCount];
};

// An expression key's program bytes and one state per caller. States are
// never removed while the owner lives.
struct ExpressionProgram {
  Array<uint8_t> bytes;
  Array<ExpressionState> states;

  // The caller's state, appended zeroed on first use.
  ExpressionState& stateFor(const void* caller);
};

// Runs the program for a caller at time tau. A null program gives the
// default sample.
PathSample runExpression(ExpressionProgram* program, const void* caller, float tau);

}  // namespace valcor
