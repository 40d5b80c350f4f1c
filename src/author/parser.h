// Recursive-descent parser of the project language. A syntax error ends the
// file's parse with one message naming what was expected; everything parsed
// before it is kept.
#pragma once

#include <string>
#include <vector>

#include "author/ast.h"
#include "author/lexer.h"

namespace valcor {

class Parser {
 public:
  Parser(const std::string& text, int32_t file, Diagnostics& diagnostics);
  // Appends the file's definitions and songs to the unit and its include
  // statements, in order, to includes.
  void parse(SourceUnit& unit, std::vector<IncludeNode>& includes);

 private:
  struct SyntaxError {};

  void statement(SourceUnit& unit, std::vector<IncludeNode>& includes);
  std::shared_ptr<OperatorNode> operatorExpression(std::string name, SourceLocation where);
  void parameterList(std::vector<ParameterNode>& out);
  ValueNode value();
  ValueNode primary();
  void checkAfterNumber(const std::string& text, const ValueNode& number);
  void keys(ValueNode& node);
  void program(std::vector<ExprStatement>& out);
  // Left-associative operators over the next level of operands.
  ExprNode binary(const char* operators, ExprNode (Parser::*operand)());
  ExprNode expression();
  ExprNode term();
  ExprNode unary();
  ExprNode postfix();
  ExprNode atom();
  std::shared_ptr<SongNode> song(SourceLocation where);
  int32_t integer(const char* what);

  void advance();
  bool accept(char c);
  void expect(char c, const char* context);
  std::string expectName(const char* what);
  [[noreturn]] void fail(const std::string& expected);

  // Guards the recursion: sources nested deeper than a block can hold are refused.
  struct Depth {
    Parser& parser;
    explicit Depth(Parser& p);
    ~Depth() { --parser.depth; }
  };
  int depth = 0;

  Lexer lexer;
  Diagnostics& diagnostics;
  Token current;
  Token following;  // one token of lookahead beyond current
};

}  // namespace valcor
