#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

extern char** environ;

namespace valcor {
namespace {

using test::tempPath;

test::ToolRun runValcor(const std::string& arguments) {
  return test::runValcor(arguments, "env ASAN_OPTIONS=detect_leaks=0");
}

// What a shell command prints (stderr dropped).
std::string commandOutput(const std::string& command) {
  std::string out = tempPath("command.out");
  int status = std::system((command + " >" + out + " 2>/dev/null").c_str());
  EXPECT_EQ(status, 0) << command;
  std::string text = test::readText(out);
  std::remove(out.c_str());
  return text;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The files beside `path` whose names begin with its name (its side files).
std::vector<std::string> filesStartingWith(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(name, 0) == 0) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

// Three chunks of the built-in production, each a video with its sound,
// joined: the WAV parts give the bytes of one render's WAV, and the videos
// join without new encoding into one of the exact frame count and length
// with the one sound stream of the whole-span WAV.
TEST(JoinTool, ThreeChunksJoinIntoOneRender) {
  const std::string size = " --size 64x36 --quiet";
  std::string whole = tempPath("join_whole.wav");
  test::ToolRun run = runValcor("render --wav " + whole + " --to 1.2" + size);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string videos, sounds, partFrames;
  for (int k = 1; k <= 3; ++k) {
    std::string part = tempPath("join_part" + std::to_string(k));
    run = runValcor("render -o " + part + ".mp4 --wav " + part + ".wav --to 1.2 --chunk " + std::to_string(k) +
                    "/3" + size);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    videos += " " + part + ".mp4";
    sounds += " " + part + ".wav";
    // Every part starts with a key frame, so it can be joined as it is.
    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -show_entries frame=key_frame -read_intervals "
                            "%+#1 -of default=nw=1:nk=1 " + part + ".mp4"),
              "1\n");
    partFrames += commandOutput("ffmpeg -v error -i " + part + ".mp4 -map 0:v -f framemd5 - | grep -v '^#'");
  }
  std::string joinedWav = tempPath("join_joined.wav");
  run = runValcor("join -o " + joinedWav + sounds);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string expected = test::readText(whole);
  EXPECT_EQ(expected.size(), 44u + 52920u * 4u);
  EXPECT_TRUE(test::readText(joinedWav) == expected);

  std::string video = tempPath("join_joined.mp4");
  run = runValcor("join -o " + video + videos + " --wav " + whole);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(commandOutput("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames,duration "
                          "-of csv=p=0 " + video),
            "video,1.200000,36\naudio,1.200000,52\n");
  // The pictures are the parts' own, not encoded again.
  std::string joinedFrames = commandOutput("ffmpeg -v error -i " + video + " -map 0:v -f framemd5 - | grep -v '^#'");
  auto checksums = [](const std::string& lines) {
    std::string sums;
    size_t begin = 0;
    while (begin < lines.size()) {
      size_t end = lines.find('\n', begin);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(begin, end - begin);
      sums += line.substr(line.rfind(',') + 1) + "\n";
      begin = end + 1;
    }
    return sums;
  };
  EXPECT_EQ(checksums(joinedFrames), checksums(partFrames));
  for (const char* side : {".log", ".parts.txt"}) EXPECT_FALSE(exists(video + side)) << side;
}

// The script runs the chunks under GNU parallel and joins them: the video
// has every frame, its length and one sound stream, and its parts are gone.
TEST(RenderParallel, RendersInChunksAndJoins) {
  std::string video = tempPath("parallel.mp4");
  std::string command = std::string("env ASAN_OPTIONS=detect_leaks=0 ") + VALCOR_SOURCE_DIR +
                        "/scripts/render-parallel --valcor " + VALCOR_EXECUTABLE + " -o " + video +
                        " --chunks 3 --jobs 2 --threads 1 --to 0.5 --fps 24 --size 32x18";
  commandOutput(command);
  EXPECT_EQ(commandOutput("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames,duration "
                          "-of csv=p=0 " + video),
            "video,0.500000,12\naudio,0.500000,22\n");
  EXPECT_FALSE(exists(video + ".parts"));
}

TEST(JoinTool, ClearErrors) {
  std::string wav = tempPath("join_errors.wav");
  ASSERT_EQ(runValcor("render --wav " + wav + " --to 0.1 --quiet").exitCode, 0);
  std::string notWav = tempPath("join_not_wav.wav");
  test::writeBytes(notWav, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  std::string out = tempPath("join_errors_out.wav");
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"-o " + out + " /nonexistent/part.wav", "cannot read /nonexistent/part.wav"},
      {"-o " + wav + " " + wav, "is one of the parts"},
      {"-o " + out + " " + wav + " " + notWav, "cannot read " + notWav},
      {"-o " + out + " " + wav + " --wav " + wav, "--wav is for videos"},
      {"-o /nonexistent/folder/out.mp4 " + wav, "cannot write /nonexistent/folder/out.mp4"},
  };
  for (const Case& c : cases) {
    test::ToolRun run = runValcor("join " + c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(exists(out)) << c.arguments;
  }
}

// A render stopped by a signal removes its unfinished video, the temporary
// sound and the log, and ends by the same signal.
TEST(RenderInterruption, RemovesTheUnfinishedFiles) {
  struct Case {
    int signal;
    bool waitForPictures;  // else the signal may come while the sound renders
    bool ownWav;
  } cases[] = {{SIGINT, true, false}, {SIGTERM, false, true}};
  for (const Case& c : cases) {
    std::string video = tempPath("interrupted_" + std::to_string(c.signal) + ".mp4");
    std::string wav = c.ownWav ? video + ".own.wav" : video + ".wav";
    std::vector<std::string> args = {VALCOR_EXECUTABLE, "render", "-o", video, "--size", "16x16", "--quiet"};
    if (c.ownWav) args.insert(args.end(), {"--wav", wav});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 2000 && c.waitForPictures && !exists(video + ".log"); ++i) usleep(5000);
    usleep(c.waitForPictures ? 300000 : 150000);
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_FALSE(exists(wav));
    EXPECT_EQ(filesStartingWith(video), std::vector<std::string>{});
  }
}

