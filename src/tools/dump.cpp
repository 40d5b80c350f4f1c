/*
 * Turns a loaded project into text, one line per operator, and supplies the file reader that
 * checks a path before taking its bytes. The text is built from the inside out: describeOperator
 * joins the operator's head, its input ids and one describeParameter per parameter, which in turn
 * appends what formatValue makes of the parameter's type. runDump loads the project into the
 * global operator stores, walks them store by store, and empties them at the end. The subcommand
 * hands the path to runDump once the command line has been parsed.
 */
#include "tools/dump.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "ops/loader.h"
#include "ops/registry.h"
#include "tools/commands.h"
#include "tools/project_file.h"

namespace valcor {

// The byte vector is left alone until the path has passed the checks. A read error after that
// leaves it at full size with only part of it filled, so callers must not use it when the result
// is false.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // Only regular files: a directory, a device such as /dev/zero or a pipe has
  // no size to check before reading, and opening a FIFO for reading waits for
  // a writer. What the path names is checked before it is opened, and again
  // on the open file, opened without waiting, in case the path changed.
  auto refused = [&](const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
      error = path + " is a directory, not a file";
      return true;
    }
    if (!S_ISREG(info.st_mode)) {
      error = path + " is not a regular file";
      return true;
    }
    return false;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (refused(info)) return false;
  // Closes the descriptor on each return below, so the error paths need no cleanup of their own.
  // The test for a negative value covers a failed open.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::fstat(file.fd, &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (refused(info)) return false;
  // This check comes before the resize, so the size a file claims can't make the program allocate
  // more than the limit.
  if (uint64_t(info.st_size) > MaximumInputFileBytes) {
    error = path + " is " + std::to_string(info.st_size) + " bytes, more than the " +
            std::to_string(MaximumInputFileBytes >> 20) + " MiB an input file may hold";
    return false;
  }
  bytes.resize(size_t(info.st_size));
  size_t done = 0;
  // One read may deliver fewer bytes than asked for, so the loop goes on from where the last one
  // stopped. An interrupted read is repeated and doesn't count as an error.
  while (done < bytes.size()) {
    ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;  // the file shrank while being read
    done += size_t(n);
  }
  // Cuts the zero bytes left at the end when the file shrank. A file that grew meanwhile is read
  // only up to the size fstat reported.
  bytes.resize(done);
  return true;
}

namespace {

// Shortest text that reads back as the same float.
std::string formatFloat(float v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Keeps a text on one output line: a newline becomes \x0a, and a quote or backslash gets a
// backslash before it. Bytes from 0x80 up pass unchanged, so UTF-8 stays readable; the text is
// walked as unsigned char because with a signed char those bytes would be negative and count as
// control characters. The text must not be null.
std::string quote(const char* text) {
  std::string out = "\"";
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c == '"' || *c == '\\') {
      out += '\\';
      out += char(*c);
    } else if (*c < 0x20 || *c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", *c);
      out += escape;
    } else {
      out += char(*c);
    }
  }
  return out + "\"";
}

std::string list(const OperatorParameter& p, int n, bool floats) {
  std::string out = "(";
  for (int i = 0; i < n; ++i) {
    if (i != 0) out += ", ";
    out += floats ? formatFloat(p.asFloat(i)) : std::to_string(p.asInt(i));
  }
  return out + ")";
}

