/*
 * Turns source text into a stored project block. load() parses a file and its includes into one
 * unit. compile() then gathers every name, merges copied operators, places what the project
 * reaches into result.graph as numbered operators, fills in the references that had to wait, and
 * checks the finished graph. finish() runs compile() if parsing gave no errors, then writes the
 * graph to bytes and reads it back. The steps share the result, its diagnostics and maps keyed by
 * node address. They depend on their order, since names must be known before copies are merged,
 * and copies merged before anything is placed.
 */
#include "author/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <tuple>

#include "audio/song.h"
#include "author/checks.h"
#include "author/expression_source.h"
#include "author/lexer.h"
#include "author/names.h"
#include "author/parser.h"
#include "author/song_source.h"
#include "author/values.h"
#include "ops/loader.h"
#include "ops/operator.h"

namespace valcor {

namespace {

// Copies of copies of ... deeper than this are taken as a mistake.
constexpr int MaximumCopyDepth = 64;
// Counts the times a node that already has an id is placed again, not operators in general. First
// placements are held back by MaximumOperators alone.
constexpr uint32_t MaximumCopiedOperators = 100000;

// Formulas run for times up to this many seconds (about 30 years).
constexpr float ExpressionEndTime = 1e9f;

// Files open at once through includes within includes.
constexpr size_t MaximumIncludeDepth = 100;
// A source file may hold at most this much text: more is no hand-written
// production, and a device or pipe named by an include must not be read
// without end.
constexpr uintmax_t MaximumSourceBytes = uintmax_t(64) << 20;

// The text of a source file, or false with the reason. Only regular files are
// opened: a FIFO would wait for a writer and a device might never end.
bool readText(const std::string& path, std::string& text, std::string& reason) {
  // The kind of file is settled from its status before anything is opened, because opening is
  // itself the step that could block on a pipe.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    reason = "cannot read " + path + ": " + error.message();
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    reason = path + " is a directory, not a file";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    reason = path + " is not a regular file";
    return false;
  }
  // The size is asked for before the text is read, so a file over the limit never fills memory;
  // one of exactly 64 MiB still passes. If the size cannot be had, error stays set and the check
  // after opening turns the file down.
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > MaximumSourceBytes) {
    reason = path + " is more than the " + std::to_string(MaximumSourceBytes >> 20) + " MiB a source may hold";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (error || !in) {
    reason = "cannot read " + path;
    return false;
  }
  // Reaching the end of the file does not set the bad bit, so an empty file gives an empty text
  // and true. A read that breaks off halfway gives false, and the caller must not use the partial
  // text.
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) reason = "cannot read " + path;
  return !in.bad();
}

// A definition in the global namespace: an operator (top level or named
// inline) or a song.
struct Definition {
  // One of op and song is set and the other is null. Lookups test the pointer they need to tell an
  // operator from a song of that name, as both share one namespace.
  std::shared_ptr<OperatorNode> op;
  std::shared_ptr<SongNode> song;
  SourceLocation where;
  // Name of the top-level operator an inline definition sits in.
  std::string container;
};

// A reference to an inline operator that had no id yet when it was read. It keeps the owner's id
// and a slot rather than a pointer into the graph, since the graph goes on growing until compile()
// fills the slot in. For Input, index is the position in the owner's inputs.
struct PendingReference {
  int32_t owner;
  enum Slot { Link, Animation, Input } slot;
  uint32_t index;  // parameter of a link, position in the animation list
  std::string name;
  SourceLocation where;
  // Set for animations written unchecked(...): compile() then skips the test that the target is a
  // path.
  bool unchecked = false;
};

// Serves one compilation: load() first, then compile() once, then listLiterals(). Nothing is reset
// between runs, and the CompileResult it was given must outlive it.
class Compiler {
 public:
  Compiler(CompileResult& r, const CompileOptions& o) : result(r), d(r.diagnostics), options(o) {}

  // Parses a file and, recursively, its includes.
  void load(const std::string& text, const std::string& path, SourceLocation includedFrom) {
    // The canonical form makes two spellings of one path, such as 'a/../b' and 'b', count as the
    // same file. The weak variant also takes a path that does not exist, which a name given with
    // source text may well be.
    std::string key = std::filesystem::weakly_canonical(std::filesystem::path(path)).string();
    // This must come before the test against loaded. An open file is in loaded as well, so a cycle
    // would otherwise pass silently as a repeated include. With main, a and b open and b including
    // a, the chain starts at the match and reads 'a -> b -> a', leaving main out.
    for (const std::string& open : openFiles) {
      if (open != key) continue;
      std::string chain;
      bool inCycle = false;
      for (const std::string& f : openFiles) {
        if (f == key) inCycle = true;
        if (inCycle) chain += std::filesystem::path(f).filename().string() + " -> ";
      }
      d.error(includedFrom, "include cycle: " + chain + std::filesystem::path(key).filename().string());
      return;
    }
    if (!loaded.insert(key).second) return;  // included before: once is enough
    if (openFiles.size() >= MaximumIncludeDepth) {
      d.error(includedFrom, "includes nested deeper than " + std::to_string(MaximumIncludeDepth) +
                                " files: include the files from fewer levels");
      return;
    }
    // The index is taken before the push, so it is the file's own position in d.files, which
    // source locations refer to. result.files also receives includes that could not be read, so
    // positions in the two lists need not agree.
    int32_t file = int32_t(d.files.size());
    d.files.push_back(path);
    result.files.push_back(path);
    openFiles.push_back(key);
    std::vector<IncludeNode> includes;
    // Includes are gathered here and loaded after the whole file has been parsed. The order of
    // files does not limit what can be referred to, because no name is looked up before compile().
    Parser(text, file, d).parse(unit, includes);
    for (const IncludeNode& include : includes) {
      std::filesystem::path target = std::filesystem::path(include.path);
      // A relative include is taken from the folder of the file that names it, not from the
      // working directory.
      if (target.is_relative()) target = std::filesystem::path(path).parent_path() / target;
      std::string included, reason;
      if (!readText(target.string(), included, reason)) {
        d.error(include.where, "cannot read included file '" + include.path + "'");
        // Watched as well: making the file is what mends this error.
        result.files.push_back(target.string());
        // The remaining includes are still read, so one run reports all that are missing.
        continue;
      }
      load(included, target.string(), include.where);
    }
    openFiles.pop_back();
  }

  // Lists the literals each used by one operator's parameter.
  void listLiterals() {
    // A literal in a template is used once for each copy placed from it, so changing its text
    // would change several operators. Such a literal has more than one entry here and is left out;
    // one that feeds a single parameter gets its file, line and column.
    for (const auto& [where, uses] : literalUses)
      if (uses.size() == 1)
        result.literals[uses[0]] = LiteralPlace{d.files[size_t(std::get<0>(where))], std::get<1>(where), std::get<2>(where)};
  }

