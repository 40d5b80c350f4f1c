#include "author/song_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "audio/song.h"
#include "author/lexer.h"
#include "author/names.h"
#include "ops/streams.h"

namespace valcor {

namespace {

const char* const NoteLetters[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

const std::vector<EnumName>* instrumentEnumeration(const std::string& parameter) {
  const std::vector<EnumName>& names = instrumentEnumerationNames(parameter);
  return names.empty() ? nullptr : &names;
}

// "..": 255; two hex digits: their value; otherwise -1.
int32_t parseColumn(const std::string& text) {
  if (text == "..") return 255;
  if (text.size() != 2 || hexDigit(text[0]) < 0 || hexDigit(text[1]) < 0) return -1;
  return hexDigit(text[0]) * 16 + hexDigit(text[1]);
}

// Undoes parseColumn(): 31 gives '1f'. The text 'ff' also parses to 255, so printing 255 as '..'
// reads back as the same value.
std::string column(uint8_t v) {
  if (v == 255) return "..";
  const char* hex = "0123456789abcdef";
  return std::string{hex[v >> 4], hex[v & 15]};
}

// Where a byte of a pattern's text is, from the line it is on (0 for the
// first, which goes on after the pattern's '{') and its place in that line,
// so that each location costs the same however long the pattern is.
SourceLocation patternLocation(SourceLocation textWhere, size_t line, size_t column) {
  int64_t first = line == 0 ? textWhere.column : 1;
  SourceLocation where = textWhere;
  where.line = int32_t(std::min<int64_t>(int64_t(textWhere.line) + int64_t(line), INT32_MAX));
  where.column = int32_t(std::min<int64_t>(first + int64_t(column), INT32_MAX));
  return where;
}

// cells is sure to hold rows * channels entries only if parsePattern() returned true; a row of the
// wrong width is counted in rows but not stored.
struct ParsedPattern {
  int32_t rows = 0, channels = 0;
  std::vector<NoteCell> cells;  // row-major while parsing
};

// Each line that is not blank is one row, its cells divided by '|' and a cell's fields by white
// space. A bad cell is reported and parsing goes on; the row limit alone stops it at once.
bool parsePattern(const PatternNode& node, ParsedPattern& out, Diagnostics& d) {
  const std::string& text = node.text;
  size_t lineStart = 0, lineIndex = 0;
  bool ok = true;
  // With '<=' the text after the last newline is visited too, even when empty; it then counts as
  // blank. At the end lineStart becomes size + 1, which ends the loop.
  for (; lineStart <= text.size(); ++lineIndex) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    // Cut before the test for blank, so a line with just a comment makes no row; lineIndex still
    // counts it, which keeps the locations right.
    size_t comment = line.find("//");
    if (comment != std::string::npos) line.resize(comment);
    bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
    if (!blank) {
      std::vector<NoteCell> row;
      size_t cellStart = 0;
      for (;;) {
        size_t bar = line.find('|', cellStart);
        std::string cell = line.substr(cellStart, bar == std::string::npos ? std::string::npos : bar - cellStart);
        const size_t firstMark = cell.find_first_not_of(" \t");
        SourceLocation where =
            patternLocation(node.textWhere, lineIndex, cellStart + (firstMark == std::string::npos ? 0 : firstMark));
        std::vector<std::string> fields;
        size_t p = 0;
        while (p < cell.size()) {
          while (p < cell.size() && std::isspace(static_cast<unsigned char>(cell[p]))) ++p;
          size_t q = p;
          while (q < cell.size() && !std::isspace(static_cast<unsigned char>(cell[q]))) ++q;
          if (q > p) fields.push_back(cell.substr(p, q - p));
          p = q;
        }
        NoteCell c = EmptyCell;
        // A '|' at the end of a line opens one more, empty cell and is reported here.
        if (fields.empty() || fields.size() > 3) {
          d.error(where, "expected a cell 'NOTE INSTRUMENT VOLUME' such as 'C-4 01 7f', '---' or '==='");
          ok = false;
        } else {
          const std::string& note = fields[0];
          if (note == "---") {
            c.note = 0;
          } else if (note == "===" || note == "off" || note == "OFF") {
            c.note = 128;
          } else {
            int32_t n = parseNoteName(note);
            if (n < 0) {
              d.error(where, "'" + note + "' is not a note; expected a name such as C-4 or F#2, '---' or '==='");
              ok = false;
            } else {
              // Moved up by one because 0 means no note: C-4 is note 60 and is stored as 61.
              // parseNoteName() stops at 126, so the result stays below the 128 of an off.
              c.note = uint8_t(n + 1);
            }
          }
          for (size_t k = 1; k < fields.size(); ++k) {
            int32_t v = parseColumn(fields[k]);
            if (v < 0) {
              d.error(where, "'" + fields[k] + "' is not a column value; expected two hexadecimal digits or '..'");
              ok = false;
              continue;
            }
            (k == 1 ? c.instrument : c.velocity) = uint8_t(v);
          }
          if (note == "---" && (c.instrument != 255 || c.velocity != 255)) {
            d.error(where, "an empty cell '---' takes no instrument or volume; write '.. ..'");
            ok = false;
          }
        }
        row.push_back(c);
        if (bar == std::string::npos) break;
        cellStart = bar + 1;
      }
      // Tested before the row is counted, so the row after the last allowed one is refused.
      // Returning ends the pattern with one error rather than one per further row.
      if (uint32_t(out.rows) == MaximumPatternRows) {
        d.error(patternLocation(node.textWhere, lineIndex, line.find_first_not_of(" \t")),
                "pattern '" + node.name + "' has more than the " + std::to_string(MaximumPatternRows) +
                    " rows a pattern can hold");
        return false;
      }
      if (out.rows == 0) {
        out.channels = int32_t(row.size());
      } else if (int32_t(row.size()) != out.channels) {
        d.error(patternLocation(node.textWhere, lineIndex, line.find_first_not_of(" \t")),
                "row has " + std::to_string(row.size()) + " channels; the pattern's first row has " +
                    std::to_string(out.channels));
        ok = false;
      }
      if (int32_t(row.size()) == out.channels) out.cells.insert(out.cells.end(), row.begin(), row.end());
      ++out.rows;
    }
    lineStart = lineEnd + 1;
  }
  if (out.rows == 0) {
    d.error(node.where, "pattern '" + node.name + "' has no rows");
    ok = false;
  }
  return ok;
}

// On a bad value the error is reported and low returned, a value in range with which the caller
// can go on.
uint32_t integerSetting(const ParameterNode& p, uint32_t low, uint32_t high, Diagnostics& d) {
  if (p.value.kind != ValueNode::Number || !p.value.integer || p.value.number < low || p.value.number > high) {
    d.error(p.value.where,
            "'" + p.name + "' takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return low;
  }
  return uint32_t(p.value.number);
}

// `length: ROWS` (or seconds with a unit): a song shorter than that is made
// to last it with one silent row at its end; a longer one is an error.
void placeLength(const ParameterNode& p, uint32_t tempo, int32_t end, SongWriter& writer, Diagnostics& d) {
  const ValueNode& v = p.value;
  double rows = -1;
  if (v.kind == ValueNode::Number && v.unit.empty() && v.integer) rows = v.number;
  // A row lasts 15 / tempo seconds: '32s' at tempo 125 gives 32 * 125 / 15 = 266.67, rounded to
  // 267 rows. A value that fits neither form leaves rows at -1 for the range test below to refuse.
  if (v.kind == ValueNode::Number && (v.unit == "s" || v.unit == "min"))
    rows = std::nearbyint(v.number * (v.unit == "min" ? 60 : 1) * double(tempo) / 15.0);
  if (rows < 1 || rows > double(MaximumStartRow)) {
    d.error(v.where, "a song's length is a number of rows from 1 to " + std::to_string(MaximumStartRow) +
                         ", or seconds ('32s')");
    return;
  }
  if (end > int32_t(rows)) {
    d.error(v.where, "the patterns are placed up to row " + std::to_string(end) + ", past the song's length of " +
                         std::to_string(int64_t(rows)) + " rows");
    return;
  }
  if (end == int32_t(rows)) return;
  // With end at 64 and a length of 128, the extra pattern sits at row 127 and ends at 128. Since
  // end is less than rows here, it overlaps nothing on track 0.
  int32_t silence = writer.addPattern(1, 1);
  writer.addPlacement(silence, int32_t(rows) - 1, 0);
}

}  // namespace

// Gives (octave + 1) * 12 + semitone: F#2 is 3 * 12 + 6 = 42. The letter may be in either case,
// and -1 means no such note.
int32_t parseNoteName(const std::string& text) {
  if (text.size() != 3) return -1;
  char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
  for (int s = 0; s < 12; ++s) {
    if (NoteLetters[s][0] != letter || NoteLetters[s][1] != text[1]) continue;
    if (text[2] < '0' || text[2] > '9') return -1;
    int32_t n = (text[2] - '0' + 1) * 12 + s;
    // The highest note is F#9, 126. G-9 would be 127, and its cell byte, one higher, would be the
    // 128 of an off.
    return n <= 126 ? n : -1;
  }
  return -1;
}

std::string noteName(int32_t note) {
  if (note < 12 || note > 126) return std::string();
  return std::string(NoteLetters[note % 12]) + char('0' + note / 12 - 1);
}

bool compileSong(const SongNode& song, std::vector<uint8_t>& bytes, std::string& name, Diagnostics& d) {
  // d may hold errors from elsewhere already, so success means that the count has not grown since
  // here.
  int32_t before = d.errors();
  SongWriter writer;
  name = song.name;
  uint32_t tempo = 125;
  const ParameterNode* length = nullptr;
  for (const ParameterNode& p : song.settings) {
    if (p.name == "name") {
      if (p.value.kind != ValueNode::String) {
        d.error(p.value.where, "the song's name is a string");
      } else if (p.value.text.size() > 63) {
        d.error(p.value.where, "the song's name is longer than 63 characters");
      } else {
        name = p.value.text;
      }
    } else if (p.name == "tempo") {
      tempo = integerSetting(p, 1, 65535, d);
      writer.setTempo(tempo);
    } else if (p.name == "length") {
      // Only remembered: it depends on the tempo, which may be set after it, and on the end of the
      // last pattern.
      length = &p;
    } else if (p.name == "id") {
      writer.setId(integerSetting(p, 0, 4294967295u, d));
    } else {
      std::string near = closestName(p.name, {"name", "tempo", "id", "length"});
      d.error(p.where,
              "unknown song setting '" + p.name + "'" +
                  (near.empty() ? "; the settings are name, tempo, id and length" : "; did you mean '" + near + "'?"));
    }
  }
  writer.setName(name);

  std::vector<std::string> parameterNames = instrumentParameterNameList();
  for (const InstrumentNode& instrument : song.instruments) {
    if (instrument.slot < 0 || instrument.slot >= InstrumentSlotCount) {
      d.error(instrument.where,
              "instrument slot " + std::to_string(instrument.slot) + " does not exist; slots are 0 ... 31");
      continue;
    }
    std::vector<uint8_t> values(99, 0);
    for (const ParameterNode& p : instrument.parameters) {
      int32_t index = instrumentParameterIndex(p.name);
      if (index < 0) {
        std::string near = closestName(p.name, parameterNames);
        d.error(p.where, "unknown instrument parameter '" + p.name + "'" +
                             (near.empty() ? "" : "; did you mean '" + near + "'?"));
        continue;
      }
      if (const std::vector<EnumName>* names = instrumentEnumeration(p.name);
          names && p.value.kind == ValueNode::Name) {
        bool found = false;
        std::vector<std::string> valid;
        for (const EnumName& e : *names) {
          valid.push_back(e.name);
          if (p.value.text == e.name) {
            values[size_t(index)] = uint8_t(e.value);
            found = true;
          }
        }
        if (!found)
          d.error(p.value.where,
                  "'" + p.value.text + "' is not a value of " + p.name + "; expected " + listNames(valid, 30));
        continue;
      }
      if (p.value.kind != ValueNode::Number || !(p.value.unit.empty() || p.value.unit == "%")) {
        d.error(p.value.where, "instrument parameter '" + p.name + "' takes a number from 0 to 2.55");
        continue;
      }
      double v = p.value.unit == "%" ? p.value.number / 100.0 : p.value.number;
      // Rounding is needed as 0.29 * 100 comes out just under 29 and a plain cast would store 28.
      // The range is tested after it, so 2.554 becomes 255 and is accepted.
      double stored = std::nearbyint(v * 100.0);
      if (stored < 0 || stored > 255) {
        d.error(p.value.where,
                "instrument parameter '" + p.name + "' holds 0 to 2.55 in steps of 0.01, not " + std::to_string(v));
        continue;
      }
      // The tolerance covers that floating-point error, so 0.29 gives no warning, whereas 0.125 is
      // half a step off and is stored as 0.12.
      if (std::fabs(stored - v * 100.0) > 1e-6)
        d.warning(p.value.where, "instrument parameters are stored in steps of 0.01: " + p.name + " becomes " +
                                     std::to_string(stored / 100.0).substr(0, 4));
      values[size_t(index)] = uint8_t(stored);
    }
    writer.addInstrument(instrument.slot, values);
  }

  std::map<std::string, std::pair<int32_t, int32_t>> patterns;  // name -> index, rows
  std::map<std::string, bool> placed;
  for (const PatternNode& node : song.patterns) {
    if (patterns.count(node.name) != 0) {
      d.error(node.where, "pattern '" + node.name + "' is defined twice in song '" + song.name + "'");
      continue;
    }
    ParsedPattern parsed;
    if (!parsePattern(node, parsed, d)) continue;
    // The writer's index is kept, as later placements need it. Cells are stored row by row: with 4
    // channels, channel 1 of row 2 is cell 2 * 4 + 1 = 9.
    int32_t index = writer.addPattern(parsed.rows, parsed.channels);
    for (int32_t r = 0; r < parsed.rows; ++r)
      for (int32_t c = 0; c < parsed.channels; ++c)
        writer.setCell(index, c, r, parsed.cells[size_t(r * parsed.channels + c)]);
    patterns[node.name] = {index, parsed.rows};
    placed[node.name] = false;
  }

  // The next row per track, 0 at first. It is keyed by the track number, so a second block for the
  // same track goes on where the first ended.
  std::map<int32_t, int32_t> position;
  int32_t songEnd = 0;
  for (const TrackNode& track : song.tracks) {
    if (track.track < 0 || track.track >= SongTrackCount) {
      d.error(track.where, "track " + std::to_string(track.track) + " does not exist; songs have tracks 0 ... 15");
      continue;
    }
    int32_t& row = position[track.track];
    for (const TrackItem& item : track.items) {
      if (item.kind == TrackItem::At) {
        row = item.rows;
      } else if (item.kind == TrackItem::Skip) {
        row += item.rows;
      } else {
        auto found = patterns.find(item.pattern);
        if (found == patterns.end()) {
          std::vector<std::string> names;
          for (const auto& [n, info] : patterns) names.push_back(n);
          std::string near = closestName(item.pattern, names);
          d.error(item.where, "song '" + song.name + "' has no pattern '" + item.pattern + "'" +
                                  (near.empty() ? "" : "; did you mean '" + near + "'?"));
          continue;
        }
        // Placed at the row reached so far, which then moves past it: a 64-row pattern, 'skip 16'
        // and the pattern again give starts 0 and 80 and a songEnd of 144.
        writer.addPlacement(found->second.first, row, track.track);
        placed[item.pattern] = true;
        row += found->second.second;
        songEnd = std::max(songEnd, row);
      }
      if (row < 0 || uint32_t(row) > MaximumStartRow)
        d.error(item.where, "the track position leaves the rows a song can hold");
    }
  }
  if (length != nullptr) placeLength(*length, tempo, songEnd, writer, d);
  for (const PatternNode& node : song.patterns)
    if (placed.count(node.name) != 0 && !placed[node.name])
      d.warning(node.where, "pattern '" + node.name + "' is never placed on a track");

  std::string error;
  if (d.errors() == before && !writer.write(bytes, &error)) d.error(song.where, "song '" + song.name + "': " + error);
  return d.errors() == before;
}

// Returns an empty string for data that is cut short, out of range or has no exact source form.
// The reads must keep the block's order: instruments, song fields, patterns, events, placements.
std::string decompileSong(const std::vector<uint8_t>& bytes, const std::string& identifier) {
  BitReader reader;
  reader.setData(bytes.data(), bytes.size());
  SongWriter writer;
  std::string out = "song " + identifier + " {\n";
  std::string body;
  std::string tail;
  if (bitsLeft(reader) < 8) return std::string();
  uint32_t instrumentCount = reader.readByte();
  for (uint32_t n = 0; n < instrumentCount; ++n) {
    // 99 parameter bytes and the slot byte: 100 * 8 bits.
    if (bitsLeft(reader) < 800) return std::string();
    std::vector<uint8_t> values(99);
    for (uint8_t& v : values) v = uint8_t(reader.readByte());
    uint32_t slot = reader.readByte();
    if (slot >= uint32_t(InstrumentSlotCount)) return std::string();
    writer.addInstrument(int32_t(slot), values);
    tail += "  instrument " + std::to_string(slot) + " {\n";
    for (int32_t i = 0; i < 99; ++i) {
      if (values[size_t(i)] == 0) continue;
      std::string shown;
      if (const std::vector<EnumName>* names = instrumentEnumeration(instrumentParameterName(i)))
        for (const EnumName& e : *names)
          if (e.value == values[size_t(i)]) shown = e.name;
      if (shown.empty()) {
        char text[16];
        std::snprintf(text, sizeof(text), "%.2f", values[size_t(i)] / 100.0);
        shown = text;
      }
      tail += std::string("    ") + instrumentParameterName(i) + ": " + shown + "\n";
    }
    tail += "  }\n";
  }
  if (bitsLeft(reader) < 56) return std::string();
  uint32_t id = reader.readU32();
  uint32_t tempo = reader.readU16();
  uint32_t nameLength = reader.readByte();
  if (bitsLeft(reader) < uint64_t(nameLength) * 8) return std::string();
  std::string name;
  for (uint32_t i = 0; i < nameLength; ++i) name += char(reader.readByte());
  // The name is put between quotes without escapes, so a quote or backslash is refused, as are
  // characters outside printable ASCII.
  for (unsigned char c : name)
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F) return std::string();
  writer.setId(id);
  writer.setTempo(tempo);
  writer.setName(name);
  body += "  name: \"" + name + "\"\n  id: " + std::to_string(id) + "\n  tempo: " + std::to_string(tempo) + "\n";

