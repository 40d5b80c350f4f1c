// Live reload of a project source while it plays: when a file the project
// was compiled from changes, compile again, rebuild the graph and bring it to
// the current time; when the new source has errors, keep the graph that is
// playing and report them. The player calls poll() once per frame: a poll
// looks at the files' status (modification time, size, inode), and compiles
// only when one of them differs from what the last compile saw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "author/compiler.h"

namespace valcor {

struct ReloadOutcome {
  // A new graph was loaded (and evaluated at the time given).
  bool reloaded = false;
  // The sources changed but did not compile or load; the old graph stays.
  bool failed = false;
  // The sources changed and compiled to the block that plays already (a
  // save without a change, or an error undone): nothing was reloaded.
  bool unchanged = false;
  // The compiler's or loader's messages for the terminal; `line` is the
  // first error for a one-line notice over the picture.
  std::string message;
  std::string line;
};

// Puts a compiled block in place of what plays and brings it to `time`;
// false with a one-line reason when the block is refused. The player passes
// one that loads its production and generates the content.
using BlockLoader = std::function<bool(const std::vector<uint8_t>& block, float time, std::string& error)>;

// The loader used without one: the global graph (loadProject), evaluated at
// time 0 as at start-up and then at `time`.
bool loadAndEvaluate(const std::vector<uint8_t>& block, float time, std::string& error);

class ProjectReloader {
 public:
  explicit ProjectReloader(std::string sourcePath, BlockLoader loader = loadAndEvaluate);

  // Compiles and loads the source and evaluates the graph at `time`.
  ReloadOutcome start(float time);
  // Reloads when a watched file changed since the last attempt (or when
  // forced); otherwise does nothing.
  ReloadOutcome poll(float time, bool force = false);
  // True when a file of the last compile (one it could not read too) was
  // written, replaced, created or removed since.
  bool sourcesChanged() const;

  const std::vector<uint8_t>& block() const { return goodBlock; }
  const std::vector<std::string>& files() const { return watched; }
  // Times the graph was rebuilt, the first load included.
  int32_t loads() const { return loadCount; }
  // Times the source was compiled, the first included.
  int32_t compiles() const { return compileCount; }

 private:
  // What a file's status says about its content; equal stamps are taken as
  // equal content.
  struct FileStamp {
    bool exists = false;
    int64_t modified = 0;  // nanoseconds
    int64_t size = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const std::string& file);

  ReloadOutcome attempt(float time);
  void remember(const std::vector<std::string>& files, const std::vector<FileStamp>& before);

  std::string path;
  BlockLoader load;
  std::vector<uint8_t> goodBlock;
  std::vector<std::string> watched;
  std::vector<FileStamp> stamps;
  int32_t loadCount = 0;
  int32_t compileCount = 0;
};

}  // namespace valcor
