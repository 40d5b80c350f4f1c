// Compiles the built-in production's source into the project block the
// program embeds. Run at build time; a warning fails the build as an error
// does, so the production always compiles cleanly.
//   compile_demo SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "author/compiler.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compile_demo SOURCE OUTPUT\n");
    return 2;
  }
  valcor::startUp();
  valcor::CompileResult result = valcor::compileSourceFile(argv[1]);
  std::cerr << result.diagnostics.format();
  if (!result.ok || !result.diagnostics.all().empty()) {
    std::fprintf(stderr, "compile_demo: %s does not compile cleanly\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.block.data()), std::streamsize(result.block.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "compile_demo: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
