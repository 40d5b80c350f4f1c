/*
 * Keeps a running total of content bytes against a limit, and sends out warnings labelled with the
 * operator concerned. chargeContent and releaseContent work on one shared total that does not
 * record owners, so callers must remember their own charge and pass it back. Warnings go through
 * one replaceable sink.
 */
#include "ops/budget.h"

#include <cstdio>

#include "ops/operator.h"
#include "ops/registry.h"

namespace valcor {

namespace {

uint64_t budget = DefaultContentBudget;
uint64_t inUse = 0;

void printWarning(const std::string& line) { std::fprintf(stderr, "valcor: warning: %s\n", line.c_str()); }

WarningSink warningSink = &printWarning;
std::map<int32_t, std::string> sourceNames;

}  // namespace

void setContentBudget(uint64_t bytes) { budget = bytes; }
uint64_t contentBudget() { return budget; }
uint64_t contentInUse() { return inUse; }

bool chargeContent(uint64_t previous, uint64_t bytes) {
  releaseContent(previous);
  // Testing bytes > budget first keeps budget - bytes from wrapping. With a budget of 100 and 80
  // in use, replacing 30 by 60 compares 50 with 40, fails, and leaves the total at 50.
  if (bytes > budget || inUse > budget - bytes) return false;
  inUse += bytes;
  return true;
}

void releaseContent(uint64_t bytes) { inUse = bytes < inUse ? inUse - bytes : 0; }

void setWarningSink(WarningSink sink) { warningSink = sink != nullptr ? sink : &printWarning; }

void warnOperator(Operator& op, const std::string& what) {
  // Later warnings are dropped even when their text differs.
  if (op.warned) return;
  op.warned = true;
  reportOperatorWarning(op, what);
}

void setOperatorSourceNames(std::map<int32_t, std::string> names) { sourceNames = std::move(names); }

std::string operatorLabel(const Operator& op) {
  const char* type = OperatorRegistry::instance().nameOf(op.typeId());
  auto named = sourceNames.find(op.id);
  if (named != sourceNames.end()) return "'" + named->second + "' (" + (type != nullptr ? type : "?") + ")";
  return "operator " + std::to_string(op.id) + " (" + (type != nullptr ? type : "?") + ", type " +
         std::to_string(op.typeId()) + ")";
}

void reportOperatorWarning(const Operator& op, const std::string& what) { warningSink(operatorLabel(op) + ": " + what); }

}  // namespace valcor
