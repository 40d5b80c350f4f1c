#include "tools/source_tool.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "author/compiler.h"
#include "author/decompiler.h"
#include "author/graph.h"
#include "tools/commands.h"
#include "tools/dump.h"
#include "tools/embedded_project.h"
#include "tools/output_file.h"
#include "tools/project_file.h"

namespace valcor {

namespace {
// Callers turn false into exit code 1; the reason has already been printed by then.
bool writeBytes(const std::string& path, const void* data, size_t length, std::ostream& err) {
  std::string error;
  if (!writeOutputFile(path, data, length, error)) {
    err << "valcor: " << error << "\n";
    return false;
  }
  return true;
}

// Why the bytes are not a project block, or empty when they are one.
std::string notABlock(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "an empty file is not a project block";
  if (looksLikeBlock(bytes.data(), bytes.size())) return std::string();
  // Asked only after the stricter test has failed, so the answer separates a source given by
  // mistake from a block whose lengths are wrong.
  if (!holdsProjectBlock(bytes)) return "this is a project source, not a block; valcor compile makes a block of it";
  return "not a project block: its stream lengths do not add up to its size";
}

// 1 gives "1 error"; 0 and 2 give "0 errors" and "2 errors".
std::string plural(int32_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }
}  // namespace

// Diagnostics are printed before the result is tested, so warnings show on success too. A failed
// compile returns before the write and leaves an existing output file as it was.
int runCompile(const std::string& source, const std::string& output, std::ostream& err) {
  CompileResult result = compileSourceFile(source);
  err << result.diagnostics.format();
  if (!result.ok) return 1;
  return writeBytes(output, result.block.data(), result.block.size(), err) ? 0 : 1;
}

// An empty `block` selects the embedded project, which is copied into the same buffer and passes
// the same checks as a file.
int runDecompile(const std::string& block, const std::string& output, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> bytes;
  std::string error, text;
  if (block.empty()) {
    EmbeddedBlock embedded = embeddedProject();
    bytes.assign(embedded.bytes, embedded.bytes + embedded.length);
  } else if (!readFile(block, bytes, error)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  // Only a block container is decompiled: anything else would read as an
  // empty project and, with -o, replace a file with it.
  if (std::string problem = notABlock(bytes); !problem.empty()) {
    err << "valcor: " << block << ": " << problem << "\n";
    return 1;
  }
  if (!decompileBlock(bytes, text, error)) {
    err << "valcor: " << block << ": " << error << "\n";
    return 1;
  }
  if (output.empty()) {
    out << text;
    return 0;
  }
  return writeBytes(output, text.data(), text.size(), err) ? 0 : 1;
}

// Builds the whole block but writes it nowhere; its size only feeds the summary, such as "a.txt: 0
// errors, 1 warning; 12 operators, 340 bytes".
int runCheck(const std::string& source, bool pedantic, std::ostream& out) {
  CompileOptions options;
  options.pedantic = pedantic;
  CompileResult result = compileSourceFile(source, options);
  out << result.diagnostics.format();
  int32_t warnings = result.diagnostics.warnings();
  out << source << ": " << plural(result.diagnostics.errors(), "error") << ", " << plural(warnings, "warning");
  // The operator count and block size are left out unless the compile succeeded.
  if (result.ok)
    out << "; " << plural(int32_t(result.graph.operators.size()), "operator") << ", " << result.block.size()
        << " bytes";
  out << "\n";
  // Warnings, the pedantic ones included, do not change the exit code.
  return result.diagnostics.hasErrors() ? 1 : 0;
}

// The strings are shared with the callback because parsing fills them after this function returns.
void addCompileCommand(CLI::App& app, std::vector<Command>& commands) {
  auto source = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  CLI::App* compile = app.add_subcommand("compile", "Compile a project source into a project block");
  compile->add_option("SRC", *source, "project source")->required();
  compile->add_option("-o,--output", *output, "block file to write")->required();
  commands.push_back(Command{compile, [source, output] { return runCompile(*source, *output, std::cerr); }});
}

void addDecompileCommand(CLI::App& app, std::vector<Command>& commands) {
  auto block = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  CLI::App* decompile = app.add_subcommand("decompile", "Write a project block back as source");
  decompile->add_option("BLOCK", *block, "project block (default: the built-in production)");
  decompile->add_option("-o,--output", *output, "source file to write (default: standard output)");
  // The source goes to standard output and messages to standard error, so redirected output holds
  // the source alone.
  commands.push_back(
      Command{decompile, [block, output] { return runDecompile(*block, *output, std::cout, std::cerr); }});
}

void addCheckCommand(CLI::App& app, std::vector<Command>& commands) {
  auto source = std::make_shared<std::string>();
  CLI::App* check = app.add_subcommand("check", "Compile a project source and report every error and warning");
  auto pedantic = std::make_shared<bool>(false);
  check->add_option("SRC", *source, "project source")->required();
  check->add_flag("--pedantic", *pedantic, "also warn about values written that equal their defaults");
  // The report is this command's result, so it goes to standard output, unlike the diagnostics of
  // compile.
  commands.push_back(Command{check, [source, pedantic] { return runCheck(*source, *pedantic, std::cout); }});
}

}  // namespace valcor
