#include "author/reload.h"

#include <fstream>
#include <iterator>

#include "ops/loader.h"
#include "ops/operator.h"

namespace valcor {

namespace {
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("\x01missing");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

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

void ProjectReloader::remember(const std::vector<std::string>& files) {
  watched = files.empty() ? std::vector<std::string>{path} : files;
  contents.clear();
  for (const std::string& f : watched) contents.push_back(contentOf(f));
}

bool ProjectReloader::sourcesChanged() const {
  for (size_t i = 0; i < watched.size(); ++i)
    if (contentOf(watched[i]) != contents[i]) return true;
  return false;
}

ReloadOutcome ProjectReloader::start(float time) { return attempt(time); }

ReloadOutcome ProjectReloader::poll(float time, bool force) {
  if (!force && !sourcesChanged()) return ReloadOutcome{};
  return attempt(time);
}

ReloadOutcome ProjectReloader::attempt(float time) {
  ReloadOutcome outcome;
  CompileResult result = compileSourceFile(path);
  // Watch what this compile read, so that fixing an include is seen too.
  remember(result.files);
  outcome.message = result.diagnostics.format();
  if (!result.ok) {
    outcome.failed = true;
    for (const Diagnostic& d : result.diagnostics.all())
      if (d.severity == Severity::Error) {
        outcome.line = result.diagnostics.format(d);
        break;
      }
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
  ++loadCount;
  outcome.reloaded = true;
  return outcome;
}

}  // namespace valcor
