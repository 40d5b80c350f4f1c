// Catalogue entries: Bitmap operator types (and the fluid bitmap).
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 1
inline constexpr ParameterEntry FlatBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "width exponent: the width is 2^n pixels (8 gives 256)"},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "height exponent: the height is 2^n pixels"},
    {.name = "fillColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "the colour of every pixel, alpha included"},
};
// Sizes are given as powers of two, so adding 1 to an exponent doubles that side. The defaults 8
// and 8 give 256 x 256, or 65536 pixels; 9 and 8 give 512 x 256. With no inputs, this type can
// start a bitmap chain.
inline constexpr TypeEntry FlatBitmap{
    .id = 1,
    .name = "FlatBitmap",
    .category = CategoryBitmap,
    .summary = "A bitmap of one colour.",
    .inputCount = 0,
    .inputs = {},
    .parameters = FlatBitmapParameters,
};

// 2
inline constexpr ParameterEntry NoiseBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "width exponent: the width is 2^n pixels"},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "height exponent: the height is 2^n pixels"},
    {.name = "octaves", .type = T::Integer, .minimum = 1, .maximum = 10, .defaults = {7},
     .meaning = "number of noise layers summed, each twice as fine as the one before"},
    {.name = "frequencyExponent", .type = T::Integer, .minimum = 1, .maximum = 8, .defaults = {1},
     .meaning = "the first layer has 2^n lattice cells across the image (larger is finer)"},
    {.name = "falloff", .type = T::Float, .minimum = 0, .maximum = 10, .defaults = {1.5f},
     .meaning = "each further layer's amplitude is divided by this (larger makes the detail weaker)"},
    {.name = "divisor", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1.5f},
     .meaning = "the first layer's amplitude is divided by this (smaller gives more contrast)"},
    {.name = "startColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour where the noise is lowest"},
    {.name = "endColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "colour where the noise is highest"},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = "random seed; the same seed gives the same image"},
};
// With the defaults the seven layers have 2, 4, 8, 16, 32, 64 and 128 cells across, so on a 256
// pixel image the last has cells of two pixels. Their amplitudes start at 1 / 1.5 = 0.67 and go on
// with 0.44 and 0.30. A falloff below 1 makes the finer layers stronger instead of weaker. More
// octaves than the image has pixels for add detail too fine to show.
inline constexpr TypeEntry NoiseBitmap{
    .id = 2,
    .name = "NoiseBitmap",
    .category = CategoryBitmap,
    .summary = "Fractal value noise mapped onto a gradient between two colours; it tiles at the edges.",
    .inputCount = 0,
    .inputs = {},
    .parameters = NoiseBitmapParameters,
};

// 4
inline constexpr ParameterEntry RectBitmapParameters[] = {
    {.name = "rectangle", .type = T::Float4, .minimum = 0, .maximum = 1, .defaults = {0.25f, 0.25f, 0.75f, 0.75f},
     .unit = Unit::Fraction,
     .meaning = "corners (x0, y0, x1, y1) as fractions of the width and height; the right and bottom edges are "
                "exclusive"},
    {.name = "fillColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour written inside the rectangle, alpha included"},
};
// The input supplies both the size and the pixels outside the rectangle, so a FlatBitmap is enough
// as a plain background.
inline constexpr InputEntry RectBitmapInputs[] = {
    {CategoryBitmap, "the bitmap drawn onto; the output has its size"},
};
// On a 256 pixel wide input the default corners 0.25 and 0.75 fill columns 64 to 191, which is 128
// columns. Because the right and bottom edges are left out, two rectangles that share an edge
// value meet without overlapping.
inline constexpr TypeEntry RectBitmap{
    .id = 4,
    .name = "RectBitmap",
    .category = CategoryBitmap,
    .summary = "Fills a rectangle on a copy of its input bitmap.",
    .inputCount = 1,
    .inputs = RectBitmapInputs,
    .parameters = RectBitmapParameters,
};

