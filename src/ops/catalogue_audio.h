// Catalogue entries: Audio effect operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 160
inline constexpr ParameterSpec GainAudioEffectParameters[] = {
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 10, .defaults = {1},
     .meaning = ""},
};
inline constexpr InputSpec GainAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec GainAudioEffect{
    .id = 160,
    .name = "GainAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = GainAudioEffectInputs,
    .parameters = GainAudioEffectParameters,
};

// 161
inline constexpr ParameterSpec ShaperAudioEffectParameters[] = {
    {.name = "amount", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
};
inline constexpr InputSpec ShaperAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec ShaperAudioEffect{
    .id = 161,
    .name = "ShaperAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = ShaperAudioEffectInputs,
    .parameters = ShaperAudioEffectParameters,
};

// 162
inline constexpr ParameterSpec ReverbAudioEffectParameters[] = {
    {.name = "roomSize", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "damping", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "wet", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "width", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.75f},
     .meaning = ""},
};
inline constexpr InputSpec ReverbAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec ReverbAudioEffect{
    .id = 162,
    .name = "ReverbAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = ReverbAudioEffectInputs,
    .parameters = ReverbAudioEffectParameters,
};

// 163
inline constexpr ParameterSpec DelayAudioEffectParameters[] = {
    {.name = "leftDelay", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "rightDelay", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "feedback", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = ""},
};
inline constexpr InputSpec DelayAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec DelayAudioEffect{
    .id = 163,
    .name = "DelayAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = DelayAudioEffectInputs,
    .parameters = DelayAudioEffectParameters,
};

// 165
inline constexpr ParameterSpec FlangerAudioEffectParameters[] = {
    {.name = "rate", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "turnLevel", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "depth", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = ""},
    {.name = "feedback", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = ""},
};
inline constexpr InputSpec FlangerAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec FlangerAudioEffect{
    .id = 165,
    .name = "FlangerAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = FlangerAudioEffectInputs,
    .parameters = FlangerAudioEffectParameters,
};

// 166
inline constexpr InputSpec MixerAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec MixerAudioEffect{
    .id = 166,
    .name = "MixerAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = AnyNumberOfInputs,
    .inputs = MixerAudioEffectInputs,
    .parameters = {},
};

// 167
inline constexpr ParameterSpec SourceAudioEffectParameters[] = {
    {.name = "instrument", .type = T::Integer, .minimum = 0, .maximum = 31,
     .meaning = ""},
};
inline constexpr TypeSpec SourceAudioEffect{
    .id = 167,
    .name = "SourceAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 0,
    .inputs = {},
    .parameters = SourceAudioEffectParameters,
};

// 168
inline constexpr ParameterSpec FilterAudioEffectParameters[] = {
    {.name = "highPass", .type = T::SmallInteger,
     .meaning = ""},
    {.name = "cutoff", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = ""},
    {.name = "resonance", .type = T::Float, .minimum = 0, .maximum = 1,
     .meaning = ""},
};
inline constexpr InputSpec FilterAudioEffectInputs[] = {
    {CategoryAudioEffect, ""},
};
inline constexpr TypeSpec FilterAudioEffect{
    .id = 168,
    .name = "FilterAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "",
    .inputCount = 1,
    .inputs = FilterAudioEffectInputs,
    .parameters = FilterAudioEffectParameters,
};

}  // namespace valcor::catalogue
