// Catalogue entries: Mesh operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 30
inline constexpr ParameterSpec GridMeshParameters[] = {
    {.name = "segments", .type = T::Integer2, .minimum = 1, .maximum = 64, .defaults = {1, 1},
     .meaning = ""},
    {.name = "size", .type = T::Float2, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = ""},
};
inline constexpr TypeSpec GridMesh{
    .id = 30,
    .name = "GridMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = GridMeshParameters,
};

// 33
inline constexpr ParameterSpec DeleteMeshParameters[] = {
    {.name = "element", .type = T::SmallInteger, .names = Elements,
     .meaning = ""},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = ""},
};
inline constexpr InputSpec DeleteMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec DeleteMesh{
    .id = 33,
    .name = "DeleteMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = DeleteMeshInputs,
    .parameters = DeleteMeshParameters,
};

// 34
inline constexpr ParameterSpec CylinderMeshParameters[] = {
    {.name = "radius", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = ""},
    {.name = "height", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "rings", .type = T::Integer, .minimum = 1, .maximum = 256, .defaults = {4},
     .meaning = ""},
    {.name = "sides", .type = T::Integer, .minimum = 3, .maximum = 256, .defaults = {8},
     .meaning = ""},
    {.name = "sweep", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = ""},
    {.name = "topScale", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "caps", .type = T::FlagBits, .names = CylinderCaps, .flags = true,
     .meaning = ""},
    {.name = "closeSweep", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr TypeSpec CylinderMesh{
    .id = 34,
    .name = "CylinderMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = CylinderMeshParameters,
};

// 35
inline constexpr ParameterSpec SphereMeshParameters[] = {
    {.name = "segments", .type = T::Integer2, .minimum = 3, .maximum = 64, .defaults = {8, 4},
     .meaning = ""},
    {.name = "radius", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = ""},
};
inline constexpr TypeSpec SphereMesh{
    .id = 35,
    .name = "SphereMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = SphereMeshParameters,
};

// 37
inline constexpr ParameterSpec TransformMeshParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "translateFirst", .type = T::Boolean,
     .meaning = ""},
    {.name = "vertexMode", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = ""},
};
inline constexpr InputSpec TransformMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec TransformMesh{
    .id = 37,
    .name = "TransformMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = TransformMeshInputs,
    .parameters = TransformMeshParameters,
};

// 38
inline constexpr InputSpec MergeMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec MergeMesh{
    .id = 38,
    .name = "MergeMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergeMeshInputs,
    .parameters = {},
};

// 40
inline constexpr ParameterSpec UvTransformMeshParameters[] = {
    {.name = "scale", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = ""},
    {.name = "offset", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "faceMode", .type = T::SmallInteger,
     .meaning = ""},
};
inline constexpr InputSpec UvTransformMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec UvTransformMesh{
    .id = 40,
    .name = "UvTransformMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = UvTransformMeshInputs,
    .parameters = UvTransformMeshParameters,
};

// 41
inline constexpr ParameterSpec MaterialMeshParameters[] = {
    {.name = "faceMode", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = ""},
};
inline constexpr InputSpec MaterialMeshInputs[] = {
    {CategoryMesh, ""},
    {CategoryMaterial, ""},
};
inline constexpr TypeSpec MaterialMesh{
    .id = 41,
    .name = "MaterialMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 2,
    .inputs = MaterialMeshInputs,
    .parameters = MaterialMeshParameters,
};

// 43
inline constexpr ParameterSpec SelectMeshParameters[] = {
    {.name = "element", .type = T::SmallInteger, .names = Elements,
     .meaning = ""},
    {.name = "operation", .type = T::SmallInteger, .names = SelectOperations,
     .meaning = ""},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = ""},
    {.name = "boxLabel", .type = T::Label,
     .meaning = ""},
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
};
inline constexpr InputSpec SelectMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec SelectMesh{
    .id = 43,
    .name = "SelectMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = SelectMeshInputs,
    .parameters = SelectMeshParameters,
};

// 45
inline constexpr ParameterSpec CloneMeshParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "copies", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {2},
     .meaning = ""},
};
inline constexpr InputSpec CloneMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec CloneMesh{
    .id = 45,
    .name = "CloneMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = CloneMeshInputs,
    .parameters = CloneMeshParameters,
};

// 46
inline constexpr InputSpec InvertMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec InvertMesh{
    .id = 46,
    .name = "InvertMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = InvertMeshInputs,
    .parameters = {},
};

// 50
inline constexpr ParameterSpec JitterMeshParameters[] = {
    {.name = "amount", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = ""},
    {.name = "mode", .type = T::SmallInteger, .names = JitterModes,
     .meaning = ""},
};
inline constexpr InputSpec JitterMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec JitterMesh{
    .id = 50,
    .name = "JitterMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = JitterMeshInputs,
    .parameters = JitterMeshParameters,
};

