// The millisecond clock the shell tests set by hand.
#pragma once

#include "shell/main_loop.h"

namespace valcor::test {

class ManualTicks : public TickSource {
 public:
  int64_t milliseconds() override { return now; }
  int64_t now = 0;
};

}  // namespace valcor::test
