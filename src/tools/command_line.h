// What every subcommand shares on the command line: one exit-code
// convention and the checks for time values.
//
// Exit codes: 0 for success (and for --help), 1 for a failure while running
// (unreadable input, rejected project, failed device, unwritable output),
// 2 for a command-line mistake (no such subcommand, a missing, repeated or
// unconvertible option, a value out of range), reported as one line with the
// reason and one line saying where the usage is.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>

#include "tools/commands.h"

namespace valcor {

inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// The longest evaluation time a tool accepts (--time, --seconds).
inline constexpr double MaximumToolSeconds = 3600.0;

// Parses the command line, with the options every subcommand takes
// (--memory-budget); a subcommand's --time takes toolTime and its --seconds
// toolLength. Returns -1 when a subcommand should run now, or
// the exit code to end with: 0 after --help, 2 with the reason and a hint on
// err for a mistake.
int parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Runs the command. An exception that escapes it (memory exhausted, for
// example) is a failure with its reason on err, never an abort. A write past
// the file-size limit fails with an error the command reports instead of
// ending the process by SIGXFSZ.
int runCommand(const Command& command, std::ostream& err);

// The one check of every number option, made on the text before any
// conversion: the whole text is a finite number (a whole one for
// wholeNumberOption) from low to high. Anything else is refused as
// "must be WHAT from LOW to HIGH, not TEXT" (WHAT: "a number", "a whole
// number" or the caller's, such as "a time in seconds").
CLI::Validator numberOption(double low, double high, const std::string& what = "a number");
CLI::Validator wholeNumberOption(int64_t low, int64_t high);
// A size WxH that `parse` reads, refused as "must be a size WxH with sides
// from SMALLEST to LARGEST, not TEXT".
CLI::Validator sizeOption(bool (*parse)(const std::string&, int32_t&, int32_t&), int32_t smallest, int32_t largest);

// A time in seconds from 0 to MaximumToolSeconds.
CLI::Validator toolTime();
// An operator named on the command line: an id from 1 to 2^31 - 1, or the
// name an operator has in a project source.
CLI::Validator operatorArgument();
// A length in seconds above 0 and at most MaximumToolSeconds.
CLI::Validator toolLength();

}  // namespace valcor
