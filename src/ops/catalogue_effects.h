// Catalogue entries: Effect operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 110
inline constexpr ParameterSpec BlurEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "radius", .type = T::Integer2, .minimum = 1, .maximum = 64, .defaults = {1, 1},
     .meaning = ""},
    {.name = "direction", .type = T::SmallInteger, .defaults = {2}, .names = BlurDirections,
     .meaning = ""},
};
inline constexpr InputSpec BlurEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec BlurEffect{
    .id = 110,
    .name = "BlurEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = BlurEffectInputs,
    .parameters = BlurEffectParameters,
};

// 111
inline constexpr ParameterSpec ColorEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "contrast", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "tint", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "offset", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec ColorEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec ColorEffect{
    .id = 111,
    .name = "ColorEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = ColorEffectInputs,
    .parameters = ColorEffectParameters,
};

// 112
inline constexpr ParameterSpec DistortEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "amplitude", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = ""},
    {.name = "frequency", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {5},
     .meaning = ""},
    {.name = "speed", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {5},
     .meaning = ""},
    {.name = "phaseTime", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "center", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {0.5f, 0.5f},
     .meaning = ""},
    {.name = "mode", .type = T::SmallInteger, .names = DistortModes,
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec DistortEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec DistortEffect{
    .id = 112,
    .name = "DistortEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = DistortEffectInputs,
    .parameters = DistortEffectParameters,
};

// 113
inline constexpr ParameterSpec DownsampleEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "scale", .type = T::Float2, .minimum = 0.01f, .maximum = 1, .defaults = {0.5f, 0.5f},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean,
     .meaning = ""},
};
inline constexpr InputSpec DownsampleEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec DownsampleEffect{
    .id = 113,
    .name = "DownsampleEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = DownsampleEffectInputs,
    .parameters = DownsampleEffectParameters,
};

// 114
inline constexpr ParameterSpec RadialBlurEffectParameters[] = {
    {.name = "center", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {0.5f, 0.5f},
     .meaning = ""},
    {.name = "spread", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "falloff", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {2},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec RadialBlurEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec RadialBlurEffect{
    .id = 114,
    .name = "RadialBlurEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = RadialBlurEffectInputs,
    .parameters = RadialBlurEffectParameters,
};

// 116
inline constexpr ParameterSpec FogEffectParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = FogModes,
     .meaning = ""},
    {.name = "start", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "end", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10},
     .meaning = ""},
    {.name = "density", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.1f},
     .meaning = ""},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec FogEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec FogEffect{
    .id = 116,
    .name = "FogEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = FogEffectInputs,
    .parameters = FogEffectParameters,
};

// 117
inline constexpr ParameterSpec DepthBlendEffectParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "range", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec DepthBlendEffectInputs[] = {
    {CategoryEffect, ""},
    {CategoryEffect, ""},
};
inline constexpr TypeSpec DepthBlendEffect{
    .id = 117,
    .name = "DepthBlendEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 2,
    .inputs = DepthBlendEffectInputs,
    .parameters = DepthBlendEffectParameters,
};

// 118
inline constexpr ParameterSpec AmbientOcclusionEffectParameters[] = {
    {.name = "scale", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = ""},
    {.name = "intensity", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {2.5f},
     .meaning = ""},
    {.name = "bias", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.25f},
     .meaning = ""},
    {.name = "radius", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = ""},
    {.name = "noise", .type = T::Link, .links = CategoryBitmap,
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec AmbientOcclusionEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec AmbientOcclusionEffect{
    .id = 118,
    .name = "AmbientOcclusionEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = AmbientOcclusionEffectInputs,
    .parameters = AmbientOcclusionEffectParameters,
};

// 119
inline constexpr ParameterSpec CombineEffectParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = ""},
    {.name = "weights", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = ""},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec CombineEffectInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec CombineEffect{
    .id = 119,
    .name = "CombineEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = CombineEffectInputs,
    .parameters = CombineEffectParameters,
};

// 120
inline constexpr ParameterSpec SceneEffectParameters[] = {
    {.name = "fieldOfView", .type = T::Float, .minimum = 1e-06f, .maximum = 180, .defaults = {45}, .unit = Unit::Degrees,
     .meaning = ""},
    {.name = "aspect", .type = T::SmallInteger, .names = Aspects,
     .meaning = ""},
    {.name = "near", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.01f},
     .meaning = ""},
    {.name = "far", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1000},
     .meaning = ""},
    {.name = "eye", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 10},
     .meaning = ""},
    {.name = "target", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "up", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 1},
     .meaning = ""},
    {.name = "flags", .type = T::FlagBits, .defaults = {7},
     .meaning = ""},
};
inline constexpr InputSpec SceneEffectInputs[] = {
    {CategoryModel, ""},
};
inline constexpr TypeSpec SceneEffect{
    .id = 120,
    .name = "SceneEffect",
    .category = CategoryEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = SceneEffectInputs,
    .parameters = SceneEffectParameters,
};

}  // namespace valcor::catalogue
