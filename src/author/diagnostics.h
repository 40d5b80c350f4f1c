// Errors and warnings of the project language, each naming a file, a line
// and a column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace valcor {

struct SourceLocation {
  // Index into the compilation's file list; -1 when no file applies.
  int32_t file = -1;
  int32_t line = 0;
  int32_t column = 0;
};

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity = Severity::Error;
  SourceLocation where;
  std::string message;
};

class Diagnostics {
 public:
  void error(SourceLocation where, std::string message);
  void warning(SourceLocation where, std::string message);
  bool hasErrors() const { return errorCount != 0; }
  int32_t errors() const { return errorCount; }
  const std::vector<Diagnostic>& all() const { return list; }
  // Puts the messages in the order of the places they name (files in the
  // order they were read), keeping the order of those at one place.
  void sortBySource();
  // Warnings, without the errors.
  int32_t warnings() const { return int32_t(list.size()) - errorCount; }

  // Files named by SourceLocation::file.
  std::vector<std::string> files;
  // "file:line:column: error: message", one per line.
  std::string format() const;
  std::string format(const Diagnostic& d) const;
  // Every error in full, then the warnings as one line for a tool that plays
  // or renders ("valcor: warning: FILE: 3 warnings; run valcor check FILE to
  // see them"); empty when there is nothing to say.
  std::string errorsAndWarningCount(const std::string& file) const;

 private:
  std::vector<Diagnostic> list;
  int32_t errorCount = 0;
};

// The candidate nearest to a misspelt name by edit distance, or empty when
// none is close enough to be a likely meaning.
std::string closestName(const std::string& wrong, const std::vector<std::string>& candidates);
// "a, b and c" (at most `limit` names, then ", ...").
std::string listNames(const std::vector<std::string>& names, size_t limit = 12);

}  // namespace valcor
