// A project block as a flat list of operator records in id order: what the
// block stores, record by record, without building live operators. The
// compiler produces one and writes it through ProjectWriter; the decompiler
// reads one from a block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ops/parameter.h"
#include "ops/writer.h"

namespace valcor {

// An operator named by id, either nested at this place (the record follows
// here in the block) or referred to.
struct GraphReference {
  int32_t id = 0;
  bool nested = false;
};

struct GraphAnimation {
  uint32_t parameter = 0;
  GraphReference path;
  int32_t channel = 1;
};

struct GraphOperator {
  int32_t typeId = 0;
  std::vector<GraphReference> inputs;
  // Link parameters that name an operator (0 and absent links are left out).
  std::map<uint32_t, GraphReference> links;
  std::vector<GraphAnimation> animations;
  // Values present in the block; Label and Link parameters never appear.
  std::map<uint32_t, ProjectValue> values;
};

// operators[i] has id i + 1; operators[0] is the root (type 103).
struct ProjectGraph {
  std::vector<GraphOperator> operators;
  GraphOperator& at(int32_t id) { return operators[size_t(id - 1)]; }
  const GraphOperator& at(int32_t id) const { return operators[size_t(id - 1)]; }
  bool has(int32_t id) const { return id >= 1 && size_t(id) <= operators.size(); }
};

// What the registry says about one operator type, read off a fresh instance.
struct ParameterInfo {
  std::string name;
  ParameterType type = ParameterType::Integer;
  float minimum = 0, maximum = 0;
  std::array<int32_t, 4> defaultInts{};
  std::array<float, 4> defaultFloats{};
  std::string defaultText;
};

struct TypeInfo {
  int32_t id = 0;
  std::string name;
  int32_t category = 0;
  std::vector<ParameterInfo> parameters;
  // Index of the parameter with the name, or -1.
  int32_t find(const std::string& parameterName) const;
};

// The registered types, built on first use of each (the registry may grow
// between calls, so nothing is cached across instances).
class TypeTable {
 public:
  // Null when the id is not registered.
  const TypeInfo* byId(int32_t typeId);
  const TypeInfo* byName(const std::string& name);
  // Every registered type name, for suggestions.
  std::vector<std::string> names() const;

 private:
  std::map<int32_t, TypeInfo> types;
};

// Reads a block the way the loader does, without creating operators. False
// with a one-line reason for anything the loader would refuse (an unknown
// type, a read past a stream, nesting deeper than the loader allows).
bool readProjectGraph(const uint8_t* block, size_t length, ProjectGraph& graph, std::string& error);

// Writes the graph through ProjectWriter.
bool writeProjectGraph(const ProjectGraph& graph, std::vector<uint8_t>& block, std::string& error);

// True when the bytes have exactly the shape of a project container (eleven
// stream lengths that add up to the size); sources never do.
bool looksLikeBlock(const uint8_t* bytes, size_t length);

}  // namespace valcor
