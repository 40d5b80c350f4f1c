/*
 * Keeps each parameter's value as raw bytes in a fixed block and reads or writes it through typed
 * views. A value comes from the setters, from a project stream through load, or from a path
 * operator through animate. Path sampling and song handling go through function pointers that are
 * null until another layer installs them. The setters leave the changed flag alone, so their
 * caller has to mark the change; animate raises it when a sampled value differs.
 */
#include "ops/parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/scalar.h"
#include "base/text.h"
#include "ops/path_sample.h"
#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

namespace {
PathSampler currentSampler = nullptr;
SongDataHandler songHandler = nullptr;

// Indexed by the ParameterType code, so the order must follow the enum: code 8 gives "Float3".
const char* const TypeNames[ParameterTypeCount] = {
    "Integer", "SmallInteger", "FlagBits", "Boolean",  "String",   "Text",      "Float",
    "Float2",  "Float3",       "Float4",   "ColorRgb", "ColorRgba", "Integer2", "Integer3",
    "Integer4", "Label",       "Link",     "Buffer",   "NamedList", "SongData"};

// Relies on lo <= hi, which setRange ensures; reversed bounds would give hi for any ordinary
// number.
float clampTo(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
}  // namespace

void setPathSampler(PathSampler sampler) { currentSampler = sampler; }
PathSampler pathSampler() { return currentSampler; }

namespace {
PathKeyRange currentKeyRange = nullptr;
}  // namespace

void setPathKeyRange(PathKeyRange range) { currentKeyRange = range; }
PathKeyRange pathKeyRange() { return currentKeyRange; }
void setSongDataHandler(SongDataHandler handler) { songHandler = handler; }

const char* parameterTypeName(ParameterType type) {
  int code = int(type);
  return code >= 0 && code < ParameterTypeCount ? TypeNames[code] : "?";
}

// Codes 6 to 11 run from Float to ColorRgba, so colours animate as floats too.
bool isFloatAnimated(ParameterType type) {
  int code = int(type);
  return code >= 6 && code <= 11;
}

// FlagBits and Boolean (2 and 3) are left out, so animate stores nothing for them.
bool isIntegerAnimated(ParameterType type) {
  int code = int(type);
  return code == 0 || code == 1 || (code >= 12 && code <= 14);
}

// i counts 4-byte lanes from the start of the block and is not checked. Copying the bytes avoids
// reading them through an int32_t pointer, which the aliasing rules forbid.
int32_t OperatorParameter::asInt(int i) const {
  int32_t v;
  std::memcpy(&v, value + 4 * i, 4);
  return v;
}

float OperatorParameter::asFloat(int i) const {
  float v;
  std::memcpy(&v, value + 4 * i, 4);
  return v;
}

Vector4 OperatorParameter::asVector4() const { return Vector4{asFloat(0), asFloat(1), asFloat(2), asFloat(3)}; }
Vector3 OperatorParameter::asVector3() const { return Vector3{asFloat(0), asFloat(1), asFloat(2)}; }

uint32_t OperatorParameter::bufferLength() const {
  if (type != ParameterType::Buffer) return 0;
  return uint32_t(asInt(0));
}

// A Buffer value holds its length at byte 0 and the heap pointer itself at byte 8.
const uint8_t* OperatorParameter::bufferBytes() const {
  if (type != ParameterType::Buffer) return nullptr;
  const uint8_t* p;
  std::memcpy(&p, value + 8, sizeof(p));
  return p;
}

// Reversed bounds are swapped, so setRange(5, 1) stores 1 to 5. The value already held is not
// clamped again.
void OperatorParameter::setRange(float minimumValue, float maximumValue) {
  if (maximumValue < minimumValue) std::swap(minimumValue, maximumValue);
  minimum = minimumValue;
  maximum = maximumValue;
}

// The source must supply all ParameterValueBytes bytes, however few the type uses.
void OperatorParameter::setValue(const uint8_t* bytes) { std::memcpy(value, bytes, ParameterValueBytes); }
void OperatorParameter::setInt(int i, int32_t v) { std::memcpy(value + 4 * i, &v, 4); }
void OperatorParameter::setFloat(int i, float v) { std::memcpy(value + 4 * i, &v, 4); }

void OperatorParameter::setText(const char* text) {
  copyTextN(reinterpret_cast<char*>(value), text, ParameterValueBytes);
  value[ParameterValueBytes - 1] = 0;
}

// The block held before is released first, so bytes must not point to that same block.
void OperatorParameter::setBuffer(uint32_t length, uint8_t* bytes) {
  releaseBuffer();
  setInt(0, int32_t(length));
  std::memcpy(value + 8, &bytes, sizeof(bytes));
}

void OperatorParameter::releaseBuffer() {
  if (type != ParameterType::Buffer) return;
  uint8_t* p;
  std::memcpy(&p, value + 8, sizeof(p));
  if (p != nullptr) release(p);
  // With pointer and length cleared, a second release does nothing and the accessors report an
  // empty buffer.
  p = nullptr;
  std::memcpy(value + 8, &p, sizeof(p));
  setInt(0, 0);
}

bool OperatorParameter::animate(float time) {
  if (!animated) return false;
  // A repeated time is skipped unless the parameter is marked changed, which forces a new sample.
  if (std::fabs(double(time) - double(lastTime)) < 1e-6 && !changed) return false;
  Operator* path = findOperatorOf(pathId, CategoryPath);
  if (path == nullptr || currentSampler == nullptr) {
    // The time is recorded even without a path or sampler, so the lookup waits until the time
    // moves or the parameter is marked changed.
    lastTime = time;
    return false;
  }
  PathSample s = currentSampler(path, time, this);
  float v[4];
  // The channel picks the vector for lanes 0 to 2; lane 3 takes the x of the next one in the cycle
  // value, rotation, scale.
  if (channel == 1) {
    v[0] = s.value.x, v[1] = s.value.y, v[2] = s.value.z, v[3] = s.rotation.x;
  } else if (channel == 0) {
    v[0] = s.rotation.x, v[1] = s.rotation.y, v[2] = s.rotation.z, v[3] = s.scale.x;
  } else {
    v[0] = s.scale.x, v[1] = s.scale.y, v[2] = s.scale.z, v[3] = s.value.x;
  }
  bool valueChanged = false;
  if (isFloatAnimated(type)) {
    // All four lanes are clamped, compared and stored, whatever the width of the type.
    for (int i = 0; i < 4; ++i) {
      float c = clampTo(v[i], minimum, maximum);
      if (std::fabs(double(c) - double(asFloat(i))) >= 1e-6) valueChanged = true;
      setFloat(i, c);
    }
  } else if (isIntegerAnimated(type)) {
    for (int i = 0; i < 4; ++i) {
      // Clamping comes before rounding: with a range of 0 to 10, a sample of 12.7 becomes 10.0 and
      // then 10.
      int32_t c = roundToInt(clampTo(v[i], minimum, maximum));
      if (c != asInt(i)) valueChanged = true;
      setInt(i, c);
    }
  }
  // The flag is raised but not lowered here, so a change noted earlier survives a sample that
  // brings nothing new.
  if (valueChanged) changed = true;
  lastTime = time;
  return valueChanged;
}

void OperatorParameter::load(ProjectStreams& streams) {
  // An animated parameter has just its channel byte in the stream; its value comes from animate.
  if (animated) {
    channel = int32_t(streams.readByte());
    return;
  }
  // A zero byte means no value was stored, and the parameter keeps the one it has.
  if (streams.readByte() == 0) return;
  char text[256];
  switch (type) {
    case ParameterType::Integer:
      setInt(0, int32_t(streams.readU32()));
      break;
    case ParameterType::SmallInteger:
    case ParameterType::FlagBits:
    case ParameterType::Boolean:
      value[0] = uint8_t(streams.readByte());
      break;
    case ParameterType::String:
    case ParameterType::Text:
      streams.readString(text);
      setText(text);
      break;
    case ParameterType::Float:
    case ParameterType::Float2:
    case ParameterType::Float3:
    case ParameterType::Float4: {
      // The width follows from the enum order: Float3 gives 8 - 6 + 1 = 3 floats.
      int n = int(type) - int(ParameterType::Float) + 1;
      for (int i = 0; i < n; ++i) setFloat(i, streams.readFloat());
      break;
    }
    case ParameterType::ColorRgb:
    case ParameterType::ColorRgba: {
      uint8_t c[4] = {0, 0, 0, 255};
      int n = type == ParameterType::ColorRgb ? 3 : 4;
      for (int i = 0; i < n; ++i) c[i] = uint8_t(streams.readByte());
      // All four channels are written, so a ColorRgb gets its alpha from the preset 255.
      for (int i = 0; i < 4; ++i) setFloat(i, decodeColorChannel(c[i]));
      break;
    }
    case ParameterType::Integer2:
    case ParameterType::Integer3:
    case ParameterType::Integer4: {
      int n = int(type) - int(ParameterType::Integer2) + 2;
      for (int i = 0; i < n; ++i) setInt(i, int32_t(streams.readU32()));
      break;
    }
    case ParameterType::Buffer: {
      uint32_t length;
      uint8_t* bytes;
      // On success the parameter owns the block; on a failed read it keeps its former buffer.
      if (streams.readBuffer(length, bytes)) setBuffer(length, bytes);
      break;
    }
    case ParameterType::NamedList: {
      streams.readString(text);
      setText(text);
      Array<uint8_t> list;
      // The parameter itself keeps the name, while the bytes move to the shared table.
      if (streams.readByteList(list)) addNamedList(text, static_cast<Array<uint8_t>&&>(list));
      break;
    }
    case ParameterType::SongData: {
      streams.readString(text);
      setText(text);
      if (streams.readByte() != 0) {
        Array<uint8_t> list;
        std::string error;
        // The list is read before the handler is tested, so the stream moves past the song bytes
        // even when no handler is installed.
        if (streams.readByteList(list) && songHandler != nullptr && !songHandler(list.data, list.size(), text, error))
          streams.fail("song \"" + std::string(text) + "\" rejected: " + error);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace valcor
