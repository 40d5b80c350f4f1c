#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "author/expression_source.h"
#include "author/parser.h"
#include "author_test.h"
#include "base/scalar.h"
#include "ops/loader.h"
#include "ops/operator.h"
#include "sequencer/expression.h"

namespace valcor::test {
namespace {

// Goes through the real parser, since a formula has no entry point of its own here. Problems are
// reported through d alone: an empty result does not say why, so callers look at d before they use
// the bytes.
std::vector<uint8_t> compileFormula(const std::string& text, Diagnostics& d) {
  // The formulas as they stand in a parameter: expr { ... }.
  SourceUnit unit;
  // The parser wants a place for include statements; the wrapped formula has none, so the list is
  // not looked at.
  std::vector<IncludeNode> includes;
  std::string source = "x = ScalarKey { value: expr { " + text + " } }";
  Parser(source, 0, d).parse(unit, includes);
  std::vector<uint8_t> bytes;
  // Without this return a text that failed to parse would lead to an index into an empty
  // definition list below.
  if (d.hasErrors() || unit.definitions.empty()) return bytes;
  // The wrapper makes one definition with one parameter around the formula, so both indexes are 0.
  compileExpression(unit.definitions[0]->parameters[0].value.program, bytes, d);
  return bytes;
}

// Appends the four bytes of f in the machine's own order, as the literal that follows an operand
// byte 0x40. On a little-endian machine 2.0f adds 00 00 00 40. The vector is taken by value, so
// the caller's bytes stay as they were.
std::vector<uint8_t> withFloat(std::vector<uint8_t> bytes, float f) {
  uint8_t raw[4];
  std::memcpy(raw, &f, 4);
  bytes.insert(bytes.end(), raw, raw + 4);
  return bytes;
}

// Puts instructions one behind the other in the order given, so that a table entry can list one
// instruction per element.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs both programs for their own callers at the same times, one after the
// other, so that state carried between runs is compared too.
void expectSameSamples(const std::vector<uint8_t>& compiled, const std::vector<uint8_t>& hand,
                       const std::string& what) {
  // Two separate programs, each also passed as its own caller, keep the state carried between runs
  // apart. With one caller for both, the second run at a time would see a step of zero.
  ExpressionProgram a, b;
  for (uint8_t x : compiled) a.bytes.append(x);
  for (uint8_t x : hand) b.bytes.append(x);
  // The steps between runs are 0.75, 0, 1.75 and 4.5. The repeated 1.25 covers a run in which no
  // time has passed.
  const float times[] = {0.5f, 1.25f, 1.25f, 3.0f, 7.5f};
  for (float tau : times) {
    // Seeded again before each of the two runs, so that both programs draw the same numbers. With
    // a single seed the second program would continue the sequence and random(4) would differ.
    seedRandom(11);
    PathSample sa = runExpression(&a, &a, tau);
    seedRandom(11);
    PathSample sb = runExpression(&b, &b, tau);
    // Compared exactly, without a tolerance: the compiled program has to do the same arithmetic as
    // the one written by hand.
    EXPECT_EQ(sa.value, sb.value) << what << " at " << tau;
    EXPECT_EQ(sa.rotation, sb.rotation) << what << " at " << tau;
  }
}

TEST(ExpressionSource, FormulasRunLikeHandAssembledPrograms) {
  // The instruction outv r0, - that ends many of the programs below: it hands register 0 over as
  // the value.
  const std::vector<uint8_t> outValueR0 = {0x14, 0x80, 0x00};
  // The hand-written bytes need not match the compiler's, which may pick other registers. To
  // follow one entry: min(t, 2) - 0.5 / t copies t to r0, takes the minimum with 2, builds 0.5 / t
  // in r1 and subtracts; at t = 0.5 that is 0.5 - 1 = -0.5.
  const struct {
    const char* formula;
    std::vector<uint8_t> hand;
  } cases[] = {
      // The value is the time in every component.
      {"value = t", {0x14, 0xC0, 0x00}},
      // One component written through a swizzle, the others zero.
      {"value.x = 2", join({withFloat({0x8F, 0xA0, 0x00, 0x40}, 2.0f), outValueR0})},
      {"value.y = t", join({{0x8F, 0xA0, 0x55, 0xC0}, outValueR0})},
      // The time since this caller's previous run.
      {"value = dt", join({{0x0F, 0x80, 0xC1}, outValueR0})},
      // A register that counts the runs.
      {"r0 = r0 + 1\nvalue = r0", join({withFloat({0x00, 0x80, 0x40}, 1.0f), outValueR0})},
      // The previous value plus the time step integrates to the time.
      {"value = prev + dt", join({{0x00, 0x80, 0xC1}, outValueR0})},
      // Functions and arithmetic, component by component.
      {"value = (sin(t), cos(t), t * 2, max(t, 1))", join({{0x88, 0xA0, 0x00, 0xC0},
                                                           {0x89, 0xA0, 0x55, 0xC0},
                                                           {0x8F, 0xA0, 0xAA, 0xC0},
                                                           withFloat({0x82, 0xA0, 0xAA, 0x40}, 2.0f),
                                                           {0x8F, 0xA0, 0xFF, 0xC0},
                                                           withFloat({0x87, 0xA0, 0xFF, 0x40}, 1.0f),
                                                           outValueR0})},
      {"value = min(t, 2) - 0.5 / t", join({{0x0F, 0x80, 0xC0},
                                            withFloat({0x06, 0x80, 0x40}, 2.0f),
                                            withFloat({0x0F, 0x81, 0x40}, 0.5f),
                                            {0x03, 0x81, 0xC0},
                                            {0x01, 0x80, 0x81},
                                            outValueR0})},
      {"rotation = (0, t, 0)", {0x8F, 0xA0, 0x55, 0xC0, 0x15, 0x80, 0x00}},
      // One draw per component, x first (the identity swizzle 0xE4).
      {"value = random(4)", join({withFloat({0x10, 0xA0, 0xE4, 0x40}, 4.0f), outValueR0})},
      {"value = -t", join({{0x0F, 0x80, 0xC0}, withFloat({0x02, 0x80, 0x40}, -1.0f), outValueR0})},
      // Persistent inputs beyond t and dt.
      {"i5 = i5 + dt\nvalue = i5", {0x00, 0xC5, 0xC1, 0x14, 0xC5, 0x00}},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    std::vector<uint8_t> compiled = compileFormula(c.formula, d);
    // Stops the test here, as bytes from a formula with errors would make the comparison
    // meaningless.
    ASSERT_FALSE(d.hasErrors()) << c.formula << "\n" << d.format();
    expectSameSamples(compiled, c.hand, c.formula);
  }
}

// value.x of a formula run once at time tau; beat and bar at 120 beats per minute.
float runOnce(const std::string& formula, float tau) {
  Diagnostics d;
  SourceUnit unit;
  std::vector<IncludeNode> includes;
  Parser("x = ScalarKey { value: expr { value.x = " + formula + " } }", 0, d).parse(unit, includes);
  std::vector<uint8_t> bytes;
  if (!d.hasErrors()) compileExpression(unit.definitions[0]->parameters[0].value.program, bytes, d, 2.0);
  EXPECT_FALSE(d.hasErrors()) << formula << "\n" << d.format();
  ExpressionProgram program;
  for (uint8_t b : bytes) program.bytes.append(b);
  return runExpression(&program, &program, tau).value.x;
}

// The functions made of the program's operations give what their names say,
// over a table of arguments (t is the argument each is run at).
TEST(ExpressionSource, ComposedFunctions) {
  const float arguments[] = {-1e7f, -2.5f, -1.0f, -0.7f, -1e-30f, 0.0f, 1e-30f, 0.3f, 1.0f, 2.5f, 3.5f, 7.999f, 1e7f};
  const struct {
    const char* formula;
    double (*expected)(double t);
    double tolerance;
  } cases[] = {
      {"abs(t)", [](double t) { return std::fabs(t); }, 0},
      {"floor(t)", [](double t) { return std::floor(t); }, 0},
      {"fract(t)", [](double t) { return t - std::floor(double(float(t))); }, 1e-6},
      {"clamp(t, -1, 2)", [](double t) { return std::clamp(t, -1.0, 2.0); }, 0},
      {"mix(2, 4, clamp(t, 0, 1))", [](double t) { return 2 + 2 * std::clamp(t, 0.0, 1.0); }, 1e-6},
      {"smoothstep(0, 2, t)", [](double t) { double u = std::clamp(t / 2, 0.0, 1.0); return u * u * (3 - 2 * u); },
       1e-6},
      {"pow(clamp(t, -3, 3), 3)", [](double t) { return std::pow(std::clamp(t, -3.0, 3.0), 3); }, 1e-5},
      {"pow(2, -2)", [](double) { return 0.25; }, 0},
      {"beat", [](double t) { return 2 * double(float(t)); }, 1e-6},
      {"bar", [](double t) { return double(float(t)) / 2; }, 1e-6},
  };
  for (const auto& c : cases)
    for (float t : arguments) {
      double want = c.expected(double(t));
      EXPECT_NEAR(runOnce(c.formula, t), want, c.tolerance * std::max(1.0, std::fabs(want))) << c.formula << " at " << t;
    }
}

// noise is smooth value noise in 0 ... 1: the same at the same place, equal
// to its hash at whole numbers, continuous between them and not constant.
TEST(ExpressionSource, NoiseIsSmoothAndRepeatable) {
  float low = 1, high = 0;
  for (int k = 0; k < 400; ++k) {
    float x = -20.0f + 0.1f * float(k);
    float n = runOnce("noise(t)", x);
    EXPECT_GE(n, 0.0f) << x;
    EXPECT_LT(n, 1.0f) << x;
    EXPECT_EQ(n, runOnce("noise(t)", x)) << x;
    EXPECT_LT(std::fabs(runOnce("noise(t)", x + 0.001f) - n), 0.01f) << x;
    low = std::min(low, n);
    high = std::max(high, n);
  }
  EXPECT_GT(high - low, 0.5f);
}

TEST(ExpressionSource, WhatTheProgramFormCannotHold) {
  const struct {
    const char* formula;
    const char* error;
  } cases[] = {
      {"value = tan(t)",
       "unknown function 'tan'; formulas have sin, cos, min, max, random, abs, floor, fract, clamp, mix, smoothstep, "
       "pow and noise"},
      {"value = exp(t)",
       "exp cannot be made of what expression programs compute (add, subtract, multiply, divide, min, max, sin, cos, "
       "random); pow(x, n) takes whole powers"},
      {"value = pow(t, 0.5)",
       "pow takes a whole exponent from -16 to 16 written as a number: expression programs have no logarithm to "
       "raise to other powers"},
      {"value = clamp(t, 1)", "clamp takes 3 arguments, not 2"},
      // compileFormula compiles without a song.
      {"value = beat", "'beat' counts the song's beats, and the project has no song ('song: @name')"},
      {"t = 1", "'t' cannot be assigned; t and dt are set before every run"},
      {"value.x = (1, 2)", "a vector cannot be assigned to a single component"},
      {"r40 = 1", "register 'r40' does not exist; registers are r0 ... r31"},
      {"value = speed * t",
       "unknown name 'speed' in a formula; expected t, dt, beat, bar, pi, value, rotation, r0 ... r31 or i2 ... i63"},
      {"i4.y = 1", "only the x component of an input can be assigned alone; use a register"},
      {"value.xy = t", "assign either a whole vector or one component, not '.xy'"},
      {"value = sin(t, 2)", "sin takes 1 argument, not 2"},
      {"value = (1, 2, 3, 4, 5)", "a vector has at most four components"},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    compileFormula(c.formula, d);
    ASSERT_TRUE(d.hasErrors()) << c.formula;
    EXPECT_EQ(d.all()[0].message, c.error) << c.formula;
  }
}

TEST(ExpressionSource, RegistersRunOutAtThirtyTwo) {
  std::string formula;
  // Names r0 to r31 in the formula itself, which leaves the compiler no register for its own
  // intermediate results.
  for (int r = 0; r < 32; ++r) formula += "r" + std::to_string(r) + " = 1\n";
  // The product has two operands that must be computed first, so at least one of them needs a
  // register to wait in.
  formula += "value = sin(t) * cos(t)";
  Diagnostics d;
  compileFormula(formula, d);
  ASSERT_TRUE(d.hasErrors());
  EXPECT_EQ(d.all()[0].message, "the formulas need more than the 32 registers an expression program has");
}

// A long flat chain of operators is as deep a tree as a long nesting: past
// the limit it is one error at the operator where the limit is crossed; at
// the limit it compiles and computes the sum.
TEST(ExpressionSource, LongChainsOfOperatorsAreRefusedAtTheLimit) {
  const struct {
    const char* term;
    const char* op;
    int terms;
  } refused[] = {{"t", " + ", 5000}, {"2", " * ", 5000}, {"t", " - ", 1102}, {"(t * 2)", " + ", 3000}};
  for (const auto& c : refused) {
    std::string formula = "value = " + std::string(c.term);
    for (int k = 1; k < c.terms; ++k) formula += c.op + std::string(c.term);
    Diagnostics d;
    compileFormula(formula, d);
    ASSERT_EQ(d.all().size(), 1u) << c.term << c.op << c.terms;
    EXPECT_EQ(d.all()[0].message.rfind("expected a shorter formula (at most 1100 nested or chained operations)", 0),
              0u)
        << d.all()[0].message;
    EXPECT_EQ(d.all()[0].where.line, 1);
    EXPECT_GT(d.all()[0].where.column, 1000);
  }
  std::string formula = "value = t";
  for (int k = 0; k < 1000; ++k) formula += " + t";
  Diagnostics d;
  std::vector<uint8_t> bytes = compileFormula(formula, d);
  ASSERT_FALSE(d.hasErrors()) << d.format();
  ExpressionProgram program;
  for (uint8_t x : bytes) program.bytes.append(x);
  EXPECT_FLOAT_EQ(runExpression(&program, &program, 0.5f).value.x, 1001 * 0.5f);
}

// Every shape of deep formula either compiles or is refused at the nesting
// limit or for want of registers, however deep: never a stack overflow in
// the compiler's walks.
TEST(ExpressionSource, DeepFormulasOfEveryShapeCompileOrAreRefused) {
  const struct {
    const char *open, *close;
  } shapes[] = {{"t + (", ")"}, {"sin(", ")"}, {"-", ""}, {"(", ")"}, {"min(t, ", ")"}, {"max(", ", t)"}, {"(", " * 2 - t)"}};
  for (const auto& shape : shapes) {
    bool refused = false;
    for (int depth : {10, 300, 600, 1200, 5000}) {
      std::string formula = "r1 = ";
      for (int k = 0; k < depth; ++k) formula += shape.open;
      formula += "t";
      for (int k = 0; k < depth; ++k) formula += shape.close;
      Diagnostics d;
      compileFormula(formula, d);
      if (d.hasErrors()) {
        // Formulas nested on their right take a register per level.
        const std::string& said = d.all()[0].message;
        EXPECT_TRUE(said.find("nest") != std::string::npos || said.find("32 registers") != std::string::npos)
            << shape.open << depth << ": " << d.format();
        refused = true;
      } else {
        EXPECT_FALSE(refused) << shape.open << depth << " compiles although a shallower one was refused";
      }
    }
    EXPECT_TRUE(refused) << shape.open;
  }
}

// The whole path: a parameter animated by a formula follows it when evaluated.
TEST(ExpressionSource, AnimatedParameterFollowsTheFormula) {
  // The sphere is the first input of the root and has id 2, which is why the graph is asked for 2
  // here and the loaded root for input 0 further down.
  CompileResult r = compileText(around("SphereMesh { radius: expr { value = t * 2 + 1 } }"));
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  ASSERT_EQ(r.graph.at(2).animations.size(), 1u);
  const GraphOperator& path = r.graph.at(r.graph.at(2).animations[0].path.id);
  // The formula does not stay in the sphere: its parameter points to a path of type 144, and that
  // path's first input is of type 143.
  ASSERT_EQ(path.typeId, 144);
  ASSERT_EQ(path.inputs.size(), 2u);
  EXPECT_EQ(r.graph.at(path.inputs[0].id).typeId, 143);
  ASSERT_TRUE(loadProject(r.block.data(), r.block.size()).ok);
  Operator* sphere = rootOperator()->input(0);
  // (The start-up evaluation samples before any path has built its keys.)
  sphere->evaluate(nullptr, 0.0f, nullptr, nullptr);
  // The radius has to be 2, 7 and 201 at these times, so the formula is still followed far from
  // the start.
  for (float t : {0.5f, 3.0f, 100.0f}) {
    sphere->evaluate(nullptr, t, nullptr, nullptr);
    EXPECT_FLOAT_EQ(sphere->parameter(1)->asFloat(0), t * 2 + 1) << t;
  }
  destroyAll();
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

std::vector<uint8_t> assemble(const std::string& text, Diagnostics& d) {
  std::vector<uint8_t> bytes;
  assembleExpression(text, SourceLocation{0, 1, 1}, bytes, d);
  return bytes;
}

// The assembly form writes the program's bytes one for one: the programs of
// the expression path examples, as written there.
TEST(ExpressionAssembly, WritesTheBytesItSays) {
  // A swizzle byte holds two bits per component, x in the lowest: wzyx is 3 + 2 * 4 + 1 * 16 + 0 =
  // 0x1B. Writing r0.xxxx and plain r0 gives different bytes, 0xA0 0x00 and 0x80, and the
  // assembler must keep that difference.
  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"outv t, -", {0x14, 0xC0, 0x00}},
      {"mov.1 r0, 2; outv r0, -", join({withFloat({0x8F, 0x80, 0x40}, 2.0f), {0x14, 0x80, 0x00}})},
      {"mov.1 r0.xxxx, 2\noutv r0, -", join({withFloat({0x8F, 0xA0, 0x00, 0x40}, 2.0f), {0x14, 0x80, 0x00}})},
      {"mov.1 r0.yyyy, t // y only\noutv r0, -", {0x8F, 0xA0, 0x55, 0xC0, 0x14, 0x80, 0x00}},
      {"mov r0, dt; outv r0, -", {0x0F, 0x80, 0xC1, 0x14, 0x80, 0x00}},
      {"sin -; outr i9, r3.wzyx; end 30", {0x08, 0x00, 0x15, 0xC9, 0xA3, 0x1B, 30}},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    EXPECT_EQ(assemble(c.text, d), c.bytes) << c.text << "\n" << d.format();
    EXPECT_FALSE(d.hasErrors()) << c.text;
    // The way back: the disassembler may write another text than the table has, but it must
    // assemble to the same bytes.
    EXPECT_EQ(assemble(disassembleExpression(c.bytes), d), c.bytes) << disassembleExpression(c.bytes);
  }
}

// Whatever the disassembler writes assembles back to the same bytes; what it
// cannot write exactly it leaves to the byte form.
TEST(ExpressionAssembly, DisassemblyAssemblesBackExactly) {
  // A fixed seed, so that a failing trial comes up again on the next run.
  std::mt19937 rng(3);
  int written = 0;
  // About half the bytes come from this table, which holds many operation, operand and swizzle
  // values. Bytes drawn evenly would form a readable program far less often.
  const uint8_t interesting[] = {0x00, 0x02, 0x08, 0x0F, 0x10, 0x14, 0x15, 0x40, 0x41, 0x80, 0x8F, 0xA0,
                                 0xA5, 0xBF, 0xC0, 0xC1, 0xFF, 0x1B, 0xE4, 0x55, 0x3F, 0x7F, 0x1E};
  for (int trial = 0; trial < 3000; ++trial) {
    // Lengths from 1 to 24 bytes, so instructions are also cut off in the middle.
    std::vector<uint8_t> bytes(1 + rng() % 24);
    for (uint8_t& b : bytes) b = rng() % 2 ? interesting[rng() % sizeof(interesting)] : uint8_t(rng());
    std::string text = disassembleExpression(bytes);
    if (text.empty()) continue;
    Diagnostics d;
    EXPECT_EQ(assemble(text, d), bytes) << text << "\n" << d.format();
    ++written;
  }
  // Texts left empty are skipped above; this keeps the test from passing when nearly everything is
  // skipped.
  EXPECT_GT(written, 50);
}

TEST(ExpressionAssembly, Errors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"mov r0", "1:7: error: expected ',' and a second operand after 'r0'"},
      {"mul r40, 1", "1:5: error: registers are r0 ... r31"},
      {"tan r0, t",
       "1:1: error: unknown operation 'tan'; expected add, sub, mul, div, min, max, sin, cos, mov, rand, outv, outr or "
       "end"},
      {"mov r0.xy, t", "1:5: error: a register's swizzle has four letters of x, y, z and w"},
      {"end 20; mov r0, t", "1:9: error: nothing can follow 'end'"},
      {"add r0, speed", "1:9: error: 'speed' is not an operand"},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    // Gives file index 0, which assemble puts in its location, the name that the formatted message
    // begins with.
    d.files.push_back("p");
    assemble(c.text, d);
    ASSERT_TRUE(d.hasErrors()) << c.text;
    // Checks the place as well as the words: "mov r0" has six characters, so the missing operand
    // is reported at column 7, just past the end.
    EXPECT_EQ(d.format(d.all()[0]), std::string("p:") + c.error) << c.text;
  }
}

}  // namespace
}  // namespace valcor::test
