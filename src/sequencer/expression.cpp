/*
 * Interprets a byte-coded vector program and turns the outputs it stores into a path sample. A run
 * finds the caller's state, refreshes the time inputs and resets the outputs, then decodes an
 * operation and its operands at a time until the bytes end or an unknown operation appears.
 * Registers and inputs are changed in place, so a result can depend on the caller's earlier runs
 * and on the order of the times asked for.
 */
#include "sequencer/expression.h"

#include <cstring>

#include "base/quaternion.h"
#include "base/scalar.h"

namespace valcor {

namespace {

enum class OperandKind { Absent, Immediate, Register, Input };

struct Operand {
  OperandKind kind = OperandKind::Absent;
  float immediate = 0.0f;
  // Points into the caller's ExpressionState, so an operand is valid only while that state stays
  // where it is in the array.
  float* vector = nullptr;
  uint8_t swizzle = 0;
};

// Reads the program bytes only; a cursor past the end reads zero.
class Cursor {
 public:
  explicit Cursor(const Array<uint8_t>& program) : bytes(program.data), length(program.size()) {}

  bool inside() const { return position < length; }
  uint8_t next() {
    uint8_t b = position < length ? bytes[position] : 0;
    ++position;
    return b;
  }

 private:
  const uint8_t* bytes;
  uint32_t length;
  uint32_t position = 0;
};

float* components(Vector4& v) { return &v.x; }

// Operands below 64 are absent; 64 ... 127 an immediate float; 128 ... 191 a
// register with an optional swizzle byte (reversed order without one);
// 192 and above an input.
Operand decodeOperand(Cursor& cursor, ExpressionState& state) {
  Operand op;
  uint8_t c = cursor.next();
  if (c < 64) return op;
  if (c < 128) {
    uint8_t raw[4];
    for (uint8_t& b : raw) b = cursor.next();
    std::memcpy(&op.immediate, raw, 4);
    op.kind = OperandKind::Immediate;
  } else if (c < 192) {
    op.kind = OperandKind::Register;
    // The masks match the array sizes: 0x1F reaches registers 0 to 31 and 0x3F inputs 0 to 63, so
    // no program byte can index outside them.
    op.vector = components(state.registers[c & 0x1F]);
    op.swizzle = (c & 0x20) != 0 ? cursor.next() : uint8_t(0x1B);
  } else {
    op.kind = OperandKind::Input;
    op.vector = components(state.inputs[c & 0x3F]);
  }
  return op;
}

// Component i of a register operand is the register component the swizzle selects.
int componentIndex(const Operand& op, int i) {
  // Two bits per component, lowest first. The default 0x1B is binary 00 01 10 11, so i = 0, 1, 2,
  // 3 selects 3, 2, 1, 0.
  return op.kind == OperandKind::Register ? (op.swizzle >> (2 * i)) & 3 : i;
}

float read(const Operand& op, int i) {
  return op.kind == OperandKind::Immediate ? op.immediate : op.vector[componentIndex(op, i)];
}

void write(const Operand& op, int i, float v) {
  if (op.kind != OperandKind::Immediate) op.vector[componentIndex(op, i)] = v;
}

bool isKnownOperation(int operation) {
  switch (operation) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 8: case 9: case 15: case 16: case 20: case 21:
      return true;
    default:
      return false;
  }
}

// If either side is NaN the comparison fails and b is returned, here and in maximumOf.
float minimumOf(float a, float b) { return a < b ? a : b; }
float maximumOf(float a, float b) { return a > b ? a : b; }

}  // namespace

ExpressionState& ExpressionProgram::stateFor(const void* caller) {
  for (ExpressionState& s : states)
    if (s.caller == caller) return s;
  ExpressionState fresh;
  std::memset(static_cast<void*>(&fresh), 0, sizeof(fresh));
  fresh.caller = caller;
  // Appending may move the states, so a reference from an earlier call must not be kept across
  // this one.
  states.append(fresh);
  return states[states.size() - 1];
}

PathSample runExpression(ExpressionProgram* program, const void* caller, float tau) {
  if (program == nullptr) return PathSample{};
  ExpressionState& state = program->stateFor(caller);

  // inputs[0] still holds the previous run's time here, so it is read before being overwritten. A
  // new, zeroed state gives dt = tau; a step back in time or a NaN gives 0.
  float dt = tau - state.inputs[0].x;
  if (!(dt > 0.0f)) dt = 0.0f;
  state.inputs[1] = Vector4{dt, dt, dt, dt};
  state.inputs[0] = Vector4{tau, tau, tau, tau};
  state.outValue = Vector4{0, 0, 0, 0};
  state.outRotation = Vector4{0, 0, 0, 0};
  state.outScale = Vector4{1, 1, 1, 0};

  Cursor cursor(program->bytes);
  while (cursor.inside()) {
    uint8_t b = cursor.next();
    int operation = b & 0x7F;
    int width = (b & 0x80) != 0 ? 1 : 4;
    if (!isKnownOperation(operation)) break;

    Operand a = decodeOperand(cursor, state);
    // An absent A ends the instruction after two bytes, with no B to read.
    if (a.kind == OperandKind::Absent) continue;
    // Decoded even for operations 20 and 21, which do not use it, so that the cursor moves past
    // its bytes.
    Operand bOperand = decodeOperand(cursor, state);

    if (operation == 20 || operation == 21) {
      if (a.kind == OperandKind::Immediate) continue;
      // The components are taken in storage order; A's swizzle plays no part here.
      Vector4 out{a.vector[0], a.vector[1], a.vector[2], a.vector[3]};
      (operation == 20 ? state.outValue : state.outRotation) = out;
      continue;
    }
    if (bOperand.kind == OperandKind::Absent) continue;

    // All components are read before any is written, as one vector step:
    // an operand that aliases A, or a swizzle repeating a component, then
    // sees the values from before the operation.
    float av[4], bv[4], rv[4];
    for (int i = 0; i < width; ++i) {
      av[i] = read(a, i);
      bv[i] = read(bOperand, i);
    }
    for (int i = 0; i < width; ++i) {
      switch (operation) {
        case 0: rv[i] = av[i] + bv[i]; break;
        case 1: rv[i] = av[i] - bv[i]; break;
        case 2: rv[i] = av[i] * bv[i]; break;
        case 3: rv[i] = av[i] / bv[i]; break;
        case 6: rv[i] = minimumOf(av[i], bv[i]); break;
        case 7: rv[i] = maximumOf(av[i], bv[i]); break;
        case 8: rv[i] = sin(bv[i]); break;
        case 9: rv[i] = cos(bv[i]); break;
        case 15: rv[i] = bv[i]; break;
        default: rv[i] = randomFloat() * bv[i]; break;
      }
    }
    // With width 1 this writes component 0 as the swizzle maps it, which for a register without a
    // swizzle byte is its fourth component.
    for (int i = 0; i < width; ++i) write(a, i, rv[i]);
  }

  PathSample s;
  s.value = state.outValue;
  s.scale = state.outScale;
  s.rotation = state.outRotation;
  s.orientation = fromEuler(state.outRotation.x, state.outRotation.y, state.outRotation.z);
  return s;
}

}  // namespace valcor
