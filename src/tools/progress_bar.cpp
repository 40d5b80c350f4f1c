/*
 * Shows progress as one terminal line that is rewritten in place. update limits how often it draws
 * and takes its text from render, which keeps no state; finish ends the line, at the latest from
 * the destructor.
 */
#include "tools/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cmath>


namespace valcor {

namespace {
constexpr int32_t BarCells = 30;
}

ProgressBar::ProgressBar(std::string text, FILE* out)
    : label(std::move(text)), stream(out), terminal(out != nullptr && isatty(fileno(out)) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

std::string ProgressBar::render(const std::string& label, int64_t done, int64_t total, const std::string& detail) {
  // 7 of 12 gives 0.583, which is 17 filled cells and 58%. Rounding down keeps 100% for the real
  // end, and a total of 0 shows an empty bar.
  double fraction = total > 0 ? double(done) / double(total) : 0.0;
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  int32_t filled = int32_t(std::floor(fraction * BarCells));
  std::string bar = label + " [" + std::string(size_t(filled), '#') + std::string(size_t(BarCells - filled), '.') +
                    "] " + std::to_string(int32_t(std::floor(fraction * 100.0))) + "%";
  if (!detail.empty()) bar += " " + detail;
  return bar;
}

std::string ProgressBar::clockText(double seconds) {
  // Written as a negation so that NaN counts as 0 too. 3725 seconds become 1:02:05.
  if (!(seconds > 0.0)) seconds = 0.0;
  int64_t s = int64_t(std::llround(seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                  (long long)(s % 60));
  else
    std::snprintf(text, sizeof(text), "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
  return text;
}

void ProgressBar::update(int64_t done, int64_t total, const std::string& detail) {
  if (!terminal) return;
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  // The final state is exempt from the limit; otherwise the bar could stop short of 100%.
  if (done < total && now - lastDrawMs < 100) return;
  lastDrawMs = now;
  // Clear to the end of the line: the detail may get shorter.
  std::fprintf(stream, "\r%s\033[K", render(label, done, total, detail).c_str());
  std::fflush(stream);
  drawn = true;
}

void ProgressBar::finish() {
  // Resetting `drawn` below means that the destructor adds no second newline after an explicit
  // finish.
  if (!drawn) return;
  std::fputc('\n', stream);
  std::fflush(stream);
  drawn = false;
}

}  // namespace valcor