  void compile() {
    // The name tables are built on first use; build them here, near the top
    // of the stack, rather than at the bottom of a deep nesting.
    inputRuleOf(std::string());
    enumerationNames(std::string(), std::string());
    // Names from all files are gathered before any is looked up, so a reference may come ahead of
    // its definition. Songs follow the operators, so when a song and an operator share a name it
    // is the song that is reported as the second.
    for (const auto& def : unit.definitions) collect(def, std::string());
    for (const auto& song : unit.songs) define(song->name, Definition{nullptr, song, song->where, ""});
    // Merging must be finished before place() runs, since that reads the type, inputs and
    // parameters of each node as they stand. Errors up to this point end the compilation; those
    // found while placing are gathered so that one run shows many.
    for (const auto& def : unit.definitions) resolveTemplates(*def);
    if (d.hasErrors()) return;
    auto root = definitions.find("project");
    if (root == definitions.end() || root->second.op == nullptr) {
      d.error(SourceLocation{d.files.empty() ? -1 : 0, 1, 1},
              "the source has no 'project = SequencerOperator { ... }' definition, the root of the production");
      return;
    }
    const std::shared_ptr<OperatorNode>& project = root->second.op;
    if (project->type != "SequencerOperator") {
      d.error(project->where, "'project' must be a SequencerOperator, not " + project->type);
      return;
    }
    // Needed before placing, because key times and formulas are converted while their operators
    // are placed. A song at 120 beats per minute gives 2 beats per second; without a song the
    // value is 0.
    values.beatsPerSecond = songTempo(*project) / 60.0;
    // The graph is still empty, so the project gets id 1. Everything it reaches is placed from
    // here by recursion.
    place(*project);
    // Only now does each inline operator that the project reaches have its id. One that still has
    // none sits in a top-level operator that was never placed, and its container is named in the
    // error.
    for (const PendingReference& p : pending) {
      const Definition& def = definitions[p.name];
      auto placed = nodeIds.find(def.op.get());
      if (placed == nodeIds.end()) {
        d.error(p.where, "'@" + p.name + "' is defined inside '" + def.container +
                             "', which the project does not use, so it is never stored");
        continue;
      }
      GraphOperator& owner = result.graph.at(p.owner);
      if (p.slot == PendingReference::Input) {
        owner.inputs[p.index].id = placed->second;
        d.warning(p.where, "input '@" + p.name +
                               "' comes before its definition in place: the loader finds nothing "
                               "there, so the input is absent");
      } else if (p.slot == PendingReference::Link) {
        owner.links[p.index].id = placed->second;
      } else {
        owner.animations[p.index].path.id = placed->second;
      }
      // When the path was read its target had no id and so no category to test, which leaves the
      // test to this point.
      if (p.slot == PendingReference::Animation && !p.unchecked)
        checkCategory(placed->second, CategoryPath, p.where, "an animation");
    }
    // Past a limit, what was not placed is not known to be unused.
    const bool cutShort = tooDeep || tooMany;
    for (const auto& def : unit.definitions)
      // A definition only copied from is a template, stored through its copies.
      if (!cutShort && def.get() != project.get() && nodeIds.count(def.get()) == 0 && copied.count(def.get()) == 0)
        d.warning(def->where, "operator '" + def->name + "' is not used by the project and is not stored");
    for (const auto& song : unit.songs)
      if (usedSongs.count(song.get()) == 0)
        d.warning(song->where, "song '" + song->name + "' is not used by the project and is not stored");
    // This has to wait for the pending references, because an id filled in above can be what
    // closes a cycle.
    checkCycles();
    checkEntries();
    std::vector<PlacedOperator> placed = placedInSourceOrder();
    // The aspects go into the graph first, so the check that follows sees the values that will be
    // stored.
    defaultSceneAspects(result.graph, placed, types);
    checkSilentNoOps(result.graph, placed, types, d);
  }

  // Filled by load() and read by compile(). The maps below use the addresses of its nodes as keys,
  // so the nodes must stay where they are for as long as the compiler works.
  SourceUnit unit;

 private:
  void define(const std::string& name, Definition def) {
    // emplace leaves an existing entry alone: the first definition keeps the name, and references
    // go on resolving to it after the error.
    auto [it, fresh] = definitions.emplace(name, def);
    if (fresh) return;
    const SourceLocation& first = it->second.where;
    std::string at = first.file >= 0 && size_t(first.file) < d.files.size()
                         ? " (first defined at " + d.files[size_t(first.file)] + ":" + std::to_string(first.line) +
                               ":" + std::to_string(first.column) + ")"
                         : "";
    d.error(def.where, "'" + name + "' is defined twice" + at);
  }

  void collect(const std::shared_ptr<OperatorNode>& op, const std::string& container) {
    // container is empty for a top-level operator and is then replaced by its own name for
    // everything inside. With A holding B and B holding C, A is defined with no container and both
    // B and C with container A.
    std::string top = container.empty() ? op->name : container;
    if (!op->name.empty()) define(op->name, Definition{op, nullptr, op->where, container});
    for (const ValueNode& in : op->inputs) collectValue(in, top);
    for (const ParameterNode& p : op->parameters) collectValue(p.value, top);
  }

  // One level deeper for as long as it lives.
  struct NestingLevel {
    // Counting down in the destructor keeps the depth right on every early return of the function
    // that holds it.
    int& depth;
    explicit NestingLevel(int& d) : depth(++d) {}
    ~NestingLevel() { --depth; }
  };

  // Reports, once, a nesting deeper than a block can hold.
  bool tooDeepAt(int depth, SourceLocation where) {
    // The outermost operator has depth 1, and exactly MaximumNesting levels are still accepted.
    // The flag keeps later branches from repeating the error and tells compile() that the graph
    // was cut short.
    if (depth <= MaximumNesting) return false;
    if (!tooDeep)
      d.error(where, "operators nested deeper than the " + std::to_string(MaximumNesting) +
                         " levels a project block can hold");
    tooDeep = true;
    return true;
  }

  // Operators written '@base { ... }' become copies of base with what they
  // write over it: its type, its inputs unless they write their own, its
  // parameters with theirs in place of the same names.
  // Copies share what they copy, so the operators form a graph rather than a
  // tree: each is resolved once. A copy written inside what it copies would
  // hold itself; that link is cut and reported.
  void resolveTemplates(OperatorNode& node) {
    NestingLevel level(resolveNesting);
    if (tooDeepAt(resolveNesting, node.where)) return;
    resolveState[&node] = Resolving;
    resolvingPath.push_back(&node);
    // The node's own template comes first, because it can bring in inputs and parameters from the
    // base, and the two loops below must walk those too.
    resolveTemplate(node, 0);
    for (ValueNode& in : node.inputs) resolveValueTemplates(in);
    for (ParameterNode& p : node.parameters) resolveValueTemplates(p.value);
    resolvingPath.pop_back();
    resolveState[&node] = Resolved;
  }

