#include "tools/project_file.h"

#include <cmath>
#include <ostream>
#include <vector>

#include "ops/loader.h"
#include "ops/registry.h"
#include "tools/dump.h"

namespace valcor {

bool loadProjectFile(const std::string& path, std::ostream& err) {
  std::vector<uint8_t> block;
  std::string error;
  if (!readFile(path, block, error)) {
    err << "valcor: " << error << "\n";
    return false;
  }
  if (std::string problem = checkBlockLength(block.size()); !problem.empty()) {
    err << "valcor: " << path << ": " << problem << "\n";
    return false;
  }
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
    err << "valcor: operator " << id << " is a " << categoryName(op->category()) << " operator, not a "
        << categoryName(category) << " operator\n";
    return nullptr;
  }
  return op;
}

void evaluateUpTo(Operator* op, float time) {
  if (!(time > 0.0f)) time = 0.0f;
  op->evaluate(nullptr, 0.0f, nullptr, nullptr);
  const double frame = 1.0 / 30.0;
  if (time > MaximumEvaluationSeconds) time = MaximumEvaluationSeconds;
  int64_t frames = int64_t(std::floor(double(time) / frame + 1e-6));
  for (int64_t k = 0; k <= frames; ++k) op->evaluate(nullptr, float(double(k) * frame), nullptr, nullptr);
  if (double(time) > double(frames) * frame + 1e-6) op->evaluate(nullptr, time, nullptr, nullptr);
}

}  // namespace valcor
