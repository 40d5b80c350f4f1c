/*
 * Turns a project block into a flat list of operator records and back, and describes the
 * parameters of an operator type. GraphReader walks the block recursively, and TypeTable tells it
 * which parameters a type has and so which bytes come next. A record takes its id when it begins,
 * before the records nested in it. Writing goes the other way: toRecord rebuilds the tree from the
 * nested references, starting at id 1, and ProjectWriter encodes it. The first error ends a read
 * and leaves the graph empty.
 */
#include "author/graph.h"

#include <cstring>

#include "ops/loader.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "ops/streams.h"
#include "runtime/runtime.h"

namespace valcor {

int32_t TypeInfo::find(const std::string& parameterName) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == parameterName) return int32_t(i);
  return -1;
}

// An instance is created just to read its parameters and is deleted once they are copied. Entries
// sit in a std::map, whose nodes do not move, so a returned pointer stays valid while later calls
// add types; GraphReader::read relies on this across its recursion. A failed lookup is not stored,
// so the id can still succeed once it is registered.
const TypeInfo* TypeTable::byId(int32_t typeId) {
  auto known = types.find(typeId);
  if (known != types.end()) return &known->second;
  OperatorRegistry& registry = OperatorRegistry::instance();
  if (!registry.isRegistered(typeId)) return nullptr;
  Operator* op = registry.create(typeId);
  if (op == nullptr) return nullptr;
  TypeInfo info;
  info.id = typeId;
  const char* name = registry.nameOf(typeId);
  info.name = name != nullptr ? name : std::to_string(typeId);
  info.category = op->category();
  for (uint32_t i = 0; i < op->parameterCount(); ++i) {
    const OperatorParameter* p = op->parameter(i);
    ParameterInfo pi;
    pi.name = p->name != nullptr ? p->name : "parameter" + std::to_string(i);
    pi.type = p->type;
    pi.minimum = p->minimum;
    pi.maximum = p->maximum;
    for (int k = 0; k < 4; ++k) {
      pi.defaultInts[size_t(k)] = p->asInt(k);
      pi.defaultFloats[size_t(k)] = p->asFloat(k);
    }
    if (p->type == ParameterType::String || p->type == ParameterType::Text || p->type == ParameterType::NamedList ||
        p->type == ParameterType::SongData)
      pi.defaultText = p->asText();
    info.parameters.push_back(std::move(pi));
  }
  delete op;
  return &types.emplace(typeId, std::move(info)).first->second;
}

const TypeInfo* TypeTable::byName(const std::string& name) {
  int32_t id = OperatorRegistry::instance().typeIdOf(name.c_str());
  return id < 0 ? nullptr : byId(id);
}

std::vector<std::string> TypeTable::names() const {
  std::vector<std::string> out;
  Array<int32_t> ids = OperatorRegistry::instance().typeIds();
  for (int32_t id : ids)
    if (const char* n = OperatorRegistry::instance().nameOf(id)) out.emplace_back(n);
  return out;
}

namespace {

class GraphReader {
 public:
  GraphReader(ProjectStreams& s, ProjectGraph& g, std::string& e) : streams(s), graph(g), error(e) {}

