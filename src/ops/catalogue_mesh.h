// Catalogue entries: Mesh operator types.
#pragma once

#include "ops/catalogue_names.h"

namespace valcor::catalogue {

using T = ParameterType;

// 30
inline constexpr ParameterEntry GridMeshParameters[] = {
    {.name = "segments", .type = T::Integer2, .minimum = 1, .maximum = 64, .defaults = {1, 1},
     .meaning = "number of quads along x and along z"},
    {.name = "size", .type = T::Float2, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = "extent along x and along z"},
};
// A TypeEntry describes one operator type as constant data, and its arrays are declared above it
// because it refers to them by name. Designated initialisers must follow the member order of the
// struct, so keep that order when adding a field. One minimum and maximum pair serves both
// components of a two-part parameter, here 1 to 64 segments on each axis. The defaults give one
// quad from -0.5 to 0.5 along x and z, and the largest grid has 64 x 64 = 4096 quads.
inline constexpr TypeEntry GridMesh{
    .id = 30,
    .name = "GridMesh",
    .category = CategoryMesh,
    .summary = "A flat grid of quads in the x-z plane facing up (+y), centred on the origin.",
    .inputCount = 0,
    .inputs = {},
    .parameters = GridMeshParameters,
};

// 33
inline constexpr ParameterEntry DeleteMeshParameters[] = {
    {.name = "element", .type = T::SmallInteger, .names = Elements,
     .meaning = "which elements are removed: vertices (only those without edges), edges (only those without faces) or "
                "faces"},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = "only elements of this selection group (0: any group)"},
};
// There is a single input, so the selection has to travel inside the mesh itself: SelectMesh marks
// the elements and passes the mesh on, and this operator reads the marks.
inline constexpr InputEntry DeleteMeshInputs[] = {
    {CategoryMesh, "the mesh; a SelectMesh before it marks what goes"},
};
// An element still used by a higher one stays, so a selected region is cleared from the top down:
// faces first, then the edges that lost their faces, then the vertices that lost their edges. That
// takes three of these operators in a row, with element 2, 1 and 0. Group 0 switches the filter
// off, so elements written with group 0 cannot be singled out; use 1 to 255 for a selection that
// must be told apart.
inline constexpr TypeEntry DeleteMesh{
    .id = 33,
    .name = "DeleteMesh",
    .category = CategoryMesh,
    .summary = "Removes the selected elements of its input mesh.",
    .inputCount = 1,
    .inputs = DeleteMeshInputs,
    .parameters = DeleteMeshParameters,
};

// 34
inline constexpr ParameterEntry CylinderMeshParameters[] = {
    {.name = "radius", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = "radius of the bottom ring"},
    {.name = "height", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "height along y"},
    {.name = "rings", .type = T::Integer, .minimum = 1, .maximum = 256, .defaults = {4},
     .meaning = "number of segments along the height"},
    {.name = "sides", .type = T::Integer, .minimum = 3, .maximum = 256, .defaults = {8},
     .meaning = "number of sides around"},
    {.name = "sweep", .type = T::Float, .minimum = 0, .maximum = 1, .defaults = {1},
     .meaning = "fraction of a full turn swept (1 closes the tube)"},
    {.name = "topScale", .type = T::Float, .minimum = 1e-06f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "top ring radius as a multiple of the bottom radius (near 0 makes a cone)"},
    {.name = "caps", .type = T::FlagBits, .names = CylinderCaps, .flags = true,
     .meaning = "top, bottom: close the ends with a fan of faces"},
    {.name = "closeSweep", .type = T::Boolean, .defaults = {1},
     .meaning = "close the cut faces of a partial sweep"},
};
// With the defaults the tube runs from y -0.5 to 0.5 in four rings of 0.25 each, and its 8 sides
// span 45 degrees each. topScale multiplies the radius, so radius 0.5 with topScale 0.5 gives a
// top ring of 0.25; its minimum keeps a cone's tip slightly open instead of collapsing it to a
// point. caps is a bit mask, where 3 closes both ends. closeSweep matters only for a sweep below
// 1, for example 0.25 for a quarter turn, since a full turn has no cut faces.
inline constexpr TypeEntry CylinderMesh{
    .id = 34,
    .name = "CylinderMesh",
    .category = CategoryMesh,
    .summary = "A cylinder or cone along y, centred on the origin, optionally a partial sweep.",
    .inputCount = 0,
    .inputs = {},
    .parameters = CylinderMeshParameters,
};

