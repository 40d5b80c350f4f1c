// The operator base class: parameters, inputs, back-references, change
// marking and pull-based graph evaluation.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "base/vector.h"
#include "ops/parameter.h"

namespace valcor {

class GraphicsDevice;
class RenderContext;
class OperatorStore;

enum OperatorCategory : int32_t {
  CategoryNone = 0,
  CategoryBitmap = 1,
  CategoryMesh = 2,
  CategoryModel = 4,
  CategoryMaterial = 8,
  CategorySequencer = 16,
  CategoryEffect = 32,
  CategorySequencerEntry = 64,
  CategoryPath = 128,
  CategoryAudioEffect = 256,
};

// "Bitmap", "Mesh", ... for a single category flag; "None" for 0.
const char* categoryName(int32_t category);
// "a Bitmap operator", "an Effect operator", ...
std::string categoryOperator(int32_t category);

using ProgressCallback = void (*)(RenderContext* context, int32_t doneCount, int32_t totalCount, void* userData);

// The render layer tells evaluation how to reach the device of a context.
using DeviceResolver = GraphicsDevice* (*)(RenderContext* context);
void setDeviceResolver(DeviceResolver resolver);
DeviceResolver deviceResolver();
GraphicsDevice* deviceOf(RenderContext* context);

class Operator {
 public:
  Operator();
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;
  virtual ~Operator();

  virtual bool process(RenderContext* context, float time, ProgressCallback progress, void* userData);
  virtual void* result() { return nullptr; }
  virtual const void* result() const { return nullptr; }
  virtual int32_t category() const { return categoryFlag(); }
  virtual int32_t categoryFlag() const { return CategoryNone; }
  virtual int32_t typeId() const { return typeIdValue(); }
  virtual int32_t typeIdValue() const { return 0; }
  virtual void preExecute(GraphicsDevice* device) { (void)device; }
  virtual void execute(GraphicsDevice* device) = 0;
  // Heap bytes the result holds, charged to the content budget after each
  // execute; an operator whose result does not fit drops it (empties it).
  virtual uint64_t resultBytes() const { return 0; }
  virtual void dropResult() {}

  uint32_t inputCount() const { return inputs.size(); }
  // The input as stored (may be null for a dangling reference).
  Operator* input(uint32_t i) const { return i < inputs.size() ? inputs[i] : nullptr; }
  // The input when it exists and has the category (any category for 0).
  Operator* inputOf(uint32_t i, int32_t wantedCategory) const;
  // The operator a Link parameter names, when it exists and has the category.
  Operator* linkTarget(uint32_t parameterIndex, int32_t wantedCategory) const;

  uint32_t parameterCount() const { return parameters.size(); }
  OperatorParameter* parameter(uint32_t i) { return i < parameters.size() ? parameters.at(i) : nullptr; }
  const OperatorParameter* parameter(uint32_t i) const { return i < parameters.size() ? parameters.at(i) : nullptr; }

  OperatorParameter* addParameter(const char* name, ParameterType type, float minimum, float maximum,
                                  const Vector4& defaultValue);
  OperatorParameter* addParameter(const char* name, ParameterType type, float minimum, float maximum,
                                  float defaultValue = 0.0f) {
    return addParameter(name, type, minimum, maximum, Vector4{defaultValue, 0, 0, 0});
  }
  OperatorParameter* addTextParameter(const char* name, ParameterType type, const char* text);

  // What this operator depends on, slot by slot: the target of each parameter
  // (its link, or unless linksOnly its animation path), then each input. Null
  // where a slot has none or names no operator.
  uint32_t dependencySlotCount() const { return parameters.size() + inputs.size(); }
  Operator* dependencyAt(uint32_t slot, bool linksOnly = false) const;

  // Appends this operator and everything it depends on, each once, every
  // operator after its dependencies.
  void collectDependencies(Array<Operator*>& out);
  void markChanged();
  bool animateParameters(float time);
  bool dependsOnTime();

  // Brings this operator and everything it depends on up to date for a time.
  // Evaluation follows each operator's parameters with a target (links and
  // animated ones), listed when the operator is first evaluated and again
  // after its parameter count changes or any store is linked: a parameter
  // made animated by hand takes part from the next linkAll on.
  bool evaluate(RenderContext* context, float time, ProgressCallback progress, void* userData);
  // Runs the category step and the type's work, then clears the change flags.
  // A result past the content budget, or an allocation that fails on the
  // way, leaves the result empty with one warning naming the operator.
  void executeNow(GraphicsDevice* device);

  int32_t id;
  OperatorStore* store = nullptr;
  Array<Operator*> inputs;
  Array<Operator*> users;
  Array<int32_t> linkers;
  bool changed = true;
  Array<OperatorParameter> parameters;
  bool visited = false;
  // Set once the operator has given its warning (budget, allocation, limits).
  bool warned = false;

 private:
  // Parameters that are links or animated, as built at slotsRevision.
  void listTargetSlots();
  Array<uint16_t> targetSlots;
  uint32_t slotsRevision = 0;
  uint32_t slotsParameterCount = 0;
  bool anyAnimated = false;
  template <typename Emitted>
  friend void walkTargets(Operator* root, Array<Operator*>& out, Emitted emitted);

  uint64_t chargedBytes = 0;
  uint32_t markStamp = 0;
  uint32_t timeStamp = 0;
  bool timeDependent = false;
};

// Starts a new evaluation: memoised per-evaluation answers become stale.
void beginEvaluation();
// The graph's links were (re)built: every operator lists its target
// parameters again at its next evaluation.
void noteGraphLinked();

}  // namespace valcor
