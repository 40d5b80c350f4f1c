/*
 * Writes a file under a temporary name and renames it into place once complete. open chooses
 * between a new temporary file and, for devices and FIFOs, the path itself; the caller then writes
 * to stream() or to writtenPath(). commit flushes, closes and renames, while discard drops an
 * unfinished file. An empty temporary name means there is nothing to rename or unlink, so the
 * steps keep it in line with what they created.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace valcor {

namespace {

std::string failure(const std::string& path, int code) { return "cannot write " + path + ": " + std::strerror(code); }

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside target, hidden and named after it; -1 with errno set.
int createTemporary(const std::string& target, const std::string& suffix, std::string& name) {
  std::random_device seed;
  std::mt19937 random(seed());
  // The same folder keeps the rename within one file system. For out/a.mp4 and the suffix .mp4 the
  // name is out/.a.mp4.N.tmp.mp4, N being the random number.
  const std::string prefix = folderOf(target) + "/." + nameOf(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + std::to_string(random() % 1000000000u) + ".tmp" + suffix;
    // The umask applies to 0666 as it would to the file itself.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes a taken name fail with EEXIST. Only that is worth another number; other errors
    // go straight to the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool OutputFile::open(const std::string& named, std::string& error, const std::string& suffix) {
  discard();
  path = named;
  target = named;
  if (named.empty()) {
    error = "cannot write a file without a name";
    return false;
  }
  struct stat existing {};
  const bool exists = ::stat(named.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    error = failure(named, EISDIR);
    return false;
  }
  int fd = -1;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a FIFO: written as it is, neither created nor truncated.
    fd = ::open(named.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    if (exists) {
      char resolved[PATH_MAX];
      if (::realpath(named.c_str(), resolved) != nullptr) target = resolved;
    }
    fd = createTemporary(target, suffix, temporary);
    // The last name tried is still set although no file was created under it, so discard must not
    // get to unlink it.
    if (fd < 0) temporary.clear();
    // The replaced file's permissions carry over.
    if (fd >= 0 && exists) ::fchmod(fd, existing.st_mode & 07777);
  }
  if (fd < 0) {
    error = failure(named, errno);
    return false;
  }
  file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = failure(named, errno);
    ::close(fd);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (file == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  // Saved before fclose can overwrite it. The errno of the close counts only if the flush
  // succeeded.
  int code = errno;
  const bool closed = std::fclose(file) == 0;
  if (flushed && !closed) code = errno;
  // fclose releases the stream even when it fails, so discard must not close it again.
  file = nullptr;
  if (!flushed || !closed) {
    error = failure(path, code);
    discard();
    return false;
  }
  if (!temporary.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) {
    error = failure(path, errno);
    discard();
    return false;
  }
  temporary.clear();
  return true;
}

void OutputFile::discard() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: out.d/piece has no extension, and neither has
  // a name ending in a dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
  return path.substr(dot);
}

bool writeOutputFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  if (size > 0 && std::fwrite(data, 1, size, out.stream()) != size) {
    // Returning without commit leaves it to the destructor of out to remove the temporary file.
    error = failure(path, errno);
    return false;
  }
  return out.commit(error);
}

}  // namespace valcor
