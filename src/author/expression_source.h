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
// run's result), beat and bar (t in the song's beats and bars of four, when
// beatsPerSecond is not 0). Components: .x .y .z .w (or a swizzle such as
// .xxyz). Functions: sin, cos, min, max, random (random(x) = uniform [0, 1) x
// x), and, made of those operations, abs, floor, fract, clamp, mix,
// smoothstep, pow with a whole exponent and noise (smooth value noise in
// [0, 1) with a new value at every whole number).
bool compileExpression(const std::vector<ExprStatement>& program, std::vector<uint8_t>& bytes,
                       Diagnostics& diagnostics, double beatsPerSecond = 0);

// The program in the assembly form, operations separated by "; " ("mov.1
// r31.xxxx, t; outv r31.xyzw, -"), or empty when the bytes hold something that
// form cannot write exactly (an operand cut off by the end, bytes after the
// ending code, a non-finite immediate).
std::string disassembleExpression(const std::vector<uint8_t>& bytes);

// The bytes of an assembly form program; false with an error at its place.
// One operation per statement: NAME[.1] A, B (B is left out when A is '-').
// Operands: '-' (none), a number (an immediate), rN (a register, components
// reversed as the program form reads it), rN.xyzw (a register through a
// swizzle), t, dt, iN. `end N` stores the byte that ends the program.
bool assembleExpression(const std::string& text, SourceLocation where, std::vector<uint8_t>& bytes,
                        Diagnostics& diagnostics);

}  // namespace valcor
