/*
 * Finds, starts and awaits helper programs. A caller looks a program up with findOnPath, starts it
 * with spawnLogged, feeds it through the returned pipe if it asked for one, and ends with
 * waitSucceeded; lastLine then gives the reason from the log.
 */
#include "tools/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace valcor {

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string dirs = path;
  size_t begin = 0;
  // The bound includes the size so that a trailing colon counts as an empty entry: "/bin:" tries
  // /bin, then the current folder at position 5.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the current folder.
    std::string dir = end > begin ? dirs.substr(begin, end - begin) : std::string(".");
    std::string candidate = dir;
    candidate.append("/").append(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

bool canWriteFile(const std::string& path) {
  if (path.empty()) return false;
  size_t slash = path.rfind('/');
  // A slash at position 0 would leave an empty folder name, so the root is named outright.
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) && access(path.c_str(), W_OK) == 0;
  return access(dir.c_str(), W_OK) == 0;
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

bool spawnLogged(const std::vector<std::string>& args, const std::string& log, int* input, pid_t& pid,
                 std::string& error) {
  const std::string name = args.empty() ? std::string("a program") : args[0];
  int pipeEnds[2] = {-1, -1};
  // Close-on-exec keeps the writing end out of other children; a stray copy there would stop the
  // reader from ever seeing the end of its input.
  if (input != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = "cannot start " + name + ": " + std::strerror(errno);
    return false;
  }
  auto closePipe = [&] {
    for (int& fd : pipeEnds)
      if (fd >= 0) ::close(fd), fd = -1;
  };
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) {
    closePipe();
    error = "cannot write " + log + ": " + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, logFd, 1);
  // Both streams share one file offset through logFd, so their output follows on instead of
  // overwriting.
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  // argv needs writable strings that last until the spawn returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Does no PATH search, and returns the error number instead of setting errno.
  int spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(logFd);
  if (input != nullptr) {
    ::close(pipeEnds[0]);
    pipeEnds[0] = -1;
  }
  if (spawned != 0) {
    closePipe();
    pid = -1;
    error = "cannot start " + name + ": " + std::strerror(spawned);
    return false;
  }
  // The caller now owns this end and must close it before waiting, or a child that reads to the
  // end never finishes.
  if (input != nullptr) *input = pipeEnds[1];
  return true;
}

bool waitSucceeded(pid_t pid) {
  // waitpid takes 0 and negative values as groups of children, so the -1 of a failed start must
  // stop here.
  if (pid <= 0) return false;
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace valcor
