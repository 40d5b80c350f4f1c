/*
 * Turns the tokens of one source text into syntax tree nodes by recursive descent, choosing each
 * construct from two tokens, current and following. A grammar method leaves current on the first
 * token after what it read, so its caller goes on from there. An error that ends the parse is
 * reported at a token and thrown as SyntaxError through the methods up to parse(). Raw blocks
 * bypass the tokens: the lexer must stand right after '{', and both tokens are read again
 * afterwards. The counter depth is shared by the Depth guards and by binary().
 */
#include "author/parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace valcor {

Parser::Parser(const std::string& text, int32_t file, Diagnostics& d) : lexer(text, file, d), diagnostics(d) {
  current = lexer.next();
  following = lexer.next();
}

// Deeper than the loader's limit on nested records, with room for values.
constexpr int MaximumSourceNesting = 1100;

Parser::Depth::Depth(Parser& p) : parser(p) {
  // The level is counted before the test, so level 1100 is entered and level 1101 is refused.
  if (++parser.depth > MaximumSourceNesting)
    parser.fail("less nesting (at most " + std::to_string(MaximumSourceNesting) + " levels)");
}

void Parser::advance() {
  current = following;
  following = lexer.next();
}

bool Parser::accept(char c) {
  if (!current.is(c)) return false;
  advance();
  return true;
}

// The message is about current. A caller that objects to following calls advance() first, so that
// the right token is named.
void Parser::fail(const std::string& expected) {
  diagnostics.error(current.where, "expected " + expected + ", found " + describeToken(current));
  throw SyntaxError{};
}

void Parser::expect(char c, const char* context) {
  if (!accept(c)) fail(std::string("'") + c + "' " + context);
}

std::string Parser::expectName(const char* what) {
  if (current.kind != TokenKind::Identifier) fail(what);
  std::string name = current.text;
  advance();
  return name;
}

int32_t Parser::integer(const char* what) {
  if (current.kind != TokenKind::Number || !current.integer || !current.unit.empty()) fail(what);
  // Slots, tracks and row counts are 32-bit: a longer number is no such thing.
  if (!(current.value >= -2147483648.0 && current.value <= 2147483647.0))
    fail(std::string(what) + " (a whole number of at most ten digits)");
  // The range is tested first because converting a double that does not fit an int32_t is
  // undefined. Written as a negated test, it refuses NaN too.
  int32_t v = int32_t(current.value);
  advance();
  return v;
}

// Nothing is returned: a caller learns of a syntax error from the diagnostics. A definition or
// song is appended once it is complete, so an error leaves no half-built node in the unit.
void Parser::parse(SourceUnit& unit, std::vector<IncludeNode>& includes) {
  try {
    while (current.kind != TokenKind::End) statement(unit, includes);
  } catch (const SyntaxError&) {
  }
}

// The two keywords are tested before the 'name =' form, so a definition cannot be called 'include'
// or 'song'. where is taken before the tokens move on and marks the statement's first word.
void Parser::statement(SourceUnit& unit, std::vector<IncludeNode>& includes) {
  SourceLocation where = current.where;
  if (current.isWord("include")) {
    advance();
    if (current.kind != TokenKind::String) fail("a file name in quotes after 'include'");
    includes.push_back(IncludeNode{current.text, where});
    advance();
    return;
  }
  if (current.isWord("song")) {
    advance();
    unit.songs.push_back(song(where));
    return;
  }
  if (current.kind == TokenKind::Identifier && following.is('=')) {
    std::string name = current.text;
    advance();
    advance();
    auto op = operatorExpression(name, where);
    op->topLevel = true;
    unit.definitions.push_back(op);
    return;
  }
  if (current.kind == TokenKind::Identifier) {
    std::string name = current.text;
    if (following.kind == TokenKind::String && !closestName(name, {"include"}).empty()) {
      diagnostics.error(where, "unknown statement '" + name + "'; did you mean 'include'?");
      throw SyntaxError{};
    }
    if (following.is('{') && !closestName(name, {"song"}).empty()) {
      diagnostics.error(where, "unknown statement '" + name + "'; did you mean 'song'?");
      throw SyntaxError{};
    }
    advance();
    fail("'=' after the name '" + name + "'");
  }
  fail("a definition ('name = Type { ... }'), 'song' or 'include'");
}

