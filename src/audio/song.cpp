/*
 * Decodes the packed bit stream of a song into patterns and placements, plays it row by row, and
 * encodes songs back into the same layout. loadSongData reads the instruments and then the song
 * from one BitReader, and hands both over only once both have been decoded. During playback rowAt
 * turns a time into a row, and triggerRow looks up the placement of each track and sends note-ons
 * and note-offs to the synthesizer's instruments. What a track and channel last started is kept in
 * the synthesizer's lastCell, so a later row knows which note to release. SongWriter collects
 * instruments, patterns and placements and packs them in write.
 */
#include "audio/song.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/instrument.h"
#include "audio/synthesizer.h"
#include "base/scalar.h"
#include "ops/parameter.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {

// Returns false in each case so that a caller can report and leave in one statement; a null error
// just drops the text.
bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// Called ahead of a group of reads, so the reads themselves need no check. The bit count is 64
// bits wide so that a product of count and width cannot wrap.
bool needBits(const BitReader& reader, uint64_t bits, std::string* error, const char* what) {
  if (bitsLeft(reader) >= bits) return true;
  return fail(error, std::string("song data ends inside ") + what + " (at byte " +
                         std::to_string(reader.position) + " of " + std::to_string(reader.size()) + ")");
}

}  // namespace

// Whole bytes plus what is left of the byte being read: with 2 bytes remaining and bitIndex 3 this
// gives 2 x 8 + 5 = 21.
uint64_t bitsLeft(const BitReader& reader) {
  uint64_t partial = reader.bitIndex < 8 ? uint64_t(8 - reader.bitIndex) : 0;
  return uint64_t(reader.remaining()) * 8 + partial;
}

// An array starts with four 32-bit words: base, step, one that is read and dropped, and the width
// of an entry. Value i is base + step x entry, in wrapping 32-bit arithmetic: base 10, step 2 and
// entry 3 give 16. Width 0 stores no entries and makes all values the base. The values are left
// untouched when a check fails.
bool readPackedArray(BitReader& reader, uint32_t count, std::vector<uint32_t>& values, std::string* error,
                     const char* what) {
  if (!needBits(reader, 128, error, what)) return false;
  uint32_t base = reader.readU32();
  uint32_t step = reader.readU32();
  reader.readU32();
  uint32_t width = reader.readU32();
  if (width > 32)
    return fail(error, std::string(what) + ": packed width " + std::to_string(width) + " is above 32 bits");
  // Checked before the resize, so a count that the data cannot back up allocates nothing.
  if (uint64_t(count) * width > bitsLeft(reader))
    return fail(error, std::string(what) + ": " + std::to_string(count) + " values of " + std::to_string(width) +
                           " bits need more than the " + std::to_string(bitsLeft(reader)) + " bits left");
  values.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    values[i] = width == 0 ? base : base + step * reader.readBits(int(width));
  return true;
}

// ---- Song -------------------------------------------------------------------

Song::Song() = default;

Song::~Song() {
  forgetSongEverywhere(this);
  clear();
}

// The song owns its patterns and placements. A placement only points at its pattern, so pointers
// taken from either list are dead after this.
void Song::clear() {
  for (Pattern* p : patterns) delete p;
  for (Placement* p : placements) delete p;
  patterns.release();
  placements.release();
}

// A negative patternId asks for a free one, one above the highest in use: with ids 0 and 4 the new
// pattern gets 5, and the first pattern gets 0. Negative sizes become 0 and channels are cut to
// SongChannelCount. The returned pattern stays owned by the song.
Pattern* Song::addPattern(int32_t rows, int32_t channels, int32_t patternId) {
  Pattern* p = new Pattern();
  p->rows = rows < 0 ? 0 : rows;
  p->channelCount = channels < 0 ? 0 : (channels > SongChannelCount ? SongChannelCount : channels);
  if (patternId < 0) {
    patternId = 0;
    for (Pattern* q : patterns)
      if (q->id + 1 > patternId) patternId = q->id + 1;
  }
  p->id = patternId;
  p->cells.resize(uint32_t(p->rows * p->channelCount));
  for (NoteCell& c : p->cells) c = EmptyCell;
  patterns.append(p);
  return p;
}

