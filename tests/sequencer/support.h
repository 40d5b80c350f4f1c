// Shared fixture and small operator types for the sequencer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "ops/registry.h"
#include "sequencer/entry.h"
#include "sequencer/path_operators.h"
#include "sequencer/sequencer_operator.h"
#include "runtime/runtime.h"

namespace valcor::test {

// Little-endian bytes of a float, for immediates in expression programs.
inline std::vector<uint8_t> floatBytes(float f) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  return {b[0], b[1], b[2], b[3]};
}

// Concatenates byte pieces: program({0x8F, 0x80, 0x40}, floatBytes(2), {...}).
inline std::vector<uint8_t> program(std::initializer_list<std::vector<uint8_t>> pieces) {
  std::vector<uint8_t> out;
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void setBufferBytes(OperatorParameter* p, const std::vector<uint8_t>& bytes) {
  uint8_t* block = nullptr;
  if (!bytes.empty()) {
    block = static_cast<uint8_t*>(allocate(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
  }
  p->setBuffer(uint32_t(bytes.size()), block);
}

inline void animateBy(OperatorParameter* p, const Operator* path, int32_t channel = 1) {
  p->animated = true;
  p->pathId = path->id;
  p->channel = channel;
}

// An entry that places one effect item on the track of parameter 2 and
// records the local times it is evaluated at. Parameter 3 is free for
// animation.
class TestEntry : public SequencerEntry {
 public:
  static constexpr int32_t TypeId = 200;

  TestEntry() : SequencerEntry(0.01f, 10.0f) {
    addParameter("track", ParameterType::Integer, 0.0f, 15.0f, 0.0f);
    addParameter("level", ParameterType::Float, -1e37f, 1e37f, 0.0f);
  }
  int32_t typeIdValue() const override { return TypeId; }
  bool process(RenderContext* context, float time, ProgressCallback progress, void* userData) override {
    processTimes.push_back(time);
    return Operator::process(context, time, progress, userData);
  }
  void execute(GraphicsDevice*) override {
    ++executions;
    TimelineItem item{};
    item.kind = TimelineEffectItem;
    item.source = this;
    item.start = start();
    item.duration = duration();
    item.blendParams = Vector2{parameter(3)->asFloat(), 0.0f};
    timeline.addItem(item, parameter(2)->asInt());
  }

  std::vector<float> processTimes;
  int executions = 0;
};

// A sequencer that counts its executions.
class CountingSequencer : public SequencerOperator {
 public:
  void execute(GraphicsDevice* device) override {
    ++executions;
    SequencerOperator::execute(device);
  }
  int executions = 0;
};

// An operator of any category that records how it is evaluated.
class ProbeOperator : public Operator {
 public:
  explicit ProbeOperator(int32_t categoryValue) : categoryValue(categoryValue) {}
  int32_t categoryFlag() const override { return categoryValue; }
  void* result() override { return &resultObject; }
  const void* result() const override { return &resultObject; }
  bool process(RenderContext* context, float time, ProgressCallback progress, void* userData) override {
    processTimes.push_back(time);
    return Operator::process(context, time, progress, userData);
  }
  void execute(GraphicsDevice*) override;

  int32_t categoryValue;
  int resultObject = 0;
  std::vector<float> processTimes;
  std::vector<bool> executedLocked;
};

// A recording stand-in for the audio subsystem.
struct FakeAudio {
  static FakeAudio& current() {
    static FakeAudio audio;
    return audio;
  }
  int locks = 0;
  int unlocks = 0;
  int depth = 0;
  std::vector<std::string> songs;
  std::vector<void*> trees;
  bool knownSong = true;

  static const SequencerAudio* interface() {
    static const SequencerAudio table{
        [](const char* name) {
          current().songs.push_back(name);
          return current().knownSong;
        },
        [](void* tree) { current().trees.push_back(tree); },
        [] {
          ++current().locks;
          ++current().depth;
        },
        [] {
          ++current().unlocks;
          --current().depth;
        },
    };
    return &table;
  }
};

inline void ProbeOperator::execute(GraphicsDevice*) { executedLocked.push_back(FakeAudio::current().depth > 0); }

// Registers the sequencer layer's types, starts an empty graph and gives
// operators the ids 1, 2, 3 ... in creation order.
class SequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerPathOperators();
    connectPathSampling();
    registerSequencerOperator();
    destroyAll();
    FakeAudio::current() = FakeAudio{};
    setSequencerAudio(nullptr);
    store = addStore(new OperatorStore(0));
  }
  void TearDown() override {
    setSequencerAudio(nullptr);
    destroyAll();
  }

  template <class T, class... Args>
  T* make(Args... args) {
    T* op = new T(args...);
    op->id = ++nextId;
    store->insert(op);
    return op;
  }

  // Creates a registered type by id.
  template <class T>
  T* create(int32_t typeId) {
    Operator* op = OperatorRegistry::instance().create(typeId);
    op->id = ++nextId;
    store->insert(op);
    return static_cast<T*>(op);
  }

  ScalarKey* scalarKey(float time, float value, int32_t interpolation = 0) {
    ScalarKey* key = make<ScalarKey>();
    key->parameter(0)->setFloat(0, time);
    key->parameter(1)->setInt(0, interpolation);
    key->parameter(2)->setFloat(0, value);
    return key;
  }

  // Executes a path and everything it depends on.
  void build(Operator* path) { path->evaluate(nullptr, 0.0f, nullptr, nullptr); }

  OperatorStore* store = nullptr;
  int32_t nextId = 0;
};

}  // namespace valcor::test