// Reads a type or '@template', then optional inputs in '()' and optional parameters in '{}', so a
// bare type is a complete operator. An empty name marks an operator without one; it is located at
// its type or template.
std::shared_ptr<OperatorNode> Parser::operatorExpression(std::string name, SourceLocation where) {
  Depth guard(*this);
  auto op = std::make_shared<OperatorNode>();
  op->name = std::move(name);
  op->where = current.where;
  if (op->name.empty()) where = current.where;
  op->where = where;
  if (current.kind == TokenKind::Reference) {
    op->templateName = current.text;
    advance();
  } else {
    op->type = expectName("an operator type name");
  }
  if (accept('(')) {
    // Only a lone 'none' means this; next to other inputs it is read as an operator type. noInputs
    // tells '(none)' from '()', as both leave inputs empty.
    if (current.isWord("none") && following.is(')')) {
      advance();
      op->noInputs = true;
    }
    while (!current.is(')')) {
      ValueNode in;
      in.where = current.where;
      if (current.isWord("unchecked") && following.is('(')) {
        advance();
        advance();
        in = primary();
        in.unchecked = true;
        expect(')', "to close 'unchecked('");
      } else if (current.kind == TokenKind::Reference && (following.is('{') || following.is('('))) {
        in.kind = ValueNode::Operator;
        in.op = operatorExpression("", current.where);
      } else if (current.kind == TokenKind::Reference) {
        in.kind = ValueNode::Reference;
        in.text = current.text;
        advance();
      } else if (current.kind == TokenKind::Identifier && following.is('=')) {
        std::string inner = current.text;
        SourceLocation at = current.where;
        advance();
        advance();
        in.kind = ValueNode::Operator;
        in.op = operatorExpression(inner, at);
      } else if (current.kind == TokenKind::Identifier) {
        // As an input a bare word is an operator: in 'Outer(Inner)', Inner becomes a node without
        // inputs or parameters. As a parameter value the same word would be a Name.
        in.kind = ValueNode::Operator;
        in.op = operatorExpression("", current.where);
      } else {
        fail("an input (an operator or '@name')");
      }
      op->inputs.push_back(std::move(in));
      if (!accept(',') && !current.is(')')) fail("',' or ')' after an input");
    }
    advance();
  }
  if (accept('{')) parameterList(op->parameters);
  return op;
}

// The caller has consumed '{'; the loop consumes '}'. If the input ends first, expectName() fails
// and ends the loop. Repeated names are kept in source order.
void Parser::parameterList(std::vector<ParameterNode>& out) {
  while (!accept('}')) {
    ParameterNode p;
    p.where = current.where;
    p.name = expectName("a parameter name or '}'");
    expect(':', "after a parameter name");
    p.value = value();
    out.push_back(std::move(p));
    // One separator at most, and it may be missing: '{a: 1 b: 2}' reads as two parameters.
    if (!accept(',')) accept(';');
  }
}

ValueNode Parser::value() {
  ValueNode first = primary();
  if (!current.is('|')) return first;
  ValueNode flags;
  flags.kind = ValueNode::Flags;
  // Taken before first is moved into items. 'a | b | c' becomes one Flags node with three items,
  // while a value without '|' is returned unwrapped.
  flags.where = first.where;
  flags.items.push_back(std::move(first));
  while (accept('|')) flags.items.push_back(primary());
  return flags;
}

// A unit written apart from its number ("50 deg") and a ratio written as
// "16x9" read as two values; each gets a message that says how to write it.
void Parser::checkAfterNumber(const std::string& text, const ValueNode& number) {
  static const char* const units[] = {"s", "ms", "min", "deg", "rad", "turn", "beat", "bar"};
  // The test for ':' is needed because separators are optional: in '{a: 1 s: 2}' s is the next
  // parameter's name, not a unit.
  if (number.unit.empty() && current.kind == TokenKind::Identifier && !following.is(':') &&
      std::any_of(std::begin(units), std::end(units), [&](const char* u) { return current.text == u; })) {
    diagnostics.error(current.where, "write the unit right after the number, without a space: '" +
                                         text + current.text + "'");
    throw SyntaxError{};
  }
  if (number.unit == "x" && current.kind == TokenKind::Number) {
    std::string ratio = text + "x" + current.text;
    diagnostics.error(number.where, "'" + ratio + "' is not a value: an aspect ratio is a name ('aspect" + ratio +
                                        "') and a size is a vector ('(" + text + ", " +
                                        current.text + ")')");
    throw SyntaxError{};
  }
}

