/*
 * Turns the live operator graph into plain data that an inspector can draw, and carries edits the
 * other way. Graph rows come from a depth-first walk from the root; parameter rows are read from
 * one operator, and the setters write into that operator, mark it changed and rebuild the rows.
 * Writing a value back to source combines the literal positions kept in the compile result with a
 * small scanner that finds where a literal ends. The rest derives sound levels, path curves,
 * timeline blocks and playback time, and decides for what time and how often a preview is made.
 */
#include "shell/inspector_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/audio_effects.h"
#include "audio/synthesizer.h"
#include "author/decompiler.h"
#include "author/graph.h"
#include "ops/path_sample.h"
#include "ops/registry.h"

namespace valcor {

namespace {

// These types keep their value in a single byte, so they are read with asByte() and written
// through value[0] instead of asInt() and setInt().
bool isByteType(ParameterType type) {
  return type == ParameterType::SmallInteger || type == ParameterType::FlagBits || type == ParameterType::Boolean;
}

// The cast matters: tolower on a negative char, as a byte of UTF-8 text can be, is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string typeNameOf(int32_t typeId) {
  const TypeEntry* declared = findTypeEntry(typeId);
  return declared != nullptr ? std::string(declared->name) : "#" + std::to_string(typeId);
}

// Null when the type is not in the catalogue or declares fewer parameters than the live operator
// has; refresh() then goes without choices and a unit.
const ParameterEntry* entryOf(const Operator& op, uint32_t index) {
  const TypeEntry* type = findTypeEntry(op.typeId());
  return type != nullptr && index < type->parameters.size() ? &type->parameters[index] : nullptr;
}

}  // namespace

// Inverts the compiler's name-to-id map. Where two names share an id, the one visited last stays.
OperatorNames operatorNamesOf(const CompileResult& result) {
  OperatorNames names;
  for (const auto& [name, id] : result.operatorIds) names[id] = name;
  return names;
}

std::string operatorLabel(const Operator& op, const OperatorNames& names) {
  auto found = names.find(op.id);
  std::string type = typeNameOf(op.typeId());
  if (found != names.end()) return found->second + " (" + type + ")";
  return "#" + std::to_string(op.id) + " " + type;
}

// ---- graph panel

GraphPanelModel::GraphPanelModel(Operator* root, OperatorNames names) : operatorNames(std::move(names)) {
  if (root == nullptr) return;
  // Count distinct parents first, so that the first appearance of a shared
  // operator is marked too.
  Array<Operator*> all;
  // The counts in parentsOf must be complete before add() runs, because add() copies the shared
  // mark into the row when it creates it.
  root->collectDependencies(all);
  for (Operator* op : all) {
    std::vector<int32_t> seen;
    for (uint32_t s = 0; s < op->dependencySlotCount(); ++s) {
      Operator* d = op->dependencyAt(s);
      // An operator that uses the same dependency in two slots is one parent, not two, so the id
      // is counted once per operator.
      if (d == nullptr || std::find(seen.begin(), seen.end(), d->id) != seen.end()) continue;
      seen.push_back(d->id);
      ++parentsOf[d->id];
    }
  }
  std::vector<Operator*> path;
  add(root, 0, -1, path);
  // Operators nothing reaches from the root, by id.
  std::vector<Operator*> rest;
  // The walk from the root has filled `listed` by now, so what is collected here is what it did
  // not meet.
  for (uint32_t s = 0; s < storeCount(); ++s) {
    OperatorStore* store = storeAt(s);
    if (store == nullptr) continue;
    for (uint32_t i = 0; i < store->operatorCount(); ++i) {
      Operator* op = store->operatorAt(i);
      if (op != nullptr && !listed.count(op->id)) rest.push_back(op);
    }
  }
  std::sort(rest.begin(), rest.end(), [](Operator* a, Operator* b) { return a->id < b->id; });
  // Adding one of these also lists what hangs under it, so membership is tested again for each.
  // With 5 and 7 left over and 5 depending on 7, 7 appears under 5 and gets no top row.
  for (Operator* op : rest)
    if (!listed.count(op->id)) add(op, 0, -1, path);
}

