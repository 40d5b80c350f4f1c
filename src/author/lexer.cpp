/*
 * Turns source text into tokens on demand, one for each call of next, which skips blanks and
 * comments and then picks the token kind from the first character. Errors go to the shared
 * diagnostics and scanning continues, so one pass can report several. All scanning moves through
 * advance, which keeps line and column in step with the position. rawBlock uses the same position,
 * so it must be called right after the opening brace was returned, before another token is read.
 */
#include "author/lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace valcor {

namespace {
// The cast matters because std::isalpha is undefined for negative values, which bytes above 127
// become where char is signed.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Holds a reference to the source, not a copy, so the string must outlive the lexer.
Lexer::Lexer(const std::string& source, int32_t fileIndex, Diagnostics& d)
    : text(source), file(fileIndex), diagnostics(d) {}

// Columns count bytes from 1: a tab adds one, and a character of two UTF-8 bytes adds two.
char Lexer::advance() {
  char c = peek();
  ++position;
  if (c == '\n') {
    ++line;
    column = 1;
  } else {
    ++column;
  }
  return c;
}

void Lexer::skipSpaceAndComments() {
  for (;;) {
    char c = peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance();
    } else if (c == '/' && peek(1) == '/') {
      while (peek() != '\n' && peek() != '\0') advance();
    } else if (c == '/' && peek(1) == '*') {
      SourceLocation start = here();
      advance();
      advance();
      while (!(peek() == '*' && peek(1) == '/')) {
        if (peek() == '\0' && position >= text.size()) {
          diagnostics.error(start, "comment is not closed: expected '*/' before the end of the file");
          return;
        }
        advance();
      }
      advance();
      advance();
    } else {
      return;
    }
  }
}

Token Lexer::next() {
  skipSpaceAndComments();
  Token token;
  token.where = here();
  if (position >= text.size()) return token;
  char c = peek();

  if (isIdentifierStart(c)) {
    token.kind = TokenKind::Identifier;
    while (isIdentifierChar(peek())) token.text += advance();
    return token;
  }
  if (c == '@') {
    advance();
    token.kind = TokenKind::Reference;
    if (!isIdentifierStart(peek())) {
      diagnostics.error(token.where, "expected a name after '@'");
      return next();
    }
    while (isIdentifierChar(peek())) token.text += advance();
    return token;
  }
  // A sign is not part of a number: '-3' gives punctuation and then 3.
  if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
    token.kind = TokenKind::Number;
    if (c == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      advance();
      advance();
      uint64_t v = 0;
      int digits = 0;
      while (hexDigit(peek()) >= 0) {
        v = v * 16 + uint64_t(hexDigit(advance()));
        ++digits;
        // Past 32 bits the value sticks at 4294967296, one above the largest 32-bit number, so
        // more digits cannot overflow v and the excess stays visible: 0x1FFFFFFFF also yields
        // 4294967296.
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;
      }
      if (digits == 0) diagnostics.error(token.where, "expected hexadecimal digits after '0x'");
      token.value = double(v);
      token.integer = true;
      token.text = "0x";
      return token;
    }
    token.integer = true;
    while (isDigit(peek())) token.text += advance();
    // A dot is taken when a digit follows ('1.5') or when no name follows ('1.'). In '1.x' it is
    // left as punctuation, so the tokens are 1, '.' and x.
    if (peek() == '.' && isDigit(peek(1))) {
      token.integer = false;
      token.text += advance();
      while (isDigit(peek())) token.text += advance();
    } else if (peek() == '.' && !isIdentifierStart(peek(1))) {
      token.integer = false;
      token.text += advance();
    }
    // An e counts as an exponent only with a digit after it or after its sign; otherwise it falls
    // through to the unit, so '2e' is 2 with unit 'e'.
    if ((peek() == 'e' || peek() == 'E') &&
        (isDigit(peek(1)) || ((peek(1) == '-' || peek(1) == '+') && isDigit(peek(2))))) {
      token.integer = false;
      token.text += advance();
      if (peek() == '-' || peek() == '+') token.text += advance();
      while (isDigit(peek())) token.text += advance();
    }
    token.value = std::strtod(token.text.c_str(), nullptr);
    if (peek() == '%') {
      token.unit = std::string(1, advance());
    } else {
      while (std::isalpha(static_cast<unsigned char>(peek()))) token.unit += advance();
    }
    return token;
  }
  if (c == '"') {
    advance();
    token.kind = TokenKind::String;
    for (;;) {
      char d = peek();
      if (position >= text.size() || d == '\n') {
        diagnostics.error(token.where, "string is not closed: expected '\"' before the end of the line");
        return token;
      }
      advance();
      if (d == '"') break;
      if (d != '\\') {
        token.text += d;
        continue;
      }
      char e = advance();
      switch (e) {
        case 'n':
          token.text += '\n';
          break;
        case 't':
          token.text += '\t';
          break;
        case '\\':
          token.text += '\\';
          break;
        case '"':
          token.text += '"';
          break;
        case 'x': {
          int hi = hexDigit(peek()), lo = hexDigit(peek(1));
          // Both digits are checked before either is consumed. For 41 the result is 4 * 16 + 1 =
          // 65, 'A'. After an error the characters stay and are read as ordinary text.
          if (hi < 0 || lo < 0) {
            diagnostics.error(here(), "expected two hexadecimal digits after '\\x'");
            break;
          }
          advance();
          advance();
          token.text += char(hi * 16 + lo);
          break;
        }
        default:
          diagnostics.error(here(),
                            std::string("unknown escape '\\") + e + "' in a string; use \\\" \\\\ \\n \\t or \\xHH");
      }
    }
    return token;
  }
  if (c == '#') {
    advance();
    // Letters beyond f are taken too, so a mistyped colour stays one token. Neither the digits nor
    // their number are checked here.
    token.kind = TokenKind::Colour;
    while (hexDigit(peek()) >= 0 || isIdentifierChar(peek())) token.text += advance();
    return token;
  }
  if (std::strchr("{}()[],:=|+-*/;.", c) != nullptr) {
    token.kind = TokenKind::Punctuation;
    token.text = std::string(1, advance());
    return token;
  }
  diagnostics.error(token.where, std::string("unexpected character '") + c + "'");
  advance();
  return next();
}

std::string Lexer::rawBlock(SourceLocation& where) {
  where = here();
  std::string out;
  // Starts at 1 for the brace already read. From 'a{b}c}' the result is 'a{b}c'; the last brace is
  // consumed but not returned. Text in a // comment is copied without counting its braces.
  int depth = 1;
  while (position < text.size()) {
    char c = peek();
    if (c == '/' && peek(1) == '/') {
      while (peek() != '\n' && position < text.size()) out += advance();
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) {
      advance();
      return out;
    }
    out += advance();
  }
  diagnostics.error(where, "block is not closed: expected '}' before the end of the file");
  return out;
}

std::string describeToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::End:
      return "the end of the file";
    case TokenKind::Identifier:
      return "name '" + token.text + "'";
    case TokenKind::Reference:
      return "reference '@" + token.text + "'";
    case TokenKind::Number:
      return "number " + token.text + token.unit;
    case TokenKind::String:
      return "a string";
    case TokenKind::Colour:
      return "colour '#" + token.text + "'";
    case TokenKind::Punctuation:
      return "'" + token.text + "'";
  }
  return "?";
}

}  // namespace valcor
