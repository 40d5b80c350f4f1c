/*
 * Turns a project graph, or a block read into one, back into source text for the project compiler.
 * A first pass from operator 1 counts uses, notes how operators are first met and collects names.
 * Text is written after that, recursively through inputs, links, animations and values, because
 * those tables decide whether an operator is nested, defined by name or written as @name. Where a
 * short form would not give back the same data, a longer one is used: path(...) for keys, hex
 * bytes for songs and expressions, unchecked(...) for references of an unexpected category or
 * order. The tables, the taken names and the collected song texts belong to one object per graph.
 */
#include "author/decompiler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "author/checks.h"
#include "author/expression_source.h"
#include "author/names.h"
#include "author/song_source.h"
#include "ops/operator.h"
#include "ops/streams.h"

namespace valcor {

namespace {


// Without a precision argument, to_chars gives the shortest text that reads back as the same
// float, so 0.1f becomes 0.1 and not 0.100000001. It also ignores the locale, which keeps the
// decimal point a point.
std::string formatFloat(float v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  return text;
}

// Iterates as unsigned char so that bytes from 0x80 up compare as large numbers and not as
// negative ones. Text outside ASCII is escaped byte by byte: a two-byte UTF-8 character becomes
// two \x escapes of two digits each.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Two digits per byte with a space between them: the bytes 1 and 255 give bytes "01 ff", and an
// empty vector gives bytes "".
std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string out = "bytes \"";
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
    if (i != 0) out += ' ';
    out += hex;
  }
  return out + "\"";
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

// One object serves one graph and one call of run: the taken names, the song text and the operator
// count only grow, so a second run would start from the leftovers of the first. The graph is held
// by reference and must outlive the object.
class Decompiler {
 public:
  explicit Decompiler(const ProjectGraph& g) : graph(g) {}

  // Owner 0 stands for no operator, as ids start at 1. A buffer is therefore written as hex bytes
  // here, since the assembly form needs an owner of the expression key type.
  std::string literal(const TypeInfo& type, uint32_t index, const ProjectValue& v) {
    return valueText(type, index, v, 0);
  }

  // The order of the steps matters: walk fills the tables, names are given from them, hoisted is
  // completed, and then text is written. Each step reads what the one before it stored.
  std::string run() {
    // The name tables are built on first use: here, not deep in a nesting.
    inputRuleOf(std::string());
    enumerationNames(std::string(), std::string());
    size_t n = graph.operators.size();
    // Ids count from 1, so the tables have n + 1 entries and entry 0 stays unused.
    uses.assign(n + 1, 0);
    firstIsNest.assign(n + 1, false);
    seen.assign(n + 1, false);
    walk(1);
    // Names: the root, then shared operators in id order.
    names[1] = "project";
    taken.insert("project");
    for (int32_t id = 2; id <= int32_t(n); ++id) {
      // An operator met once gets no entry and is written in place. Going through the ids in
      // rising order makes the number suffixes the same on each run for the same graph.
      if (uses[size_t(id)] > 1) names[id] = uniqueName(baseName(id));
    }
    std::string out;
    for (int32_t id = 2; id <= int32_t(n); ++id) {
      // A shared operator first met as a nest gets a definition of its own ahead of the project.
      // One first met through a plain reference is defined where it is nested instead. The set has
      // to be complete before the first operatorText call, because referenceText consults it at
      // each reference.
      if (names.count(id) != 0 && firstIsNest[size_t(id)]) hoisted.insert(id);
    }
    std::string defs;
    for (int32_t id : hoisted) defs += names[id] + " = " + operatorText(id, 0) + "\n\n";
    defs += "project = " + operatorText(1, 0) + "\n";
    // Songs come first in the result but are complete only now, as valueText adds to them while
    // the operators are being written.
    return songs + defs;
  }

