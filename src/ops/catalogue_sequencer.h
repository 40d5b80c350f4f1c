// Catalogue entries: Sequencer, entry and path operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 103
inline constexpr ParameterEntry SequencerOperatorParameters[] = {
    {.name = "aspectRatio", .type = T::SmallInteger, .names = Aspects,
     .meaning = "picture aspect; the output is letterboxed to it"},
    {.name = "name", .type = T::String, .text = "Unnamed",
     .meaning = "name of the production (the window title)"},
    {.name = "loadingSequence", .type = T::Link, .links = CategorySequencer,
     .meaning = "another SequencerOperator played while the content is generated"},
    {.name = "songLabel", .type = T::Label},
    {.name = "song", .type = T::SongData, .minimum = 0, .maximum = 255,
     .meaning = "the song played (its instruments and patterns)"},
    {.name = "audioEffectTree", .type = T::Link, .links = CategoryAudioEffect,
     .meaning = "root of the audio effect tree the instruments play through"},
};
// The single item describes every input, because SequencerOperator below takes AnyNumberOfInputs.
// The category is the tie between the two levels of the timeline: EffectEntry and BitmapEntry both
// declare CategorySequencerEntry, and a new kind of timeline entry has to declare it too.
// Need::Optional is spelled out here, while the other input lists in this header leave that field
// at its default.
inline constexpr InputEntry SequencerOperatorInputs[] = {
    {CategorySequencerEntry, "a timeline entry (EffectEntry or BitmapEntry)", Need::Optional},
};
// RootTypeId in the loader is taken from this id, so changing it changes which type the loader
// builds for the first record; no type byte is read for that one. A sequencer nested as a
// loadingSequence is stored as the id plus one, 104, because link marker 0 means no link and 1
// means a reference by operator id. findCycle follows links as well, so a sequencer whose
// loadingSequence is itself makes the load fail.
inline constexpr TypeEntry SequencerOperator{
    .id = 103,
    .name = "SequencerOperator",
    .category = CategorySequencer,
    .summary = "The root of a production: its entries form the timeline, and it carries the song.",
    .inputCount = AnyNumberOfInputs,
    .inputs = SequencerOperatorInputs,
    .parameters = SequencerOperatorParameters,
};

// 130
inline constexpr ParameterEntry EffectEntryParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .unit = Unit::Seconds,
     .meaning = "time the entry starts, in seconds of the timeline"},
    {.name = "duration", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10}, .unit = Unit::Seconds,
     .meaning = "how long the entry shows, in seconds"},
    {.name = "track", .type = T::Integer, .minimum = 0, .maximum = 15,
     .meaning = "track 0 ... 15; higher tracks are composited over lower ones"},
    {.name = "label", .type = T::Label},
    {.name = "unused0", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "stored, not read"},
    {.name = "unused1", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "stored, not read"},
    {.name = "blendMode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = "how the entry is composited over the tracks below: add and subtract weigh them, multiply, lighter and "
                "darker do not; over lays the entry over them by its alpha (premultiplied)"},
    {.name = "blendParameters", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = "weights of the tracks below and of this entry (add and subtract)"},
};
// This item stands for the one input an entry takes, matching the inputCount of 1. An operator of
// CategoryEffect does not have the category the sequencer accepts, so it needs this entry around
// it to get a time, a track and a blend mode.
inline constexpr InputEntry EffectEntryInputs[] = {
    {CategoryEffect, "the effect whose image is shown"},
};
// The end of an entry follows from two parameters: start 5 with the default duration of 10 shows
// it from second 5 to second 15. In blendParameters the first weight belongs to the tracks below
// and the second to the entry. With add and weights (0.5, 1), a value of 0.4 below and 0.3 in the
// entry gives 0.5 * 0.4 + 0.3 = 0.5.
inline constexpr TypeEntry EffectEntry{
    .id = 130,
    .name = "EffectEntry",
    .category = CategorySequencerEntry,
    .summary = "Shows an effect chain on the timeline.",
    .inputCount = 1,
    .inputs = EffectEntryInputs,
    .parameters = EffectEntryParameters,
};

