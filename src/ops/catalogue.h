// The operator type catalogue: one declarative entry per type, the single
// description of what a type is. The registry's names, the loader's checks,
// the project language, `valcor types` and docs/operators.md all read it, and
// the tests hold every constructor to it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ops/operator.h"
#include "ops/parameter.h"

namespace valcor {

// A symbolic name of an enumerated value or flag bit.
struct EnumName {
  const char* name;
  int32_t value;
};

// What a stored number measures; the language converts angle units.
enum class Unit : uint8_t {
  None,
  Radians,
  Degrees,
  Turns,    // whole turns: 1 is 360 degrees
  Seconds,
  Exponent,  // a size of 2^n
  Pixels,
  Fraction,  // of the picture, the bitmap or the range: 0 ... 1
};

// "radians", "degrees", ...; empty for None.
const char* unitName(Unit unit);

// What an operator makes without an input or link.
enum class Need : uint8_t {
  Optional,  // works as well without it
  Expected,  // produces its result, but without it does nothing useful (a copy, a still fluid)
  Required,  // produces nothing (an empty result) without it
};

// "optional", "expected", "required".
const char* needName(Need need);

struct ParameterEntry {
  const char* name;
  ParameterType type;
  float minimum = 0;
  float maximum = 0;
  // The default as given to the parameter (integer codes round it).
  float defaults[4] = {0, 0, 0, 0};
  // Default of a text code.
  const char* text = "";
  Unit unit = Unit::None;
  std::span<const EnumName> names = {};
  // The names are bits that combine with '|'.
  bool flags = false;
  // Category a Link must name (0: any).
  int32_t links = 0;
  // What the operator makes without the link's target.
  Need need = Need::Optional;
  // One line: what the parameter does.
  const char* meaning = "";
};

struct InputEntry {
  int32_t category;  // 0: any
  // What the operator does with the input.
  const char* role;
  Need need = Need::Required;
};

inline constexpr int32_t AnyNumberOfInputs = -1;

struct TypeEntry {
  int32_t id;
  const char* name;
  int32_t category;
  // One line: what the operator makes.
  const char* summary;
  // Inputs read: a count, or AnyNumberOfInputs (then the last entry of
  // `inputs` describes every further input).
  int32_t inputCount;
  std::span<const InputEntry> inputs;
  std::span<const ParameterEntry> parameters;
  // More on how the inputs and parameters work together, for the reference.
  const char* notes = "";

  // Index of a parameter by name; a name the type lacks fails to compile.
  consteval uint32_t index(std::string_view parameterName) const {
    for (uint32_t i = 0; i < parameters.size(); ++i)
      if (std::string_view(parameters[i].name) == parameterName) return i;
    throw "the type has no parameter of that name";
  }
  // The input declared for input i, or null past the last input the type reads.
  const InputEntry* input(uint32_t i) const;
  // Parameter by name, or null.
  const ParameterEntry* parameter(std::string_view parameterName) const;
};

// Every type, in ascending id order.
std::span<const TypeEntry* const> catalogueTypes();
const TypeEntry* findTypeEntry(int32_t typeId);
const TypeEntry* findTypeEntry(std::string_view name);

// The parameters an operator of the type starts with, made from its entry
// (constructors make the same ones; tests compare the two).
void addEntryParameters(Operator& op, const TypeEntry& type);

}  // namespace valcor
