// `valcor dump`: loads a project block and prints one line per operator.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace valcor {

class Operator;
struct OperatorParameter;

inline constexpr uint64_t MaximumInputFileBytes = uint64_t(1) << 30;

// The whole file, or false with a one-line reason: it cannot be opened or
// read, is a directory, is not a regular file (a device, a pipe), or is
// larger than MaximumInputFileBytes.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// The value of one parameter as dump prints it: numbers, (lists), "texts",
// @id links, [n bytes: ...] buffers.
std::string formatParameterValue(const OperatorParameter& p);
// "index name Code value" for one parameter; animated ones show their path.
std::string describeParameter(uint32_t index, const OperatorParameter& p);
// "id TypeName(typeId) Category inputs=[...] parameters..." for one operator.
std::string describeOperator(const Operator& op);

// Prints every operator of the loaded graph in id order. Returns the exit code:
// 0, or 1 with the loader's error on err.
int runDump(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace valcor