// 35
inline constexpr ParameterEntry SphereMeshParameters[] = {
    {.name = "segments", .type = T::Integer2, .minimum = 3, .maximum = 64, .defaults = {8, 4},
     .meaning = "segments around the equator and rings from pole to pole"},
    {.name = "radius", .type = T::Float, .minimum = 0.01f, .maximum = 1e+37f, .defaults = {0.5f},
     .meaning = "radius"},
};
// The two numbers of segments mean different things but share one range, so both the count around
// and the count from pole to pole lie between 3 and 64. By default the 8 segments around the
// equator span 45 degrees each. The smallest radius is 0.01, much larger than the 1e-06 the
// cylinder accepts.
inline constexpr TypeEntry SphereMesh{
    .id = 35,
    .name = "SphereMesh",
    .category = CategoryMesh,
    .summary = "A UV sphere centred on the origin.",
    .inputCount = 0,
    .inputs = {},
    .parameters = SphereMeshParameters,
};

// 37
inline constexpr ParameterEntry TransformMeshParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "offset added after scaling and rotating"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation about x, y and z, in turns"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "scale along x, y and z"},
    {.name = "translateFirst", .type = T::Boolean,
     .meaning = "move before rotating, so the rotation swings the moved mesh about the origin"},
    {.name = "vertexMode", .type = T::SmallInteger,
     .meaning = "which vertices move: 0 all, 1 selected only, 2 unselected only"},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = "only vertices of this selection group (0: any group)"},
};
// Besides the positions, the selection marks and groups of this mesh matter, because vertexMode
// and group read them. Put a SelectMesh before this operator when only part of the mesh should
// move.
inline constexpr InputEntry TransformMeshInputs[] = {
    {CategoryMesh, "the mesh transformed"},
};
// The order of moving and rotating changes the result. Take the vertex (1, 0, 0), translation (1,
// 0, 0) and half a turn (0.5) about y: normally it turns to (-1, 0, 0) and then moves to the
// origin, but with translateFirst it moves to (2, 0, 0) and then swings to (-2, 0, 0). The scale
// range includes negative numbers, which mirror, and 0, which flattens the mesh along that axis.
// vertexMode has no name table, so its numbers are explained only in its meaning text.
inline constexpr TypeEntry TransformMesh{
    .id = 37,
    .name = "TransformMesh",
    .category = CategoryMesh,
    .summary = "Scales, rotates and moves (some of) the vertices of its input mesh.",
    .inputCount = 1,
    .inputs = TransformMeshInputs,
    .parameters = TransformMeshParameters,
};

// 38
inline constexpr InputEntry MergeMeshInputs[] = {
    {CategoryMesh, "a mesh appended to the result, in order"},
};
// One InputEntry stands for every input, because inputCount is AnyNumberOfInputs rather than the
// length of the array. The order of the inputs decides the order of the vertices in the result.
// That matters for a mesh made by PointMesh, whose last vertex has a special role for FluidMesh:
// if another mesh is merged after it, a different vertex comes last.
inline constexpr TypeEntry MergeMesh{
    .id = 38,
    .name = "MergeMesh",
    .category = CategoryMesh,
    .summary = "Joins any number of meshes into one.",
    .inputCount = AnyNumberOfInputs,
    .inputs = MergeMeshInputs,
    .parameters = {},
};

// 40
inline constexpr ParameterEntry UvTransformMeshParameters[] = {
    {.name = "scale", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = "texture coordinate factor along u and v"},
    {.name = "offset", .type = T::Float2, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "added after scaling"},
    {.name = "faceMode", .type = T::SmallInteger,
     .meaning = "which faces change: 0 all, 1 selected only, 2 unselected only"},
};
inline constexpr InputEntry UvTransformMeshInputs[] = {
    {CategoryMesh, "the mesh"},
};
// Each coordinate becomes coordinate x scale + offset, so u 0.25 with scale 2 and offset 0.5 ends
// at 1.0. A negative scale flips the texture: scale -1 with offset 1 turns 0.25 into 0.75.
// faceMode uses the same numbers as in MaterialMesh, but there is no group parameter here, so
// faces can be told apart only by whether they are selected.
inline constexpr TypeEntry UvTransformMesh{
    .id = 40,
    .name = "UvTransformMesh",
    .category = CategoryMesh,
    .summary = "Scales and offsets the texture coordinates of its input mesh.",
    .inputCount = 1,
    .inputs = UvTransformMeshInputs,
    .parameters = UvTransformMeshParameters,
};

