/*
 * Compiles formula statements into the bytes of an expression program, and converts such bytes to
 * and from an assembly text. The compiler walks each formula with generate, which leaves the
 * result in a target; a second operand goes through applyOperand, which reads leaves in place and
 * has the rest computed in a temporary register. Registers named by the formulas are collected
 * before anything is emitted, so temporaries stay clear of them. value and rotation live in
 * registers until the end, where they are output. Assembler and disassembler share one table of
 * operation names.
 */
#include "author/expression_source.h"

// GCC 12 at -O3 reports overlapping copies inside std::string assignments
// here that cannot happen (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace valcor {

namespace {

// These are the codes in the low seven bits of an instruction's first byte, so they are bound to
// the byte format and must agree with the positions in OperationNames.
enum Operation : uint8_t {
  Add = 0,
  Subtract = 1,
  Multiply = 2,
  Divide = 3,
  Minimum = 6,
  Maximum = 7,
  Sine = 8,
  Cosine = 9,
  Move = 15,
  Random = 16,
  OutValue = 20,
  OutRotation = 21,
};

// A default operand is the immediate 0. The swizzle holds two bits for each component, lowest
// first, so 0xE4 reads x, y, z, w unchanged; it counts for registers alone.
struct Operand {
  enum Kind { Immediate, Register, Input } kind = Immediate;
  int index = 0;
  uint8_t swizzle = 0xE4;
  float immediate = 0;
};

// Where a result goes: a whole register or input (width 4), or one component.
struct Target {
  Operand place;
  bool single = false;
  int component = 0;
};

// Repeats one component in all four swizzle places: y is 1, giving 1 + 4 + 16 + 64 = 0x55.
uint8_t broadcast(int c) { return uint8_t(c | c << 2 | c << 4 | c << 6); }

int componentIndex(char c) {
  switch (c) {
    case 'x':
      return 0;
    case 'y':
      return 1;
    case 'z':
      return 2;
    case 'w':
      return 3;
    default:
      return -1;
  }
}

// One object compiles one program: register assignments and the error flag carry over from
// statement to statement. The byte vector and the diagnostics are held by reference and must
// outlive it.
class ExpressionCompiler {
 public:
  ExpressionCompiler(std::vector<uint8_t>& out, Diagnostics& d, double beats)
      : bytes(out), diagnostics(d), beatsPerSecond(beats) {}

  // All statements are scanned before the first is compiled, because a later one may name r31,
  // which a temporary would otherwise have taken. The outputs come last so that they carry the
  // final values; a value that is read but not assigned is not output.
  bool run(const std::vector<ExprStatement>& program) {
    for (const ExprStatement& s : program) {
      collectRegisters(s.target);
      collectRegisters(s.value);
    }
    for (const ExprStatement& s : program) statement(s);
    if (valueRegister >= 0 && valueWritten) emitOutput(OutValue, valueRegister);
    if (rotationRegister >= 0 && rotationWritten) emitOutput(OutRotation, rotationRegister);
    return ok;
  }

 private:
  // Once ok is false, generate and applyOperand return at once, so the bytes stay incomplete.
  // Later statements still have their targets checked, which can add more messages.
  void error(SourceLocation where, const std::string& message) {
    diagnostics.error(where, message);
    ok = false;
  }

  void collectRegisters(const ExprNode& e) {
    if (e.kind == ExprNode::Variable && e.name.size() >= 2 && e.name[0] == 'r') {
      int n = registerNumber(e.name, 'r');
      if (n >= 0 && n < 32) userRegisters.insert(n);
    }
    for (const ExprNode& a : e.args) collectRegisters(a);
  }

  // Returns the number after the prefix, or -1 when the rest is not all digits, as for "rotation"
  // with prefix r. Large numbers stop at 1000, which avoids int overflow and still lies outside
  // both the register and the input range.
  static int registerNumber(const std::string& name, char prefix) {
    if (name.size() < 2 || name[0] != prefix) return -1;
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      n = n * 10 + (name[i] - '0');
      if (n > 1000) return 1000;
    }
    return n;
  }

  // Searches from r31 down, past the registers the formulas name and those in use. A temporary
  // must be given back with free once its value has been read. When none is left, the error is
  // reported once and 0 returned, so callers can run on to their end although the program is
  // refused.
  int allocate(SourceLocation where) {
    for (int r = 31; r >= 0; --r) {
      if (userRegisters.count(r) != 0 || busy.count(r) != 0) continue;
      busy.insert(r);
      return r;
    }
    if (!outOfRegisters) error(where, "the formulas need more than the 32 registers an expression program has");
    outOfRegisters = true;
    return 0;
  }
  void free(int r) { busy.erase(r); }

  // Reserved at the first read or write and not freed, so value and rotation keep their contents
  // from one statement to the next.
  int outputRegister(bool rotation, SourceLocation where) {
    int& r = rotation ? rotationRegister : valueRegister;
    if (r < 0) r = allocate(where);
    return r;
  }