 private:
  // Counts every occurrence in the order the compiler places operators.
  void walk(int32_t id) {
    // The recursion follows nested references alone and relies on them not leading back to an
    // operator above. Ids that name no operator are skipped here and written as unchecked numbers
    // later.
    if (!graph.has(id)) return;
    const GraphOperator& op = graph.at(id);
    auto visit = [&](const GraphReference& r) {
      if (!graph.has(r.id)) return;
      ++uses[size_t(r.id)];
      // The kind of the first occurrence is kept and later ones do not change it; run uses it to
      // choose between hoisting and defining in place.
      if (!seen[size_t(r.id)]) {
        seen[size_t(r.id)] = true;
        firstIsNest[size_t(r.id)] = r.nested;
      }
      if (r.nested) walk(r.id);
    };
    const TypeInfo* info = typeOf(id);
    // Counts operators as they are entered, parents before their inputs, which matches ids given
    // out in that order. With the root and its nested input 2 entered, the count is 2, so a plain
    // reference from the root to 4 is a forward one, while a reference to 2 is not.
    ++created;
    for (size_t i = 0; i < op.inputs.size(); ++i) {
      const GraphReference& r = op.inputs[i];
      // An input the loader reads before its operator exists.
      if (!r.nested && r.id > created) forwardInputs.insert({id, i});
      visit(r);
    }
    for (const auto& [i, r] : op.links) {
      // The first link to reach an operator supplies its name, even if the operator was met as an
      // input before. Later links leave the name alone.
      if (info != nullptr && i < info->parameters.size() && usedAs.count(r.id) == 0 && graph.has(r.id))
        usedAs[r.id] = info->parameters[i].name;
      visit(r);
    }
    for (const GraphAnimation& a : op.animations) {
      // An animated parameter called aspect suggests the name aspectPath for its path operator.
      // Links of the same operator are visited earlier and so take precedence.
      if (info != nullptr && a.parameter < info->parameters.size() && usedAs.count(a.path.id) == 0 &&
          graph.has(a.path.id))
        usedAs[a.path.id] = info->parameters[a.parameter].name + "Path";
      visit(a.path);
    }
  }

  // The id must exist, as the graph is indexed directly; the result is null for a type the table
  // does not know, and callers have to handle that.
  const TypeInfo* typeOf(int32_t id) { return types.byId(graph.at(id).typeId); }
  // Gives 0 both for a missing operator and for an unknown type. Callers read 0 as nothing to
  // compare, so such a reference is not marked as a category mismatch.
  int32_t categoryOf(int32_t id) {
    if (!graph.has(id)) return 0;
    const TypeInfo* info = typeOf(id);
    return info != nullptr ? info->category : 0;
  }

  std::string baseName(int32_t id) {
    const TypeInfo* info = typeOf(id);
    std::string base = info != nullptr ? lowerFirst(info->name) : "operator";
    // Named by use when the first use is a link or an animation.
    if (usedAs.count(id) != 0) base = usedAs[id];
    return base;
  }

  // Operators and songs share one set of names. The first free suffix from 2 is taken: with scene
  // and scene2 in use the result is scene3, and the reserved word path becomes path2 on its first
  // use.
  std::string uniqueName(const std::string& base) {
    static const std::set<std::string> reserved = {"include", "song", "path", "keys",  "expr",
                                                   "bytes",   "none", "true", "false", "project"};
    std::string name = base;
    for (int k = 2; taken.count(name) != 0 || reserved.count(name) != 0; ++k) name = base + std::to_string(k);
    taken.insert(name);
    return name;
  }

  // Indentation stops growing past 16 levels, so that very deep chains do
  // not make text whose size grows with the square of the depth.
  std::string indent(int depth) { return std::string(size_t(std::min(depth, 16)) * 2, ' '); }

  // The text depends on the tables from run: a plain or hoisted reference becomes @name, and a
  // nested one is written out in full at the given depth.
  std::string referenceText(const GraphReference& r, int depth) {
    // An id that names no operator, as the block stores it.
    if (!graph.has(r.id)) return "unchecked(" + std::to_string(r.id) + ")";
    if (!r.nested || hoisted.count(r.id) != 0) return "@" + names[r.id];
    std::string text = operatorText(r.id, depth);
    // Reached by a shared operator that was not hoisted: its nested place carries the definition,
    // and the other places refer to it by name.
    if (names.count(r.id) != 0) return names[r.id] + " = " + text;
    return text;
  }

