// Pins the complete result of every mesh operator type over representative
// parameter sets: a digest of the whole mesh (digest.h) must stay the same
// value, bit for bit, whatever the mesh's storage looks like inside. Every
// operator of a chain runs with the structural check after its execute.
//
// VALCOR_PRINT_DIGESTS=1 prints the table of current values instead of
// comparing, for a deliberate change of results.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "digest.h"
#include "mesh/fluid_operators.h"
#include "mesh/text_mesh.h"
#include "support.h"

namespace valcor {
namespace {

using test::setByte;
using test::setFloats;
using test::setInts;

// The operators of one case, each executed and checked as it is added.
class Chain {
 public:
  // Adds an operator, lets the callback store its parameters and then runs it, in that order,
  // because the run reads them. The inputs must have been added through the chain before, so that
  // their meshes are ready. A failed run is reported but does not stop the builder, which still
  // needs a reference to return.
  template <typename T>
  T& add(std::vector<Operator*> inputs = {}, const std::function<void(T&)>& set = {}) {
    T& op = graph.add<T>(inputs);
    // The default callback is empty and leaves the operator's own defaults in place. Calling an
    // empty std::function would throw.
    if (set) set(op);
    EXPECT_TRUE(test::Graph::run(op)) << "operator type " << op.typeIdValue();
    return op;
  }
  // Creates a material operator and notes it in both lists. Call it before reading c.inputs, since
  // the index used there is the order of these calls. Unlike add, it does not run the operator.
  Material* material(int32_t geometryMode) {
    auto& op = graph.add<test::TestMaterialOperator>();
    op.material.geometryMode = geometryMode;
    materials.push_back(&op.material);
    inputs.push_back(&op);
    return &op.material;
  }
  test::Graph graph;
  // Handed to meshDigest together with the mesh. The address of a material changes from one run of
  // the program to the next, but its place in this list does not, so the order has to stay fixed.
  std::vector<const Material*> materials;
  std::vector<Operator*> inputs;  // the material operators, in creation order
};

using Builder = std::function<MeshOperator&(Chain&)>;

// One pinned result. The name is the key into expectedDigests and must be spelled the same there.
// The builder makes a whole chain, and the mesh of the operator it returns is the one that is
// digested.
struct DigestCase {
  const char* name;
  Builder build;
};

// The counts are stored without clamping, so that a case can pass values such as 0 and 100 and pin
// what the operator makes of them.
GridMesh& grid(Chain& c, int32_t nx, int32_t nz, float sx = 1, float sz = 1) {
  return c.add<GridMesh>({}, [&](GridMesh& g) {
    setInts(g, 0, {nx, nz});
    setFloats(g, 1, {sx, sz});
  });
}

// The default arguments are written into the parameters, so "sphere default" pins these three
// numbers and would not notice a change of the operator's own defaults.
SphereMesh& sphere(Chain& c, int32_t a = 8, int32_t b = 4, float r = 0.5f) {
  return c.add<SphereMesh>({}, [&](SphereMesh& s) {
    setInts(s, 0, {a, b});
    setFloats(s, 1, {r});
  });
}

// The cases fill this by position: {3, 7, 1, 1, 3, 1} is 3 rings, 7 sides, sweep 1, top scale 1,
// caps 3 and close 1. Reordering the fields would silently change what the cases build.
struct CylinderShape {
  int32_t rings = 4, sides = 8;
  float sweep = 1, topScale = 1;
  uint8_t caps = 0, close = 1;
};

// Stores parameters 2 to 7. Parameters 0 and 1 keep the operator's defaults.
CylinderMesh& cylinder(Chain& c, const CylinderShape& s) {
  return c.add<CylinderMesh>({}, [&](CylinderMesh& op) {
    setInts(op, 2, {s.rings});
    setInts(op, 3, {s.sides});
    setFloats(op, 4, {s.sweep});
    setFloats(op, 5, {s.topScale});
    setByte(op, 6, s.caps);
    setByte(op, 7, s.close);
  });
}

// The placement of a selection box, in the order translation, rotation, scale. Rotations are in
// turns, as for the transform operator.
struct Box {
  Vector3 translation, rotation, scale{1, 1, 1};
};

// Element 0 stands for vertices, 1 for edges and 2 for faces, the same numbering as in remove.
// Parameter 3 is not stored and stays at its default.
SelectMesh& select(Chain& c, Operator& in, int32_t element, int32_t operation, int32_t group, const Box& box) {
  return c.add<SelectMesh>({&in}, [&](SelectMesh& s) {
    setInts(s, 0, {element});
    setInts(s, 1, {operation});
    setInts(s, 2, {group});
    setFloats(s, 4, {box.translation.x, box.translation.y, box.translation.z});
    setFloats(s, 5, {box.rotation.x, box.rotation.y, box.rotation.z});
    setFloats(s, 6, {box.scale.x, box.scale.y, box.scale.z});
  });
}

// Order 0 translates after scaling and rotating, 1 translates first. Mode 0 moves all vertices, 1
// the selected and 2 the unselected ones; the group goes with the selection.
TransformMesh& transform(Chain& c, Operator& in, Vector3 t, Vector3 r, Vector3 s, uint8_t order = 0,
                         int32_t mode = 0, int32_t group = 0) {
  return c.add<TransformMesh>({&in}, [&](TransformMesh& op) {
    setFloats(op, 0, {t.x, t.y, t.z});
    setFloats(op, 1, {r.x, r.y, r.z});
    setFloats(op, 2, {s.x, s.y, s.z});
    setByte(op, 3, order);
    setInts(op, 4, {mode});
    setInts(op, 5, {group});
  });
}

// The count is the number of copies besides the input, and copy k gets the transform k times, so 5
// copies at an x scale of 1.1 end at 1.1 to the fifth, about 1.61.
CloneMesh& clone(Chain& c, Operator& in, Vector3 t, Vector3 r, Vector3 s, int32_t copies) {
  return c.add<CloneMesh>({&in}, [&](CloneMesh& op) {
    setFloats(op, 0, {t.x, t.y, t.z});
    setFloats(op, 1, {r.x, r.y, r.z});
    setFloats(op, 2, {s.x, s.y, s.z});
    setInts(op, 3, {copies});
  });
}

// The modes run from 0 to 4: spherical, hyperbolic, cylindrical, planar and box. The default
// arguments let a case name just the mode. Parameter 0 is not stored.
UvMapMesh& uvMap(Chain& c, Operator& in, int32_t mode, Vector3 reference = {0, 0, 1}, Vector3 pole = {0, 1, 0},
                 Vector3 centre = {}, Vector2 scale = {1, 1}) {
  return c.add<UvMapMesh>({&in}, [&](UvMapMesh& op) {
    setInts(op, 1, {mode});
    setFloats(op, 2, {reference.x, reference.y, reference.z});
    setFloats(op, 3, {pole.x, pole.y, pole.z});
    setFloats(op, 4, {centre.x, centre.y, centre.z});
    setFloats(op, 5, {scale.x, scale.y});
  });
}

// Mode 0 adds the random offset as it is and mode 1 scales it by the normal. The operator seeds
// the generator from its own parameter on each run, so a digest does not depend on which cases ran
// before.
JitterMesh& jitter(Chain& c, Operator& in, Vector3 amount, int32_t seed, int32_t mode) {
  return c.add<JitterMesh>({&in}, [&](JitterMesh& op) {
    setFloats(op, 0, {amount.x, amount.y, amount.z});
    setInts(op, 1, {seed});
    setInts(op, 2, {mode});
  });
}

// The segment runs from a to b, and p0 to p3 are the control points of the curve in the segment's
// frame, with z along it. The defaults are almost a straight line: half way along, the curve is at
// 0.499625 and not 0.5. Cases change just the fields they are about.
struct BendShape {
  Vector3 up{0, 0, 1};
  uint8_t straight = 0;
  Vector3 a{0, 0, 0}, b{0, 1, 0};
  Vector3 p0{0, 0, 0}, p1{0, 0, 0.333f}, p2{0, 0, 0.666f}, p3{0, 0, 1};
};

// Parameters 0, 3 and 6 are skipped on purpose in the numbering here; they keep the operator's
// defaults.
BendMesh& bend(Chain& c, Operator& in, const BendShape& s) {
  return c.add<BendMesh>({&in}, [&](BendMesh& op) {
    setFloats(op, 1, {s.up.x, s.up.y, s.up.z});
    setByte(op, 2, s.straight);
    setFloats(op, 4, {s.a.x, s.a.y, s.a.z});
    setFloats(op, 5, {s.b.x, s.b.y, s.b.z});
    setFloats(op, 7, {s.p0.x, s.p0.y, s.p0.z});
    setFloats(op, 8, {s.p1.x, s.p1.y, s.p1.z});
    setFloats(op, 9, {s.p2.x, s.p2.y, s.p2.z});
    setFloats(op, 10, {s.p3.x, s.p3.y, s.p3.z});
  });
}

// The count excludes the input, so 3 copies stand a quarter turn apart. The rotation r is added on
// top of that and builds up from copy to copy.
RadialCloneMesh& radial(Chain& c, Operator& in, float d, int32_t copies, Vector3 r) {
  return c.add<RadialCloneMesh>({&in}, [&](RadialCloneMesh& op) {
    setFloats(op, 0, {d});
    setInts(op, 1, {copies});
    setFloats(op, 2, {r.x, r.y, r.z});
  });
}

// Deletes the selected elements of one kind that carry the given group, so a select with the same
// element and group normally comes before it.
DeleteMesh& remove(Chain& c, Operator& in, int32_t element, int32_t group) {
  return c.add<DeleteMesh>({&in}, [&](DeleteMesh& op) {
    setInts(op, 0, {element});
    setInts(op, 1, {group});
  });
}

// Hand-made faces: a pentagon, a concave hexagon, a self-crossing bow-tie
// and a quad sharing an edge with the pentagon, plus two isolated vertices
// and two loose edges.
test::TestMeshSource& polygons(Chain& c) {
  return c.add<test::TestMeshSource>({}, [](test::TestMeshSource& s) {
    s.builder = [](Mesh& m) {
      // The position in this list is the vertex index used below: pentagon 0 to 4, hexagon 5 to
      // 10, bow-tie 11 to 14, quad 15 and 16, loose 17 to 20. Inserting a point shifts all that
      // follow.
      const std::vector<Vector3> points = {
          {0, 0, 0},  {1, 0, 0},     {1.3f, 0.8f, 0}, {0.5f, 1.4f, 0}, {-0.3f, 0.8f, 0},            // pentagon
          {3, 0, 0},  {5, 0, 0},     {5, 2, 0},       {4, 0.7f, 0},    {3, 2, 0},       {3.5f, 1, 0},  // hexagon
          {6, 0, 1},  {7, 1, 1},     {7, 0, 1},       {6, 1, 1},                                     // bow-tie
          {1, -1, 0}, {0, -1, 0},                                                                    // quad
          {9, 9, 9},  {-9, -9, -9},  {2, 2, 2},       {2, 3, 2},                                     // loose
      };
      // The UVs differ from vertex to vertex, (0, 1) for the first and about (2, 0) for the last,
      // so vertices that get mixed up do not go unnoticed.
      for (uint32_t i = 0; i < points.size(); ++i)
        m.addVertex(point4(points[i]), Vector2{0.1f * float(i), 1.0f - 0.05f * float(i)});
      const uint32_t pentagon[] = {0, 1, 2, 3, 4}, hexagon[] = {5, 6, 7, 8, 9, 10}, bowTie[] = {11, 12, 13, 14};
      // Only the hexagon gets corner UVs of its own, and they differ from those of its vertices:
      // vertex 8 has (0.8, 0.6), its corner (0.5, 0.3).
      const Vector2 hexUvs[] = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.3f}, {0, 1}, {0.2f, 0.5f}};
      m.addFaceByIndex(pentagon, nullptr, 5);
      m.addFaceByIndex(hexagon, hexUvs, 6);
      m.addFaceByIndex(bowTie, nullptr, 4);
      // The pentagon runs along the shared edge from 0 to 1 and the quad from 1 to 0. Opposite
      // directions are what two neighbouring faces with the same winding need.
      m.addQuad(16, 15, 1, 0);
      // Edges without a face. The first joins two otherwise unused vertices, the second ties one
      // of them to corner 3 of the pentagon. Vertices 17 and 18 stay without any edge.
      m.findOrAddEdge(19, 20);
      m.findOrAddEdge(20, 3);
      // Face 1 is the hexagon, the second one added. Its flag and group give later operators and
      // copies some state to carry that is not geometry.
      m.faces[1]->selected = 1;
      m.faces[1]->group = 4;
      m.setVertexColour(2, Color{1, 2, 3, 4});
      // Comes last because the normals are worked out from the faces added above.
      m.computeNormals();
    };
  });
}

