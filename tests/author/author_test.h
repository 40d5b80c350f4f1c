// Shared by the language tests: every operator type registered, sources
// compiled from text, the first error or warning of a compile.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "author/compiler.h"
#include "shell/startup.h"

namespace valcor::test {

inline CompileResult compileText(const std::string& text) {
  startUp();
  return compileSourceText(text, "test.valcor");
}

inline std::string firstOf(const CompileResult& r, Severity severity) {
  for (const Diagnostic& d : r.diagnostics.all())
    if (d.severity == severity) return r.diagnostics.format(d);
  return std::string();
}

// A project around one operator written in place, which the root keeps as an
// input whatever its category.
inline std::string around(const std::string& op) { return "project = SequencerOperator(unchecked(" + op + "))\n"; }

}  // namespace valcor::test
