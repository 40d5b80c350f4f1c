// Catalogue entries: Effect operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 110
inline constexpr ParameterEntry BlurEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = "passes per direction"},
    {.name = "radius", .type = T::Integer2, .minimum = 1, .maximum = 64, .defaults = {1, 1},
     .meaning = "blur radius in texels along x and y"},
    {.name = "direction", .type = T::SmallInteger, .defaults = {2}, .names = BlurDirections,
     .meaning = "which directions are blurred"},
};
// The radius counts texels of this image, so the same setting looks weaker when the input has a
// higher resolution.
inline constexpr InputEntry BlurEffectInputs[] = {
    {CategoryEffect, "the effect whose image is blurred"},
};
// Separable means the blur can run along x and y one after the other. For a radius of 8 that takes
// 17 + 17 = 34 samples per pixel where a full 17 x 17 kernel would take 289. It also allows
// blurring along one axis alone, which direction selects. BlurBitmap differs in giving its radius
// as a fraction of the size.
inline constexpr TypeEntry BlurEffect{
    .id = 110,
    .name = "BlurEffect",
    .category = CategoryEffect,
    .summary = "Separable Gaussian blur of an image.",
    .inputCount = 1,
    .inputs = BlurEffectInputs,
    .parameters = BlurEffectParameters,
};

// 111
inline constexpr ParameterEntry ColorEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = "times the correction is applied"},
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "brightness factor, applied with the tint"},
    {.name = "contrast", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "contrast around middle grey (1 keeps it)"},
    {.name = "tint", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour multiplied in (times gain), before the contrast"},
    {.name = "offset", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "colour subtracted after the contrast (0 keeps the image)"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect (off: the image passes unchanged)"},
};
// With more than one pass, this image feeds only the first; each later pass corrects the result of
// the one before.
inline constexpr InputEntry ColorEffectInputs[] = {
    {CategoryEffect, "the effect whose image is corrected"},
};
// The steps run in the order tint times gain, contrast, offset, and swapping them would change the
// result. With gain 1.2, contrast 2 and offset 0.1, a value of 0.5 becomes 0.6, then (0.6 - 0.5) x
// 2 + 0.5 = 0.7, then 0.6. A second pass starts from that 0.6 and gives 0.84, so passes build up.
// The offset is subtracted: raising it darkens the image.
inline constexpr TypeEntry ColorEffect{
    .id = 111,
    .name = "ColorEffect",
    .category = CategoryEffect,
    .summary = "Colour correction: contrast, gain, tint and offset.",
    .inputCount = 1,
    .inputs = ColorEffectInputs,
    .parameters = ColorEffectParameters,
};

// 112
inline constexpr ParameterEntry DistortEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = "stored; one pass is drawn"},
    {.name = "amplitude", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = "displacement as a fraction of the image, times 0.1 (0.5 moves pixels by up to 5 %)"},
    {.name = "frequency", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {5},
     .meaning = "wave phase across the image, in radians per image width (6.28 makes one wave)"},
    {.name = "speed", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {5},
     .meaning = "phase moved per unit of phaseTime"},
    {.name = "phaseTime", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "phase clock: animate it with a path to move the waves"},
    {.name = "center", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {0.5f, 0.5f}, .unit = Unit::Fraction,
     .meaning = "ripples: the point they spread from, as fractions of the image; waves: a phase offset per axis"},
    {.name = "mode", .type = T::SmallInteger, .names = DistortModes,
     .meaning = "waves across the image or ripples around the centre"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// The displacement is a fraction of this image, so the distortion looks the same at any
// resolution.
inline constexpr InputEntry DistortEffectInputs[] = {
    {CategoryEffect, "the effect whose image is distorted"},
};
// Nothing moves until phaseTime is animated: speed only scales it, so speed 5 at phaseTime 2
// shifts the phase by 10 radians. The default frequency of 5 radians gives 5 / 6.28, about 0.8 of
// a wave across the image. The default amplitude reaches 0.5 x 0.1 = 0.05, or 64 pixels on an
// image 1280 wide. The meaning of center changes with mode, so check it when switching.
inline constexpr TypeEntry DistortEffect{
    .id = 112,
    .name = "DistortEffect",
    .category = CategoryEffect,
    .summary = "Wave or ripple distortion of an image.",
    .inputCount = 1,
    .inputs = DistortEffectInputs,
    .parameters = DistortEffectParameters,
};

// 113
inline constexpr ParameterEntry DownsampleEffectParameters[] = {
    {.name = "passes", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = "number of passes"},
    {.name = "scale", .type = T::Float2, .minimum = 0.01f, .maximum = 1, .defaults = {0.5f, 0.5f},
     .meaning = "size factor per pass along x and y"},
    {.name = "enabled", .type = T::Boolean,
     .meaning = "stored; the passes run whatever its value"},
};
// Whatever reads the result gets a smaller image, so effects measured in texels, such as
// BlurEffect, reach farther across the picture after this one.
inline constexpr InputEntry DownsampleEffectInputs[] = {
    {CategoryEffect, "the effect whose image is scaled"},
};
// The scale applies again in each pass: two passes at 0.5 take 1280 x 720 to 640 x 360 and then to
// 320 x 180. The upper limit of 1 means the image can never grow. Since enabled is not consulted,
// a scale of 1 on both axes is the way to keep the size.
inline constexpr TypeEntry DownsampleEffect{
    .id = 113,
    .name = "DownsampleEffect",
    .category = CategoryEffect,
    .summary = "Scales an image down, pass after pass.",
    .inputCount = 1,
    .inputs = DownsampleEffectInputs,
    .parameters = DownsampleEffectParameters,
};

// 114
inline constexpr ParameterEntry RadialBlurEffectParameters[] = {
    {.name = "center", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {0.5f, 0.5f}, .unit = Unit::Fraction,
     .meaning = "centre of the streaks, as fractions of the image"},
    {.name = "spread", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "length of the streaks (the samples reach 0.05 x spread of the image towards and away from the "
                "centre)"},
    {.name = "falloff", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {2},
     .meaning = "how fast the blur grows with the distance from the centre: it is complete at distance 1 / falloff"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// Near the centre this image shows through sharp; the blur takes over with distance.
inline constexpr InputEntry RadialBlurEffectInputs[] = {
    {CategoryEffect, "the effect whose image is blurred"},
};
// A larger falloff gives more blur, not less: the blur is complete at distance 1 / 2 = 0.5 with
// the default, and already at 0.25 with falloff 4. The default spread of 1 samples 0.05 of the
// image to each side, and spread 2 samples 0.1. The two are independent, one setting the length of
// the streaks and the other where they set in.
inline constexpr TypeEntry RadialBlurEffect{
    .id = 114,
    .name = "RadialBlurEffect",
    .category = CategoryEffect,
    .summary = "Blur streaking out from a centre point.",
    .inputCount = 1,
    .inputs = RadialBlurEffectInputs,
    .parameters = RadialBlurEffectParameters,
};

// 116
inline constexpr ParameterEntry FogEffectParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = FogModes,
     .meaning = "linear between start and end, or exponential (or squared exponential) in distance times density"},
    {.name = "start", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "distance where linear fog begins"},
    {.name = "end", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10},
     .meaning = "distance where linear fog is complete"},
    {.name = "density", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.1f},
     .meaning = "density of exponential fog"},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "fog colour"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// The input must lead down to a SceneEffect, since an image alone has no distances to fog by.
