// Output files written whole or not at all, for every tool that writes one
// (pictures, sound, meshes, blocks, sources).
#pragma once

#include <cstdio>
#include <string>

namespace valcor {

// The bytes go to a temporary file in the folder of the path, which is
// renamed over the path once all of them are written; a failure removes only
// that temporary file, so whatever the path named before is left as it was.
// A path that names something other than a regular file (a device such as
// /dev/null or /dev/stdout, a FIFO) cannot be replaced by renaming: it is
// written in place and never removed. A symbolic link to a file keeps
// pointing at it: the file it names is the one replaced, with its permissions.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with "cannot write PATH: reason" when it cannot be started. The
  // temporary file's name ends in the suffix, for writers that choose their
  // format by the name's extension.
  bool open(const std::string& path, std::string& error, const std::string& suffix = std::string());
  // Where the bytes go until commit: the temporary file, or the path itself
  // when it is written in place.
  const std::string& writtenPath() const { return temporary.empty() ? target : temporary; }
  bool inPlace() const { return temporary.empty(); }
  // The open file, buffered; null before open and after commit.
  FILE* stream() const { return file; }
  // Flushes and closes the file and moves it into place; false with the
  // reason (the temporary file is removed).
  bool commit(std::string& error);
  // Closes the file and removes the temporary one, if any.
  void discard();

 private:
  std::string path;       // as the caller named it, for messages
  std::string target;     // what the rename replaces
  std::string temporary;  // empty when writing in place
  FILE* file = nullptr;
};

// ".mp4" of "out/piece.mp4"; empty for a name without one.
std::string extensionOf(const std::string& path);

// Writes the bytes to path through an OutputFile; false with the reason.
bool writeOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace valcor
