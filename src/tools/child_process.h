// Running helper programs (ffmpeg) without a shell: the program found on
// PATH, its arguments as they stand, its output into a log file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace valcor {

// The program found on PATH, or empty.
std::string findOnPath(const std::string& program);

// The folder a file would be written into is there and writable.
bool canWriteFile(const std::string& path);

// The last non-empty line of a log, for an error message.
std::string lastLine(const std::string& path);

// Starts args[0] (a path) with args, stdout and stderr into `log`. With
// `input` non-null the child reads a pipe whose writing end is returned
// there; otherwise it reads nothing. False with a reason.
bool spawnLogged(const std::vector<std::string>& args, const std::string& log, int* input, pid_t& pid,
                 std::string& error);

// Waits for the child: true when it ended with code 0.
bool waitSucceeded(pid_t pid);

}  // namespace valcor