  // One operator and what is nested in it. The work of each level is split
  // into helpers that are not inlined, so that a chain as deep as a block
  // allows stays within the stack even under the sanitizers.
  std::string operatorText(int32_t id, int depth) {
    const TypeInfo* info = typeOf(id);
    // An operator of unknown type keeps its number in the text: type id 77 gives Unknown77. Its
    // parameters cannot be named, so parameterLines returns nothing for it.
    std::string out = info != nullptr ? info->name : "Unknown" + std::to_string(graph.at(id).typeId);
    appendInputs(out, id, depth);
    std::vector<std::string> lines = parameterLines(id, depth);
    if (!lines.empty()) appendParameters(out, lines, depth);
    return out;
  }

  [[gnu::noinline]] void appendInputs(std::string& out, int32_t id, int depth) {
    const GraphOperator& op = graph.at(id);
    const TypeInfo* info = typeOf(id);
    // Kept without inputs on purpose, as the block has it.
    if (op.inputs.empty() && info != nullptr && !missingInputText(info->name).empty()) out += "(none)";
    if (!op.inputs.empty()) {
      InputRule rule = inputRuleOf(info != nullptr ? info->name : std::string());
      std::vector<std::string> inputs;
      for (size_t i = 0; i < op.inputs.size(); ++i) {
        std::string text = referenceText(op.inputs[i], depth + 1);
        // A negative count puts no limit on the inputs; otherwise inputs past the count are not
        // compared with a category.
        if (rule.known && !rule.categories.empty() && (rule.count < 0 || int32_t(i) < rule.count)) {
          // The last category covers all further inputs: with two categories listed, input 3 is
          // held to the second, as min(3, 1) is 1.
          int32_t wanted = rule.categories[std::min(i, rule.categories.size() - 1)];
          int32_t actual = categoryOf(op.inputs[i].id);
          if (actual != 0 && actual != wanted) text = "unchecked(" + text + ")";
        }
        // The prefix test keeps the mark from being written twice when a missing id or a wrong
        // category has already added it.
        if (forwardInputs.count({id, i}) != 0 && text.compare(0, 10, "unchecked(") != 0)
          text = "unchecked(" + text + ")";
        inputs.push_back(text);
      }
      // Inputs that are short references stay on the operator's line.
      std::string inline_ = "(";
      bool fits = true;
      for (size_t i = 0; i < inputs.size(); ++i) {
        // An input that spans rows or contains a definition sends the whole list to one input per
        // row.
        fits = fits && inputs[i].find('\n') == std::string::npos && inputs[i].find(" = ") == std::string::npos;
        inline_ += (i != 0 ? ", " : "") + inputs[i];
      }
      // The limit covers the indentation, the type name and the list without its closing bracket.
      // At depth 2 a name of 10 characters leaves 56 for the list, as 4 + 10 + 56 is 70.
      if (fits && inline_.size() + out.size() + size_t(depth) * 2 <= 70) {
        out += inline_ + ")";
      } else {
        out += "(\n";
        for (size_t i = 0; i < inputs.size(); ++i)
          out += indent(depth + 1) + inputs[i] + (i + 1 < inputs.size() ? ",\n" : "\n");
        out += indent(depth) + ")";
      }
    }
  }

