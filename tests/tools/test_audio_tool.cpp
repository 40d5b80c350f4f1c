/*
 * Builds small song projects in the temporary folder, runs the `audio` subcommand on them as a
 * separate process, and judges it by its exit code, its error text and the WAV it leaves. Sound is
 * checked by measurement: frame counts against 44100 frames a second, pitch by a frequency scan,
 * silence sample by sample. Exit code 1 stands for a run that failed and 2 for a mistake on the
 * command line. The temporary files have fixed names, a different one in each test.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/song.h"
#include "audio/support.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"

namespace valcor {
namespace {

using test::runValcor;
using ToolResult = test::ToolRun;

// A smooth wave through (0.25, 1) and (0.7525, -1) with cubic segments.
std::vector<uint8_t> sinePatch() {
  std::vector<uint8_t> b = test::plainPatchBytes();
  b[0] = 34;  // two breakpoints
  b[1] = 25;
  b[3] = 100;
  b[4] = 67;
  b[5] = 0;
  b[6] = 100;
  b[13] = 100;
  return b;
}

// keepBytes cuts the song data short, to make a damaged song.
std::string writeProject(const std::string& songName, const std::string& name, size_t keepBytes = SIZE_MAX) {
  startUp();
  SongWriter song;
  song.setName("tune");
  song.addInstrument(0, sinePatch());
  int p = song.addPattern(16, 1);
  song.setNote(p, 0, 0, 69, 0, 127);
  song.setNoteOff(p, 0, 15);
  song.addPlacement(p, 0, 0);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(song.write(bytes, &error)) << error;
  // The default of SIZE_MAX leaves the song whole. With 20, the first 20 bytes stay and the
  // project around them is still well formed, so the failure comes from the song data itself.
  if (bytes.size() > keepBytes) bytes.resize(keepBytes);

  ProjectRecord root;
  // The song data calls itself "tune" whatever songName is. Passing "tune" gives a project that
  // plays; another name gives one that asks for a song it does not have.
  root.set(4, ProjectValue::ofSong(songName, bytes));
  ProjectRecord gain(160);
  gain.set(0, ProjectValue::ofFloat(1.0f)).input(ProjectRecord(167).set(0, ProjectValue::ofInt(0)));
  root.link(5, std::move(gain));
  std::vector<uint8_t> block;
  // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  std::string path = ::testing::TempDir() + name;
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the path reaches the program under test.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  return path;
}

// Goertzel power of one frequency over a stretch of the left channel.
double power(const std::vector<short>& samples, size_t first, size_t count, double frequency) {
  // w is the angle the frequency advances per frame. The recurrence below needs one cosine for the
  // whole stretch, which keeps a scan over some 1900 frequencies cheap.
  double w = 2.0 * M_PI * frequency / 44100.0, c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    // Frames are interleaved left, right, so frame n has its left sample at index 2n. The caller
    // must keep first + count within the number of frames.
    double s = samples[2 * (first + i)] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(AudioTool, WritesTheSongWithItsPeakAtTheNotesFrequency) {
  std::string project = writeProject("tune", "audio_sine.vcb");
  std::string wav = ::testing::TempDir() + "audio_sine.wav";
  ToolResult run = runValcor("audio " + project + " -o " + wav);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO info;
  std::vector<short> samples = test::readWav(wav, info);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // 16 rows at 125 beats per minute, 1.92 s, plus 2 s of decay.
  EXPECT_EQ(info.frames, 172872);
  double best = 0, bestFrequency = 0;
  // A stretch of 44100 frames is one second, so each whole number of hertz completes whole cycles
  // in it, and a pure 440 Hz tone stands out from its neighbours 1 Hz away.
  for (double f = 100; f <= 2000; f += 1.0) {
    // Frames 8820 to 52919 are 0.2 s to 1.2 s: past the start of the note and well before its
    // note-off at 1.8 s.
    double p = power(samples, 8820, 44100, f);
    if (p > best) {
      best = p;
      bestFrequency = f;
    }
  }
  EXPECT_NEAR(bestFrequency, 440.0, 1.0);
  // The note-off at row 15 (1.8 s) ends the sound: the decay is silent.
  size_t after = size_t(1.95 * 44100);
  // ASSERT stops at the first sample that is not zero; EXPECT could print a failure for tens of
  // thousands of frames.
  for (size_t i = after; i < size_t(info.frames); ++i) ASSERT_EQ(samples[2 * i], 0) << i;
  std::remove(wav.c_str());
  std::remove(project.c_str());
}

// --solo and --mute by slot or by the name the source gives an instrument.
TEST(AudioTool, SoloAndMuteInstruments) {
  const std::string song = std::string(VALCOR_EXAMPLES) + "/tutorial/step5/main.valcor";
  const std::string wav = ::testing::TempDir() + "audio_solo.wav";
  // Each call overwrites the same WAV and returns its samples in memory, so earlier results stay
  // available for comparison.
  auto render = [&](const std::string& options) {
    ToolResult run = runValcor("audio " + song + " --seconds 1 -o " + wav + " " + options);
    EXPECT_EQ(run.exitCode, 0) << options << "\n" << run.err;
    SF_INFO info;
    return test::readWav(wav, info);
  };
  auto silent = [](const std::vector<short>& samples) {
    for (short x : samples)
      if (x != 0) return false;
    return true;
  };
  // The comparisons with `all` show that each instrument is audible in the full mix; without them
  // the equalities further down could hold for a song where one instrument never plays.
  std::vector<short> all = render(""), lead = render("--solo lead"), hat = render("--solo 1");
  EXPECT_FALSE(silent(lead));
  EXPECT_FALSE(silent(hat));
  EXPECT_NE(lead, all);
  EXPECT_NE(hat, all);
  // The song has two instruments, lead in slot 0 and hat in slot 1, so muting one must give
  // exactly the samples of soloing the other. The two checks also cross names with slot numbers.
  EXPECT_EQ(render("--mute hat"), lead);
  EXPECT_EQ(render("--mute 0"), hat);
  EXPECT_TRUE(silent(render("--mute lead,hat")));
  // When an instrument is both soloed and muted, the mute wins.
  EXPECT_TRUE(silent(render("--solo lead --mute lead")));
  const struct {
    const char* options;
    const char* said;
  } errors[] = {{"--solo leed", "has no instrument named 'leed'; did you mean 'lead'?"},
                {"--mute 32", "instrument slots are 0 ... 31, not 32"}};
  for (const auto& e : errors) {
    ToolResult run = runValcor("audio " + song + " --seconds 1 -o " + wav + " " + e.options);
    EXPECT_EQ(run.exitCode, 1) << e.options;
    EXPECT_NE(run.err.find(e.said), std::string::npos) << run.err;
  }
  std::remove(wav.c_str());
}

TEST(AudioTool, SecondsSetTheLength) {
  std::string project = writeProject("tune", "audio_len.vcb");
  std::string wav = ::testing::TempDir() + "audio_len.wav";
  ToolResult run = runValcor("audio " + project + " -o " + wav + " --seconds 0.5");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO info;
  test::readWav(wav, info);
  // 0.5 s x 44100 = 22050 frames. The option sets the total length: it cuts the song's own 1.92 s
  // short and adds no decay.
  EXPECT_EQ(info.frames, 22050);
  std::remove(wav.c_str());
  std::remove(project.c_str());
}

TEST(AudioTool, ReportsBadInput) {
  std::string project = writeProject("other", "audio_bad.vcb");
  std::string damaged = writeProject("tune", "audio_damaged.vcb", 20);
  std::string wav = ::testing::TempDir() + "audio_bad.wav";
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"audio /nonexistent/x.vcb -o " + wav, "cannot open /nonexistent/x.vcb"},
      {"audio " + project + " -o " + wav, "the project has no song named \"other\""},
      {"audio " + damaged + " -o " + wav, "record 1: parameter 4 (song): song \"tune\" rejected: song data ends inside"},
  };
  for (const Case& c : cases) {
    ToolResult run = runValcor(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
  std::remove(project.c_str());
  std::remove(damaged.c_str());
}

TEST(AudioTool, RefusesLengthsOutOfRangeAsCommandLineMistakes) {
  std::string project = writeProject("tune", "audio_length.vcb");
  std::string wav = ::testing::TempDir() + "audio_length.wav";
  // 0 is refused because the lower bound is exclusive, and 5000 because it exceeds 3600. "nan"
  // needs care in the program, since every ordered comparison with it is false.
  for (const char* seconds : {"0", "-1", "-0.5", "5000", "nan", "inf", "1e30", "two"}) {
    ToolResult run = runValcor("audio " + project + " -o " + wav + " --seconds " + seconds);
    EXPECT_EQ(run.exitCode, 2) << seconds;
    EXPECT_NE(run.err.find("--seconds: must be above 0 and at most 3600"), std::string::npos) << seconds << ": " << run.err;
  }
  std::remove(project.c_str());
}

TEST(AudioTool, AShortWriteIsAnErrorNotASignal) {
  // A file-size limit of 8 KiB: the WAV of one second needs about 172 KiB.
  std::string project = writeProject("tune", "audio_limit.vcb");
  std::string wav = ::testing::TempDir() + "audio_limit.wav";
  // The second argument is shell text put in front of the command, so the limit applies to the
  // program. One second takes 44100 x 2 channels x 2 bytes = 176400 bytes, far beyond it.
  ToolResult run = runValcor("audio " + project + " -o " + wav + " --seconds 1", "ulimit -f 16;");
  // Writing past the limit raises SIGXFSZ, which ends a process by default. Exit code 1 shows that
  // the program lived on to report the failed write.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + wav), std::string::npos) << run.err;
  std::remove(project.c_str());
  std::remove(wav.c_str());
}

}  // namespace
}  // namespace valcor