// 41
inline constexpr ParameterEntry MaterialMeshParameters[] = {
    {.name = "faceMode", .type = T::SmallInteger,
     .meaning = "which faces get it: 0 all, 1 selected only, 2 unselected only"},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = "only faces of this selection group (0: any group)"},
};
// The position in this array is the position of the input: the mesh comes first, the material
// second. The third value of an entry states how much the input is needed; the mesh leaves it at
// its default, while the material is marked Need::Expected because the operator still has a
// defined result without it.
inline constexpr InputEntry MaterialMeshInputs[] = {
    {CategoryMesh, "the mesh"},
    {CategoryMaterial, "the MaterialOperator the faces get (without it the faces keep what they had)", Need::Expected},
};
// inputCount is written by hand and has to agree with the two entries of MaterialMeshInputs. Faces
// that are not chosen keep their material, so several of these can be chained to give one mesh
// several materials, for example one filtering on group 1 and the next on group 2. With group 0
// and faceMode 0 a later one overrides the earlier ones on every face.
inline constexpr TypeEntry MaterialMesh{
    .id = 41,
    .name = "MaterialMesh",
    .category = CategoryMesh,
    .summary = "Gives faces of its input mesh a material.",
    .inputCount = 2,
    .inputs = MaterialMeshInputs,
    .parameters = MaterialMeshParameters,
    .notes = "Faces without a material draw with the default white material.",
};

// 43
inline constexpr ParameterEntry SelectMeshParameters[] = {
    {.name = "element", .type = T::SmallInteger, .names = Elements,
     .meaning = "which elements are tested"},
    {.name = "operation", .type = T::SmallInteger, .names = SelectOperations,
     .meaning = "set replaces the selection (everything outside is cleared), add and remove change it, toggle "
                "flips it"},
    {.name = "group", .type = T::Integer, .minimum = 0, .maximum = 255,
     .meaning = "selection group written into the elements selected (DeleteMesh, TransformMesh and MaterialMesh can "
                "filter by it)"},
    {.name = "boxLabel", .type = T::Label},
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "centre of the box"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation of the box, in turns"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "size of the box (a unit cube at scale 1)"},
};
inline constexpr InputEntry SelectMeshInputs[] = {
    {CategoryMesh, "the mesh"},
};
// The box is a unit cube centred on translation, so scale (2, 1, 1) with translation (1, 0, 0)
// covers x from 0 to 2 and y and z from -0.5 to 0.5. Only corners are tested: an edge from x -1 to
// x 3 passes right through that box and is still not selected. The operation set also clears what
// lies outside, so use add to build a selection from several boxes. The result is marks in the
// mesh, which take effect when a later operator reads them.
inline constexpr TypeEntry SelectMesh{
    .id = 43,
    .name = "SelectMesh",
    .category = CategoryMesh,
    .summary = "Selects the vertices, edges or faces of its input mesh that lie inside a box.",
    .inputCount = 1,
    .inputs = SelectMeshInputs,
    .parameters = SelectMeshParameters,
    .notes = "An edge is inside when both ends are, a face when all its corners are.",
};

