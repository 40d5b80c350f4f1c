// Running the valcor program from tests and keeping its output.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ops/writer.h"

namespace valcor::test {

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path in the test's temporary folder, unique to this process.
inline std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// Runs `valcor ARGUMENTS`, with an optional environment prefix such as
// "env -u DISPLAY", and returns its exit code, stdout and stderr.
inline ToolRun runValcor(const std::string& arguments, const std::string& environment = "") {
  std::string out = tempPath("valcor.out"), err = tempPath("valcor.err");
  std::string command = environment + (environment.empty() ? "" : " ") + VALCOR_EXECUTABLE + " " + arguments + " >" +
                        out + " 2>" + err;
  int status = std::system(command.c_str());
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// The names in a folder, sorted, without the dot entries.
inline std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the project of a root record to path; fails the test on a writer error.
inline void writeProjectFile(const std::string& path, const ProjectRecord& root) {
  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  writeBytes(path, block);
}

// Every sample of a WAV file, interleaved; `info` describes it.
inline std::vector<short> readWav(const std::string& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

}  // namespace valcor::test
