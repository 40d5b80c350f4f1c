/*
 * Checks offline rendering to PNG frames, WAV sound and video at two levels. The first tests call
 * the rate, time, length and progress text functions directly with worked values. The later ones
 * run the valcor tool in a process of its own, then check its exit code, its messages and the
 * files it left, so the counts proved in the first part return as file counts and sample counts.
 * Tests that need a known project write one with a single note before they start the tool.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <dirent.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/song.h"
#include "audio/support.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/progress_bar.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

using test::tempPath;

// Runs valcor on the headless device. The driver's own blocks are left to
// the in-process device tests, as for the other device tools.
test::ToolRun runValcor(const std::string& arguments, const std::string& environment = "") {
  // The extra text follows the first assignment given to env, so it has to be made of NAME=value
  // pairs, such as the PATH that hides ffmpeg.
  return test::runValcor(arguments, "env ASAN_OPTIONS=detect_leaks=0 " + environment);
}

TEST(RenderToolTest, FrameRates) {
  // The fraction is kept as written and not reduced: 29.97 becomes 2997/100 and 0.5 becomes 5/10.
  // Zero on either side, a sign, a missing denominator and a bare 1001 are refused.
  struct Case {
    const char* text;
    bool ok;
    int64_t numerator, denominator;
  } cases[] = {
      {"30", true, 30, 1},         {"60000/1001", true, 60000, 1001}, {"29.97", true, 2997, 100},
      {"24000/1001", true, 24000, 1001}, {"0", false, 0, 0},            {"30/0", false, 0, 0},
      {"-30", false, 0, 0},        {"1001", false, 0, 0},              {"abc", false, 0, 0},
      {"30/", false, 0, 0},        {"0.5", true, 5, 10},
  };
  for (const Case& c : cases) {
    FrameRate rate;
    EXPECT_EQ(parseFrameRate(c.text, rate), c.ok) << c.text;
    // A refused text promises nothing about the rate, so its fields are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(rate.numerator, c.numerator) << c.text;
    EXPECT_EQ(rate.denominator, c.denominator) << c.text;
  }
}

TEST(RenderToolTest, FrameTimesAreExactAtThirtyAndAtNtscRates) {
  FrameRate thirty{30, 1}, ntsc{60000, 1001};
  EXPECT_DOUBLE_EQ(frameTime(0, thirty, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(frameTime(1, thirty, 0.0), 1.0 / 30.0);
  // 90 frames at 30 fps are 3 s, and the start of 2 s is added to them.
  EXPECT_DOUBLE_EQ(frameTime(90, thirty, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(frameTime(1, ntsc, 0.0), 1001.0 / 60000.0);
  // One hour in: each time is computed on its own, so nothing has drifted.
  // Frame 215784 is the last one of the hour: 215784 x 1001 / 60000 s.
  EXPECT_DOUBLE_EQ(frameTime(215784, ntsc, 0.0), 215999784.0 / 60000.0);
  // Adds the rounded frame length 215784 times to show that the 1e-9 bound really tells the two
  // ways apart: the direct product stays within it and the running sum does not.
  double summed = 0.0;
  for (int64_t n = 0; n < 215784; ++n) summed += 1001.0 / 60000.0;
  EXPECT_LT(std::fabs(frameTime(215784, ntsc, 0.0) - 3599.9964), 1e-9);
  EXPECT_GT(std::fabs(summed - 3599.9964), 1e-9);  // what adding up would give
}

TEST(RenderToolTest, FrameCountsAndSoundLengths) {
  struct Case {
    double from, to;
    FrameRate rate;
    int64_t frames, sound;
  } cases[] = {
      {0.0, 2.0, {30, 1}, 60, 88200},
      {0.0, 0.5, {30, 1}, 15, 22050},
      {1.0, 1.01, {30, 1}, 1, 1470},              // a part of a frame is one frame
      {0.0, 3600.0, {60000, 1001}, 215785, 158760577},  // 215785 x 1001 / 60000 s x 44100, rounded
      {0.0, 1.0, {25, 1}, 25, 44100},
      {2.0, 2.0, {30, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t frames = frameCountFor(c.from, c.to, c.rate);
    EXPECT_EQ(frames, c.frames) << c.from << " ... " << c.to;
    EXPECT_EQ(soundFramesFor(frames, c.rate), c.sound) << c.from << " ... " << c.to;
  }
}

// The bar has 30 cells, so 15 of 30 fills 15. A total of zero must give 0% without a division, a
// count past the total stays at 100%, and an empty note leaves no trailing space. Hours appear in
// the clock only when needed: 3725 s is 1 h, 2 min and 5 s. Negative times show as zero.
TEST(ProgressBarTest, BarAndClockTexts) {
  EXPECT_EQ(ProgressBar::render("rendering", 15, 30, "2.0 fps"),
            "rendering [###############...............] 50% 2.0 fps");
  EXPECT_EQ(ProgressBar::render("x", 0, 0, ""), "x [..............................] 0%");
  EXPECT_EQ(ProgressBar::render("x", 31, 30, ""), "x [##############################] 100%");
  EXPECT_EQ(ProgressBar::clockText(0.4), "0:00");
  EXPECT_EQ(ProgressBar::clockText(61.0), "1:01");
  EXPECT_EQ(ProgressBar::clockText(3725.0), "1:02:05");
  EXPECT_EQ(ProgressBar::clockText(-5.0), "0:00");
}

// A sequencer with a one-note song.
std::string writeSongProject(const std::string& name) {
  startUp();
  SongWriter song;
  song.setName("tune");
  song.addInstrument(0, test::plainPatchBytes());
  int p = song.addPattern(16, 1);
  song.setNote(p, 0, 0, 69, 0, 127);
  song.setNoteOff(p, 0, 8);
  song.addPlacement(p, 0, 0);
  std::vector<uint8_t> bytes;
  // ASSERT macros need a function that returns void, so this helper can only record a failure and
  // carry on.
  EXPECT_TRUE(song.write(bytes));
  ProjectRecord root;
  root.set(4, ProjectValue::ofSong("tune", bytes));
  std::string path = tempPath(name);
  test::writeProjectFile(path, root);
  return path;
}

// No rate is given, so this also fixes the default of 30 fps: 0.5 s is 15 frames, numbered 0 to
// 14, and 15 x 1470 = 22050 samples per channel.
TEST(RenderToolTest, AShortRenderHasItsFramesAndExactlyItsSound) {
  std::string project = writeSongProject("render_song.vpb");
  std::string dir = tempPath("render_frames"), wav = tempPath("render.wav");
  test::ToolRun run =
      runValcor("render " + project + " --png " + dir + " --wav " + wav + " --to 0.5 --size 64x36 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> frames = test::filesIn(dir);
  // Has to stop the test on a mismatch, since front and back on an empty list are undefined.
  ASSERT_EQ(frames.size(), 15u);
  EXPECT_EQ(frames.front(), "frame000000.png");
  EXPECT_EQ(frames.back(), "frame000014.png");
  SF_INFO info;
  std::vector<short> samples = test::readWav(wav, info);
  EXPECT_EQ(info.frames, 22050);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  // The right length alone would also hold for silence, so at least one sample must differ from
  // zero.
  bool sound = false;
  for (short s : samples) sound |= s != 0;
  EXPECT_TRUE(sound);
}

TEST(RenderToolTest, TwoRendersAreByteIdentical) {
  std::string a = tempPath("same_a"), b = tempPath("same_b");
  for (const std::string& out : {a, b}) {
    test::ToolRun run =
        runValcor("render --png " + out + " --wav " + out + ".wav --from 1 --to 1.2 --size 96x54 --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  std::vector<std::string> frames = test::filesIn(a);
  ASSERT_EQ(frames.size(), 6u);
  // Comparing the names first makes sure that the loop below reads files present in both folders.
  ASSERT_EQ(test::filesIn(b), frames);
  for (const std::string& f : frames) EXPECT_EQ(test::readText(a + "/" + f), test::readText(b + "/" + f)) << f;
  std::string wavA = test::readText(a + ".wav");
  // 0.2 s is 6 frames or 8820 samples; with two channels of two bytes each, after a 44-byte
  // header, that makes 35324 bytes.
  EXPECT_EQ(wavA.size(), 44u + 8820u * 4u);
  EXPECT_EQ(wavA, test::readText(b + ".wav"));
}

// The sound of any span is that span of one render from 0: the spans of
// three chunks (starting inside notes and tails) join into the sound of one
// render, sample for sample, and sound alone gives the bytes a render with
// pictures gives.
TEST(RenderToolTest, TheSoundOfChunksJoinsIntoTheSoundOfOneRender) {
  std::string whole = tempPath("chunks_whole.wav");
  test::ToolRun run = runValcor("render --wav " + whole + " --to 2.5 --fps 24 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO info;
  std::vector<short> expected = test::readWav(whole, info);
  ASSERT_EQ(info.frames, 110250);
  int sounding = 0;
  // The last chunk starts at 1.625 s, which is frame 39 at 24 fps. A frame is 1837.5 samples, cut
  // to 1837 here, so the scan starts slightly early; the factor 2 is for the interleaved channels.
  for (size_t k = 2 * 39 * 1837; k < expected.size(); ++k) sounding += expected[k] != 0;
  ASSERT_GT(sounding, 1000);  // the last chunk starts inside the song
  struct Span {
    const char* from;
    const char* to;
  } spans[] = {{"0", "0.75"}, {"0.75", "1.625"}, {"1.625", "2.5"}};
  std::vector<short> joined;
  for (const Span& span : spans) {
    std::string part = tempPath(std::string("chunk_") + span.from + ".wav");
    run = runValcor("render --wav " + part + " --from " + span.from + " --to " + span.to + " --fps 24 --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<short> samples = test::readWav(part, info);
    joined.insert(joined.end(), samples.begin(), samples.end());
  }
  // Compared as a bool so that a mismatch does not print the sample vectors.
  EXPECT_TRUE(joined == expected);
  std::string withPictures = tempPath("chunks_pictures");
  run = runValcor("render --png " + withPictures + " --wav " + withPictures + ".wav --from 1.625 --to 1.75 --fps 24 "
                  "--size 32x18 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string alone = tempPath("chunks_alone.wav");
  run = runValcor("render --wav " + alone + " --from 1.625 --to 1.75 --fps 24 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::readText(alone), test::readText(withPictures + ".wav"));
}

// Both offline renderers of the sound play the song the same way.
TEST(RenderToolTest, SoundAloneEqualsValcorAudio) {
  // 0.6 s is exactly 18 frames, so rounding up to whole frames adds nothing and both tools should
  // write 26460 samples.
  std::string rendered = tempPath("alone_render.wav"), audio = tempPath("alone_audio.wav");
  test::ToolRun run = runValcor("render --wav " + rendered + " --to 0.6 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = runValcor("audio -o " + audio + " --seconds 0.6");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string bytes = test::readText(rendered);
  EXPECT_EQ(bytes.size(), 44u + 26460u * 4u);
  EXPECT_TRUE(bytes == test::readText(audio));
}

TEST(RenderToolTest, MakesAVideoWithSound) {
  std::string project = writeSongProject("render_video.vpb");
  std::string video = tempPath("render.mp4");
  test::ToolRun run = runValcor("render " + project + " -o " + video + " --to 0.4 --size 64x36 --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("rendered 12 frames at 64 x 36"), std::string::npos) << run.out;
  std::string bytes = test::readText(video);
  EXPECT_GT(bytes.size(), 1000u);
  // An MP4 file carries its type in a box with this tag, so finding it shows that a container was
  // written and not just some bytes.
  EXPECT_NE(bytes.find("ftyp"), std::string::npos);
  // The temporary sound file and the log are gone.
  EXPECT_TRUE(test::readText(video + ".wav").empty());
  EXPECT_TRUE(test::readText(video + ".log").empty());
}

TEST(RenderToolTest, ClearErrors) {
  std::string project = writeSongProject("render_errors.vpb");
  struct Case {
    std::string arguments, environment, message;
  } cases[] = {
      {"render " + project + " -o out.mp4 --to 1", "PATH=/nonexistent", "ffmpeg not found"},
      {"render " + project + " -o /nonexistent/folder/out.mp4 --to 1", "", "cannot write /nonexistent/folder/out.mp4"},
      {"render " + project + " --wav x.wav --from 2 --to 1", "", "invalid range: --to must be after --from"},
      {"render " + project + " --wav " + tempPath("x.wav"), "", "invalid range: the production ends at"},
      {"render " + project, "", "nothing to write"},
      {"render /nonexistent.vpb --wav " + tempPath("y.wav") + " --to 1", "", "cannot open /nonexistent.vpb"},
  };
  // Each case must end with exit code 1 and its own message on standard error; only a part of the
  // text is matched, so paths and times around it may vary.
  for (const Case& c : cases) {
    test::ToolRun run = runValcor(c.arguments, c.environment);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
  }
}

}  // namespace
}  // namespace valcor