// 131
inline constexpr ParameterEntry BitmapEntryParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .unit = Unit::Seconds,
     .meaning = "time the entry starts, in seconds of the timeline"},
    {.name = "duration", .type = T::Float, .minimum = 10, .maximum = 1e+37f, .defaults = {1}, .unit = Unit::Seconds,
     .meaning = "how long the entry shows, in seconds; the range (10 and above) only limits animation, a written "
                "value may be shorter"},
    {.name = "track", .type = T::Integer, .minimum = 0, .maximum = 15,
     .meaning = "track 0 ... 15; higher tracks are composited over lower ones"},
    {.name = "label", .type = T::Label},
    {.name = "blendMode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = "how the entry is composited over the tracks below: add and subtract weigh them, multiply, lighter and "
                "darker do not; over lays the entry over them by its alpha (premultiplied)"},
    {.name = "blendParameters", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = "weights of the tracks below and of this entry (add and subtract)"},
    {.name = "rectangle", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1, 1},
     .unit = Unit::Fraction,
     .meaning = "where the bitmap is drawn: (x0, y0, x1, y1) as fractions of the picture"},
    {.name = "uvOffset", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "texture coordinate of the rectangle's first corner"},
    {.name = "uvScale", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = "texture coordinate extent across the rectangle (2 repeats the bitmap twice)"},
    {.name = "addressMode", .type = T::SmallInteger, .defaults = {1}, .names = AddressModes,
     .meaning = "how texture coordinates outside 0 ... 1 are treated"},
    {.name = "filter", .type = T::Boolean, .defaults = {1},
     .meaning = "bilinear filtering (off: nearest pixel)"},
};
// The input is a bitmap operator itself, so a still picture needs no effect chain to reach the
// timeline. An entry takes one bitmap; a second picture needs a second BitmapEntry.
inline constexpr InputEntry BitmapEntryInputs[] = {
    {CategoryBitmap, "the bitmap shown"},
};
// Across the rectangle the texture coordinate runs from uvOffset to uvOffset plus uvScale. With an
// offset of 0.25 and a scale of 2 it goes from 0.25 to 2.25, and addressMode decides what the part
// above 1 shows. The default duration is 1 second, against 10 for an EffectEntry, so the two kinds
// of entry do not start out with the same length.
inline constexpr TypeEntry BitmapEntry{
    .id = 131,
    .name = "BitmapEntry",
    .category = CategorySequencerEntry,
    .summary = "Shows a bitmap on the timeline, in a rectangle of the picture.",
    .inputCount = 1,
    .inputs = BitmapEntryInputs,
    .parameters = BitmapEntryParameters,
};

// 140
inline constexpr ParameterEntry TransformKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time of the key, in the path's own time (for particle paths 0 ... 1 over a particle's life)"},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = "how the path runs from this key to the next: linear or spline"},
    {.name = "position", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "position at the key"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "rotation at the key, in radians"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "scale at the key"},
};
// A single key carries CategoryPath, the same category as a whole path, so it can stand where a
// path is accepted; MergePath turns several keys into one curve. Scale defaults to 1 in each
// component because 0 would collapse whatever the key is applied to. Rotation is in radians, so a
// quarter turn is about 1.5708.
inline constexpr TypeEntry TransformKey{
    .id = 140,
    .name = "TransformKey",
    .category = CategoryPath,
    .summary = "One key of a path: a position, a rotation and a scale.",
    .inputCount = 0,
    .inputs = {},
    .parameters = TransformKeyParameters,
};

// 141
inline constexpr ParameterEntry VectorKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time of the key, in the path's own time (for particle paths 0 ... 1 over a particle's life)"},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = "how the path runs from this key to the next: linear or spline"},
    {.name = "value", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "value at the key"},
};
// The loader codes a path type differently by context. As the path of an animated parameter, byte
// 141 means this type; in an input list, such as that of MergePath, byte 141 means TransformKey
// and VectorKey is written as 142. The interpolation belongs to the stretch that starts at the
// key: with linear keys of value 1 at time 0 and value 3 at time 2, time 1 gives 2.
inline constexpr TypeEntry VectorKey{
    .id = 141,
    .name = "VectorKey",
    .category = CategoryPath,
    .summary = "One key of a path with a vector value.",
    .inputCount = 0,
    .inputs = {},
    .parameters = VectorKeyParameters,
};