  if (bitsLeft(reader) < 16) return std::string();
  uint32_t patternCount = reader.readU16();
  std::vector<uint32_t> rows, channels, events;
  if (!readPackedArray(reader, patternCount, rows, nullptr, "rows") ||
      !readPackedArray(reader, patternCount, channels, nullptr, "channels"))
    return std::string();
  // Summed in 64 bits and limited before the cells are allocated below, so a short block cannot
  // ask for huge patterns.
  uint64_t cellCount = 0;
  for (uint32_t i = 0; i < patternCount; ++i) {
    if (rows[i] == 0 || rows[i] > MaximumPatternRows || channels[i] == 0) return std::string();
    cellCount += uint64_t(rows[i]) * channels[i];
    if (cellCount > MaximumSongCells) return std::string();
  }
  if (bitsLeft(reader) < 16) return std::string();
  uint32_t eventCount = reader.readU16();
  if (!readPackedArray(reader, eventCount, events, nullptr, "events")) return std::string();
  uint32_t e = 0;
  // The top byte of an event is the number of empty rows before it. Past the last event the skip
  // is larger than a pattern can be long, so the remaining rows stay empty.
  auto skipOf = [&](uint32_t i) -> uint32_t { return i < eventCount ? events[i] >> 24 : 0xFFFFFFFFu; };
  std::vector<std::vector<NoteCell>> patternCells;
  for (uint32_t i = 0; i < patternCount; ++i) {
    int32_t index = writer.addPattern(int32_t(rows[i]), int32_t(channels[i]));
    std::vector<NoteCell> cells(size_t(rows[i]) * channels[i], EmptyCell);
    // Events run down one channel after another, although cells is stored by rows. In 8 rows,
    // events with skips 2 and 3 land on rows 2 and 6.
    for (uint32_t c = 0; c < channels[i]; ++c) {
      uint32_t skip = skipOf(e);
      for (uint32_t r = 0; r < rows[i]; ++r) {
        NoteCell cell = EmptyCell;
        if (skip > 0) {
          --skip;
        } else {
          if (e >= eventCount) return std::string();
          uint32_t v = events[e];
          // Columns are stored plus one: 0 wraps to 255 for an absent value and 128 gives 127.
          cell.velocity = uint8_t((v & 0xFF) - 1);
          cell.instrument = uint8_t(((v >> 8) & 0xFF) - 1);
          cell.note = uint8_t((v >> 16) & 0xFF);
          // In the last row e stays put, because the step after the loop moves on once per
          // channel; that step also passes a closing event whose skip runs beyond the pattern.
          if (r != rows[i] - 1) {
            ++e;
            skip = skipOf(e);
          }
        }
        cells[size_t(r) * channels[i] + c] = cell;
        writer.setCell(index, int32_t(c), int32_t(r), cell);
      }
      if (e < eventCount) ++e;
    }
    // The text is made once the data is known to read back the same.
    patternCells.push_back(std::move(cells));
  }
  if (bitsLeft(reader) < 16) return std::string();
  uint32_t placementCount = reader.readU16();
  std::vector<uint32_t> patternIndex, startRow, track;
  if (!readPackedArray(reader, placementCount, patternIndex, nullptr, "patterns") ||
      !readPackedArray(reader, placementCount, startRow, nullptr, "start rows") ||
      !readPackedArray(reader, placementCount, track, nullptr, "tracks"))
    return std::string();
  std::map<uint32_t, uint32_t> position;
  int32_t openTrack = -1;
  std::string order;
  for (uint32_t i = 0; i < placementCount; ++i) {
    if (patternIndex[i] >= patternCount || track[i] >= uint32_t(SongTrackCount) || startRow[i] > MaximumStartRow)
      return std::string();
    writer.addPlacement(int32_t(patternIndex[i]), int32_t(startRow[i]), int32_t(track[i]));
    // Placements keep their order in the block, so a track may be opened more than once;
    // compileSong() goes on from that track's last position.
    if (int32_t(track[i]) != openTrack) {
      if (openTrack >= 0) order += " }\n";
      order += "  track " + std::to_string(track[i]) + " {";
      openTrack = int32_t(track[i]);
    }
    uint32_t& row = position[track[i]];
    // Follows the rule of compileSong() that a pattern moves its track on by its rows, so 'at' is
    // written only where a start differs. After 64 rows from 0, a start at 64 needs none and 96
    // gives 'at 96'.
    if (startRow[i] != row) order += " at " + std::to_string(startRow[i]);
    order += " p" + std::to_string(patternIndex[i]);
    row = startRow[i] + rows[patternIndex[i]];
  }
  if (openTrack >= 0) order += " }\n";

