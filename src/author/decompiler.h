// Writes a project back as source: operators by type, only the values the
// block stores, inputs used once nested in place, shared operators named,
// songs as pattern text. Compiling the text gives the same block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/graph.h"

namespace valcor {

// The source of a graph read from a block.
std::string decompileGraph(const ProjectGraph& graph);

// The source text of a value stored for parameter `index` of the type, as
// the decompiler writes it: numbers, vectors, colours, enumeration and flag
// names, strings. Values that name other operators or songs are not literals.
std::string literalText(const TypeInfo& type, uint32_t index, const ProjectValue& value);

// Reads the block and decompiles it; false with a one-line reason when the
// block is not one the loader accepts.
bool decompileBlock(const std::vector<uint8_t>& block, std::string& source, std::string& error);

}  // namespace valcor