// 45
inline constexpr ParameterEntry CloneMeshParameters[] = {
    {.name = "translation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "offset per copy"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "rotation per copy about x, y and z, in turns"},
    {.name = "scale", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "scale per copy"},
    {.name = "copies", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {2},
     .meaning = "copies besides the original"},
};
inline constexpr InputEntry CloneMeshInputs[] = {
    {CategoryMesh, "the mesh copied"},
};
// copies does not count the original, so the default 2 gives three meshes and the maximum 255
// gives 256. The transformation accumulates: translation (1, 0, 0) alone puts them at x 0, 1 and
// 2, and scale 0.5 gives sizes 1, 0.5 and 0.25. The size of the result grows with the count, so a
// mesh of 1000 vertices with 255 copies comes to 256000 vertices.
inline constexpr TypeEntry CloneMesh{
    .id = 45,
    .name = "CloneMesh",
    .category = CategoryMesh,
    .summary = "A row of copies of its input mesh, each transformed once more than the one before.",
    .inputCount = 1,
    .inputs = CloneMeshInputs,
    .parameters = CloneMeshParameters,
};

// 46
inline constexpr InputEntry InvertMeshInputs[] = {
    {CategoryMesh, "the mesh"},
};
// The position (1, 2, 3) becomes (-1, -2, -3), and a second InvertMesh restores it. Negating three
// axes is a reflection and not a rotation, so a shape without point symmetry comes out as its
// mirror image, which no TransformMesh rotation can produce. The empty parameter list means there
// is nothing to set.
inline constexpr TypeEntry InvertMesh{
    .id = 46,
    .name = "InvertMesh",
    .category = CategoryMesh,
    .summary = "Mirrors its input mesh through the origin (every position negated).",
    .inputCount = 1,
    .inputs = InvertMeshInputs,
    .parameters = {},
};

// 50
inline constexpr ParameterEntry JitterMeshParameters[] = {
    {.name = "amount", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "spread of the offsets: each lies within +-amount / 2 along x, y and z"},
    {.name = "seed", .type = T::Integer, .minimum = 0, .maximum = 65535,
     .meaning = "random seed"},
    {.name = "mode", .type = T::SmallInteger, .names = JitterModes,
     .meaning = "free: offsets along the axes; alongNormal: the offset is scaled by the vertex normal"},
};
inline constexpr InputEntry JitterMeshInputs[] = {
    {CategoryMesh, "the mesh"},
};
// The amount is the full width of the spread, so 1 moves a vertex by at most 0.5 either way, and 0
// leaves that axis alone. The default is strong for small meshes: it equals the whole default
// radius of a SphereMesh. The sign of the amount does not change the range, as the spread is
// symmetrical about 0.
inline constexpr TypeEntry JitterMesh{
    .id = 50,
    .name = "JitterMesh",
    .category = CategoryMesh,
    .summary = "Moves every vertex of its input mesh by a random offset.",
    .inputCount = 1,
    .inputs = JitterMeshInputs,
    .parameters = JitterMeshParameters,
};

// 57
inline constexpr ParameterEntry TextMeshParameters[] = {
    {.name = "fontName", .type = T::String,
     .meaning = "font family name (empty: the default face)"},
    {.name = "text", .type = T::Text, .text = "Halvorsand",
     .meaning = "the text, drawn as one line"},
    {.name = "scale", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "size factor: 1 makes the text about 1.25 units tall"},
    {.name = "depth", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {0.25f},
     .meaning = "extrusion depth along z"},
    {.name = "opaqueBackground", .type = T::Boolean,
     .meaning = "add the text's background rectangle to the outline, so the letters are cut out of a slab"},
};
// The default of a text parameter goes into .text, because .defaults holds numbers. The height
// follows the scale, so scale 2 makes the text about 2.5 units tall. Scale and depth may both be
// 0, unlike the sizes of the other shapes here; depth 0 leaves the letters without thickness. With
// opaqueBackground the solid and empty parts change places, and the letters become holes.
inline constexpr TypeEntry TextMesh{
    .id = 57,
    .name = "TextMesh",
    .category = CategoryMesh,
    .summary = "A line of text as an extruded solid, from the glyph outlines of a font.",
    .inputCount = 0,
    .inputs = {},
    .parameters = TextMeshParameters,
};

// 58
inline constexpr ParameterEntry FluidMeshParameters[] = {
    {.name = "time", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .unit = Unit::Seconds,
     .meaning = "simulation clock: animate it with a path; each execute advances by the time passed since the last one "
                "(at most 0.1 s)"},
    {.name = "speed", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1},
     .meaning = "factor on the time step"},
    {.name = "gridSize", .type = T::Integer3, .minimum = 1, .maximum = 500, .defaults = {10, 10, 10},
     .meaning = "grid cells along x, y and z (x and y round up to multiples of 4; z 1 makes a flat, two-dimensional "
                "fluid)"},
    {.name = "reservedSize", .type = T::Integer3, .minimum = 1, .maximum = 1000, .defaults = {10, 10, 10},
     .meaning = "stored, not read"},
    {.name = "domainSize", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {1, 1, 1},
     .meaning = "world size of the simulated box"},
    {.name = "emitterLabel", .type = T::Label},
    {.name = "emitter", .type = T::Link, .links = CategoryMesh,
     .meaning = "a mesh whose vertices stir the fluid: each pushes velocity along its normal"},
    {.name = "emitterStrength", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "total velocity pushed by the emitter, shared among its vertices"},
    {.name = "viscosity", .type = T::Float, .minimum = 0, .maximum = 1,
     .meaning = "velocity diffusion (its cube is used): 0 swirls freely, 1 is thick"},
    {.name = "wallsLabel", .type = T::Label},
    {.name = "reflectWalls", .type = T::Boolean,
     .meaning = "reflect the velocity normal to the walls back into the domain"},
    {.name = "obstacle", .type = T::Link, .links = CategoryMesh,
     .meaning = "a mesh the flow goes around"},
    {.name = "optionsLabel", .type = T::Label},
    {.name = "reservedFlag1", .type = T::Boolean,
     .meaning = "stored, not read"},
    {.name = "reservedFlag2", .type = T::Boolean,
     .meaning = "stored, not read"},
};
// The roles of the vertices depend on their order: the last one carries the settings of the field
// and all those before it are places of emission. A mesh of one vertex therefore describes a
// density but emits none. The limit of 16 fields is stated only in this text, since inputCount
// itself sets no limit.
inline constexpr InputEntry FluidMeshInputs[] = {
    {CategoryMesh,
     "a density emitter: its last vertex describes the density field (PointMesh makes one: colour, emission rate, "
     "diffusion, fade rate), its other vertices are where the density is emitted; one field per input, up to 16",
     Need::Expected},
};
// The simulation carries its state from one execute to the next, so the result depends on the
// earlier steps and not only on the present time. If the clock jumps by 0.5 s, the solver advances
// by 0.1 s. The default grid of 10 x 10 x 10 is rounded up to 12 x 12 x 10 = 1440 cells, while 500
// along each axis means 125 million cells for each field. Viscosity is cubed, so 0.5 acts as
// 0.125. emitterStrength is divided among the vertices: strength 1 on four vertices pushes 0.25 at
// each, so a finer emitter mesh does not stir harder.
inline constexpr TypeEntry FluidMesh{
    .id = 58,
    .name = "FluidMesh",
    .category = CategoryMesh,
    .summary = "A grid fluid simulation (velocity and up to 16 coloured densities); its product is the solver state "
               "that FluidBitmap shows, its own mesh stays empty.",
    .inputCount = AnyNumberOfInputs,
    .inputs = FluidMeshInputs,
    .parameters = FluidMeshParameters,
    .notes = "The emitters of density are the inputs; the `emitter` link is the stirring mesh.",
};

