#include "shell/live_reload.h"

#include <cstdio>
#include <ostream>

#include "audio/synthesizer.h"
#include "author/reload.h"
#include "tools/production.h"

namespace valcor {

LiveReload::LiveReload(std::string sourcePath, std::ostream& out)
    : source(std::move(sourcePath)),
      terminal(out),
      reloader(std::make_unique<ProjectReloader>(
          source, [this](const std::vector<uint8_t>& block, float, std::string& error) {
            return loadBlock(block, error);
          })) {}

LiveReload::~LiveReload() = default;

bool LiveReload::loadBlock(const std::vector<uint8_t>& block, std::string& error) {
  if (production == nullptr) {
    // The first compile: the player loads the block itself once its device
    // is open.
    firstBlock = block;
    return true;
  }
  replaced = true;
  // The song that plays belongs to the graph about to go: the sound stops
  // here and starts again, with the new song, where the loop carries on.
  if (programSynthesizerExists()) programSynthesizer().stop();
  std::vector<std::string> warnings;
  bool loaded = production->load(block.data(), block.size(), error, warnings);
  for (const std::string& w : warnings) terminal << "valcor: warning: " << source << ": " << w << "\n";
  if (!loaded) return false;
  if (generate) generate(*production);
  return true;
}

bool LiveReload::compile(std::vector<uint8_t>& block, std::ostream& messages) {
  ReloadOutcome first = reloader->start(0.0f);
  messages << first.message;
  if (!first.reloaded) return false;
  block = std::move(firstBlock);
  firstBlock.clear();
  return true;
}

void LiveReload::attach(Production& p, std::function<void(Production&)> g) {
  production = &p;
  generate = std::move(g);
}

bool LiveReload::poll(float time) {
  replaced = false;
  ReloadOutcome outcome = reloader->poll(time);
  terminal << outcome.message;
  if (outcome.failed) {
    line = outcome.line;
  } else if (outcome.reloaded || outcome.unchanged) {
    line.clear();
    if (outcome.reloaded) {
      char at[32];
      std::snprintf(at, sizeof(at), "%.2f", double(time));
      terminal << "valcor: reloaded " << source << " at " << at << " s\n";
    }
  }
  terminal.flush();
  return replaced;
}

}  // namespace valcor