// Appends the row for op, then recurses into its distinct dependencies, so a subtree directly
// follows its top row and a parent's index is lower than its children's. `path` holds the
// operators from the top row down to the current one.
void GraphPanelModel::add(Operator* op, int32_t depth, int32_t parent, std::vector<Operator*>& path) {
  GraphRow row;
  row.id = op->id;
  row.depth = depth;
  row.parent = parent;
  auto found = operatorNames.find(op->id);
  if (found != operatorNames.end()) row.name = found->second;
  row.type = typeNameOf(op->typeId());
  row.category = op->category();
  row.shared = parentsOf[op->id] > 1;
  row.repeat = listed.count(op->id) != 0 || std::find(path.begin(), path.end(), op) != path.end();
  // Kept as an index, since the recursion below grows the vector and would invalidate a pointer or
  // reference to the row.
  int32_t self = int32_t(list.size());
  list.push_back(row);
  // A repeat gets its row but no children. This is what ends the recursion on a cycle and keeps a
  // shared subtree from being listed again.
  if (row.repeat) return;
  // Set before the children are visited, so a dependency leading back here is seen as a repeat.
  listed[op->id] = true;
  path.push_back(op);
  std::vector<Operator*> children;
  for (uint32_t s = 0; s < op->dependencySlotCount(); ++s) {
    Operator* d = op->dependencyAt(s);
    if (d != nullptr && std::find(children.begin(), children.end(), d) == children.end()) children.push_back(d);
  }
  // Inputs come after parameters among the slots; show them first.
  std::stable_partition(children.begin(), children.end(), [op](Operator* d) {
    // Tells inputs from other dependencies by comparing pointers. The partition is stable, so slot
    // order holds within both groups.
    for (uint32_t i = 0; i < op->inputCount(); ++i)
      if (op->input(i) == d) return true;
    return false;
  });
  for (Operator* d : children) add(d, depth + 1, self, path);
  path.pop_back();
}

// Returns row indices in ascending order, which keeps the tree order of the rows.
std::vector<int32_t> GraphPanelModel::visible(const std::string& filter) const {
  std::vector<int32_t> out;
  std::string wanted = lower(filter);
  std::vector<bool> shown(list.size(), wanted.empty());
  if (!wanted.empty()) {
    for (size_t i = 0; i < list.size(); ++i) {
      const GraphRow& row = list[i];
      bool match = lower(row.name).find(wanted) != std::string::npos ||
                   lower(row.type).find(wanted) != std::string::npos ||
                   lower(categoryName(row.category)).find(wanted) != std::string::npos;
      if (!match) continue;
      // Climbs from the match to its top row. It can stop at a row already shown, because
      // whichever climb marked that row went on to mark the rows above it.
      for (int32_t at = int32_t(i); at >= 0 && !shown[size_t(at)]; at = list[size_t(at)].parent) shown[size_t(at)] = true;
    }
  }
  for (size_t i = 0; i < list.size(); ++i)
    if (shown[i]) out.push_back(int32_t(i));
  return out;
}

std::string GraphPanelModel::label(const GraphRow& row) const {
  std::string text = row.name.empty() ? "#" + std::to_string(row.id) + " " + row.type : row.name + " (" + row.type + ")";
  // A repeat that is not shared has at most one counted parent, so it was met again by coming back
  // round to it, and it is labelled as a cycle.
  if (row.shared) text += row.repeat ? "  [shared, above]" : "  [shared]";
  else if (row.repeat) text += "  [cycle]";
  return text;
}

// ---- parameters

ParametersModel::ParametersModel(Operator* selected, const OperatorNames& operatorNames)
    : op(selected), names(operatorNames) {
  refresh();
}

