// Helpers for the mesh tests: building operators by hand, running them with
// the structural check after each execute, and a stand-in material operator.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mesh/material.h"
#include "mesh/mesh.h"
#include "mesh/mesh_check.h"
#include "mesh/mesh_operators.h"

namespace valcor::test {

// Fails the calling test with the checker's reason when the mesh is unsound.
inline ::testing::AssertionResult isSound(const Mesh& mesh) {
  std::string problem;
  if (checkMesh(mesh, &problem)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem;
}

// A material operator whose result() is the address of its Material.
class TestMaterialOperator : public Operator {
 public:
  void* result() override { return &material; }
  const void* result() const override { return &material; }
  int32_t categoryFlag() const override { return CategoryMaterial; }
  int32_t typeIdValue() const override { return 90; }
  void execute(GraphicsDevice*) override {}
  Material material;
};

// A bitmap-category operator, for inputs of the wrong kind.
class TestBitmapOperator : public Operator {
 public:
  int32_t categoryFlag() const override { return CategoryBitmap; }
  int32_t typeIdValue() const override { return 1; }
  void execute(GraphicsDevice*) override {}
};

// A mesh operator that builds whatever the test asks for.
class TestMeshSource : public MeshOperator {
 public:
  int32_t typeIdValue() const override { return 0; }
  void execute(GraphicsDevice*) override {
    if (builder) builder(mesh);
  }
  std::function<void(Mesh&)> builder;
};

// Owns the operators of one test and runs them.
class Graph {
 public:
  template <typename T>
  T& add(std::vector<Operator*> inputs = {}) {
    T* op = new T();
    for (Operator* in : inputs) op->inputs.append(in);
    operators.emplace_back(op);
    return *op;
  }
  // Executes op (its inputs must have run) and checks its mesh.
  static ::testing::AssertionResult run(MeshOperator& op) {
    op.executeNow(nullptr);
    return isSound(op.mesh);
  }

  std::vector<std::unique_ptr<Operator>> operators;
};

inline void setInts(Operator& op, uint32_t index, std::vector<int32_t> values) {
  for (size_t i = 0; i < values.size(); ++i) op.parameter(index)->setInt(int(i), values[i]);
}
inline void setFloats(Operator& op, uint32_t index, std::vector<float> values) {
  for (size_t i = 0; i < values.size(); ++i) op.parameter(index)->setFloat(int(i), values[i]);
}
inline void setByte(Operator& op, uint32_t index, uint8_t value) { op.parameter(index)->data()[0] = value; }

inline Vector3 positionOf(const Mesh& m, uint32_t i) { return xyz(m.position(i)); }

// Vertex indices of a face's corners in loop order.
inline std::vector<uint32_t> cornersOf(const Mesh& m, const MeshFace* f) {
  std::vector<uint32_t> out;
  for (const MeshHalfEdge* h : m.corners(f)) out.push_back(h->origin);
  return out;
}

inline bool near(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// A mesh of the given positions and faces (vertex indices), checked.
inline void build(Mesh& mesh, const std::vector<Vector3>& points, const std::vector<std::vector<uint32_t>>& faces) {
  for (const Vector3& p : points) mesh.addVertex(point4(p));
  for (const auto& f : faces) ASSERT_NE(mesh.addFaceByIndex(f.data(), nullptr, uint32_t(f.size())), nullptr);
  ASSERT_TRUE(isSound(mesh));
}

}  // namespace valcor::test
