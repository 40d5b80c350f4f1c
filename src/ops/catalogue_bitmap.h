// Catalogue entries: Bitmap operator types (and the fluid bitmap).
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 1
inline constexpr ParameterSpec FlatBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "fillColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
};
inline constexpr TypeSpec FlatBitmap{
    .id = 1,
    .name = "FlatBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = FlatBitmapParameters,
};

// 2
inline constexpr ParameterSpec NoiseBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "octaves", .type = T::Integer, .minimum = 1, .maximum = 10, .defaults = {7},
     .meaning = ""},
    {.name = "frequencyExponent", .type = T::Integer, .minimum = 1, .maximum = 8, .defaults = {1},
     .meaning = ""},
    {.name = "falloff", .type = T::Float, .minimum = 0, .maximum = 10, .defaults = {1.5f},
     .meaning = ""},
    {.name = "divisor", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1.5f},
     .meaning = ""},
    {.name = "startColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "endColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = ""},
};
inline constexpr TypeSpec NoiseBitmap{
    .id = 2,
    .name = "NoiseBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = NoiseBitmapParameters,
};

// 4
inline constexpr ParameterSpec RectBitmapParameters[] = {
    {.name = "rectangle", .type = T::Float4, .minimum = 0, .maximum = 1, .defaults = {0.25f, 0.25f, 0.75f, 0.75f},
     .meaning = ""},
    {.name = "fillColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
};
inline constexpr InputSpec RectBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec RectBitmap{
    .id = 4,
    .name = "RectBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = RectBitmapInputs,
    .parameters = RectBitmapParameters,
};

// 6
inline constexpr ParameterSpec DotsBitmapParameters[] = {
    {.name = "firstColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "secondColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "density", .type = T::Integer, .minimum = 0, .maximum = 65535, .defaults = {32},
     .meaning = ""},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = ""},
};
inline constexpr InputSpec DotsBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec DotsBitmap{
    .id = 6,
    .name = "DotsBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = DotsBitmapInputs,
    .parameters = DotsBitmapParameters,
};

