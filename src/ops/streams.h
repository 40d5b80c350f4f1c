// The project block: eleven byte streams, the bit reader each is read with,
// and the primitive reads of the operator record grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/array.h"

namespace valcor {

// Reads one stream least significant bit first. Reads past the end return
// zero bits and never touch memory outside the stream.
class BitReader {
 public:
  void setData(const uint8_t* source, size_t length);
  uint32_t readBits(int n);
  uint32_t readByte() { return readBits(8); }
  uint32_t readU16() { return readBits(16); }
  uint32_t readU32() { return readBits(32); }
  // One length byte, then that many bytes; destination holds at least 256
  // bytes and always receives a terminator. Returns the length.
  uint32_t readString(char* destination);
  void skipBytes(size_t n);
  // Bytes not yet loaded (the partly read byte does not count).
  size_t remaining() const { return size_t(bytes.size()) - size_t(position); }
  size_t size() const { return bytes.size(); }

  Array<uint8_t> bytes;
  bool hasData = false;
  int32_t position = 0;
  int32_t bitIndex = 8;
  uint8_t current = 0;
};

inline constexpr int StreamCount = 11;

class ProjectStreams {
 public:
  ProjectStreams() = default;
  ProjectStreams(const uint8_t* block, size_t length);

  uint32_t readByte() { return streams[1].readByte(); }
  uint32_t readU16();
  uint32_t readU32();
  float readFloat();
  uint32_t readString(char* destination) { return streams[9].readString(destination); }
  // Length by readU16, then that many bytes of stream 9 into a new heap block
  // (null for length 0). A length running past the stream fails the read.
  bool readBuffer(uint32_t& length, uint8_t*& bytes);
  bool readByteList(Array<uint8_t>& list);

  BitReader& stream(int i) { return streams[i]; }

  // The first problem met while reading (empty when none): a read that would
  // run past its stream, which the loader turns into a load error.
  const std::string& error() const { return readError; }
  void fail(const std::string& message);
  // Set when the container's stream lengths ran past the block and were clamped.
  const std::string& containerWarning() const { return truncation; }

  BitReader streams[StreamCount];

 private:
  std::string readError;
  std::string truncation;
};

// Value encodings shared by the reader and the writer.
float decodePackedFloat(uint8_t b0, uint8_t b1, uint8_t b2);
// The three bytes whose decoded value is nearest to value.
void encodePackedFloat(float value, uint8_t out[3]);
float decodeColorChannel(uint8_t c);
uint8_t encodeColorChannel(float value);

}  // namespace valcor
