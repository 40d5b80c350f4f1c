// The hooks between subsystems are wired by their own entries of the
// start-up table, not by registering operator types. Each case runs in a
// fresh process, where nothing has been registered or wired yet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ops/operator.h"
#include "ops/path_sample.h"
#include "render/model_operators.h"
#include "sequencer/path_operators.h"
#include "shell/startup.h"

namespace valcor {
namespace {

// Exit code bits: 1 device resolver present, 2 path sampler present, 4 key
// range present.
[[noreturn]] void exitWithHooks() {
  std::exit((deviceResolver() != nullptr ? 1 : 0) | (pathSampler() != nullptr ? 2 : 0) |
            (pathKeyRange() != nullptr ? 4 : 0));
}

TEST(StartUp, TheTableWiresTheHooksThatRegisteringTypesLeavesAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*run)();
    int hooks;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"types only",
       [] {
         registerRenderOperators();
         registerPathOperators();
       },
       0},
      {"device wiring", connectRenderDevice, 1},
      {"path wiring", connectPathSampling, 6},
      {"start-up table", startUp, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.run();
          exitWithHooks();
        },
        ::testing::ExitedWithCode(c.hooks), "");
  }
}

}  // namespace
}  // namespace valcor
