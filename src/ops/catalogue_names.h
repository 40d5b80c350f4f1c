// Enumeration and flag names the catalogue entries share.
#pragma once

#include "ops/catalogue.h"

namespace valcor::catalogue {

// Each entry pairs a name with the number a parameter holds. The numbers are written out, so the
// order in the list carries no meaning, but changing a number changes what existing values and the
// numeric defaults in the catalogue stand for.
inline constexpr EnumName Interpolations[] = {{"linear", 0}, {"spline", 1}};
// Every other number also means "over": A over B by A's alpha, premultiplied.
inline constexpr EnumName BlendModes[] = {{"add", 0},    {"subtract", 1}, {"multiply", 2},
                                          {"lighter", 3}, {"darker", 4},  {"over", 5}};
// Defaults refer to these by number: ParticleModel uses 4 and 5 (srcAlpha, invSrcAlpha),
// MaterialOperator 1 and 1 (one, one).
inline constexpr EnumName BlendFactors[] = {{"zero", 0},        {"one", 1},         {"srcColor", 2},
                                            {"invSrcColor", 3}, {"srcAlpha", 4},    {"invSrcAlpha", 5},
                                            {"destAlpha", 6},   {"invDestAlpha", 7}, {"destColor", 8},
                                            {"invDestColor", 9}};
inline constexpr EnumName BlendOps[] = {{"add", 0}, {"subtract", 1}, {"revSubtract", 2}, {"min", 3}, {"max", 4}};
// Shared by DeleteMesh and SelectMesh, so both number the elements alike.
inline constexpr EnumName Elements[] = {{"vertices", 0}, {"edges", 1}, {"faces", 2}};
inline constexpr EnumName AddressModes[] = {{"wrap", 0}, {"clamp", 1}, {"mirror", 2}};
inline constexpr EnumName Filters[] = {{"point", 0}, {"bilinear", 1}, {"trilinear", 2}};
inline constexpr EnumName Aspects[] = {{"aspect4x3", 0}, {"aspect16x9", 1}, {"aspect16x10", 2}};
inline constexpr EnumName ColorMathModes[] = {{"add", 0}, {"subtract", 1}, {"multiply", 2}, {"grey", 3}, {"invert", 4}};
inline constexpr EnumName CombineBitmapModes[] = {{"add", 0},     {"subtract", 1}, {"multiply", 2}, {"difference", 3},
                                                  {"average", 4}, {"min", 5},      {"max", 6}};
inline constexpr EnumName AlphaModes[] = {{"normal", 0}, {"inverted", 1}};
inline constexpr EnumName TransformBitmapClamps[] = {{"clampX", 1}, {"clampY", 2}};
// Flag values are powers of two so that they can be added: 3 means top and bottom. A further flag
// would need 4, not 3.
inline constexpr EnumName CylinderCaps[] = {{"top", 1}, {"bottom", 2}};
inline constexpr EnumName SelectOperations[] = {{"set", 0}, {"add", 1}, {"remove", 2}, {"toggle", 3}};
inline constexpr EnumName JitterModes[] = {{"free", 0}, {"alongNormal", 1}};
inline constexpr EnumName DepthModes[] = {{"testAndWrite", 0}, {"testOnly", 1}, {"writeOnly", 2}};
inline constexpr EnumName FogModes[] = {{"linear", 0}, {"exponential", 1}, {"squaredExponential", 2}};
inline constexpr EnumName BlurDirections[] = {{"horizontal", 0}, {"vertical", 1}, {"both", 2}};
inline constexpr EnumName DistortModes[] = {{"waves", 0}, {"ripples", 1}};
// One bit per cube face; all six add up to 63, which LightModel uses as both maximum and default,
// so a new bit would mean changing those too.
inline constexpr EnumName ShadowFaces[] = {{"positiveX", 1}, {"negativeX", 2}, {"positiveY", 4},
                                           {"negativeY", 8}, {"positiveZ", 16}, {"negativeZ", 32}};

}  // namespace valcor::catalogue
