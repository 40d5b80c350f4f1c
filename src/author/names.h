// What the language reads from the operator catalogue: symbolic names for
// enumerations and flag bits, the unit an angle parameter stores, the input
// and link categories each type expects; and the names of the 99
// instrument parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/instrument_parameters.h"
#include "ops/catalogue.h"
#include "ops/catalogue_sequencer.h"

namespace valcor {

// The names of an enumerated or flag parameter, or an empty list.
std::vector<EnumName> enumerationNames(const std::string& typeName, const std::string& parameterName);
// True when the names are bits that combine with '|'.
bool isFlagParameter(const std::string& typeName, const std::string& parameterName);

enum class AngleUnit { Radians, Degrees, Turns };
AngleUnit angleUnitOf(const std::string& typeName, const std::string& parameterName);

// Expected category of input i (0 when any), and whether the type reads that
// many inputs at all (false past its last one; a name the catalogue lacks
// accepts anything). What each input is for, and whether the operator needs
// it, is in the type's catalogue entry (findTypeEntry).
struct InputRule {
  bool known = false;
  int32_t count = -1;               // -1 any number
  std::vector<int32_t> categories;  // per input; the last repeats
};
InputRule inputRuleOf(const std::string& typeName);
// Expected category of the operator a link names (0 when any).
int32_t linkCategoryOf(const std::string& typeName, const std::string& parameterName);

// The path types the language writes for key frames and formulas.
inline constexpr int32_t TransformKeyType = catalogue::TransformKey.id;
inline constexpr int32_t VectorKeyType = catalogue::VectorKey.id;
inline constexpr int32_t ExpressionKeyType = catalogue::ExpressionKey.id;
inline constexpr int32_t MergePathType = catalogue::MergePath.id;
inline constexpr int32_t ColorKeyType = catalogue::ColorKey.id;
inline constexpr int32_t ScalarKeyType = catalogue::ScalarKey.id;

inline constexpr int InstrumentParameterNames = 99;
static_assert(InstrumentParameterNames == InstrumentParameterCount);
// Name of instrument parameter i ("oscillatorLevel"); index of a name or -1.
const char* instrumentParameterName(int32_t index);
int32_t instrumentParameterIndex(const std::string& name);
std::vector<std::string> instrumentParameterNameList();
// Names for the modulation sources and destinations (as the stored bytes),
// or an empty list for other instrument parameters.
const std::vector<EnumName>& instrumentEnumerationNames(const std::string& parameterName);

}  // namespace valcor
