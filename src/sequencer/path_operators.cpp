/*
 * Builds the key lists that parameters and other operators sample. A path's list is emptied before
 * it executes, then execute adds keys in time order; a merge instead copies its inputs' keys and
 * sorts them once. Readers get at a list through the operator's result, after a category check,
 * and sample it for a given caller. Callers elsewhere reach these functions through the two hooks
 * installed at the end, and the types through the registry.
 */
#include "sequencer/path_operators.h"

#include <algorithm>
#include <new>

#include "base/scalar.h"
#include "ops/catalogue_sequencer.h"
#include "ops/registry.h"
#include "ops/streams.h"

namespace valcor {

namespace {

// The single-key types share their first two parameters.
constexpr uint32_t KeyTime = 0;
constexpr uint32_t KeyInterpolation = 1;
// Evaluated at compile time, so reordering the catalogue parameters of a key type breaks the build
// instead of silently reading the wrong value.
consteval bool startsWithTimeAndInterpolation(const TypeEntry& type) {
  return type.index("time") == KeyTime && type.index("interpolation") == KeyInterpolation;
}
static_assert(startsWithTimeAndInterpolation(catalogue::TransformKey) &&
              startsWithTimeAndInterpolation(catalogue::VectorKey) &&
              startsWithTimeAndInterpolation(catalogue::ColorKey) &&
              startsWithTimeAndInterpolation(catalogue::ScalarKey));

Vector4 vector3Of(const OperatorParameter* p) { return {p->asFloat(0), p->asFloat(1), p->asFloat(2), 0.0f}; }

const Vector4 NoRotation{0, 0, 0, 0};
const Vector4 UnitScale{1, 1, 1, 0};

template <typename T>
Operator* create() {
  // Gives null instead of throwing when memory runs out.
  return new (std::nothrow) T();
}

}  // namespace

void PathOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  // The execute methods add to the list, so without this each run would leave the keys of the run
  // before in place.
  keys.clear();
}

TransformKey::TransformKey() { addEntryParameters(*this, catalogue::TransformKey); }

void TransformKey::execute(GraphicsDevice* device) {
  (void)device;
  addSampleKey(keys, parameter(KeyTime)->asFloat(), vector3Of(parameter(catalogue::TransformKey.index("position"))),
               vector3Of(parameter(catalogue::TransformKey.index("rotation"))),
               vector3Of(parameter(catalogue::TransformKey.index("scale"))), parameter(KeyInterpolation)->asInt());
}

VectorKey::VectorKey() { addEntryParameters(*this, catalogue::VectorKey); }

void VectorKey::execute(GraphicsDevice* device) {
  (void)device;
  addSampleKey(keys, parameter(KeyTime)->asFloat(), vector3Of(parameter(catalogue::VectorKey.index("value"))),
               NoRotation, UnitScale,
               parameter(KeyInterpolation)->asInt());
}

Float4Track::Float4Track() { addEntryParameters(*this, catalogue::Float4Track); }

void Float4Track::execute(GraphicsDevice* device) {
  (void)device;
  for (uint32_t k = 0; k < 4; ++k) {
    // Parameters come in groups of three after parameter 0, and the time and value are read from
    // each: k = 0 reads 1 and 2, k = 3 reads 10 and 11. The four times need not be ordered, as
    // insertion sorts them.
    const OperatorParameter* time = parameter(3 * k + 1);
    Vector4 v = parameter(3 * k + 2)->asVector4();
    addSampleKey(keys, time->asFloat(), Vector4{v.x, v.y, v.z, 0.0f}, Vector4{v.w, 0, 0, 0}, UnitScale, 0);
  }
}

ExpressionKey::ExpressionKey() { addEntryParameters(*this, catalogue::ExpressionKey); }

void ExpressionKey::execute(GraphicsDevice* device) {
  (void)device;
  const OperatorParameter* buffer = parameter(catalogue::ExpressionKey.index("program"));
  uint32_t length = buffer->bufferLength();
  const uint8_t* bytes = buffer->bufferBytes();
  // An empty buffer keeps the program it had.
  if (length != 0 && bytes != nullptr) {
    // The states are left alone, so a caller's registers carry over into a changed program.
    program.bytes.resize(length);
    for (uint32_t i = 0; i < length; ++i) program.bytes[i] = bytes[i];
  }
  PathKey key{};
  key.kind = PathKeyExpression;
  key.interpolation = 0;
  key.time = parameter(catalogue::ExpressionKey.index("time"))->asFloat();
  // Points into this operator, so the key is valid while the operator lives. A merge copies the
  // pointer, not the program: sampling through either path with the same caller uses the same
  // state.
  key.program = &program;
  addKey(keys, key);
}