inline constexpr InputEntry FogEffectInputs[] = {
    {CategoryEffect, "the effect whose image is fogged; its depth comes from the scene pass below it"},
};
// Which parameters count depends on mode: start and end for linear fog, density for the other two.
// Linear fog with the defaults is half complete at distance 5.5, midway between 1 and 10. In the
// usual exponential formulas density 0.1 at distance 5 gives a product of 0.5, so about 39 % fog,
// or 22 % when squared; at distance 10 both reach 63 %.
inline constexpr TypeEntry FogEffect{
    .id = 116,
    .name = "FogEffect",
    .category = CategoryEffect,
    .summary = "Fog by depth over a scene image.",
    .inputCount = 1,
    .inputs = FogEffectInputs,
    .parameters = FogEffectParameters,
};

// 117
inline constexpr ParameterEntry DepthBlendEffectParameters[] = {
    {.name = "start", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "depth up to which the second image is shown alone"},
    {.name = "range", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {10},
     .meaning = "length of the transition to the first image"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// The far image comes first and the near one second. Both have the same category, so swapping them
// by mistake raises no type conflict and just reverses the picture.
inline constexpr InputEntry DepthBlendEffectInputs[] = {
    {CategoryEffect, "the image shown far away"},
    {CategoryEffect, "the image shown up close"},
};
// The transition ends at start + range, so with the defaults the second image stands alone up to
// depth 1 and the first from depth 11 on. This differs from FogEffect, whose end is itself a
// distance.
inline constexpr TypeEntry DepthBlendEffect{
    .id = 117,
    .name = "DepthBlendEffect",
    .category = CategoryEffect,
    .summary = "Mixes two images by depth: the second up close, the first far away.",
    .inputCount = 2,
    .inputs = DepthBlendEffectInputs,
    .parameters = DepthBlendEffectParameters,
    .notes = "The depth is that of the scene pass rendered below them (the view positions of its scene).",
};

// 118
inline constexpr ParameterEntry AmbientOcclusionEffectParameters[] = {
    {.name = "scale", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = "distance attenuation"},
    {.name = "intensity", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {2.5f},
     .meaning = "strength of the darkening"},
    {.name = "bias", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.25f},
     .meaning = "angle threshold below which no occlusion counts"},
    {.name = "radius", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = "sample radius in view-space units"},
    {.name = "noise", .type = T::Link, .links = CategoryBitmap,
     .need = Need::Required,
     .meaning = "bitmap whose image randomises the samples; without it the effect adds nothing"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// Colour alone is not enough here: the occlusion is worked out from the depth and normals of the
// scene pass, and the image is what gets darkened.
inline constexpr InputEntry AmbientOcclusionEffectInputs[] = {
    {CategoryEffect, "the effect whose image is shaded; its depth and normals come from the scene pass below it"},
};
// The noise bitmap is a link and not an input, so inputCount stays 1 although the effect needs
// both. The radius is in the units of the scene: a model built ten times larger needs ten times
// the radius for the same look. Raising bias makes more shallow angles count as open and so
// lightens the result. As intensity cannot go below 0.01, use enabled to switch the effect off.
inline constexpr TypeEntry AmbientOcclusionEffect{
    .id = 118,
    .name = "AmbientOcclusionEffect",
    .category = CategoryEffect,
    .summary = "Darkens creases and corners of a scene image (screen-space ambient occlusion).",
    .inputCount = 1,
    .inputs = AmbientOcclusionEffectInputs,
    .parameters = AmbientOcclusionEffectParameters,
};

// 119
inline constexpr ParameterEntry CombineEffectParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = BlendModes,
     .meaning = "add and subtract weigh the images; multiply, lighter and darker ignore the weights; over lays each "
                "image over the running one by its alpha"},
    {.name = "weights", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1},
     .meaning = "weight of the running image and of each further image (add and subtract only)"},
    {.name = "enabled", .type = T::Boolean, .defaults = {1},
     .meaning = "apply the effect"},
};
// The first image starts the fold, so in mode over it lies at the bottom and the last one on top.
inline constexpr InputEntry CombineEffectInputs[] = {
    {CategoryEffect, "an image combined, in order; the result has the first one's size"},
};
// The first weight applies to the running image at every step, so early images are scaled
// repeatedly. Adding a, b and c with weights 0.5 and 0.5 gives a / 4 + b / 4 + c / 2, not equal
// shares. The default weights 1 and 1 give the plain sum.
inline constexpr TypeEntry CombineEffect{
    .id = 119,
    .name = "CombineEffect",
    .category = CategoryEffect,
    .summary = "Combines any number of images with a blend mode, folding from the first to the last.",
    .inputCount = AnyNumberOfInputs,
    .inputs = CombineEffectInputs,
    .parameters = CombineEffectParameters,
};