// Rebuilds the rows from scratch, so pointers and references into rows() do not survive a call,
// nor a successful edit that changes a value.
void ParametersModel::refresh() {
  list.clear();
  if (op == nullptr) return;
  for (uint32_t i = 0; i < op->parameterCount(); ++i) {
    const OperatorParameter& p = *op->parameter(i);
    // Labels get no row, so a row's position in the list can differ from its parameter index;
    // row.index is the one to pass to the setters.
    if (p.type == ParameterType::Label) continue;
    ParameterRow row;
    row.index = i;
    row.name = p.name != nullptr ? p.name : "";
    row.type = p.type;
    row.minimum = p.minimum;
    row.maximum = p.maximum;
    const ParameterEntry* declared = entryOf(*op, i);
    if (declared != nullptr) {
      row.choices.assign(declared->names.begin(), declared->names.end());
      row.unit = unitName(declared->unit);
    }
    bool flags = declared != nullptr && declared->flags;
    switch (p.type) {
      case ParameterType::Integer:
      case ParameterType::Integer2:
      case ParameterType::Integer3:
      case ParameterType::Integer4:
        row.widget = WidgetKind::DragInteger;
        // Relies on Integer2 to Integer4 being consecutive: Integer3 is one past Integer2 and
        // gives 1 + 2 = 3. Integer itself is handled apart, so it need not be next to them.
        row.components = p.type == ParameterType::Integer ? 1 : int32_t(p.type) - int32_t(ParameterType::Integer2) + 2;
        break;
      case ParameterType::SmallInteger:
      case ParameterType::FlagBits:
        // Without declared names the byte is dragged as a number. With names it is a set of check
        // boxes if the entry is marked as flags, otherwise a choice of one.
        row.widget = row.choices.empty() ? WidgetKind::DragInteger : flags ? WidgetKind::Flags : WidgetKind::Combo;
        break;
      case ParameterType::Boolean:
        row.widget = WidgetKind::Check;
        break;
      case ParameterType::Float:
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Float4:
        row.widget = WidgetKind::Drag;
        // Relies on Float to Float4 being consecutive, so Float gives 1 and Float4 gives 4.
        row.components = int32_t(p.type) - int32_t(ParameterType::Float) + 1;
        break;
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba:
        row.widget = WidgetKind::Colour;
        row.components = p.type == ParameterType::ColorRgb ? 3 : 4;
        break;
      case ParameterType::String:
      case ParameterType::Text:
        row.widget = WidgetKind::Text;
        row.text = p.asText();
        break;
      case ParameterType::Link:
        row.widget = WidgetKind::Reference;
        break;
      default:
        row.widget = WidgetKind::None;
        break;
    }
    // Tested before the widget, because a byte parameter without names also has the DragInteger
    // widget and must still be read as a byte.
    if (isByteType(p.type)) {
      row.ints[0] = p.asByte();
    } else if (row.widget == WidgetKind::DragInteger) {
      for (int32_t k = 0; k < row.components; ++k) row.ints[size_t(k)] = p.asInt(k);
    } else if (row.widget == WidgetKind::Drag || row.widget == WidgetKind::Colour) {
      for (int32_t k = 0; k < 4; ++k) row.floats[size_t(k)] = p.asFloat(k);
    }
    // Id 0 means no target. An id that finds no operator also ends up null, and the two cases
    // below cope with that.
    Operator* target = p.targetId() != 0 ? findOperator(p.targetId()) : nullptr;
    if (p.type == ParameterType::Link) {
      row.text = target != nullptr ? operatorLabel(*target, names) : "none";
    } else if (p.animated) {
      row.animated = true;
      row.path = target != nullptr ? operatorLabel(*target, names) : "#" + std::to_string(p.pathId);
      // Channel 1 goes unmentioned; another one is appended, as in "spin (TransformKey) channel
      // 2".
      if (p.channel != 1) row.path += " channel " + std::to_string(p.channel);
    }
    list.push_back(std::move(row));
  }
}

// The common gate of both setters. It reads the animated mark from the live parameter but takes
// widget and component count from the row, so a parameter without a row, such as a label, is
// refused.
bool ParametersModel::editable(uint32_t index, int32_t component) const {
  if (op == nullptr || index >= op->parameterCount()) return false;
  const OperatorParameter& p = *op->parameter(index);
  if (p.animated) return false;
  auto row = std::find_if(list.begin(), list.end(), [index](const ParameterRow& r) { return r.index == index; });
  if (row == list.end()) return false;
  switch (row->widget) {
    case WidgetKind::Drag:
    case WidgetKind::DragInteger:
    case WidgetKind::Colour:
      return component >= 0 && component < row->components;
    case WidgetKind::Combo:
    case WidgetKind::Flags:
    case WidgetKind::Check:
      return component == 0;
    default:
      return false;
  }
}

// Marks the parameter and then its operator, and refreshes last so that the rows show the value as
// stored. Callers have passed editable(), so op and the parameter exist.
void ParametersModel::changed(uint32_t index) {
  op->parameter(index)->setChanged(true);
  op->markChanged();
  refresh();
}

// Returns true also when the value is already there, but without marking anything, so dragging
// against a limit does not cause evaluations.
bool ParametersModel::setFloat(uint32_t index, int32_t component, float value) {
  if (!editable(index, component) || !std::isfinite(value)) return false;
  OperatorParameter& p = *op->parameter(index);
  if (p.type == ParameterType::ColorRgb || p.type == ParameterType::ColorRgba) {
    value = std::clamp(value, 0.0f, 1.0f);
  } else if (isFloatAnimated(p.type)) {
    // A maximum not above the minimum means no range is declared, and the value is taken as it is.
    if (p.maximum > p.minimum) value = std::clamp(value, p.minimum, p.maximum);
  } else {
    // Integer types round to the nearest whole number in setInt(). The clamp comes first so that
    // the conversion to int32_t cannot overflow: 3.0e9 becomes 2000000000.
    return setInt(index, component, int32_t(std::lround(std::clamp(value, -2.0e9f, 2.0e9f))));
  }
  if (p.asFloat(component) == value) return true;
  p.setFloat(component, value);
  changed(index);
  return true;
}

