// Splits project source text into tokens. Comments are // to the end of the
// line and /* ... */; whitespace and newlines only separate tokens.
#pragma once

#include <cstdint>
#include <string>

#include "author/diagnostics.h"

namespace valcor {

enum class TokenKind {
  End,
  Identifier,   // name, Type, keyword
  Reference,    // @name (text holds the name)
  Number,       // text, value, integer flag, unit
  String,       // text holds the decoded characters
  Colour,       // #rrggbb or #rrggbbaa (text holds the hex digits)
  Punctuation,  // one of { } ( ) [ ] , : = | + - * / ; .
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  double value = 0;
  bool integer = false;
  // Letters written right after a number: "s", "ms", "deg", "turn", "rad", "%".
  std::string unit;
  SourceLocation where;

  bool is(char c) const { return kind == TokenKind::Punctuation && text.size() == 1 && text[0] == c; }
  bool isWord(const char* word) const { return kind == TokenKind::Identifier && text == word; }
};

class Lexer {
 public:
  Lexer(const std::string& text, int32_t file, Diagnostics& diagnostics);

  Token next();
  // The raw text from the current position up to the brace that closes one
  // already read (nested braces counted, comments kept), consuming that
  // brace. `where` gets the location of the first character.
  std::string rawBlock(SourceLocation& where);

 private:
  void skipSpaceAndComments();
  char peek(size_t ahead = 0) const { return position + ahead < text.size() ? text[position + ahead] : '\0'; }
  char advance();
  SourceLocation here() const { return SourceLocation{file, line, column}; }

  const std::string& text;
  int32_t file;
  Diagnostics& diagnostics;
  size_t position = 0;
  int32_t line = 1;
  int32_t column = 1;
};

// The value of a hexadecimal digit, or -1.
int hexDigit(char c);

// "end of file", "'{'", "number 3", "name 'radius'" for messages.
std::string describeToken(const Token& token);

}  // namespace valcor