void Song::addPlacement(Pattern* pattern, int32_t startRow, int32_t track) {
  placements.append(new Placement{this, pattern, startRow, track});
}

// The row after the last one covered, not a sum of lengths: a pattern of 32 rows placed at row 64
// makes the length at least 96. Zero without placements.
int32_t Song::songLength() const {
  int32_t length = 0;
  for (const Placement* p : placements)
    if (p->startRow + p->pattern->rows > length) length = p->startRow + p->pattern->rows;
  return length;
}

// Highest track index plus one, and at least 1 even when nothing is placed.
int32_t Song::trackCount() const {
  int32_t tracks = 1;
  for (const Placement* p : placements)
    if (p->track + 1 > tracks) tracks = p->track + 1;
  return tracks;
}

// The rows covered are half open: start 16 with 8 rows covers 16 to 23. Where placements on a
// track overlap, the one added first wins.
const Placement* Song::findPlacement(int32_t track, int32_t row) const {
  for (const Placement* p : placements)
    if (p->track == track && p->startRow <= row && row < p->startRow + p->pattern->rows) return p;
  return nullptr;
}

// A row starts at its own time, never before: the last row whose timeAt is
// not later than the position, so notes and pictures placed at the same
// time meet.
int32_t Song::rowAt(float seconds) const {
  // Written as a negated comparison so that a NaN position also gives row 0.
  if (tempo == 0 || !(seconds > 0.0f)) return 0;
  // Four rows make a beat, so a row lasts 15 / tempo seconds: at tempo 120 that is 0.125 s, and
  // 1.0 s gives row 8.
  double estimate = std::floor(double(seconds) * double(tempo) / 15.0);
  // Keeps the conversion to int32_t in range and leaves room for the row + 1 below.
  if (estimate >= double(INT32_MAX - 1)) return INT32_MAX - 1;
  // The estimate is made in double while timeAt rounds to float, so near a row's start the two can
  // disagree. The loops settle it by timeAt, which has the final say.
  int32_t row = int32_t(estimate);
  while (row > 0 && timeAt(row) > seconds) --row;
  while (timeAt(row + 1) <= seconds) ++row;
  return row;
}

// Computed from the row number each time rather than by adding up row lengths, so rounding errors
// do not accumulate. Tempo 0 puts all rows at time 0.
float Song::timeAt(int32_t row) const {
  if (tempo == 0) return 0.0f;
  return float(double(row) * 60.0 * 0.25 / double(tempo));
}

// The length is taken with a bound because readSong can fill the name to its last byte, leaving no
// terminator. A null text matches no song.
bool Song::hasName(const char* text) const {
  if (text == nullptr) return false;
  size_t length = textLengthN(name, sizeof(name));
  return std::strlen(text) == length && std::memcmp(text, name, length) == 0;
}

