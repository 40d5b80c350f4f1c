/*
 * Parses the command line, words its errors and runs the chosen command. parseCommandLine adds the
 * options shared by all subcommands, lets CLI11 parse, and turns a failure into one plain line and
 * a usage hint. The validators made here plug into that parse: each returns an empty string to
 * accept a text or the complaint to print. runCommand comes afterwards and turns exceptions from
 * the command into an exit code.
 */
#include "tools/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <ostream>
#include <regex>
#include <string>

#include "ops/budget.h"

namespace valcor {

namespace {

// The innermost subcommand the parse reached, for the usage hint.
std::string commandPath(CLI::App& app) {
  std::string path = app.get_name();
  CLI::App* current = &app;
  for (;;) {
    // Without a filter this returns the subcommands that were parsed, not all registered ones, so
    // the path grows to "valcor audio" for a mistake within audio.
    std::vector<CLI::App*> chosen = current->get_subcommands();
    if (chosen.empty()) break;
    current = chosen.front();
    path += " " + current->get_name();
  }
  return path;
}

// Reads the whole text as a finite double; false for anything else
// (leading spaces, hexadecimal forms, NaN and infinities included).
bool readNumber(const std::string& text, double& value) {
  // Refusing x and n here shuts out "0x10", "nan" and "inf", which strtod would accept. Trailing
  // text such as "5s" fails below because strtod stops short of the end.
  if (text.empty() || std::isspace(uint8_t(text[0])) || text.find_first_of("xXnN") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

// A bound as the messages show it: 3600, 0.5, 1e+06.
std::string numberText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", value);
  return buffer;
}

std::string secondsText(double seconds) { return numberText(seconds); }

bool readByteSize(const std::string& text, uint64_t& bytes) {
  if (text.empty()) return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  std::string suffix(end);
  double unit = 0.0;
  // A bare number counts as MiB: "512" and "512M" both give 536870912 bytes, "1.5K" gives 1536.
  if (suffix.empty() || suffix == "M" || suffix == "MiB") unit = double(1 << 20);
  else if (suffix == "K" || suffix == "KiB") unit = double(1 << 10);
  else if (suffix == "G" || suffix == "GiB") unit = double(1 << 30);
  else if (suffix == "T" || suffix == "TiB") unit = double(uint64_t(1) << 40);
  // Written with negations so that NaN fails too. The limit lies just under 2^64, which keeps the
  // conversion to uint64_t defined.
  if (unit == 0.0 || !(value > 0.0) || !(value * unit < 1.8e19)) return false;
  bytes = uint64_t(value * unit);
  // A tiny positive size can still truncate to no bytes: 0.0000001 MiB is about 0.1 byte.
  return bytes != 0;
}

void addGlobalOptions(CLI::App& app) {
  app.add_option_function<std::string>(
         "--memory-budget",
         [](const std::string& text) {
           uint64_t bytes = 0;
           if (readByteSize(text, bytes)) setContentBudget(bytes);
         },
         "memory the generated content of the whole graph may hold, in MiB or with a suffix K, M, G, T "
         "(default 8G); an operator whose result would pass it stays empty with a warning")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            uint64_t bytes = 0;
            return readByteSize(text, bytes) ? std::string() : "must be a size such as 512M or 8G, not " + text;
          },
          "SIZE"));
  // The filter makes this return every registered subcommand, so all commands must be added before
  // parseCommandLine is called; a later one would miss the fallthrough and the checks.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    // The global options may also follow the subcommand.
    sub->fallthrough();
    // Every command's times and lengths are checked the same way.
    if (CLI::Option* time = sub->get_option_no_throw("--time")) time->check(toolTime());
    if (CLI::Option* seconds = sub->get_option_no_throw("--seconds")) seconds->check(toolLength());
  }
}

// The parser library's own wording, said plainly: "Value 99 not in range 0
// to 51" and "At Most 1 required but received 2".
std::string plainReason(const std::string& reason) {
  static const std::regex range("Value (.*) not in range (.*) to (.*)");
  static const std::regex tooMany("At Most 1 required but received ([0-9]+)");
  std::smatch m;
  // The text before the match names the option and is kept: "--note: Value 99 not in range 0 to
  // 51" becomes "--note: must be from 0 to 51, not 99". A wording that matches neither pattern is
  // passed on unchanged.
  if (std::regex_search(reason, m, range))
    return reason.substr(0, size_t(m.position(0))) + "must be from " + m[2].str() + " to " + m[3].str() + ", not " +
           m[1].str();
  if (std::regex_search(reason, m, tooMany))
    return reason.substr(0, size_t(m.position(0))) + "given " + m[1].str() + " times; give it once";
  return reason;
}

}  // namespace

