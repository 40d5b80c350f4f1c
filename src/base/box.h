// Axis-aligned bounding box.
#pragma once

#include <type_traits>

#include "base/vector.h"

namespace valcor {

struct Box {
  Vector3 min;
  Vector3 max;
};

static_assert(std::is_trivially_copyable_v<Box> && sizeof(Box) == 32);

}  // namespace valcor
