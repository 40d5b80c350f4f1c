/*
 * Builds a project block from a tree of ProjectRecord values, in the layout that ProjectStreams
 * splits and OperatorParameter::load reads. Callers assemble records with the chaining input,
 * link, animate and set calls; write then walks the tree depth first and container joins the
 * streams. Each record stores its inputs, links, animations and parameter values in that order,
 * with nested records in place. Operator types must be registered beforehand, because the codes of
 * a freshly created operator decide how values are encoded. The first error stops the walk and
 * leaves the output block untouched.
 */
#include "ops/writer.h"

#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

// writeRecord picks the member to store by parameter code, not by the factory used here, so the
// caller must pair them: ofInts for integer, flag and boolean codes, ofFloats for floats and
// colors.
ProjectValue ProjectValue::ofInts(std::array<int32_t, 4> v) {
  ProjectValue value;
  value.ints = v;
  return value;
}

ProjectValue ProjectValue::ofFloats(std::array<float, 4> v) {
  ProjectValue value;
  value.floats = v;
  return value;
}

ProjectValue ProjectValue::ofText(std::string t) {
  ProjectValue value;
  value.text = std::move(t);
  return value;
}

ProjectValue ProjectValue::ofBytes(std::vector<uint8_t> b) {
  ProjectValue value;
  value.bytes = std::move(b);
  return value;
}

ProjectValue ProjectValue::ofNamedList(std::string name, std::vector<uint8_t> b) {
  ProjectValue value;
  value.text = std::move(name);
  value.bytes = std::move(b);
  return value;
}

// hasSong tells the writer to store the bytes after the name.
ProjectValue ProjectValue::ofSong(std::string name, std::vector<uint8_t> b) {
  ProjectValue value = ofNamedList(std::move(name), std::move(b));
  value.hasSong = true;
  return value;
}

// Carries the name alone; raising hasSong is left to ofSong.
ProjectValue ProjectValue::ofSongName(std::string name) { return ofText(std::move(name)); }

// A non-null nested pointer is what marks a reference as nested, and the id of 0 is then not
// looked at. Copies of the reference share one nested record.
ProjectReference ProjectReference::of(ProjectRecord record) {
  return ProjectReference{0, std::make_shared<ProjectRecord>(std::move(record))};
}

// Inputs are stored in the order of these calls.
ProjectRecord& ProjectRecord::input(int32_t id) {
  inputs.push_back(ProjectReference::to(id));
  return *this;
}
ProjectRecord& ProjectRecord::input(ProjectRecord nested) {
  inputs.push_back(ProjectReference::of(std::move(nested)));
  return *this;
}
// parameter is the index within the operator type. A second call for the same index replaces the
// first, and writeRecord rejects an index that is not a Link.
ProjectRecord& ProjectRecord::link(uint32_t parameter, int32_t id) {
  links[parameter] = ProjectReference::to(id);
  return *this;
}
ProjectRecord& ProjectRecord::link(uint32_t parameter, ProjectRecord nested) {
  links[parameter] = ProjectReference::of(std::move(nested));
  return *this;
}
// OperatorParameter::animate reads the channel as 1 for the path's value, 0 for rotation and other
// numbers for scale. An animated parameter stores its channel in place of a value given through
// set.
ProjectRecord& ProjectRecord::animate(uint32_t parameter, int32_t pathId, int32_t channel) {
  animations.push_back(ProjectAnimation{parameter, ProjectReference::to(pathId), channel});
  return *this;
}
ProjectRecord& ProjectRecord::animate(uint32_t parameter, ProjectRecord path, int32_t channel) {
  animations.push_back(ProjectAnimation{parameter, ProjectReference::of(std::move(path)), channel});
  return *this;
}
ProjectRecord& ProjectRecord::set(uint32_t parameter, ProjectValue value) {
  values[parameter] = std::move(value);
  return *this;
}

// The parameter codes of a registered type, read off a freshly built
// operator once per type and write.
bool ProjectWriter::parameterCodes(int32_t typeId, std::vector<ParameterType>& codes) {
  auto known = typeCodes.find(typeId);
  if (known != typeCodes.end()) {
    codes = known->second;
    return true;
  }
  Operator* op = OperatorRegistry::instance().create(typeId);
  if (op == nullptr) return false;
  codes.clear();
  for (uint32_t i = 0; i < op->parameterCount(); ++i) codes.push_back(op->parameter(i)->type);
  // The operator was needed just for its parameter codes, which are cached for later records of
  // the same type.
  delete op;
  typeCodes[typeId] = codes;
  return true;
}