// Forwards to setFloat() for exactly the types that setFloat() handles itself, so the two can hand
// over to each other without going round in circles.
bool ParametersModel::setInt(uint32_t index, int32_t component, int32_t value) {
  if (!editable(index, component)) return false;
  OperatorParameter& p = *op->parameter(index);
  if (isFloatAnimated(p.type) || p.type == ParameterType::ColorRgb || p.type == ParameterType::ColorRgba)
    return setFloat(index, component, float(value));
  // Rounds the limits inwards, so a range of 0.5 to 3.2 allows 1 to 3. Clamping in double keeps
  // large integers exact, which float would not.
  if (p.maximum > p.minimum)
    value = int32_t(std::clamp<double>(value, std::ceil(p.minimum), std::floor(p.maximum)));
  if (isByteType(p.type)) {
    // Applied after the declared range, so the value fits its byte even when there is no range or
    // a wider one.
    value = std::clamp(value, 0, p.type == ParameterType::Boolean ? 1 : 255);
    if (p.asByte() == value) return true;
    p.value[0] = uint8_t(value);
  } else {
    if (p.asInt(component) == value) return true;
    p.setInt(component, value);
  }
  changed(index);
  return true;
}

// ---- write-back

bool findLiteral(const std::string& text, int32_t line, int32_t column, size_t& begin, size_t& end) {
  // Walks to the requested line, checks that the column lies on it, then lets the first character
  // choose the kind of literal. `begin` and `end` are set only on success, as a half-open range of
  // byte offsets.
  if (line < 1 || column < 1) return false;
  size_t at = 0;
  for (int32_t l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  // On the last line find() gives npos, which min() turns into the end of the text.
  size_t lineEnd = std::min(text.find('\n', at), text.size());
  if (size_t(column - 1) >= lineEnd - at) return false;
  at += size_t(column - 1);
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Reads as a null character past the end, so the scans below can look ahead without bounds
  // checks.
  auto peek = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  size_t i = at;
  char c = peek(i);
  if (c == '#') {
    ++i;
    while (std::isxdigit(static_cast<unsigned char>(peek(i)))) ++i;
    // A lone '#' with no hexadecimal digit after it is not a colour.
    if (i == at + 1) return false;
  } else if (c == '"') {
    // An escaped character is skipped together with its backslash, so \" does not end the string.
    // A line break does end the scan, and the literal is refused as unclosed.
    for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i)
      if (text[i] == '\\') ++i;
    if (peek(i) != '"') return false;
    ++i;
  } else if (c == '(') {
    // Parentheses may nest, and the range ends at the one matching the first. A quote or brace
    // inside shows that this is no plain vector, so it is refused rather than replaced.
    int32_t depth = 0;
    for (; i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) break;
      if (text[i] == '"' || text[i] == '{' || text[i] == '}') return false;
    }
    if (depth != 0) return false;
    ++i;
  } else if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
    if (c == '-' || c == '+') ++i;
    size_t digits = i;
    while (std::isdigit(static_cast<unsigned char>(peek(i))) || peek(i) == '.') ++i;
    if (i == digits) return false;
    // Takes 'e' as an exponent only if digits follow, with or without a sign. In 2e-3 it belongs
    // to the number; otherwise it is left to the unit scan below.
    if ((peek(i) == 'e' || peek(i) == 'E') &&
        (std::isdigit(static_cast<unsigned char>(peek(i + 1))) ||
         ((peek(i + 1) == '-' || peek(i + 1) == '+') && std::isdigit(static_cast<unsigned char>(peek(i + 2)))))) {
      i += 2;
      while (std::isdigit(static_cast<unsigned char>(peek(i)))) ++i;
    }
    // The unit is part of the range, so that replacing 50% or 2s does not leave the old unit
    // behind the new text.
    if (peek(i) == '%') ++i;
    while (std::isalpha(static_cast<unsigned char>(peek(i)))) ++i;
  } else if (isWord(c)) {
    // A name, or flag names joined by '|'.
    while (true) {
      while (isWord(peek(i))) ++i;
      // Looks past blanks with a second index. `i` moves on only when '|' and another word follow,
      // so "a | b" is taken whole while for "a " the range ends right after the a.
      size_t j = i;
      while (peek(j) == ' ' || peek(j) == '\t') ++j;
      if (peek(j) != '|') break;
      ++j;
      while (peek(j) == ' ' || peek(j) == '\t') ++j;
      if (!isWord(peek(j))) break;
      i = j;
    }
  } else {
    return false;
  }
  begin = at;
  end = i;
  return true;
}

