#include "ops/operator.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/scalar.h"
#include "base/text.h"
#include "ops/budget.h"
#include "ops/registry.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {
DeviceResolver currentResolver = nullptr;
uint32_t markCounter = 0;
uint32_t evaluationEpoch = 1;
uint32_t linkRevision = 1;

const char* const CategoryNames[] = {"Bitmap", "Mesh",           "Model", "Material",   "Sequencer",
                                     "Effect", "SequencerEntry", "Path",  "AudioEffect"};

bool hasCategory(const Operator* op, int32_t wantedCategory) {
  return op != nullptr && (wantedCategory == 0 || op->category() == wantedCategory);
}
}  // namespace

const char* categoryName(int32_t category) {
  // Matches a single bit only: 8 is 1 << 3 and gives Material, while a combination such as 3 gives
  // None.
  for (int i = 0; i < 9; ++i)
    if (category == (1 << i)) return CategoryNames[i];
  return "None";
}

std::string categoryOperator(int32_t category) {
  const std::string name = categoryName(category);
  const bool vowel = std::string("AEIOU").find(name[0]) != std::string::npos;
  return (vowel ? "an " : "a ") + name + " operator";
}

void setDeviceResolver(DeviceResolver resolver) { currentResolver = resolver; }
DeviceResolver deviceResolver() { return currentResolver; }

GraphicsDevice* deviceOf(RenderContext* context) {
  return context != nullptr && currentResolver != nullptr ? currentResolver(context) : nullptr;
}

void beginEvaluation() { ++evaluationEpoch; }

void noteGraphLinked() {
  // 0 stays "never listed".
  if (++linkRevision == 0) linkRevision = 1;
}

Operator::Operator() {
  // A provisional id, unique among the operators of every store; the loader
  // replaces it with the creation index.
  seedRandom(Clock::nowMilliseconds());
  int32_t candidate;
  do {
    candidate = int32_t(random());
  } while (findOperator(candidate) != nullptr);
  id = candidate;
}

Operator::~Operator() {
  // Gives back the charge of the last execution so the budget stops counting this result.
  releaseContent(chargedBytes);
  for (OperatorParameter& p : parameters) p.releaseBuffer();
}

Operator* Operator::inputOf(uint32_t i, int32_t wantedCategory) const {
  Operator* op = input(i);
  return hasCategory(op, wantedCategory) ? op : nullptr;
}

Operator* Operator::linkTarget(uint32_t parameterIndex, int32_t wantedCategory) const {
  const OperatorParameter* p = parameter(parameterIndex);
  if (p == nullptr || p->type != ParameterType::Link || p->linkId() == 0) return nullptr;
  Operator* op = findOperator(p->linkId());
  return hasCategory(op, wantedCategory) ? op : nullptr;
}

OperatorParameter* Operator::addParameter(const char* name, ParameterType type, float minimum, float maximum,
                                          const Vector4& defaultValue) {
  // Records are large and most types have a few: the array starts small
  // rather than at its default capacity, and the record is made in place.
  const uint32_t at = parameters.size();
  if (at == parameters.capacity) parameters.reserve(at == 0 ? 4 : 2 * at);
  parameters.resize(at + 1);
  OperatorParameter& p = parameters[at];
  std::memset(static_cast<void*>(&p), 0, sizeof(p));
  p.type = type;
  p.owner = this;
  p.channel = 1;
  p.changed = true;
  p.lastTime = -1.0f;
  p.name = name;
  const float components[4] = {defaultValue.x, defaultValue.y, defaultValue.z, defaultValue.w};
  if (isIntegerAnimated(type)) {
    for (int i = 0; i < 4; ++i) p.setInt(i, roundToInt(components[i]));
  } else if (type == ParameterType::FlagBits || type == ParameterType::Boolean) {
    p.value[0] = uint8_t(roundToInt(components[0]));
  } else if (type != ParameterType::Buffer) {
    for (int i = 0; i < 4; ++i) p.setFloat(i, components[i]);
  }
  p.setRange(minimum, maximum);
  return &p;
}