// Reads one value without '|', which value() adds on top. Words with a special form need the right
// token after them, otherwise they fall through to plain names: 'path' alone is a Name.
ValueNode Parser::primary() {
  Depth guard(*this);
  ValueNode v;
  v.where = current.where;
  if (current.is('-') && (following.isWord("inf") || following.isWord("nan"))) {
    advance();
    v.kind = ValueNode::Name;
    v.text = "-" + current.text;
    advance();
    return v;
  }
  if (current.is('-') && following.kind == TokenKind::Number) {
    advance();
    v.kind = ValueNode::Number;
    v.number = -current.value;
    v.integer = current.integer;
    v.unit = current.unit;
    std::string text = "-" + current.text;
    advance();
    checkAfterNumber(text, v);
    return v;
  }
  switch (current.kind) {
    case TokenKind::Number:
    {
      v.kind = ValueNode::Number;
      v.number = current.value;
      v.integer = current.integer;
      v.unit = current.unit;
      std::string text = current.text;
      advance();
      checkAfterNumber(text, v);
      return v;
    }
    case TokenKind::String:
      v.kind = ValueNode::String;
      v.text = current.text;
      advance();
      return v;
    case TokenKind::Colour:
      v.kind = ValueNode::Colour;
      v.text = current.text;
      advance();
      return v;
    case TokenKind::Reference:
      if (following.is('{')) {
        v.kind = ValueNode::Operator;
        v.op = operatorExpression("", current.where);
        return v;
      }
      v.kind = ValueNode::Reference;
      v.text = current.text;
      advance();
      return v;
    case TokenKind::Punctuation:
      if (accept('(')) {
        v.kind = ValueNode::Vector;
        // '()' gives a vector without items and '(1)' one with a single item; parentheses do not
        // merely group here, as they do in atom().
        while (!accept(')')) {
          v.items.push_back(value());
          if (!accept(',') && !current.is(')')) fail("',' or ')' in a list of values");
        }
        return v;
      }
      break;
    case TokenKind::Identifier: {
      std::string word = current.text;
      if (word == "path" && following.is('(')) {
        advance();
        advance();
        v.kind = ValueNode::Path;
        v.items.push_back(primary());
        if (accept(',')) v.items.push_back(primary());
        expect(')', "to close 'path('");
        return v;
      }
      if (word == "keys" && (following.is('{') || following.kind == TokenKind::Identifier)) {
        advance();
        v.kind = ValueNode::Keys;
        v.text = "linear";
        if (current.kind == TokenKind::Identifier) {
          v.text = current.text;
          advance();
        }
        keys(v);
        return v;
      }
      if (word == "expr" && following.is('{')) {
        advance();
        advance();
        v.kind = ValueNode::Expression;
        program(v.program);
        return v;
      }
      if (word == "unchecked" && following.is('(')) {
        advance();
        advance();
        v = primary();
        v.unchecked = true;
        expect(')', "to close 'unchecked('");
        return v;
      }
      if (word == "asm" && following.is('{')) {
        // The operations are raw text, read right after '{'.
        v.kind = ValueNode::Assembly;
        // current is still 'asm' and following is '{', so the lexer has read nothing past the
        // brace. An advance() before this call would turn the start of the raw text into a token.
        v.text = lexer.rawBlock(v.textWhere);
        current = lexer.next();
        following = lexer.next();
        return v;
      }
      if (word == "bytes" && following.kind == TokenKind::String) {
        advance();
        v.kind = ValueNode::Bytes;
        v.text = current.text;
        advance();
        return v;
      }
      if (following.is('=')) {
        advance();
        advance();
        v.kind = ValueNode::Operator;
        v.op = operatorExpression(word, v.where);
        return v;
      }
      if (following.is('{') || following.is('(')) {
        v.kind = ValueNode::Operator;
        v.op = operatorExpression("", v.where);
        return v;
      }
      v.kind = ValueNode::Name;
      v.text = word;
      advance();
      return v;
    }
    default:
      break;
  }
  // The end of the input lands here too, which is what stops the loop over the values of an
  // unclosed list.
  fail("a value (a number, string, colour, name, '(', '@name' or an operator)");
}