namespace {

// The stored form of a live parameter's value, as a block would hold it.
ProjectValue storedValue(const OperatorParameter& p) {
  // Fields that do not apply to the parameter's type keep their defaults. For the remaining types
  // both the integer and the float reading are filled in, and literalText() gets the type and
  // index along with them.
  ProjectValue v;
  if (isByteType(p.type)) {
    v.ints[0] = p.asByte();
  } else if (p.type == ParameterType::String || p.type == ParameterType::Text) {
    v.text = p.asText();
  } else {
    for (int k = 0; k < 4; ++k) {
      v.ints[size_t(k)] = p.asInt(k);
      v.floats[size_t(k)] = p.asFloat(k);
    }
  }
  return v;
}

}  // namespace

bool writeBackParameter(const CompileResult& compiled, const Operator& op, uint32_t index, std::string& error) {
  // The compiler's literal places are keyed by operator id and parameter index together.
  auto place = compiled.literals.find({op.id, index});
  const OperatorParameter* p = op.parameter(index);
  if (p == nullptr || place == compiled.literals.end()) {
    error = "this value is not written as a literal in the source";
    return false;
  }
  // The current value of an animated parameter is what its path gave, so writing it as a literal
  // would replace the source's own setting with a momentary sample.
  if (p->animated) {
    error = "this value follows a path";
    return false;
  }
  TypeTable types;
  const TypeInfo* type = types.byId(op.typeId());
  std::string literal = type != nullptr ? literalText(*type, index, storedValue(*p)) : std::string();
  if (literal.empty()) {
    error = "this value has no literal form";
    return false;
  }
  const std::string& file = place->second.file;
  // Binary mode here and for the output keeps line endings as they are, so the bytes outside the
  // literal stay unchanged.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  std::ostringstream read;
  read << in.rdbuf();
  std::string text = read.str();
  size_t begin = 0, end = 0;
  if (!findLiteral(text, place->second.line, place->second.column, begin, end)) {
    error = file + ":" + std::to_string(place->second.line) + ":" + std::to_string(place->second.column) +
            ": no literal there any more (the file changed since it was compiled)";
    return false;
  }
  text.replace(begin, end - begin, literal);
  // Written next to the file and renamed over it, so that a failed write
  // leaves the source as it was; through a link, next to the file it names,
  // with that file's permissions.
  std::error_code resolved;
  std::filesystem::path target = std::filesystem::canonical(file, resolved);
  if (resolved) target = file;
  const std::filesystem::perms mode = std::filesystem::status(target, resolved).permissions();
  // Placed in the target's own directory, so the rename stays within one file system.
  std::string temporary = target.string() + ".inspector-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered text may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "cannot write " + file;
      return false;
    }
  }
  std::error_code renamed;
  // Failing to set the permissions does not stop the write: rename() overwrites the error code, so
  // only its own result decides.
  if (!resolved) std::filesystem::permissions(temporary, mode, renamed);
  std::filesystem::rename(temporary, target, renamed);
  if (renamed) {
    std::filesystem::remove(temporary, renamed);
    error = "cannot write " + file;
    return false;
  }
  return true;
}

// ---- sound preview

SoundLevels measureSound(const float* left, const float* right, int32_t count, int32_t points) {
  SoundLevels levels;
  const float* channels[2] = {left, right};
  if (count <= 0 || points < 0) return levels;
  // With more points than samples some stretches would hold no sample, so the scope vectors may
  // come out shorter than asked for.
  points = std::min(points, count);
  for (int c = 0; c < 2; ++c) {
    const float* samples = channels[c];
    // A missing channel keeps zero levels and an empty scope; the other one is still measured.
    if (samples == nullptr) continue;
    double sum = 0;
    float peak = 0;
    levels.scope[c].assign(size_t(points), 0.0f);
    for (int32_t k = 0; k < count; ++k) {
      const float v = std::isfinite(samples[k]) ? std::clamp(samples[k], -1.0f, 1.0f) : 0.0f;
      peak = std::max(peak, std::fabs(v));
      sum += double(v) * double(v);
      if (points > 0) {
        // Maps the block evenly onto the points: with 8 samples and 3 points, samples 0 to 2 go to
        // point 0, 3 to 5 to point 1, and 6 and 7 to point 2. The 64-bit product avoids overflow,
        // and k < count keeps the index below points.
        float& point = levels.scope[c][size_t(int64_t(k) * points / count)];
        // Compares magnitudes but stores the signed sample, so the scope keeps the side of the
        // swing.
        if (std::fabs(v) > std::fabs(point)) point = v;
      }
    }
    levels.peak[c] = peak;
    levels.rms[c] = float(std::sqrt(sum / double(count)));
  }
  return levels;
}

