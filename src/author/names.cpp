/*
 * Answers questions about operator and instrument parameters by looking names up in constant
 * tables. The operator queries go through findTypeEntry, and those about one parameter then search
 * that type's entry by parameter name. A failed lookup is not reported as an error: each operator
 * query falls back to a neutral answer such as an empty list, false, radians or category 0. The
 * instrument queries translate between index and name through InstrumentParameters, while the
 * modulation names come from two lists kept here.
 */
#include "author/names.h"

#include <cstring>

#include "audio/instrument_parameters.h"
#include "ops/catalogue.h"

namespace valcor {

namespace {

// Null covers both an unknown type and a type without that parameter, so callers need a single
// check.
const ParameterEntry* parameterEntryOf(const std::string& typeName, const std::string& parameterName) {
  const TypeEntry* type = findTypeEntry(typeName);
  return type != nullptr ? type->parameter(parameterName) : nullptr;
}

}  // namespace

std::vector<EnumName> enumerationNames(const std::string& typeName, const std::string& parameterName) {
  const ParameterEntry* p = parameterEntryOf(typeName, parameterName);
  return p != nullptr ? std::vector<EnumName>(p->names.begin(), p->names.end()) : std::vector<EnumName>{};
}

bool isFlagParameter(const std::string& typeName, const std::string& parameterName) {
  const ParameterEntry* p = parameterEntryOf(typeName, parameterName);
  return p != nullptr && p->flags;
}

// Radians is also the answer for a missing entry or any other unit, so it does not prove that the
// parameter is an angle.
AngleUnit angleUnitOf(const std::string& typeName, const std::string& parameterName) {
  const ParameterEntry* p = parameterEntryOf(typeName, parameterName);
  if (p != nullptr && p->unit == Unit::Turns) return AngleUnit::Turns;
  if (p != nullptr && p->unit == Unit::Degrees) return AngleUnit::Degrees;
  return AngleUnit::Radians;
}

// For an unknown type the default rule has known false and count -1, which lets any inputs
// through.
InputRule inputRuleOf(const std::string& typeName) {
  const TypeEntry* type = findTypeEntry(typeName);
  if (type == nullptr) return InputRule{};
  InputRule rule{true, type->inputCount, {}};
  for (const InputEntry& in : type->inputs) rule.categories.push_back(in.category);
  return rule;
}

int32_t linkCategoryOf(const std::string& typeName, const std::string& parameterName) {
  const ParameterEntry* p = parameterEntryOf(typeName, parameterName);
  return p != nullptr ? p->links : 0;
}

// The range check makes it valid to pass on the -1 that instrumentParameterIndex returns for an
// unknown name; the result is then null.
const char* instrumentParameterName(int32_t index) {
  return index >= 0 && index < InstrumentParameterNames ? InstrumentParameters[index].name : nullptr;
}

int32_t instrumentParameterIndex(const std::string& name) {
  for (int32_t i = 0; i < InstrumentParameterNames; ++i)
    if (name == InstrumentParameters[i].name) return i;
  return -1;
}

// The returned references stay valid after the call because the lists are static. Each byte must
// round back to its number: source 2 is stored as 22, since 22 x 0.09 = 1.98 rounds to 2.
const std::vector<EnumName>& instrumentEnumerationNames(const std::string& parameterName) {
  // Stored bytes: a source s is round(byte x 0.01 x 9), a destination
  // round(byte x 0.01 x 25).
  static const std::vector<EnumName> sources = {
      {"none", 0}, {"lfo1", 11}, {"lfo2", 22}, {"envelope1", 33}, {"envelope2", 44}};
  // Numbers 20 to 23 have no name: 76 gives 19 and the next entry, 96, gives 24.
  static const std::vector<EnumName> destinations = {{"none", 0},
                                                     {"point1X", 4},
                                                     {"point1Y", 8},
                                                     {"point2X", 12},
                                                     {"point2Y", 16},
                                                     {"point3X", 20},
                                                     {"point3Y", 24},
                                                     {"point4X", 28},
                                                     {"point4Y", 32},
                                                     {"oscillatorLevel", 36},
                                                     {"fixedFrequency", 40},
                                                     {"pan", 44},
                                                     {"stereoDetune", 48},
                                                     {"unisonSpread", 52},
                                                     {"drive", 56},
                                                     {"noiseLevel", 60},
                                                     {"filterACutoff", 64},
                                                     {"filterAResonance", 68},
                                                     {"filterBCutoff", 72},
                                                     {"filterBResonance", 76},
                                                     {"envelope1Decay", 96},
                                                     {"envelope2Decay", 100}};
  static const std::vector<EnumName> none;
  // The prefix alone is not enough; the name must also contain Source or Destination, otherwise
  // the empty list is returned.
  bool modulation = parameterName.size() > 4 && parameterName.compare(0, 3, "mod") == 0;
  if (modulation && parameterName.find("Source") != std::string::npos) return sources;
  if (modulation && parameterName.find("Destination") != std::string::npos) return destinations;
  return none;
}

std::vector<std::string> instrumentParameterNameList() {
  std::vector<std::string> names;
  for (const InstrumentParameterEntry& p : InstrumentParameters) names.emplace_back(p.name);
  return names;
}

}  // namespace valcor
