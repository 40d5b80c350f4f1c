/*
 * Turns parsed value nodes into the form a parameter stores, and tells whether a stored value
 * matches its default. value() picks a route by the parameter's type and fills the ints, floats,
 * text or bytes of the ProjectValue. Scalars and vector components go through integerValue() or
 * number(), which turn units into plain numbers before limits are applied. Errors go to the shared
 * Diagnostics and make the call return false, while a declared range that is exceeded gives only a
 * warning. beatsPerSecond has to be set before values that count beats or bars are read, since it
 * starts at 0.
 */
#include "author/values.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "author/expression_source.h"
#include "author/lexer.h"
#include "author/names.h"
#include "ops/streams.h"

namespace valcor {

// Reads one number and converts its unit. ok is only ever cleared here, so a caller passes in true
// and tests it afterwards; the returned number means nothing once ok is false.
double ValueReader::number(const TypeInfo& type, const ParameterInfo& pi, const ValueNode& v, bool& ok) {
  // The non-finite values arrive as names, not as numbers, so they are taken before the kind check
  // below. copysign puts the sign on NaN as well, which keeps -nan distinct from nan in its sign
  // bit.
  if (v.kind == ValueNode::Name && (v.text == "inf" || v.text == "-inf" || v.text == "nan" || v.text == "-nan")) {
    double magnitude = v.text.find("nan") != std::string::npos ? std::numeric_limits<double>::quiet_NaN()
                                                               : std::numeric_limits<double>::infinity();
    return std::copysign(magnitude, v.text[0] == '-' ? -1.0 : 1.0);
  }
  if (v.kind != ValueNode::Number) {
    d.error(v.where,
            "'" + pi.name + "' of " + type.name + " (" + parameterTypeName(pi.type) + ") expects a number here");
    ok = false;
    return 0;
  }
  double x = v.number;
  const std::string& u = v.unit;
  // A number without a unit passes through seconds() unchanged, so a bare number for an angle is
  // already in the unit the parameter stores.
  if (u.empty() || u == "s" || u == "ms" || u == "min" || u == "beat" || u == "bar") {
    // seconds() stands to the left of && so that it runs, and reports its error, even when ok is
    // already false.
    ok = seconds(v, x) && ok;
    return x;
  }
  if (u == "%") return x / 100;
  // Angles go through radians whatever the source and target units are. 90 deg becomes about
  // 1.5708 radians, which is stored as 0.25 for a parameter in turns and as 90 for one in degrees.
  AngleUnit stores = angleUnitOf(type.name, pi.name);
  double radians;
  if (u == "deg") {
    radians = x * M_PI / 180;
  } else if (u == "rad") {
    radians = x;
  } else if (u == "turn") {
    radians = x * 2 * M_PI;
  } else {
    d.error(v.where, "unknown unit '" + u + "'; the units are s, ms, min, beat, bar, deg, rad, turn and %");
    ok = false;
    return 0;
  }
  if (stores == AngleUnit::Degrees) return radians * 180 / M_PI;
  if (stores == AngleUnit::Turns) return radians / (2 * M_PI);
  return radians;
}

bool ValueReader::seconds(const ValueNode& v, double& out) {
  const std::string& u = v.unit;
  double x = v.number;
  if (u == "beat" || u == "bar") {
    // This test also guards the division below. On failure out is left as it was.
    if (beatsPerSecond <= 0) {
      d.error(v.where, "'" + u + "' counts the song's beats, and the project has no song ('song: @name')");
      return false;
    }
    // A bar is four beats: 2 bar at 2 beats per second is 2 * 4 / 2 = 4 seconds.
    out = x * (u == "bar" ? 4 : 1) / beatsPerSecond;
    return true;
  }
  out = u == "ms" ? x / 1000 : u == "min" ? x * 60 : x;
  return u.empty() || u == "s" || u == "ms" || u == "min";
}

// Only warns; the caller stores the number whether or not it lies in the range.
void ValueReader::rangeCheck(const TypeInfo& type, const ParameterInfo& pi, double x, SourceLocation where) {
  // A minimum that is not below the maximum means the parameter has no range to check, as when
  // both are 0.
  if (!(pi.minimum < pi.maximum)) return;
  // NaN fails both comparisons, so it does not leave here as a value within the range.
  if (x >= double(pi.minimum) && x <= double(pi.maximum)) return;
  // A range that leaves out the default only limits what a path animates
  // (a BitmapEntry's duration of 1 below its range of 10 ... 1e37).
  const double fallback = double(pi.defaultFloats[0]);
  if (isFloatAnimated(pi.type) && (fallback < double(pi.minimum) || fallback > double(pi.maximum))) return;
  char text[160];
  std::snprintf(text, sizeof(text), "value %g of %s.%s is outside its range %g ... %g (stored as given)", x,
                type.name.c_str(), pi.name.c_str(), double(pi.minimum), double(pi.maximum));
  d.warning(where, text);
}

void ValueReader::outOfRange(const TypeInfo& type, const ParameterInfo& pi, double x, double low, double high,
                             SourceLocation where) {
  char text[200];
  // %.15g prints the 32-bit limits in full, such as 2147483647, where %g would shorten them to
  // 2.14748e+09.
  std::snprintf(text, sizeof(text), "'%s' of %s (%s) holds %.15g ... %.15g, not %.15g", pi.name.c_str(),
                type.name.c_str(), parameterTypeName(pi.type), low, high, x);
  d.error(where, text);
}

// Reads a whole number, a name or a set of flags into an int32_t. low and high are the limits of
// the storage and exceeding them is an error, unlike the parameter's own range, which rangeCheck()
// only warns about. Names take the first branch and never reach number().
bool ValueReader::integerValue(const TypeInfo& type, const ParameterInfo& pi, const ValueNode& v, double low,
                               double high, int32_t& out) {
  bool ok = true;
  std::vector<EnumName> names = enumerationNames(type.name, pi.name);
  if (v.kind == ValueNode::Name || v.kind == ValueNode::Flags) {
    // true and false are words for Boolean parameters only; for another type they are looked up
    // among its enumeration names like any other word.
    if (v.kind == ValueNode::Name && (v.text == "true" || v.text == "false") && pi.type == ParameterType::Boolean) {
      out = v.text == "true" ? 1 : 0;
      return true;
    }
    if (v.kind == ValueNode::Name && v.text == "none" && pi.type == ParameterType::FlagBits) {
      out = 0;
      return true;
    }
    std::vector<std::string> valid;
    for (const EnumName& e : names) valid.push_back(e.name);
    bool flags = isFlagParameter(type.name, pi.name);
    // Wrapping a lone name in a vector lets it share the loop with a set of flags. parts is a
    // reference to this vector or to v.items, so single has to live as long as the loop.
    const std::vector<ValueNode> single{v};
    const std::vector<ValueNode>& parts = v.kind == ValueNode::Flags ? v.items : single;
    if (v.kind == ValueNode::Flags && !flags) {
      d.error(v.where, "'" + pi.name + "' of " + type.name + " is not a set of flags; '|' cannot combine its values");
      return false;
    }
    int32_t combined = 0;
    // A bad part does not end the loop, so each wrong name in a set gets its own error. Good parts
    // are joined with OR: values 1 and 4 give 5.
    for (const ValueNode& part : parts) {
      if (part.kind == ValueNode::Number && part.integer) {
        // Tested before the cast, because converting a double that int32_t cannot hold is
        // undefined.
        if (!(part.number >= low && part.number <= high)) {
          outOfRange(type, pi, part.number, low, high, part.where);
          ok = false;
          continue;
        }
        combined |= int32_t(part.number);
        continue;
      }
      bool found = false;
      for (const EnumName& e : names)
        if (part.kind == ValueNode::Name && part.text == e.name) {
          combined |= e.value;
          found = true;
        }
      if (!found) {
        std::string near = closestName(part.text, valid);
        d.error(part.where, (part.kind == ValueNode::Name ? "'" + part.text + "' is not a value of "
                                                          : std::string("expected a name for ")) +
                                type.name + "." + pi.name +
                                (valid.empty()  ? "; it takes a number"
                                 : near.empty() ? "; expected " + listNames(valid, 30) + " or a number"
                                                : "; did you mean '" + near + "'?"));
        ok = false;
      }
    }
    // Written even after an error, holding just the parts that were understood, so callers must go
    // by the result and not by out.
    out = combined;
    return ok;
  }
  double x = number(type, pi, v, ok);
  if (!ok) return false;
  // Units are already applied here: 200% is 2 and passes, while 50% is 0.5 and is refused rather
  // than cut to 0.
  if (x != std::floor(x)) {
    d.error(v.where, "'" + pi.name + "' of " + type.name + " (" + parameterTypeName(pi.type) +
                         ") holds whole numbers, not " + std::to_string(x));
    return false;
  }
  // Has to come before the cast to int32_t below, which is undefined for a number outside that
  // type.
  if (x < low || x > high) {
    outOfRange(type, pi, x, low, high, v.where);
    return false;
  }
  // 0 and 1 are accepted silently; a larger number up to the storage limit is kept as written,
  // with this warning.
  if (pi.type == ParameterType::Boolean && x > 1)
    d.warning(v.where, "'" + pi.name + "' of " + type.name + " is a Boolean; write true or false");
  rangeCheck(type, pi, x, v.where);
  out = int32_t(x);
  return true;
}

// Pairs up hex digits. high holds the first digit of a pair, or -1 between pairs: for "14 c0" the
// digit 1 waits, then 4 completes 1 * 16 + 4 = 20. Separators are skipped without touching high,
// so "1 4" reads the same as "14". out is cleared first and may hold the bytes read so far when
// the call fails.
bool ValueReader::bytes(const ValueNode& v, std::vector<uint8_t>& out) {
  out.clear();
  int high = -1;
  for (char c : v.text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == ',') continue;
    int h = hexDigit(c);
    if (h < 0) {
      d.error(v.where, "bytes are written as hexadecimal digits ('bytes \"14 c0 00\"')");
      return false;
    }
    if (high < 0) {
      high = h;
    } else {
      out.push_back(uint8_t(high * 16 + h));
      high = -1;
    }
  }
  // A digit still waiting at the end means the last byte is half written.
  if (high >= 0) {
    d.error(v.where, "bytes need an even number of hexadecimal digits");
    return false;
  }
  return true;
}

