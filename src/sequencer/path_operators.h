// Path operators (category Path): each builds a key list from its parameters
// when it executes; parameters and other operators sample that list.
#pragma once

#include <cstdint>

#include "ops/operator.h"
#include "sequencer/expression.h"
#include "sequencer/path.h"

namespace valcor {

// The category step clears the key list; result() is a pointer to the
// pointer to the key list.
class PathOperator : public Operator {
 public:
  void* result() override { return &keysPointer; }
  const void* result() const override { return &keysPointer; }
  int32_t categoryFlag() const override { return CategoryPath; }
  void preExecute(GraphicsDevice* device) override;

  PathKeyList keys;
  PathKeyList* keysPointer = &keys;
};

// 140: one sample key with position, rotation and scale.
class TransformKey : public PathOperator {
 public:
  TransformKey();
  int32_t typeIdValue() const override { return 140; }
  void execute(GraphicsDevice* device) override;
};

// 141: one sample key with a vector value.
class VectorKey : public PathOperator {
 public:
  VectorKey();
  int32_t typeIdValue() const override { return 141; }
  void execute(GraphicsDevice* device) override;
};

// 142: four linear keys of four floats each, carried as value.xyz and rotation.x.
class Float4Track : public PathOperator {
 public:
  Float4Track();
  int32_t typeIdValue() const override { return 142; }
  void execute(GraphicsDevice* device) override;
};

// 143: one key whose sample a program computes; the states persist across
// executes, one per caller.
class ExpressionKey : public PathOperator {
 public:
  ExpressionKey();
  int32_t typeIdValue() const override { return 143; }
  void execute(GraphicsDevice* device) override;

  ExpressionProgram program;
};

// 144: the keys of all input paths, by sorted insertion; at most
// MaximumPathKeys, the first ones in input order.
class MergePath : public PathOperator {
 public:
  int32_t typeIdValue() const override { return 144; }
  void execute(GraphicsDevice* device) override;
};

// 145: one sample key with a colour quantised to bytes; alpha travels as rotation.x.
class ColorKey : public PathOperator {
 public:
  ColorKey();
  int32_t typeIdValue() const override { return 145; }
  void execute(GraphicsDevice* device) override;
};

// 146: one sample key with a scalar value.
class ScalarKey : public PathOperator {
 public:
  ScalarKey();
  int32_t typeIdValue() const override { return 146; }
  void execute(GraphicsDevice* device) override;
};

// The key list of a path operator, or null for anything that is not one.
const PathKeyList* pathKeys(const Operator* path);

// The sampler parameters use: the path's keys sampled for the caller.
PathSample samplePathOperator(Operator* path, float time, const void* caller);

// Registers types 140 ... 146.
void registerPathOperators();
// Installs the path sampler and key range that parameters and particles
// reach path operators through.
void connectPathSampling();

}  // namespace valcor
