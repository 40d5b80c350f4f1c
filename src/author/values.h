// Values as written in a source, read into the stored form of a parameter's
// code: numbers with units, vectors, colours, names of enumerations and
// flags, strings, bytes and formulas.
#pragma once

#include <cstdint>
#include <vector>

#include "author/ast.h"
#include "author/diagnostics.h"
#include "author/graph.h"

namespace valcor {

class ValueReader {
 public:
  explicit ValueReader(Diagnostics& diagnostics) : d(diagnostics) {}

  // The stored form of a value written for parameter `index` of the type;
  // false after reporting an error. Out-of-range numbers are warnings. Song
  // values are the compiler's (they name songs).
  bool value(const TypeInfo& type, uint32_t index, const ValueNode& v, ProjectValue& out);
  // bytes "14 c0 00"; false after an error.
  bool bytes(const ValueNode& v, std::vector<uint8_t>& out);
  // True when the stored value is what the parameter holds by default.
  static bool equalsDefault(const ParameterInfo& pi, const ProjectValue& v);

  // The song's beats per second, for 'beat' and 'bar' (4 beats); 0 without a song.
  double beatsPerSecond = 0;
  // Seconds of a number written with a time unit (none, s, ms, min, beat,
  // bar); false after reporting an unknown unit or a beat without a song.
  bool seconds(const ValueNode& v, double& out);

 private:
  double number(const TypeInfo& type, const ParameterInfo& pi, const ValueNode& v, bool& ok);
  void rangeCheck(const TypeInfo& type, const ParameterInfo& pi, double x, SourceLocation where);
  void outOfRange(const TypeInfo& type, const ParameterInfo& pi, double x, double low, double high,
                  SourceLocation where);
  bool integerValue(const TypeInfo& type, const ParameterInfo& pi, const ValueNode& v, double low, double high,
                    int32_t& out);

  Diagnostics& d;
};

}  // namespace valcor