  void resolveValueTemplates(ValueNode& v) {
    if (v.op) {
      // No state means the node is new and gets resolved; Resolved means another copy already led
      // here and nothing is left to do. Resolving means the node is among its own holders. Take
      // 'a' with a parameter holding c, written '@a { ... }': c takes over a's parameters, finds
      // itself in one of them, and the error names '@a'.
      auto state = resolveState.find(v.op.get());
      if (state != resolveState.end() && state->second == Resolving) {
        // The innermost copy on the way here brought the loop in.
        auto copy = std::find_if(resolvingPath.rbegin(), resolvingPath.rend(),
                                 [&](const OperatorNode* n) { return copiedFrom.count(n) != 0; });
        if (copy != resolvingPath.rend())
          d.error((*copy)->where, "'@" + copiedFrom[*copy] + "' is copied inside its own definition");
        else
          d.error(v.where, "an operator holds itself");
        // Cuts the link in this one value. Other values that share the node keep their pointer.
        v.op.reset();
      } else if (state == resolveState.end()) {
        resolveTemplates(*v.op);
      }
    }
    // Lists can hold operators at any depth, so the items are walked even when the value itself
    // has none.
    for (ValueNode& item : v.items) resolveValueTemplates(item);
  }

  void resolveTemplate(OperatorNode& node, int depth) {
    if (node.templateName.empty()) return;
    const std::string base = node.templateName;
    // An empty name marks the node as merged. A base reached through several copies, or later from
    // compile(), is then not merged a second time.
    node.templateName.clear();
    auto found = definitions.find(base);
    if (found != definitions.end() && found->second.song != nullptr) {
      d.error(node.where, "'@" + base + "' is a song; only operators can be copied");
      return;
    }
    if (found == definitions.end() || found->second.op == nullptr) {
      std::vector<std::string> names;
      for (const auto& [n, def] : definitions)
        if (def.op) names.push_back(n);
      std::string near = closestName(base, names);
      d.error(node.where, "'@" + base + "' names no operator to copy" + (near.empty() ? "" : "; did you mean '@" + near + "'?"));
      return;
    }
    OperatorNode& from = *found->second.op;
    // Catches three cases: a node that names itself, a ring such as a = @b with b = @a, and a
    // chain of bases that is too long. In the ring, a is in copying while b is resolved, so b's
    // step back to a ends here instead of taking over a half-merged operator.
    if (&from == &node || copying.count(&from) != 0 || depth > MaximumCopyDepth) {
      d.error(node.where, "'@" + base + "' is copied from itself");
      return;
    }
    // Being copied from counts as use, so compile() does not warn that a template is never stored.
    copied.insert(&from);
    copiedFrom[&node] = base;
    copying.insert(&node);
    // The base is merged before it is copied. With c = @b and b = @a, b first receives a's
    // parameters, and c then gets both sets from b.
    resolveTemplate(from, depth + 1);
    copying.erase(&node);
    node.type = from.type;
    // noInputs tells a copy that wants no inputs from one that merely wrote none; only the second
    // takes the base's list. The flag is handed on with the list, so copies of this copy decide
    // the same way.
    if (node.inputs.empty() && !node.noInputs) {
      node.inputs = from.inputs;
      node.noInputs = from.noInputs;
    }
    // The base's order is kept and new names go to the end, which matters because animations are
    // stored in written order. A base with size 1 and speed 2, copied with speed 5 and tint 3,
    // gives size 1, speed 5, tint 3.
    std::vector<ParameterNode> merged = from.parameters;
    for (ParameterNode& own : node.parameters) {
      auto same = std::find_if(merged.begin(), merged.end(), [&](const ParameterNode& p) { return p.name == own.name; });
      if (same != merged.end()) {
        *same = std::move(own);
      } else {
        merged.push_back(std::move(own));
      }
    }
    node.parameters = std::move(merged);
  }

  void collectValue(const ValueNode& v, const std::string& container) {
    if (v.op) collect(v.op, container);
    for (const ValueNode& item : v.items) collectValue(item, container);
  }

  // The id is the size after adding, so ids start at 1 and 0 is free to mean no operator. Placing
  // one operator can add many more, so callers ask graph.at(id) again afterwards rather than hold
  // a reference across it.
  int32_t newOperator(int32_t typeId) {
    result.graph.operators.emplace_back();
    result.graph.operators.back().typeId = typeId;
    return int32_t(result.graph.operators.size());
  }

  // Gives null after reporting an error. A close spelling is offered first, and the longer lists
  // are built only when there is none.
  const TypeInfo* typeOf(const std::string& name, SourceLocation where) {
    const TypeInfo* info = types.byName(name);
    if (info != nullptr) return info;
    std::vector<std::string> names = types.names();
    std::string near = closestName(name, names);
    if (!near.empty()) {
      d.error(where, "unknown operator type '" + name + "'; did you mean '" + near + "'?");
      return nullptr;
    }
    // Without a likely meaning: the types of the family the name ends in
    // ("...Mesh"), or all of them.
    std::vector<std::string> family;
    // 'AudioEffect' stands before 'Effect' because a name ending in the first also ends in the
    // second, and the first match ends the loop. The extra test below keeps audio effects out of
    // the list for plain effects. A name that is nothing but the suffix matches no family.
    for (const char* suffix : {"AudioEffect", "Bitmap", "Mesh", "Model", "Effect", "Entry", "Key", "Path"}) {
      size_t n = std::strlen(suffix);
      if (name.size() <= n || name.compare(name.size() - n, n, suffix) != 0) continue;
      for (const std::string& t : names)
        if (t.size() > n && t.compare(t.size() - n, n, suffix) == 0 &&
            (std::strcmp(suffix, "Effect") != 0 || t.find("AudioEffect") == std::string::npos))
          family.push_back(t);
      break;
    }
    d.error(where, "unknown operator type '" + name + "'; " +
                       (family.empty() ? "the types are " + listNames(names, 200)
                                       : "the types that end in the same word are " + listNames(family, 40)));
    return nullptr;
  }

  // The category the operator with the id has, 0 when unknown.
  int32_t categoryOf(int32_t id) {
    if (!result.graph.has(id)) return 0;
    const TypeInfo* info = types.byId(result.graph.at(id).typeId);
    return info != nullptr ? info->category : 0;
  }

  void checkCategory(int32_t id, int32_t wanted, SourceLocation where, const std::string& what) {
    int32_t actual = categoryOf(id);
    // A category of 0 on either side lets the operator pass. This keeps an unknown type, already
    // reported by typeOf(), from causing a second error here.
    if (wanted == 0 || actual == 0 || actual == wanted) return;
    d.error(where,
            what + " must be " + categoryOperator(wanted) + ", not " + categoryOperator(actual));
  }