// Expects the reader just past the instruments. Counts and sizes are checked before the patterns
// are built, since the event decoding depends on rows and channels being known. Old patterns and
// placements are gone even when this returns false.
bool Song::readSong(BitReader& reader, std::string* error) {
  clear();
  if (!needBits(reader, 32 + 16 + 8, error, "the song header")) return false;
  id = reader.readU32();
  tempo = reader.readU16();
  // The length byte allows up to 255 characters, plus the terminator.
  char text[257];
  uint32_t nameLength = reader.readByte();
  if (!needBits(reader, uint64_t(nameLength) * 8, error, "the song name")) return false;
  for (uint32_t i = 0; i < nameLength; ++i) text[i] = char(reader.readByte());
  text[nameLength] = 0;
  std::memset(name, 0, sizeof(name));
  std::memcpy(name, text, nameLength < sizeof(name) ? nameLength : sizeof(name));

  if (!needBits(reader, 16, error, "the pattern count")) return false;
  uint32_t patternCount = reader.readU16();
  std::vector<uint32_t> rows, channels, events;
  if (!readPackedArray(reader, patternCount, rows, error, "pattern rows")) return false;
  if (!readPackedArray(reader, patternCount, channels, error, "pattern channels")) return false;
  uint64_t cells = 0;
  for (uint32_t i = 0; i < patternCount; ++i) {
    if (rows[i] > MaximumPatternRows)
      return fail(error, "pattern " + std::to_string(i) + " has " + std::to_string(rows[i]) +
                             " rows; at most " + std::to_string(MaximumPatternRows) + " are allowed");
    if (channels[i] > MaximumPatternChannels)
      return fail(error, "pattern " + std::to_string(i) + " has " + std::to_string(channels[i]) +
                             " channels; at most " + std::to_string(MaximumPatternChannels) + " are allowed");
    // A pattern without rows counts as one row per channel, because the decoding below still
    // visits each of its channels.
    cells += uint64_t(rows[i] > 0 ? rows[i] : 1) * channels[i];
    if (cells > MaximumSongCells)
      return fail(error, "the patterns up to " + std::to_string(i) + " hold more than " +
                             std::to_string(MaximumSongCells) + " cells");
  }
  if (!needBits(reader, 16, error, "the event count")) return false;
  uint32_t eventCount = reader.readU16();
  if (!readPackedArray(reader, eventCount, events, error, "events")) return false;

  // One event cursor over all channels of all patterns; events past the end
  // read as empty rows. Channels past 32 are decoded to keep the cursor and
  // then dropped, since nothing can play them.
  uint32_t e = 0;
  // The top byte of an event is the number of empty rows before it. Past the last event the skip
  // is larger than a pattern can use up, so events[e] is not touched there.
  auto skipOf = [&](uint32_t i) -> uint32_t { return i < eventCount ? events[i] >> 24 : 0xFFFFFFFFu; };
  for (uint32_t i = 0; i < patternCount; ++i) {
    Pattern* p = addPattern(int32_t(rows[i]), int32_t(channels[i] < 32 ? channels[i] : 32), int32_t(i));
    int32_t rowCount = p->rows;
    for (uint32_t c = 0; c < channels[i]; ++c) {
      uint32_t skip = skipOf(e);
      for (int32_t r = 0; r < rowCount; ++r) {
        NoteCell cell = EmptyCell;
        if (skip > 0) {
          --skip;
        } else {
          uint32_t v = events[e];
          // Velocity and instrument are stored plus one, so a stored 0 wraps to 255, meaning none.
          // Event 0x023D0165 reads as two empty rows, then note 61, instrument 0, velocity 100.
          cell.velocity = uint8_t((v & 0xFF) - 1);
          cell.instrument = uint8_t(((v >> 8) & 0xFF) - 1);
          cell.note = uint8_t((v >> 16) & 0xFF);
          // An event used on the last row is not stepped past here, as the step after the row loop
          // does that. With 4 rows and a note on row 1, the note steps to the closing event, which
          // skips 2, and the step after the loop passes it.
          if (r != rowCount - 1) {
            ++e;
            skip = skipOf(e);
          }
        }
        // Only the storing depends on the channel limit; the cursor has already moved.
        if (c < uint32_t(p->channelCount)) p->cell(int32_t(c), r) = cell;
      }
      if (e < eventCount) ++e;
    }
  }

  if (!needBits(reader, 16, error, "the placement count")) return false;
  uint32_t placementCount = reader.readU16();
  std::vector<uint32_t> patternIndex, startRow, track;
  if (!readPackedArray(reader, placementCount, patternIndex, error, "placement patterns") ||
      !readPackedArray(reader, placementCount, startRow, error, "placement start rows") ||
      !readPackedArray(reader, placementCount, track, error, "placement tracks")) {
    clear();
    return false;
  }
  for (uint32_t i = 0; i < placementCount; ++i) {
    // Placements that name no pattern or no track cannot play: ignored.
    if (patternIndex[i] >= patternCount || track[i] >= uint32_t(SongTrackCount)) continue;
    if (startRow[i] > MaximumStartRow) {
      clear();
      return fail(error, "placement " + std::to_string(i) + " starts at row " + std::to_string(startRow[i]) +
                             "; at most " + std::to_string(MaximumStartRow) + " is allowed");
    }
    addPlacement(patterns[patternIndex[i]], int32_t(startRow[i]), int32_t(track[i]));
  }
  return true;
}

// ---- Instruments and the hand-over --------------------------------------

