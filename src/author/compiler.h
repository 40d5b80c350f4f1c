// Compiles project sources (a file and what it includes) into a project
// block through ProjectWriter. Every error and warning is collected with its
// file, line and column; nothing stops at the first semantic error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "author/diagnostics.h"
#include "author/graph.h"

namespace valcor {

// Where a parameter's value is written as a literal: the file and the line
// and column of the literal's first character.
struct LiteralPlace {
  std::string file;
  int32_t line = 0;
  int32_t column = 0;
};

struct CompileResult {
  bool ok = false;
  std::vector<uint8_t> block;
  ProjectGraph graph;
  Diagnostics diagnostics;
  // Operator names written in the source and the ids they received.
  std::map<std::string, int32_t> operatorIds;
  // Instrument names written in the project's songs and their slots.
  std::map<std::string, int32_t> instrumentSlots;
  // The literal of each stored value by (operator id, parameter index):
  // numbers, vectors, colours, names, flags and strings written once for one
  // operator (a literal that a copy '@base { ... }' shares is left out, so
  // that changing it changes only the operator it is listed for).
  std::map<std::pair<int32_t, uint32_t>, LiteralPlace> literals;
  // Every file read, the main file first, and every included file that could
  // not be read (what a watcher should watch).
  std::vector<std::string> files;
};

struct CompileOptions {
  // Also warns about what is harmless but redundant (a value written that
  // equals the default).
  bool pedantic = false;
};

// Reads the file and its includes (paths relative to the including file).
CompileResult compileSourceFile(const std::string& path, const CompileOptions& options = {});
// Compiles text held in memory; `name` is the file name messages use and
// includes are resolved relative to its folder.
CompileResult compileSourceText(const std::string& text, const std::string& name, const CompileOptions& options = {});

// The name of an operator id in a compile result, or empty.
std::string operatorNameOf(const CompileResult& result, int32_t id);

}  // namespace valcor