  // Plain values and links come first in parameter order, then the animations in the order of
  // their records, so that several records for one parameter keep their sequence.
  [[gnu::noinline]] std::vector<std::string> parameterLines(int32_t id, int depth) {
    const GraphOperator& op = graph.at(id);
    const TypeInfo* info = typeOf(id);
    std::vector<std::string> lines;
    std::set<uint32_t> animated;
    for (const GraphAnimation& a : op.animations) animated.insert(a.parameter);
    if (info != nullptr) {
      for (uint32_t i = 0; i < info->parameters.size(); ++i) {
        // An animated parameter gets its line from the animation loop, so a value stored beside
        // the animation is not written.
        if (animated.count(i) != 0) continue;
        const ParameterInfo& pi = info->parameters[i];
        if (pi.type == ParameterType::Link) {
          auto link = op.links.find(i);
          if (link == op.links.end()) continue;
          std::string text = referenceText(link->second, depth + 1);
          int32_t wanted = linkCategoryOf(info->name, pi.name), actual = categoryOf(link->second.id);
          if (wanted != 0 && actual != 0 && actual != wanted) text = "unchecked(" + text + ")";
          lines.push_back(pi.name + ": " + text);
          continue;
        }
        auto v = op.values.find(i);
        // A parameter without a stored value has its default and is left out, with the one
        // exception below.
        if (v == op.values.end()) {
          // Written out where the compiler would otherwise give it the
          // production's aspect.
          if (info->name == "SceneEffect" && pi.name == "aspect" && productionAspect(graph, types) != pi.defaultInts[0])
            lines.push_back(pi.name + ": default");
          continue;
        }
        // The owner's id goes along so that valueText can tell an expression program from other
        // buffers.
        lines.push_back(pi.name + ": " + valueText(*info, i, v->second, id));
      }
      for (size_t n = 0; n < op.animations.size(); ++n) {
        const GraphAnimation& a = op.animations[n];
        // Only the last record of a parameter drives it; earlier ones are
        // kept as unchecked(path(...)).
        bool superseded = false;
        // If records 0 and 2 both drive parameter 4, record 0 is superseded and record 2 is not.
        // The keys shorthand is not tried for a superseded record.
        for (size_t later = n + 1; later < op.animations.size(); ++later)
          superseded = superseded || op.animations[later].parameter == a.parameter;
        std::string keys = superseded ? std::string() : keysText(*info, a);
        if (!keys.empty()) {
          lines.push_back(info->parameters[a.parameter].name + ": " + keys);
          continue;
        }
        // Channel 1 is the one written without a suffix. Numbers without a word are kept as they
        // are, so channel 5 gives path(@name, 5).
        std::string channel = a.channel == 1   ? ""
                              : a.channel == 0 ? ", rotation"
                              : a.channel == 2 ? ", scale"
                                               : ", " + std::to_string(a.channel);
        std::string target = referenceText(a.path, depth + 1);
        int32_t category = categoryOf(a.path.id);
        if (category != 0 && category != CategoryPath) target = "unchecked(" + target + ")";
        std::string path = "path(" + target + channel + ")";
        lines.push_back(info->parameters[a.parameter].name + ": " + (superseded ? "unchecked(" + path + ")" : path));
      }
    }
    return lines;
  }

  [[gnu::noinline]] void appendParameters(std::string& out, const std::vector<std::string>& lines, int depth) {
    // Short operators stay on one line.
    std::string single = out + " {";
    bool fits = true;
    for (const std::string& line : lines) {
      // A line containing // gets a row of its own, so that no other parameter or closing brace
      // follows it on the same row.
      fits = fits && line.find('\n') == std::string::npos && line.find("//") == std::string::npos;
      single += " " + line;
    }
    // The operator's inputs may already have broken the text into rows, so only the part after the
    // last line break counts: 50 characters with the break at index 40 leave 9.
    size_t lastLine = single.size() - (single.rfind('\n') == std::string::npos ? 0 : single.rfind('\n') + 1);
    if (fits && lastLine + size_t(depth) * 2 <= 90) {
      out = single + " }";
      return;
    }
    out += " {\n";
    for (const std::string& line : lines) out += indent(depth + 1) + line + "\n";
    out += indent(depth) + "}";
  }

  // The key operator type the compiler makes for a parameter code.
  static int32_t keyTypeFor(ParameterType code) {
    // Integer parameters share the key types of the float parameters with as many components.
    // Their keys are therefore stored as floats, and keysText has to check that the numbers are
    // whole.
    switch (code) {
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Integer2:
      case ParameterType::Integer3:
        return VectorKeyType;
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba:
        return ColorKeyType;
      case ParameterType::Float4:
      case ParameterType::Integer4:
        return TransformKeyType;
      default:
        return ScalarKeyType;
    }
  }

