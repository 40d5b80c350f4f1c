/*
 * Pins the exact behaviour of the base containers and text helpers: when Array and HashMap grow
 * and to what size, which operations keep their storage, and how the text and byte routines treat
 * terminators, field ends and overlap. The tests read fields such as capacity, threshold, count
 * and order directly, so the growth figures are part of what they fix. The HashMap tables of 257,
 * 1031 and 4127 slots match cases of the nextPrime test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/array.h"
#include "base/hash_map.h"
#include "base/text.h"

namespace valcor {
namespace {

TEST(Array, GrowsFrom32ByDoubling) {
  Array<int32_t> a;
  EXPECT_EQ(a.capacity, 0u);
  // Append counts are running totals, since done carries over from step to step. A full array
  // stays at 32; the next append, the 33rd, doubles it.
  const struct {
    int appends;
    uint32_t capacity;
  } steps[] = {{1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}};
  int done = 0;
  for (const auto& step : steps) {
    while (done < step.appends) a.append(done++);
    EXPECT_EQ(a.capacity, step.capacity) << "after " << step.appends << " appends";
  }
  for (int i = 0; i < 65; ++i) EXPECT_EQ(a[uint32_t(i)], i);
}

TEST(Array, ReserveZeroEmptiesAndKeepsStorage) {
  Array<int32_t> a(10);
  uint32_t capacity = a.capacity;
  int32_t* storage = a.data;
  a.reserve(0);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.capacity, capacity);
  EXPECT_EQ(a.data, storage);
}

TEST(Array, ReserveKeepsElementsAndResizeKeepsStorage) {
  Array<int32_t> a;
  for (int i = 0; i < 5; ++i) a.append(i * 10);
  a.reserve(100);
  // An explicit reserve gives exactly the capacity asked for, not the next doubling, 128.
  EXPECT_EQ(a.capacity, 100u);
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(a[4], 40);
  a.resize(2);
  EXPECT_EQ(a.capacity, 100u);
  EXPECT_EQ(a.size(), 2u);
}

TEST(Array, InsertRemoveAndIndexOf) {
  Array<char> a;
  EXPECT_EQ(a.indexOf('a'), -1);
  a.append('a');
  a.append('b');
  a.insertAt(0, 'x');
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(std::string(a.data, 3), "xab");
  // An index equal to the size appends: xab becomes xabc, and removing index 1 then closes the gap
  // to xbc.
  a.insertAt(3, 'c');
  a.removeAt(1);
  EXPECT_EQ(std::string(a.data, a.size()), "xbc");
  EXPECT_EQ(a.indexOf('c'), 2);
  EXPECT_EQ(a.indexOf('a'), -1);
}

TEST(Array, CopyAndAssignmentCopyBytes) {
  Array<int32_t> a;
  for (int i = 0; i < 40; ++i) a.append(i);
  Array<int32_t> b(a);
  EXPECT_EQ(b.capacity, a.capacity);
  EXPECT_NE(b.data, a.data);
  EXPECT_EQ(std::memcmp(a.data, b.data, 40 * sizeof(int32_t)), 0);
  Array<int32_t> c;
  c.append(7);
  c = a;
  EXPECT_EQ(c.size(), 40u);
  EXPECT_EQ(c[39], 39);
  // Self-assignment must not free the storage it is about to copy from.
  c = c;
  EXPECT_EQ(c.size(), 40u);
  a.release();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0u);
}

TEST(NextPrime, Table) {
  const struct {
    uint32_t n, prime;
  } cases[] = {{1, 1}, {2, 3}, {7, 7}, {8, 11}, {9, 11}, {256, 257}, {1028, 1031}, {4124, 4127}, {25, 29}};
  // 1 stays 1 and 2 gives 3; in the other cases the result is the first prime at or above n. 1028
  // is 4 * 257 and 4124 is 4 * 1031, the growth steps of the map below.
  for (const auto& c : cases) EXPECT_EQ(nextPrime(c.n), c.prime) << c.n;
}

TEST(HashMap, HintZeroStartsAt257AndFirstInsertRebuildsTo1031) {
  HashMap<int32_t> map(0);
  EXPECT_EQ(map.tableSize(), 257u);
  // A threshold of 0 is already reached at count 0, so the first insert rebuilds. The new
  // threshold, 514, is half of 4 * 257.
  EXPECT_EQ(map.threshold, 0);
  map.insert(42, 7);
  EXPECT_EQ(map.tableSize(), 1031u);
  EXPECT_EQ(map.count, 1);
  EXPECT_EQ(map.threshold, 514);
  EXPECT_TRUE(map.contains(42));
  EXPECT_FALSE(map.contains(43));
}

TEST(HashMap, RebuildsWhenCountReachesThreshold) {
  HashMap<int32_t> map(0);
  for (int32_t k = 0; k < 514; ++k) map.insert(uint32_t(k * 7919), k);
  EXPECT_EQ(map.tableSize(), 1031u);
  EXPECT_EQ(map.count, 514);
  // The count now equals the threshold of 514, so this insert rebuilds: 4 * 1031 = 4124 leads to
  // 4127 slots.
  map.insert(99999999u, -1);
  EXPECT_EQ(map.tableSize(), 4127u);
  EXPECT_EQ(map.threshold, 2062);
  EXPECT_EQ(map.count, 515);
  EXPECT_EQ(map.order.size(), 515u);
  for (int32_t k = 0; k < 514; ++k) {
    int32_t slot = map.find(uint32_t(k * 7919));
    ASSERT_NE(slot, -1);
    EXPECT_EQ(map.entryAt(uint32_t(slot)).value, k);
  }
}

TEST(HashMap, HintSizesTheTable) {
  HashMap<int32_t> map(100);
  EXPECT_EQ(map.tableSize(), 211u);
  EXPECT_EQ(map.threshold, 100);
}

TEST(HashMap, OverwriteKeepsCountAndValueForInsertsZero) {
  HashMap<int32_t> map(0);
  map.insert(5, 1);
  map.insert(5, 2);
  EXPECT_EQ(map.count, 1);
  EXPECT_EQ(map.valueFor(5), 2);
  // Asking for a missing key inserts it with value 0, and the returned reference can be assigned
  // through.
  EXPECT_EQ(map.valueFor(6), 0);
  EXPECT_EQ(map.count, 2);
  map.valueFor(6) = 9;
  EXPECT_EQ(map.entryAt(uint32_t(map.find(6))).value, 9);
}

TEST(HashMap, OrderRecordsInsertionSlots) {
  HashMap<int32_t> map(16);
  const uint32_t keys[] = {3, 1, 4, 1, 5};
  for (uint32_t k : keys) map.insert(k, int32_t(k));
  ASSERT_EQ(map.order.size(), 4u);
  // order holds slots, not keys, and the second insert of 1 adds no entry, which leaves 3, 1, 4,
  // 5.
  EXPECT_EQ(map.entryAt(uint32_t(map.order[0])).key, 3u);
  EXPECT_EQ(map.entryAt(uint32_t(map.order[3])).key, 5u);
}

TEST(Text, CopyTextN) {
  char out[4];
  std::memset(out, 'z', sizeof(out));
  copyTextN(out, "ab", 4);
  EXPECT_EQ(std::memcmp(out, "ab\0\0", 4), 0);
  // A text that fills the field gets no terminator.
  copyTextN(out, "abcdef", 4);
  EXPECT_EQ(std::memcmp(out, "abcd", 4), 0);
}

TEST(Text, IntegerToText) {
  const struct {
    int32_t n;
    const char* text;
  } cases[] = {{-205, "-205"}, {0, "0"}, {7, "7"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_STREQ(integerToText(c.n), c.text);
}

TEST(Text, CompareText) {
  const struct {
    const char *a, *b;
    int result;
  } cases[] = {{"a", "ab", -1}, {"ab", "a", 1}, {"abc", "abc", 0}, {"", "", 0}, {"\xff", "a", 1}};
  // The 0xff case requires bytes to compare as unsigned; as a signed char it would be negative and
  // sort before 'a'.
  for (const auto& c : cases) EXPECT_EQ(compareText(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(Text, FixedFieldsAreNeverReadPast) {
  // Two 4-byte fields without terminators compare equal over their size only.
  const char a[8] = {'n', 'a', 'm', 'e', 'X', 0};
  const char b[8] = {'n', 'a', 'm', 'e', 'Y', 0};
  EXPECT_EQ(compareTextN(a, b, 4), 0);
  EXPECT_EQ(compareTextN(a, b, 5), -1);
  EXPECT_EQ(textLengthN(a, 4), 4u);
}

TEST(Text, MoveBytesHandlesOverlapBothWays) {
  char s[] = "abcdef";
  // Copying byte by byte from the front would read bytes already overwritten here and give aaaaaf.
  moveBytes(s + 1, s, 4);
  EXPECT_STREQ(s, "aabcdf");
  char t[] = "abcdef";
  moveBytes(t, t + 2, 4);
  EXPECT_STREQ(t, "cdefef");
  char big[200], copy[200];
  for (int i = 0; i < 200; ++i) big[i] = char(i);
  copyBytes(copy, big, 200);
  EXPECT_TRUE(equalBytes(copy, big, 200));
}

TEST(Text, ConstructForwardDestroyBackward) {
  static std::string log;
  log.clear();
  char objects[3] = {'a', 'b', 'c'};
  // The log is static so that the lambdas can reach it without a capture.
  constructEach(objects, 1, 3, [](void* p) { log += *static_cast<char*>(p); });
  destroyEach(objects, 1, 3, [](void* p) { log += *static_cast<char*>(p); });
  EXPECT_EQ(log, "abccba");
}

}  // namespace
}  // namespace valcor