int32_t soundSlotOf(const Operator* op) {
  const auto* unit = dynamic_cast<const AudioEffectOperator*>(op);
  if (unit == nullptr || unit->typeIdValue() != SourceAudioEffectTypeId) return -1;
  // The slot is read only once the cast and the type id have shown that this is a source unit. A
  // slot outside the instrument range also falls back to the mix.
  const int32_t slot = unit->node.source;
  return slot >= 0 && slot < InstrumentSlotCount ? slot : -1;
}

// ---- path preview

PathCurve samplePathCurve(Operator* path, float time, float span, int32_t count, int32_t components) {
  PathCurve curve;
  PathSampler sampler = pathSampler();
  // Two samples are the least that work, since the step divides by count - 1. The upper limit
  // bounds the evaluations a single curve can cost.
  if (path == nullptr || sampler == nullptr || (path->category() & CategoryPath) == 0 || count < 2 || count > 4096 ||
      !std::isfinite(time) || !(span > 0) || !std::isfinite(span))
    return curve;
  // Only the address matters: being static, it is the same identity on each call and differs from
  // that of other callers.
  static const char caller = 0;
  bool first = true;
  for (int32_t i = 0; i < count; ++i) {
    // The samples include both ends: time 10, span 2 and count 5 give 8, 9, 10, 11 and 12.
    float t = time - span + 2 * span * float(i) / float(count - 1);
    Vector4 v = sampler(path, t, &caller).value;
    curve.times.push_back(t);
    curve.values.push_back(v);
    const float parts[4] = {v.x, v.y, v.z, v.w};
    for (int32_t k = 0; k < std::clamp(components, 1, 4); ++k) {
      float c = parts[k];
      // Non-finite components are left out of the range but remain in the stored values, so code
      // that plots them must expect them. `first` stays true until a finite one sets both limits.
      if (!std::isfinite(c)) continue;
      curve.low = first ? c : std::min(curve.low, c);
      curve.high = first ? c : std::max(curve.high, c);
      first = false;
    }
  }
  return curve;
}

// ---- timeline

TimelineModel::TimelineModel(Operator* root, const OperatorNames& names, double beatsPerMinute, float length)
    : end(std::isfinite(length) ? std::max(length, 0.0f) : 0.0f),
      beatSeconds(beatsPerMinute > 0 && std::isfinite(beatsPerMinute) ? 60.0 / beatsPerMinute : 0.0) {
  if (root == nullptr) return;
  for (uint32_t i = 0; i < root->inputCount(); ++i) {
    Operator* entry = root->inputOf(i, CategorySequencerEntry);
    // Parameters 0 and 1 are read below as start and duration, so an input with fewer is skipped.
    if (entry == nullptr || entry->parameterCount() < 2) continue;
    TimelineBlock block;
    block.id = entry->id;
    block.start = entry->parameter(0)->asFloat();
    block.duration = entry->parameter(1)->asFloat();
    if (!std::isfinite(block.start) || !std::isfinite(block.duration) || block.duration <= 0) continue;
    for (uint32_t k = 0; k < entry->parameterCount(); ++k) {
      const OperatorParameter* p = entry->parameter(k);
      // The track is found by parameter name instead of position; an entry without one stays on
      // track 0. Clamping to 0 to 15 bounds the number of rows.
      if (p->name != nullptr && std::string(p->name) == "track")
        block.track = std::clamp(isByteType(p->type) ? int32_t(p->asByte()) : p->asInt(), 0, 15);
    }
    // Name the block after what the entry shows when the entry has no name.
    const Operator* shown = entry;
    if (!names.count(entry->id)) {
      for (uint32_t s = 0; s < entry->dependencySlotCount() && shown == entry; ++s)
        if (Operator* d = entry->dependencyAt(s, true); d != nullptr) shown = d;
    }
    block.label = operatorLabel(*shown, names);
    // The first lane of the track free at the block's start.
    std::vector<float> ends;
    // Gathers the latest end on each lane from the blocks placed so far. For blocks at 0-4, 2-6
    // and 5-8 the second finds lane 0 busy until 4 and opens lane 1, and the third finds lane 0
    // free again at 5.
    for (const TimelineBlock& other : list)
      if (other.track == block.track) {
        if (size_t(other.lane) >= ends.size()) ends.resize(size_t(other.lane) + 1, 0.0f);
        ends[size_t(other.lane)] = std::max(ends[size_t(other.lane)], other.start + other.duration);
      }
    block.lane = int32_t(ends.size());
    for (size_t k = 0; k < ends.size(); ++k)
      if (ends[k] <= block.start) {
        block.lane = int32_t(k);
        break;
      }
    lanes[block.track] = std::max(lanes[block.track], block.lane + 1);
    tracks = std::max(tracks, block.track + 1);
    // A block reaching past the given length extends the timeline, so `end` covers each listed
    // block.
    end = std::max(end, block.start + block.duration);
    list.push_back(std::move(block));
  }
}

