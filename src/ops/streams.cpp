/*
 * Splits a project block into eleven byte streams and decodes the primitive values that parameters
 * are built from. The block is a run of 32-bit lengths, each followed by its stream's bytes. Each
 * kind of read draws on fixed streams without type tags, so reads must follow the order in which
 * ProjectWriter wrote. Plain reads past the end give zeros, while readBuffer and readByteList
 * check the bytes left and report through fail. The float and color encodings at the end are
 * shared with the writer.
 */
#include "ops/streams.h"

#include "base/text.h"

#include <bit>
#include <cmath>

namespace valcor {

void BitReader::setData(const uint8_t* source, size_t length) {
  bytes.release();
  hasData = false;
  position = 0;
  // 8 means that no loaded bits are left, so the first read fetches a byte.
  bitIndex = 8;
  current = 0;
  if (source == nullptr || length == 0) return;
  // Positions are 32-bit signed; a longer source keeps its first 2 GiB - 1
  // bytes (the loader refuses such blocks before they get here).
  uint32_t kept = length < size_t(INT32_MAX) ? uint32_t(length) : uint32_t(INT32_MAX);
  bytes.resize(kept);
  copyBytes(bytes.data, source, kept);
  hasData = true;
}

// n may be at most 32. Bits fill the result from the bottom: for the byte 0x0D, readBits(3) gives
// 5 and a following readBits(5) gives 1.
uint32_t BitReader::readBits(int n) {
  uint32_t result = 0;
  for (int i = 0; i < n; ++i) {
    if (bitIndex == 8) {
      if (uint32_t(position) < bytes.size()) {
        current = bytes[uint32_t(position)];
        ++position;
      } else {
        // position stays at the end here, which keeps the subtraction in remaining() from
        // wrapping.
        current = 0;
      }
      bitIndex = 0;
    }
    result |= uint32_t((current >> bitIndex) & 1u) << i;
    ++bitIndex;
  }
  return result;
}

uint32_t BitReader::readString(char* destination) {
  uint32_t n = readByte();
  for (uint32_t i = 0; i < n; ++i) destination[i] = char(readByte());
  destination[n] = 0;
  return n;
}

// Stops at the end of the data. Unread bits of a partly read byte are kept and still come out
// first.
void BitReader::skipBytes(size_t n) {
  size_t left = remaining();
  position += int32_t(n < left ? n : left);
}

ProjectStreams::ProjectStreams(const uint8_t* block, size_t length) {
  if (block == nullptr || length == 0) return;
  BitReader container;
  container.setData(block, length);
  for (int i = 0; i < StreamCount; ++i) {
    uint32_t declared = container.readU32();
    size_t left = container.remaining();
    // With 100 bytes declared and 40 left, the stream gets those 40. The lengths after it then
    // read as zero, which leaves the later streams empty.
    size_t taken = declared <= left ? declared : left;
    if (taken < declared && truncation.empty()) {
      truncation = "stream " + std::to_string(i) + " declares " + std::to_string(declared) +
                   " bytes but only " + std::to_string(left) + " remain in the block; clamped";
    }
    streams[i].setData(container.bytes.data + container.position, taken);
    container.skipBytes(taken);
  }
}

// Low and high bytes live in separate streams: 0x1234 is 0x34 in stream 2 and 0x12 in stream 3.
uint32_t ProjectStreams::readU16() {
  uint32_t lo = streams[2].readByte();
  uint32_t hi = streams[3].readByte();
  return lo | (hi << 8);
}

uint32_t ProjectStreams::readU32() {
  uint32_t b0 = streams[4].readByte();
  uint32_t b1 = streams[5].readByte();
  uint32_t b2 = streams[6].readByte();
  uint32_t b3 = streams[7].readByte();
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

float ProjectStreams::readFloat() {
  uint8_t b0 = uint8_t(streams[8].readByte());
  uint8_t b1 = uint8_t(streams[8].readByte());
  uint8_t b2 = uint8_t(streams[8].readByte());
  return decodePackedFloat(b0, b1, b2);
}

void ProjectStreams::fail(const std::string& message) {
  if (readError.empty()) readError = message;
}

bool ProjectStreams::readBuffer(uint32_t& length, uint8_t*& bytes) {
  length = readU16();
  bytes = nullptr;
  // The length is checked before allocating, so a failed read leaves the caller a null pointer and
  // length 0.
  size_t left = streams[9].remaining();
  if (length > left) {
    fail("Buffer of " + std::to_string(length) + " bytes runs past the end of stream 9 (" +
         std::to_string(left) + " bytes left)");
    length = 0;
    return false;
  }
  if (length == 0) return true;
  bytes = static_cast<uint8_t*>(allocate(length));
  if (bytes == nullptr) outOfMemory(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(streams[9].readByte());
  return true;
}

bool ProjectStreams::readByteList(Array<uint8_t>& list) {
  uint32_t count = readU16();
  size_t left = streams[1].remaining();
  if (count > left) {
    fail("list of " + std::to_string(count) + " bytes runs past the end of stream 1 (" +
         std::to_string(left) + " bytes left)");
    return false;
  }
  list.reserve(list.size() + count);
  // readByte draws on stream 1, the same stream the count was checked against.
  for (uint32_t i = 0; i < count; ++i) list.append(uint8_t(readByte()));
  return true;
}

namespace {
// The single-precision constant nearest 0.01 that the decoder scales by.
const float HundredthConstant = std::bit_cast<float>(0x3C23D70Au);
}  // namespace

float decodePackedFloat(uint8_t b0, uint8_t b1, uint8_t b2) {
  // The three bytes are the upper 24 bits of a float; its lowest mantissa byte is taken as zero.
  uint32_t pattern = (uint32_t(b2) << 24) | (uint32_t(b1) << 16) | (uint32_t(b0) << 8);
  float f = std::bit_cast<float>(pattern);
  // Both factors are exact in double, so this rounds once, as the original
  // extended-precision product did.
  return float(double(f) * 0.00390625 * double(HundredthConstant));
}

void encodePackedFloat(float value, uint8_t out[3]) {
  // Magnitudes above what 24 bits can hold saturate to the largest stored value.
  double wide = double(value) * 25600.0;
  const double largest = double(std::bit_cast<float>(0x7F7FFF00u));
  if (wide > largest) wide = largest;
  if (wide < -largest) wide = -largest;
  // For 1.0 the scaled value 25600 has the bits 0x46C80000, so base is 0x46C800 and the bytes come
  // out as 00, C8, 46.
  uint32_t bits = std::bit_cast<uint32_t>(float(wide));
  uint32_t base = bits >> 8;
  uint32_t best = base;
  double bestError = INFINITY;
  // The shift truncates, so a neighbour may decode closer. For base 0 the step down wraps to
  // 0xFFFFFF, which the exponent test skips.
  for (int delta = -1; delta <= 1; ++delta) {
    uint32_t candidate = (base + uint32_t(delta)) & 0xFFFFFFu;
    if ((candidate & 0x7F8000u) == 0x7F8000u) continue;  // infinity or NaN
    float decoded = decodePackedFloat(uint8_t(candidate), uint8_t(candidate >> 8), uint8_t(candidate >> 16));
    double error = std::fabs(double(decoded) - double(value));
    if (error < bestError) {
      bestError = error;
      best = candidate;
    }
  }
  out[0] = uint8_t(best);
  out[1] = uint8_t(best >> 8);
  out[2] = uint8_t(best >> 16);
}

float decodeColorChannel(uint8_t c) {
  // Repeats the byte four times: 0x80 becomes 0x80808080. 255 gives 0xFFFFFFFF, which still fits
  // 32 bits and rounds to 1.0 as a float.
  uint32_t spread = uint32_t(c) * 257u * 65537u;
  return float(double(spread) / 4294967296.0);
}

uint8_t encodeColorChannel(float value) {
  double scaled = std::nearbyint(double(value) * 255.0);
  // Written as a negated test so that NaN also ends up as 0.
  if (!(scaled > 0.0)) return 0;
  if (scaled > 255.0) return 255;
  return uint8_t(scaled);
}

}  // namespace valcor