// 142
inline constexpr ParameterEntry Float4TrackParameters[] = {
    {.name = "key1Label", .type = T::Label},
    {.name = "time1", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time of key 1"},
    {.name = "value1", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0, 1},
     .meaning = "value of key 1"},
    {.name = "key2Label", .type = T::Label},
    {.name = "time2", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.3333f},
     .meaning = "time of key 2"},
    {.name = "value2", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.5f, 0, 0, 1},
     .meaning = "value of key 2"},
    {.name = "key3Label", .type = T::Label},
    {.name = "time3", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.6666f},
     .meaning = "time of key 3"},
    {.name = "value3", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.5f, 0, 0, 1},
     .meaning = "value of key 3"},
    {.name = "key4Label", .type = T::Label},
    {.name = "time4", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "time of key 4"},
    {.name = "value4", .type = T::Float4, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 0, 0, 1},
     .meaning = "value of key 4"},
};
// One operator holds the four keys, so no MergePath is needed to form the curve. The list repeats
// a group of label, time and value, which puts key n at entry 3 * (n - 1): key 3 has its label at
// 6, its time at 7 and its value at 8. The default times divide 0 ... 1 into thirds, and there is
// no interpolation parameter as in the keys with a stored value.
inline constexpr TypeEntry Float4Track{
    .id = 142,
    .name = "Float4Track",
    .category = CategoryPath,
    .summary = "A path of four keys with four-component values.",
    .inputCount = 0,
    .inputs = {},
    .parameters = Float4TrackParameters,
};

// 143
inline constexpr ParameterEntry ExpressionKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time from which the formula holds"},
    {.name = "program", .type = T::Buffer,
     .meaning = "the compiled formula (written as a formula in the project language)"},
};
// There is no interpolation parameter, since the formula itself yields the values between keys.
// With keys at times 0 and 4 in one path, the first formula covers the time up to 4 and the second
// takes over from there. The program is a Buffer: Operator::addParameter writes no default
// components into that type, and the operator's destructor releases it.
inline constexpr TypeEntry ExpressionKey{
    .id = 143,
    .name = "ExpressionKey",
    .category = CategoryPath,
    .summary = "One key of a path whose value a formula computes.",
    .inputCount = 0,
    .inputs = {},
    .parameters = ExpressionKeyParameters,
};

// 144
inline constexpr InputEntry MergePathInputs[] = {
    {CategoryPath, "a path whose keys are added"},
};
inline constexpr TypeEntry MergePath{
    .id = 144,
    .name = "MergePath",
    .category = CategoryPath,
    .summary = "Joins the keys of several paths into one path, sorted by time.",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergePathInputs,
    .parameters = {},
};

// 145
inline constexpr ParameterEntry ColorKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time of the key, in the path's own time (for particle paths 0 ... 1 over a particle's life)"},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = "how the path runs from this key to the next: linear or spline"},
    {.name = "color", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour at the key"},
};
// The value has four components where VectorKey has three, with alpha as the fourth. Float4Track
// also stores four, but in a fixed set of four keys; with ColorKey the number of keys is free, one
// operator for each, joined by MergePath.
inline constexpr TypeEntry ColorKey{
    .id = 145,
    .name = "ColorKey",
    .category = CategoryPath,
    .summary = "One key of a path with a colour value (red, green, blue and alpha).",
    .inputCount = 0,
    .inputs = {},
    .parameters = ColorKeyParameters,
};

// 146
inline constexpr ParameterEntry ScalarKeyParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "time of the key, in the path's own time (for particle paths 0 ... 1 over a particle's life)"},
    {.name = "interpolation", .type = T::SmallInteger, .names = Interpolations,
     .meaning = "how the path runs from this key to the next: linear or spline"},
    {.name = "value", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "value at the key"},
};
// On a particle path, time is the fraction of the life that has passed: linear keys of value 0 at
// time 0 and value 10 at time 1 give 2.5 after a quarter of it. The ids in this header must fit
// the loader's one-byte markers, which add 1 in input and link lists, so 254 is the highest id
// that can be written there.
inline constexpr TypeEntry ScalarKey{
    .id = 146,
    .name = "ScalarKey",
    .category = CategoryPath,
    .summary = "One key of a path with a single number.",
    .inputCount = 0,
    .inputs = {},
    .parameters = ScalarKeyParameters,
};

}  // namespace valcor::catalogue
