// SIGTERM and SIGINT: a request the player honours at its next check, and
// an end within the grace period (or at a second signal) when it does not.
// Each case runs in a child process that busy-waits like a frame that never
// finishes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "shell/stop_signals.h"

namespace valcor {
namespace {

struct StopCase {
  const char* what;
  int signal;
  int count;    // times the signal is raised
  bool checks;  // the child honours the request (exits 0 when it sees it)
  int endedBy;  // the signal that ends the child, 0 for a normal exit
};

void runChild(const StopCase& c) {
  installStopSignals(1);
  if (stopRequested()) _exit(3);
  for (int i = 0; i < c.count; ++i) raise(c.signal);
  if (c.checks) _exit(stopSignal() == c.signal ? 0 : 4);
  for (;;) {
  }
}

TEST(StopSignals, TheProgramEndsPromptlyWhateverItIsDoing) {
  const StopCase cases[] = {
      {"honoured at the next check", SIGTERM, 1, true, 0},
      {"an interrupt is honoured the same way", SIGINT, 1, true, 0},
      {"a busy program ends after the grace period", SIGTERM, 1, false, SIGTERM},
      {"an interrupt ends a busy program the same way", SIGINT, 1, false, SIGINT},
      {"a second signal ends it at once", SIGTERM, 2, false, SIGTERM},
  };
  for (const StopCase& c : cases) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) runChild(c);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << c.what << ": still running after 10 s";
      continue;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.endedBy == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << c.what << ": status " << status;
      // The grace is 1 s; a second signal needs none.
      EXPECT_LT(seconds, c.count > 1 ? 0.9 : 5.0) << c.what;
    }
  }
}

}  // namespace
}  // namespace valcor