// 7
inline constexpr ParameterSpec LightBitmapParameters[] = {
    {.name = "ambientColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "diffuseColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
    {.name = "highlightColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0.5f, 0.5f, 0.5f, 1},
     .meaning = ""},
    {.name = "lightPosition", .type = T::Float3, .minimum = -8, .maximum = 8, .defaults = {1, 1, 0.5f},
     .meaning = ""},
    {.name = "highlight", .type = T::Float, .minimum = 0, .maximum = 4, .defaults = {1},
     .meaning = ""},
    {.name = "intensity", .type = T::Float, .minimum = 0, .maximum = 4, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec LightBitmapInputs[] = {
    {CategoryBitmap, ""},
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec LightBitmap{
    .id = 7,
    .name = "LightBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 2,
    .inputs = LightBitmapInputs,
    .parameters = LightBitmapParameters,
};

// 8
inline constexpr ParameterSpec BlurBitmapParameters[] = {
    {.name = "extraPasses", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "radius", .type = T::Float2, .minimum = 0, .maximum = 16, .defaults = {0.01f, 0.01f},
     .meaning = ""},
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec BlurBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec BlurBitmap{
    .id = 8,
    .name = "BlurBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = BlurBitmapInputs,
    .parameters = BlurBitmapParameters,
};

// 9
inline constexpr ParameterSpec CombineBitmapParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = CombineBitmapModes,
     .meaning = ""},
};
inline constexpr InputSpec CombineBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec CombineBitmap{
    .id = 9,
    .name = "CombineBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = CombineBitmapInputs,
    .parameters = CombineBitmapParameters,
};

// 10
inline constexpr ParameterSpec NormalsBitmapParameters[] = {
    {.name = "strength", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {32},
     .meaning = ""},
};
inline constexpr InputSpec NormalsBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec NormalsBitmap{
    .id = 10,
    .name = "NormalsBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = NormalsBitmapInputs,
    .parameters = NormalsBitmapParameters,
};

// 11
inline constexpr ParameterSpec TransformBitmapParameters[] = {
    {.name = "rotation", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "zoom", .type = T::Float2, .minimum = 0, .maximum = 16, .defaults = {1, 1},
     .meaning = ""},
    {.name = "center", .type = T::Float2, .minimum = -4, .maximum = 4, .defaults = {0.5f, 0.5f},
     .meaning = ""},
    {.name = "clampFlags", .type = T::FlagBits, .names = TransformBitmapClamps, .flags = true,
     .meaning = ""},
};
inline constexpr InputSpec TransformBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec TransformBitmap{
    .id = 11,
    .name = "TransformBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = TransformBitmapInputs,
    .parameters = TransformBitmapParameters,
};

// 12
inline constexpr ParameterSpec AdjustBitmapParameters[] = {
    {.name = "brightness", .type = T::Float, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = ""},
    {.name = "contrast", .type = T::Float, .minimum = 0, .maximum = 128, .defaults = {1},
     .meaning = ""},
    {.name = "hue", .type = T::Float, .minimum = 0, .maximum = 2, .defaults = {1},
     .meaning = ""},
    {.name = "saturation", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec AdjustBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec AdjustBitmap{
    .id = 12,
    .name = "AdjustBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = AdjustBitmapInputs,
    .parameters = AdjustBitmapParameters,
};

// 13
inline constexpr ParameterSpec ColorMathBitmapParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = ColorMathModes,
     .meaning = ""},
    {.name = "color", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = ""},
};
inline constexpr InputSpec ColorMathBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec ColorMathBitmap{
    .id = 13,
    .name = "ColorMathBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = ColorMathBitmapInputs,
    .parameters = ColorMathBitmapParameters,
};

// 21
inline constexpr ParameterSpec LineBitmapParameters[] = {
    {.name = "start", .type = T::Float2, .minimum = 0, .maximum = 1,
     .meaning = ""},
    {.name = "end", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = ""},
    {.name = "coreRadius", .type = T::Float, .minimum = 0.1f, .maximum = 1e+37f, .defaults = {1.2f},
     .meaning = ""},
    {.name = "fadeWidth", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "lineColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
};
inline constexpr InputSpec LineBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec LineBitmap{
    .id = 21,
    .name = "LineBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = LineBitmapInputs,
    .parameters = LineBitmapParameters,
};

// 23
inline constexpr ParameterSpec AlphaBitmapParameters[] = {
    {.name = "inverted", .type = T::SmallInteger, .names = AlphaModes,
     .meaning = ""},
};
inline constexpr InputSpec AlphaBitmapInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec AlphaBitmap{
    .id = 23,
    .name = "AlphaBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 1,
    .inputs = AlphaBitmapInputs,
    .parameters = AlphaBitmapParameters,
};

// 24
inline constexpr ParameterSpec ChannelsBitmapParameters[] = {
    {.name = "baseInput", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "redSource", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "greenSource", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "blueSource", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "alphaSource", .type = T::SmallInteger,
     .meaning = ""},
};
inline constexpr InputSpec ChannelsBitmapInputs[] = {
    {CategoryBitmap, ""},
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec ChannelsBitmap{
    .id = 24,
    .name = "ChannelsBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 2,
    .inputs = ChannelsBitmapInputs,
    .parameters = ChannelsBitmapParameters,
};

// 25
inline constexpr ParameterSpec FluidBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8},
     .meaning = ""},
    {.name = "fluid", .type = T::Link, .links = CategoryMesh,
     .meaning = ""},
};
inline constexpr TypeSpec FluidBitmap{
    .id = 25,
    .name = "FluidBitmap",
    .category = CategoryBitmap,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = FluidBitmapParameters,
};

}  // namespace valcor::catalogue
