// Catalogue entries: Model and material operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 70
inline constexpr ParameterEntry ParticleModelParameters[] = {
    {.name = "enabled", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "stored, not read"},
    {.name = "emissionLabel", .type = T::Label},
    {.name = "emitterMode", .type = T::SmallInteger,
     .meaning = "changing it re-reads the emitter mesh"},
    {.name = "rate", .type = T::Float, .minimum = 0.01f, .maximum = 1e+05f, .defaults = {100},
     .meaning = "particles emitted per second"},
    {.name = "emitter", .type = T::Link, .links = CategoryMesh,
     .meaning = "a mesh whose faces emit the particles, along their normals (without one they come from the origin, "
                "upwards in a cone)"},
    {.name = "unusedLink", .type = T::Link,
     .meaning = "stored, not read"},
    {.name = "lifeLabel", .type = T::Label},
    {.name = "variance", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "random spread of each particle's size, speed and lifetime (0 none, 1 up to the full value less)"},
    {.name = "lifetime", .type = T::Float, .minimum = 0.01f, .maximum = 100, .defaults = {10}, .unit = Unit::Seconds,
     .meaning = "seconds a particle lives"},
    {.name = "speed", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "speed at emission"},
    {.name = "sizePath", .type = T::Link, .links = CategoryPath,
     .meaning = "path giving the size over a particle's life: key times 0 (birth) ... 1 (death), at least two keys "
                "(without it the size rises and falls as a sine)"},
    {.name = "colorPath", .type = T::Link, .links = CategoryPath,
     .meaning = "ColorKey path giving the colour and alpha over a particle's life: key times 0 ... 1, at least two "
                "keys (without it white, fading in and out)"},
    {.name = "rotationPath", .type = T::Link, .links = CategoryPath,
     .meaning = "path giving the billboard rotation over a particle's life (times 0 ... 1, at least two keys); read "
                "only when stretch is above 0"},
    {.name = "stretch", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .unit = Unit::Seconds,
     .meaning = "stretch along the velocity: the billboard reaches from the particle to its position this many seconds "
                "ahead (0: square billboards)"},
    {.name = "gravity", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "downward acceleration (negative pulls up)"},
    {.name = "drawLabel", .type = T::Label},
    {.name = "texture", .type = T::Link, .links = CategoryBitmap,
     .meaning = "bitmap drawn on each billboard"},
    {.name = "blendSource", .type = T::SmallInteger, .defaults = {4}, .names = BlendFactors,
     .meaning = "blend factor of the particle colour"},
    {.name = "blendDest", .type = T::SmallInteger, .defaults = {5}, .names = BlendFactors,
     .meaning = "blend factor of what is behind"},
    {.name = "blendOp", .type = T::SmallInteger, .names = BlendOps,
     .meaning = "how the two are combined"},
};
inline constexpr TypeEntry ParticleModel{
    .id = 70,
    .name = "ParticleModel",
    .category = CategoryModel,
    .summary = "Particles emitted at a constant rate, falling under gravity and drawn as camera-facing textured "
               "billboards.",
    .inputCount = 0,
    .inputs = {},
    .parameters = ParticleModelParameters,
};

// 71
inline constexpr ParameterEntry MeshModelParameters[] = {
    {.name = "castShadows", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "the mesh casts shadows from lights that cast them"},
};
// The only input in this group of entries that takes a mesh; the other operators with inputs take
// models, so a mesh has to pass through here before it can be grouped, repeated or placed with a
// light.
inline constexpr InputEntry MeshModelInputs[] = {
    {CategoryMesh, "the mesh drawn"},
};
// A shadow needs both sides to agree: castShadows here and castsShadows on the LightModel. It is
// on by default here and the light decides, so turning it off excludes this one mesh from the
// shadows of every light.
inline constexpr TypeEntry MeshModel{
    .id = 71,
    .name = "MeshModel",
    .category = CategoryModel,
    .summary = "Puts a mesh into a scene.",
    .inputCount = 1,
    .inputs = MeshModelInputs,
    .parameters = MeshModelParameters,
};