// index must be a valid position in type.parameters; it is not checked. Only the fields of out
// that belong to the parameter's type are written, and they may be partly filled when the result
// is false.
bool ValueReader::value(const TypeInfo& type, uint32_t index, const ValueNode& v, ProjectValue& out) {
  const ParameterInfo& pi = type.parameters[index];
  std::string what = "'" + pi.name + "' of " + type.name + " (" + parameterTypeName(pi.type) + ")";
  // Reads n numbers into out.ints or out.floats. For n == 1 the node itself is the number, so a
  // scalar is written without parentheses; otherwise the vector must have exactly n items.
  auto components = [&](size_t n, bool integers) -> bool {
    std::vector<const ValueNode*> items;
    if (n == 1) {
      items.push_back(&v);
    } else if (v.kind == ValueNode::Vector && v.items.size() == n) {
      for (const ValueNode& item : v.items) items.push_back(&item);
    } else {
      d.error(v.where, what + " expects " + std::to_string(n) + " numbers in parentheses, such as (" +
                           std::string(n == 2   ? "1, 2"
                                       : n == 3 ? "1, 2, 3"
                                                : "1, 2, 3, 4") +
                           ")");
      return false;
    }
    bool ok = true;
    // Runs through all the components even after a failure, so that one pass reports each bad one.
    for (size_t k = 0; k < n; ++k) {
      if (integers) {
        int32_t x = 0;
        ok = integerValue(type, pi, *items[k], -2147483648.0, 2147483647.0, x) && ok;
        out.ints[k] = x;
      } else {
        bool good = true;
        double x = number(type, pi, *items[k], good);
        if (good) rangeCheck(type, pi, x, items[k]->where);
        out.floats[k] = float(x);
        ok = ok && good;
      }
    }
    return ok;
  };
  switch (pi.type) {
    case ParameterType::Integer:
      return components(1, true);
    case ParameterType::SmallInteger:
    case ParameterType::FlagBits:
    case ParameterType::Boolean:
      // These types are limited to one byte, hence 0 to 255.
      return integerValue(type, pi, v, 0, 255, out.ints[0]);
    case ParameterType::Integer2:
    case ParameterType::Integer3:
    case ParameterType::Integer4:
      // Relies on Integer2, Integer3 and Integer4 being consecutive in ParameterType: Integer3
      // gives 1 + 2 = 3 components. The Float types below depend on their order in the same way.
      return components(size_t(int(pi.type) - int(ParameterType::Integer2) + 2), true);
    case ParameterType::Float:
    case ParameterType::Float2:
    case ParameterType::Float3:
    case ParameterType::Float4:
      return components(size_t(int(pi.type) - int(ParameterType::Float) + 1), false);
    case ParameterType::String:
    case ParameterType::Text:
      if (v.kind != ValueNode::String) {
        d.error(v.where, what + " expects a string in quotes");
        return false;
      }
      if (v.text.size() > 255) {
        d.error(v.where, what + " holds at most 255 characters, not " + std::to_string(v.text.size()));
        return false;
      }
      out.text = v.text;
      return true;
    case ParameterType::ColorRgb:
    case ParameterType::ColorRgba: {
      bool rgba = pi.type == ParameterType::ColorRgba;
      // Alpha starts at 1, so a colour written without one is opaque.
      out.floats = {0, 0, 0, 1};
      if (v.kind == ValueNode::Colour) {
        // #rgb and #rgba are short for #rrggbb and #rrggbbaa.
        std::string digits = v.text;
        // Each digit is doubled, so f80 becomes ff8800. Four digits become eight, which is why the
        // alpha test below covers the short form too.
        if (digits.size() == 3 || digits.size() == 4) {
          std::string wide;
          for (char c : digits) wide += std::string(2, c);
          digits = wide;
        }
        size_t n = digits.size();
        bool hex = true;
        for (char c : digits) hex = hex && hexDigit(c) >= 0;
        if (!hex || (n != 6 && n != 8) || (n == 8 && !rgba)) {
          std::string wrote = "'#" + v.text + "' ";
          if (!hex) {
            wrote += "has a character that is not a hex digit";
          } else if (n == 8) {
            wrote += "has an alpha";
          } else {
            // Counts the digits as written, not the widened ones, so the message matches the
            // source.
            wrote += "has " + std::to_string(v.text.size()) + " hex digits";
          }
          d.error(v.where, wrote + "; " + what + " expects " +
                               (rgba ? "#rgb, #rgba, #rrggbb or #rrggbbaa" : "#rgb or #rrggbb (it has no alpha)"));
          return false;
        }
        for (size_t k = 0; k < n / 2; ++k)
          out.floats[k] = decodeColorChannel(uint8_t(hexDigit(digits[2 * k]) * 16 + hexDigit(digits[2 * k + 1])));
        return true;
      }
      // An RGBA colour may have three or four items; with three, the alpha of 1 set above remains.
      if (v.kind != ValueNode::Vector || v.items.size() < 3 || v.items.size() > (rgba ? 4u : 3u)) {
        d.error(v.where, what + " expects a colour: #rrggbb" + (rgba ? ", #rrggbbaa" : "") + " or " +
                             (rgba ? "(red, green, blue, alpha)" : "(red, green, blue)") + " from 0 to 1");
        return false;
      }
      bool ok = true;
      for (size_t k = 0; k < v.items.size(); ++k) {
        bool good = true;
        double x = number(type, pi, v.items[k], good);
        // Unlike rangeCheck(), a channel outside 0 to 1 is an error. The test follows the unit
        // conversion, so 50% counts as 0.5.
        if (good && (x < 0 || x > 1)) {
          d.error(v.items[k].where, what + " channels go from 0 to 1, not " + std::to_string(x));
          good = false;
        }
        out.floats[k] = float(x);
        ok = ok && good;
      }
      return ok;
    }
    case ParameterType::Buffer:
      // Formulas can use beats as well, so the tempo is handed on.
      if (v.kind == ValueNode::Expression) return compileExpression(v.program, out.bytes, d, beatsPerSecond);
      if (v.kind == ValueNode::Assembly) return assembleExpression(v.text, v.textWhere, out.bytes, d);
      if (v.kind == ValueNode::Bytes) {
        if (!bytes(v, out.bytes)) return false;
        if (out.bytes.size() > 0xFFFF) {
          d.error(v.where, what + " holds at most 65535 bytes");
          return false;
        }
        return true;
      }
      d.error(v.where, what + " expects bytes \"...\", expr { ... } or asm { ... }");
      return false;
    case ParameterType::NamedList:
      if (v.kind == ValueNode::Vector && v.items.size() == 2 && v.items[0].kind == ValueNode::String &&
          v.items[1].kind == ValueNode::Bytes) {
        out.text = v.items[0].text;
        return bytes(v.items[1], out.bytes);
      }
      d.error(v.where, what + " expects (\"name\", bytes \"...\")");
      return false;
    case ParameterType::SongData:
      d.error(v.where, what + " takes a song");
      return false;
    case ParameterType::Label:
      d.error(v.where, what + " is a label and holds no value");
      return false;
    default:
      d.error(v.where, what + " cannot be written");
      return false;
  }
}

