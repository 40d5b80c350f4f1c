/*
 * Checks how song data is decoded, written, timed and played. The decoding tests build raw streams
 * bit by bit, so they can also hold fields that must be refused, while the writer tests send a
 * complete song through SongWriter and read it back. A stream holds the instruments first and then
 * the song, and both are read in that order from one BitReader. The playback tests share a
 * synthesizer with two loaded instruments and drive it row by row or through loadSongData, which
 * also adds to the global list of songs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/instrument.h"
#include "audio/song.h"
#include "audio/synthesizer.h"
#include "base/scalar.h"
#include "ops/registry.h"
#include "support.h"

namespace valcor {
namespace {

// Writes raw song fields least significant bit first.
class Bits {
 public:
  // Appends the low n bits of v, and n may be at most 32 because v is shifted by up to n - 1. A
  // new byte is started only when bit has wrapped to 0, so consecutive fields share bytes without
  // padding.
  Bits& put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (bit == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((v >> i) & 1u) << bit);
      bit = (bit + 1) & 7;
    }
    return *this;
  }
  // A packed array is four 32-bit words followed by the values at width bits each. The values
  // expected below follow from base, step and width alone, whatever the third word holds. The
  // header is written even when there are no values.
  Bits& packed(uint32_t base, uint32_t step, uint32_t width, const std::vector<uint32_t>& values) {
    put(base, 32).put(step, 32).put(0xDEADBEEF, 32).put(width, 32);
    for (uint32_t v : values) put(v, int(width));
    return *this;
  }
  // These fields add up to 80 bits, so the packed arrays after them begin on a whole byte.
  Bits& header(uint16_t patterns) { return put(7, 32).put(125, 16).put(1, 8).put('s', 8).put(patterns, 16); }
  std::vector<uint8_t> bytes;

 private:
  int bit = 0;
};

BitReader readerOver(const std::vector<uint8_t>& bytes) {
  BitReader r;
  r.setData(bytes.data(), bytes.size());
  return r;
}

// With width 0 the step of 9 has nothing to multiply, so all five values are the base 42. The 0xA5
// written straight after the header must be the next byte read, which proves that no value bits
// were consumed.
TEST(PackedArray, WidthZeroGivesTheBaseAndReadsNoMoreBits) {
  Bits b;
  b.packed(42, 9, 0, {}).put(0xA5, 8);
  BitReader r = readerOver(b.bytes);
  std::vector<uint32_t> values;
  std::string error;
  ASSERT_TRUE(readPackedArray(r, 5, values, &error, "test")) << error;
  EXPECT_EQ(values, (std::vector<uint32_t>{42, 42, 42, 42, 42}));
  EXPECT_EQ(r.readByte(), 0xA5u);
}

// 31 is the largest value 5 bits can hold: 100 + 3 x 31 = 193, and the 7 after it gives 100 + 3 x
// 7 = 121.
TEST(PackedArray, ValuesAreBasePlusStepTimesTheBits) {
  Bits b;
  b.packed(100, 3, 5, {0, 1, 31, 7});
  BitReader r = readerOver(b.bytes);
  std::vector<uint32_t> values;
  ASSERT_TRUE(readPackedArray(r, 4, values, nullptr, "test"));
  EXPECT_EQ(values, (std::vector<uint32_t>{100, 103, 193, 121}));
}

// Both cases must fail before any value is unpacked. In the second, 1000 values of 8 bits need
// 8000 bits while only 32 follow the header.
TEST(PackedArray, RejectsWideOrOversizedArrays) {
  struct Case {
    const char* name;
    uint32_t width, count;
    const char* message;
  } cases[] = {
      {"width 33", 33, 1, "packed width 33 is above 32 bits"},
      {"more values than bits", 8, 1000, "1000 values of 8 bits need more than"},
  };
  for (const Case& c : cases) {
    Bits b;
    b.packed(0, 1, c.width, {}).put(0, 32);
    BitReader r = readerOver(b.bytes);
    std::vector<uint32_t> values;
    std::string error;
    EXPECT_FALSE(readPackedArray(r, c.count, values, &error, "rows")) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// One pattern of `rows` rows and one channel, with the given events.
std::vector<uint8_t> oneChannelSong(uint32_t rows, const std::vector<uint32_t>& events) {
  Bits b;
  // Width 0 lets the base stand for the value of every pattern: first the row counts, then the
  // channel counts.
  b.header(1).packed(rows, 0, 0, {}).packed(1, 0, 0, {});
  // Base 0 and step 1 at 32 bits pass each event word through unchanged.
  b.put(uint32_t(events.size()), 16).packed(0, 1, 32, events);
  // One placement, whose three arrays give its pattern, its first row and its track, all 0 here.
  b.put(1, 16).packed(0, 0, 0, {}).packed(0, 0, 0, {}).packed(0, 0, 0, {});
  return b.bytes;
}

// The skip sits in the top byte, then the note, and instrument and velocity are stored plus one so
// that a zero byte can mean none. event(1, 61, 2, 100) is 0x013D0365, while 0xFF wraps to 0 and is
// read back as 255.
uint32_t event(uint32_t skip, uint32_t note, uint32_t instrument, uint32_t velocity) {
  return (skip << 24) | (note << 16) | (((instrument + 1) & 0xFF) << 8) | ((velocity + 1) & 0xFF);
}

// A skip of 16 already leads past the last row, 15, and 200 goes far beyond it. The note must then
// be dropped rather than written outside the pattern, and the untouched cells keep note 0 with 255
// for no instrument and no velocity.
TEST(CellDecoding, OnlyEventSkippingAllRowsLeavesTheChannelEmpty) {
  for (uint32_t skip : {16u, 200u}) {
    BitReader r = readerOver(oneChannelSong(16, {event(skip, 61, 0, 100)}));
    Song song;
    std::string error;
    ASSERT_TRUE(song.readSong(r, &error)) << error;
    ASSERT_EQ(song.patterns.size(), 1u);
    for (int row = 0; row < 16; ++row) {
      const NoteCell& c = song.patterns[0]->cell(0, row);
      EXPECT_EQ(c.note, 0) << row;
      EXPECT_EQ(c.instrument, 255) << row;
      EXPECT_EQ(c.velocity, 255) << row;
    }
  }
}

// Each skip counts from the row after the previous event: skip 1 leads to row 1, the next skip 1
// goes from row 2 to row 3, and skip 4 goes from row 4 to row 8, which is past the end.
TEST(CellDecoding, EventsCarryTheEmptyRowsBeforeThem) {
  // Rows 1 and 3 hold notes; the last event's skip covers rows 4 ... 7.
  BitReader r = readerOver(oneChannelSong(8, {event(1, 61, 2, 100), event(1, 128, 0xFF, 0xFF), event(4, 0, 0, 0)}));
  Song song;
  ASSERT_TRUE(song.readSong(r));
  const Pattern& p = *song.patterns[0];
  EXPECT_EQ(p.cell(0, 1).note, 61);
  EXPECT_EQ(p.cell(0, 1).instrument, 2);
  EXPECT_EQ(p.cell(0, 1).velocity, 100);
  EXPECT_EQ(p.cell(0, 3).note, 128);
  EXPECT_EQ(p.cell(0, 3).instrument, 255);
  for (int row : {0, 2, 4, 5, 6, 7}) EXPECT_EQ(p.cell(0, row).note, 0) << row;
}

TEST(CellDecoding, ZeroEventsReadAsEmpty) {
  BitReader r = readerOver(oneChannelSong(4, {}));
  Song song;
  ASSERT_TRUE(song.readSong(r));
  for (int row = 0; row < 4; ++row) EXPECT_EQ(song.patterns[0]->cell(0, row).note, 0);
}

// At tempo 125 a row lasts 15 / 125 = 0.12 s. The times 0.059 and 0.061 lie on either side of half
// a row, so rounding to the nearest row would fail here. A song without placements has length 0
// but still reports one track.
TEST(SongTiming, RowsAtOneHundredTwentyFiveBeats) {
  Song song;
  EXPECT_EQ(song.tempo, 125u);
  EXPECT_EQ(song.rowAt(0.12f), 1);
  EXPECT_EQ(song.rowAt(0.059f), 0);
  EXPECT_EQ(song.rowAt(0.061f), 0);
  EXPECT_EQ(song.rowAt(0.1199f), 0);
  EXPECT_EQ(song.rowAt(243.84f), 2032);
  EXPECT_FLOAT_EQ(song.timeAt(1), 0.12f);
  EXPECT_EQ(song.songLength(), 0);
  EXPECT_EQ(song.trackCount(), 1);
}

// A row begins exactly at its time and not a moment before, at any tempo.
TEST(SongTiming, EveryRowStartsAtItsOwnTime) {
  // A row lasts 15 / tempo seconds, so 60 gives 0.25.
  struct Case {
    uint32_t tempo;
    float secondsPerRow;
  } cases[] = {{60, 0.25f}, {120, 0.125f}, {125, 0.12f}, {137, 15.0f / 137.0f}, {999, 15.0f / 999.0f}};
  for (const Case& c : cases) {
    Song song;
    song.tempo = c.tempo;
    for (int32_t row : {1, 2, 3, 4, 7, 100, 2031, 65535}) {
      float t = song.timeAt(row);
      EXPECT_NEAR(t, float(row) * c.secondsPerRow, 1e-5f * float(row)) << c.tempo << " " << row;
      EXPECT_EQ(song.rowAt(t), row) << c.tempo << " " << row;
      // Together with the check above, this makes timeAt(row) the first float that belongs to the
      // row: the next smaller float must still give the row before.
      EXPECT_EQ(song.rowAt(std::nextafter(t, 0.0f)), row - 1) << c.tempo << " " << row;
      // Half a row on is still the same row.
      EXPECT_EQ(song.rowAt(t + 0.5f * c.secondsPerRow), row) << c.tempo << " " << row;
    }
  }
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so rowAt has to
// sort these out first. Negative times and NaN give row 0, huge ones a large row, and tempo 0
// gives row 0 instead of a division by zero.
TEST(SongTiming, OddPositionsAndTemposGiveRowZeroOrAClamp) {
  Song song;
  for (float t : {-1.0f, 0.0f, NAN, -INFINITY}) EXPECT_EQ(song.rowAt(t), 0) << t;
  EXPECT_GT(song.rowAt(INFINITY), 1 << 30);
  EXPECT_GT(song.rowAt(3.0e38f), 1 << 30);
  song.tempo = 0;
  EXPECT_EQ(song.rowAt(10.0f), 0);
}

// A song made to reach the edges: notes in the first and last rows, a second channel, a note-off,
// and a pattern of 600 rows. The note in row 599 has more empty rows before it than one 8-bit skip
// can carry, so the writer must spread them over several events.
SongWriter twoPatternWriter() {
  SongWriter w;
  w.setName("tune");
  w.setTempo(140);
  w.setId(9);
  w.addInstrument(3, test::plainPatchBytes());
  int a = w.addPattern(16, 2);
  int b = w.addPattern(600, 1);
  w.setNote(a, 0, 0, 60, 3, 100);
  w.setNoteOff(a, 0, 4);
  w.setNote(a, 1, 15, 72, 3, 127);
  w.setNote(b, 0, 599, 50, 3, 128);
  w.addPlacement(a, 0, 0);
  w.addPlacement(b, 16, 2);
  return w;
}

TEST(SongWriterTest, RoundTripsThroughTheReader) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(twoPatternWriter().write(bytes, &error)) << error;
  BitReader r = readerOver(bytes);
  InstrumentBlock block;
  ASSERT_TRUE(readInstruments(r, block, &error)) << error;
  ASSERT_NE(block.slots[3], nullptr);
  // Parameter byte 14 of the plain patch is 100, which is read as 1.0.
  EXPECT_FLOAT_EQ(block.slots[3]->params[14], 1.0f);
  Song song;
  ASSERT_TRUE(song.readSong(r, &error)) << error;
  EXPECT_STREQ(song.songName(), "tune");
  EXPECT_EQ(song.tempo, 140u);
  EXPECT_EQ(song.id, 9u);
  ASSERT_EQ(song.patterns.size(), 2u);
  const Pattern& a = *song.patterns[0];
  const Pattern& b = *song.patterns[1];
  // Cells hold the note plus one, since 0 means empty, so 60 is read back as 61. 128 is the
  // note-off.
  EXPECT_EQ(a.cell(0, 0).note, 61);
  EXPECT_EQ(a.cell(0, 0).velocity, 100);
  EXPECT_EQ(a.cell(0, 4).note, 128);
  EXPECT_EQ(a.cell(1, 15).note, 73);
  EXPECT_EQ(a.cell(1, 15).velocity, 127);
  EXPECT_EQ(b.rows, 600);
  EXPECT_EQ(b.cell(0, 599).note, 51);
  EXPECT_EQ(b.cell(0, 599).velocity, 128);
  for (int row = 0; row < 599; ++row) ASSERT_EQ(b.cell(0, row).note, 0) << row;
  // The second pattern starts at row 16 and has 600 rows, which gives 616. It lies on track 2, so
  // there are three tracks.
  EXPECT_EQ(song.songLength(), 616);
  EXPECT_EQ(song.trackCount(), 3);
  EXPECT_EQ(song.findPlacement(2, 16)->pattern, &b);
  EXPECT_EQ(song.findPlacement(2, 15), nullptr);
  EXPECT_EQ(song.findPlacement(0, 16), nullptr);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(SongReading, IgnoresWhatCannotPlay) {
  // Pattern 0 has 40 channels: channels 32 ... 39 are decoded and dropped,
  // and pattern 1 still gets its own event. Placements on track 16 or of
  // pattern 5 are ignored; instrument slot 40 is dropped.
  Bits b;
  b.put(2, 8);
  for (uint8_t slot : {uint8_t(1), uint8_t(40)}) {
    for (int i = 0; i < 99; ++i) b.put(50, 8);
    b.put(slot, 8);
  }
  b.header(2).packed(0, 1, 32, {1, 2}).packed(0, 1, 32, {40, 1});
  // Pattern 0 has one row, so each of its 40 channels takes one event, and a zero word is an empty
  // row. The note for channel 35 must be consumed though it is dropped, or pattern 1 would start
  // on the wrong event.
  std::vector<uint32_t> events(40, event(0, 0, 0xFF, 0xFF));
  events[35] = event(0, 99, 1, 10);
  events.push_back(event(1, 61, 1, 10));
  b.put(uint32_t(events.size()), 16).packed(0, 1, 32, events);
  // Read by column, the placements are pattern 1 at row 0 on track 0, pattern 1 at row 4 on track
  // 16, and pattern 5 at row 0 on track 1. Only the first can play.
  b.put(3, 16).packed(0, 1, 32, {1, 1, 5}).packed(0, 1, 32, {0, 4, 0}).packed(0, 1, 32, {0, 16, 1});
  BitReader r = readerOver(b.bytes);
  InstrumentBlock block;
  std::string error;
  ASSERT_TRUE(readInstruments(r, block, &error)) << error;
  EXPECT_NE(block.slots[1], nullptr);
  for (int s = 2; s < 32; ++s) EXPECT_EQ(block.slots[s], nullptr);
  Song song;
  ASSERT_TRUE(song.readSong(r, &error)) << error;
  EXPECT_EQ(song.patterns[0]->channelCount, 32);
  EXPECT_EQ(song.patterns[1]->cell(0, 1).note, 61);
  EXPECT_EQ(song.patterns[1]->cell(0, 0).note, 0);
  ASSERT_EQ(song.placements.size(), 1u);
  EXPECT_EQ(song.placements[0]->pattern, song.patterns[1]);
}

TEST(SongReading, RejectsDataItCannotHold) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  Bits huge;
  huge.header(1).packed(70000, 0, 0, {}).packed(1, 0, 0, {});
  Bits manyCells;
  // Each pattern alone has 65536 x 200 = 13107200 cells, below the limit of 16777216; the two
  // together exceed it.
  manyCells.header(2).packed(65536, 0, 0, {}).packed(200, 0, 0, {});
  Bits wide;
  wide.header(1).packed(4, 0, 0, {}).packed(1, 0, 0, {}).put(1, 16).packed(0, 1, 40, {});
  // 2^32 - 1 channels of no rows: a loop over channels the cell count misses.
  Bits endlessChannels;
  endlessChannels.header(1).packed(0, 0, 0, {}).packed(0xFFFFFFFFu, 0, 0, {});
  // Within the channel cap, but 300 patterns of 65536 empty channels are
  // 19.7M channels to decode: each counts as one cell.
  Bits emptyChannels;
  // 256 of these patterns make exactly 16777216, which is still allowed, so the error names
  // pattern 256, the 257th.
  emptyChannels.header(300).packed(0, 0, 0, {}).packed(65536, 0, 0, {});
  std::vector<uint8_t> truncated = oneChannelSong(4, {event(0, 61, 0, 1)});
  // The placement arrays take 16 bytes each, so dropping 20 bytes removes the last one and cuts
  // into the second, leaving the events whole.
  truncated.resize(truncated.size() - 20);
  const Case cases[] = {
      {"too many rows", huge.bytes, "pattern 0 has 70000 rows"},
      {"too many cells", manyCells.bytes, "cells"},
      {"too many channels", endlessChannels.bytes, "pattern 0 has 4294967295 channels; at most 65536"},
      {"channels without rows", emptyChannels.bytes, "the patterns up to 256 hold more than 16777216 cells"},
      {"wide events", wide.bytes, "events: packed width 40"},
      {"truncated", truncated, "song data ends inside placement"},
      {"empty", {}, "song data ends inside the song header"},
  };
  for (const Case& c : cases) {
    BitReader r = readerOver(c.bytes);
    Song song;
    std::string error;
    EXPECT_FALSE(song.readSong(r, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(song.placements.size(), 0u) << c.name;
  }
}

class SongPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    InstrumentBlock block;
    block.slots[0] = new Instrument();
    block.slots[1] = new Instrument();
    test::applyBytes(*block.slots[0], test::plainPatchBytes());
    test::applyBytes(*block.slots[1], test::plainPatchBytes());
    synthesizer.setInstruments(block);
  }
  Synthesizer synthesizer{nullptr, false};
};

// A channel must remember which instrument its last note went to: the note in row 1 plays on slot
// 1 but has to release the voice of slot 0. Cell note 61 sounds as 60, and velocity 200 is limited
// to 128. The note-off in row 2 releases the note whatever slot its own cell names.
TEST_F(SongPlayback, NewNoteReleasesThePreviousNoteOfItsChannel) {
  Song song;
  Pattern* p = song.addPattern(4, 2, -1);
  song.addPlacement(p, 0, 0);
  p->cell(0, 0) = NoteCell{61, 0, 100, 0, 0, 0};
  p->cell(0, 1) = NoteCell{65, 1, 200, 0, 0, 0};
  p->cell(0, 2) = NoteCell{128, 200, 0, 0, 0, 0};
  p->cell(1, 0) = NoteCell{70, 31, 100, 0, 0, 0};  // empty slot: nothing
  p->cell(1, 1) = NoteCell{70, 100, 100, 0, 0, 0}; // slot past 31: nothing
  triggerRow(synthesizer, song, 0);
  const Instrument& a = *synthesizer.instrument(0);
  const Instrument& b = *synthesizer.instrument(1);
  EXPECT_TRUE(a.voice(0).gate);
  EXPECT_EQ(a.voice(0).note, 60);
  EXPECT_EQ(a.voice(0).velocity, 100);
  triggerRow(synthesizer, song, 1);
  EXPECT_FALSE(a.voice(0).gate);
  EXPECT_TRUE(b.voice(0).gate);
  EXPECT_EQ(b.voice(0).note, 64);
  EXPECT_EQ(b.voice(0).velocity, 128);
  triggerRow(synthesizer, song, 2);
  EXPECT_FALSE(b.voice(0).gate);
  EXPECT_EQ(synthesizer.lastCell(0, 0).note, 0);
  triggerRow(synthesizer, song, 9);  // past every placement: nothing
}

TEST_F(SongPlayback, HandlerLoadsInstrumentsAndAddsTheSong) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(twoPatternWriter().write(bytes));
  // The list of songs is global, so the count is compared with its value before loading.
  uint32_t before = songCount();
  std::string error;
  ASSERT_TRUE(loadSongData(synthesizer, bytes.data(), uint32_t(bytes.size()), &error)) << error;
  EXPECT_EQ(songCount(), before + 1);
  // Loading replaces the whole set of instruments: slot 0 from SetUp is gone because the song
  // brings only slot 3.
  EXPECT_EQ(synthesizer.instrument(0), nullptr);
  EXPECT_NE(synthesizer.instrument(3), nullptr);
  Song* song = findSong("tune");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(findSong("tun"), nullptr);
  EXPECT_EQ(findSong("tune2"), nullptr);
  synthesizer.setSong(song);
  // Destroying the songs must also clear the synthesizer's current song, or it would keep a
  // dangling pointer.
  destroyAll();
  EXPECT_EQ(synthesizer.currentSong(), nullptr);
}

TEST_F(SongPlayback, RejectedDataChangesNothing) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(twoPatternWriter().write(bytes));
  bytes.resize(bytes.size() / 2);
  uint32_t before = songCount();
  std::string error;
  EXPECT_FALSE(loadSongData(synthesizer, bytes.data(), uint32_t(bytes.size()), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(songCount(), before);
  // The instrument from SetUp is still in place, so a failed load must not have swapped the
  // instruments before the song was read.
  EXPECT_NE(synthesizer.instrument(0), nullptr);
}

// Damaged song data is either rejected or plays safely (run under the
// sanitizers): every byte of a valid song is replaced in turn.
TEST_F(SongPlayback, DamagedDataIsRejectedOrPlaysSafely) {
  std::vector<uint8_t> good;
  SongWriter w = twoPatternWriter();
  // Slot 40 is outside the 32 slots, so the path that drops an instrument is run too.
  w.addInstrument(40, test::plainPatchBytes());
  ASSERT_TRUE(w.write(good));
  // A fixed seed makes a failing replacement repeatable.
  seedRandom(3);
  int accepted = 0;
  // Every seventh byte is replaced, each time in a fresh copy, so the damage does not add up.
  for (size_t i = 0; i < good.size(); i += 7) {
    std::vector<uint8_t> bad = good;
    bad[i] = uint8_t(random());
    std::string error;
    if (!loadSongData(synthesizer, bad.data(), uint32_t(bad.size()), &error)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++accepted;
    // A newly loaded song is the last in the list.
    Song* song = dynamic_cast<Song*>(songAt(songCount() - 1));
    ASSERT_NE(song, nullptr);
    synthesizer.setSong(song);
    synthesizer.start(0.0f);
    // Forty blocks of 384 frames are about 0.35 s at 44100 Hz, a little over three rows at the
    // undamaged tempo of 140.
    synthesizer.renderBlocks(40);
  }
  // Without an accepted song, the playing half of the loop would never have run.
  EXPECT_GT(accepted, 0);
  destroyAll();
}

}  // namespace
}  // namespace valcor
