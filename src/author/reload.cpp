#include "author/reload.h"

#include <sys/stat.h>

#include <map>

#include "ops/budget.h"
#include "ops/loader.h"
#include "ops/operator.h"

namespace valcor {

bool loadAndEvaluate(const std::vector<uint8_t>& block, float time, std::string& error) {
  LoadResult loaded = loadProject(block.data(), block.size());
  if (!loaded.ok) {
    error = loaded.error;
    return false;
  }
  if (Operator* root = rootOperator()) {
    // The graph starts at time 0 as at start-up, then jumps to where the
    // player is, so the production carries on from the same moment.
    root->evaluate(nullptr, 0.0f, nullptr, nullptr);
    root->evaluate(nullptr, time, nullptr, nullptr);
  }
  return true;
}

ProjectReloader::ProjectReloader(std::string sourcePath, BlockLoader loader)
    : path(std::move(sourcePath)), load(std::move(loader)) {}

ProjectReloader::FileStamp ProjectReloader::stampOf(const std::string& file) {
  FileStamp stamp;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return stamp;
  stamp.exists = true;
  stamp.modified = int64_t(status.st_mtim.tv_sec) * 1000000000 + int64_t(status.st_mtim.tv_nsec);
  stamp.size = int64_t(status.st_size);
  stamp.inode = uint64_t(status.st_ino);
  stamp.device = uint64_t(status.st_dev);
  return stamp;
}

void ProjectReloader::remember(const std::vector<std::string>& files, const std::vector<FileStamp>& before) {
  std::vector<std::string> previous = std::move(watched);
  watched = files.empty() ? std::vector<std::string>{path} : files;
  stamps.clear();
  for (const std::string& f : watched) {
    // A file watched before keeps the status it had before the compile read
    // it: a save while compiling is then seen by the next poll.
    size_t known = 0;
    while (known < previous.size() && previous[known] != f) ++known;
    stamps.push_back(known < previous.size() ? before[known] : stampOf(f));
  }
}

bool ProjectReloader::sourcesChanged() const {
  for (size_t i = 0; i < watched.size(); ++i)
    if (!(stampOf(watched[i]) == stamps[i])) return true;
  return false;
}

ReloadOutcome ProjectReloader::start(float time) { return attempt(time); }

ReloadOutcome ProjectReloader::poll(float time, bool force) {
  if (!force && !sourcesChanged()) return ReloadOutcome{};
  return attempt(time);
}

ReloadOutcome ProjectReloader::attempt(float time) {
  ReloadOutcome outcome;
  if (watched.empty()) watched.push_back(path);
  std::vector<FileStamp> before;
  for (const std::string& f : watched) before.push_back(stampOf(f));
  CompileResult result = compileSourceFile(path);
  ++compileCount;
  // Watch what this compile read, so that fixing an include is seen too.
  remember(result.files, before);
  // The player shows the errors; the warnings are counted, check lists them.
  outcome.message = result.diagnostics.errorsAndWarningCount(path);
  if (!result.ok) {
    outcome.failed = true;
    for (const Diagnostic& d : result.diagnostics.all())
      if (d.severity == Severity::Error) {
        outcome.line = result.diagnostics.format(d);
        break;
      }
    return outcome;
  }
  if (loadCount > 0 && result.block == goodBlock) {
    // Nothing to rebuild: what plays is what the sources say.
    outcome.unchanged = true;
    return outcome;
  }
  std::string error;
  if (!load(result.block, time, error)) {
    // The new block was refused after what played was let go of: bring the
    // last good one back.
    outcome.failed = true;
    outcome.line = path + ": " + error;
    outcome.message += outcome.line + "\n";
    std::string again;
    if (!goodBlock.empty()) load(goodBlock, time, again);
    return outcome;
  }
  goodBlock = result.block;
  std::map<int32_t, std::string> names;
  for (const auto& [name, id] : result.operatorIds) names[id] = name;
  setOperatorSourceNames(std::move(names));
  ++loadCount;
  outcome.reloaded = true;
  return outcome;
}

}  // namespace valcor