// 60
inline constexpr ParameterEntry BendMeshParameters[] = {
    {.name = "upLabel", .type = T::Label},
    {.name = "up", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1},
     .meaning = "up direction of the frame carried along the curve"},
    {.name = "straightFrame", .type = T::Boolean,
     .meaning = "keep the frame straight instead of twisting it with the curve"},
    {.name = "segmentLabel", .type = T::Label},
    {.name = "segmentStart", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "start of the straight segment of the mesh that maps onto the curve"},
    {.name = "segmentEnd", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 1},
     .meaning = "end of that segment"},
    {.name = "curveLabel", .type = T::Label},
    {.name = "control0", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "first control point of the curve (where the segment start lands)"},
    {.name = "control1", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0.333f},
     .meaning = "second control point"},
    {.name = "control2", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 0.666f},
     .meaning = "third control point"},
    {.name = "control3", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .defaults = {0, 0, 1},
     .meaning = "last control point (where the segment end lands)"},
};
inline constexpr InputEntry BendMeshInputs[] = {
    {CategoryMesh, "the mesh bent"},
};
// A vertex's place along the segment decides its place on the curve, so the two ends of the
// segment must differ. The defaults take the segment from the origin to y 1 and lay it along z
// from 0 to 1. The inner control points sit close to thirds, which keeps the spacing nearly even:
// halfway up, z is (0 + 3 x 0.333 + 3 x 0.666 + 1) / 8, about 0.4996. A bend looks smooth only if
// the mesh has enough segments along its length, because only vertices move.
inline constexpr TypeEntry BendMesh{
    .id = 60,
    .name = "BendMesh",
    .category = CategoryMesh,
    .summary = "Bends its input mesh along a cubic Bezier curve.",
    .inputCount = 1,
    .inputs = BendMeshInputs,
    .parameters = BendMeshParameters,
};