// An encoder that fails, in a render or a join: the partial video and the
// temporary sound go, and the log stays under a name that says the run
// failed, named in the message. A video that was at the path before is left
// as it was.
TEST(VideoFailure, KeepsOnlyTheLogUnderAFailedName) {
  std::string bin = tempPath("failing_bin");
  mkdir(bin.c_str(), 0755);
  {
    std::ofstream script(bin + "/ffmpeg");
    script << "#!/bin/sh\nfor a; do last=$a; done\nprintf partial > \"$last\"\necho 'encoder refuses' >&2\nexit 1\n";
    std::ofstream probe(bin + "/ffprobe");
    probe << "#!/bin/sh\necho 1.0\n";
  }
  chmod((bin + "/ffmpeg").c_str(), 0755);
  chmod((bin + "/ffprobe").c_str(), 0755);
  std::string part = tempPath("failing_part.mp4");
  std::ofstream(part) << "a part";
  const struct {
    const char* name;
    std::string command, message;
  } cases[] = {
      {"failing", "render --to 0.2 --size 16x16 --quiet -o ", "ffmpeg could not make "},
      {"failing_join", "join " + part + " " + part + " -o ", "ffmpeg could not join the parts into "},
  };
  for (const auto& c : cases) {
    for (bool existed : {false, true}) {
      std::string video = tempPath(std::string(c.name) + (existed ? "_over.mp4" : ".mp4"));
      if (existed) std::ofstream(video) << "the video of an earlier run";
      test::ToolRun run =
          test::runValcor(c.command + video, "env ASAN_OPTIONS=detect_leaks=0 PATH=" + bin + ":/usr/bin:/bin");
      EXPECT_EQ(run.exitCode, 1) << c.command;
      EXPECT_NE(run.err.find(c.message + video + ": encoder refuses (log in " + video + ".failed.log)"),
                std::string::npos)
          << run.err;
      const std::string name = video.substr(video.rfind('/') + 1);
      std::vector<std::string> left = {name + ".failed.log"};
      if (existed) left.insert(left.begin(), name);
      std::vector<std::string> found = filesStartingWith(video);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, left) << c.command;
      // Nor is the encoder's temporary file left beside it.
      EXPECT_EQ(filesStartingWith(video.substr(0, video.rfind('/') + 1) + "." + name), std::vector<std::string>{});
      if (existed) {
        EXPECT_EQ(test::readText(video), "the video of an earlier run");
      }
      EXPECT_EQ(test::readText(video + ".failed.log"), "encoder refuses\n");
      std::remove((video + ".failed.log").c_str());
      std::remove(video.c_str());
    }
  }
  std::remove(part.c_str());
}

}  // namespace
}  // namespace valcor