// keyTimes and keyValues grow together, so entry i of one belongs to entry i of the other. Source
// order is kept.
void Parser::keys(ValueNode& node) {
  expect('{', "to start the key list");
  while (!accept('}')) {
    node.keyTimes.push_back(primary());
    expect(':', "between a key's time and its value");
    node.keyValues.push_back(value());
    if (!accept(',')) accept(';');
  }
}

void Parser::program(std::vector<ExprStatement>& out) {
  while (!accept('}')) {
    ExprStatement s;
    s.where = current.where;
    if (current.kind != TokenKind::Identifier) fail("an assignment ('value = ...') or '}'");
    s.target = postfix();
    expect('=', "after the target of an assignment");
    s.value = expression();
    out.push_back(std::move(s));
    // Optional, because the next statement starts with a name, and a name cannot continue a
    // finished expression.
    accept(';');
  }
}

// Builds the tree from the left: '8 - 3 - 2' first gives (8 - 3), which then becomes the left
// argument of the second '-'. operators lists the characters of one precedence level and operand
// reads the next tighter one.
ExprNode Parser::binary(const char* operators, ExprNode (Parser::*operand)()) {
  ExprNode left = (this->*operand)();
  // A chain of operators makes a tree as deep as the chain is long, which the
  // expression compiler walks recursively: each operator counts as a level,
  // checked with room left for its operand's own two (unary, atom).
  struct Chain {
    Parser& parser;
    int levels = 0;
    // Gives the levels back on return and also when a syntax error is thrown through this frame.
    ~Chain() { parser.depth -= levels; }
  } chain{*this};
  while (current.kind == TokenKind::Punctuation && std::strchr(operators, current.text[0]) != nullptr) {
    ++chain.levels;
    // The limit works out at 1100 - 2 = 1098: an operand at that depth enters unary() at 1099 and
    // atom() at 1100, which Depth still accepts.
    if (++depth > MaximumSourceNesting - 2)
      fail("a shorter formula (at most " + std::to_string(MaximumSourceNesting) + " nested or chained operations)");
    ExprNode node;
    node.kind = ExprNode::Binary;
    node.where = current.where;
    node.op = current.text[0];
    advance();
    node.args.push_back(std::move(left));
    node.args.push_back((this->*operand)());
    left = std::move(node);
  }
  return left;
}

// Precedence comes from the nesting of the calls: in '1 + 2 * 3' the second term() takes '2 * 3'
// whole before '+' gets its right side.
ExprNode Parser::expression() { return binary("+-", &Parser::term); }
ExprNode Parser::term() { return binary("*/", &Parser::unary); }

// '-' binds tighter than '*' and looser than '.', so '-p.x * 2' is (-(p.x)) * 2. Repeated signs
// nest, one node and one level each.
ExprNode Parser::unary() {
  Depth guard(*this);
  if (current.is('-')) {
    ExprNode node;
    node.kind = ExprNode::Unary;
    node.where = current.where;
    node.op = '-';
    advance();
    node.args.push_back(unary());
    return node;
  }
  return postfix();
}

ExprNode Parser::postfix() {
  ExprNode node = atom();
  if (current.is('.')) {
    advance();
    // A variable in parentheses comes back from atom() as itself: '(p).x' passes, while '(p.x).y'
    // is refused because p has its components already.
    if (node.kind != ExprNode::Variable || !node.components.empty()) fail("a value before '.'");
    node.components = expectName("components ('x', 'y', 'z' or 'w') after '.'");
  }
  return node;
}

