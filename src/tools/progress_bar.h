// A one-line progress bar on stderr, redrawn in place; silent when stderr is
// not a terminal, so that logs and pipes get no control characters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace valcor {

class ProgressBar {
 public:
  // `label` leads the line ("generating", "rendering").
  explicit ProgressBar(std::string label, FILE* stream = stderr);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws at most every 100 ms (and always at done == total); `detail`
  // follows the bar ("12.5 fps, 0:41 left").
  void update(int64_t done, int64_t total, const std::string& detail = "");
  // Ends the line.
  void finish();

  // The bar's text for a state, 30 cells wide: "label [#####.....] 50% detail".
  static std::string render(const std::string& label, int64_t done, int64_t total, const std::string& detail);
  // "m:ss", or "h:mm:ss" from one hour on.
  static std::string clockText(double seconds);

 private:
  std::string label;
  FILE* stream;
  bool terminal;
  bool drawn = false;
  int64_t lastDrawMs = -1000;
};

}  // namespace valcor
