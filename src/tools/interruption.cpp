/*
 * Turns SIGINT, SIGHUP and SIGTERM into a flag that tools poll, and keeps the list of unfinished
 * files to delete. While a guard exists, the handler only stores the signal number. A tool that
 * sees it cleans up first and then calls endBySignal, which runs no destructors.
 */
#include "tools/interruption.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace valcor {

namespace {

volatile std::sig_atomic_t caught = 0;
constexpr int Caught[] = {SIGINT, SIGHUP, SIGTERM};
struct sigaction previous[3];

void note(int signal) { caught = signal; }

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action {};
  action.sa_handler = &note;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking write or wait returns, and the loop notices.
  for (int i = 0; i < 3; ++i) sigaction(Caught[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < 3; ++i) sigaction(Caught[i], &previous[i], nullptr);
}

bool InterruptGuard::interrupted() { return caught != 0; }

void InterruptGuard::endBySignal() {
  int signal = caught != 0 ? int(caught) : SIGTERM;
  // The default action has to be back before the raise, or note would just catch it again. _Exit
  // covers a raise that returns: 130 for SIGINT, which is 2.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

void PartialFiles::add(const std::string& path) {
  if (!path.empty()) paths.push_back(path);
}

void PartialFiles::keep(const std::string& path) { paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end()); }

void PartialFiles::removeAll() {
  for (const std::string& p : paths) std::remove(p.c_str());
  paths.clear();
}

}  // namespace valcor