  // One record and, recursively, those nested in it; its id, or 0 on error.
  int32_t read(int32_t typeId, int depth) {
    // The id is fixed before the record is added: with 4 operators in the list this one becomes 5
    // and the first record nested in it 6.
    int32_t id = int32_t(graph.operators.size()) + 1;
    if (depth > MaximumNesting) return fail(id, "records nested deeper than " + std::to_string(MaximumNesting));
    const TypeInfo* info = types.byId(typeId);
    if (info == nullptr) return fail(id, "unknown operator type " + std::to_string(typeId));
    graph.operators.emplace_back();
    graph.operators.back().typeId = typeId;

    // Inputs: 0 ends the list, 1 is followed by a 16-bit id, and a higher marker opens a nested
    // record of type marker - 1, so 104 opens type 103.
    for (;;) {
      uint32_t marker = streams.readByte();
      if (marker == 0) break;
      GraphReference ref;
      if (marker == 1) {
        ref.id = int32_t(streams.readU16());
      } else {
        ref.id = read(int32_t(marker) - 1, depth + 1);
        if (ref.id == 0) return 0;
        ref.nested = true;
      }
      // The record is looked up by id again because a nested read can grow the vector and move its
      // elements, which would leave an earlier reference dangling.
      graph.at(id).inputs.push_back(ref);
    }
    // There is one marker per Link parameter, in parameter order, and no end marker. A marker of 0
    // and an id of 0 both mean that no link is stored.
    for (uint32_t i = 0; i < info->parameters.size(); ++i) {
      if (info->parameters[i].type != ParameterType::Link) continue;
      uint32_t marker = streams.readByte();
      if (marker == 0) continue;
      GraphReference ref;
      if (marker == 1) {
        ref.id = int32_t(streams.readU16());
        if (ref.id == 0) continue;
      } else {
        ref.id = read(int32_t(marker) - 1, depth + 1);
        if (ref.id == 0) return 0;
        ref.nested = true;
      }
      graph.at(id).links[i] = ref;
    }
    std::vector<bool> animated(info->parameters.size(), false);
    // The byte k is the parameter index plus one, which leaves 0 free to end the list. Here a
    // marker of 0 announces a 16-bit id, and another value is the nested type itself, without the
    // offset of one used above.
    for (;;) {
      uint32_t k = streams.readByte();
      if (k == 0) break;
      uint32_t marker = streams.readByte();
      GraphAnimation a;
      a.parameter = k - 1;
      if (marker == 0) {
        a.path.id = int32_t(streams.readU16());
      } else {
        a.path.id = read(int32_t(marker), depth + 1);
        if (a.path.id == 0) return 0;
        a.path.nested = true;
      }
      // This test comes after the path is read so that the streams stay in step. A nested path
      // dropped here still keeps its record and id in the graph.
      if (a.parameter >= info->parameters.size()) continue;  // the loader ignores these too
      animated[a.parameter] = true;
      graph.at(id).animations.push_back(a);
    }
    // An animated parameter has a channel byte, shared by all its animations, where the others
    // have a presence byte. A presence byte of 0 means that no value is stored.
    for (uint32_t i = 0; i < info->parameters.size(); ++i) {
      ParameterType code = info->parameters[i].type;
      if (animated[i]) {
        int32_t channel = int32_t(streams.readByte());
        for (GraphAnimation& a : graph.at(id).animations)
          if (a.parameter == i) a.channel = channel;
        continue;
      }
      if (streams.readByte() == 0) continue;
      ProjectValue v;
      if (!readValue(code, v))
        return fail(id, "parameter " + std::to_string(i) + " (" + info->parameters[i].name + "): " + streams.error());
      if (code != ParameterType::Label && code != ParameterType::Link) graph.at(id).values[i] = std::move(v);
    }
    if (!streams.error().empty()) return fail(id, streams.error());
    return id;
  }