  // An operator written in place: nested; a reference: the operator's id, or
  // nested here when a top-level definition is used for the first time.
  GraphReference reference(const ValueNode& v, bool allowForward, int32_t owner, PendingReference::Slot slot,
                           uint32_t index) {
    // The id stays 0 both after an error and for a target that is still to be placed; in the
    // second case an entry has been added to pending. nested is set when this call places the
    // operator, and left unset when it merely points to one by id.
    GraphReference ref;
    // A definition's name written without '@' reads as a type name.
    const std::string& written = v.kind == ValueNode::Operator ? v.op->type : v.text;
    // A single word can arrive as a Name or as an Operator with nothing attached, so both forms
    // are tested. A real type of that name wins over a definition, as the error below needs
    // byName() to find nothing.
    bool bare = v.kind == ValueNode::Name || (v.kind == ValueNode::Operator && v.op->name.empty() &&
                                              v.op->inputs.empty() && v.op->parameters.empty());
    if (bare && types.byName(written) == nullptr) {
      auto named = definitions.find(written);
      if (named != definitions.end() && named->second.op != nullptr) {
        d.error(v.where, "'" + written + "' is not an operator type; to use the operator named '" + written +
                             "', write '@" + written + "'");
        return ref;
      }
    }
    if (v.kind == ValueNode::Operator) {
      ref.id = place(*v.op);
      ref.nested = true;
      return ref;
    }
    if (v.kind == ValueNode::Name) {
      // Kept for the whole compilation: the checks after placing read it.
      OperatorNode& synthetic = synthetics.emplace_back();
      // A deque does not move its elements when it grows at the end, so the address that place()
      // stores in nodeIds stays valid as more are added.
      synthetic.type = v.text;
      synthetic.where = v.where;
      ref.id = place(synthetic);
      ref.nested = true;
      return ref;
    }
    if (v.kind == ValueNode::Number && v.unchecked && v.integer && v.number >= 0 && v.number <= 65535) {
      // unchecked(ID): an id as the block stores it, whether or not it names
      // an operator (the loader then finds none and leaves the slot absent).
      ref.id = int32_t(v.number);
      d.warning(v.where, "operator id " + std::to_string(ref.id) + " written directly");
      return ref;
    }
    if (v.kind != ValueNode::Reference) {
      d.error(v.where,
              std::string("expected an operator or '@name'") + (v.unchecked ? " (or an id from 0 to 65535)" : ""));
      return ref;
    }
    auto found = definitions.find(v.text);
    if (found == definitions.end()) {
      std::vector<std::string> names;
      for (const auto& [n, def] : definitions)
        if (def.op) names.push_back(n);
      std::string near = closestName(v.text, names);
      d.error(v.where, "'@" + v.text + "' names no operator" + (near.empty() ? "" : "; did you mean '@" + near + "'?"));
      return ref;
    }
    if (found->second.op == nullptr) {
      d.error(v.where, "'@" + v.text + "' is a song, not an operator");
      return ref;
    }
    // A named operator has one place in the block. Later uses get its id, and a top-level operator
    // is nested at whichever use is reached first. An inline one belongs where it is written, so a
    // use that comes earlier must wait for it.
    OperatorNode* node = found->second.op.get();
    auto placed = nodeIds.find(node);
    if (placed != nodeIds.end()) {
      ref.id = placed->second;
      return ref;
    }
    if (node->topLevel) {
      ref.id = place(*node);
      ref.nested = true;
      return ref;
    }
    if (!allowForward) {
      d.error(v.where, "input '@" + v.text +
                           "' refers to an operator defined later in place; an input must come after "
                           "its definition (or define it at the top level)");
      return ref;
    }
    // The caller stores the returned 0 as a placeholder in the slot described here, and compile()
    // replaces it once everything is placed.
    pending.push_back(PendingReference{owner, slot, index, v.text, v.where});
    return ref;
  }

  // Places one operator with all it holds and gives its id, or 0 when a limit stops it. Ids are
  // given on the way down, so an operator has a lower id than what is placed inside it.
  int32_t place(const OperatorNode& node) {
    NestingLevel level(nesting);
    if (tooDeepAt(nesting, node.where)) return 0;
    // Copies of copies multiply (an operator written once is placed again
    // for every copy of what holds it): a source may ask for more than any
    // production needs, or a block holds.
    if (nodeIds.count(&node) != 0) ++placedAgain;
    // The growth can be steep: when each of ten levels holds two copies of the next, the innermost
    // operator is placed 1024 times. Past either limit each further call returns 0 without
    // descending, which ends the recursion quickly.
    if (result.graph.operators.size() >= MaximumOperators || placedAgain > MaximumCopiedOperators) {
      if (!tooMany)
        d.error(node.where, "copies of copies would make more than " + std::to_string(MaximumCopiedOperators) +
                                " operators, or the project more than the " + std::to_string(MaximumOperators) +
                                " a block can hold");
      tooMany = true;
      return 0;
    }
    const TypeInfo* info = typeOf(node.type, node.where);
    // An unknown type still takes a slot, with type id 0, so the rest of the source can be
    // checked. Its inputs and parameters are passed over, and the error already reported keeps the
    // graph from being written.
    int32_t id = newOperator(info != nullptr ? info->id : 0);
    // Recorded before the contents are placed. A reference from inside back to this operator then
    // finds the id and becomes a cycle for checkCycles() to report, where it would otherwise be
    // placed again without end. A node placed several times keeps its last id.
    nodeIds[&node] = id;
    if (!node.name.empty()) result.operatorIds[node.name] = id;
    if (info == nullptr) return id;
    // The table's entries stay where they are as it grows (a map).
    placeInputs(node, *info, id);
    placeParameters(node, *info, id);
    return id;
  }

  // Kept out of place(), which recurses once per nesting level, so that its
  // frame stays small.
  [[gnu::noinline]] void placeInputs(const OperatorNode& node, const TypeInfo& type, int32_t id) {
    // A negative count sets no upper limit on the inputs, and without a known rule neither the
    // number nor the categories are checked.
    InputRule rule = inputRuleOf(type.name);
    for (size_t i = 0; i < node.inputs.size(); ++i) {
      // unchecked(@x) may name an operator placed later: the block then holds
      // an input the loader cannot find, which it treats as absent.
      GraphReference ref = reference(node.inputs[i], node.inputs[i].unchecked, id, PendingReference::Input,
                                     uint32_t(result.graph.at(id).inputs.size()));
      // Pushed even when the id is 0, so later inputs keep their positions and a waiting reference
      // finds its slot at the index it was given.
      result.graph.at(id).inputs.push_back(ref);
      if (ref.id == 0) continue;
      if (rule.known && rule.count >= 0 && int32_t(i) >= rule.count) {
        d.warning(node.inputs[i].where, type.name +
                                            (rule.count == 0 ? " reads no inputs"
                                                             : " reads only " + std::to_string(rule.count) +
                                                                   (rule.count == 1 ? " input" : " inputs")) +
                                            "; input " + std::to_string(i + 1) + " is ignored");
      } else if (rule.known && !rule.categories.empty() && !node.inputs[i].unchecked) {
        // The last category stands for all further inputs. With two categories listed, input 1 is
        // held to the first and inputs 2, 3 and 4 to the second.
        int32_t wanted = rule.categories[std::min(i, rule.categories.size() - 1)];
        checkCategory(ref.id, wanted, node.inputs[i].where, "input " + std::to_string(i + 1) + " of " + type.name);
      }
    }
  }