  // The high bits of the first byte tell the kind: 0x40 is followed by the float's four bytes in
  // the machine's order, 0xA0 by a swizzle byte, 0xC0 by nothing. The index is or-ed in unchecked,
  // so it must already be below 32 for registers and 64 for inputs.
  void emitOperand(const Operand& op) {
    switch (op.kind) {
      case Operand::Immediate: {
        bytes.push_back(0x40);
        uint8_t raw[4];
        std::memcpy(raw, &op.immediate, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
        break;
      }
      case Operand::Register:
        bytes.push_back(uint8_t(0xA0 | op.index));
        bytes.push_back(op.swizzle);
        break;
      case Operand::Input:
        bytes.push_back(uint8_t(0xC0 | op.index));
        break;
    }
  }

  // The target is the place written and, for operations such as add, also the first value read.
  // Bit 0x80 limits the operation to one component, which the broadcast swizzle names. Moving 0.5
  // into r3.y gives 0x8F, 0xA3, 0x55, then 0x40 and the float's four bytes.
  void emit(Operation operation, const Target& a, const Operand& b) {
    bytes.push_back(uint8_t(operation | (a.single ? 0x80 : 0)));
    Operand place = a.place;
    if (a.single && place.kind == Operand::Register) place.swizzle = broadcast(a.component);
    emitOperand(place);
    emitOperand(b);
  }

  // With value in r31 the bytes are 0x14, 0xBF, 0xE4, 0x00; the last is an empty second operand.
  void emitOutput(Operation operation, int reg) {
    bytes.push_back(operation);
    Operand r;
    r.kind = Operand::Register;
    r.index = reg;
    emitOperand(r);
    bytes.push_back(0x00);
  }

  // Width of a formula: 4 for vectors, 1 for scalars (which broadcast).
  int widthOf(const ExprNode& e) {
    switch (e.kind) {
      case ExprNode::Number:
        return 1;
      case ExprNode::Variable:
        if (isScalarName(e.name)) return 1;
        // Two or three components count as a vector too, because leafOperand fills the remaining
        // places.
        return e.components.size() == 1 ? 1 : 4;
      case ExprNode::Vector:
        return 4;
      case ExprNode::Unary:
        return widthOf(e.args[0]);
      default: {
        int w = 1;
        // One vector argument makes the whole result a vector; a call without arguments keeps
        // width 1.
        for (const ExprNode& a : e.args) w = std::max(w, widthOf(a));
        return w;
      }
    }
  }

  // value and prev are names of the value register, and rotation of its own, so they are compared
  // as well. Components are ignored: r0.x = r0.y counts as reading the target and costs a
  // temporary.
  bool readsRegister(const ExprNode& e, int reg) {
    if (e.kind == ExprNode::Variable) {
      if (registerNumber(e.name, 'r') == reg) return true;
      if ((e.name == "value" || e.name == "prev") && reg == valueRegister) return true;
      if (e.name == "rotation" && reg == rotationRegister) return true;
    }
    for (const ExprNode& a : e.args)
      if (readsRegister(a, reg)) return true;
    return false;
  }

  // The operand a leaf formula reads directly in an operation of the width,
  // or false when it must be computed first.
  bool leafOperand(const ExprNode& e, bool single, Operand& out) {
    if (e.kind == ExprNode::Number) {
      out.kind = Operand::Immediate;
      out.immediate = float(e.number);
      return true;
    }
    if (e.kind != ExprNode::Variable) return false;
    if (e.name == "pi") {
      out.kind = Operand::Immediate;
      out.immediate = float(M_PI);
      return true;
    }
    if (e.name == "t" || e.name == "dt") {
      out.kind = Operand::Input;
      out.index = e.name == "t" ? 0 : 1;
      return true;
    }
    int reg = registerNumber(e.name, 'r');
    // A read before any assignment reserves the register here but does not mark it as written.
    if (e.name == "value" || e.name == "prev") reg = outputRegister(false, e.where);
    if (e.name == "rotation") reg = outputRegister(true, e.where);
    if (reg >= 0) {
      out.kind = Operand::Register;
      out.index = reg;
      if (e.components.empty()) {
        out.swizzle = 0xE4;
      } else {
        out.swizzle = 0;
        int last = 0;
        for (int i = 0; i < 4; ++i) {
          // Missing components repeat the last one given: r2.xy is read as x, y, y, y, swizzle
          // 0x54.
          if (size_t(i) < e.components.size()) last = componentIndex(e.components[size_t(i)]);
          out.swizzle = uint8_t(out.swizzle | (last << (2 * i)));
        }
      }
      return true;
    }
    int input = registerNumber(e.name, 'i');
    if (input >= 0) {
      out.kind = Operand::Input;
      out.index = input;
      if (e.components.empty()) return true;
      int c = componentIndex(e.components[0]);
      // An input's component i feeds component i: a single component other
      // than x, or a broadcast, needs a copy in a register first.
      return (single && c == 0) || (!single && e.components == "xyzw");
    }
    // beat and bar end up here: they need a multiplication, so generate has to compute them.
    return false;
  }

  // Has to pass before leafOperand, which takes indices as they are: r40 or-ed into 0xA0 would be
  // encoded as r8.
  bool checkVariable(const ExprNode& e) {
    if (e.kind != ExprNode::Variable) return true;
    for (char c : e.components)
      if (componentIndex(c) < 0 || e.components.size() > 4) {
        error(e.where, "'." + e.components + "' is not a component list; use x, y, z and w (at most four)");
        return false;
      }
    if (isScalarName(e.name)) {
      if (!e.components.empty()) {
        error(e.where, "'" + e.name + "' is a number and has no components");
        return false;
      }
      if ((e.name == "beat" || e.name == "bar") && beatsPerSecond <= 0) {
        error(e.where, "'" + e.name + "' counts the song's beats, and the project has no song ('song: @name')");
        return false;
      }
      return true;
    }
    if (e.name == "value" || e.name == "prev" || e.name == "rotation") return true;
    int reg = registerNumber(e.name, 'r');
    if (reg >= 0) {
      if (reg < 32) return true;
      error(e.where, "register '" + e.name + "' does not exist; registers are r0 ... r31");
      return false;
    }
    int input = registerNumber(e.name, 'i');
    if (input >= 0) {
      if (input < 64) return true;
      error(e.where, "input '" + e.name + "' does not exist; inputs are i0 ... i63");
      return false;
    }
    error(e.where,
          "unknown name '" + e.name +
              "' in a formula; expected t, dt, beat, bar, pi, value, rotation, r0 ... r31 or i2 ... i63");
    return false;
  }

  // Computes e into the target.
  void generate(const ExprNode& e, const Target& target) {
    if (!ok) return;
    bool single = target.single;
    if (single && widthOf(e) == 4) {
      error(e.where, "a vector cannot be assigned to a single component");
      return;
    }
    if (e.kind == ExprNode::Variable && !checkVariable(e)) return;
    if (e.kind == ExprNode::Variable && (e.name == "beat" || e.name == "bar")) {
      Operand time;
      time.kind = Operand::Input;
      // Input 0 is t. At 2 beats per second and t = 6, beat is 12 and bar, four beats long, is 3.
      emit(Move, target, time);
      emit(Multiply, target, immediate(float(beatsPerSecond / (e.name == "bar" ? 4.0 : 1.0))));
      return;
    }
    Operand leaf;
    if (leafOperand(e, single, leaf)) {
      emit(Move, target, leaf);
      return;
    }
    switch (e.kind) {
      case ExprNode::Variable: {
        // An input component that cannot be read in place: copy the input.
        int t = allocate(e.where);
        Operand whole;
        whole.kind = Operand::Input;
        whole.index = registerNumber(e.name, 'i');
        Target copy;
        copy.place.kind = Operand::Register;
        copy.place.index = t;
        emit(Move, copy, whole);
        // The register copy takes over the input's components, so i5.y copied to r31 is read as
        // r31.yyyy. leafOperand accepts a register at either width, so its result needs no test.
        ExprNode view = e;
        view.name = "r";
        view.name += std::to_string(t);
        Operand viewOperand;
        leafOperand(view, single, viewOperand);
        emit(Move, target, viewOperand);
        free(t);
        return;
      }
      case ExprNode::Unary: {
        generate(e.args[0], target);
        Operand minusOne;
        minusOne.immediate = -1.0f;
        emit(Multiply, target, minusOne);
        return;
      }
      case ExprNode::Binary: {
        Operation operation = e.op == '+' ? Add : e.op == '-' ? Subtract : e.op == '*' ? Multiply : Divide;
        // The left side is built in the target itself. (t + 1) * (t - 1) puts t + 1 there,
        // computes t - 1 in a temporary and then multiplies the two.
        generate(e.args[0], target);
        applyOperand(operation, target, e.args[1]);
        return;
      }
      case ExprNode::Call: {
        call(e, target);
        return;
      }
      case ExprNode::Vector: {
        if (e.args.size() > 4) {
          error(e.where, "a vector has at most four components");
          return;
        }
        // The components are written one at a time, which an input operand cannot express. For an
        // input the vector is therefore built in a register and moved over whole.
        Target build = target;
        int t = -1;
        if (target.place.kind != Operand::Register) {
          t = allocate(e.where);
          build.place = Operand{};
          build.place.kind = Operand::Register;
          build.place.index = t;
        }
        for (int k = 0; k < 4; ++k) {
          Target c = build;
          c.single = true;
          c.component = k;
          if (size_t(k) < e.args.size()) {
            // Being single, c accepts only a scalar, so vectors do not nest. Missing arguments
            // become 0: the two arguments 1 and 2 give 1, 2, 0, 0.
            generate(e.args[size_t(k)], c);
          } else {
            emit(Move, c, Operand{});
          }
        }
        if (t >= 0) {
          emit(Move, target, build.place);
          free(t);
        }
        return;
      }
      default:
        return;
    }
  }

  // target = target (operation) e.
  void applyOperand(Operation operation, const Target& target, const ExprNode& e) {
    if (!ok) return;
    if (e.kind == ExprNode::Variable && !checkVariable(e)) return;
    if (target.single && widthOf(e) == 4) {
      error(e.where, "a vector cannot be combined into a single component");
      return;
    }
    Operand b;
    if (leafOperand(e, target.single, b)) {
      emit(operation, target, b);
      return;
    }
    aside(operation, target, e);
  }

  // target = target (operation) e, with e computed in a register of its own.
  void aside(Operation operation, const Target& target, const ExprNode& e) {
    int t = allocate(e.where);
    Target temp;
    temp.place.kind = Operand::Register;
    temp.place.index = t;
    temp.single = target.single;
    generate(e, temp);
    Operand tb = temp.place;
    // A single result lies in the temporary's x, so 0x00 offers it to whichever component the
    // target writes.
    tb.swizzle = target.single ? 0x00 : 0xE4;
    emit(operation, target, tb);
    // Freed only after the instruction that reads it, since the next temporary may get the same
    // register.
    free(t);
  }

  // A true result guarantees that args[0] to args[n - 1] exist; callers index them without looking
  // again.
  bool argumentCount(const ExprNode& e, size_t n) {
    if (e.args.size() == n) return true;
    error(e.where, e.name + " takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + ", not " +
                       std::to_string(e.args.size()));
    return false;
  }

  void call(const ExprNode& e, const Target& target) {
    auto arguments = [&](size_t n) { return argumentCount(e, n); };
    if (e.name == "sin" || e.name == "cos") {
      if (!arguments(1)) return;
      // A = sin(B): the argument is the B operand.
      applyOperand(e.name == "sin" ? Sine : Cosine, target, e.args[0]);
      return;
    }
    if (e.name == "min" || e.name == "max") {
      if (!arguments(2)) return;
      generate(e.args[0], target);
      applyOperand(e.name == "min" ? Minimum : Maximum, target, e.args[1]);
      return;
    }
    if (e.name == "random") {
      // With two or more arguments the count check is called just for its message.
      if (e.args.size() > 1) {
        arguments(1);
        return;
      }
      if (e.args.empty()) {
        Operand one;
        one.immediate = 1.0f;
        // Gives the same bytes as random(1).
        emit(Random, target, one);
      } else {
        applyOperand(Random, target, e.args[0]);
      }
      return;
    }
    // True for its own function names even after an error, so no second message about an unknown
    // function follows.
    if (composed(e, target)) return;
    if (e.name == "exp" || e.name == "sqrt" || e.name == "log") {
      error(e.where, e.name + " cannot be made of what expression programs compute (add, subtract, multiply, divide, "
                              "min, max, sin, cos, random); pow(x, n) takes whole powers");
      return;
    }
    error(e.where, "unknown function '" + e.name +
                       "'; formulas have sin, cos, min, max, random, abs, floor, fract, clamp, mix, smoothstep, pow "
                       "and noise");
  }

  static Operand immediate(float x) {
    Operand o;
    o.immediate = x;
    return o;
  }

  // The target read back as an operand.
  static Operand readBack(const Target& t) {
    Operand o = t.place;
    // Repeating the single component gives the same value whichever component the reading
    // instruction writes.
    if (o.kind == Operand::Register) o.swizzle = t.single ? broadcast(t.component) : 0xE4;
    return o;
  }

  // A register of the target's width holding e, computed once.
  Target temporary(SourceLocation where, const Target& like) {
    // The component stays 0, so a single temporary holds its value in x. The caller frees
    // place.index.
    Target t;
    t.place.kind = Operand::Register;
    t.place.index = allocate(where);
    t.single = like.single;
    return t;
  }

  // target = floor(x): rounded to nearest by adding and taking away 1.5 x
  // 2^23, then one less where that rounded up (the step is made 0 or 1 by
  // scaling the difference past any float and clamping).
  void floorOf(const Operand& x, const Target& target, SourceLocation where) {
    // Floats from 2^23 to 2^24 are exactly 1 apart, so the sum loses its fraction; this holds
    // while x lies within 2^22 (4194304) of zero. x is read again after the target has changed, so
    // it must not lie in the target.
    constexpr float Magic = 12582912.0f;
    emit(Move, target, x);
    emit(Add, target, immediate(Magic));
    emit(Subtract, target, immediate(Magic));
    // For x = 2.7 the target is 3 and up is 0.3, which scales to infinity and clamps to 1, leaving
    // 2. For x = 2.2 the target is 2 and up is -0.2, which clamps to 0 and leaves 2.
    Target up = temporary(where, target);
    emit(Move, up, readBack(target));
    emit(Subtract, up, x);
    emit(Multiply, up, immediate(8.5e37f));
    // The second scaling is for tiny differences: 1e-40 times 8.5e37 is only 0.0085, which would
    // not reach a full step of 1.
    emit(Multiply, up, immediate(8.5e37f));
    emit(Maximum, up, immediate(0.0f));
    emit(Minimum, up, immediate(1.0f));
    emit(Subtract, target, readBack(up));
    free(up.place.index);
  }

  // target = u x u x (3 - 2u), the smooth step of u in 0 ... 1.
  void smoothCurve(const Target& target, SourceLocation where) {
    // The target holds u on entry, and v is taken from it before it is squared. u = 0.25 gives v =
    // 2.5 and 0.0625 x 2.5 = 0.15625.
    Target v = temporary(where, target);
    emit(Move, v, readBack(target));
    emit(Multiply, v, immediate(-2.0f));
    emit(Add, v, immediate(3.0f));
    emit(Multiply, target, readBack(target));
    emit(Multiply, target, readBack(v));
    free(v.place.index);
  }

  // target = fract(sin(target x 12.9898 + 78.233) x 43758.5453), a hash of a
  // whole number into 0 ... 1.
  void hashOf(const Target& target, SourceLocation where) {
    emit(Multiply, target, immediate(12.9898f));
    emit(Add, target, immediate(78.233f));
    emit(Sine, target, readBack(target));
    emit(Multiply, target, immediate(43758.5453f));
    // The floor needs a register of its own, because the product must survive in the target until
    // the floor is taken from it.
    Target whole = temporary(where, target);
    floorOf(readBack(target), whole, where);
    emit(Subtract, target, readBack(whole));
    free(whole.place.index);
  }

  // The functions built of the program's operations; false for other names.
  bool composed(const ExprNode& e, const Target& target) {
    auto arguments = [&](size_t n) { return argumentCount(e, n); };
    static const std::set<std::string> names = {"abs", "floor", "fract", "clamp", "mix",
                                                "smoothstep", "pow", "noise"};
    if (names.count(e.name) == 0) return false;
    const size_t wanted = e.name == "clamp" || e.name == "mix" || e.name == "smoothstep" ? 3
                          : e.name == "pow"                                             ? 2
                                                                                        : 1;
    if (!arguments(wanted)) return true;
    if (e.name == "clamp") {
      generate(e.args[0], target);
      // The upper bound is applied last and wins when the bounds cross: clamp(5, 4, 2) gives 2.
      applyOperand(Maximum, target, e.args[1]);
      applyOperand(Minimum, target, e.args[2]);
      return true;
    }
    if (e.name == "pow") {
      const ExprNode& n = e.args[1];
      // The exponent has to be a literal, with or without a minus sign. Anything else becomes 0.5,
      // which fails the whole-number test below.
      double k = n.kind == ExprNode::Number ? n.number
                 : n.kind == ExprNode::Unary && n.args[0].kind == ExprNode::Number ? -n.args[0].number
                                                                                    : 0.5;
      if (k != std::floor(k) || k < -16 || k > 16) {
        error(n.where, "pow takes a whole exponent from -16 to 16 written as a number: expression programs have no "
                       "logarithm to raise to other powers");
        return true;
      }
      Target x = temporary(e.where, target);
      generate(e.args[0], x);
      emit(Move, target, immediate(1.0f));
      // pow(x, 3) is 1 multiplied by x three times; pow(x, 0) emits no multiplication and stays 1.
      for (int i = 0; i < int(std::fabs(k)); ++i) emit(Multiply, target, readBack(x));
      if (k < 0) {
        // The base is no longer needed, so its register takes the product for the reciprocal:
        // pow(2, -2) gives 4, then 1 / 4.
        emit(Move, x, readBack(target));
        emit(Move, target, immediate(1.0f));
        emit(Divide, target, readBack(x));
      }
      free(x.place.index);
      return true;
    }
    // The first argument, computed once.
    Target x = temporary(e.where, target);
    // This is a for mix and the lower edge for smoothstep; the other functions have no further
    // arguments.
    generate(e.args[0], x);
    if (e.name == "abs") {
      emit(Move, target, readBack(x));
      emit(Multiply, target, immediate(-1.0f));
      // The larger of -x and x: for -3 that is max(3, -3) = 3.
      emit(Maximum, target, readBack(x));
    } else if (e.name == "floor") {
      floorOf(readBack(x), target, e.where);
    } else if (e.name == "fract") {
      Target whole = temporary(e.where, target);
      // Since the floor goes down for negative numbers too, they also land in 0 ... 1: -0.25 -
      // (-1) = 0.75.
      floorOf(readBack(x), whole, e.where);
      emit(Move, target, readBack(x));
      emit(Subtract, target, readBack(whole));
      free(whole.place.index);
    } else if (e.name == "mix") {
      // a + (b - a) x t
      generate(e.args[1], target);
      // x holds a: mix(2, 6, 0.25) runs 6 - 2 = 4, 4 x 0.25 = 1, 1 + 2 = 3.
      emit(Subtract, target, readBack(x));
      applyOperand(Multiply, target, e.args[2]);
      emit(Add, target, readBack(x));
    } else if (e.name == "smoothstep") {
      // u = clamp((x - e0) / (e1 - e0), 0, 1), then the curve.
      Target width = temporary(e.where, target);
      // x holds e0, and the value to be stepped is the third argument: smoothstep(2, 6, 3) gives
      // (3 - 2) / (6 - 2) = 0.25, which the curve turns into 0.15625.
      generate(e.args[1], width);
      emit(Subtract, width, readBack(x));
      generate(e.args[2], target);
      emit(Subtract, target, readBack(x));
      emit(Divide, target, readBack(width));
      emit(Maximum, target, immediate(0.0f));
      emit(Minimum, target, immediate(1.0f));
      // Released before smoothCurve, which takes a temporary of its own.
      free(width.place.index);
      smoothCurve(target, e.where);
    } else {
      // noise: the hashes of the whole numbers on either side, blended by the
      // smooth step of the fraction.
      Target whole = temporary(e.where, target), low = temporary(e.where, target);
      // whole must stay unchanged until both hashes have their copy, while x shrinks to the
      // fraction. Up to five registers are held at once here: x, whole and low, the floor inside
      // hashOf and the step inside floorOf.
      floorOf(readBack(x), whole, e.where);
      emit(Subtract, x, readBack(whole));
      emit(Move, low, readBack(whole));
      hashOf(low, e.where);
      emit(Move, target, readBack(whole));
      emit(Add, target, immediate(1.0f));
      hashOf(target, e.where);
      // The blend is low + (next - low) x curve. At fraction 0 it gives the hash of whole, and
      // towards 1 it approaches that of the next number, so neighbouring intervals meet without a
      // jump.
      emit(Subtract, target, readBack(low));
      smoothCurve(x, e.where);
      emit(Multiply, target, readBack(x));
      emit(Add, target, readBack(low));
      free(whole.place.index);
      free(low.place.index);
    }
    free(x.place.index);
    return true;
  }

  // These names have width 1 and take no components.
  static bool isScalarName(const std::string& name) {
    return name == "t" || name == "dt" || name == "pi" || name == "beat" || name == "bar";
  }

  void statement(const ExprStatement& s) {
    const ExprNode& to = s.target;
    if (to.kind != ExprNode::Variable) {
      error(s.where, "only value, rotation, a register or an input can be assigned");
      return;
    }
    if (!checkVariable(to)) return;
    Target target;
    target.place.kind = Operand::Register;
    // i0 and i1 are the inputs that t and dt read, so both spellings are refused.
    if (to.name == "t" || to.name == "dt" || to.name == "pi" || to.name == "i0" || to.name == "i1") {
      error(to.where, "'" + to.name + "' cannot be assigned; t and dt are set before every run");
      return;
    }
    // prev shares the register of value, so assigning either one causes the value output.
    if (to.name == "value" || to.name == "rotation" || to.name == "prev") {
      bool rotation = to.name == "rotation";
      target.place.index = outputRegister(rotation, to.where);
      (rotation ? rotationWritten : valueWritten) = true;
    } else if (registerNumber(to.name, 'r') >= 0) {
      target.place.index = registerNumber(to.name, 'r');
    } else {
      target.place.kind = Operand::Input;
      target.place.index = registerNumber(to.name, 'i');
    }
    // An instruction writes one component or all four, so a partial target such as .xy has no
    // encoding.
    if (to.components.size() > 1 && to.components != "xyzw") {
      error(to.where, "assign either a whole vector or one component, not '." + to.components + "'");
      return;
    }
    if (to.components.size() == 1) {
      target.single = true;
      target.component = componentIndex(to.components[0]);
      // An input operand is a single byte without a swizzle, so nothing in it could name y, z or
      // w.
      if (target.place.kind == Operand::Input && target.component != 0) {
        error(to.where, "only the x component of an input can be assigned alone; use a register");
        return;
      }
    }
    // A formula that reads its own target is computed aside first.
    bool aliased = target.place.kind == Operand::Register ? readsRegister(s.value, target.place.index)
                                                          : usesInput(s.value, target.place.index);
    if (!aliased) {
      generate(s.value, target);
      return;
    }
    // Generated in place, r0 = 1 - r0 would move 1 into r0 and then subtract r0 from itself,
    // giving 0.
    aside(Move, target, s.value);
  }

  // t and dt need no test here, since statement has already refused i0 and i1 as targets.
  bool usesInput(const ExprNode& e, int input) {
    if (e.kind == ExprNode::Variable && registerNumber(e.name, 'i') == input) return true;
    for (const ExprNode& a : e.args)
      if (usesInput(a, input)) return true;
    return false;
  }

  std::vector<uint8_t>& bytes;
  Diagnostics& diagnostics;
  // userRegisters is filled once for the whole program; busy holds the temporaries in use and the
  // output registers.
  std::set<int> userRegisters, busy;
  // -1 until value or rotation is first read or assigned.
  int valueRegister = -1, rotationRegister = -1;
  bool valueWritten = false, rotationWritten = false;
  bool ok = true;
  bool outOfRegisters = false;
  // Zero or less means there is no song, and beat and bar are refused.
  double beatsPerSecond = 0;
};

}  // namespace