 private:
  bool readValue(ParameterType code, ProjectValue& v) {
    char text[256];
    switch (code) {
      case ParameterType::Integer:
        v.ints[0] = int32_t(streams.readU32());
        break;
      case ParameterType::SmallInteger:
      case ParameterType::FlagBits:
      case ParameterType::Boolean:
        v.ints[0] = int32_t(streams.readByte());
        break;
      case ParameterType::String:
      case ParameterType::Text:
        streams.readString(text);
        v.text = text;
        break;
      case ParameterType::Float:
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Float4:
        // The count is the distance between enumerators, so Float to Float4 must stay consecutive:
        // Float4 gives 3 and reads k from 0 to 3.
        for (int k = 0; k <= int(code) - int(ParameterType::Float); ++k) v.floats[size_t(k)] = streams.readFloat();
        break;
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba: {
        int n = code == ParameterType::ColorRgb ? 3 : 4;
        v.floats[3] = 1.0f;
        for (int k = 0; k < n; ++k) v.floats[size_t(k)] = decodeColorChannel(uint8_t(streams.readByte()));
        break;
      }
      case ParameterType::Integer2:
      case ParameterType::Integer3:
      case ParameterType::Integer4:
        for (int k = 0; k < int(code) - int(ParameterType::Integer2) + 2; ++k)
          v.ints[size_t(k)] = int32_t(streams.readU32());
        break;
      case ParameterType::Buffer: {
        uint32_t length = 0;
        uint8_t* bytes = nullptr;
        if (!streams.readBuffer(length, bytes)) return false;
        v.bytes.assign(bytes, bytes + length);
        if (bytes != nullptr) release(bytes);
        break;
      }
      case ParameterType::NamedList:
      case ParameterType::SongData: {
        streams.readString(text);
        v.text = text;
        if (code == ParameterType::SongData) {
          v.hasSong = streams.readByte() != 0;
          if (!v.hasSong) break;
        }
        Array<uint8_t> list;
        if (!streams.readByteList(list)) return false;
        v.bytes.assign(list.data, list.data + list.size());
        break;
      }
      default:
        break;
    }
    return streams.error().empty();
  }

  // Keeps the first message only. 0 can stand for failure because ids start at 1.
  int32_t fail(int32_t record, const std::string& what) {
    if (error.empty()) error = "record " + std::to_string(record) + ": " + what;
    return 0;
  }

  ProjectStreams& streams;
  ProjectGraph& graph;
  std::string& error;
  TypeTable types;
};

// Descends only into nested references; the others stay plain ids. In a graph filled by
// readProjectGraph a nested id is higher than that of its holder, so the recursion ends.
ProjectRecord toRecord(const ProjectGraph& graph, int32_t id) {
  const GraphOperator& op = graph.at(id);
  ProjectRecord record(op.typeId);
  auto reference = [&](const GraphReference& ref) {
    return ref.nested && graph.has(ref.id) ? ProjectReference::of(toRecord(graph, ref.id))
                                           : ProjectReference::to(ref.id);
  };
  for (const GraphReference& in : op.inputs) record.inputs.push_back(reference(in));
  for (const auto& [index, ref] : op.links) record.links[index] = reference(ref);
  for (const GraphAnimation& a : op.animations)
    record.animations.push_back(ProjectAnimation{a.parameter, reference(a.path), a.channel});
  record.values = op.values;
  return record;
}

}  // namespace

bool readProjectGraph(const uint8_t* block, size_t length, ProjectGraph& graph, std::string& error) {
  graph.operators.clear();
  error.clear();
  ProjectStreams streams(block, length);
  GraphReader reader(streams, graph, error);
  if (reader.read(RootTypeId, 1) == 0) {
    graph.operators.clear();
    return false;
  }
  return true;
}

// Writes the root and what nested references reach from it; an operator in the list that none of
// them reaches is left out.
bool writeProjectGraph(const ProjectGraph& graph, std::vector<uint8_t>& block, std::string& error) {
  if (graph.operators.empty()) {
    error = "the project has no root";
    return false;
  }
  ProjectWriter writer;
  return writer.write(toRecord(graph, 1), block, &error);
}

// Each stream is a little-endian 32-bit length and that many bytes, so a stream of 3 bytes moves
// the position by 7. Lengths are compared with the bytes left, not added first, so a huge length
// cannot wrap around. One extra byte after the last stream is accepted.
bool looksLikeBlock(const uint8_t* bytes, size_t length) {
  size_t at = 0;
  for (int i = 0; i < StreamCount; ++i) {
    if (at > length || length - at < 4) return false;
    uint32_t n = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                 uint32_t(bytes[at + 3]) << 24;
    at += 4;
    if (n > length - at) return false;
    at += n;
  }
  return at == length || at + 1 == length;
}

}  // namespace valcor
