// `valcor play SRC --watch`: the production follows its source while it
// plays. Each frame the main loop polls the reloader (which looks at the
// files' status only); when a file of the project was saved, the source is
// compiled again and the graph rebuilt, and the loop carries on at the time
// it had reached. An error goes to the terminal and stays as one line over
// the picture until a save mends it; the last good project keeps playing.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "shell/main_loop.h"

namespace valcor {

class Production;
class ProjectReloader;

class LiveReload : public FrameWatcher {
 public:
  // Messages (errors, warnings, what was reloaded) go to `terminal`.
  LiveReload(std::string sourcePath, std::ostream& terminal);
  ~LiveReload() override;

  // The first compile, before any window: the block to play, or false. The
  // compiler's messages (warnings too) go to `messages`.
  bool compile(std::vector<uint8_t>& block, std::ostream& messages);

  // From now on a save reloads into `production`, which plays the block
  // compile() gave; `generate` makes the content of a newly loaded graph
  // (the player's loading frames, the window title).
  void attach(Production& production, std::function<void(Production&)> generate);

  bool poll(float time) override;
  const std::string& notice() const override { return line; }

 private:
  bool loadBlock(const std::vector<uint8_t>& block, std::string& error);

  std::string source;
  std::ostream& terminal;
  std::unique_ptr<ProjectReloader> reloader;
  Production* production = nullptr;
  std::function<void(Production&)> generate;
  std::vector<uint8_t> firstBlock;
  // The graph was rebuilt during this poll (the new one, or the last good
  // one brought back after a refusal).
  bool replaced = false;
  std::string line;
};

}  // namespace valcor