// The cases in the order in which they run and are printed. A new one also needs a row in
// expectedDigests, or the digest test fails for it.
const std::vector<DigestCase>& digestCases() {
  // The lambdas spell out their return type because a deduced one would be a value, a copy of the
  // operator, where Builder needs a reference to the one in the chain.
  static const std::vector<DigestCase> cases = {
      {"grid default", [](Chain& c) -> MeshOperator& { return grid(c, 1, 1); }},
      {"grid 3x2", [](Chain& c) -> MeshOperator& { return grid(c, 3, 2, 2, 1.5f); }},
      {"grid 64x64", [](Chain& c) -> MeshOperator& { return grid(c, 64, 64, 5, 3); }},
      {"grid counts as stored", [](Chain& c) -> MeshOperator& { return grid(c, 0, 100, 1, 2); }},
      {"cylinder default", [](Chain& c) -> MeshOperator& { return cylinder(c, {}); }},
      {"cylinder caps", [](Chain& c) -> MeshOperator& { return cylinder(c, {3, 7, 1, 1, 3, 1}); }},
      {"cylinder half closed", [](Chain& c) -> MeshOperator& { return cylinder(c, {4, 8, 0.5f, 1, 0, 1}); }},
      {"cylinder partial open capped", [](Chain& c) -> MeshOperator& { return cylinder(c, {2, 9, 0.6f, 0.5f, 1, 0}); }},
      {"cylinder closed cone", [](Chain& c) -> MeshOperator& { return cylinder(c, {1, 3, 0.3f, 0.000001f, 3, 1}); }},
      {"sphere default", [](Chain& c) -> MeshOperator& { return sphere(c); }},
      {"sphere 3x3", [](Chain& c) -> MeshOperator& { return sphere(c, 3, 3); }},
      {"sphere 17x9", [](Chain& c) -> MeshOperator& { return sphere(c, 17, 9, 2); }},
      {"transform", [](Chain& c) -> MeshOperator& {
         // The scale differs per axis, so the normals need the inverse transpose and do not just
         // follow the rotation.
         return transform(c, sphere(c), {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {1, 2, 0.5f});
       }},
      {"transform translate first", [](Chain& c) -> MeshOperator& {
         return transform(c, cylinder(c, {}), {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {1, 2, 0.5f}, 1);
       }},
      {"transform flattening", [](Chain& c) -> MeshOperator& {
         // The y scale of 0 makes the matrix singular, which pins what happens to normals that
         // have no inverse to go through.
         return transform(c, sphere(c), {0, 1, 0}, {0, 0.1f, 0}, {1, 0, 1});
       }},
      {"transform selected group", [](Chain& c) -> MeshOperator& {
         // The selection writes group 3 and the transform asks for mode 1 with group 3, so the two
         // numbers have to be changed together.
         auto& s = select(c, sphere(c, 10, 6), 0, 0, 3, {{0.2f, 0, 0}, {}, {0.6f, 0.6f, 0.6f}});
         return transform(c, s, {0, 1, 0}, {0, 0.25f, 0}, {1, 1, 1}, 0, 1, 3);
       }},
      {"transform unselected", [](Chain& c) -> MeshOperator& {
         auto& s = select(c, sphere(c, 10, 6), 0, 0, 3, {{0.2f, 0, 0}, {}, {0.6f, 0.6f, 0.6f}});
         return transform(c, s, {0, 1, 0}, {0, 0, 0}, {2, 1, 1}, 0, 2, 0);
       }},
      {"merge", [](Chain& c) -> MeshOperator& {
         // A braced list is evaluated from left to right, so the operators are always created in
         // this order. The grid is passed again as the fourth input and must appear twice in the
         // result.
         Operator* in[] = {&grid(c, 2, 3), &sphere(c), &cylinder(c, {2, 5, 1, 1, 3, 1})};
         return c.add<MergeMesh>({in[0], in[1], in[2], in[0]});
       }},
      {"uv transform", [](Chain& c) -> MeshOperator& {
         return c.add<UvTransformMesh>({&grid(c, 4, 4)}, [](UvTransformMesh& op) {
           setFloats(op, 0, {2, -1});
           setFloats(op, 1, {0.5f, 0.25f});
         });
       }},
      {"uv transform selected", [](Chain& c) -> MeshOperator& {
         auto& s = select(c, sphere(c), 2, 0, 1, {{0, 0.3f, 0}, {}, {2, 0.5f, 2}});
         return c.add<UvTransformMesh>({&s}, [](UvTransformMesh& op) {
           setFloats(op, 0, {3, 0.5f});
           setFloats(op, 1, {-1, 2});
           setInts(op, 2, {1});
         });
       }},
      {"material", [](Chain& c) -> MeshOperator& {
         c.material(0);
         auto& g = grid(c, 2, 2);
         return c.add<MaterialMesh>({&g, c.inputs[0]});
       }},
      {"material selected group", [](Chain& c) -> MeshOperator& {
         c.material(0);
         c.material(0);
         // The materials are used in the reverse of their creation order: the second covers the
         // whole sphere, then the first goes onto the selected faces of group 5. Mixing up the two
         // changes the digest.
         auto& first = c.add<MaterialMesh>({&sphere(c, 6, 5), c.inputs[1]});
         auto& s = select(c, first, 2, 0, 5, {{0, -0.3f, 0}, {}, {2, 0.6f, 2}});
         return c.add<MaterialMesh>({&s, c.inputs[0]}, [](MaterialMesh& op) {
           setInts(op, 0, {1});
           setInts(op, 1, {5});
         });
       }},
      {"material lines keep polygons", [](Chain& c) -> MeshOperator& {
         // Geometry mode 1, where the other material cases have 0. The UV mapping after it makes a
         // further operator work on the faces that the material step leaves behind.
         c.material(1);
         auto& s = select(c, grid(c, 3, 3), 2, 0, 0, {{0.25f, 0, 0}, {}, {0.6f, 1, 2}});
         auto& m = c.add<MaterialMesh>({&s, c.inputs[0]}, [](MaterialMesh& op) { setInts(op, 0, {1}); });
         return uvMap(c, m, 3);
       }},
      {"select vertices", [](Chain& c) -> MeshOperator& {
         // Four steps pass through operations 0, 1, 3 and 2, each writing a group of its own. The
         // third uses the box of the first again, so operation 3 meets vertices that the earlier
         // steps have already touched.
         auto& a = select(c, sphere(c, 8, 6), 0, 0, 2, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         auto& b = select(c, a, 0, 1, 4, {{0.3f, 0, 0}, {}, {0.5f, 2, 2}});
         auto& t = select(c, b, 0, 3, 6, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         return select(c, t, 0, 2, 7, {{0, -0.4f, 0}, {}, {2, 0.3f, 2}});
       }},
      {"select edges", [](Chain& c) -> MeshOperator& {
         // The same four boxes, operations and groups as for vertices, now on edges, so the two
         // cases differ only in the element.
         auto& a = select(c, sphere(c, 8, 6), 1, 0, 2, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         auto& b = select(c, a, 1, 1, 4, {{0.3f, 0, 0}, {}, {0.5f, 2, 2}});
         auto& t = select(c, b, 1, 3, 6, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         return select(c, t, 1, 2, 7, {{0, -0.4f, 0}, {}, {2, 0.3f, 2}});
       }},
      {"select faces", [](Chain& c) -> MeshOperator& {
         auto& a = select(c, sphere(c, 8, 6), 2, 0, 2, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         auto& b = select(c, a, 2, 1, 4, {{0.3f, 0, 0}, {}, {0.5f, 2, 2}});
         auto& t = select(c, b, 2, 3, 6, {{0, 0.2f, 0}, {0, 0.1f, 0}, {1, 0.5f, 1}});
         return select(c, t, 2, 2, 7, {{0, -0.4f, 0}, {}, {2, 0.3f, 2}});
       }},
      {"select undefined", [](Chain& c) -> MeshOperator& {
         // A valid face selection comes first, so there is state to lose. Then element 3 and
         // operation 4 go in, both beyond the values used elsewhere, the latter with a box that
         // has no width in x.
         auto& a = select(c, grid(c, 2, 2), 2, 0, 1, {{}, {}, {2, 2, 2}});
         auto& b = select(c, a, 3, 0, 1, {{}, {}, {2, 2, 2}});
         return select(c, b, 0, 4, 1, {{}, {}, {0, 2, 2}});
       }},
      {"delete faces", [](Chain& c) -> MeshOperator& {
         auto& s = select(c, grid(c, 4, 4), 2, 0, 0, {{0.1f, 0, 0.1f}, {}, {0.55f, 1, 0.55f}});
         return remove(c, s, 2, 0);
       }},
      {"delete faces by group", [](Chain& c) -> MeshOperator& {
         auto& a = select(c, sphere(c, 8, 6), 2, 0, 2, {{0, 0.3f, 0}, {}, {2, 0.5f, 2}});
         // The upper and lower parts get groups 2 and 3, and only group 3 is named in the delete,
         // so a selected face of the other group has to survive.
         auto& b = select(c, a, 2, 1, 3, {{0, -0.3f, 0}, {}, {2, 0.5f, 2}});
         return remove(c, b, 2, 3);
       }},
      {"delete edges", [](Chain& c) -> MeshOperator& {
         // The box is centred on (2, 2.5, 2), the middle of the loose edge from (2, 2, 2) to (2,
         // 3, 2) and well away from the faces. This pins the removal of an edge that no face uses.
         auto& s = select(c, polygons(c), 1, 0, 0, {{2, 2.5f, 2}, {}, {1, 2, 1}});
         return remove(c, s, 1, 0);
       }},
      {"delete vertices", [](Chain& c) -> MeshOperator& {
         // A box scaled by 30 around the origin takes in all the points, whose coordinates stay
         // within 9 of it, so the isolated vertices are removed along with the rest.
         auto& s = select(c, polygons(c), 0, 0, 0, {{0, 0, 0}, {}, {30, 30, 30}});
         return remove(c, s, 0, 0);
       }},
      {"clone default", [](Chain& c) -> MeshOperator& {
         return c.add<CloneMesh>({&sphere(c)});
       }},
      {"clone transformed", [](Chain& c) -> MeshOperator& {
         return clone(c, grid(c, 2, 3), {1, 0, 0}, {0, 0.1f, 0}, {1.1f, 1, 0.9f}, 5);
       }},
      {"clone with holes and loose parts", [](Chain& c) -> MeshOperator& {
         auto& s = select(c, grid(c, 4, 4), 2, 0, 0, {{0.1f, 0, 0.1f}, {}, {0.55f, 1, 0.55f}});
         auto& d = remove(c, s, 2, 0);
         // The merged mesh has a hole from the deleted faces as well as isolated vertices and
         // loose edges. Its structure is therefore more than its faces alone would make, and the
         // clone has to carry that over.
         auto& m = c.add<MergeMesh>({&d, &polygons(c)});
         return clone(c, m, {0, 0, 2}, {0.05f, 0, 0}, {1, 1, 1}, 3);
       }},
      {"invert", [](Chain& c) -> MeshOperator& { return c.add<InvertMesh>({&sphere(c, 9, 5)}); }},
      {"invert twice", [](Chain& c) -> MeshOperator& {
         return c.add<InvertMesh>({&c.add<InvertMesh>({&cylinder(c, {2, 6, 1, 0.5f, 3, 1})})});
       }},
      {"jitter free", [](Chain& c) -> MeshOperator& { return jitter(c, sphere(c), {0.1f, 0.2f, 0.3f}, 7, 0); }},
      {"jitter along normals", [](Chain& c) -> MeshOperator& { return jitter(c, sphere(c), {1, 1, 1}, 0, 1); }},
      {"jitter undefined mode", [](Chain& c) -> MeshOperator& { return jitter(c, grid(c, 3, 3), {0, 0, 0}, 9, 5); }},
      {"bend default", [](Chain& c) -> MeshOperator& {
         // The grid lies flat, so a quarter turn about x stands it upright and the lift of 0.5
         // puts it at y = 0 to 1, exactly along the default segment.
         return bend(c, transform(c, grid(c, 8, 8), {0, 0.5f, 0}, {0.25f, 0, 0}, {1, 1, 1}), {});
       }},
      {"bend curve", [](Chain& c) -> MeshOperator& {
         BendShape s;
         // The control points are those of a quarter arc; only the up vector differs from the
         // default, which turns the frame in which the arc lies.
         s.up = {1, 0, 0};
         s.p1 = {0, 0, 0.5f};
         s.p2 = {-0.5f, 0, 1};
         s.p3 = {-1, 0, 1};
         return bend(c, cylinder(c, {6, 8, 1, 1, 3, 1}), s);
       }},
      {"bend straight", [](Chain& c) -> MeshOperator& {
         BendShape s;
         s.straight = 1;
         // The segment is 2 long, and the straight flag matters just for vertices beyond its end.
         s.b = {0, 2, 0};
         s.p2 = {0.5f, 0, 0.7f};
         return bend(c, cylinder(c, {6, 8, 1, 1, 0, 1}), s);
       }},
      {"bend zero segment", [](Chain& c) -> MeshOperator& {
         BendShape s;
         // a and b coincide, the case in which positions are passed through as they are.
         s.b = {0, 0, 0};
         return bend(c, sphere(c), s);
       }},
      {"radial default", [](Chain& c) -> MeshOperator& { return c.add<RadialCloneMesh>({&sphere(c)}); }},
      {"radial three", [](Chain& c) -> MeshOperator& {
         // Besides the quarter turn per copy, an eighth of a turn about y and a twentieth about z
         // build up, so the copies leave the common plane.
         return radial(c, grid(c, 2, 2), 1, 3, {0, 0.125f, 0.05f});
       }},
      {"uv spherical", [](Chain& c) -> MeshOperator& {
         return uvMap(c, cylinder(c, {3, 7, 1, 1, 3, 1}), 0, {0, 0, 1}, {0, 1, 0}, {0.1f, 0.2f, 0}, {2, 3});
       }},
      {"uv hyperbolic", [](Chain& c) -> MeshOperator& {
         return uvMap(c, sphere(c, 9, 7), 1, {1, 0, 0}, {0, 0, 1}, {}, {1, 2});
       }},
      {"uv cylindrical", [](Chain& c) -> MeshOperator& {
         // A sweep of 0.7 leaves the cylinder open around the pole, and the shifted centre keeps
         // the mapping from being symmetrical.
         return uvMap(c, cylinder(c, {3, 7, 0.7f, 1, 3, 1}), 2, {0, 0, 1}, {0, 1, 0}, {0, 0.1f, 0}, {2, 0.5f});
       }},
      {"uv planar", [](Chain& c) -> MeshOperator& {
         return uvMap(c, grid(c, 3, 3), 3, {0, 0, 1}, {0, 1, 0}, {0.5f, 0, 0}, {1.5f, 1});
       }},
      {"uv box", [](Chain& c) -> MeshOperator& {
         return uvMap(c, cylinder(c, {2, 5, 1, 1, 3, 1}), 4, {0, 0, 1}, {0, 1, 0}, {}, {1, 1});
       }},
      {"uv undefined mode", [](Chain& c) -> MeshOperator& { return uvMap(c, grid(c, 2, 2), 7); }},
      {"uv of polygons", [](Chain& c) -> MeshOperator& { return uvMap(c, polygons(c), 3); }},
      {"point on grid", [](Chain& c) -> MeshOperator& {
         return c.add<PointMesh>({&grid(c, 2, 1)}, [](PointMesh& op) {
           setFloats(op, 0, {0.2f, 0.4f, 0.6f});
           setFloats(op, 1, {2});
           setFloats(op, 2, {0.5f});
           setFloats(op, 3, {0.3f});
         });
       }},
      {"point alone", [](Chain& c) -> MeshOperator& { return c.add<PointMesh>(); }},
      {"text", [](Chain& c) -> MeshOperator& {
         return c.add<TextMesh>({}, [](TextMesh& op) {
           op.parameter(0)->setText("Times New Roman");
           op.parameter(1)->setText("Ag%8");
           // All four characters enclose at least one hole, so the mesh has to deal with inner
           // outlines as well as outer ones.
           setFloats(op, 2, {1.5f});
           setFloats(op, 3, {0.4f});
         });
       }},
      {"text opaque background", [](Chain& c) -> MeshOperator& {
         return c.add<TextMesh>({}, [](TextMesh& op) {
           op.parameter(0)->setText("Times New Roman");
           op.parameter(1)->setText("o");
           setByte(op, 4, 1);
         });
       }},
      {"fluid", [](Chain& c) -> MeshOperator& {
         // The fluid operator takes its input from a point operator, which in turn has the sphere
         // as input.
         auto& point = c.add<PointMesh>({&sphere(c)});
         return c.add<FluidMesh>({&point}, [](FluidMesh& op) { setFloats(op, 0, {0.05f}); });
       }},
      {"animated chain", [](Chain& c) -> MeshOperator& {
         BendShape s;
         s.p2 = {0.3f, 0, 0.666f};
         auto& b = bend(c, grid(c, 16, 16), s);
         // The seed is fixed, so the random offsets are the same on each run and the 16 copies
         // made below are comparable bit for bit.
         auto& j = jitter(c, b, {0.01f, 0.02f, 0.01f}, 3, 0);
         auto& t = transform(c, j, {0, 0.1f, 0}, {0, 0.05f, 0}, {1, 1, 1});
         return clone(c, t, {0.2f, 0, 0}, {0, 0.01f, 0}, {1, 1, 1}, 16);
       }},
  };
  return cases;
}

// Values computed by the code as it stood when this table was made.
const std::vector<std::pair<std::string, uint64_t>>& expectedDigests() {
  // The keys are std::string, so comparing one with a case name compares the text and not two
  // pointers. Rows are found by name, so their order does not matter.
  static const std::vector<std::pair<std::string, uint64_t>> table = {
      {"grid default", 0x8efabc37848ea092ull},
      {"grid 3x2", 0xa77cd57767842b1bull},
      {"grid 64x64", 0x95ecc0b7de554923ull},
      {"grid counts as stored", 0xb0ef28690f10f226ull},
      {"cylinder default", 0x9146fe2be4d00cafull},
      {"cylinder caps", 0xb223c4a3e49e9734ull},
      {"cylinder half closed", 0xe3dff7a3e5cf78e6ull},
      {"cylinder partial open capped", 0x92a57befa205b068ull},
      {"cylinder closed cone", 0x5fd9d43b35db1886ull},
      {"sphere default", 0xe3e594a3bdc7d568ull},
      {"sphere 3x3", 0x1cb2a17f967dcb71ull},
      {"sphere 17x9", 0xc9e3280174e86f16ull},
      {"transform", 0xc8d4d8236e611b53ull},
      {"transform translate first", 0x3b7acb4881fc9d97ull},
      {"transform flattening", 0xdbfc8d984b5f9c88ull},
      {"transform selected group", 0x49e012fa731f4f5full},
      {"transform unselected", 0xc39792d5c34c3b4eull},
      {"merge", 0x6ea2d2f33c126b4dull},
      {"uv transform", 0xa3d119ffb82477f9ull},
      {"uv transform selected", 0x3897b59c5aee57e4ull},
      {"material", 0x615e3a7a03c560e0ull},
      {"material selected group", 0x5d5916d105c385fdull},
      {"material lines keep polygons", 0x0cea4198cdbb252full},
      {"select vertices", 0x0feb50de039e16d2ull},
      {"select edges", 0xae9e0cd7da3cc3f8ull},
      {"select faces", 0xe2ebdc9e11dbe749ull},
      {"select undefined", 0x14b999964829e378ull},
      {"delete faces", 0xc6482a05f5e4d317ull},
      {"delete faces by group", 0xca2a99aaf8939368ull},
      {"delete edges", 0xa66735e5cf7acd4eull},
      {"delete vertices", 0x677c924cc167c888ull},
      {"clone default", 0xd0456a81f858ab11ull},
      {"clone transformed", 0x15b3f7203ac5da5eull},
      {"clone with holes and loose parts", 0x88bd63276d485a5eull},
      {"invert", 0x14b6bb3f0ee90598ull},
      {"invert twice", 0xbfa5e0d034c83f2bull},
      {"jitter free", 0x56edf72add89d872ull},
      {"jitter along normals", 0x6b5b37914382a3f0ull},
      {"jitter undefined mode", 0x9adfb1606d03ec7aull},
      {"bend default", 0xada4619d28a0108dull},
      {"bend curve", 0x68159cb1d2212bbbull},
      {"bend straight", 0xc007ea8882d83608ull},
      {"bend zero segment", 0x0487ecb2cd412b31ull},
      {"radial default", 0x225ab9ce1de19773ull},
      {"radial three", 0x2491425afdc4d360ull},
      {"uv spherical", 0x149240b90284f29eull},
      {"uv hyperbolic", 0x63c27b74422a5fbaull},
      {"uv cylindrical", 0x790e71de57fd45c2ull},
      {"uv planar", 0x1f207d3d88d4798full},
      {"uv box", 0x9d5586cdf3de8773ull},
      {"uv undefined mode", 0x546a4fd6a011e1d9ull},
      {"uv of polygons", 0x460627301468d4eeull},
      {"point on grid", 0xdaec0d29a8112260ull},
      {"point alone", 0xdf529e0dbfa86115ull},
      {"text", 0xde422ebdadaec310ull},
      {"text opaque background", 0x29df27f5bdb96e50ull},
      {"fluid", 0x27e405b74e7ad2f0ull},
      {"animated chain", 0x8dbf614db5e54780ull},
  };
  return table;
}

TEST(MeshDigest, EveryOperatorKeepsItsResult) {
  // Only the presence of the variable counts. Setting it to 0 or to nothing also prints and skips
  // the comparison.
  const bool printing = std::getenv("VALCOR_PRINT_DIGESTS") != nullptr;
  for (const DigestCase& c : digestCases()) {
    // A new chain for each case, so that the material list starts empty and c.inputs[0] is that
    // case's own first material. It must outlive the use of op, which is a reference into it.
    Chain chain;
    const MeshOperator& op = c.build(chain);
    const uint64_t digest = test::meshDigest(op.mesh, chain.materials);
    if (printing) {
      // Prints a row just as the table has it, ready to paste. The width of 16 keeps leading
      // zeros, as in 0x0487ecb2cd412b31, and PRIx64 fits uint64_t on all platforms.
      std::printf("      {\"%s\", 0x%016" PRIx64 "ull},\n", c.name, digest);
      continue;
    }
    bool found = false;
    for (const auto& [name, expected] : expectedDigests())
      if (name == c.name) {
        found = true;
        EXPECT_EQ(digest, expected) << c.name;
      }
    // Without this check a case that has no row, or a misspelled name, would pass without being
    // compared at all.
    EXPECT_TRUE(found) << "no digest recorded for " << c.name;
  }
}

// A copy is made from the arrays when the source's structure is what its
// faces make; it must be the mesh that adding the faces one by one gives,
// into an empty mesh and after other elements.
TEST(MeshDigest, ArrayCopiesEqualFaceByFaceCopies) {
  for (const DigestCase& c : digestCases()) {
    Chain chain;
    // The copies are compared with each other and not with the table, so this test still holds
    // after the recorded digests are deliberately changed.
    const Mesh& result = c.build(chain).mesh;
    Mesh copy;
    copy.append(result);
    // Room given first: the arrays are copied, never shared.
    Mesh copied;
    // Reserving even one element gives the mesh storage of its own before the append. Both ways of
    // filling an empty mesh must give the same digest.
    copied.reserve(1, 1);
    copied.append(result);
    EXPECT_EQ(test::meshDigest(copy, chain.materials), test::meshDigest(copied, chain.materials)) << c.name;
    Mesh fromArrays, byFaces;
    // The first round appends into an empty mesh. In the second, the indices of the incoming
    // elements have to be moved up by the number already there, which is where the two methods
    // could drift apart.
    for (int round = 0; round < 2; ++round) {
      fromArrays.append(copy);
      byFaces.appendByFaces(copy);
    }
    // Equal digests would not show a fault that both meshes share, so the structure of the array
    // copy is also checked by itself.
    EXPECT_TRUE(test::isSound(fromArrays)) << c.name;
    EXPECT_EQ(test::meshDigest(fromArrays, chain.materials), test::meshDigest(byFaces, chain.materials)) << c.name;
  }
}

TEST(MeshDigest, TellsMeshesApart) {
  // One bit of one value, or the order of two faces, changes the digest.
  Chain a, b, c;
  Mesh& first = grid(a, 2, 1).mesh;
  Mesh& second = grid(b, 2, 1).mesh;
  Mesh& third = grid(c, 2, 1).mesh;
  // Two separate builds with the same parameters must agree. Otherwise the inequalities below
  // would hold for any pair of meshes and prove nothing.
  EXPECT_EQ(test::meshDigest(first), test::meshDigest(second));
  // Moves x to the next float towards 2, the smallest possible step; from 0.5 that would be about
  // 0.50000006. The other coordinate is written back unchanged.
  second.setVertexUv(1, Vector2{std::nextafter(second.vertexUv(1).x, 2.0f), second.vertexUv(1).y});
  EXPECT_NE(test::meshDigest(first), test::meshDigest(second));
  // Exchanges the contents of the two faces and not the pointers to them. The first mesh is left
  // alone throughout, so it serves as the reference for both changes.
  std::swap(*third.faces[0], *third.faces[1]);
  std::swap(third.halfEdges[0]->face, third.halfEdges[2]->face);
  EXPECT_NE(test::meshDigest(first), test::meshDigest(third));
}

}  // namespace
}  // namespace valcor