// 120
inline constexpr ParameterEntry SceneEffectParameters[] = {
    {.name = "fieldOfView", .type = T::Float, .minimum = 1e-06f, .maximum = 180, .defaults = {45},
     .unit = Unit::Degrees,
     .meaning = "vertical field of view"},
    {.name = "aspect", .type = T::SmallInteger, .names = Aspects,
     .meaning = "aspect ratio of the camera (make it match the production's)"},
    {.name = "near", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0.01f},
     .meaning = "near clipping distance"},
    {.name = "far", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1000},
     .meaning = "far clipping distance"},
    {.name = "eye", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 10},
     .meaning = "camera position"},
    {.name = "target", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "point the camera looks at"},
    {.name = "up", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 1},
     .meaning = "up direction of the camera"},
    {.name = "flags", .type = T::FlagBits, .defaults = {7},
     .meaning = "stored, no effect"},
};
// This is where models enter the effect chain; the other types in this group take effects as their
// inputs.
inline constexpr InputEntry SceneEffectInputs[] = {
    {CategoryModel, "the model rendered"},
};
inline constexpr TypeEntry SceneEffect{
    .id = 120,
    .name = "SceneEffect",
    .category = CategoryEffect,
    .summary = "Renders a model through a perspective camera: the leaf of every effect chain.",
    .inputCount = 1,
    .inputs = SceneEffectInputs,
    .parameters = SceneEffectParameters,
};

}  // namespace valcor::catalogue
