// Rebuilds the operator graph from the project streams, validating the
// block as outside input.
#pragma once

#include <string>
#include <vector>

#include "ops/catalogue_sequencer.h"
#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

inline constexpr int MaximumNesting = 1024;
inline constexpr int32_t RootTypeId = catalogue::SequencerOperator.id;
// Operator ids are 32-bit, but a block asking for more operators than this
// asks for more memory than any machine holds.
inline constexpr uint32_t MaximumOperators = 1000000;
// A block starts with the 4-byte length of its first stream.
inline constexpr size_t MinimumBlockBytes = 4;
inline constexpr size_t MaximumBlockBytes = size_t(1) << 30;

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
// The same over a block. An absent block (null, length 0) is the empty
// project; a present block shorter than MinimumBlockBytes or longer than
// MaximumBlockBytes is not a project block and fails.
LoadResult loadProject(const uint8_t* block, size_t length);

// Empty when a block of this length can be a project block; otherwise the
// one-line reason ("an empty file is not a project block", ...).
std::string checkBlockLength(size_t length);

// The root of the loaded graph, or null.
Operator* rootOperator();

// An operator on a cycle through inputs, links or animation paths, or null.
Operator* findCycle();

}  // namespace valcor