OperatorParameter* Operator::addTextParameter(const char* name, ParameterType type, const char* text) {
  OperatorParameter* p = addParameter(name, type, 0.0f, 0.0f, Vector4{0, 0, 0, 0});
  if (type != ParameterType::Buffer && text != nullptr) {
    copyTextN(reinterpret_cast<char*>(p->value), text, 64);
    // Ends the text inside the value even when it is too long to fit.
    p->value[ParameterValueBytes - 1] = 0;
  }
  return p;
}

Operator* Operator::dependencyAt(uint32_t slot, bool linksOnly) const {
  // With 3 parameters and 2 inputs, slots 0 to 2 are parameters and 3 and 4 are inputs.
  if (slot >= parameters.size()) return input(slot - parameters.size());
  const OperatorParameter& p = parameters[slot];
  if (linksOnly && p.type != ParameterType::Link) return nullptr;
  int32_t target = p.targetId();
  return target != 0 ? findOperator(target) : nullptr;
}

void Operator::listTargetSlots() {
  targetSlots.clear();
  anyAnimated = false;
  for (uint32_t i = 0; i < parameters.size() && i <= 0xFFFF; ++i) {
    const OperatorParameter& p = parameters[i];
    if (p.type == ParameterType::Link || p.animated) targetSlots.append(uint16_t(i));
    anyAnimated |= p.animated;
  }
  slotsRevision = linkRevision;
  slotsParameterCount = parameters.size();
}

// Post-order walk with an explicit stack, so deep graphs cannot exhaust the
// machine stack. Each frame steps through the targets of the listed
// parameters first (an idle frame reads a few parameter records, not every
// one), then the inputs. Every operator is appended to out once, after
// everything it depends on, and then handed to emitted.
template <typename Emitted>
void walkTargets(Operator* root, Array<Operator*>& out, Emitted emitted) {
  struct Frame {
    Operator* op;
    uint32_t next;
  };
  uint32_t first = out.size();
  Array<Frame> stack;
  stack.reserve(64);
  auto push = [&stack](Operator* op) {
    op->visited = true;
    if (op->slotsRevision != linkRevision || op->slotsParameterCount != op->parameters.size()) op->listTargetSlots();
    stack.append(Frame{op, 0});
  };
  push(root);
  while (!stack.empty()) {
    Frame& frame = stack[stack.size() - 1];
    Operator* op = frame.op;
    Operator* child = nullptr;
    const uint32_t slotCount = op->targetSlots.size();
    while (frame.next < slotCount && child == nullptr) {
      const int32_t target = op->parameters[op->targetSlots[frame.next++]].targetId();
      if (target == 0) continue;
      Operator* candidate = findOperator(target);
      if (candidate != nullptr && !candidate->visited) child = candidate;
    }
    while (child == nullptr && frame.next < slotCount + op->inputs.size()) {
      Operator* candidate = op->inputs[frame.next++ - slotCount];
      if (candidate != nullptr && !candidate->visited) child = candidate;
    }
    if (child != nullptr) {
      push(child);
    } else {
      out.append(op);
      --stack.count;
      emitted(op);
    }
  }
  for (uint32_t i = first; i < out.size(); ++i) out[i]->visited = false;
}

void Operator::collectDependencies(Array<Operator*>& out) {
  walkTargets(this, out, [](Operator*) {});
}

void Operator::markChanged() {
  // Every operator downstream is marked once per call; the flags come out the
  // same as walking every path.
  uint32_t stamp = ++markCounter;
  Array<Operator*> work;
  markStamp = stamp;
  work.append(this);
  while (!work.empty()) {
    Operator* op = work[--work.count];
    for (Operator* user : op->users) {
      if (user != nullptr && user->markStamp != stamp) {
        user->markStamp = stamp;
        work.append(user);
      }
    }
    for (int32_t linkerId : op->linkers) {
      Operator* s = findOperator(linkerId);
      if (s == nullptr) continue;
      // Done even when s is already stamped: s may link to two changed operators, and both
      // parameters need the flag.
      for (OperatorParameter& p : s->parameters)
        if (p.targetId() == op->id) p.changed = true;
      if (s->markStamp != stamp) {
        s->markStamp = stamp;
        work.append(s);
      }
    }
    op->changed = true;
  }
}

