// `valcor compile`, `valcor decompile` and `valcor check`: between project
// sources and project blocks.
#pragma once

#include <iosfwd>
#include <string>

namespace valcor {

// Compiles SRC into a block file. Errors and warnings go to err; returns the
// exit code: 0, or 1 when the source has errors or the block cannot be written.
int runCompile(const std::string& source, const std::string& output, std::ostream& err);

// Writes the source of a block to `output`, or to out when it is empty.
// Returns 0, or 1 with a one-line reason when the block cannot be read.
int runDecompile(const std::string& block, const std::string& output, std::ostream& out, std::ostream& err);

// Compiles SRC and reports every error and warning with a summary line on
// out. Returns 1 when there are errors, else 0.
int runCheck(const std::string& source, bool pedantic, std::ostream& out);

}  // namespace valcor
