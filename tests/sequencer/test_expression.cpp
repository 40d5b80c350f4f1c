/*
 * Runs short hand-assembled byte programs through runExpression and compares the PathSample that
 * comes back. A table covers operations, operand forms, swizzles and program ends, with a new
 * ExpressionProgram per row so that nothing carries over. The later tests look at what does carry
 * over: the program keeps registers and the previous time per caller address, so the order of runs
 * inside those tests matters.
 */
#include <string>

#include "base/quaternion.h"
#include "base/scalar.h"
#include "sequencer/expression.h"
#include "support.h"

namespace valcor {
namespace {

using test::floatBytes;
using test::program;

void load(ExpressionProgram& p, const std::vector<uint8_t>& bytes) {
  p.bytes.resize(uint32_t(bytes.size()));
  for (uint32_t i = 0; i < bytes.size(); ++i) p.bytes[i] = bytes[i];
}

void expectVector(const Vector4& actual, const Vector4& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.z, expected.z);
  EXPECT_EQ(actual.w, expected.w);
}

// Sets register 0 to (1, 2, 3, 4) by single-component moves through the
// swizzles that select x, y, z and w.
std::vector<uint8_t> registerOneTwoThreeFour() {
  // 0x8F is the move code 0x0F with the high bit set for a single component. 0xA0 is register 0
  // with a swizzle byte after it, holding four 2-bit selectors: 0x55 is 01 four times, so y is
  // written. 0x40 announces an immediate, whose four float bytes follow.
  return program({{0x8F, 0xA0, 0x00, 0x40}, floatBytes(1), {0x8F, 0xA0, 0x55, 0x40}, floatBytes(2),
                  {0x8F, 0xA0, 0xAA, 0x40}, floatBytes(3), {0x8F, 0xA0, 0xFF, 0x40}, floatBytes(4)});
}

// 0x14 outputs its first operand as the value. The closing 0x00 is an absent second operand; that
// byte is consumed too, so leaving it out would shift whatever follows.
const std::vector<uint8_t> OutputRegister0 = {0x14, 0x80, 0x00};

struct ProgramCase {
  const char* name;
  std::vector<uint8_t> bytes;
  float tau;
  Vector4 value;
  Vector4 rotation;
};

TEST(RunExpression, ProgramsComputeValueAndRotation) {
  const float t = 3;
  const float s2 = sin(2.0f), c2 = cos(2.0f);
  const std::vector<uint8_t> preset = registerOneTwoThreeFour();
  auto withPreset = [&](std::vector<uint8_t> step) { return program({preset, step, OutputRegister0}); };
  // The top two bits of an operand byte choose its form: 10 a register, 11 an input, 01 an
  // immediate, 00 absent. A register without a swizzle is read backwards, w first, and a
  // single-component operation uses the first component read. So 0x8F 0x80 writes w, and the
  // identity swizzle 0xE4 plus a plain 0x80 gives 1+4, 2+3, 3+2, 4+1. In the absent-A row 0x10
  // ends the instruction, which makes the next byte, 0x14, a code again.
  const ProgramCase cases[] = {
      {"output input 0", {0x14, 0xC0, 0x00}, t, {t, t, t, t}, {0, 0, 0, 0}},
      {"move without swizzle writes w", program({{0x8F, 0x80, 0x40}, floatBytes(2), OutputRegister0}), t,
       {0, 0, 0, 2}, {0, 0, 0, 0}},
      {"swizzle 0x00 selects x", program({{0x8F, 0xA0, 0x00, 0x40}, floatBytes(2), OutputRegister0}), t,
       {2, 0, 0, 0}, {0, 0, 0, 0}},
      {"swizzle 0x55 selects y", program({{0x8F, 0xA0, 0x55, 0xC0}, OutputRegister0}), t, {0, t, 0, 0}, {0, 0, 0, 0}},
      {"first run sees the whole time as the step", program({{0x0F, 0x80, 0xC1}, OutputRegister0}), t, {t, t, t, t},
       {0, 0, 0, 0}},
      {"rotation output", {0x15, 0xC0, 0x00}, t, {0, 0, 0, 0}, {t, t, t, t}},
      {"empty program writes nothing", {}, t, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"preset in order", withPreset({}), t, {1, 2, 3, 4}, {0, 0, 0, 0}},
      {"add", withPreset(program({{0x00, 0x80, 0x40}, floatBytes(2)})), t, {3, 4, 5, 6}, {0, 0, 0, 0}},
      {"subtract", withPreset(program({{0x01, 0x80, 0x40}, floatBytes(2)})), t, {-1, 0, 1, 2}, {0, 0, 0, 0}},
      {"multiply", withPreset(program({{0x02, 0x80, 0x40}, floatBytes(2)})), t, {2, 4, 6, 8}, {0, 0, 0, 0}},
      {"divide", withPreset(program({{0x03, 0x80, 0x40}, floatBytes(2)})), t, {0.5f, 1, 1.5f, 2}, {0, 0, 0, 0}},
      {"minimum", withPreset(program({{0x06, 0x80, 0x40}, floatBytes(2)})), t, {1, 2, 2, 2}, {0, 0, 0, 0}},
      {"maximum", withPreset(program({{0x07, 0x80, 0x40}, floatBytes(2)})), t, {2, 2, 3, 4}, {0, 0, 0, 0}},
      {"sine", withPreset(program({{0x08, 0x80, 0x40}, floatBytes(2)})), t, {s2, s2, s2, s2}, {0, 0, 0, 0}},
      {"cosine", withPreset(program({{0x09, 0x80, 0x40}, floatBytes(2)})), t, {c2, c2, c2, c2}, {0, 0, 0, 0}},
      {"move", withPreset(program({{0x0F, 0x80, 0x40}, floatBytes(2)})), t, {2, 2, 2, 2}, {0, 0, 0, 0}},
      {"single-component add reaches w", withPreset(program({{0x80, 0x80, 0x40}, floatBytes(10)})), t, {1, 2, 3, 14},
       {0, 0, 0, 0}},
      {"single-component add through swizzle 0xAA reaches z", withPreset(program({{0x80, 0xA0, 0xAA, 0x40}, floatBytes(10)})),
       t, {1, 2, 13, 4}, {0, 0, 0, 0}},
      // Identity swizzle plus reversed: every component is read before any is written.
      {"operand aliasing A sees the old values", withPreset({0x00, 0xA0, 0xE4, 0x80}), t, {5, 5, 5, 5}, {0, 0, 0, 0}},
      {"inputs 2 to 63 are writable", program({{0x0F, 0xFF, 0x40}, floatBytes(5), {0x14, 0xFF, 0x00}}), t, {5, 5, 5, 5},
       {0, 0, 0, 0}},
      {"trailing immediate B past the end", {0x14, 0xC0, 0x40}, t, {t, t, t, t}, {0, 0, 0, 0}},
      {"trailing swizzled register B past the end", {0x14, 0xC0, 0xA0}, t, {t, t, t, t}, {0, 0, 0, 0}},
      {"absent A skips the operation without reading B", {0x00, 0x10, 0x14, 0xC0, 0x00}, t, {t, t, t, t},
       {0, 0, 0, 0}},
      {"absent B skips a two-operand operation", program({{0x0F, 0x80, 0xC0, 0x00, 0x80, 0x00}, OutputRegister0}), t,
       {t, t, t, t}, {0, 0, 0, 0}},
      {"absent B skips a move", program({{0x0F, 0x80, 0xC0, 0x0F, 0x80, 0x01}, OutputRegister0}), t, {t, t, t, t},
       {0, 0, 0, 0}},
      {"output of an immediate is skipped", program({{0x15, 0xC0, 0x00, 0x14, 0x40}, floatBytes(9), {0x00}}), t,
       {0, 0, 0, 0}, {t, t, t, t}},
      {"writing an immediate has no effect", program({{0x0F, 0x40}, floatBytes(1), {0xC0}, OutputRegister0}), t,
       {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"code 28 ends the program", {0x1C, 0x14, 0xC0, 0x00}, t, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"code 32 ends the program", {0x14, 0xC0, 0x00, 0x20, 0x15, 0xC0, 0x00}, t, {t, t, t, t}, {0, 0, 0, 0}},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpressionProgram p;
    load(p, c.bytes);
    // The row's address is the caller. A new program has no earlier run to subtract, so the step
    // input equals the whole tau.
    PathSample s = runExpression(&p, &c, c.tau);
    expectVector(s.value, c.value);
    expectVector(s.rotation, c.rotation);
    expectVector(s.scale, {1, 1, 1, 0});
    EXPECT_EQ(s.orientation, fromEuler(c.rotation.x, c.rotation.y, c.rotation.z));
  }
}

TEST(RunExpression, EveryUnknownCodeEndsTheProgram) {
  // The high bit is the single-component flag and not part of the code, so the 116 unknown codes
  // are tried both with and without it.
  const int known[] = {0, 1, 2, 3, 6, 7, 8, 9, 15, 16, 20, 21};
  for (int code = 0; code < 128; ++code) {
    bool isKnown = false;
    for (int k : known) isKnown |= k == code;
    if (isKnown) continue;
    for (int wide = 0; wide < 2; ++wide) {
      SCOPED_TRACE(code + 128 * wide);
      // Two copies of the output catch two ways of carrying on: stepping over the bad byte alone
      // reaches the first copy, stepping over three more bytes reaches the second.
      ExpressionProgram p;
      // The unknown code, then what would output the time if it were read.
      load(p, {uint8_t(code | (wide << 7)), 0x14, 0xC0, 0x00, 0x14, 0xC0, 0x00});
      expectVector(runExpression(&p, nullptr, 3).value, {0, 0, 0, 0});
    }
  }
}

TEST(RunExpression, OperandBytesPastTheEndReadAsZero) {
  ExpressionProgram p;
  // Output register 0, then move an immediate whose last byte is missing into
  // it: the float is 00 00 80 plus a zero byte.
  load(p, {0x14, 0x80, 0x00, 0x0F, 0x80, 0x40, 0x00, 0x00, 0x80});
  // The truncated move has to come last, after the output, so its result shows up in the second
  // run, through the registers kept for the null caller.
  expectVector(runExpression(&p, nullptr, 1).value, {0, 0, 0, 0});
  float expected;
  const uint8_t bits[4] = {0x00, 0x00, 0x80, 0x00};
  std::memcpy(&expected, bits, 4);
  expectVector(runExpression(&p, nullptr, 2).value, {expected, expected, expected, expected});
}

TEST(RunExpression, RandomMovesDrawOncePerComponentFromTheSharedGenerator) {
  ExpressionProgram p;
  load(p, program({{0x10, 0x80, 0x40}, floatBytes(2), OutputRegister0}));
  seedRandom(1234);
  float draws[4];
  // Draws are taken in operand order and scaled by the operand, here 2. Seeding again with the
  // same number rewinds the generator, so the program meets the same four draws.
  for (float& d : draws) d = randomFloat() * 2.0f;
  seedRandom(1234);
  // Component i of the operand is register component 3 - i without a swizzle.
  expectVector(runExpression(&p, nullptr, 0).value, {draws[3], draws[2], draws[1], draws[0]});
}

TEST(RunExpression, StepInputIsTheTimeSinceThisCallersPreviousRun) {
  ExpressionProgram p;
  load(p, program({{0x0F, 0x80, 0xC1}, OutputRegister0}));
  int first = 0, second = 0;
  struct Step {
    const void* caller;
    float tau;
    float step;
  };
  // The second caller's 4 is its first run, so its step is the whole 4. Going back from 5 to 4
  // gives a step of 0 and not -1, yet 4 is stored as the previous time: the last run gets 4.5 - 4
  // = 0.5.
  const Step steps[] = {{&first, 3, 3}, {&first, 5, 2}, {&second, 4, 4}, {&first, 4, 0}, {&first, 4.5f, 0.5f}};
  for (const Step& s : steps) {
    PathSample sample = runExpression(&p, s.caller, s.tau);
    EXPECT_EQ(sample.value.x, s.step) << s.tau;
    EXPECT_EQ(sample.value.w, s.step) << s.tau;
  }
  EXPECT_EQ(p.states.size(), 2u);
}

TEST(RunExpression, CallersKeepSeparateRegisters) {
  ExpressionProgram p;
  load(p, program({{0x00, 0x80, 0x40}, floatBytes(1), OutputRegister0}));
  int a = 0, b = 0;
  // Tau stays 0, so registers advance per run and not per change of time. Shared registers would
  // make b read 2 in the first round.
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(runExpression(&p, &a, 0).value.x, float(run));
    EXPECT_EQ(runExpression(&p, &b, 0).value.x, float(run));
  }
  EXPECT_EQ(runExpression(&p, &a, 0).value.x, 4.0f);
  ASSERT_EQ(p.states.size(), 2u);
  EXPECT_EQ(p.states[0].caller, &a);
  EXPECT_EQ(p.states[1].caller, &b);
}

TEST(RunExpression, NoProgramGivesTheDefaultSample) {
  PathSample s = runExpression(nullptr, nullptr, 1);
  expectVector(s.value, {0, 0, 0, 0});
  expectVector(s.scale, {1, 1, 1, 0});
}

}  // namespace
}  // namespace valcor