int32_t TimelineModel::laneCount(int32_t track) const {
  auto found = lanes.find(track);
  return found != lanes.end() ? found->second : 1;
}

float TimelineModel::timeAt(float x, float width) const {
  // Written as a negated comparison so that a NaN width is caught along with zero and negative
  // ones.
  if (!(width > 0) || !std::isfinite(x)) return 0;
  return std::clamp(x / width, 0.0f, 1.0f) * end;
}

float TimelineModel::xOf(float t, float width) const {
  if (!(end > 0)) return 0;
  return std::clamp(t / end, 0.0f, 1.0f) * width;
}

namespace {

// Beat lines every `step` seconds up to the end; none past a sane count.
std::vector<float> linesEvery(double step, float end) {
  std::vector<float> out;
  // The step is 0 when there is no usable tempo, which gives no lines. The last test keeps a tiny
  // step from filling memory.
  if (!(step > 0) || !(end > 0) || end / step > 100000) return out;
  // Multiplies instead of adding up, so rounding does not build up over a long timeline. The small
  // tolerance keeps a line that falls on the end itself: step 0.5 and end 2 give 0, 0.5, 1, 1.5
  // and 2.
  for (int64_t k = 0; double(k) * step <= double(end) + 1e-6; ++k) out.push_back(float(double(k) * step));
  return out;
}

}  // namespace

std::vector<float> TimelineModel::bars() const { return linesEvery(beatSeconds * 4, end); }
std::vector<float> TimelineModel::beats() const { return linesEvery(beatSeconds, end); }

void TimelineModel::loopBlock(int32_t i) { looped = i >= 0 && size_t(i) < list.size() ? i : -1; }

float TimelineModel::wrap(float t) const {
  if (looped < 0) return t;
  const TimelineBlock& b = list[size_t(looped)];
  // The block's end counts as outside, so playback jumps back on reaching it instead of showing
  // that moment.
  if (t < b.start || t >= b.start + b.duration) return b.start;
  return t;
}

void TimelineModel::setRate(float r) {
  playbackRate = std::isfinite(r) ? std::clamp(r, MinimumRate, MaximumRate) : 1.0f;
}

// Searches for the nearest step strictly beyond the current rate, which also works from a rate
// between steps: 1.2 goes up to 1.5 or down to 1. At either limit nothing changes.
void TimelineModel::stepRate(int32_t direction) {
  static constexpr float steps[] = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f};
  if (direction > 0) {
    for (float s : steps)
      if (s > playbackRate) return setRate(s);
  } else if (direction < 0) {
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it)
      if (*it < playbackRate) return setRate(*it);
  }
}

// ---- playback rate

RateClock::RateClock(PlaybackClock& innerClock, TickSource& tickSource) : inner(innerClock), ticks(tickSource) {}

// Away from rate 1 the time is an origin plus the scaled ticks since it was set: origin 10 and
// 4000 ms at rate 0.5 give 12.
float RateClock::time() {
  if (playbackRate == 1.0f) return inner.time();
  if (paused) return float(originTime);
  return float(originTime + double(ticks.milliseconds() - originTicks) * 0.001 * double(playbackRate));
}

void RateClock::restart(double from) {
  originTime = from > 0 ? from : 0;
  originTicks = ticks.milliseconds();
}

void RateClock::setPaused(bool pause) {
  if (playbackRate == 1.0f) return inner.setPaused(pause);
  // Moves the origin to the present time before `paused` flips. On pausing this freezes the time
  // reached; on resuming it resets the tick origin, so the pause itself does not count.
  restart(time());
  paused = pause;
}

bool RateClock::isPaused() const { return playbackRate == 1.0f ? inner.isPaused() : paused; }

void RateClock::seek(float t) {
  if (playbackRate == 1.0f) return inner.seek(t);
  restart(t);
}

void RateClock::setRate(float r) {
  r = std::isfinite(r) ? std::clamp(r, TimelineModel::MinimumRate, TimelineModel::MaximumRate) : 1.0f;
  if (r == playbackRate) return;
  // Must be read before the rate changes, since time() would otherwise scale the elapsed ticks by
  // the new rate and the time would jump.
  const float now = time();
  if (playbackRate == 1.0f) {
    // Playback's own state is saved before the inner clock is halted, so that setRate() can hand
    // it back on the return to rate 1.
    paused = inner.isPaused();
    inner.setPaused(true);
  }
  playbackRate = r;
  restart(now);
  if (r == 1.0f) {
    inner.seek(now);
    inner.setPaused(paused);
  }
}