InstrumentBlock::~InstrumentBlock() {
  // The block owns the instruments still in its slots, so those read before a failure are freed
  // with it.
  for (Instrument*& i : slots) {
    delete i;
    i = nullptr;
  }
}

// Each record is 100 bytes: the parameters, then the slot number. Instruments already placed stay
// in the block when a later record is cut short.
bool readInstruments(BitReader& reader, InstrumentBlock& block, std::string* error) {
  if (!needBits(reader, 8, error, "the instrument count")) return false;
  uint32_t count = reader.readByte();
  for (uint32_t n = 0; n < count; ++n) {
    if (!needBits(reader, 100 * 8, error, ("instrument " + std::to_string(n)).c_str())) return false;
    Instrument* instrument = new Instrument();
    for (int32_t i = 0; i < InstrumentParameterCount; ++i)
      instrument->setParameter(i, float(double(reader.readByte()) * double(0.01f)));
    uint32_t slot = reader.readByte();
    if (slot >= uint32_t(InstrumentSlotCount)) {
      // Slots past 31 do not exist; the instrument is dropped.
      delete instrument;
      continue;
    }
    // Two records may name the same slot; the later one replaces the earlier.
    delete block.slots[slot];
    block.slots[slot] = instrument;
  }
  return true;
}

// The synthesizer is changed only after both parts have decoded, so broken data leaves its
// instruments and the song list as they were.
bool loadSongData(Synthesizer& synthesizer, const uint8_t* bytes, uint32_t length, std::string* error) {
  BitReader reader;
  reader.setData(bytes, length);
  InstrumentBlock block;
  if (!readInstruments(reader, block, error)) return false;
  Song* song = new Song();
  if (!song->readSong(reader, error)) {
    delete song;
    return false;
  }
  synthesizer.setInstruments(block);
  addSong(song);
  return true;
}

bool handleSongData(const uint8_t* bytes, uint32_t length, const char*, std::string& error) {
  return loadSongData(programSynthesizer(), bytes, length, &error);
}

void registerSongDataHandler() { setSongDataHandler(&handleSongData); }

// The list can hold entries that are not of type Song, which the cast turns into null and the loop
// passes over. Of several songs with the same name, the first in the list is returned.
Song* findSong(const char* name) {
  for (uint32_t i = 0; i < songCount(); ++i) {
    Song* song = dynamic_cast<Song*>(songAt(i));
    if (song != nullptr && song->hasName(name)) return song;
  }
  return nullptr;
}

// ---- Row trigger ----------------------------------------------------------

namespace {

// The note-off goes to the instrument that started the note, which may differ from the one about
// to play. Cells hold the note plus one, hence the subtraction. The cell is emptied so that the
// note is not released a second time.
void releaseLast(Synthesizer& synthesizer, NoteCell& last) {
  Instrument* previous = last.note != 0 ? synthesizer.instrument(last.instrument) : nullptr;
  if (previous != nullptr) previous->noteOff(int32_t(last.note) - 1);
  last = EmptyCell;
}

}  // namespace

// Meant to be called once per row, in playing order, since it relies on what earlier calls left in
// lastCell. A cell with note 0 does nothing, so a held note rings on until the next note or
// note-off in its channel.
void triggerRow(Synthesizer& synthesizer, const Song& song, int32_t row) {
  int32_t tracks = song.trackCount();
  if (tracks > SongTrackCount) tracks = SongTrackCount;
  for (int32_t t = 0; t < tracks; ++t) {
    const Placement* placement = song.findPlacement(t, row);
    // A track with nothing placed at this row keeps its notes sounding; the end of a pattern does
    // not release them.
    if (placement == nullptr) continue;
    const Pattern& pattern = *placement->pattern;
    int32_t k = row - placement->startRow;
    for (int32_t c = 0; c < pattern.channelCount && c < SongChannelCount; ++c) {
      const NoteCell& cell = pattern.cell(c, k);
      NoteCell& last = synthesizer.lastCell(t, c);
      if (cell.note != 0 && cell.instrument < 128) {
        Instrument* instrument = synthesizer.instrument(cell.instrument);
        // A note for an empty slot is passed over whole, so the channel's previous note is not
        // released either.
        if (instrument == nullptr) continue;
        releaseLast(synthesizer, last);
        // 128 is the note-off mark. With a valid instrument it arrives here, where the release
        // above is all that is needed.
        if (cell.note != 128) {
          // A velocity of 255, which is what a stored 0 decodes to, plays as 128 through this
          // limit.
          instrument->noteOn(int32_t(cell.note) - 1, cell.velocity >= 128 ? 128 : cell.velocity, cell.noteValueIndex,
                             float(cell.noteValue) * (1.0f / 128.0f));
          last = cell;
        }
      } else if (cell.note == 128) {
        // Note-offs written by setNoteOff arrive here, because their instrument is 255.
        releaseLast(synthesizer, last);
      }
    }
  }
}

