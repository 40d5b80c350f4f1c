/*
 * Checks the decoding of project data from single bits up to whole containers, together with the
 * three-byte float and colour channel conversions. Container tests mostly build a block with
 * ProjectWriter::container() and read it back through ProjectStreams, while malformed blocks are
 * written out by hand. A value of several bytes is gathered from neighbouring streams, low byte
 * first, so the reading order must match the order in which the streams were filled.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "ops/streams.h"
#include "ops/writer.h"

namespace valcor {
namespace {

// The bytes go into the caller's vector so that they outlive this call; the reader is given just a
// pointer and a length.
ProjectStreams streamsOf(const StreamBytes& s, std::vector<uint8_t>& block) {
  block = ProjectWriter::container(s);
  return ProjectStreams(block.data(), block.size());
}

TEST(BitReader, ReadsLeastSignificantBitFirst) {
  const uint8_t byte = 0xA5;
  BitReader r;
  r.setData(&byte, 1);
  // 0xA5 is 10100101 in binary: the low three bits, 101, give 5, and the remaining 10100 gives 20.
  EXPECT_EQ(r.readBits(3), 5u);
  EXPECT_EQ(r.readBits(5), 20u);
}

TEST(BitReader, MultiByteReadsAreLittleEndianAndZeroPastTheEnd) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
  BitReader r;
  r.setData(bytes, sizeof(bytes));
  EXPECT_EQ(r.readU32(), 0x12345678u);
  EXPECT_EQ(r.readBits(4), 0xFu);
  EXPECT_EQ(r.readU32(), 0xFu);  // four more bits of 0xFF, then zeros
  EXPECT_EQ(r.readU16(), 0u);
  EXPECT_EQ(r.remaining(), 0u);
  BitReader empty;
  empty.setData(nullptr, 0);
  EXPECT_FALSE(empty.hasData);
  EXPECT_EQ(empty.readU32(), 0u);
}

TEST(BitReader, StringsAreTerminated) {
  const uint8_t bytes[] = {3, 'a', 'b', 'c', 0, 9};
  BitReader r;
  r.setData(bytes, sizeof(bytes));
  // A one-byte length allows at most 255 characters, so 256 bytes also hold the terminator.
  char text[256];
  EXPECT_EQ(r.readString(text), 3u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(r.readString(text), 0u);
  EXPECT_STREQ(text, "");
  // A length byte past the end of the data reads zero characters.
  EXPECT_EQ(r.readString(text), 9u);
  EXPECT_STREQ(text, "");
}

TEST(ProjectStreams, FortyFourZeroBytesGiveElevenEmptyStreams) {
  // Eleven four-byte length fields, all zero, with no data behind them.
  std::vector<uint8_t> block(44, 0);
  ProjectStreams s(block.data(), block.size());
  for (int i = 0; i < StreamCount; ++i) {
    EXPECT_FALSE(s.stream(i).hasData);
    EXPECT_EQ(s.stream(i).size(), 0u);
  }
  EXPECT_TRUE(s.containerWarning().empty());
  ProjectStreams none(nullptr, 0);
  EXPECT_EQ(none.readByte(), 0u);
}

TEST(ProjectStreams, SplitsTheContainerAndReadsAcrossStreams) {
  StreamBytes s;
  s[1] = {7};
  // The 16-bit value takes its low byte from stream 2 and its high byte from stream 3. The 32-bit
  // value uses streams 4 to 7 in the same way, but the float takes all three bytes from stream 8.
  s[2] = {0x34};
  s[3] = {0x12};
  s[4] = {0x78};
  s[5] = {0x56};
  s[6] = {0x34};
  s[7] = {0x12};
  s[8] = {0x00, 0x16, 0x49};
  std::vector<uint8_t> block;
  ProjectStreams streams = streamsOf(s, block);
  EXPECT_EQ(streams.readByte(), 7u);
  EXPECT_EQ(streams.readU16(), 0x1234u);
  EXPECT_EQ(streams.readU32(), 0x12345678u);
  EXPECT_EQ(streams.readFloat(), 24.0f);
  EXPECT_EQ(streams.stream(1).size(), 2u);  // the value and the stream's closing zero
}

TEST(ProjectStreams, LengthsPastTheBlockAreClamped) {
  // Stream 0 declares 3 bytes and gets them. Stream 1 declares 200 with two left, so its size
  // becomes 2, and the later streams are empty.
  std::vector<uint8_t> block = {3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 200, 0, 0, 0, 1, 2};
  ProjectStreams s(block.data(), block.size());
  EXPECT_EQ(s.stream(0).size(), 3u);
  EXPECT_EQ(s.stream(1).size(), 2u);
  EXPECT_EQ(s.stream(1).readByte(), 1u);
  for (int i = 2; i < StreamCount; ++i) EXPECT_EQ(s.stream(i).size(), 0u);
  EXPECT_NE(s.containerWarning().find("stream 1 declares 200 bytes"), std::string::npos);
}

TEST(ProjectStreams, BuffersAndListsMustFitTheirStream) {
  StreamBytes s;
  // A buffer length is split over streams 2 (low) and 3 (high), and its contents come from stream
  // 9.
  s[2] = {0, 3, 4};  // lengths 0, 3, 4
  s[3] = {0, 0, 0};
  s[9] = {'x', 'y', 'z'};
  s[1] = {};
  std::vector<uint8_t> block;
  ProjectStreams streams = streamsOf(s, block);
  uint32_t length;
  uint8_t* bytes;
  ASSERT_TRUE(streams.readBuffer(length, bytes));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(bytes, nullptr);
  ASSERT_TRUE(streams.readBuffer(length, bytes));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "xyz");
  // A successful read of a non-empty buffer hands the block to the caller, who must release it.
  release(bytes);
  EXPECT_TRUE(streams.error().empty());
  // Four bytes asked, only the stream's closing zero is left.
  EXPECT_FALSE(streams.readBuffer(length, bytes));
  EXPECT_NE(streams.error().find("Buffer of 4 bytes"), std::string::npos);

  StreamBytes t;
  t[2] = {0xFF};
  t[3] = {0xFF};
  // Refills block, so the earlier reader must not be used from here on. The count is 0xFFFF, or
  // 65535, and the failed read leaves the list empty.
  ProjectStreams lists = streamsOf(t, block);
  Array<uint8_t> list;
  EXPECT_FALSE(lists.readByteList(list));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_NE(lists.error().find("65535"), std::string::npos);
}

TEST(PackedFloat, DecodesExactFigures) {
  EXPECT_EQ(decodePackedFloat(0x00, 0x16, 0x49), 24.0f);
  EXPECT_EQ(decodePackedFloat(0, 0, 0), 0.0f);
  EXPECT_EQ(decodePackedFloat(0x00, 0x16, 0xC9), -24.0f);  // the sign bit travels in b2
  // Compared by bits, because negative zero equals zero in a float comparison.
  EXPECT_EQ(std::bit_cast<uint32_t>(decodePackedFloat(0, 0, 0x80)), 0x80000000u);
}

TEST(PackedFloat, EncodingKeepsFifteenMantissaBits) {
  const float values[] = {24.0f, 0.0f, 1.0f, -1.0f, 0.5f, 0.3333f, 3.14159265f, -123.456f, 1e-3f, 1e5f, -1e30f};
  for (float v : values) {
    uint8_t b[3];
    encodePackedFloat(v, b);
    float back = decodePackedFloat(b[0], b[1], b[2]);
    // The bound is relative: about 3.05 for 1e5, and zero for 0.0, which must therefore come back
    // exactly.
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0f, -15)) << v;
  }
  uint8_t b[3];
  // The "no practical bound" 1e37 is beyond what the format holds: it saturates.
  encodePackedFloat(9.99999993e36f, b);
  float largest = decodePackedFloat(b[0], b[1], b[2]);
  EXPECT_TRUE(std::isfinite(largest));
  EXPECT_GT(largest, 1e34f);
  encodePackedFloat(24.0f, b);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0x16);
  EXPECT_EQ(b[2], 0x49);
}

TEST(ColorChannel, DecodesAndEncodes) {
  EXPECT_EQ(decodeColorChannel(255), 1.0f);
  EXPECT_EQ(decodeColorChannel(0), 0.0f);
  EXPECT_NEAR(decodeColorChannel(128), 128.0f / 255.0f, 1e-7f);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(encodeColorChannel(decodeColorChannel(uint8_t(c))), c);
  EXPECT_EQ(encodeColorChannel(-3.0f), 0);
  EXPECT_EQ(encodeColorChannel(7.0f), 255);
  // NaN passes no ordinary range comparison, and converting it to an integer is undefined, so the
  // encoder has to map it to 0 explicitly.
  EXPECT_EQ(encodeColorChannel(NAN), 0);
}

}  // namespace
}  // namespace valcor