// ---- previews

bool frameEvaluationTime(Operator* root, Operator* op, float t, float& at) {
  // `at` is written only when the operator is reached, so a false result leaves the caller's value
  // alone.
  if (root == nullptr || op == nullptr) return false;
  bool reached = false;
  Array<Operator*> list;
  auto reaches = [&](Operator* from) {
    list.clear();
    from->collectDependencies(list);
    return std::find(list.begin(), list.end(), op) != list.end();
  };
  for (uint32_t i = 0; i < root->inputCount(); ++i) {
    Operator* entry = root->inputOf(i, CategorySequencerEntry);
    if (entry == nullptr || entry->parameterCount() < 2) continue;
    const float start = entry->parameter(0)->asFloat();
    const float duration = entry->parameter(1)->asFloat();
    // Both ends of the window count as active. The loop does not stop at a hit, so of two
    // overlapping entries the later input decides the time.
    if (start <= t && t <= start + duration && reaches(entry)) {
      at = t - start;
      reached = true;
    }
  }
  // Runs after the entries, so a link that reaches the operator replaces an entry's local time
  // with t.
  for (uint32_t i = 0; i < root->parameterCount(); ++i) {
    if (root->parameter(i)->type != ParameterType::Link) continue;
    Operator* target = root->linkTarget(i, CategoryNone);
    if (target != nullptr && reaches(target)) {
      at = t;
      reached = true;
    }
  }
  return reached;
}

bool previewTimeOf(Operator* root, Operator* op, float t, float& at) {
  if (frameEvaluationTime(root, op, t, at)) return true;
  at = t;
  if (root == nullptr || op == nullptr) return false;
  float nearest = INFINITY;
  Array<Operator*> list;
  for (uint32_t i = 0; i < root->inputCount(); ++i) {
    Operator* entry = root->inputOf(i, CategorySequencerEntry);
    if (entry == nullptr || entry->parameterCount() < 2) continue;
    const float start = entry->parameter(0)->asFloat();
    const float duration = entry->parameter(1)->asFloat();
    if (!std::isfinite(start) || !(duration >= 0) || !std::isfinite(duration)) continue;
    const float away = t < start ? start - t : t - (start + duration);
    // The cheap distance test comes before collecting dependencies, and `nearest` changes only
    // once the entry is known to reach the operator. On a tie the earlier input stays.
    if (!(away < nearest)) continue;
    list.clear();
    entry->collectDependencies(list);
    if (std::find(list.begin(), list.end(), op) == list.end()) continue;
    nearest = away;
    // For an entry from 10 to 14, t = 20 gives 4, its last moment, and t = 3 gives 0, its first.
    at = std::clamp(t - start, 0.0f, duration);
  }
  return false;
}

bool PreviewSchedule::due(const void* shown, float time, bool running, int32_t width, int32_t height,
                          bool followsTime) {
  // Both flags compare with the previous draw, so they must be computed before lastDrawTime is
  // updated. Redrawing at the same time does not count as a new frame.
  const bool moved = !drawnBefore || time != lastDrawTime;
  const bool jumped = drawnBefore && (time < lastDrawTime || time - lastDrawTime > JumpSeconds);
  if (moved) ++framesSinceMade;
  drawnBefore = true;
  lastDrawTime = time;
  // Reasons to make the picture whatever the time does. `stale` starts out true, so the first draw
  // makes one.
  const bool changed = stale || shown != madeFor || width != madeWidth || height != madeHeight;
  // At the time already pictured nothing is late. Otherwise a standing clock or a jump is followed
  // at once, and steady playback waits for the interval.
  const bool late =
      followsTime && time != madeTime && (!running || jumped || framesSinceMade >= playingInterval);
  if (!changed && !late) return false;
  stale = false;
  madeFor = shown;
  madeTime = time;
  madeWidth = width;
  madeHeight = height;
  framesSinceMade = 0;
  return true;
}

void PreviewSchedule::measured(double pictureSeconds, double frameSeconds) {
  if (!(pictureSeconds > 0) || !(frameSeconds > 0) || !std::isfinite(pictureSeconds) || !std::isfinite(frameSeconds))
    return;
  // Finds how many frames are needed for the picture to cost at most Budget of them. A 4 ms
  // picture at 16 ms frames needs about 5 and is raised to 8; one of 100 ms needs about 125 and is
  // held to 64.
  const double frames = std::ceil(pictureSeconds / (Budget * frameSeconds));
  playingInterval = int32_t(std::clamp(frames, double(PlayingInterval), double(MaximumInterval)));
}

}  // namespace valcor