  // Only data that SongWriter would write the same way reads back as text.
  std::vector<uint8_t> again;
  // Extra bytes after the placements are caught here too, as nothing above checks that the data
  // ended.
  if (!writer.write(again) || again != bytes) return std::string();
  for (uint32_t i = 0; i < patternCount; ++i) {
    const std::vector<NoteCell>& cells = patternCells[i];
    tail.append("  pattern p").append(std::to_string(i)).append(" {\n");
    for (uint32_t r = 0; r < rows[i]; ++r) {
      tail.append("    ");
      for (uint32_t c = 0; c < channels[i]; ++c) {
        const NoteCell& cell = cells[size_t(r) * channels[i] + c];
        // Undoes the plus one of parsePattern(). Bytes 1 to 12 and those above 128 have no name
        // and end the conversion.
        std::string note = cell.note == 0 ? "---" : cell.note == 128 ? "===" : noteName(int32_t(cell.note) - 1);
        if (note.empty()) return std::string();
        if (cell.note == 0 && (cell.instrument != 255 || cell.velocity != 255)) return std::string();
        if (c != 0) tail.append(" | ");
        tail.append(note).append(" ").append(column(cell.instrument)).append(" ").append(column(cell.velocity));
      }
      tail.append("\n");
    }
    tail.append("  }\n");
  }
  return out + body + tail + order + "}\n";
}

}  // namespace valcor
