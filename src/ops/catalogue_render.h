// Catalogue entries: Model and material operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 70
inline constexpr ParameterSpec ParticleModelParameters[] = {
    {.name = "enabled", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "emissionLabel", .type = T::Label,
     .meaning = ""},
    {.name = "emitterMode", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "rate", .type = T::Float, .minimum = 0.01f, .maximum = 1e+05f, .defaults = {100},
     .meaning = ""},
    {.name = "emitter", .type = T::Link,
     .meaning = ""},
    {.name = "unusedLink", .type = T::Link,
     .meaning = ""},
    {.name = "lifeLabel", .type = T::Label,
     .meaning = ""},
    {.name = "variance", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "lifetime", .type = T::Float, .minimum = 0.01f, .maximum = 100, .defaults = {10},
     .meaning = ""},
    {.name = "speed", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "sizePath", .type = T::Link, .links = CategoryPath,
     .meaning = ""},
    {.name = "colorPath", .type = T::Link, .links = CategoryPath,
     .meaning = ""},
    {.name = "rotationPath", .type = T::Link, .links = CategoryPath,
     .meaning = ""},
    {.name = "stretch", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "gravity", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "drawLabel", .type = T::Label,
     .meaning = ""},
    {.name = "texture", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
    {.name = "blendSource", .type = T::SmallInteger, .defaults = {4}, .names = BlendFactors,
     .meaning = ""},
    {.name = "blendDest", .type = T::SmallInteger, .defaults = {5}, .names = BlendFactors,
     .meaning = ""},
    {.name = "blendOp", .type = T::SmallInteger, .names = BlendOps,
     .meaning = ""},
};
inline constexpr TypeSpec ParticleModel{
    .id = 70,
    .name = "ParticleModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = ParticleModelParameters,
};

// 71
inline constexpr ParameterSpec MeshModelParameters[] = {
    {.name = "castShadows", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec MeshModelInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec MeshModel{
    .id = 71,
    .name = "MeshModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 1,
    .inputs = MeshModelInputs,
    .parameters = MeshModelParameters,
};

// 72
inline constexpr ParameterSpec TransformModelParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "translateFirst", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
};
inline constexpr InputSpec TransformModelInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec TransformModel{
    .id = 72,
    .name = "TransformModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 1,
    .inputs = TransformModelInputs,
    .parameters = TransformModelParameters,
};

// 73
inline constexpr InputSpec MergeModelInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec MergeModel{
    .id = 73,
    .name = "MergeModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergeModelInputs,
    .parameters = {},
};

// 74
inline constexpr ParameterSpec RepeatModelParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "count", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {2},
     .meaning = ""},
};
inline constexpr InputSpec RepeatModelInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec RepeatModel{
    .id = 74,
    .name = "RepeatModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 1,
    .inputs = RepeatModelInputs,
    .parameters = RepeatModelParameters,
};

// 75
inline constexpr ParameterSpec LightModelParameters[] = {
    {.name = "position", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {10, 10, 10},
     .meaning = ""},
    {.name = "range", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {100},
     .meaning = ""},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "ambient", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "specular", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "shadowLabel", .type = T::Label,
     .meaning = ""},
    {.name = "castsShadows", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "shadowFaces", .type = T::FlagBits, .minimum = 0, .maximum = 63, .defaults = {63}, .names = ShadowFaces, .flags = true,
     .meaning = ""},
    {.name = "shadowSoftness", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {2},
     .meaning = ""},
};
inline constexpr InputSpec LightModelInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec LightModel{
    .id = 75,
    .name = "LightModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 1,
    .inputs = LightModelInputs,
    .parameters = LightModelParameters,
};

// 76
inline constexpr ParameterSpec RingModelParameters[] = {
    {.name = "distance", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "count", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = ""},
};
inline constexpr InputSpec RingModelInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec RingModel{
    .id = 76,
    .name = "RingModel",
    .category = CategoryModel,
    .summary = "",
    .inputCount = 1,
    .inputs = RingModelInputs,
    .parameters = RingModelParameters,
};

// 90
inline constexpr ParameterSpec MaterialOperatorParameters[] = {
    {.name = "unused", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = ""},
    {.name = "lit", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "flatShading", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "geometryMode", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "doubleSided", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "depthMode", .type = T::SmallInteger, .names = DepthModes,
     .meaning = ""},
    {.name = "blendLabel", .type = T::Label,
     .meaning = ""},
    {.name = "transparent", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "blendSource", .type = T::SmallInteger, .defaults = {1}, .names = BlendFactors,
     .meaning = ""},
    {.name = "blendDest", .type = T::SmallInteger, .defaults = {1}, .names = BlendFactors,
     .meaning = ""},
    {.name = "blendOp", .type = T::SmallInteger, .names = BlendOps,
     .meaning = ""},
    {.name = "colorLabel", .type = T::Label,
     .meaning = ""},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "specularColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 0.015686275f},
     .meaning = ""},
    {.name = "refractionColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "refractive", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "albedoLabel", .type = T::Label,
     .meaning = ""},
    {.name = "albedoFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = ""},
    {.name = "albedoMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "albedoMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
    {.name = "normalLabel", .type = T::Label,
     .meaning = ""},
    {.name = "normalFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = ""},
    {.name = "normalMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "normalMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
    {.name = "specularLabel", .type = T::Label,
     .meaning = ""},
    {.name = "specularFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = ""},
    {.name = "specularMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "specularMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
    {.name = "reflectionLabel", .type = T::Label,
     .meaning = ""},
    {.name = "reflectionFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = ""},
    {.name = "reflectionMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "reflectionMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
};
inline constexpr TypeSpec MaterialOperator{
    .id = 90,
    .name = "MaterialOperator",
    .category = CategoryMaterial,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = MaterialOperatorParameters,
};

}  // namespace valcor::catalogue
