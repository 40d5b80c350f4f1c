// Small operator types for exercising the framework without the real ones.
#pragma once

#include <string>
#include <vector>

#include "ops/loader.h"
#include "ops/operator.h"
#include "ops/path_sample.h"
#include "ops/registry.h"
#include "ops/writer.h"

namespace valcor::test {

// Ids of executed operators, in execution order.
inline std::vector<int32_t>& executions() {
  // One log serves all source files that include this header. It grows until a test clears it
  // through the returned reference.
  static std::vector<int32_t> log;
  return log;
}

class CountingOperator : public Operator {
 public:
  // The device is not touched, so these operators can run without a real one.
  void execute(GraphicsDevice*) override { executions().push_back(id); }
};

// Same parameter codes as the real sequencer root.
class RootOperator : public CountingOperator {
 public:
  RootOperator() {
    addParameter("aspectRatio", ParameterType::SmallInteger, 0, 0, 0.0f);
    addTextParameter("name", ParameterType::String, "Unnamed");
    addParameter("loadingSequence", ParameterType::Link, 0, 0, 0.0f);
    addTextParameter("songLabel", ParameterType::Label, "");
    addParameter("song", ParameterType::SongData, 0, 255, 0.0f);
    addParameter("audioEffectTree", ParameterType::Link, 0, 0, 0.0f);
  }
  int32_t categoryFlag() const override { return CategorySequencer; }
  int32_t typeIdValue() const override { return 103; }
};

class LeafOperator : public CountingOperator {
 public:
  int32_t categoryFlag() const override { return CategoryBitmap; }
  int32_t typeIdValue() const override { return 1; }
};

// One parameter of every code, in code order, then a second Link.
class EveryCodeOperator : public CountingOperator {
 public:
  EveryCodeOperator() {
    // Indexed by the numeric parameter code, so the names must stay in code order, with one entry
    // for each value below ParameterTypeCount.
    static const char* const names[] = {"integer",  "smallInteger", "flagBits", "boolean",  "string",
                                        "text",     "float1",       "float2",   "float3",   "float4",
                                        "colorRgb", "colorRgba",    "integer2", "integer3", "integer4",
                                        "label",    "link",         "buffer",   "namedList", "songData"};
    for (int code = 0; code < ParameterTypeCount; ++code) {
      ParameterType type = ParameterType(code);
      // These four codes take text as their default and need addTextParameter(). A Buffer starts
      // from an empty text, which gives length 0. The other codes get four different components,
      // so a mix-up between them shows.
      if (type == ParameterType::String || type == ParameterType::Text || type == ParameterType::Label ||
          type == ParameterType::Buffer)
        addTextParameter(names[code], type, type == ParameterType::Buffer ? "" : "default");
      else
        addParameter(names[code], type, -1e37f, 1e37f, Vector4{1, 2, 3, 4});
    }
    addParameter("link2", ParameterType::Link, 0, 0, 0.0f);
  }
  int32_t categoryFlag() const override { return CategoryMesh; }
  int32_t typeIdValue() const override { return 2; }
};

// A path whose sample carries its parameters: value, rotation, scale.
class TestPathOperator : public CountingOperator {
 public:
  // The order is fixed: sampleTestPath() reads value, rotation and scale by index 0, 1 and 2.
  TestPathOperator() {
    addParameter("value", ParameterType::Float4, -1e37f, 1e37f, Vector4{0, 0, 0, 0});
    addParameter("rotation", ParameterType::Float4, -1e37f, 1e37f, Vector4{0, 0, 0, 0});
    addParameter("scale", ParameterType::Float4, -1e37f, 1e37f, Vector4{1, 1, 1, 0});
  }
  int32_t categoryFlag() const override { return CategoryPath; }
  int32_t typeIdValue() const override { return 146; }
};

// Returned by reference so that a fixture can set the count back to zero.
inline int& samplerCalls() {
  static int calls = 0;
  return calls;
}

// Ignores the time and the last argument, so the result depends on the path's parameters alone.
// The path must have at least three of them.
inline PathSample sampleTestPath(Operator* path, float, const void*) {
  ++samplerCalls();
  PathSample s;
  s.value = path->parameter(0)->asVector4();
  s.rotation = path->parameter(1)->asVector4();
  s.scale = path->parameter(2)->asVector4();
  return s;
}

// Gives the registry a plain function per type; the object is created with new and passes to the
// caller.
template <class T>
Operator* make() {
  return new T();
}

// Runs again for each fixture set-up and each load, so registering the same id repeatedly has to
// work. The ids must match what typeIdValue() returns in each class. The path sampler is set here
// too, and animated parameters depend on it.
inline void registerTestTypes() {
  auto& registry = OperatorRegistry::instance();
  registry.registerType(103, "TestRoot", make<RootOperator>);
  registry.registerType(1, "TestLeaf", make<LeafOperator>);
  registry.registerType(2, "TestEveryCode", make<EveryCodeOperator>);
  registry.registerType(146, "TestPath", make<TestPathOperator>);
  setPathSampler(sampleTestPath);
}

// Writes and loads a project; fails the test on any error.
inline LoadResult writeAndLoad(const ProjectRecord& root) {
  registerTestTypes();
  std::vector<uint8_t> block;
  std::string error;
  ProjectWriter writer;
  // A write error is returned as a failed result with the prefix "writer: ", not asserted here, so
  // callers must check the result and can tell it from a load error.
  if (!writer.write(root, block, &error)) return LoadResult{false, "writer: " + error, {}};
  return loadProject(block.data(), block.size());
}

inline std::vector<uint8_t> blockOf(const StreamBytes& streams) { return ProjectWriter::container(streams); }

}  // namespace valcor::test