  // An unshared operator nested here, with nothing but values.
  bool plainNested(const GraphReference& r) {
    // A shared operator is refused because folding it into a keys list would drop the definition
    // that its other references need.
    if (!r.nested || !graph.has(r.id) || names.count(r.id) != 0) return false;
    const GraphOperator& op = graph.at(r.id);
    return op.inputs.empty() && op.links.empty() && op.animations.empty();
  }

  // "keys { 0s: 1, 2s: 3 }" when the path is exactly what that shorthand
  // compiles to; empty otherwise.
  [[gnu::noinline]] std::string keysText(const TypeInfo& type, const GraphAnimation& a) {
    const ParameterInfo& pi = type.parameters[a.parameter];
    // The shorthand has no place for a channel, so anything but channel 1 keeps the path form.
    if (a.channel != 1 || !(isFloatAnimated(pi.type) || isIntegerAnimated(pi.type))) return std::string();
    if (!a.path.nested || !graph.has(a.path.id) || names.count(a.path.id) != 0) return std::string();
    int32_t keyType = keyTypeFor(pi.type);
    std::vector<int32_t> keys;
    const GraphOperator& path = graph.at(a.path.id);
    if (path.typeId == keyType && plainNested(a.path)) {
      // A single key stands alone, while two or more sit under a merge. A merge with one input
      // fails the size test below and stays a path, because the shorthand would not recreate the
      // merge.
      keys.push_back(a.path.id);
    } else if (path.typeId == MergePathType && path.inputs.size() >= 2 && path.links.empty() && path.animations.empty() &&
               path.values.empty()) {
      for (const GraphReference& in : path.inputs) {
        if (!plainNested(in) || graph.at(in.id).typeId != keyType) return std::string();
        keys.push_back(in.id);
      }
    } else {
      return std::string();
    }
    bool integers = isIntegerAnimated(pi.type);
    int components = pi.type == ParameterType::ColorRgb ? 3 : 4;
    switch (pi.type) {
      case ParameterType::Integer:
      case ParameterType::SmallInteger:
      case ParameterType::Float:
        components = 1;
        break;
      case ParameterType::Float2:
      case ParameterType::Integer2:
        components = 2;
        break;
      case ParameterType::Float3:
      case ParameterType::Integer3:
        components = 3;
        break;
      default:
        break;
    }
    int32_t interpolation = -1;
    std::string out;
    for (int32_t id : keys) {
      const GraphOperator& key = graph.at(id);
      // Keys use value 0 for the time, 1 for the interpolation and 2 for the value itself;
      // transform keys add the rotation as 3. A value at another index has no place in the
      // shorthand.
      for (const auto& [index, value] : key.values)
        if (index > 3 || (index == 3 && keyType != TransformKeyType)) return std::string();
      auto time = key.values.find(0);
      auto interp = key.values.find(1);
      auto value = key.values.find(2);
      // A zero time is expected to be absent, not stored. A key that stores 0 explicitly differs
      // from what the shorthand produces, so the path form is used to keep that difference.
      if (value == key.values.end() || (time != key.values.end() && time->second.floats[0] == 0)) return std::string();
      int32_t mode = interp == key.values.end() ? 0 : interp->second.ints[0];
      // The word spline is written once for the whole list, so all keys must agree: modes 1 and
      // then 0 end the attempt. A stored mode must be 1, as mode 0 is expressed by leaving it out;
      // -1 means no key has been read yet.
      if ((interp != key.values.end() && mode != 1) || (interpolation >= 0 && mode != interpolation))
        return std::string();
      interpolation = mode;
      std::array<float, 4> f = value->second.floats;
      // The fourth component of the parameter lives in the key's rotation: a value of (1, 2, 3)
      // with a rotation of (9, 0, 0) is shown as (1, 2, 3, 9). A rotation stored as zero, or one
      // using its other components, cannot be written this way.
      if (keyType == TransformKeyType) {
        auto rotation = key.values.find(3);
        f[3] = 0;
        if (rotation != key.values.end()) {
          if (rotation->second.floats[0] == 0 || rotation->second.floats[1] != 0 || rotation->second.floats[2] != 0)
            return std::string();
          f[3] = rotation->second.floats[0];
        }
      }
      // An RGB parameter is written without alpha digits, so a key whose alpha is not fully opaque
      // would lose it.
      if (keyType == ColorKeyType && pi.type == ParameterType::ColorRgb && encodeColorChannel(f[3]) != 255) return std::string();
      // Components the parameter does not have were stored as zero.
      if (keyType != ColorKeyType)
        for (int k = components; k < (keyType == ScalarKeyType ? 1 : keyType == VectorKeyType ? 3 : 4); ++k)
          if (f[size_t(k)] != 0) return std::string();
      ProjectValue shown;
      shown.floats = f;
      if (integers) {
        for (int k = 0; k < components; ++k) {
          float x = f[size_t(k)];
          // Below 2 to the power of 24 a float holds each whole number exactly. The negated
          // comparison also refuses NaN, and 2.5 fails the floor test.
          if (!(std::fabs(x) < 16777216.0f) || x != std::floor(x)) return std::string();
          if (pi.type == ParameterType::SmallInteger && (x < 0 || x > 255)) return std::string();
          shown.ints[size_t(k)] = int32_t(x);
        }
      }
      float when = time == key.values.end() ? 0.0f : time->second.floats[0];
      // Written as a negation so that NaN is refused together with negative times.
      if (!(when >= 0) || std::isinf(when)) return std::string();
      std::string text = valueText(type, a.parameter, shown, 0);
      // valueText may return an enumeration name for a small integer; inside a key the number is
      // written instead.
      if (pi.type == ParameterType::SmallInteger && !std::isdigit(static_cast<unsigned char>(text[0])))
        text = std::to_string(shown.ints[0]);
      out += (out.empty() ? "" : ", ") + formatFloat(when) + "s: " + text;
    }
    return std::string("keys ") + (interpolation == 1 ? "spline " : "") + "{ " + out + " }";
  }

