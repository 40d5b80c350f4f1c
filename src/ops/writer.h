// Builds project blocks from operator records: the inverse of the loader's
// reads. Used by tests, benchmarks and tools that make projects.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ops/parameter.h"

namespace valcor {

// The stored value of one parameter. Which fields count depends on the
// parameter's code: ints for integer codes (and the low byte for the small
// codes), floats for float and colour codes (colours as 0..1 floats), text for
// text codes and list names, bytes for Buffer, NamedList and SongData.
struct ProjectValue {
  std::array<int32_t, 4> ints{};
  std::array<float, 4> floats{};
  std::string text;
  std::vector<uint8_t> bytes;
  bool hasSong = false;

  static ProjectValue ofInts(std::array<int32_t, 4> v);
  static ProjectValue ofInt(int32_t v) { return ofInts({v, 0, 0, 0}); }
  static ProjectValue ofFloats(std::array<float, 4> v);
  static ProjectValue ofFloat(float v) { return ofFloats({v, 0, 0, 0}); }
  static ProjectValue ofText(std::string t);
  static ProjectValue ofBytes(std::vector<uint8_t> b);
  static ProjectValue ofNamedList(std::string name, std::vector<uint8_t> b);
  static ProjectValue ofSong(std::string name, std::vector<uint8_t> b);
  static ProjectValue ofSongName(std::string name);
};

struct ProjectRecord;

// A reference to an operator created earlier (or, for links and paths, later)
// by its id, or a record nested at that place.
struct ProjectReference {
  int32_t id = 0;
  std::shared_ptr<ProjectRecord> nested;

  static ProjectReference to(int32_t id) { return ProjectReference{id, nullptr}; }
  static ProjectReference of(ProjectRecord record);
};

struct ProjectAnimation {
  uint32_t parameter;
  ProjectReference path;
  int32_t channel = 1;
};

struct ProjectRecord {
  int32_t typeId = 0;
  std::vector<ProjectReference> inputs;
  std::map<uint32_t, ProjectReference> links;
  std::vector<ProjectAnimation> animations;
  std::map<uint32_t, ProjectValue> values;

  explicit ProjectRecord(int32_t type = 0) : typeId(type) {}
  ProjectRecord& input(int32_t id);
  ProjectRecord& input(ProjectRecord nested);
  ProjectRecord& link(uint32_t parameter, int32_t id);
  ProjectRecord& link(uint32_t parameter, ProjectRecord nested);
  ProjectRecord& animate(uint32_t parameter, int32_t pathId, int32_t channel = 1);
  ProjectRecord& animate(uint32_t parameter, ProjectRecord path, int32_t channel = 1);
  ProjectRecord& set(uint32_t parameter, ProjectValue value);
};

using StreamBytes = std::array<std::vector<uint8_t>, 11>;

class ProjectWriter {
 public:
  // Writes the root record (its type, 103, is implied) and everything nested
  // in it. Parameter codes are taken from the registered operator types; an
  // error names the record when a type is unknown or a value does not fit.
  bool write(const ProjectRecord& root, std::vector<uint8_t>& block, std::string* error = nullptr);

  // The container around eleven streams; each stream gets its closing zero byte.
  static std::vector<uint8_t> container(const StreamBytes& streams);

 private:
  bool writeRecord(const ProjectRecord& record);
  bool writeReference(const ProjectReference& ref, int markerBase);
  void writeU16(uint32_t v);
  void writeU32(uint32_t v);
  void writeFloat(float v);
  void writeString(const std::string& text);
  bool fail(const std::string& message);
  bool parameterCodes(int32_t typeId, std::vector<ParameterType>& codes);

  StreamBytes streams;
  int32_t nextId = 0;
  std::string firstError;
  std::map<int32_t, std::vector<ParameterType>> typeCodes;
};

}  // namespace valcor
