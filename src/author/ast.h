// The parsed form of a project source: definitions of operators, songs and
// the values written for parameters, each with where it was written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "author/diagnostics.h"

namespace valcor {

struct OperatorNode;

// A formula of an expression path.
struct ExprNode {
  enum Kind { Number, Variable, Unary, Binary, Call, Vector };
  Kind kind = Number;
  SourceLocation where;
  double number = 0;
  // Variable: "t", "dt", "value", "rotation", "r3", "i5", "pi"; Call: the function.
  std::string name;
  // Variable: the components written after a dot ("x", "xy"), empty for all.
  std::string components;
  // Unary and Binary: "-", "+", "*", "/".
  char op = 0;
  std::vector<ExprNode> args;
};

struct ExprStatement {
  SourceLocation where;
  ExprNode target;  // a Variable
  ExprNode value;
};

struct ValueNode {
  enum Kind {
    Number,
    String,
    Colour,
    Name,
    Vector,
    Flags,
    Reference,
    Operator,
    Path,
    Keys,
    Expression,
    Bytes,
    Assembly
  };
  Kind kind = Number;
  SourceLocation where;
  double number = 0;
  bool integer = false;
  std::string unit;
  // String text, Colour hex digits, Name, Reference name, Bytes hex digits,
  // Assembly text,
  // Keys interpolation ("linear", "spline").
  std::string text;
  // Vector components, Flags alternatives, Path target then optional channel.
  std::vector<ValueNode> items;
  std::shared_ptr<OperatorNode> op;
  // Assembly: where its text starts.
  SourceLocation textWhere;
  // Keys: times and values.
  std::vector<ValueNode> keyTimes, keyValues;
  std::vector<ExprStatement> program;
  // Written as unchecked(...): an input or link whose category the type does
  // not read is stored without complaint (the decompiler writes these).
  bool unchecked = false;
};

struct ParameterNode {
  std::string name;
  SourceLocation where;
  ValueNode value;
};

struct OperatorNode {
  // Empty for an operator written without a name.
  std::string name;
  std::string type;
  SourceLocation where;
  std::vector<ValueNode> inputs;
  std::vector<ParameterNode> parameters;
  bool topLevel = false;
  // Written with '(none)': without inputs on purpose.
  bool noInputs = false;
  // Written '@base { ... }': a copy of the operator named base with these
  // inputs (when any are written) and these parameters over its own.
  std::string templateName;
};

struct InstrumentNode {
  SourceLocation where;
  int32_t slot = 0;
  // Written 'instrument 3 kick { ... }': a name tools use for the slot.
  std::string name;
  std::vector<ParameterNode> parameters;
};

struct PatternNode {
  std::string name;
  SourceLocation where, textWhere;
  std::string text;
};

struct TrackItem {
  enum Kind { Pattern, At, Skip };
  Kind kind = Pattern;
  SourceLocation where;
  std::string pattern;
  int32_t rows = 0;
};

struct TrackNode {
  SourceLocation where;
  int32_t track = 0;
  std::vector<TrackItem> items;
};

struct SongNode {
  std::string name;
  SourceLocation where;
  std::vector<ParameterNode> settings;  // name, id, tempo, data
  std::vector<InstrumentNode> instruments;
  std::vector<PatternNode> patterns;
  std::vector<TrackNode> tracks;
};

struct IncludeNode {
  std::string path;
  SourceLocation where;
};

struct SourceUnit {
  std::vector<std::shared_ptr<OperatorNode>> definitions;
  std::vector<std::shared_ptr<SongNode>> songs;
};

}  // namespace valcor