  // Most types only format the value, but a song also takes a name and adds to songs. Calling this
  // twice for the same song would write it twice under two names.
  [[gnu::noinline]] std::string valueText(const TypeInfo& type, uint32_t index, const ProjectValue& v, int32_t owner) {
    const ParameterInfo& pi = type.parameters[index];
    auto list = [&](int n, bool floats) {
      std::string out = "(";
      for (int k = 0; k < n; ++k)
        out += (k != 0 ? ", " : "") + (floats ? formatFloat(v.floats[size_t(k)]) : std::to_string(v.ints[size_t(k)]));
      return out + ")";
    };
    switch (pi.type) {
      case ParameterType::Integer:
        return std::to_string(v.ints[0]);
      case ParameterType::SmallInteger:
      case ParameterType::FlagBits:
      case ParameterType::Boolean: {
        // Only the low byte counts, so 0x1FF is treated as 255. A Boolean above 1 is not forced to
        // true but falls through to the name or number forms.
        int32_t byte = v.ints[0] & 0xFF;
        if (pi.type == ParameterType::Boolean && byte <= 1) return byte != 0 ? "true" : "false";
        std::vector<EnumName> names = enumerationNames(type.name, pi.name);
        if (isFlagParameter(type.name, pi.name) && byte != 0) {
          std::string out;
          int32_t rest = byte;
          for (const EnumName& e : names)
            if ((rest & e.value) == e.value && e.value != 0) {
              out += (out.empty() ? "" : " | ") + std::string(e.name);
              rest &= ~e.value;
            }
          if (rest == 0) return out;
          return std::to_string(byte);
        }
        for (const EnumName& e : names)
          if (e.value == byte) return e.name;
        return std::to_string(byte);
      }
      case ParameterType::String:
      case ParameterType::Text:
        return quote(v.text);
      case ParameterType::Float:
        return formatFloat(v.floats[0]);
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Float4:
        // Relies on the float types being declared one after another by size, as the integer types
        // below are: Float3 is two past Float, which gives 3 components.
        return list(int(pi.type) - int(ParameterType::Float) + 1, true);
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba: {
        std::string out = "#";
        char hex[4];
        // An opaque colour reads back the same without its alpha digits.
        int n = pi.type == ParameterType::ColorRgb || encodeColorChannel(v.floats[3]) == 255 ? 3 : 4;
        for (int k = 0; k < n; ++k) {
          std::snprintf(hex, sizeof(hex), "%02x", encodeColorChannel(v.floats[size_t(k)]));
          out += hex;
        }
        return out;
      }
      case ParameterType::Integer2:
      case ParameterType::Integer3:
      case ParameterType::Integer4:
        return list(int(pi.type) - int(ParameterType::Integer2) + 2, false);
      case ParameterType::Buffer: {
        // Expression programs in the assembly form where it writes them exactly.
        if (graph.has(owner) && graph.at(owner).typeId == ExpressionKeyType && !v.bytes.empty()) {
          std::string listing = disassembleExpression(v.bytes);
          // An empty listing means there is no exact assembly form, and the hex bytes below are
          // used.
          if (!listing.empty()) return "asm { " + listing + " }";
        }
        return hexBytes(v.bytes);
      }
      case ParameterType::NamedList:
        return "(" + quote(v.text) + ", " + hexBytes(v.bytes) + ")";
      case ParameterType::SongData: {
        if (!v.hasSong) return quote(v.text);
        std::string base;
        // Keeps ASCII letters and digits: My Tune gives myTune, 7 Days gives song7Days, and a name
        // with none of them gives song. uniqueName then adds a suffix if the result is taken.
        for (char c : v.text)
          if (std::isalnum(static_cast<unsigned char>(c)) && (c & 0x80) == 0) base += c;
        if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base = "song" + base;
        std::string identifier = uniqueName(lowerFirst(base));
        std::string text = decompileSong(v.bytes, identifier);
        // The sequencer selects the song by the parameter's name, which the
        // song text carries as its own name.
        if (!text.empty() && text.find("  name: " + quote(v.text) + "\n") != std::string::npos) {
          songs += text + "\n";
          return "@" + identifier;
        }
        return "(" + quote(v.text) + ", " + hexBytes(v.bytes) + ")";
      }
      default:
        return "0";
    }
  }

