// The valcor program: command-line tools over project blocks.
#include <CLI/CLI.hpp>
#include <iostream>

#include "shell/runtime.h"
#include "shell/startup.h"
#include "tools/dump.h"

int main(int argc, char** argv) {
  CLI::App app{"Valcor: a real-time procedural audiovisual player.", "valcor"};
  app.require_subcommand(1);

  std::string dumpFile;
  CLI::App* dump = app.add_subcommand("dump", "Load a project block and print one line per operator");
  dump->add_option("FILE", dumpFile, "project block")->required();

  CLI11_PARSE(app, argc, argv);

  valcor::startUp();
  int code = 0;
  if (dump->parsed()) code = valcor::runDump(dumpFile, std::cout, std::cerr);
  valcor::runExitList();
  return code;
}
