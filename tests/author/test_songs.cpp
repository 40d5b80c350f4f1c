/*
 * Checks song source text against song data built by direct SongWriter calls, and checks the
 * messages for faulty songs. Some tests parse a song alone and pass it to compileSong; others
 * compile a whole project with compileText and read the song's bytes from the sequencer. Tune and
 * tuneByHand() describe one song in two forms, so a change to either needs the matching change in
 * the other. Error tests compare complete messages, which makes line and column arithmetic part of
 * the expectations.
 */
#include "audio/song.h"
#include "author/parser.h"
#include "author/song_source.h"
#include "author_test.h"

namespace valcor::test {
namespace {

// Gives the first song in the text, or null if none was parsed. The shared pointer keeps the node
// alive after the local unit is gone, and problems are left in d for the caller to print.
std::shared_ptr<SongNode> parseSong(const std::string& text, Diagnostics& d) {
  SourceUnit unit;
  std::vector<IncludeNode> includes;
  Parser(text, 0, d).parse(unit, includes);
  return unit.songs.empty() ? nullptr : unit.songs[0];
}

const char* const Tune =
    "song tune {\n"
    "  name: \"Tune\"\n"
    "  id: 7\n"
    "  tempo: 140\n"
    "  instrument 3 { oscillatorLevel: 0.5 polyphony: 0.2 mod0Source: envelope1 mod0Amount: 0.55\n"
    "                 mod0Destination: oscillatorLevel level: 50% }\n"
    "  instrument 0 { noiseLevel: 1 }\n"
    "  pattern verse {\n"
    "    C-4 03 7f | --- .. ..   // a note with its instrument and volume\n"
    "    --- .. .. | F#2 00 ..\n"
    "    === .. .. | ---\n"
    "    F#9 03 40 | ===\n"
    "  }\n"
    "  pattern fill {\n"
    "    c-0 00 01\n"
    "  }\n"
    "  track 0 { verse verse at 16 fill }\n"
    "  track 2 { skip 2 fill }\n"
    "  track 0 { verse }\n"
    "}\n";

// The same song made by direct SongWriter calls.
std::vector<uint8_t> tuneByHand() {
  SongWriter w;
  w.setName("Tune");
  w.setId(7);
  w.setTempo(140);
  std::vector<uint8_t> first(99, 0), second(99, 0);
  // Levels and amounts are stored in hundredths: 0.5 and 50% both become 50, 0.55 becomes 55. The
  // names envelope1 and oscillatorLevel are stored as the numbers 33 and 36.
  first[14] = 50, first[18] = 20, first[68] = 33, first[69] = 55, first[70] = 36, first[98] = 50;
  second[35] = 100;
  w.addInstrument(3, first);
  w.addInstrument(0, second);
  int32_t verse = w.addPattern(4, 2);
  w.setNote(verse, 0, 0, 60, 3, 0x7F);
  // Arguments are pattern, channel, row. F#2 is 12 * (2 + 1) + 6 = 42, and a raw cell holds the
  // note plus one, here 43. The 255 stands for the volume written as '..'.
  w.setCell(verse, 1, 1, NoteCell{uint8_t(42 + 1), 0, 255, 0, 0, 0});
  w.setNoteOff(verse, 0, 2);
  w.setNote(verse, 0, 3, 126, 3, 0x40);
  w.setNoteOff(verse, 1, 3);
  int32_t fill = w.addPattern(1, 1);
  w.setNote(fill, 0, 0, 12, 0, 1);
  // Placements take a start row and a track, in the order of the source. Verse has 4 rows, so the
  // two verses start at 0 and 4; 'at 16' moves fill to 16. Fill is one row long, so the second
  // 'track 0' block carries on at 17. On track 2, 'skip 2' starts fill at row 2.
  w.addPlacement(verse, 0, 0);
  w.addPlacement(verse, 4, 0);
  w.addPlacement(fill, 16, 0);
  w.addPlacement(fill, 2, 2);
  w.addPlacement(verse, 17, 0);
  std::vector<uint8_t> bytes;
  w.write(bytes);
  return bytes;
}

TEST(SongSource, PatternTextMakesWhatSongWriterCallsMake) {
  Diagnostics d;
  auto song = parseSong(Tune, d);
  ASSERT_NE(song, nullptr) << d.format();
  std::vector<uint8_t> bytes;
  std::string name;
  ASSERT_TRUE(compileSong(*song, bytes, name, d)) << d.format();
  EXPECT_EQ(name, "Tune");
  EXPECT_EQ(bytes, tuneByHand());
}

TEST(SongSource, SongDataReadsBackAsTheSameText) {
  std::vector<uint8_t> bytes = tuneByHand();
  std::string text = decompileSong(bytes, "tune");
  ASSERT_FALSE(text.empty());
  Diagnostics d;
  auto song = parseSong(text, d);
  ASSERT_NE(song, nullptr) << d.format() << text;
  std::vector<uint8_t> again;
  std::string name;
  ASSERT_TRUE(compileSong(*song, again, name, d)) << d.format() << text;
  EXPECT_EQ(again, bytes) << text;
}

TEST(SongSource, NoteNames) {
  const struct {
    const char* name;
    int32_t note;
  } cases[] = {{"C-4", 60}, {"C#4", 61}, {"A-4", 69}, {"c-0", 12}, {"F#9", 126}, {"G-9", -1}, {"H-4", -1}, {"C-x", -1}};
  // A note is 12 * (octave + 1) plus its semitone, so A-4 is 60 + 9 = 69. F#9, 126, is the highest
  // name accepted; G-9 would be 127 and gives -1, as malformed names do. Below C-0, 12, noteName
  // has only an empty string.
  for (const auto& c : cases) EXPECT_EQ(parseNoteName(c.name), c.note) << c.name;
  EXPECT_EQ(noteName(61), "C#4");
  EXPECT_EQ(noteName(11), "");
}

TEST(SongSource, Errors) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"pattern p {\n  C-4 00 7f | ---\n  C-4 00 7f\n}",
       "test.valcor:4:3: error: row has 1 channels; the pattern's first row has 2"},
      {"pattern p {\n  X-4 00 7f\n}",
       "test.valcor:3:3: error: 'X-4' is not a note; expected a name such as C-4 or F#2, '---' or '==='"},
      {"pattern p {\n  C-4 0g 7f\n}",
       "test.valcor:3:3: error: '0g' is not a column value; expected two hexadecimal digits or '..'"},
      {"pattern p {\n  --- 01 ..\n}",
       "test.valcor:3:3: error: an empty cell '---' takes no instrument or volume; write '.. ..'"},
      {"track 0 { intro }", "test.valcor:2:11: error: song 'tune' has no pattern 'intro'"},
      {"track 16 { }", "test.valcor:2:1: error: track 16 does not exist; songs have tracks 0 ... 15"},
      {"instrument 40 { }", "test.valcor:2:1: error: instrument slot 40 does not exist; slots are 0 ... 31"},
      {"instrument 0 { levl: 1 }",
       "test.valcor:2:16: error: unknown instrument parameter 'levl'; did you mean 'level'?"},
      {"instrument 0 { level: 3 }",
       "test.valcor:2:23: error: instrument parameter 'level' holds 0 to 2.55 in steps of 0.01, not 3.000000"},
      {"tempo: 0", "test.valcor:2:8: error: 'tempo' takes a whole number from 1 to 65535"},
      {"tmpo: 120", "test.valcor:2:1: error: unknown song setting 'tmpo'; did you mean 'tempo'?"},
  };
  for (const auto& c : cases) {
    CompileResult r =
        compileText("song tune {\n" + std::string(c.body) + "\n}\nproject = SequencerOperator { song: @tune }\n");
    EXPECT_EQ(firstOf(r, Severity::Error), c.error) << c.body;
  }
}