  // Parameters by kind: links are stored in index order, animations in the
  // order written, values in index order.
  [[gnu::noinline]] void placeParameters(const OperatorNode& node, const TypeInfo& type, int32_t id) {
    // byIndex holds the latest value written for each parameter, while animated holds every
    // animation. Links, animations and values are then handled in separate passes, which also
    // fixes the order in which the operators inside them get their ids.
    std::vector<const ParameterNode*> byIndex(type.parameters.size(), nullptr);
    std::vector<std::pair<uint32_t, const ParameterNode*>> animated;
    for (const ParameterNode& p : node.parameters) {
      int32_t index = type.find(p.name);
      if (index < 0) {
        std::vector<std::string> names;
        for (const ParameterInfo& pi : type.parameters)
          if (pi.type != ParameterType::Label) names.push_back(pi.name);
        std::string near = closestName(p.name, names);
        d.error(p.where, "unknown parameter '" + p.name + "' of " + type.name +
                             (near.empty() ? (names.empty() ? "; it has no parameters"
                                                            : "; its parameters are " + listNames(names, 40))
                                           : "; did you mean '" + near + "'?"));
        continue;
      }
      const ParameterInfo& pi = type.parameters[size_t(index)];
      // A formula written for a Buffer parameter is a value to store; for other types it makes an
      // animation.
      ValueNode::Kind k = p.value.kind;
      bool animation = k == ValueNode::Path || k == ValueNode::Keys ||
                       (k == ValueNode::Expression && pi.type != ParameterType::Buffer);
      // A block may animate a parameter more than once (the last record
      // counts); the earlier ones are written unchecked(path(...)).
      const ParameterNode* earlier = byIndex[size_t(index)];
      bool superseded =
          earlier != nullptr && earlier->value.kind == ValueNode::Path && earlier->value.unchecked && animation;
      // For unchecked(path(@a)) followed by path(@b) on the same parameter, both records go into
      // animated and byIndex ends with the second. Other repeats are errors, and the first value
      // stays.
      if (earlier != nullptr && !superseded) {
        d.error(p.where, "parameter '" + p.name + "' of " + type.name + " is written twice");
        continue;
      }
      if (superseded) d.warning(earlier->where, "parameter '" + p.name + "' follows a later path; this one is unused");
      byIndex[size_t(index)] = &p;
      if (animation) animated.push_back({uint32_t(index), &p});
    }
    for (uint32_t i = 0; i < type.parameters.size(); ++i) {
      const ParameterNode* p = byIndex[i];
      if (p == nullptr || type.parameters[i].type != ParameterType::Link) continue;
      // Paths and key lists are left to the animation pass. 'none' and a plain 0 both mean no
      // link, so nothing is stored for them.
      if (p->value.kind == ValueNode::Path || p->value.kind == ValueNode::Keys) continue;
      if (p->value.kind == ValueNode::Name && p->value.text == "none") continue;
      if (p->value.kind == ValueNode::Number && p->value.number == 0) continue;
      // An id of 0 alone does not tell an error from a target that is still to be placed. The
      // length of pending before the call is kept to tell them apart.
      size_t waiting = pending.size();
      GraphReference ref = reference(p->value, true, id, PendingReference::Link, i);
      if (pending.size() != waiting) {
        result.graph.at(id).links[i] = ref;  // filled in once the target is placed
        continue;
      }
      if (ref.id == 0) continue;
      result.graph.at(id).links[i] = ref;
      if (!p->value.unchecked)
        checkCategory(ref.id, linkCategoryOf(type.name, type.parameters[i].name), p->value.where,
                      "link '" + type.parameters[i].name + "' of " + type.name);
    }
    for (const auto& [index, p] : animated) animate(id, type, index, *p);
    for (uint32_t i = 0; i < type.parameters.size(); ++i) {
      const ParameterNode* p = byIndex[i];
      if (p == nullptr || type.parameters[i].type == ParameterType::Link) continue;
      // An animated parameter gets no fixed value: its written form is a path, which the value
      // reader is not meant to see.
      if (std::any_of(animated.begin(), animated.end(), [i](const auto& a) { return a.first == i; })) continue;
      // 'default' stores nothing: the operator's own default applies, even
      // where the compiler would otherwise supply one.
      if (p->value.kind == ValueNode::Name && p->value.text == "default") continue;
      ProjectValue v;
      if (value(type, i, p->value, v)) {
        if (options.pedantic && ValueReader::equalsDefault(type.parameters[i], v))
          d.warning(p->where, "parameter '" + p->name + "' of " + type.name + " is written with its default value");
        result.graph.at(id).values[i] = std::move(v);
        // Noted after the value was accepted, so a literal that gave an error is not listed.
        noteLiteral(id, i, p->value);
      }
    }
  }

  // Records which operator and parameter a literal in the source feeds, by its place in the text.
  // Copies share the places of what they copy, so one place can gather several entries. Formulas,
  // paths, key lists and references are not literals and are skipped.
  void noteLiteral(int32_t id, uint32_t index, const ValueNode& v) {
    static constexpr ValueNode::Kind literalKinds[] = {ValueNode::Number, ValueNode::String, ValueNode::Colour,
                                                       ValueNode::Name,   ValueNode::Vector, ValueNode::Flags};
    if (std::find(std::begin(literalKinds), std::end(literalKinds), v.kind) == std::end(literalKinds)) return;
    if (v.where.file < 0 || size_t(v.where.file) >= d.files.size()) return;
    literalUses[{v.where.file, v.where.line, v.where.column}].push_back({id, index});
  }

  void animate(int32_t id, const TypeInfo& type, uint32_t index, const ParameterNode& p) {
    const ParameterInfo& pi = type.parameters[index];
    if (!isFloatAnimated(pi.type) && !isIntegerAnimated(pi.type))
      d.warning(p.where, "parameter '" + p.name + "' (" + parameterTypeName(pi.type) + ") does not follow a path");
    GraphAnimation a;
    a.parameter = index;
    // The record is added empty before its path is built. Its position is then fixed, a waiting
    // reference can name it, and the records keep the order they were written in.
    uint32_t position = uint32_t(result.graph.at(id).animations.size());
    result.graph.at(id).animations.push_back(a);
    GraphReference path;
    int32_t channel = 1;
    const ValueNode& v = p.value;
    if (v.kind == ValueNode::Path) {
      size_t waiting = pending.size();
      path = reference(v.items[0], true, id, PendingReference::Animation, position);
      // The mark travels with the waiting entry, as the category is tested in compile() rather
      // than here.
      if (pending.size() != waiting && v.items[0].unchecked) pending.back().unchecked = true;
      if (path.id != 0 && !v.items[0].unchecked && result.graph.has(path.id))
        checkCategory(path.id, CategoryPath, v.items[0].where, "an animation");
      if (v.items.size() > 1) channel = channelOf(v.items[1]);
    } else if (v.kind == ValueNode::Expression) {
      path = expressionPath(v);
    } else {
      path = keyPath(type, index, v);
    }
    // Fetched anew by position, because building the path can have added operators to the graph.
    GraphAnimation& stored = result.graph.at(id).animations[position];
    stored.path = path;
    stored.channel = channel;
  }