// ---- Writer ---------------------------------------------------------------

namespace {

class BitWriter {
 public:
  // The lowest bit goes first, into the lowest free bit of the last byte. Values are not aligned
  // to bytes, so a field may straddle two.
  void writeBits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      // Bit 0 means that the last byte is full or that there is none yet.
      if (bit == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((value >> i) & 1u) << bit);
      bit = (bit + 1) & 7;
    }
  }
  std::vector<uint8_t> bytes;

 private:
  int bit = 0;
};

// Base = the smallest value, step 1, the fewest bits that hold the range.
void writePacked(BitWriter& w, const std::vector<uint32_t>& values) {
  uint32_t lo = 0, hi = 0;
  if (!values.empty()) {
    lo = hi = values[0];
    for (uint32_t v : values) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  // For values from 3 to 10 the range is 7, which takes 3 bits. Equal values give width 0, and
  // then the header alone carries them.
  int width = 0;
  while (width < 32 && (uint64_t(hi - lo) >> width) != 0) ++width;
  w.writeBits(lo, 32);
  w.writeBits(1, 32);
  w.writeBits(0, 32);
  w.writeBits(uint32_t(width), 32);
  if (width != 0)
    for (uint32_t v : values) w.writeBits(v - lo, width);
}

// The reverse of the unpacking in readSong. The 8-bit addition wraps 255 to 0. The skip must fit
// in 8 bits, and noteValueIndex and noteValue are not carried.
uint32_t encodeEvent(uint32_t skip, const NoteCell& cell) {
  return (skip << 24) | (uint32_t(cell.note) << 16) | (uint32_t(uint8_t(cell.instrument + 1)) << 8) |
         uint32_t(uint8_t(cell.velocity + 1));
}

}  // namespace

void SongWriter::addInstrument(int32_t slot, const uint8_t (&parameterBytes)[99]) {
  WriterInstrument i;
  i.slot = uint8_t(slot);
  std::memcpy(i.bytes, parameterBytes, 99);
  instruments_.push_back(i);
}

// Fewer than 99 bytes are filled up with zeros, and bytes beyond that are dropped.
void SongWriter::addInstrument(int32_t slot, const std::vector<uint8_t>& parameterBytes) {
  uint8_t bytes[99] = {};
  std::memcpy(bytes, parameterBytes.data(), parameterBytes.size() < 99 ? parameterBytes.size() : 99);
  addInstrument(slot, bytes);
}

// Returns the index that setCell and addPlacement take. Unlike in Song, channels are not limited
// here.
int32_t SongWriter::addPattern(int32_t rows, int32_t channels) {
  rows = rows < 0 ? 0 : rows;
  channels = channels < 0 ? 0 : channels;
  patterns_.push_back(WriterPattern{rows, channels, std::vector<NoteCell>(size_t(rows) * size_t(channels), EmptyCell)});
  return int32_t(patterns_.size()) - 1;
}

// Positions outside the pattern are ignored without notice. Cells lie channel after channel: with
// 64 rows, channel 2 and row 5 is cell 133.
void SongWriter::setCell(int32_t pattern, int32_t channel, int32_t row, NoteCell cell) {
  if (pattern < 0 || size_t(pattern) >= patterns_.size()) return;
  WriterPattern& p = patterns_[size_t(pattern)];
  if (channel < 0 || channel >= p.channels || row < 0 || row >= p.rows) return;
  p.cells[size_t(channel) * size_t(p.rows) + size_t(row)] = cell;
}

