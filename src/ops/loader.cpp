/*
 * Turns a project block into a linked operator graph and checks that graph for cycles. A block
 * passes a length check, is wrapped in ProjectStreams, and is then read by one recursive descent
 * that starts at the root type and creates operators in the order their records appear. Links and
 * animation paths are kept as operator ids, so linking and the cycle search run after the whole
 * tree has been read. A new load first destroys the graph that was there, even if it then fails.
 */
#include "ops/loader.h"

#include <unordered_map>

#include "ops/budget.h"
#include "ops/operator.h"

namespace valcor {

namespace {

std::string describe(const Operator* op) { return operatorLabel(*op); }

// Holds the state of one load. A null from load() means the error is already in result, and
// callers pass it up without adding to it.
class Loader {
 public:
  Loader(ProjectStreams& s, OperatorStore* st, LoadResult& r) : streams(s), store(st), result(r) {}

  // One record and, recursively, the records nested in it. Null on error.
  Operator* load(int32_t typeId, int depth) {
    // Ids count records from 1 in creation order: the root is 1 and the first record nested in it
    // is 2. That leaves 0 free to mean no link.
    int32_t record = int32_t(created.size()) + 1;
    // Each nested record is a recursive call, so this bounds the machine stack. The root is depth
    // 1; depth 1024 still loads and 1025 fails.
    if (depth > MaximumNesting) {
      return fail(record, "records nested deeper than " + std::to_string(MaximumNesting));
    }
    if (!OperatorRegistry::instance().isRegistered(typeId)) {
      return fail(record, "unknown operator type " + std::to_string(typeId));
    }
    if (created.size() >= MaximumOperators) {
      return fail(record, "more than " + std::to_string(MaximumOperators) + " operators in one block");
    }
    Operator* op = OperatorRegistry::instance().create(typeId);
    if (op == nullptr) return fail(record, "operator type " + std::to_string(typeId) + " could not be created");
    // The final id replaces the provisional one before insertion, and insertion comes before the
    // nested records, which may refer back to this operator.
    op->id = record;
    created.append(op);
    store->insert(op);

    // Marker 0 ends the inputs, 1 is followed by a 16-bit operator id, and a higher marker is a
    // nested record of type marker - 1: 132 is a BitmapEntry (131).
    for (;;) {
      uint32_t marker = streams.readByte();
      if (marker == 0) break;
      if (marker == 1) {
        int32_t ref = int32_t(streams.readU16());
        Operator* in = findOperator(ref);
        if (in == nullptr) warn(record, "input refers to operator " + std::to_string(ref) + ", which does not exist");
        // A missing operator is appended as null, which keeps the later inputs at their positions.
        op->inputs.append(in);
      } else {
        Operator* in = load(int32_t(marker) - 1, depth + 1);
        if (in == nullptr) return nullptr;
        op->inputs.append(in);
      }
    }

    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      OperatorParameter* p = op->parameter(i);
      if (p->type != ParameterType::Link) continue;
      uint32_t marker = streams.readByte();
      if (marker == 0) continue;
      if (marker == 1) {
        // The id is stored without a lookup, so unlike an input reference it may name a record
        // that comes later.
        p->setInt(0, int32_t(streams.readU16()));
      } else {
        Operator* target = load(int32_t(marker) - 1, depth + 1);
        if (target == nullptr) return nullptr;
        p->setInt(0, target->id);
      }
    }

    // Here k is the parameter index plus one, and 0 ends the list. The path marker has no offset:
    // 0 means a reference, and 146 is a ScalarKey.
    for (;;) {
      uint32_t k = streams.readByte();
      if (k == 0) break;
      uint32_t marker = streams.readByte();
      int32_t pathId;
      if (marker == 0) {
        pathId = int32_t(streams.readU16());
      } else {
        Operator* path = load(int32_t(marker), depth + 1);
        if (path == nullptr) return nullptr;
        pathId = path->id;
      }
      // Checked after the path has been read, so that skipping the animation leaves the streams at
      // the next one.
      OperatorParameter* p = op->parameter(k - 1);
      if (p == nullptr) {
        warn(record, "animation of parameter " + std::to_string(k - 1) + " ignored: the type has only " +
                         std::to_string(op->parameterCount()) + " parameters");
        continue;
      }
      p->animated = true;
      p->pathId = pathId;
    }

    // Values come last, so those of nested records precede their parent's in the streams.
    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      OperatorParameter* p = op->parameter(i);
      p->load(streams);
      if (!streams.error().empty()) {
        return fail(record, "parameter " + std::to_string(i) + " (" + (p->name != nullptr ? p->name : "?") +
                                "): " + streams.error());
      }
    }
    return op;
  }