bool ProjectWriter::fail(const std::string& message) {
  // Keeps the first message. The constant false result lets callers report and leave in one return
  // statement.
  if (firstError.empty()) firstError = message;
  return false;
}

void ProjectWriter::writeU16(uint32_t v) {
  streams[2].push_back(uint8_t(v));
  streams[3].push_back(uint8_t(v >> 8));
}

void ProjectWriter::writeU32(uint32_t v) {
  // Byte i goes to stream 4 + i, as readU32 expects: 0x01020304 puts 4 in stream 4 and 1 in stream
  // 7.
  for (int i = 0; i < 4; ++i) streams[4 + i].push_back(uint8_t(v >> (8 * i)));
}

void ProjectWriter::writeFloat(float v) {
  uint8_t b[3];
  encodePackedFloat(v, b);
  streams[8].insert(streams[8].end(), b, b + 3);
}

void ProjectWriter::writeString(const std::string& text) {
  // The length is a single byte, so longer text is cut to 255 bytes. With its terminator that
  // fills the 256-byte buffer used by load.
  size_t n = text.size() < 255 ? text.size() : 255;
  streams[9].push_back(uint8_t(n));
  streams[9].insert(streams[9].end(), text.begin(), text.begin() + long(n));
}

bool ProjectWriter::writeReference(const ProjectReference& ref, int markerBase) {
  // markerBase 1: inputs and links store type + 1; 0: animation paths store the type itself.
  if (ref.nested == nullptr) {
    // For a plain id the caller has already written the marker and the 16-bit id, so only the
    // range check is left. A failure here makes write discard the streams.
    if (ref.id < 0 || ref.id > 0xFFFF) return fail("reference to id " + std::to_string(ref.id) + " does not fit 16 bits");
    return true;
  }
  // With base 1 the markers 0 and 1 already mean end or none and plain id, so nested types start
  // at marker 2 and type 254 is the largest. With base 0 just marker 0 is taken, by the plain id.
  int marker = ref.nested->typeId + markerBase;
  if (marker < (markerBase == 1 ? 2 : 1) || marker > 255)
    return fail("type " + std::to_string(ref.nested->typeId) + " cannot be nested here");
  streams[1].push_back(uint8_t(marker));
  return writeRecord(*ref.nested);
}

