#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tool_run.h"
#include "tools/output_file.h"

namespace valcor::test {
namespace {

namespace fs = std::filesystem;

// A folder of its own per test, so that a temporary file left behind shows.
struct Folder {
  std::string path;
  explicit Folder(const std::string& name) : path(tempPath(name)) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
  }
};

// A device that refuses every write as a full disk does, made in the folder
// (as /dev/full is) so that a tool that removed it would remove only this
// copy; empty when this process may not make devices.
std::string privateFullDevice(const Folder& folder) {
  const std::string node = folder.path + "/full";
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return std::string();
  std::ofstream probe(node);
  if (!probe) {
    ::unlink(node.c_str());
    return std::string();
  }
  return node;
}

bool isCharacterDevice(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(OutputFile, ReplacesWholeKeepingPermissionsAndLinks) {
  Folder folder("output_file");
  const std::string file = folder.path + "/out.bin", link = folder.path + "/link.bin";
  std::string error;
  ASSERT_TRUE(writeOutputFile(file, "first", 5, error)) << error;
  EXPECT_EQ(readText(file), "first");
  ::chmod(file.c_str(), 0640);
  fs::create_symlink("out.bin", link);
  ASSERT_TRUE(writeOutputFile(link, "second", 6, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readText(file), "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.bin", "link.bin"}));
}

TEST(OutputFile, AFailureLeavesWhatWasThere) {
  Folder folder("output_file_failures");
  const std::string kept = folder.path + "/kept.bin";
  std::ofstream(kept) << "precious";
  const struct {
    std::string path, reason;
  } cases[] = {
      {folder.path + "/missing/out.bin", "No such file or directory"},
      {folder.path, "Is a directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(writeOutputFile(c.path, "x", 1, error)) << c.path;
    EXPECT_EQ(error, "cannot write " + c.path + ": " + c.reason);
  }
  // Discarded before the commit: the old file stays, the temporary one goes.
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(kept, error)) << error;
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(readText(kept), "precious");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"kept.bin"}));
}

// Every tool that writes a file, to a path that cannot take it: a full
// device (which stays), and an existing file with the file-size limit below
// what the tool writes (which keeps its bytes). No temporary file remains.
TEST(OutputFile, ToolsThatFailToWriteDestroyNothing) {
  const std::string step = std::string(VALCOR_EXAMPLES) + "/tutorial/step3_scene.valcor";
  const std::string commands[] = {
      "frame SRC --time 0 --size 64x36 -o OUT",
      "scene SRC --op scene --size 64x36 -o OUT",
      "gfx-check --width 64 --height 64 --frames 1 -o OUT",
      "bitmap SRC --op marble -o OUT",
      "mesh SRC --op ball -o OUT",
      "audio SRC --seconds 0.1 -o OUT",
      "compile SRC -o OUT",
      "decompile -o OUT",
      "render SRC --to 0.1 --fps 10 --size 64x36 --wav OUT --quiet",
  };
  Folder folder("output_file_tools");
  const std::string device = privateFullDevice(folder);
  const std::string kept = folder.path + "/kept.out";
  for (std::string command : commands) {
    if (size_t at = command.find("SRC"); at != std::string::npos) command.replace(at, 3, step);
    const size_t out = command.find("OUT");
    const std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0";
    if (!device.empty()) {
      std::string toDevice = command;
      toDevice.replace(out, 3, device);
      ToolRun r = runValcor(toDevice, environment);
      EXPECT_EQ(r.exitCode, 1) << toDevice << "\n" << r.err;
      EXPECT_NE(r.err.find("cannot write " + device), std::string::npos) << toDevice << "\n" << r.err;
      EXPECT_TRUE(isCharacterDevice(device)) << toDevice;
    }
    std::ofstream(kept) << "precious";
    std::string toFile = command;
    toFile.replace(out, 3, kept);
    ToolRun r = runValcor(toFile, "prlimit --fsize=512 " + environment);
    EXPECT_EQ(r.exitCode, 1) << toFile << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write " + kept), std::string::npos) << toFile << "\n" << r.err;
    EXPECT_EQ(readText(kept), "precious") << toFile;
    std::set<std::string> expected{"kept.out"};
    if (!device.empty()) expected.insert("full");
    EXPECT_EQ(folder.entries(), expected) << toFile;
  }
}

}  // namespace
}  // namespace valcor::test