// 6
inline constexpr ParameterEntry DotsBitmapParameters[] = {
    {.name = "firstColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "one end of the range each dot's colour is picked from"},
    {.name = "secondColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "the other end of that range"},
    {.name = "density", .type = T::Integer, .minimum = 0, .maximum = 65535, .defaults = {32},
     .meaning = "d + 1 dots per 4096 pixels"},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = "random seed of the dot positions and colours"},
};
// The number of dots follows from the size of this bitmap, so a larger input gets more dots at the
// same density.
inline constexpr InputEntry DotsBitmapInputs[] = {
    {CategoryBitmap, "the bitmap drawn onto; the output has its size"},
};
// A 256 x 256 input holds 16 blocks of 4096 pixels, so the default density of 32 draws 33 x 16 =
// 528 dots. Density 0 still draws one dot per block, 16 here, because of the added 1.
inline constexpr TypeEntry DotsBitmap{
    .id = 6,
    .name = "DotsBitmap",
    .category = CategoryBitmap,
    .summary = "Scatters random single-pixel dots over a copy of its input bitmap.",
    .inputCount = 1,
    .inputs = DotsBitmapInputs,
    .parameters = DotsBitmapParameters,
};

// 7
inline constexpr ParameterEntry LightBitmapParameters[] = {
    {.name = "ambientColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "light added everywhere, whatever the normal"},
    {.name = "diffuseColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour of the diffuse light, scaled by how directly a pixel faces the light"},
    {.name = "highlightColor", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0.5f, 0.5f, 0.5f, 1},
     .meaning = "colour of the highlight"},
    {.name = "lightPosition", .type = T::Float3, .minimum = -8, .maximum = 8, .defaults = {1, 1, 0.5f},
     .meaning = "light position: x and y across the image (0.5, 0.5 is its centre), z out of it (0.5 is the image "
                "plane); not normalised, so a farther light is brighter"},
    {.name = "highlight", .type = T::Float, .minimum = 0, .maximum = 4, .defaults = {1},
     .meaning = "strength of the highlight term"},
    {.name = "intensity", .type = T::Float, .minimum = 0, .maximum = 4, .defaults = {1},
     .meaning = "overall brightness of the light"},
};
// Both inputs have the same category, so only their order tells the colour image from the normal
// map. Swapping them would light the normal map's colours.
inline constexpr InputEntry LightBitmapInputs[] = {
    {CategoryBitmap, "the colour image that is lit; the output has its size"},
    {CategoryBitmap, "the normal map (for example from NormalsBitmap), read at the same pixels"},
};
// The light direction is measured from the image centre at (0.5, 0.5, 0.5). The default position
// gives (0.5, 0.5, 0), a light lying in the image plane, so a pixel whose normal points straight
// out gets no diffuse light; raise z to light flat areas. As the length is kept, moving the light
// to (2, 2, 0.5) gives (1.5, 1.5, 0) and three times the diffuse light.
inline constexpr TypeEntry LightBitmap{
    .id = 7,
    .name = "LightBitmap",
    .category = CategoryBitmap,
    .summary = "Lights a colour image with a normal map: each pixel is the image colour times ambient, diffuse and "
               "highlight light.",
    .inputCount = 2,
    .inputs = LightBitmapInputs,
    .parameters = LightBitmapParameters,
};

// 8
inline constexpr ParameterEntry BlurBitmapParameters[] = {
    {.name = "extraPasses", .type = T::SmallInteger,
     .meaning = "passes after the first (0 blurs once)"},
    {.name = "radius", .type = T::Float2, .minimum = 0, .maximum = 16, .defaults = {0.01f, 0.01f},
     .unit = Unit::Fraction,
     .meaning = "blur radius as fractions of the width and of the height"},
    {.name = "gain", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1},
     .meaning = "brightness factor applied by each pass (1 keeps it)"},
};
// Pixels near one edge are averaged with those at the opposite edge, so an image that tiles still
// tiles after the blur.
inline constexpr InputEntry BlurBitmapInputs[] = {
    {CategoryBitmap, "the bitmap blurred"},
};
// The number of passes is extraPasses + 1, and gain acts in each of them: with extraPasses 2 a
// gain of 1.1 becomes 1.1 x 1.1 x 1.1 = 1.33. The radius is a fraction of each side, so 0.01 is
// 2.56 pixels on a side of 256 and twice that on a side of 512; equal fractions on an oblong
// bitmap blur farther along the longer side.
inline constexpr TypeEntry BlurBitmap{
    .id = 8,
    .name = "BlurBitmap",
    .category = CategoryBitmap,
    .summary = "Box blur of its input bitmap, wrapping at the edges; repeated passes approach a Gaussian.",
    .inputCount = 1,
    .inputs = BlurBitmapInputs,
    .parameters = BlurBitmapParameters,
};