bool ProjectWriter::writeRecord(const ProjectRecord& record) {
  // Records are numbered before their children: the root is 1 and its first nested record is 2.
  // Error messages use this number.
  int32_t id = ++nextId;
  std::vector<ParameterType> codes;
  if (!parameterCodes(record.typeId, codes))
    return fail("record " + std::to_string(id) + ": unknown operator type " + std::to_string(record.typeId));

  for (const ProjectReference& in : record.inputs) {
    if (in.nested == nullptr) {
      streams[1].push_back(1);
      writeU16(uint32_t(in.id));
    }
    if (!writeReference(in, 1)) return false;
  }
  // Ends the input list, which has no count of its own.
  streams[1].push_back(0);

  // Every Link parameter gets an entry in index order, with 0 for an unset one, so no index has to
  // be stored.
  for (uint32_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != ParameterType::Link) continue;
    auto it = record.links.find(i);
    if (it == record.links.end() || (it->second.nested == nullptr && it->second.id == 0)) {
      streams[1].push_back(0);
      continue;
    }
    if (it->second.nested == nullptr) {
      streams[1].push_back(1);
      writeU16(uint32_t(it->second.id));
    }
    if (!writeReference(it->second, 1)) return false;
  }
  // The loop above visits only Link parameters, so a link set on any other index would go
  // unnoticed without this check.
  for (const auto& [index, ref] : record.links)
    if (index >= codes.size() || codes[index] != ParameterType::Link)
      return fail("record " + std::to_string(id) + ": parameter " + std::to_string(index) + " is not a Link");

  // Channels are held back here because their bytes belong in the value section, after the whole
  // animation list. If a parameter is animated twice, the later channel wins.
  std::map<uint32_t, int32_t> channels;
  for (const ProjectAnimation& a : record.animations) {
    if (a.parameter >= codes.size() || a.parameter >= 255)
      return fail("record " + std::to_string(id) + ": animated parameter " + std::to_string(a.parameter) + " does not exist");
    // The index is stored plus one because 0 ends the list; index 254 becomes 255, the largest
    // that fits a byte.
    streams[1].push_back(uint8_t(a.parameter + 1));
    if (a.path.nested == nullptr) {
      streams[1].push_back(0);
      writeU16(uint32_t(a.path.id));
    }
    if (!writeReference(a.path, 0)) return false;
    channels[a.parameter] = a.channel;
  }
  streams[1].push_back(0);

  for (uint32_t i = 0; i < codes.size(); ++i) {
    if (auto c = channels.find(i); c != channels.end()) {
      // Takes the place of the stored flag, matching the early return for animated parameters in
      // OperatorParameter::load.
      streams[1].push_back(uint8_t(c->second));
      continue;
    }
    auto it = record.values.find(i);
    ParameterType code = codes[i];
    // Label and Link get a zero flag even when a value was set; links were stored in their own
    // section above.
    bool stored = it != record.values.end() && code != ParameterType::Label && code != ParameterType::Link;
    streams[1].push_back(stored ? 1 : 0);
    if (!stored) continue;
    const ProjectValue& v = it->second;
    switch (code) {
      case ParameterType::Integer:
        writeU32(uint32_t(v.ints[0]));
        break;
      case ParameterType::SmallInteger:
      case ParameterType::FlagBits:
      case ParameterType::Boolean:
        streams[1].push_back(uint8_t(v.ints[0]));
        break;
      case ParameterType::String:
      case ParameterType::Text:
        writeString(v.text);
        break;
      case ParameterType::Float:
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Float4:
        for (int k = 0; k <= int(code) - int(ParameterType::Float); ++k) writeFloat(v.floats[k]);
        break;
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba:
        for (int k = 0; k < (code == ParameterType::ColorRgb ? 3 : 4); ++k)
          streams[1].push_back(encodeColorChannel(v.floats[k]));
        break;
      case ParameterType::Integer2:
      case ParameterType::Integer3:
      case ParameterType::Integer4:
        for (int k = 0; k < int(code) - int(ParameterType::Integer2) + 2; ++k) writeU32(uint32_t(v.ints[k]));
        break;
      case ParameterType::Buffer:
        // The length is written as 16 bits, so a longer block could not be represented.
        if (v.bytes.size() > 0xFFFF) return fail("record " + std::to_string(id) + ": Buffer longer than 65535 bytes");
        writeU16(uint32_t(v.bytes.size()));
        streams[9].insert(streams[9].end(), v.bytes.begin(), v.bytes.end());
        break;
      case ParameterType::NamedList:
      case ParameterType::SongData:
        writeString(v.text);
        if (code == ParameterType::SongData) {
          streams[1].push_back(v.hasSong ? 1 : 0);
          // Leaves the switch after the name and zero flag, so no list length follows for a song
          // given by name alone.
          if (!v.hasSong) break;
        }
        if (v.bytes.size() > 0xFFFF) return fail("record " + std::to_string(id) + ": list longer than 65535 bytes");
        writeU16(uint32_t(v.bytes.size()));
        // List bytes go to stream 1 behind the flags, unlike Buffer bytes, which go to stream 9.
        streams[1].insert(streams[1].end(), v.bytes.begin(), v.bytes.end());
        break;
      default:
        break;
    }
  }
  return true;
}

bool ProjectWriter::write(const ProjectRecord& root, std::vector<uint8_t>& block, std::string* error) {
  for (auto& s : streams) s.clear();
  nextId = 0;
  firstError.clear();
  typeCodes.clear();
  // The root is stored as type 103 whatever the caller gave; working on a copy leaves the caller's
  // record unchanged.
  ProjectRecord top = root;
  top.typeId = 103;
  bool ok = writeRecord(top);
  if (!ok) {
    if (error != nullptr) *error = firstError;
    return false;
  }
  // Assigned only after the whole tree was written, so a failed write does not alter block.
  block = container(streams);
  return true;
}

std::vector<uint8_t> ProjectWriter::container(const StreamBytes& streams) {
  std::vector<uint8_t> block;
  for (const auto& s : streams) {
    // The length counts the zero byte added after the stream: 3 data bytes give a length of 4 and
    // take 8 bytes in the block.
    uint32_t length = uint32_t(s.size()) + 1;
    for (int i = 0; i < 4; ++i) block.push_back(uint8_t(length >> (8 * i)));
    block.insert(block.end(), s.begin(), s.end());
    block.push_back(0);
  }
  // One more zero closes the block; ProjectStreams stops after the last stream and does not read
  // it.
  block.push_back(0);
  return block;
}

}  // namespace valcor
