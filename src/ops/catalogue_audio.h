// Catalogue entries: Audio effect operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 160
inline constexpr ParameterEntry GainAudioEffectParameters[] = {
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 10, .defaults = {1},
     .meaning = "level factor (1 keeps it, 0 silences)"},
};
// A SourceAudioEffect carries the same category as a processed signal, so this slot accepts an
// instrument directly or the end of a longer chain.
inline constexpr InputEntry GainAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// The factor multiplies the level, so gains in a row multiply too: 2 followed by 0.5 gives 1, the
// level it started with.
inline constexpr TypeEntry GainAudioEffect{
    .id = 160,
    .name = "GainAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Scales the level of its input.",
    .inputCount = 1,
    .inputs = GainAudioEffectInputs,
    .parameters = GainAudioEffectParameters,
};

// 161
inline constexpr ParameterEntry ShaperAudioEffectParameters[] = {
    {.name = "amount", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "drive of the saturation (0 passes up to full scale, clipping beyond)"},
};
// The level that arrives here shapes the result, because the clipping point is fixed at full
// scale.
inline constexpr InputEntry ShaperAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// Amount 0 is a bypass only up to full scale: a sample of 0.7 raised to 1.4 by a gain of 2 before
// this effect is still clipped.
inline constexpr TypeEntry ShaperAudioEffect{
    .id = 161,
    .name = "ShaperAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Soft saturation of its input.",
    .inputCount = 1,
    .inputs = ShaperAudioEffectInputs,
    .parameters = ShaperAudioEffectParameters,
};

// 162
inline constexpr ParameterEntry ReverbAudioEffectParameters[] = {
    {.name = "roomSize", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "size of the room (longer tails)"},
    {.name = "damping", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "how fast the high frequencies die away"},
    {.name = "wet", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "level of the reverb"},
    {.name = "width", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.75f},
     .meaning = "stereo spread of the reverb (stored; with both wet gains on one channel it has no audible effect)"},
};
// The input stays in the output, since the reverb is added to it.
inline constexpr InputEntry ReverbAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// The parameter wet scales the reverb alone. No parameter here scales the unprocessed part, so
// changing the balance the other way takes a GainAudioEffect elsewhere in the tree.
inline constexpr TypeEntry ReverbAudioEffect{
    .id = 162,
    .name = "ReverbAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Room reverb added to its input.",
    .inputCount = 1,
    .inputs = ReverbAudioEffectInputs,
    .parameters = ReverbAudioEffectParameters,
};

// 163
inline constexpr ParameterEntry DelayAudioEffectParameters[] = {
    {.name = "leftDelay", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f}, .unit = Unit::Seconds,
     .meaning = "delay of the left channel"},
    {.name = "rightDelay", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f}, .unit = Unit::Seconds,
     .meaning = "delay of the right channel"},
    {.name = "feedback", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = "fraction of each echo fed back"},
};
// One input feeds both channels' delays, which are set separately.
inline constexpr InputEntry DelayAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// With the defaults the echoes come 0.25 s apart and each has half the level of the one before: 1,
// 0.5, 0.25 and so on. A feedback of 1 returns the whole echo, so that factor no longer makes it
// fade.
inline constexpr TypeEntry DelayAudioEffect{
    .id = 163,
    .name = "DelayAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Stereo echo of its input.",
    .inputCount = 1,
    .inputs = DelayAudioEffectInputs,
    .parameters = DelayAudioEffectParameters,
};

// 165
inline constexpr ParameterEntry FlangerAudioEffectParameters[] = {
    {.name = "rate", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "speed of the sweep"},
    {.name = "turnLevel", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "level of the swept signal in the mix"},
    {.name = "depth", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.25f},
     .meaning = "range of the sweep"},
    {.name = "feedback", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = "fraction fed back"},
};
// The input is used twice: once as it is and once through the swept delay.
inline constexpr InputEntry FlangerAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// The id does not follow from the position in the list: 165 comes straight after 163. Unlike the
// delay times above, rate declares no unit, so its 0 ... 1 is a relative speed and not a frequency
// in hertz.
inline constexpr TypeEntry FlangerAudioEffect{
    .id = 165,
    .name = "FlangerAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Flanger: a short delay swept by an oscillator, mixed with its input.",
    .inputCount = 1,
    .inputs = FlangerAudioEffectInputs,
    .parameters = FlangerAudioEffectParameters,
};

// 166
inline constexpr InputEntry MixerAudioEffectInputs[] = {
    {CategoryAudioEffect, "an audio effect (or source) mixed in"},
};
// The one entry in the input array describes every connected input, as inputCount is
// AnyNumberOfInputs. There are no weights here; to balance the parts, put a GainAudioEffect before
// each.
inline constexpr TypeEntry MixerAudioEffect{
    .id = 166,
    .name = "MixerAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Mixes any number of audio effects.",
    .inputCount = AnyNumberOfInputs,
    .inputs = MixerAudioEffectInputs,
    .parameters = {},
};

// 167
inline constexpr ParameterEntry SourceAudioEffectParameters[] = {
    {.name = "instrument", .type = T::Integer, .minimum = 0, .maximum = 31,
     .meaning = "instrument slot 0 ... 31"},
};
// This is where a chain starts: it has the audio effect category but takes no inputs. Naming an
// instrument here moves it from the direct mix into the tree, so slot 5 is then heard through the
// effects placed above its source.
inline constexpr TypeEntry SourceAudioEffect{
    .id = 167,
    .name = "SourceAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "The sound of one instrument of the song, as it enters the effect tree.",
    .inputCount = 0,
    .inputs = {},
    .parameters = SourceAudioEffectParameters,
    .notes = "Instruments that no source names are mixed in directly.",
};

// 168
inline constexpr ParameterEntry FilterAudioEffectParameters[] = {
    {.name = "highPass", .type = T::SmallInteger,
     .meaning = "0 low-pass, otherwise high-pass"},
    {.name = "cutoff", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {0.5f},
     .meaning = "cutoff frequency, 0 ... 1 (low-pass 1 and high-pass 0 pass everything)"},
    {.name = "resonance", .type = T::Float, .minimum = 0, .maximum = 1,
     .meaning = "emphasis at the cutoff"},
};
// The filter works on whatever the input has become so far, so its place in the chain matters, for
// example before or after a shaper.
inline constexpr InputEntry FilterAudioEffectInputs[] = {
    {CategoryAudioEffect, "the audio effect (or source) processed"},
};
// The setting that passes everything depends on the mode. A low-pass at cutoff 1 is fully open,
// but changing highPass alone then puts the same cutoff at the opposite extreme of a high-pass.
// Any highPass value other than 0 selects high-pass.
inline constexpr TypeEntry FilterAudioEffect{
    .id = 168,
    .name = "FilterAudioEffect",
    .category = CategoryAudioEffect,
    .summary = "Resonant low-pass or high-pass filter of its input.",
    .inputCount = 1,
    .inputs = FilterAudioEffectInputs,
    .parameters = FilterAudioEffectParameters,
};

}  // namespace valcor::catalogue