// 9
inline constexpr ParameterEntry CombineBitmapParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = CombineBitmapModes,
     .meaning = "how each further image is combined with the result so far: add, subtract and multiply take the "
                "further image's alpha; the others work on all four channels"},
};
// This one entry stands for every image connected. The first has a special role, as it is the
// starting value of the fold and sets the size.
inline constexpr InputEntry CombineBitmapInputs[] = {
    {CategoryBitmap, "the images, combined in order; the output has the size of the first"},
};
// The order of the inputs matters for subtract, where the first image is the one taken from, and
// also for average, because the last image weighs most. Values 0.2, 0.6 and 1 average to (0.4 + 1)
// / 2 = 0.7 here, not to their mean of 0.6: the first two images count a quarter each and the last
// a half.
inline constexpr TypeEntry CombineBitmap{
    .id = 9,
    .name = "CombineBitmap",
    .category = CategoryBitmap,
    .summary = "Combines any number of bitmaps pixel by pixel, folding from the first to the last.",
    .inputCount = AnyNumberOfInputs,
    .inputs = CombineBitmapInputs,
    .parameters = CombineBitmapParameters,
    .notes = "Average of three images gives ((a + b) / 2 + c) / 2.",
};

// 10
inline constexpr ParameterEntry NormalsBitmapParameters[] = {
    {.name = "strength", .type = T::Integer, .minimum = 0, .maximum = 255, .defaults = {32},
     .meaning = "steepness of the bumps: the flat component of each normal is 256 - s, so 0 is nearly flat and 255 "
                "steepest"},
};
// Only brightness counts as height, so two colours of equal brightness make no bump where they
// meet.
inline constexpr InputEntry NormalsBitmapInputs[] = {
    {CategoryBitmap, "the height image"},
};
// The strength works by shrinking the flat component: 0 leaves 256, the default 32 leaves 224 and
// 255 leaves 1. It therefore stays above zero over the whole range. The result is meant for the
// second input of LightBitmap.
inline constexpr TypeEntry NormalsBitmap{
    .id = 10,
    .name = "NormalsBitmap",
    .category = CategoryBitmap,
    .summary = "A normal map from the brightness of its input, read as a height field.",
    .inputCount = 1,
    .inputs = NormalsBitmapInputs,
    .parameters = NormalsBitmapParameters,
};