  // An unreadable channel is reported and taken as 1, the same as 'value', so that the animation
  // can still be finished and further errors found.
  int32_t channelOf(const ValueNode& v) {
    if (v.kind == ValueNode::Name) {
      if (v.text == "rotation") return 0;
      if (v.text == "value") return 1;
      if (v.text == "scale") return 2;
    }
    if (v.kind == ValueNode::Number && v.integer && v.number >= 0 && v.number <= 255) return int32_t(v.number);
    d.error(v.where, "expected a channel: value, rotation, scale or a number 0 ... 255");
    return 1;
  }

  GraphReference expressionPath(const ValueNode& v) {
    GraphReference ref;
    const TypeInfo* info = types.byId(ExpressionKeyType);
    if (info == nullptr) {
      d.error(v.where, "expression paths need the ExpressionKey operator type, which is not registered");
      return ref;
    }
    std::vector<uint8_t> program;
    // The program is compiled before any operator is added, so a faulty formula leaves nothing
    // behind in the graph and the id stays 0.
    if (!compileExpression(v.program, program, d, values.beatsPerSecond)) return ref;
    // A lone key would be sampled at its own time: a far key after it makes
    // the program run at the time each sample asks for.
    ref.id = newOperator(MergePathType);
    ref.nested = true;
    int32_t key = newOperator(ExpressionKeyType);
    int32_t programIndex = info->find("program");
    if (programIndex >= 0) result.graph.at(key).values[uint32_t(programIndex)] = ProjectValue::ofBytes(program);
    int32_t end = newOperator(ScalarKeyType);
    // Slot 0 of a key is its time. The program's key gets none written, and the inputs below list
    // it ahead of this far one, in order of time.
    result.graph.at(end).values[0] = ProjectValue::ofFloat(ExpressionEndTime);
    result.graph.at(ref.id).inputs = {GraphReference{key, true}, GraphReference{end, true}};
    return ref;
  }

  // Key frames: one key operator per key of the kind the parameter's code
  // needs, merged when there are several.
  GraphReference keyPath(const TypeInfo& owner, uint32_t index, const ValueNode& v) {
    GraphReference ref;
    const ParameterInfo& pi = owner.parameters[index];
    // One number per key is the default. The switch picks a wider key for parameters with more
    // components, whether they are whole numbers or not.
    int32_t keyType = ScalarKeyType;
    switch (pi.type) {
      case ParameterType::Float2:
      case ParameterType::Float3:
      case ParameterType::Integer2:
      case ParameterType::Integer3:
        keyType = VectorKeyType;
        break;
      case ParameterType::ColorRgb:
      case ParameterType::ColorRgba:
        keyType = ColorKeyType;
        break;
      case ParameterType::Float4:
      case ParameterType::Integer4:
        keyType = TransformKeyType;  // (x, y, z) as position, w as rotation x
        break;
      default:
        break;
    }
    const TypeInfo* key = types.byId(keyType);
    if (key == nullptr) {
      d.error(v.where, "key frames need the path operator types, which are not registered");
      return ref;
    }
    // 0 is linear and 1 is spline. Another word is reported and read as linear, so the keys
    // themselves are still checked.
    int32_t interpolation = 0;
    if (v.text == "spline") {
      interpolation = 1;
    } else if (v.text != "linear") {
      d.error(v.where, "expected 'linear' or 'spline' after 'keys', not '" + v.text + "'");
    }
    if (v.keyTimes.empty()) {
      d.error(v.where, "a key list needs at least one key ('keys { 0s: 1, 2s: 3 }')");
      return ref;
    }
    // A single key serves as the path by itself; from two keys on, a merging operator is added
    // first and takes the keys as inputs in the order written.
    bool merged = v.keyTimes.size() > 1;
    if (merged) ref.id = newOperator(MergePathType);
    for (size_t k = 0; k < v.keyTimes.size(); ++k) {
      const ValueNode& when = v.keyTimes[k];
      // After a bad time the key carries on at 0, so its value is checked in the same run.
      double time = 0;
      if (when.kind != ValueNode::Number ||
          !(when.unit.empty() || when.unit == "s" || when.unit == "ms" || when.unit == "min" || when.unit == "beat" ||
            when.unit == "bar")) {
        d.error(when.where, "a key's time is a number of seconds ('2s', '500ms') or of the song's beats ('4beat', "
                            "'2bar')");
      } else {
        values.seconds(when, time);
      }
      ProjectValue stored;
      // Each key value is read as though it were written for the parameter directly, so it follows
      // the same rules. A value that fails drops just its own key.
      if (!value(owner, index, v.keyValues[k], stored)) continue;
      std::array<float, 4> f = stored.floats;
      // Whole-number parameters are read into ints, but keys hold floats, so the four components
      // are carried over. Colours and float parameters are already in floats.
      if (pi.type != ParameterType::ColorRgb && pi.type != ParameterType::ColorRgba && !isFloatAnimated(pi.type))
        for (int c = 0; c < 4; ++c) f[size_t(c)] = float(stored.ints[size_t(c)]);
      int32_t keyId = newOperator(keyType);
      GraphOperator& op = result.graph.at(keyId);
      // Slots are 0 for time, 1 for interpolation, 2 for the value and 3 for rotation; time 0 and
      // linear are not written. A spline key at 2 s with the value (1, 2, 3, 4) for a four-part
      // parameter stores 2, 1, (1, 2, 3, 0) and (4, 0, 0, 0).
      if (time != 0) op.values[0] = ProjectValue::ofFloat(float(time));
      if (interpolation != 0) op.values[1] = ProjectValue::ofInt(interpolation);
      if (keyType == TransformKeyType) {
        op.values[2] = ProjectValue::ofFloats({f[0], f[1], f[2], 0});
        if (f[3] != 0) op.values[3] = ProjectValue::ofFloats({f[3], 0, 0, 0});
      } else if (keyType == ColorKeyType && pi.type == ParameterType::ColorRgb) {
        // The parameter has three components and the key four; the fourth is set to 1 instead of
        // whatever the read value left there.
        op.values[2] = ProjectValue::ofFloats({f[0], f[1], f[2], 1});
      } else {
        op.values[2] = ProjectValue::ofFloats(f);
      }
      if (merged) {
        result.graph.at(ref.id).inputs.push_back(GraphReference{keyId, true});
      } else {
        ref.id = keyId;
      }
    }
    ref.nested = true;
    return ref;
  }

