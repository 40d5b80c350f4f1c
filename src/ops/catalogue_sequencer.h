// Catalogue entries: Sequencer, entry and path operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 103
inline constexpr ParameterSpec SequencerOperatorParameters[] = {
    {.name = "aspectRatio", .type = T::SmallInteger, .names = Aspects,
     .meaning = ""},
    {.name = "name", .type = T::String, .text = "Unnamed",
     .meaning = ""},
    {.name = "loadingSequence", .type = T::Link, .links = CategorySequencer,
     .meaning = ""},
    {.name = "songLabel", .type = T::Label,
     .meaning = ""},
    {.name = "song", .type = T::SongData, .minimum = 0, .maximum = 255,
     .meaning = ""},
    {.name = "audioEffectTree", .type = T::Link, .links = CategoryAudioEffect,
     .meaning = ""},
};
inline constexpr InputSpec SequencerOperatorInputs[] = {
    {CategorySequencerEntry, ""},
};
inline constexpr TypeSpec SequencerOperator{
    .id = 103,
    .name = "SequencerOperator",
    .category = CategorySequencer,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = SequencerOperatorInputs,
    .parameters = SequencerOperatorParameters,
};

// 130
inline constexpr ParameterSpec EffectEntryParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "duration", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10},
     .meaning = ""},
    {.name = "track", .type = T::Integer, .minimum = 0, .maximum = 15,
     .meaning = ""},
    {.name = "label", .type = T::Label,
     .meaning = ""},
    {.name = "unused0", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "unused1", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "blendMode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = ""},
    {.name = "blendParameters", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = ""},
};
inline constexpr InputSpec EffectEntryInputs[] = {
    {CategoryEffect, ""},
};
inline constexpr TypeSpec EffectEntry{
    .id = 130,
    .name = "EffectEntry",
    .category = CategorySequencerEntry,
    .summary = "",
    .inputCount = 1,
    .inputs = EffectEntryInputs,
    .parameters = EffectEntryParameters,
};

// 131
inline constexpr ParameterSpec BitmapEntryParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "duration", .type = T::Float, .minimum = 10, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "track", .type = T::Integer, .minimum = 0, .maximum = 15,
     .meaning = ""},
    {.name = "label", .type = T::Label,
     .meaning = ""},
    {.name = "blendMode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = ""},
    {.name = "blendParameters", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = ""},
    {.name = "rectangle", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1, 1},
     .meaning = ""},
    {.name = "uvOffset", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "uvScale", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = ""},
    {.name = "addressMode", .type = T::SmallInteger, .defaults = {1}, .names = AddressModes,
     .meaning = ""},
    {.name = "filter", .type = T::Boolean, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec BitmapEntryInputs[] = {
    {CategoryBitmap, ""},
};
inline constexpr TypeSpec BitmapEntry{
    .id = 131,
    .name = "BitmapEntry",
    .category = CategorySequencerEntry,
    .summary = "",
    .inputCount = 1,
    .inputs = BitmapEntryInputs,
    .parameters = BitmapEntryParameters,
};

// 140
inline constexpr ParameterSpec TransformKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = ""},
    {.name = "position", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = ""},
};
inline constexpr TypeSpec TransformKey{
    .id = 140,
    .name = "TransformKey",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = TransformKeyParameters,
};

// 141
inline constexpr ParameterSpec VectorKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = ""},
    {.name = "value", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
};
inline constexpr TypeSpec VectorKey{
    .id = 141,
    .name = "VectorKey",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = VectorKeyParameters,
};

// 142
inline constexpr ParameterSpec Float4TrackParameters[] = {
    {.name = "key1Label", .type = T::Label,
     .meaning = ""},
    {.name = "time1", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "value1", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0, 1},
     .meaning = ""},
    {.name = "key2Label", .type = T::Label,
     .meaning = ""},
    {.name = "time2", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.3333f},
     .meaning = ""},
    {.name = "value2", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.5f, 0, 0, 1},
     .meaning = ""},
    {.name = "key3Label", .type = T::Label,
     .meaning = ""},
    {.name = "time3", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.6666f},
     .meaning = ""},
    {.name = "value3", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.5f, 0, 0, 1},
     .meaning = ""},
    {.name = "key4Label", .type = T::Label,
     .meaning = ""},
    {.name = "time4", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = ""},
    {.name = "value4", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 0, 0, 1},
     .meaning = ""},
};
inline constexpr TypeSpec Float4Track{
    .id = 142,
    .name = "Float4Track",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = Float4TrackParameters,
};

// 143
inline constexpr ParameterSpec ExpressionKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "program", .type = T::Buffer,
     .meaning = ""},
};
inline constexpr TypeSpec ExpressionKey{
    .id = 143,
    .name = "ExpressionKey",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = ExpressionKeyParameters,
};

// 144
inline constexpr InputSpec MergePathInputs[] = {
    {CategoryPath, ""},
};
inline constexpr TypeSpec MergePath{
    .id = 144,
    .name = "MergePath",
    .category = CategoryPath,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergePathInputs,
    .parameters = {},
};

// 145
inline constexpr ParameterSpec ColorKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = ""},
    {.name = "color", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = ""},
};
inline constexpr TypeSpec ColorKey{
    .id = 145,
    .name = "ColorKey",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = ColorKeyParameters,
};

// 146
inline constexpr ParameterSpec ScalarKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = ""},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = ""},
    {.name = "value", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = ""},
};
inline constexpr TypeSpec ScalarKey{
    .id = 146,
    .name = "ScalarKey",
    .category = CategoryPath,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = ScalarKeyParameters,
};

}  // namespace valcor::catalogue