// Replaces whatever bytes held. On false they are an unfinished program and diagnostics has the
// reasons.
bool compileExpression(const std::vector<ExprStatement>& program, std::vector<uint8_t>& bytes,
                       Diagnostics& diagnostics, double beatsPerSecond) {
  bytes.clear();
  ExpressionCompiler compiler(bytes, diagnostics, beatsPerSecond);
  return compiler.run(program);
}

namespace {

// Operation names of the assembly form; index = operation code.
const char* const OperationNames[22] = {"add",  "sub",   "mul",   "div",   nullptr, nullptr, "min",   "max",
                                        "sin",  "cos",   nullptr, nullptr, nullptr, nullptr, nullptr, "mov",
                                        "rand", nullptr, nullptr, nullptr, "outv",  "outr"};

// Without a precision, to_chars writes the shortest text that reads back as the same float, which
// the way back through strtof relies on.
std::string floatText(float f) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), f);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

// Returns an empty string when some byte has no exact text form, and also for an empty program.
std::string disassembleExpression(const std::vector<uint8_t>& bytes) {
  std::string out;
  size_t at = 0;
  // Only forms that assemble back to the same bytes are written.
  auto operand = [&](std::string& text) -> bool {
    if (at >= bytes.size()) return false;
    uint8_t c = bytes[at++];
    if (c < 64) {
      // The assembler writes only 0 and 0x40 from the two ranges below 128, so other codes there
      // are refused rather than changed.
      if (c != 0) return false;
      text = "-";
    } else if (c < 128) {
      if (c != 0x40 || at + 4 > bytes.size()) return false;
      float f;
      std::memcpy(&f, &bytes[at], 4);
      at += 4;
      // Text would lose the payload bits of a NaN, so values that are not finite are refused.
      if (!std::isfinite(f)) return false;
      text = floatText(f);
      if (text.empty()) return false;
    } else if (c < 192) {
      text = "r";
      text += std::to_string(c & 0x1F);
      // Bit 0x20 says that a swizzle byte follows. It keeps r3.xyzw (0xA3, 0xE4) and r3 (0x83)
      // apart in the text, although both name the same register.
      if ((c & 0x20) != 0) {
        if (at >= bytes.size()) return false;
        uint8_t swizzle = bytes[at++];
        text += ".";
        for (int i = 0; i < 4; ++i) text += "xyzw"[(swizzle >> (2 * i)) & 3];
      }
    } else {
      int i = c & 0x3F;
      text = i == 0 ? "t" : i == 1 ? "dt" : "i";
      if (i > 1) text += std::to_string(i);
    }
    return true;
  };
  while (at < bytes.size()) {
    uint8_t b = bytes[at++];
    int operation = b & 0x7F;
    if (!out.empty()) out += "; ";
    if (operation >= 22 || OperationNames[operation] == nullptr) {
      // The program ends here; nothing after it can be written.
      if (at != bytes.size()) return std::string();
      // The byte is written whole, high bit included, so that "end" can restore it.
      return out + "end " + std::to_string(b);
    }
    std::string a, c;
    if (!operand(a)) return std::string();
    out += std::string(OperationNames[operation]) + ((b & 0x80) != 0 ? ".1 " : " ") + a;
    // An empty first operand ends the instruction; the assembler stops at the same point.
    if (a == "-") continue;
    if (!operand(c)) return std::string();
    out += ", " + c;
  }
  return out;
}