  // The stored form of a value written for parameter `index`; false after an error.
  bool value(const TypeInfo& type, uint32_t index, const ValueNode& v, ProjectValue& out) {
    const ParameterInfo& pi = type.parameters[index];
    // Songs are handled here because they need the definitions and write to result, neither of
    // which the value reader is given.
    if (pi.type == ParameterType::SongData)
      return songValue(v, "'" + pi.name + "' of " + type.name + " (SongData)", out);
    return values.value(type, index, v, out);
  }

  bool songValue(const ValueNode& v, const std::string& what, ProjectValue& out) {
    // Three forms are taken: a name alone, which stores no song data, a name with its bytes as
    // written, and a reference to a song in the source, which is compiled here.
    if (v.kind == ValueNode::String) {
      out = ProjectValue::ofSongName(v.text);
      return true;
    }
    if (v.kind == ValueNode::Vector && v.items.size() == 2 && v.items[0].kind == ValueNode::String &&
        v.items[1].kind == ValueNode::Bytes) {
      std::vector<uint8_t> bytes;
      if (!values.bytes(v.items[1], bytes)) return false;
      out = ProjectValue::ofSong(v.items[0].text, bytes);
      return true;
    }
    if (v.kind == ValueNode::Reference) {
      auto found = definitions.find(v.text);
      if (found == definitions.end() || found->second.song == nullptr) {
        std::vector<std::string> names;
        for (const auto& [n, def] : definitions)
          if (def.song) names.push_back(n);
        std::string near = closestName(v.text, names);
        d.error(v.where, "'@" + v.text + "' names no song" + (near.empty() ? "" : "; did you mean '@" + near + "'?"));
        return false;
      }
      std::vector<uint8_t> bytes;
      std::string name;
      // Marked before compiling, so a song that fails to compile is not also reported as unused.
      usedSongs.insert(found->second.song.get());
      for (const InstrumentNode& instrument : found->second.song->instruments)
        if (!instrument.name.empty()) result.instrumentSlots[instrument.name] = instrument.slot;
      if (!compileSong(*found->second.song, bytes, name, d)) return false;
      songLengths.push_back(songSeconds(*found->second.song, bytes));
      out = ProjectValue::ofSong(name, bytes);
      return true;
    }
    d.error(v.where, what + " expects '@song', a song name in quotes, or (\"name\", bytes \"...\")");
    return false;
  }

  // Length of compiled song data in seconds.
  static double songSeconds(const SongNode&, const std::vector<uint8_t>& bytes) {
    // Walks the song data in its stored order, so the reads that throw their result away are
    // needed to reach the later fields. A change to the layout that compileSong() writes has to be
    // followed here.
    BitReader reader;
    reader.setData(bytes.data(), bytes.size());
    uint32_t instruments = reader.readByte();
    for (uint32_t i = 0; i < instruments * 100; ++i) reader.readByte();
    reader.readU32();
    uint32_t tempo = reader.readU16();
    uint32_t nameLength = reader.readByte();
    for (uint32_t i = 0; i < nameLength; ++i) reader.readByte();
    uint32_t patterns = reader.readU16();
    std::vector<uint32_t> rows, channels, events, index, start, track;
    readPackedArray(reader, patterns, rows, nullptr, "rows");
    readPackedArray(reader, patterns, channels, nullptr, "channels");
    uint32_t eventCount = reader.readU16();
    readPackedArray(reader, eventCount, events, nullptr, "events");
    uint32_t placements = reader.readU16();
    readPackedArray(reader, placements, index, nullptr, "index");
    readPackedArray(reader, placements, start, nullptr, "start");
    uint64_t length = 0;
    // A pattern ends at its start plus its rows, and the latest end is the length. Patterns of 64
    // and 32 rows starting at 0 and 64 end at 96. The tests against the array sizes cover arrays
    // that came out shorter than their count.
    for (uint32_t i = 0; i < placements && i < index.size() && i < start.size(); ++i)
      if (index[i] < rows.size()) length = std::max<uint64_t>(length, uint64_t(start[i]) + rows[index[i]]);
    // Four rows make a beat, so a row lasts 15 / tempo seconds: 96 rows at tempo 120 take 12 s.
    // Tempo 0 gives length 0, which checkEntries() takes as unknown.
    return tempo == 0 ? 0 : double(length) * 15.0 / double(tempo);
  }

  void checkCycles() {
    ProjectGraph& g = result.graph;
    size_t n = g.operators.size();
    // 0 is not yet seen, 1 is on the current path and 2 is finished with no cycle below it. The
    // extra element is there because ids start at 1.
    std::vector<uint8_t> colour(n + 1, 0);
    std::vector<int32_t> stack;
    auto targets = [&](int32_t id) {
      std::vector<int32_t> out;
      const GraphOperator& op = g.at(id);
      for (const GraphReference& r : op.inputs) out.push_back(r.id);
      for (const auto& [i, r] : op.links) out.push_back(r.id);
      for (const GraphAnimation& a : op.animations) out.push_back(a.path.id);
      return out;
    };
    for (int32_t start = 1; start <= int32_t(n); ++start) {
      if (colour[size_t(start)] != 0) continue;
      // Iterative depth-first search; the path from the start is kept for the message.
      std::vector<std::pair<int32_t, size_t>> frames{{start, 0}};
      // Grows and shrinks together with frames: its last element holds the targets of the last
      // frame.
      std::vector<std::vector<int32_t>> edges{targets(start)};
      colour[size_t(start)] = 1;
      while (!frames.empty()) {
        auto& [id, next] = frames.back();
        if (next >= edges.back().size()) {
          colour[size_t(id)] = 2;
          frames.pop_back();
          edges.pop_back();
          continue;
        }
        // next moves on before anything is pushed. A push can move the frames, after which id and
        // next must not be used.
        int32_t target = edges.back()[next++];
        // Skips id 0 and ids written directly that match no operator.
        if (!g.has(target)) continue;
        // Meeting a target on the current path closes a cycle. For 1 -> 2 -> 3 -> 2 the chain
        // begins at 2, giving '2 -> 3 -> 2' without the way in. The search ends at the first cycle
        // found.
        if (colour[size_t(target)] == 1) {
          std::string chain;
          bool on = false;
          for (const auto& f : frames) {
            if (f.first == target) on = true;
            if (on) chain += describe(f.first) + " -> ";
          }
          d.error(whereOf(target), "cycle: " + chain + describe(target));
          return;
        }
        if (colour[size_t(target)] == 0) {
          colour[size_t(target)] = 1;
          frames.push_back({target, 0});
          edges.push_back(targets(target));
        }
      }
    }
  }