// Returns -1 when parsing succeeded and the command may run; any other value is the exit code to
// end with, 0 after a help request.
int parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  addGlobalOptions(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and its kind.
    if (e.get_exit_code() == 0) return app.exit(e, out, err);
    std::string path = commandPath(app);
    std::string reason = plainReason(e.what());
    // Without a subcommand the parser only says that one is required; name
    // what it could not place instead.
    std::vector<std::string> unplaced = app.remaining();
    // Only for a line that reached no subcommand: a first leftover "--foo" is reported as an
    // option, "foo" as a subcommand.
    if (app.get_subcommands().empty() && !unplaced.empty()) {
      const std::string& first = unplaced.front();
      reason = first[0] == '-' ? "no such option: " + first : "no such subcommand: " + first;
    }
    err << path << ": " << reason << "\n";
    err << "Run '" << path << " --help' for usage.\n";
    return ExitUsage;
  }
  return -1;
}

int runCommand(const Command& command, std::ostream& err) {
  // By default this signal kills the process when a file passes the size limit. Ignored, it lets
  // the write fail with an error the command can report.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return command.run();
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come first to give the plain
    // message.
    err << "valcor: out of memory\n";
  } catch (const std::exception& e) {
    err << "valcor: " << e.what() << "\n";
  }
  return ExitFailure;
}

CLI::Validator numberOption(double low, double high, const std::string& what) {
  const std::string range = "from " + numberText(low) + " to " + numberText(high);
  // The lambda copies the bounds and texts, since the validator outlives this call.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0.0;
        if (!readNumber(text, value) || !(value >= low && value <= high))
          return "must be " + what + " " + range + ", not " + text;
        return std::string();
      },
      "NUMBER " + range);
}

CLI::Validator wholeNumberOption(int64_t low, int64_t high) {
  const std::string range = "from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0.0;
        // Only signs and digits may pass, so "3.0" and "1e2" are refused although they are whole.
        // "1-2" gets through here but fails in readNumber, which stops at the second sign.
        const bool digits = !text.empty() && text.find_first_not_of("+-0123456789") == std::string::npos;
        if (!digits || !readNumber(text, value) || !(value >= double(low) && value <= double(high)))
          return "must be a whole number " + range + ", not " + text;
        return std::string();
      },
      "INTEGER " + range);
}

// The parser alone decides what is valid; the two limits only appear in the message and must match
// those the parser applies.
CLI::Validator sizeOption(bool (*parse)(const std::string&, int32_t&, int32_t&), int32_t smallest, int32_t largest) {
  const std::string range = "from " + std::to_string(smallest) + " to " + std::to_string(largest);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int32_t width = 0, height = 0;
        return parse(text, width, height) ? std::string() : "must be a size WxH with sides " + range + ", not " + text;
      },
      "WxH");
}

CLI::Validator toolTime() { return numberOption(0.0, MaximumToolSeconds, "a time in seconds"); }

// Checks the form only; whether such an operator exists is settled when the command resolves it.
CLI::Validator operatorArgument() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const char* problem = "must be an operator id from 1 to 2147483647 or an operator's name, not ";
        if (text.empty()) return problem + text;
        if (text.find_first_not_of("0123456789") == std::string::npos) {
          // The length test comes first so that stoull sees at most ten digits and cannot
          // overflow. It counts leading zeros, so an eleven-digit "00000000001" is refused.
          if (text.size() > 10 || std::stoull(text) == 0 || std::stoull(text) > 0x7fffffffull) return problem + text;
          return std::string();
        }
        // Tells names from malformed numbers: "2a" has only allowed characters but starts with a
        // digit, so it is refused at the end.
        const bool nameStart = std::isalpha(uint8_t(text[0])) || text[0] == '_';
        for (char c : text)
          if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '.')) return problem + text;
        return nameStart ? std::string() : problem + text;
      },
      "ID|NAME");
}

// Separate from numberOption because 0 itself is excluded here, while numberOption accepts both of
// its bounds.
CLI::Validator toolLength() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double seconds = 0.0;
        if (!readNumber(text, seconds) || !(seconds > 0.0 && seconds <= MaximumToolSeconds))
          return "must be above 0 and at most " + secondsText(MaximumToolSeconds) + " seconds, not " + text;
        return std::string();
      },
      "SECONDS in (0, " + secondsText(MaximumToolSeconds) + "]");
}

}  // namespace valcor