// Bytes are appended while reading, so on false they hold the part before the mistake. Error
// places are counted on from `where`, the position of the first character.
bool assembleExpression(const std::string& text, SourceLocation where, std::vector<uint8_t>& bytes,
                        Diagnostics& diagnostics) {
  bytes.clear();
  size_t at = 0;
  SourceLocation here = where;
  // Each step through the text goes through here, which keeps line and column in step with the
  // offset.
  auto advance = [&]() {
    if (text[at] == '\n') {
      ++here.line;
      here.column = 1;
    } else {
      ++here.column;
    }
    ++at;
  };
  auto skipComment = [&]() {
    if (at + 1 < text.size() && text[at] == '/' && text[at + 1] == '/')
      while (at < text.size() && text[at] != '\n') advance();
  };
  auto skipSpace = [&]() {
    skipComment();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) advance();
  };
  auto word = [&]() {
    std::string w;
    // Signs and dots belong to a word, so that 1e-05 and r3.xyzw come out whole; a "-" alone is
    // the empty operand.
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                text[at] == '-' || text[at] == '+'))
      w += text[at], advance();
    return w;
  };
  auto fail = [&](SourceLocation place, const std::string& message) {
    diagnostics.error(place, message);
    return false;
  };
  auto operand = [&](const std::string& w, SourceLocation place) -> bool {
    if (w == "-") {
      bytes.push_back(0);
      return true;
    }
    if (w == "t" || w == "dt") {
      bytes.push_back(w == "t" ? 0xC0 : 0xC1);
      return true;
    }
    if ((w[0] == 'r' || w[0] == 'i') && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1]))) {
      size_t dot = w.find('.');
      std::string number = w.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
      // The limit of two digits also keeps std::stoi within range.
      if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 2)
        return fail(place, "'" + w + "' is not an operand");
      int n = std::stoi(number);
      if (w[0] == 'i') {
        if (n > 63 || dot != std::string::npos) return fail(place, "inputs are i0 ... i63, without components");
        bytes.push_back(uint8_t(0xC0 | n));
        return true;
      }
      if (n > 31) return fail(place, "registers are r0 ... r31");
      if (dot == std::string::npos) {
        // Without bit 0x20 no swizzle byte follows.
        bytes.push_back(uint8_t(0x80 | n));
        return true;
      }
      std::string swizzle = w.substr(dot + 1);
      if (swizzle.size() != 4) return fail(place, "a register's swizzle has four letters of x, y, z and w");
      uint8_t s = 0;
      for (int i = 0; i < 4; ++i) {
        size_t c = std::string("xyzw").find(swizzle[size_t(i)]);
        if (c == std::string::npos) return fail(place, "a register's swizzle has four letters of x, y, z and w");
        s = uint8_t(s | (c << (2 * i)));
      }
      bytes.push_back(uint8_t(0xA0 | n));
      bytes.push_back(s);
      return true;
    }
    char* end = nullptr;
    float f = std::strtof(w.c_str(), &end);
    // The number must use up the word, so 1.5x is refused. A missing operand arrives as an empty
    // word and is refused here too.
    if (w.empty() || end != w.c_str() + w.size()) return fail(place, "'" + w + "' is not an operand");
    bytes.push_back(0x40);
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
    return true;
  };
  bool ended = false;
  while (true) {
    // Semicolons are skipped like white space, so they may be doubled, or left out between
    // instructions.
    while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == ';' ||
                                (text[at] == '/' && at + 1 < text.size() && text[at + 1] == '/'))) {
      skipComment();
      if (at < text.size()) advance();
    }
    if (at >= text.size()) return true;
    SourceLocation start = here;
    if (ended) return fail(start, "nothing can follow 'end'");
    std::string name = word();
    bool single = false;
    // The suffix of a single-component operation: "mov.1" becomes "mov" with bit 0x80 set.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".1") == 0) {
      single = true;
      name.resize(name.size() - 2);
    }
    if (name == "end") {
      skipSpace();
      SourceLocation place = here;
      std::string code = word();
      if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos || std::stoi(code) > 255)
        return fail(place, "'end' takes the byte that ends the program (0 ... 255)");
      bytes.push_back(uint8_t(std::stoi(code)));
      ended = true;
      continue;
    }
    int operation = -1;
    // Codes without a name are null and must be skipped, since comparing a string with a null
    // pointer is undefined.
    for (int k = 0; k < 22; ++k)
      if (OperationNames[k] != nullptr && name == OperationNames[k]) operation = k;
    if (operation < 0)
      return fail(start, "unknown operation '" + name +
                             "'; expected add, sub, mul, div, min, max, sin, cos, mov, rand, outv, outr or end");
    bytes.push_back(uint8_t(operation | (single ? 0x80 : 0)));
    skipSpace();
    // Taken after the spaces, so that an error points at the operand itself.
    SourceLocation place = here;
    std::string a = word();
    if (!operand(a, place)) return false;
    if (a == "-") continue;
    skipSpace();
    if (at >= text.size() || text[at] != ',') return fail(here, "expected ',' and a second operand after '" + a + "'");
    advance();
    skipSpace();
    place = here;
    if (!operand(word(), place)) return false;
  }
}

}  // namespace valcor
