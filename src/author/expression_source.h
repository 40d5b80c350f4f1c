// Expression paths written as formulas, compiled to the byte programs that
// expression keys run: four-component float operations on 32 persistent
// registers, the inputs (t, dt and 62 persistent slots) and immediates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/ast.h"

namespace valcor {

// Compiles the statements; false (with every error in diagnostics) when a
// formula asks for something the program form cannot hold.
//
// Names: t (time), dt (time since this caller's previous run), pi, r0 ... r31
// (registers), i2 ... i63 (persistent inputs), value and rotation (the sample
// written by the program; read before being assigned they hold the previous
// run's result). Components: .x .y .z .w (or a swizzle such as .xxyz).
// Functions: sin, cos, min, max, random (random(x) = uniform [0, 1) x x).
bool compileExpression(const std::vector<ExprStatement>& program, std::vector<uint8_t>& bytes,
                       Diagnostics& diagnostics);

// One line per operation ("mov.1 r31.x, t") for a comment next to the bytes;
// empty when the bytes do not decode as whole operations.
std::string disassembleExpression(const std::vector<uint8_t>& bytes);

}  // namespace valcor