// 72
inline constexpr ParameterEntry TransformModelParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "offset"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation about x, y and z, in turns"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "scale along x, y and z"},
    {.name = "translateFirst", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "move before rotating"},
};
inline constexpr InputEntry TransformModelInputs[] = {
    {CategoryModel, "the model"},
};
// This moves the model as a whole, so there is no vertexMode or group as in TransformMesh; to move
// only part of a shape, change the mesh before MeshModel. Rotations are in turns, where 0.25 is 90
// degrees. For a model at the origin with translation (3, 0, 0) and half a turn about y, the
// normal order leaves it at (3, 0, 0) turned on the spot, while translateFirst swings it round to
// (-3, 0, 0).
inline constexpr TypeEntry TransformModel{
    .id = 72,
    .name = "TransformModel",
    .category = CategoryModel,
    .summary = "Scales, rotates and moves a model.",
    .inputCount = 1,
    .inputs = TransformModelInputs,
    .parameters = TransformModelParameters,
};

// 73
inline constexpr InputEntry MergeModelInputs[] = {
    {CategoryModel, "a model of the group, in order"},
};
// The single InputEntry describes each of the inputs, however many there are. Grouping is what
// lets several models go through an operator that takes just one, such as TransformModel,
// RepeatModel or LightModel: merge them first, then pass the group on.
inline constexpr TypeEntry MergeModel{
    .id = 73,
    .name = "MergeModel",
    .category = CategoryModel,
    .summary = "Groups any number of models into one.",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergeModelInputs,
    .parameters = {},
};

// 74
inline constexpr ParameterEntry RepeatModelParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "offset per copy"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation per copy about x, y and z, in turns"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "scale per copy"},
    {.name = "count", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {2},
     .meaning = "copies besides the original"},
};
inline constexpr InputEntry RepeatModelInputs[] = {
    {CategoryModel, "the model repeated"},
};
// The counterpart of CloneMesh for models, with the number of copies named count. Each step builds
// on the last, so with scale 0.5 the third copy has 0.5 x 0.5 x 0.5 = 0.125 of the size, and a
// rotation of 0.125 turns comes full circle at the eighth copy. Nesting multiplies: a count of 2
// fed into a count of 3 draws 3 x 4 = 12 models.
inline constexpr TypeEntry RepeatModel{
    .id = 74,
    .name = "RepeatModel",
    .category = CategoryModel,
    .summary = "Copies of a model, each transformed once more than the one before.",
    .inputCount = 1,
    .inputs = RepeatModelInputs,
    .parameters = RepeatModelParameters,
};

// 75
inline constexpr ParameterEntry LightModelParameters[] = {
    {.name = "position", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {10, 10, 10},
     .meaning = "position of the light"},
    {.name = "range", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {100},
     .meaning = "distance beyond which the light adds nothing"},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "diffuse colour of the light"},
    {.name = "ambient", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "ambient light it adds everywhere"},
    {.name = "specular", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 0, 0, 1},
     .meaning = "colour of the highlights it makes"},
    {.name = "shadowLabel", .type = T::Label},
    {.name = "castsShadows", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "the light casts shadows"},
    {.name = "shadowFaces", .type = T::FlagBits, .minimum = 0, .maximum = 63, .defaults = {63}, .names = ShadowFaces,
     .flags = true,
     .meaning = "which faces of the shadow cube are rendered (only those named cast shadows)"},
    {.name = "shadowSoftness", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {2},
     .meaning = "blur radius of the shadow edges"},
};
// Need::Optional, unlike the Need::Expected used for some mesh inputs: a light with nothing
// connected is a complete model by itself, and the input only saves a MergeModel.
inline constexpr InputEntry LightModelInputs[] = {
    {CategoryModel, "a model placed with the light", Need::Optional},
};
// The default position is about 17.3 units from the origin, well within the default range of 100;
// moving the light further away than its range leaves the origin unlit. The default specular
// colour is black, so a light makes no highlights until it is set, whatever the material asks for.
// shadowFaces is a mask of cube faces that matters only with castsShadows on: 63 renders all six,
// and 63 - 4 = 59 leaves out positiveY, which saves the work for a direction where no shadow is
// needed.
inline constexpr TypeEntry LightModel{
    .id = 75,
    .name = "LightModel",
    .category = CategoryModel,
    .summary = "A point light, optionally grouped with a model.",
    .inputCount = 1,
    .inputs = LightModelInputs,
    .parameters = LightModelParameters,
};

// 76
inline constexpr ParameterEntry RingModelParameters[] = {
    {.name = "distance", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "distance along z each copy is moved out from the axis"},
    {.name = "count", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {1},
     .meaning = "copies besides the original"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "extra rotation per copy about x, y and z, in turns"},
};
inline constexpr InputEntry RingModelInputs[] = {
    {CategoryModel, "the model copied"},
};
// Does for models what RadialCloneMesh does for meshes, with distance and count in place of radius
// and copies. The default count 1 gives two models, as the original is not counted. The spacing
// around y comes from the count, so changing the count moves the copies already there, whereas in
// RepeatModel a higher count only adds to the end of the row.
inline constexpr TypeEntry RingModel{
    .id = 76,
    .name = "RingModel",
    .category = CategoryModel,
    .summary = "Copies of a model spread evenly around the y axis.",
    .inputCount = 1,
    .inputs = RingModelInputs,
    .parameters = RingModelParameters,
};