std::string formatValue(const OperatorParameter& p) {
  switch (p.type) {
    case ParameterType::Integer:
    case ParameterType::SmallInteger:
      return std::to_string(p.asInt(0));
    case ParameterType::FlagBits: {
      char text[8];
      std::snprintf(text, sizeof(text), "0x%02x", p.asByte());
      return text;
    }
    case ParameterType::Boolean:
      return std::to_string(p.asByte());
    case ParameterType::String:
    case ParameterType::Text:
    case ParameterType::NamedList:
    case ParameterType::SongData:
      return quote(p.asText());
    case ParameterType::Float:
      return formatFloat(p.asFloat(0));
    case ParameterType::Float2:
    case ParameterType::Float3:
    case ParameterType::Float4:
      // The component count comes from the distance between enumerators, so Float to Float4 must
      // stay consecutive: Float3 is 2 past Float, and 2 + 1 gives 3 components.
      return list(p, int(p.type) - int(ParameterType::Float) + 1, true);
    case ParameterType::ColorRgb:
    case ParameterType::ColorRgba:
      // Both colour types print four components, ColorRgb included.
      return list(p, 4, true);
    case ParameterType::Integer2:
    case ParameterType::Integer3:
    case ParameterType::Integer4:
      // The same arithmetic from a base that already has two components: Integer3 is 1 past
      // Integer2, and 1 + 2 gives 3.
      return list(p, int(p.type) - int(ParameterType::Integer2) + 2, false);
    case ParameterType::Label:
      return "-";
    case ParameterType::Link:
      return p.linkId() == 0 ? std::string("none") : "@" + std::to_string(p.linkId());
    case ParameterType::Buffer: {
      std::string out = "[" + std::to_string(p.bufferLength()) + " bytes";
      const uint8_t* bytes = p.bufferBytes();
      // At most 64 bytes are shown, and " ..." marks a longer buffer. The colon is added with the
      // first byte only, so an empty buffer prints as "[0 bytes]" and two bytes as "[2 bytes: 01
      // 02]".
      uint32_t shown = p.bufferLength() < 64 ? p.bufferLength() : 64;
      for (uint32_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), " %02x", bytes[i]);
        out += i == 0 ? ":" : "";
        out += hex;
      }
      if (shown < p.bufferLength()) out += " ...";
      return out + "]";
    }
  }
  // Reached only when the type holds a value that none of the cases names.
  return "?";
}

}  // namespace

std::string formatParameterValue(const OperatorParameter& p) { return formatValue(p); }

std::string describeParameter(uint32_t index, const OperatorParameter& p) {
  std::string out = std::to_string(index) + " " + (p.name != nullptr ? p.name : "?") + " " +
                    parameterTypeName(p.type) + " ";
  // An animated parameter prints its path and channel in place of a value, so formatValue isn't
  // called for it.
  if (p.animated) return out + "animated(path=@" + std::to_string(p.pathId) + ", channel=" + std::to_string(p.channel) + ")";
  return out + formatValue(p);
}

std::string describeOperator(const Operator& op) {
  const char* name = OperatorRegistry::instance().nameOf(op.typeId());
  std::string out = std::to_string(op.id) + " " + (name != nullptr ? name : "?") + "(" + std::to_string(op.typeId()) +
                    ") " + categoryName(op.category()) + " inputs=[";
  for (uint32_t i = 0; i < op.inputCount(); ++i) {
    if (i != 0) out += ",";
    const Operator* in = op.input(i);
    // An empty input slot is still printed, so the position in the list remains the input's index.
    out += in != nullptr ? std::to_string(in->id) : std::string("missing");
  }
  out += "]";
  for (uint32_t i = 0; i < op.parameterCount(); ++i) out += " | " + describeParameter(i, *op.parameter(i));
  return out;
}

int runDump(const std::string& path, std::ostream& out, std::ostream& err) {
  // The loader gets err and reports its own reason, so nothing is added here.
  if (!loadProjectFile(path, err)) return 1;
  for (uint32_t s = 0; s < storeCount(); ++s) {
    OperatorStore* store = storeAt(s);
    for (uint32_t i = 0; i < store->operatorCount(); ++i) out << describeOperator(*store->operatorAt(i)) << "\n";
  }
  // The operators live in global stores and not in this function, so they have to be released
  // explicitly once the last line is printed.
  destroyAll();
  return 0;
}

void addDumpCommand(CLI::App& app, std::vector<Command>& commands) {
  // The string is shared because CLI11 writes into it during parsing, after this function has
  // returned, and the stored command reads it later still. Without FILE it stays empty.
  auto file = std::make_shared<std::string>();
  CLI::App* dump = app.add_subcommand("dump", "Load a project block or source and print one line per operator");
  dump->add_option("FILE", *file, "project block or source (default: the built-in production)");
  commands.push_back(Command{dump, [file] { return runDump(*file, std::cout, std::cerr); }});
}

}  // namespace valcor