// 61
inline constexpr ParameterEntry RadialCloneMeshParameters[] = {
    {.name = "radius", .type = T::Float, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "distance along z each copy is moved out from the axis"},
    {.name = "copies", .type = T::Integer, .minimum = 1, .maximum = 255, .defaults = {1},
     .meaning = "copies besides the original"},
    {.name = "rotation", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f, .unit = Unit::Turns,
     .meaning = "extra rotation per copy about x, y and z, in turns"},
};
inline constexpr InputEntry RadialCloneMeshInputs[] = {
    {CategoryMesh, "the mesh copied"},
};
// As in CloneMesh the original is not counted, so the default makes two meshes in all. The angle
// around y follows from the even spread and is not a parameter; rotation comes on top of it for
// each copy. With radius 0 the copies turn about the axis without moving out, and a negative
// radius moves them the opposite way along z.
inline constexpr TypeEntry RadialCloneMesh{
    .id = 61,
    .name = "RadialCloneMesh",
    .category = CategoryMesh,
    .summary = "Copies of its input mesh spread evenly around the y axis.",
    .inputCount = 1,
    .inputs = RadialCloneMeshInputs,
    .parameters = RadialCloneMeshParameters,
};

// 62
inline constexpr ParameterEntry UvMapMeshParameters[] = {
    {.name = "mappingLabel", .type = T::Label},
    {.name = "mode", .type = T::SmallInteger,
     .meaning = "projection: 0 spherical, 1 hyperbolic, 2 cylindrical, 3 planar, 4 box"},
    {.name = "reference", .type = T::Float3, .minimum = -1, .maximum = 1, .defaults = {0, 0, 1},
     .meaning = "direction where u starts"},
    {.name = "pole", .type = T::Float3, .minimum = -1, .maximum = 1, .defaults = {0, 1},
     .meaning = "direction of the projection axis (the poles of a sphere, the axis of a cylinder)"},
    {.name = "centre", .type = T::Float3, .minimum = -1e+37f, .maximum = 1e+37f,
     .meaning = "centre of the projection"},
    {.name = "scale", .type = T::Float2, .minimum = 0, .maximum = 1e+37f, .defaults = {1, 1},
     .meaning = "factor on u and v"},
};
inline constexpr InputEntry UvMapMeshInputs[] = {
    {CategoryMesh, "the mesh"},
};
// The two default directions are at right angles: the axis points along +y and u starts at +z.
// Their components are limited to -1 to 1 because they give directions, not positions; centre
// holds the position. The scale cannot be negative here, so flipping a texture takes a
// UvTransformMesh afterwards. It has to come after this operator, since the projection gives the
// mesh new coordinates. The mode numbers have no name table and are listed only in the meaning
// text.
inline constexpr TypeEntry UvMapMesh{
    .id = 62,
    .name = "UvMapMesh",
    .category = CategoryMesh,
    .summary = "Projects texture coordinates onto its input mesh.",
    .inputCount = 1,
    .inputs = UvMapMeshInputs,
    .parameters = UvMapMeshParameters,
};

// 63
inline constexpr ParameterEntry PointMeshParameters[] = {
    {.name = "color", .type = T::ColorRgb, .minimum = 0, .maximum = 255, .defaults = {0, 1, 0, 1},
     .meaning = "colour of the density field"},
    {.name = "emissionRate", .type = T::Float, .minimum = 0, .maximum = 1e+37f, .defaults = {1},
     .meaning = "density added per second at each emission point"},
    {.name = "diffusion", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "how fast the density spreads (its cube is used)"},
    {.name = "fadeRate", .type = T::Float, .minimum = 0, .maximum = 1e+37f,
     .meaning = "fraction of the density that fades per second"},
};
inline constexpr InputEntry PointMeshInputs[] = {
    {CategoryMesh, "the mesh whose vertices become emission points", Need::Expected},
};
// An input of 4 vertices leaves as 5, and the added one must stay last for FluidMesh to find it,
// so operators that append vertices do not belong between the two. emissionRate applies to each
// point: 4 points at rate 1 add 4 per second in total, unlike emitterStrength in FluidMesh, which
// is shared. Diffusion is cubed and has no upper limit of 1, so 0.5 acts as 0.125 but 2 acts as 8.
// The colour defaults are fractions, where 1 is full intensity, although the range is given as 0
// to 255.
inline constexpr TypeEntry PointMesh{
    .id = 63,
    .name = "PointMesh",
    .category = CategoryMesh,
    .summary = "Appends one vertex that describes a fluid density field; the input's vertices are where it is emitted.",
    .inputCount = 1,
    .inputs = PointMeshInputs,
    .parameters = PointMeshParameters,
    .notes = "Use it as an input of FluidMesh.",
};

}  // namespace valcor::catalogue
