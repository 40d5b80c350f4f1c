// Rebuilds the operator graph from the project streams, validating the
// block as outside input.
#pragma once

#include <string>
#include <vector>

#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

inline constexpr int MaximumNesting = 1024;
inline constexpr int32_t RootTypeId = 103;

struct LoadResult {
  bool ok = true;
  // One line naming the record and what was wrong; empty on success.
  std::string error;
  // Anomalies the load survived (a clamped container, a stray animation record).
  std::vector<std::string> warnings;
};

// Destroys any previous graph, then loads the root (type 103) and its
// records. On failure everything built is destroyed again.
LoadResult loadProject(ProjectStreams& streams);
LoadResult loadProject(const uint8_t* block, size_t length);

// The root of the loaded graph, or null.
Operator* rootOperator();

// An operator on a cycle through inputs, links or animation paths, or null.
Operator* findCycle();

}  // namespace valcor