// Compares in stored form, so v should come from the same parameter. Float components must match
// exactly, and NaN equals nothing, not even a NaN default.
bool ValueReader::equalsDefault(const ParameterInfo& pi, const ProjectValue& v) {
  switch (pi.type) {
    case ParameterType::Integer:
    case ParameterType::SmallInteger:
    case ParameterType::FlagBits:
    case ParameterType::Boolean:
      // FlagBits and Boolean defaults are cut to their low byte before comparing, because value()
      // stores 0 to 255: a default of -1 matches a stored 255.
      return v.ints[0] == (pi.type == ParameterType::Integer || pi.type == ParameterType::SmallInteger
                               ? pi.defaultInts[0]
                               : (pi.defaultInts[0] & 0xFF));
    case ParameterType::Integer2:
    case ParameterType::Integer3:
    case ParameterType::Integer4: {
      int n = int(pi.type) - int(ParameterType::Integer2) + 2;
      for (int k = 0; k < n; ++k)
        if (v.ints[size_t(k)] != pi.defaultInts[size_t(k)]) return false;
      return true;
    }
    case ParameterType::Float:
    case ParameterType::Float2:
    case ParameterType::Float3:
    case ParameterType::Float4: {
      int n = int(pi.type) - int(ParameterType::Float) + 1;
      for (int k = 0; k < n; ++k)
        if (v.floats[size_t(k)] != pi.defaultFloats[size_t(k)]) return false;
      return true;
    }
    case ParameterType::ColorRgb:
    case ParameterType::ColorRgba: {
      int n = pi.type == ParameterType::ColorRgb ? 3 : 4;
      // Channels are compared after encoding, so floats that differ slightly but encode alike
      // count as equal.
      for (int k = 0; k < n; ++k)
        if (encodeColorChannel(v.floats[size_t(k)]) != encodeColorChannel(pi.defaultFloats[size_t(k)])) return false;
      return true;
    }
    case ParameterType::String:
    case ParameterType::Text:
      return v.text == pi.defaultText;
    // Buffers, named lists, songs and labels are never taken as the default, even when empty.
    default:
      return false;
  }
}

}  // namespace valcor