// Every cell's place is exact however far into a long pattern it is: 4,000
// rows of 16 channels with bad cells at a sample of places, an empty cell,
// and a first row written on the line of the pattern's '{'.
TEST(SongSource, CellPlacesInALongPattern) {
  const int rows = 4000, channels = 16;
  const struct {
    int row, channel;
  } bad[] = {{0, 0}, {0, 15}, {1, 7}, {999, 3}, {2500, 12}, {3999, 0}, {3999, 15}};
  std::vector<std::string> grid(size_t(rows) * channels, "C-4 00 7f");
  // The bad cells are listed row by row and left to right, the order in which their errors are
  // expected below.
  for (const auto& b : bad) grid[size_t(b.row) * channels + size_t(b.channel)] = "X-4 00 7f";
  std::string text = "song tune {\n  pattern big {\n";
  for (int r = 0; r < rows; ++r) {
    text += "   ";
    for (int c = 0; c < channels; ++c) text += (c == 0 ? " " : " | ") + grid[size_t(r) * channels + size_t(c)];
    text += "\n";
  }
  text += "  }\n  pattern edge { C-4 00 7f | X-4 00 7f\n    C-4 00 7f |    \n  }\n}\n";
  text += "project = SequencerOperator { song: @tune }\n";
  CompileResult r = compileText(text);
  std::vector<std::string> expected;
  for (const auto& b : bad)
    expected.push_back("test.valcor:" + std::to_string(3 + b.row) + ":" + std::to_string(5 + 12 * b.channel) +
                       ": error: 'X-4' is not a note; expected a name such as C-4 or F#2, '---' or '==='");
  const int edge = 3 + rows + 1;
  expected.push_back("test.valcor:" + std::to_string(edge) +
                     ":30: error: 'X-4' is not a note; expected a name such as C-4 or F#2, '---' or '==='");
  expected.push_back("test.valcor:" + std::to_string(edge + 1) +
                     ":16: error: expected a cell 'NOTE INSTRUMENT VOLUME' such as 'C-4 01 7f', '---' or '==='");
  std::vector<std::string> said;
  // Every error is collected, not just the first, so an extra, lost or reordered one fails the
  // comparison.
  for (const Diagnostic& d : r.diagnostics.all())
    if (d.severity == Severity::Error) said.push_back(r.diagnostics.format(d));
  EXPECT_EQ(said, expected);
}