// The note is stored plus one because 0 marks an empty cell, so note 60 becomes 61.
void SongWriter::setNote(int32_t pattern, int32_t channel, int32_t row, int32_t note, int32_t instrument,
                         int32_t velocity) {
  setCell(pattern, channel, row,
          NoteCell{uint8_t(note + 1), uint8_t(instrument), uint8_t(velocity), 0, 0, 0});
}

// Instrument and velocity 255 are both encoded as 0.
void SongWriter::setNoteOff(int32_t pattern, int32_t channel, int32_t row) {
  setCell(pattern, channel, row, NoteCell{128, 255, 255, 0, 0, 0});
}

void SongWriter::addPlacement(int32_t pattern, int32_t startRow, int32_t track) {
  placements_.push_back({uint32_t(pattern), uint32_t(startRow), uint32_t(track)});
}

// The limits come from the 8-bit and 16-bit count fields of the format. The output is replaced
// only on success.
bool SongWriter::write(std::vector<uint8_t>& out, std::string* error) const {
  if (instruments_.size() > 255) return fail(error, "more than 255 instruments");
  if (patterns_.size() > 65535) return fail(error, "more than 65535 patterns");
  if (placements_.size() > 65535) return fail(error, "more than 65535 placements");
  if (tempo_ > 65535) return fail(error, "tempo above 65535");

  // Events: each note carries the empty rows before it; a channel that does
  // not end on a note ends with an event whose skip covers the rest. Gaps
  // longer than 255 rows are bridged by empty filler cells.
  std::vector<uint32_t> events;
  for (const WriterPattern& p : patterns_) {
    for (int32_t c = 0; c < p.channels; ++c) {
      uint32_t gap = 0;
      bool endedOnNote = false;
      for (int32_t r = 0; r < p.rows; ++r) {
        const NoteCell& cell = p.cells[size_t(c) * size_t(p.rows) + size_t(r)];
        endedOnNote = false;
        if (cell.note == 0) {
          ++gap;
          continue;
        }
        // A filler stands for 256 rows: the 255 it skips and the one it occupies. A gap of 300
        // before a note becomes one filler, and the note then carries a skip of 44.
        while (gap > 255) {
          events.push_back(encodeEvent(255, EmptyCell));
          gap -= 256;
        }
        events.push_back(encodeEvent(gap, cell));
        gap = 0;
        endedOnNote = true;
      }
      if (!endedOnNote) {
        while (gap > 255) {
          events.push_back(encodeEvent(255, EmptyCell));
          gap -= 256;
        }
        events.push_back(encodeEvent(gap, EmptyCell));
      }
    }
  }
  if (events.size() > 65535) return fail(error, "more than 65535 events");

  // The order must match the readers: the instruments for readInstruments, then the fields in the
  // order in which readSong takes them.
  BitWriter w;
  w.writeBits(uint32_t(instruments_.size()), 8);
  for (const WriterInstrument& i : instruments_) {
    for (uint8_t b : i.bytes) w.writeBits(b, 8);
    w.writeBits(i.slot, 8);
  }
  w.writeBits(songId_, 32);
  w.writeBits(tempo_, 16);
  size_t nameLength = name_.size() < 255 ? name_.size() : 255;
  w.writeBits(uint32_t(nameLength), 8);
  for (size_t i = 0; i < nameLength; ++i) w.writeBits(uint8_t(name_[i]), 8);
  w.writeBits(uint32_t(patterns_.size()), 16);
  std::vector<uint32_t> rows, channels;
  for (const WriterPattern& p : patterns_) {
    rows.push_back(uint32_t(p.rows));
    channels.push_back(uint32_t(p.channels));
  }
  writePacked(w, rows);
  writePacked(w, channels);
  w.writeBits(uint32_t(events.size()), 16);
  writePacked(w, events);
  w.writeBits(uint32_t(placements_.size()), 16);
  // The columns are pattern, start row and track. Each is packed with its own base and width, so a
  // column of equal values costs only its header.
  for (int field = 0; field < 3; ++field) {
    std::vector<uint32_t> column;
    for (const auto& placement : placements_) column.push_back(placement[size_t(field)]);
    writePacked(w, column);
  }
  out = std::move(w.bytes);
  return true;
}

}  // namespace valcor