// 11
inline constexpr ParameterEntry TransformBitmapParameters[] = {
    {.name = "rotation", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation about the centre, in turns"},
    {.name = "zoom", .type = T::Float2, .minimum = 0, .maximum = 16, .defaults = {1, 1},
     .meaning = "zoom along x and y: 1 keeps the size, each step above magnifies 20 times (the source step is "
                "0.05^(zoom - 1)), below 1 shrinks"},
    {.name = "center", .type = T::Float2, .minimum = -4, .maximum = 4, .defaults = {0.5f, 0.5f}, .unit = Unit::Fraction,
     .meaning = "source point that lands in the middle, as fractions of the width and height"},
    {.name = "clampFlags", .type = T::FlagBits, .names = TransformBitmapClamps, .flags = true,
     .meaning = "clampX, clampY: hold the edge pixels instead of repeating the image along that axis"},
};
// The output is sampled from this bitmap, so the parameters say where to read from: center, for
// instance, is a point in the input.
inline constexpr InputEntry TransformBitmapInputs[] = {
    {CategoryBitmap, "the bitmap transformed"},
};
// Zoom is exponential, not a plain factor. At 1 the source step is 0.05^0 = 1, at 1.5 it is about
// 0.22 (some 4.5 times larger), at 2 it is 0.05 (20 times larger) and at 0 it is 20 (20 times
// smaller). Small changes therefore show strongly. Rotation counts turns, so 0.25 is a right
// angle. The clamp names are flags, so both axes can be held at once.
inline constexpr TypeEntry TransformBitmap{
    .id = 11,
    .name = "TransformBitmap",
    .category = CategoryBitmap,
    .summary = "Rotates, zooms and moves its input bitmap with bilinear sampling.",
    .inputCount = 1,
    .inputs = TransformBitmapInputs,
    .parameters = TransformBitmapParameters,
};

// 12
inline constexpr ParameterEntry AdjustBitmapParameters[] = {
    {.name = "brightness", .type = T::Float, .minimum = 0, .maximum = 255, .defaults = {1},
     .meaning = "brightness factor (1 keeps it)"},
    {.name = "contrast", .type = T::Float, .minimum = 0, .maximum = 128, .defaults = {1},
     .meaning = "contrast around middle grey (1 keeps it, 0 gives grey)"},
    {.name = "hue", .type = T::Float, .minimum = 0, .maximum = 2, .defaults = {1},
     .meaning = "hue shift of (h - 1) x 359 degrees (1 keeps the hue)"},
    {.name = "saturation", .type = T::Float, .minimum = 0, .maximum = 16, .defaults = {1},
     .meaning = "saturation factor (1 keeps it, 0 gives grey)"},
};
// Brightness and contrast are applied to these pixels before the hue and saturation step sees
// them.
inline constexpr InputEntry AdjustBitmapInputs[] = {
    {CategoryBitmap, "the bitmap adjusted"},
};
// All four parameters are neutral at 1, hue included, since its shift is (1 - 1) x 359 = 0. A hue
// of 1.5 turns the colours by 179.5 degrees, and the ends 0 and 2 give -359 and 359, one degree
// short of a full turn. Contrast moves values away from middle grey: at contrast 2, 0.6 becomes
// (0.6 - 0.5) x 2 + 0.5 = 0.7.
inline constexpr TypeEntry AdjustBitmap{
    .id = 12,
    .name = "AdjustBitmap",
    .category = CategoryBitmap,
    .summary = "Brightness and contrast, then hue and saturation of its input bitmap.",
    .inputCount = 1,
    .inputs = AdjustBitmapInputs,
    .parameters = AdjustBitmapParameters,
};

// 13
inline constexpr ParameterEntry ColorMathBitmapParameters[] = {
    {.name = "mode", .type = T::SmallInteger, .names = ColorMathModes,
     .meaning = "add, subtract or multiply the colour; grey and invert ignore the colour"},
    {.name = "color", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "the colour the arithmetic uses"},
};
// There is one bitmap input because the second operand is the color parameter; CombineBitmap is
// the type that works between bitmaps.
inline constexpr InputEntry ColorMathBitmapInputs[] = {
    {CategoryBitmap, "the bitmap changed"},
};
// The effect of the default colour depends on the mode. Its red, green and blue are 0, so adding
// or subtracting it leaves those channels alone, while multiplying by it turns them black.
// Changing the mode to multiply therefore calls for a colour as well.
inline constexpr TypeEntry ColorMathBitmap{
    .id = 13,
    .name = "ColorMathBitmap",
    .category = CategoryBitmap,
    .summary = "Arithmetic of its input bitmap with one colour.",
    .inputCount = 1,
    .inputs = ColorMathBitmapInputs,
    .parameters = ColorMathBitmapParameters,
};

// 21
inline constexpr ParameterEntry LineBitmapParameters[] = {
    {.name = "start", .type = T::Float2, .minimum = 0, .maximum = 1, .unit = Unit::Fraction,
     .meaning = "start point as fractions of the width and height"},
    {.name = "end", .type = T::Float2, .minimum = 0, .maximum = 1, .defaults = {1, 1}, .unit = Unit::Fraction,
     .meaning = "end point as fractions of the width and height"},
    {.name = "coreRadius", .type = T::Float, .minimum = 0.1f, .maximum = 1e+37f, .defaults = {1.2f},
     .unit = Unit::Pixels,
     .meaning = "half width of the solid core, in pixels"},
    {.name = "fadeWidth", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1}, .unit = Unit::Pixels,
     .meaning = "width of the fade from the core to the background, in pixels"},
    {.name = "lineColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "colour of the line"},
};
// Pixels the line does not reach come from this bitmap, and the fade runs from the line colour
// into it.
inline constexpr InputEntry LineBitmapInputs[] = {
    {CategoryBitmap, "the bitmap drawn onto; the output has its size"},
};
// The end points are fractions but the widths are pixels, so on a larger bitmap the line keeps its
// place and looks thinner. With the defaults the solid core is 2 x 1.2 = 2.4 pixels wide and fades
// over 1 more pixel on each side, 4.4 pixels in all. The lower limit of 0.1 on coreRadius keeps
// the core from vanishing.
inline constexpr TypeEntry LineBitmap{
    .id = 21,
    .name = "LineBitmap",
    .category = CategoryBitmap,
    .summary = "Draws an anti-aliased line segment over its input bitmap.",
    .inputCount = 1,
    .inputs = LineBitmapInputs,
    .parameters = LineBitmapParameters,
    .notes = "The ends are cut square; pixels beside the segment keep the input.",
};

// 23
inline constexpr ParameterEntry AlphaBitmapParameters[] = {
    {.name = "inverted", .type = T::SmallInteger, .names = AlphaModes,
     .meaning = "normal: bright pixels become opaque; inverted: dark pixels do"},
};
// Brightness is read from the colour of this bitmap; an alpha it already has is replaced.
inline constexpr InputEntry AlphaBitmapInputs[] = {
    {CategoryBitmap, "the bitmap whose alpha is set"},
};
// To take the alpha from a different image than the one that is shown, use ChannelsBitmap, which
// can write a channel of one bitmap into the alpha of another.
inline constexpr TypeEntry AlphaBitmap{
    .id = 23,
    .name = "AlphaBitmap",
    .category = CategoryBitmap,
    .summary = "Sets the alpha of its input bitmap from its brightness.",
    .inputCount = 1,
    .inputs = AlphaBitmapInputs,
    .parameters = AlphaBitmapParameters,
};

// 24
inline constexpr ParameterEntry ChannelsBitmapParameters[] = {
    {.name = "baseInput", .type = T::SmallInteger,
     .meaning = "which input (0 or 1) is copied as the base; the other supplies channels"},
    {.name = "redSource", .type = T::SmallInteger,
     .meaning = "channel of the other image written into red: 0 keeps red, 1 red, 2 green, 3 blue, 4 alpha"},
    {.name = "greenSource", .type = T::SmallInteger,
     .meaning = "the same for green"},
    {.name = "blueSource", .type = T::SmallInteger,
     .meaning = "the same for blue"},
    {.name = "alphaSource", .type = T::SmallInteger,
     .meaning = "the same for alpha"},
};
// The position in this array is the number baseInput refers to, so the order must not change. Only
// the second entry states its need; the first keeps the default of InputEntry.
inline constexpr InputEntry ChannelsBitmapInputs[] = {
    {CategoryBitmap, "one of the two images (see baseInput)"},
    {CategoryBitmap, "the other image", Need::Expected},
};
// The source numbers start at 1 because 0 is taken by "keep": red is 1, not 0. With baseInput 0,
// alphaSource 1 and the other sources 0, the result is the first image with the red channel of the
// second as its alpha. With all four sources 0 the base comes through unchanged.
inline constexpr TypeEntry ChannelsBitmap{
    .id = 24,
    .name = "ChannelsBitmap",
    .category = CategoryBitmap,
    .summary = "Copies chosen channels of one bitmap into another.",
    .inputCount = 2,
    .inputs = ChannelsBitmapInputs,
    .parameters = ChannelsBitmapParameters,
    .notes = "The output has the first input's size; the other image should be at least as large.",
};

// 25
inline constexpr ParameterEntry FluidBitmapParameters[] = {
    {.name = "widthExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "width exponent: 2^n pixels; make it match the fluid's grid width"},
    {.name = "heightExponent", .type = T::SmallInteger, .defaults = {8}, .unit = Unit::Exponent,
     .meaning = "height exponent: 2^n pixels; make it match the fluid's grid height"},
    {.name = "fluid", .type = T::Link, .links = CategoryMesh,
     .need = Need::Required,
     .meaning = "the FluidMesh whose simulation is shown (the bottom layer of its grid)"},
};
// The simulation is reached through the link parameter, so this type has no inputs although it
// depends on a mesh. The link names the whole mesh category, which is wider than the FluidMesh it
// needs. The size is not taken from the fluid: a grid 64 cells wide needs widthExponent 6. A pixel
// where a red field has density 0.5 and a green one 0.25 becomes (0.5, 0.25, 0).
inline constexpr TypeEntry FluidBitmap{
    .id = 25,
    .name = "FluidBitmap",
    .category = CategoryBitmap,
    .summary = "Shows the densities of a fluid simulation as an image.",
    .inputCount = 0,
    .inputs = {},
    .parameters = FluidBitmapParameters,
    .notes = "Each density field adds its colour times its density.",
};

}  // namespace valcor::catalogue