// A pattern longer than song data can hold is refused at its first row too
// many, not written as data no player would load.
TEST(SongSource, PatternRowsAreBounded) {
  for (int rows : {65536, 65537}) {
    std::string text = "song tune {\n  pattern long {\n";
    for (int r = 0; r < rows; ++r) text += "  ---\n";
    text += "  }\n  track 0 { long }\n}\nproject = SequencerOperator { song: @tune }\n";
    CompileResult r = compileText(text);
    if (rows == 65536) {
      EXPECT_TRUE(r.ok) << firstOf(r, Severity::Error);
    } else {
      EXPECT_EQ(firstOf(r, Severity::Error),
                "test.valcor:65539:3: error: pattern 'long' has more than the 65536 rows a pattern can hold");
    }
  }
}

// A length longer than the placed patterns adds one silent row at its end.
TEST(SongSource, LengthInRowsOrSeconds) {
  // Two placements of the 4-row pattern end at row 8. A length of 64 needs a last row of 63, and 8
  // s is 16 beats or 64 rows, the same. A length of 8 adds nothing, and 4 is refused.
  const struct {
    const char* length;
    int32_t lastRow;  // -1: no silent row
    const char* error;
  } cases[] = {
      {"length: 64", 63, ""},
      {"length: 8s", 63, ""},  // 8 s at 120 beats per minute, four rows a beat
      {"length: 8", -1, ""},
      {"length: 4", -1,
       "test.valcor:2:11: error: the patterns are placed up to row 8, past the song's length of 4 rows"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText("song s {\n  " + std::string(c.length) +
                                  "\n  tempo: 120 pattern p {\n C-4 00 ..\n---\n---\n---\n}\n track 0 { p p } }\n"
                                  "project = SequencerOperator { song: @s }\n");
    EXPECT_EQ(firstOf(r, Severity::Error), c.error) << c.length;
    if (!r.ok) continue;
    SongWriter w;
    w.setTempo(120);
    // The source gives no 'name', so the song's identifier is stored as its name.
    w.setName("s");
    int32_t p = w.addPattern(4, 1);
    w.setNote(p, 0, 0, 60, 0, 255);
    w.addPlacement(p, 0, 0);
    w.addPlacement(p, 4, 0);
    // The silent row is an empty pattern of one row and one channel, placed where it ends exactly
    // at the requested length.
    if (c.lastRow >= 0) w.addPlacement(w.addPattern(1, 1), c.lastRow, 0);
    std::vector<uint8_t> bytes;
    w.write(bytes);
    EXPECT_EQ(r.graph.at(1).values.at(4).bytes, bytes) << c.length;
  }
}

TEST(SongSource, TheSequencerCarriesTheSongByName) {
  CompileResult r = compileText(std::string(Tune) + "project = SequencerOperator { song: @tune }\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  const ProjectValue& song = r.graph.at(1).values.at(4);
  // The text is the song's 'name' setting, not the identifier tune that the reference uses.
  EXPECT_EQ(song.text, "Tune");
  EXPECT_TRUE(song.hasSong);
  EXPECT_EQ(song.bytes, tuneByHand());
}

}  // namespace
}  // namespace valcor::test
