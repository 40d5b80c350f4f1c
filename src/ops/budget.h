// The memory budget of the graph's content: what all operators together may
// keep as results (bitmaps, meshes, audio trees), and the one warning an
// operator gets when its result does not fit or cannot be allocated.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace valcor {

class Operator;

inline constexpr uint64_t DefaultContentBudget = uint64_t(8) << 30;

void setContentBudget(uint64_t bytes);
uint64_t contentBudget();
// Bytes the live operators' results hold now.
uint64_t contentInUse();

// Replaces an operator's charge of `previous` bytes by `bytes`; false, and
// the previous charge released, when the budget cannot hold it.
bool chargeContent(uint64_t previous, uint64_t bytes);
void releaseContent(uint64_t bytes);

// Where operator warnings go; stderr ("valcor: warning: ...") by default.
using WarningSink = void (*)(const std::string& line);
void setWarningSink(WarningSink sink);
// The names operators have in the source the loaded project was compiled
// from, by id (empty for a project block, which keeps no names).
void setOperatorSourceNames(std::map<int32_t, std::string> names);
// "'cells' (DotsBitmap)" for an operator the source named, otherwise
// "operator 12 (MixerAudioEffect, type 166)".
std::string operatorLabel(const Operator& op);

// "<label>: <what>", once per operator.
void warnOperator(Operator& op, const std::string& what);
// The same line every time it is called.
void reportOperatorWarning(const Operator& op, const std::string& what);

}  // namespace valcor