  const ProjectGraph& graph;
  TypeTable types;
  std::vector<int32_t> uses;
  std::vector<bool> firstIsNest, seen;
  // Having an entry marks an operator as the root or as shared, and several methods test for
  // presence alone, so do not add entries for other operators.
  std::map<int32_t, std::string> names;
  std::map<int32_t, std::string> usedAs;
  std::set<std::string> taken;
  std::set<int32_t> hoisted;
  // Pairs of operator id and input position, filled by walk and read by appendInputs to mark those
  // inputs as unchecked.
  std::set<std::pair<int32_t, size_t>> forwardInputs;
  int32_t created = 0;
  std::string songs;
};

}  // namespace

std::string literalText(const TypeInfo& type, uint32_t index, const ProjectValue& value) {
  // An index past the type's parameters gives an empty string, because valueText indexes the list
  // without a check.
  if (index >= type.parameters.size()) return std::string();
  ProjectGraph none;
  return Decompiler(none).literal(type, index, value);
}

std::string decompileGraph(const ProjectGraph& graph) {
  // The run starts at operator 1 and needs it to exist, so an empty graph is answered here.
  if (graph.operators.empty()) return std::string();
  return Decompiler(graph).run();
}

bool decompileBlock(const std::vector<uint8_t>& block, std::string& source, std::string& error) {
  ProjectGraph graph;
  // On failure source keeps its previous content; it is assigned only once the block has been
  // read.
  if (!readProjectGraph(block.data(), block.size(), graph, error)) return false;
  source = decompileGraph(graph);
  return true;
}

}  // namespace valcor