// 57
inline constexpr ParameterSpec TextMeshParameters[] = {
    {.name = "fontName", .type = T::String,
     .meaning = ""},
    {.name = "text", .type = T::Text, .text = "Halvorsand",
     .meaning = ""},
    {.name = "scale", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "depth", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.25f},
     .meaning = ""},
    {.name = "opaqueBackground", .type = T::Boolean,
     .meaning = ""},
};
inline constexpr TypeSpec TextMesh{
    .id = 57,
    .name = "TextMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = TextMeshParameters,
};

// 58
inline constexpr ParameterSpec FluidMeshParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "speed", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "gridSize", .type = T::Integer3, .minimum = 1, .maximum = 500, .defaults = {10, 10, 10},
     .meaning = ""},
    {.name = "reservedSize", .type = T::Integer3, .minimum = 1, .maximum = 1000, .defaults = {10, 10, 10},
     .meaning = ""},
    {.name = "domainSize", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
    {.name = "emitterLabel", .type = T::Label,
     .meaning = ""},
    {.name = "emitter", .type = T::Link,
     .meaning = ""},
    {.name = "emitterStrength", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "viscosity", .type = T::Float, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "wallsLabel", .type = T::Label,
     .meaning = ""},
    {.name = "reflectWalls", .type = T::Boolean,
     .meaning = ""},
    {.name = "obstacle", .type = T::Link,
     .meaning = ""},
    {.name = "optionsLabel", .type = T::Label,
     .meaning = ""},
    {.name = "reservedFlag1", .type = T::Boolean,
     .meaning = ""},
    {.name = "reservedFlag2", .type = T::Boolean,
     .meaning = ""},
};
inline constexpr InputSpec FluidMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec FluidMesh{
    .id = 58,
    .name = "FluidMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = FluidMeshInputs,
    .parameters = FluidMeshParameters,
};

// 60
inline constexpr ParameterSpec BendMeshParameters[] = {
    {.name = "upLabel", .type = T::Label,
     .meaning = ""},
    {.name = "up", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1},
     .meaning = ""},
    {.name = "straightFrame", .type = T::Boolean,
     .meaning = ""},
    {.name = "segmentLabel", .type = T::Label,
     .meaning = ""},
    {.name = "segmentStart", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "segmentEnd", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 1},
     .meaning = ""},
    {.name = "curveLabel", .type = T::Label,
     .meaning = ""},
    {.name = "control0", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "control1", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0.333f},
     .meaning = ""},
    {.name = "control2", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0.666f},
     .meaning = ""},
    {.name = "control3", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1},
     .meaning = ""},
};
inline constexpr InputSpec BendMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec BendMesh{
    .id = 60,
    .name = "BendMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = BendMeshInputs,
    .parameters = BendMeshParameters,
};

// 61
inline constexpr ParameterSpec RadialCloneMeshParameters[] = {
    {.name = "radius", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "copies", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
};
inline constexpr InputSpec RadialCloneMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec RadialCloneMesh{
    .id = 61,
    .name = "RadialCloneMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = RadialCloneMeshInputs,
    .parameters = RadialCloneMeshParameters,
};

// 62
inline constexpr ParameterSpec UvMapMeshParameters[] = {
    {.name = "mappingLabel", .type = T::Label,
     .meaning = ""},
    {.name = "mode", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "reference", .type = T::Float3, .minimum = -1, .maximum = 1, .defaults = {0, 0, 1},
     .meaning = ""},
    {.name = "pole", .type = T::Float3, .minimum = -1, .maximum = 1, .defaults = {0, 1},
     .meaning = ""},
    {.name = "centre", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "scale", .type = T::Float2, .minimum = 0, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = ""},
};
inline constexpr InputSpec UvMapMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec UvMapMesh{
    .id = 62,
    .name = "UvMapMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = UvMapMeshInputs,
    .parameters = UvMapMeshParameters,
};

// 63
inline constexpr ParameterSpec PointMeshParameters[] = {
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 1, 0, 1},
     .meaning = ""},
    {.name = "emissionRate", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "diffusion", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "fadeRate", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
};
inline constexpr InputSpec PointMeshInputs[] = {
    {CategoryMesh, ""},
};
inline constexpr TypeSpec PointMesh{
    .id = 63,
    .name = "PointMesh",
    .category = CategoryMesh,
    .summary = "",
    .inputCount = 1,
    .inputs = PointMeshInputs,
    .parameters = PointMeshParameters,
};

}  // namespace valcor::catalogue
