/*
 * Turns a path or an argument from the command line into something the tools can work on: block
 * bytes, a loaded graph, an operator id or an instrument slot. Reading goes through
 * readProjectBlock, which compiles a source and remembers the result in one process-wide cache.
 * The name lookups read first and then consult that cache, whose path equals the requested one
 * only when the file was a source. Errors go to the given stream as lines beginning with "valcor:
 * ", a form that readErrorText strips again.
 */
#include "tools/project_file.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "audio/song.h"
#include "author/compiler.h"
#include "author/graph.h"
#include "ops/budget.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "tools/dump.h"
#include "tools/embedded_project.h"

namespace valcor {

namespace {

// A project source compiled on the fly: the last one is kept, so that naming
// an operator and loading the project compile it once.
struct CompiledSource {
  std::string path;
  std::vector<uint8_t> bytes;
  CompileResult result;
};

CompiledSource& lastSource() {
  static CompiledSource source;
  return source;
}

// What a name stands for in the source's table, or `missing` after saying
// which name was meant.
int32_t lookUpName(const std::string& path, const char* what, const std::map<std::string, int32_t>& table,
                   const std::string& name, int32_t missing, std::ostream& err) {
  auto found = table.find(name);
  if (found != table.end()) return found->second;
  std::vector<std::string> names;
  for (const auto& [known, value] : table) names.push_back(known);
  std::string near = closestName(name, names);
  err << "valcor: " << path << " has no " << what << " named '" << name << "'"
      << (near.empty() ? "" : "; did you mean '" + near + "'?") << "\n";
  return missing;
}

}  // namespace

bool holdsProjectBlock(const std::vector<uint8_t>& bytes) {
  // Sources are text: an empty file or one with a NUL byte is taken as a
  // block, so that what cannot be one is reported as such.
  const bool binary = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
  return bytes.empty() || binary || looksLikeBlock(bytes.data(), bytes.size());
}

bool readProjectBlock(const std::string& path, std::vector<uint8_t>& block, std::ostream& err) {
  std::string error;
  if (path.empty()) {
    // No file: the production built into the program.
    EmbeddedBlock embedded = embeddedProject();
    block.assign(embedded.bytes, embedded.bytes + embedded.length);
    lastSource().path.clear();
    setOperatorSourceNames({});
    return true;
  }
  if (!readFile(path, block, error)) {
    err << "valcor: " << error << "\n";
    return false;
  }
  if (holdsProjectBlock(block)) {
    // Clearing the path tells the name lookups that this file has no name table, even if an
    // earlier read compiled a source.
    lastSource().path.clear();
    setOperatorSourceNames({});
    if (std::string problem = checkBlockLength(block.size()); !problem.empty()) {
      err << "valcor: " << path << ": " << problem << "\n";
      return false;
    }
    return true;
  }
  CompiledSource& cached = lastSource();
  // Path and bytes must both match to reuse a result, a failed one included. Diagnostics are
  // printed on a fresh compile only, so a second read does not repeat them.
  if (cached.path != path || cached.bytes != block) {
    cached.path = path;
    cached.bytes = block;
    cached.result = compileSourceFile(path);
    err << cached.result.diagnostics.errorsAndWarningCount(path);
  }
  if (!cached.result.ok) return false;
  block = cached.result.block;
  // The table is turned round, from name-to-id into id-to-name. Should two names share an id, the
  // later one in map order stays.
  std::map<int32_t, std::string> names;
  for (const auto& [name, id] : cached.result.operatorIds) names[id] = name;
  setOperatorSourceNames(std::move(names));
  return true;
}

std::string readErrorText(std::string messages) {
  if (messages.rfind("valcor: ", 0) == 0) messages.erase(0, 8);
  while (!messages.empty() && messages.back() == '\n') messages.pop_back();
  return messages;
}

int32_t resolveOperatorArgument(const std::string& path, const std::string& op, std::ostream& err) {
  // All digits are taken as an id without opening the file, so whether the operator exists is not
  // checked here.
  if (!op.empty() && op.find_first_not_of("0123456789") == std::string::npos) return int32_t(std::stol(op));
  if (path.empty()) {
    err << "valcor: the built-in production is a project block, which keeps no operator names; give the "
           "operator's id\n";
    return 0;
  }
  std::vector<uint8_t> block;
  if (!readProjectBlock(path, block, err)) return 0;
  // Checked after the read, which sets the cached path for a source and clears it for a block.
  if (lastSource().path != path) {
    err << "valcor: " << path << " is a project block, which keeps no operator names; give the operator's id\n";
    return 0;
  }
  return lookUpName(path, "operator", lastSource().result.operatorIds, op, 0, err);
}

int32_t resolveInstrumentArgument(const std::string& path, const std::string& instrument, std::ostream& err) {
  // Two digits at most, so 31 is a slot and 32 gets the range message, while 100 is looked up as a
  // name. The failure value is -1 because 0 is a valid slot.
  if (!instrument.empty() && instrument.size() <= 2 && instrument.find_first_not_of("0123456789") == std::string::npos) {
    int32_t slot = int32_t(std::stol(instrument));
    if (slot < InstrumentSlotCount) return slot;
    err << "valcor: instrument slots are 0 ... " << InstrumentSlotCount - 1 << ", not " << instrument << "\n";
    return -1;
  }
  std::vector<uint8_t> block;
  if (path.empty() || !readProjectBlock(path, block, err) || lastSource().path != path) {
    err << "valcor: instrument names come from a project source; give the instrument's slot (0 ... "
        << InstrumentSlotCount - 1 << ") instead of '" << instrument << "'\n";
    return -1;
  }
  return lookUpName(path, "instrument", lastSource().result.instrumentSlots, instrument, -1, err);
}

bool loadProjectFile(const std::string& path, std::ostream& err) {
  std::vector<uint8_t> block;
  if (!readProjectBlock(path, block, err)) return false;
  LoadResult result = loadProject(block.data(), block.size());
  for (const std::string& warning : result.warnings) err << "valcor: warning: " << path << ": " << warning << "\n";
  if (!result.ok) {
    err << "valcor: " << path << ": " << result.error << "\n";
    return false;
  }
  return true;
}

Operator* findCommandOperator(int32_t id, int32_t category, std::ostream& err) {
  Operator* op = findOperator(id);
  if (op == nullptr) {
    err << "valcor: operator " << id << " does not exist\n";
    return nullptr;
  }
  if (op->category() != category) {
    err << "valcor: operator " << id << " is " << categoryOperator(op->category()) << ", not "
        << categoryOperator(category) << "\n";
    return nullptr;
  }
  return op;
}

void evaluateUpTo(Operator* op, float time, RenderContext* context) {
  // Written as a negated comparison so that NaN lands here too.
  if (!(time > 0.0f)) time = 0.0f;
  op->evaluate(context, 0.0f, nullptr, nullptr);
  const double frame = 1.0 / 30.0;
  // Clamping comes before the conversion to int64_t, which an infinity would make undefined. The
  // bound means 108000 steps after frame 0.
  if (time > MaximumEvaluationSeconds) time = MaximumEvaluationSeconds;
  // The small margin absorbs float rounding: 0.7f times 30 is about 20.9999996, which counts as
  // frame 21.
  int64_t frames = int64_t(std::floor(double(time) / frame + 1e-6));
  for (int64_t k = 0; k <= frames; ++k) op->evaluate(context, float(double(k) * frame), nullptr, nullptr);
  // For time 0.05, frames is 1: the loop evaluates at 0 and 1/30, and this adds 0.05.
  if (double(time) > double(frames) * frame + 1e-6) op->evaluate(context, time, nullptr, nullptr);
}

}  // namespace valcor
