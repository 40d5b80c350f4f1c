#include "tools/source_tool.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "author/compiler.h"
#include "author/decompiler.h"
#include "tools/commands.h"
#include "tools/dump.h"
#include "tools/embedded_project.h"
#include "tools/output_file.h"

namespace valcor {

namespace {
bool writeBytes(const std::string& path, const void* data, size_t length, std::ostream& err) {
  std::string error;
  if (!writeOutputFile(path, data, length, error)) {
    err << "valcor: " << error << "\n";
    return false;
  }
  return true;
}

std::string plural(int32_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }
}  // namespace

int runCompile(const std::string& source, const std::string& output, std::ostream& err) {
  CompileResult result = compileSourceFile(source);
  err << result.diagnostics.format();
  if (!result.ok) return 1;
  return writeBytes(output, result.block.data(), result.block.size(), err) ? 0 : 1;
}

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

int runCheck(const std::string& source, std::ostream& out) {
  CompileResult result = compileSourceFile(source);
  out << result.diagnostics.format();
  int32_t warnings = int32_t(result.diagnostics.all().size()) - result.diagnostics.errors();
  out << source << ": " << plural(result.diagnostics.errors(), "error") << ", " << plural(warnings, "warning");
  if (result.ok)
    out << "; " << plural(int32_t(result.graph.operators.size()), "operator") << ", " << result.block.size()
        << " bytes";
  out << "\n";
  return result.diagnostics.hasErrors() ? 1 : 0;
}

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
  commands.push_back(
      Command{decompile, [block, output] { return runDecompile(*block, *output, std::cout, std::cerr); }});
}

void addCheckCommand(CLI::App& app, std::vector<Command>& commands) {
  auto source = std::make_shared<std::string>();
  CLI::App* check = app.add_subcommand("check", "Compile a project source and report every error and warning");
  check->add_option("SRC", *source, "project source")->required();
  commands.push_back(Command{check, [source] { return runCheck(*source, std::cout); }});
}

}  // namespace valcor