bool Operator::animateParameters(float time) {
  bool any = false;
  for (OperatorParameter& p : parameters)
    if (p.animated && p.animate(time)) any = true;
  if (any) markChanged();
  return any;
}

bool Operator::dependsOnTime() {
  if (timeStamp == evaluationEpoch) return timeDependent;
  // Post-order over link targets and inputs, memoised for this evaluation.
  struct Frame {
    Operator* op;
    uint32_t next;
  };
  Array<Frame> stack;
  stack.append(Frame{this, 0});
  timeStamp = evaluationEpoch;
  timeDependent = false;
  for (const OperatorParameter& p : parameters)
    if (p.animated) timeDependent = true;
  while (!stack.empty()) {
    Frame& frame = stack[stack.size() - 1];
    Operator* op = frame.op;
    Operator* child = nullptr;
    while (frame.next < op->dependencySlotCount() && child == nullptr) {
      // Animation paths are left out because an animated parameter already makes its operator time
      // dependent.
      Operator* candidate = op->dependencyAt(frame.next++, true);
      if (candidate == nullptr) continue;
      if (candidate->timeStamp == evaluationEpoch) {
        if (candidate->timeDependent) op->timeDependent = true;
        continue;
      }
      child = candidate;
    }
    if (child != nullptr) {
      child->timeStamp = evaluationEpoch;
      child->timeDependent = false;
      for (const OperatorParameter& p : child->parameters)
        if (p.animated) child->timeDependent = true;
      stack.append(Frame{child, 0});
    } else {
      --stack.count;
      // op is finished, so its answer goes to the operator that depends on it, now on top of the
      // stack.
      if (!stack.empty() && op->timeDependent) stack[stack.size() - 1].op->timeDependent = true;
    }
  }
  return timeDependent;
}

void Operator::executeNow(GraphicsDevice* device) {
  bool allocated = true;
  try {
    preExecute(device);
    execute(device);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  uint64_t bytes = allocated ? resultBytes() : 0;
  if (!allocated || !chargeContent(chargedBytes, bytes)) {
    chargedBytes = 0;
    dropResult();
    warnOperator(*this, allocated ? "its result of " + std::to_string(bytes >> 20) +
                                        " MiB does not fit the content budget of " +
                                        std::to_string(contentBudget() >> 20) + " MiB; it stays empty"
                                  : "its result cannot be allocated; it stays empty");
  } else {
    chargedBytes = bytes;
  }
  changed = false;
  for (OperatorParameter& p : parameters) p.changed = false;
  // A user keeps what it took from the previous result (an entry's item, a
  // copied scene node) until it executes again: one that is not part of this
  // evaluation, such as a sequencer merging its entries or an entry shown at
  // another local time, must not go on using it.
  for (Operator* user : users)
    if (user != nullptr && user != this) user->changed = true;
  // Every parameter is sampled before anything executes, so the parameters
  // animated by this operator saw its previous keys (none at start-up): make
  // their next animate sample again even when the time has not moved.
  for (int32_t linkerId : linkers) {
    Operator* s = findOperator(linkerId);
    if (s == nullptr) continue;
    for (OperatorParameter& p : s->parameters)
      if (p.animated && p.pathId == id) p.lastTime = NAN;
  }
}

bool Operator::evaluate(RenderContext* context, float time, ProgressCallback progress, void* userData) {
  beginEvaluation();
  // Every operator samples its animated parameters as the walk emits it, in
  // dependency order; sampling changes values and change flags only, never
  // what the walk follows.
  Array<Operator*> list;
  list.reserve(256);
  walkTargets(this, list, [time](Operator* op) {
    if (op->anyAnimated) op->animateParameters(time);
  });
  Array<Operator*> run;
  for (Operator* op : list)
    if (op->changed) run.append(op);
  if (run.empty()) return false;
  GraphicsDevice* device = deviceOf(context);
  for (uint32_t i = 0; i < run.size(); ++i) {
    run[i]->executeNow(device);
    if (progress != nullptr) progress(context, int32_t(i + 1), int32_t(run.size()), userData);
  }
  return true;
}

// Overridable entry point; by default it is just evaluate.
bool Operator::process(RenderContext* context, float time, ProgressCallback progress, void* userData) {
  return evaluate(context, time, progress, userData);
}

}  // namespace valcor