void MergePath::execute(GraphicsDevice* device) {
  (void)device;
  // Adding the keys one by one from an empty list is a stable sort of their
  // concatenation: sorting once keeps a merge of merges from going quadratic.
  keys.clear();
  // The limit applies in input order, before sorting. If the first input fills it, a later input
  // adds nothing, even with earlier times.
  for (uint32_t i = 0; i < inputCount() && keys.size() < MaximumPathKeys; ++i) {
    const PathKeyList* source = pathKeys(inputOf(i, CategoryPath));
    // A merge fed by itself is skipped; it would otherwise append to the list it is reading.
    if (source == nullptr || source == &keys) continue;
    for (uint32_t k = 0; k < source->size() && keys.size() < MaximumPathKeys; ++k) keys.append((*source)[k]);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const PathKey& a, const PathKey& b) { return keyTimeBefore(a.time, b.time); });
}

ColorKey::ColorKey() { addEntryParameters(*this, catalogue::ColorKey); }

void ColorKey::execute(GraphicsDevice* device) {
  (void)device;
  // Out-of-range channels wrap instead of clamping: 1.2 becomes 306, whose low byte is 50, and a
  // value that rounds to -1 becomes 255.
  Vector4 c = parameter(catalogue::ColorKey.index("color"))->asVector4();
  // Quantised as the project data stores colours: a byte per channel, wrapping.
  auto channel = [](float v) { return decodeColorChannel(uint8_t(uint32_t(roundToInt(v * 255.0f)) & 0xFFu)); };
  addSampleKey(keys, parameter(KeyTime)->asFloat(), Vector4{channel(c.x), channel(c.y), channel(c.z), 0.0f},
               Vector4{channel(c.w), 0, 0, 0}, UnitScale, parameter(KeyInterpolation)->asInt());
}

ScalarKey::ScalarKey() { addEntryParameters(*this, catalogue::ScalarKey); }

void ScalarKey::execute(GraphicsDevice* device) {
  (void)device;
  const float value = parameter(catalogue::ScalarKey.index("value"))->asFloat();
  addSampleKey(keys, parameter(KeyTime)->asFloat(), Vector4{value, 0, 0, 0}, NoRotation, UnitScale,
               parameter(KeyInterpolation)->asInt());
}

const PathKeyList* pathKeys(const Operator* path) {
  if (path == nullptr || path->category() != CategoryPath) return nullptr;
  // The result is the address of the operator's list pointer, so one dereference gives the list.
  // The category check above is what makes the cast valid, since other categories may return
  // something else.
  const void* r = path->result();
  return r != nullptr ? *static_cast<PathKeyList* const*>(r) : nullptr;
}

PathSample samplePathOperator(Operator* path, float time, const void* caller) {
  const PathKeyList* keys = pathKeys(path);
  // Anything that is not a path gives the default sample, so callers need no check of their own.
  return keys != nullptr ? samplePath(*keys, time, caller) : PathSample{};
}

bool pathOperatorKeyRange(const Operator* path, float& first, float& last) {
  const PathKeyList* keys = pathKeys(path);
  // first and last keep their values on false. A path without keys still returns true, with 0 for
  // both.
  if (keys == nullptr) return false;
  first = firstKeyTime(*keys);
  last = lastKeyTime(*keys);
  return true;
}

void registerPathOperators() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::TransformKey, &create<TransformKey>);
  registry.registerType(catalogue::VectorKey, &create<VectorKey>);
  registry.registerType(catalogue::ColorKey, &create<ColorKey>);
  registry.registerType(catalogue::ScalarKey, &create<ScalarKey>);
  registry.registerType(catalogue::ExpressionKey, &create<ExpressionKey>);
  registry.registerType(catalogue::Float4Track, &create<Float4Track>);
  registry.registerType(catalogue::MergePath, &create<MergePath>);
}

void connectPathSampling() {
  // Parameters hold just these function pointers, so the code that samples them need not know the
  // path types.
  setPathSampler(&samplePathOperator);
  setPathKeyRange(&pathOperatorKeyRange);
}

}  // namespace valcor
