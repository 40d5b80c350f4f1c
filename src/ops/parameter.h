// Typed, animatable operator parameters: fixed-size records stored by value in
// their operator's parameter array.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "base/vector.h"

namespace valcor {

class Operator;
class ProjectStreams;

enum class ParameterType : int32_t {
  Integer = 0,
  SmallInteger = 1,
  FlagBits = 2,
  Boolean = 3,
  String = 4,
  Text = 5,
  Float = 6,
  Float2 = 7,
  Float3 = 8,
  Float4 = 9,
  ColorRgb = 10,
  ColorRgba = 11,
  Integer2 = 12,
  Integer3 = 13,
  Integer4 = 14,
  Label = 15,
  Link = 16,
  Buffer = 17,
  NamedList = 18,
  SongData = 19,
};

inline constexpr int ParameterTypeCount = 20;
inline constexpr int ParameterValueBytes = 512;

// The name of a parameter code ("Float3"), or "?" for an unknown one.
const char* parameterTypeName(ParameterType type);
bool isFloatAnimated(ParameterType type);
bool isIntegerAnimated(ParameterType type);

struct OperatorParameter {
  ParameterType type;
  bool animated;
  int32_t pathId;
  alignas(8) uint8_t value[ParameterValueBytes];
  Operator* owner;
  int32_t channel;
  bool changed;
  float minimum;
  float maximum;
  float lastTime;
  // Short lowerCamelCase name, unique within the operator type; a static text.
  const char* name;

  uint8_t* data() { return value; }
  const uint8_t* data() const { return value; }

  int32_t asInt(int i = 0) const;
  float asFloat(int i = 0) const;
  Vector4 asVector4() const;
  Vector3 asVector3() const;
  uint8_t asByte() const { return value[0]; }
  bool asBool() const { return value[0] != 0; }
  // Text codes; always terminated within the value.
  const char* asText() const { return reinterpret_cast<const char*>(value); }
  int32_t linkId() const {
    int32_t v;
    std::memcpy(&v, value, 4);
    return v;
  }
  uint32_t bufferLength() const;
  const uint8_t* bufferBytes() const;

  // The operator id that a Link names, or the animating path, or 0.
  int32_t targetId() const { return type == ParameterType::Link ? linkId() : animated ? pathId : 0; }

  void setRange(float minimumValue, float maximumValue);
  void setValue(const uint8_t* bytes);
  void setInt(int i, int32_t v);
  void setFloat(int i, float v);
  void setText(const char* text);
  // Takes ownership of a heap block made with allocate.
  void setBuffer(uint32_t length, uint8_t* bytes);
  void releaseBuffer();

  bool animate(float time);
  // Reads the stored value; a read running past its stream is left to the
  // caller to report through the streams' error.
  void load(ProjectStreams& streams);

  bool isAnimated() const { return animated; }
  bool isChanged() const { return changed; }
  void setChanged(bool c) { changed = c; }
};

// Receives the song bytes of a SongData parameter as they are loaded; the
// audio subsystem registers one at start-up. Without one the bytes are skipped.
// A handler that rejects the data returns false with a one-line reason, and
// the load fails with it.
using SongDataHandler = bool (*)(const uint8_t* bytes, uint32_t length, const char* name, std::string& error);
void setSongDataHandler(SongDataHandler handler);

}  // namespace valcor
