// The production built into the program: the block compiled from demos/ at
// build time and linked in as read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace valcor {

struct EmbeddedBlock {
  const uint8_t* bytes;
  size_t length;
};

EmbeddedBlock embeddedProject();

}  // namespace valcor
