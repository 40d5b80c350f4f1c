// Interruptions of tools that write files: Ctrl-C, a hang-up or a terminate
// request is noted, the tool stops at its next step, removes what it had
// not finished and ends by the same signal, so that shells and schedulers
// see the interruption.
#pragma once

#include <string>
#include <vector>

namespace valcor {

class InterruptGuard {
 public:
  // Catches SIGINT, SIGHUP and SIGTERM until destroyed.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool interrupted();
  // Ends the process by the signal that arrived (the caller cleaned up).
  [[noreturn]] static void endBySignal();
};

// Files a run is making: every one not kept is removed when the run ends.
class PartialFiles {
 public:
  PartialFiles() = default;
  PartialFiles(const PartialFiles&) = delete;
  PartialFiles& operator=(const PartialFiles&) = delete;
  ~PartialFiles() { removeAll(); }
  void add(const std::string& path);
  void keep(const std::string& path);
  void removeAll();

 private:
  std::vector<std::string> paths;
};

}  // namespace valcor