  // Gives '@cells (DotsBitmap)' for a named operator and '(DotsBitmap)' for one without a name.
  std::string describe(int32_t id) {
    std::string name = operatorNameOf(result, id);
    const TypeInfo* info = types.byId(result.graph.at(id).typeId);
    return (name.empty() ? "" : "@" + name + " ") + "(" + (info != nullptr ? info->name : "?") + ")";
  }

  // Operators made for key frames and formulas have no node in the source, so they get an empty
  // location.
  SourceLocation whereOf(int32_t id) {
    for (const auto& [node, nodeId] : nodeIds)
      if (nodeId == id) return node->where;
    return SourceLocation{};
  }

  // Beats per minute of the song the project plays (0 without one): what
  // 'beat' and 'bar' count in.
  double songTempo(const OperatorNode& project) {
    // Read from the source rather than from compiled data, because the tempo is needed before the
    // song is compiled. Only a song written as '@name' has one to read. Without a tempo setting
    // 125 is used, and a value outside 1 to 65535 gives 0.
    for (const ParameterNode& p : project.parameters) {
      if (p.name != "song" || p.value.kind != ValueNode::Reference) continue;
      auto found = definitions.find(p.value.text);
      if (found == definitions.end() || found->second.song == nullptr) return 0;
      double tempo = 125;
      for (const ParameterNode& setting : found->second.song->settings)
        if (setting.name == "tempo" && setting.value.kind == ValueNode::Number) tempo = setting.value.number;
      return tempo >= 1 && tempo <= 65535 ? tempo : 0;
    }
    return 0;
  }

  // The operators written in the source, in the order they were written.
  std::vector<PlacedOperator> placedInSourceOrder() const {
    // nodeIds is ordered by address, which can differ from run to run, so the sort is what gives
    // the later checks a steady order. Operators made for keys and formulas are not included.
    std::vector<PlacedOperator> placed;
    for (const auto& [node, id] : nodeIds) placed.push_back(PlacedOperator{node, id});
    std::sort(placed.begin(), placed.end(), [](const PlacedOperator& a, const PlacedOperator& b) {
      const SourceLocation &x = a.node->where, &y = b.node->where;
      return std::tie(x.file, x.line, x.column, a.id) < std::tie(y.file, y.line, y.column, b.id);
    });
    return placed;
  }

  // Entries that start after the song has ended are never seen with it.
  void checkEntries() {
    // Uses the first song that was compiled. An entry without a stored start begins at 0. With a
    // song of 12 s, an entry at 12 s gets the warning and one at 11.9 s does not; a length of 0
    // gives none. The order of the loop does not matter, as finish() sorts the messages.
    if (songLengths.empty()) return;
    double songEnd = songLengths.front();
    for (const auto& [node, id] : nodeIds) {
      if (categoryOf(id) != CategorySequencerEntry) continue;
      const GraphOperator& op = result.graph.at(id);
      auto start = op.values.find(0);
      double begin = start != op.values.end() ? double(start->second.floats[0]) : 0.0;
      if (begin >= songEnd && songEnd > 0) {
        char text[160];
        std::snprintf(text, sizeof(text), "entry starts at %g s, after the song ends at %g s", begin, songEnd);
        d.warning(node->where, text);
      }
    }
  }

  CompileResult& result;
  Diagnostics& d;
  CompileOptions options;
  TypeTable types;
  // Built from d, so it must stay declared after it: members are initialised in the order of their
  // declaration.
  ValueReader values{d};
  // The files being loaded at this moment, outermost first. loaded, below, also keeps those that
  // are done.
  std::vector<std::string> openFiles;
  std::set<std::string> loaded;
  std::map<std::string, Definition> definitions;
  std::map<const OperatorNode*, int32_t> nodeIds;
  // Operators written as a bare type name.
  std::deque<OperatorNode> synthetics;
  std::vector<PendingReference> pending;
  std::vector<double> songLengths;
  // Depth of place(). The merging of copies counts its own depth in resolveNesting, as it is a
  // separate walk over the nodes.
  int nesting = 0;
  bool tooDeep = false;
  bool tooMany = false;
  uint32_t placedAgain = 0;
  // Copies being resolved, to find one that copies itself through others.
  std::set<const OperatorNode*> copying;
  // Bases that something was copied from. copiedFrom goes the other way and keeps the name each
  // copy was written with, for error messages.
  std::set<const OperatorNode*> copied;
  std::map<const OperatorNode*, std::string> copiedFrom;
  // Operators on the way to the one being resolved, and what has been seen.
  std::vector<const OperatorNode*> resolvingPath;
  enum ResolveState { Resolving, Resolved };
  std::map<const OperatorNode*, ResolveState> resolveState;
  int resolveNesting = 0;
  std::set<const SongNode*> usedSongs;
  // From file, line and column of a literal to each operator id and parameter index it was stored
  // for.
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<std::pair<int32_t, uint32_t>>> literalUses;
};

// Literals are listed and messages sorted even when there were errors, so the caller gets both for
// a source that fails. result.ok turns true at the very end, after the block has passed.
void finish(Compiler& compiler, CompileResult& result) {
  if (!result.diagnostics.hasErrors()) compiler.compile();
  compiler.listLiterals();
  result.diagnostics.sortBySource();
  if (result.diagnostics.hasErrors()) return;
  std::string error;
  ProjectGraph check;
  // Reading the block back shows that a loader can take what was written. The graph read is
  // dropped; when either step fails the block is cleared, so no partial one is handed out.
  if (!writeProjectGraph(result.graph, result.block, error) ||
      !readProjectGraph(result.block.data(), result.block.size(), check, error)) {
    result.diagnostics.error(SourceLocation{0, 1, 1}, "the project cannot be stored: " + error);
    result.block.clear();
    return;
  }
  result.ok = true;
}

}  // namespace

// A file that cannot be read gives a result with one error and no location. The compiler keeps a
// reference to result, so result has to be declared first.
CompileResult compileSourceFile(const std::string& path, const CompileOptions& options) {
  CompileResult result;
  std::string text, reason;
  if (!readText(path, text, reason)) {
    result.diagnostics.error(SourceLocation{}, reason);
    return result;
  }
  Compiler compiler(result, options);
  compiler.load(text, path, SourceLocation{});
  finish(compiler, result);
  return result;
}

// The name stands in for a path: relative includes are looked up from its folder, and messages
// show it. The file itself does not have to exist.
CompileResult compileSourceText(const std::string& text, const std::string& name, const CompileOptions& options) {
  CompileResult result;
  Compiler compiler(result, options);
  compiler.load(text, name, SourceLocation{});
  finish(compiler, result);
  return result;
}

// Searches all names, since the map runs from name to id. Operators without a name, and ids that
// are not in use, give an empty string.
std::string operatorNameOf(const CompileResult& result, int32_t id) {
  for (const auto& [name, opId] : result.operatorIds)
    if (opId == id) return name;
  return std::string();
}

}  // namespace valcor
