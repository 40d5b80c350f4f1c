// The tracker song: patterns of note cells, placed on up to 16 tracks along
// a timeline of rows, read from the song data bit stream together with the
// instruments; and the writer that makes such data.
#pragma once

#include <cstdint>
#include <array>
#include <string>
#include <vector>

#include "base/array.h"
#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

class Synthesizer;
class Instrument;

inline constexpr int32_t SongTrackCount = 16;
inline constexpr int32_t SongChannelCount = 32;
inline constexpr int32_t InstrumentSlotCount = 32;
// Bounds on what song data may ask for, so that a bad file cannot demand an
// absurd allocation or decoding time.
inline constexpr uint32_t MaximumPatternRows = 65536;
// Channels past 32 are decoded and dropped; each takes at least one of the
// at most 65535 events, so more than this many cannot carry anything.
inline constexpr uint32_t MaximumPatternChannels = 65536;
// Decoding visits every cell, and every channel even without rows: the budget
// counts a channel of 0 rows as one cell.
inline constexpr uint64_t MaximumSongCells = uint64_t(1) << 24;
inline constexpr uint32_t MaximumStartRow = uint32_t(1) << 24;

struct NoteCell {
  uint8_t note;        // 0 empty, 128 note-off, otherwise note number + 1
  uint8_t instrument;  // slot; 255 none
  uint8_t velocity;    // 0 ... 127; 128 or more is full
  uint8_t unused;
  uint8_t noteValue;       // x 1/128: the per-note value of noteOn
  uint8_t noteValueIndex;  // its index
};
inline constexpr NoteCell EmptyCell{0, 255, 255, 0, 0, 0};

struct Pattern {
  int32_t rows = 0;
  // Channels kept (at most 32; channels past them are decoded and dropped).
  int32_t channelCount = 0;
  int32_t id = 0;
  // Channel-major: cells[channel * rows + row].
  Array<NoteCell> cells;

  NoteCell& cell(int32_t channel, int32_t row) { return cells[uint32_t(channel * rows + row)]; }
  const NoteCell& cell(int32_t channel, int32_t row) const { return cells[uint32_t(channel * rows + row)]; }
};

class Song;

struct Placement {
  Song* song;
  Pattern* pattern;
  int32_t startRow;
  int32_t track;
};

class Song : public SongRecord {
 public:
  Song();
  ~Song() override;
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  // Reads the song block. False with a one-line reason naming what was wrong;
  // the song is then left empty.
  bool readSong(BitReader& reader, std::string* error = nullptr);

  // Appends a pattern; a negative id takes the largest id present + 1.
  Pattern* addPattern(int32_t rows, int32_t channels, int32_t id);
  void addPlacement(Pattern* pattern, int32_t startRow, int32_t track);

  int32_t songLength() const;
  int32_t trackCount() const;
  const Placement* findPlacement(int32_t track, int32_t row) const;
  int32_t rowAt(float seconds) const;
  float timeAt(int32_t row) const;
  const char* songName() const { return name; }
  bool hasName(const char* text) const;

  Array<Pattern*> patterns;
  Array<Placement*> placements;
  uint32_t tempo = 125;
  uint32_t id = 0;
  char name[64] = {};

 private:
  void clear();
};

// Reads a packed integer array: header base, step, an ignored value, width,
// then count values of `width` bits. False, with a reason, for widths above
// 32 or more values than the bits left could hold.
bool readPackedArray(BitReader& reader, uint32_t count, std::vector<uint32_t>& values, std::string* error,
                     const char* what);
// Bits not yet read.
uint64_t bitsLeft(const BitReader& reader);

// The instrument block, built aside: slots 32 and up are dropped.
struct InstrumentBlock {
  Instrument* slots[InstrumentSlotCount] = {};
  InstrumentBlock() = default;
  InstrumentBlock(const InstrumentBlock&) = delete;
  InstrumentBlock& operator=(const InstrumentBlock&) = delete;
  ~InstrumentBlock();
};
bool readInstruments(BitReader& reader, InstrumentBlock& block, std::string* error);

// The song-data hand-over: instruments into the synthesizer, then a new song
// in the global song list. Nothing changes when the data is rejected.
bool loadSongData(Synthesizer& synthesizer, const uint8_t* bytes, uint32_t length, std::string* error = nullptr);
// The loader's handler: works on the process-wide synthesizer; a rejected
// song fails the load with the reason.
bool handleSongData(const uint8_t* bytes, uint32_t length, const char* name, std::string& error);
void registerSongDataHandler();

// The first song in the list whose name is exactly the text, or null.
Song* findSong(const char* name);

// Plays one row: note-offs and note-ons on every track's placement there.
// Runs under the synthesizer's lock.
void triggerRow(Synthesizer& synthesizer, const Song& song, int32_t row);

// Builds song data: instruments and one song into the bit stream the reader takes.
class SongWriter {
 public:
  void addInstrument(int32_t slot, const uint8_t (&parameterBytes)[99]);
  void addInstrument(int32_t slot, const std::vector<uint8_t>& parameterBytes);
  void setId(uint32_t songId) { songId_ = songId; }
  void setTempo(uint32_t beatsPerMinute) { tempo_ = beatsPerMinute; }
  void setName(std::string songName) { name_ = std::move(songName); }
  // Returns the pattern's index; every cell starts empty.
  int32_t addPattern(int32_t rows, int32_t channels);
  // Out-of-range places are ignored.
  void setCell(int32_t pattern, int32_t channel, int32_t row, NoteCell cell);
  void setNote(int32_t pattern, int32_t channel, int32_t row, int32_t note, int32_t instrument, int32_t velocity);
  void setNoteOff(int32_t pattern, int32_t channel, int32_t row);
  void addPlacement(int32_t pattern, int32_t startRow, int32_t track);

  // False, with a reason, when a count does not fit its field.
  bool write(std::vector<uint8_t>& out, std::string* error = nullptr) const;

 private:
  struct WriterPattern {
    int32_t rows, channels;
    std::vector<NoteCell> cells;
  };
  struct WriterInstrument {
    uint8_t slot;
    uint8_t bytes[99];
  };
  std::vector<WriterInstrument> instruments_;
  std::vector<WriterPattern> patterns_;
  std::vector<std::array<uint32_t, 3>> placements_;
  uint32_t songId_ = 1;
  uint32_t tempo_ = 125;
  std::string name_ = "Song";
};

}  // namespace valcor