// 90
inline constexpr ParameterEntry MaterialOperatorParameters[] = {
    {.name = "unused", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = "stored, not read"},
    {.name = "lit", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "lit by the scene's lights (off: drawn in its colour alone)"},
    {.name = "flatShading", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "one normal per face (faceted look)"},
    {.name = "geometryMode", .type = T::SmallInteger,
     .meaning = "0 draws faces, 1 draws their edges as lines"},
    {.name = "doubleSided", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "draw back faces too"},
    {.name = "depthMode", .type = T::SmallInteger, .names = DepthModes,
     .meaning = "depth test and depth writes"},
    {.name = "blendLabel", .type = T::Label},
    {.name = "transparent", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "drawn blended, after the opaque geometry"},
    {.name = "blendSource", .type = T::SmallInteger, .defaults = {1}, .names = BlendFactors,
     .meaning = "blend factor of the material's colour (transparent only)"},
    {.name = "blendDest", .type = T::SmallInteger, .defaults = {1}, .names = BlendFactors,
     .meaning = "blend factor of what is behind (transparent only)"},
    {.name = "blendOp", .type = T::SmallInteger, .names = BlendOps,
     .meaning = "how the two are combined"},
    {.name = "colorLabel", .type = T::Label},
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 1},
     .meaning = "surface colour (multiplies the albedo map)"},
    {.name = "specularColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1, 0.015686275f},
     .meaning = "highlight colour; alpha x 255 is the highlight exponent (the default 4/255 gives 4; larger is "
                "sharper)"},
    {.name = "refractionColor", .type = T::ColorRgba, .minimum = 0, .maximum = 255, .defaults = {1, 1, 1},
     .meaning = "colour of the refraction of a refractive material"},
    {.name = "refractive", .type = T::Boolean, .minimum = 0, .maximum = 1,
     .meaning = "bends what is behind it through its normals"},
    {.name = "albedoLabel", .type = T::Label},
    {.name = "albedoFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = "texture filtering of the surface colour map"},
    {.name = "albedoMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "build mipmaps for the surface colour map"},
    {.name = "albedoMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = "bitmap used as the surface colour map"},
    {.name = "normalLabel", .type = T::Label},
    {.name = "normalFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = "texture filtering of the normal map"},
    {.name = "normalMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "build mipmaps for the normal map"},
    {.name = "normalMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = "bitmap used as the normal map (tangent space, as NormalsBitmap makes)"},
    {.name = "specularLabel", .type = T::Label},
    {.name = "specularFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = "texture filtering of the specular map"},
    {.name = "specularMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "build mipmaps for the specular map"},
    {.name = "specularMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = "bitmap used as the specular map"},
    {.name = "reflectionLabel", .type = T::Label},
    {.name = "reflectionFilter", .type = T::SmallInteger, .defaults = {1}, .names = Filters,
     .meaning = "texture filtering of the reflection map"},
    {.name = "reflectionMipmaps", .type = T::Boolean, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "build mipmaps for the reflection map"},
    {.name = "reflectionMap", .type = T::Link, .links = CategoryBitmap,
     .meaning = "bitmap used as the reflection map"},
};
// The blend factors and blendOp have an effect only when transparent is on. Their default, one and
// one, adds the surface to what is behind, so it can only brighten; usual alpha blending needs 4
// and 5 instead. The highlight exponent is carried in the alpha of specularColor: 0.015686275 x
// 255 = 4, and an exponent of 32 needs 32 / 255, about 0.1255. Each of the four maps has its own
// filter and mipmap switch, and trilinear filtering blends between mipmap levels, so it gains
// nothing with that map's mipmaps off.
inline constexpr TypeEntry MaterialOperator{
    .id = 90,
    .name = "MaterialOperator",
    .category = CategoryMaterial,
    .summary = "A surface material: colours, blending, depth use and up to four texture maps.",
    .inputCount = 0,
    .inputs = {},
    .parameters = MaterialOperatorParameters,
    .notes = "Give it to faces with MaterialMesh.",
};

}  // namespace valcor::catalogue