ExprNode Parser::atom() {
  Depth guard(*this);
  ExprNode node;
  node.where = current.where;
  if (current.kind == TokenKind::Number) {
    node.kind = ExprNode::Number;
    node.number = current.value;
    const std::string& unit = current.unit;
    if (unit == "deg") {
      // Angles become radians and times seconds: 90deg is stored as 1.5708, 250ms as 0.25.
      node.number *= M_PI / 180.0;
    } else if (unit == "turn") {
      node.number *= 2 * M_PI;
    } else if (unit == "ms") {
      node.number /= 1000.0;
    } else if (!unit.empty() && unit != "s" && unit != "rad") {
      // Reported without a throw: the parse goes on with the number unscaled, so later errors are
      // found as well.
      diagnostics.error(current.where, "unknown unit '" + unit + "'; expected s, ms, deg, rad or turn");
    }
    advance();
    return node;
  }
  if (current.kind == TokenKind::Identifier) {
    node.name = current.text;
    advance();
    if (accept('(')) {
      node.kind = ExprNode::Call;
      while (!accept(')')) {
        node.args.push_back(expression());
        if (!accept(',') && !current.is(')')) fail("',' or ')' in the arguments of " + node.name);
      }
      return node;
    }
    node.kind = ExprNode::Variable;
    return node;
  }
  if (accept('(')) {
    // '(a)' gives back a itself; a comma makes it a vector, located at the '('. An empty '()'
    // fails in expression().
    ExprNode first = expression();
    if (accept(')')) return first;
    node.kind = ExprNode::Vector;
    node.args.push_back(std::move(first));
    while (accept(',')) node.args.push_back(expression());
    expect(')', "to close the vector");
    return node;
  }
  fail("a number, a name or '(' in a formula");
}

// The word 'song' is consumed already and where points at it. An entry is chosen by its word and
// the token after it, so 'track' followed by ':' is read as a setting.
std::shared_ptr<SongNode> Parser::song(SourceLocation where) {
  auto s = std::make_shared<SongNode>();
  s->where = where;
  s->name = expectName("the song's name after 'song'");
  expect('{', "to start the song");
  while (!accept('}')) {
    SourceLocation at = current.where;
    if (current.isWord("instrument") && following.kind == TokenKind::Number) {
      advance();
      InstrumentNode instrument;
      instrument.where = at;
      instrument.slot = integer("the instrument's slot number");
      if (current.kind == TokenKind::Identifier && following.is('{')) {
        instrument.name = current.text;
        advance();
      }
      expect('{', "to start the instrument's parameters");
      parameterList(instrument.parameters);
      s->instruments.push_back(std::move(instrument));
    } else if (current.isWord("pattern") && following.kind == TokenKind::Identifier) {
      advance();
      PatternNode pattern;
      pattern.where = at;
      pattern.name = current.text;
      // The rows are raw text: read from the lexer directly, right after '{'.
      if (!following.is('{')) {
        advance();
        fail("'{' to start the pattern's rows");
      }
      // As with 'asm', this relies on '{' still being in following, so the name is copied above
      // without an advance().
      pattern.text = lexer.rawBlock(pattern.textWhere);
      current = lexer.next();
      following = lexer.next();
      s->patterns.push_back(std::move(pattern));
    } else if (current.isWord("track") && following.kind == TokenKind::Number) {
      advance();
      TrackNode track;
      track.where = at;
      track.track = integer("the track number");
      expect('{', "to start the track's order");
      while (!accept('}')) {
        TrackItem item;
        item.where = current.where;
        std::string word = expectName("a pattern name, 'at ROW', 'skip ROWS' or '}'");
        // 'at' and 'skip' are commands only before a number; otherwise they are taken as pattern
        // names.
        if ((word == "at" || word == "skip") && current.kind == TokenKind::Number) {
          item.kind = word == "at" ? TrackItem::At : TrackItem::Skip;
          item.rows = integer("a row count");
        } else {
          item.pattern = word;
        }
        track.items.push_back(std::move(item));
        accept(',');
      }
      s->tracks.push_back(std::move(track));
    } else if (current.kind == TokenKind::Identifier && following.is(':')) {
      ParameterNode p;
      p.where = at;
      p.name = current.text;
      advance();
      advance();
      p.value = value();
      s->settings.push_back(std::move(p));
      if (!accept(',')) accept(';');
    } else {
      fail("a song setting ('tempo: 125'), 'instrument SLOT [NAME] {', 'pattern NAME {', 'track N {' or '}'");
    }
  }
  return s;
}

}  // namespace valcor