 private:
  Operator* fail(int32_t record, const std::string& what) {
    // The first failure is kept; later ones do not overwrite it.
    if (result.ok) {
      result.ok = false;
      result.error = "record " + std::to_string(record) + ": " + what;
    }
    return nullptr;
  }

  void warn(int32_t record, const std::string& what) {
    result.warnings.push_back("record " + std::to_string(record) + ": " + what);
  }

  ProjectStreams& streams;
  OperatorStore* store;
  LoadResult& result;
  Array<Operator*> created;
};

}  // namespace

LoadResult loadProject(ProjectStreams& streams) {
  LoadResult result;
  destroyAll();
  beginEvaluation();
  if (!streams.containerWarning().empty()) result.warnings.push_back(streams.containerWarning());
  OperatorStore* store = addStore(new OperatorStore(0));
  Loader loader(streams, store, result);
  if (loader.load(RootTypeId, 1) != nullptr) {
    // Linking has to wait until every record exists, since ids may point forward.
    for (uint32_t i = 0; i < storeCount(); ++i) storeAt(i)->linkAll();
    if (Operator* op = findCycle()) {
      result.ok = false;
      result.error = "the graph has a cycle through " + describe(op);
    }
  }
  // The cycle message is built before this, because describe() reads an operator that is destroyed
  // here.
  if (!result.ok) destroyAll();
  return result;
}

// Both limits are inclusive: 4 bytes and 1 GiB pass, 3 bytes fail.
std::string checkBlockLength(size_t length) {
  if (length == 0) return "an empty file is not a project block";
  if (length < MinimumBlockBytes)
    return "not a project block: " + std::to_string(length) + " bytes cannot hold the " +
           std::to_string(MinimumBlockBytes) + "-byte length of the first stream";
  if (length > MaximumBlockBytes)
    return "not a project block: " + std::to_string(length) + " bytes is more than the " +
           std::to_string(MaximumBlockBytes >> 20) + " MiB a block may hold";
  return std::string();
}

LoadResult loadProject(const uint8_t* block, size_t length) {
  // Null with length 0 skips the check as the empty project; a non-null block of length 0 is
  // refused.
  if (block != nullptr || length != 0) {
    std::string problem = checkBlockLength(length);
    if (!problem.empty()) {
      destroyAll();
      LoadResult result;
      result.ok = false;
      result.error = problem;
      return result;
    }
  }
  ProjectStreams streams(block, length);
  return loadProject(streams);
}

Operator* rootOperator() {
  OperatorStore* store = storeAt(0);
  return store != nullptr && store->operatorCount() != 0 ? store->operatorAt(0) : nullptr;
}

// Returns the operator that was met again: with 1 -> 2 -> 1 the search opens 1, then 2, and
// returns 1.
Operator* findCycle() {
  // Depth-first search with three colours over inputs, links and animation
  // paths; meeting an operator that is still open closes a cycle.
  enum : uint8_t { Open = 1, Done = 2 };
  std::unordered_map<const Operator*, uint8_t> colour;
  uint32_t total = 0;
  for (uint32_t s = 0; s < storeCount(); ++s) total += storeAt(s)->operatorCount();
  colour.reserve(total);
  struct Frame {
    Operator* op;
    uint32_t next;
  };
  Array<Frame> stack;
  for (uint32_t s = 0; s < storeCount(); ++s) {
    OperatorStore* store = storeAt(s);
    for (uint32_t i = 0; i < store->operatorCount(); ++i) {
      Operator* start = store->operatorAt(i);
      // An operator not seen yet is inserted by the lookup with colour 0.
      if (colour[start] != 0) continue;
      colour[start] = Open;
      stack.append(Frame{start, 0});
      while (!stack.empty()) {
        Frame& frame = stack[stack.size() - 1];
        Operator* op = frame.op;
        Operator* child = nullptr;
        while (frame.next < op->dependencySlotCount() && child == nullptr) {
          // The slot is advanced before the test, so the frame resumes after this child. The frame
          // reference is not used after the append below, which may move the stack.
          Operator* candidate = op->dependencyAt(frame.next++);
          if (candidate == nullptr) continue;
          uint8_t c = colour[candidate];
          if (c == Open) return candidate;
          if (c == 0) child = candidate;
        }
        if (child != nullptr) {
          colour[child] = Open;
          stack.append(Frame{child, 0});
        } else {
          colour[op] = Done;
          --stack.count;
        }
      }
    }
  }
  return nullptr;
}

}  // namespace valcor
