// Mesh building, copying, triangulation and normals side by side with
// OpenMesh on the same 256 x 256-quad grid, the memory each holds for that
// grid, CloneMesh of a 64-segment sphere into 255 copies, and an animated
// operator chain re-evaluated per frame.
//
// The pairs run interleaved (random interleaving over several repetitions);
// each ratio is the median over the repetitions of ours / OpenMesh's. A
// second OpenMesh mesh carrying the attributes every one of our meshes has
// (vertex normals, texture coordinates, colours and selection, face normals
// and selection, corner texture coordinates) is measured for reference.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_report.h"
#include "mesh/mesh.h"
#include "mesh/mesh_operators.h"

namespace {

using namespace valcor;

using PeerMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

constexpr int GridQuads = 256;
constexpr int GridRow = GridQuads + 1;

// The same vertex layout and quad order as the grid operator.
Vector3 gridPoint(int r, int c) {
  return {-0.5f + float(c) / GridQuads, 0.0f, 0.5f - float(r) / GridQuads};
}

// With withUvs (as the grid operator makes it), every vertex has a texture
// coordinate; without, the grid holds what the peer's plain mesh holds.
void buildOurs(Mesh& m, bool withUvs = true) {
  m.reserve(GridRow * GridRow, GridQuads * GridQuads);
  for (int r = 0; r < GridRow; ++r)
    for (int c = 0; c < GridRow; ++c)
      m.addVertex(point4(gridPoint(r, c)), withUvs ? Vector2{float(c), float(r)} : Vector2{});
  for (int r = 0; r < GridQuads; ++r)
    for (int c = 0; c < GridQuads; ++c)
      m.addQuad(uint32_t((r + 1) * GridRow + c), uint32_t(r * GridRow + c), uint32_t(r * GridRow + c + 1),
                uint32_t((r + 1) * GridRow + c + 1));
}

// With withAttributes, the peer carries what every one of our meshes carries.
void buildPeer(PeerMesh& m, bool withAttributes = false) {
  if (withAttributes) {
    m.request_vertex_normals();
    m.request_vertex_texcoords2D();
    m.request_vertex_colors();
    m.request_vertex_status();
    m.request_edge_status();
    m.request_face_normals();
    m.request_face_status();
    m.request_halfedge_texcoords2D();
  }
  m.reserve(GridRow * GridRow, 2 * GridQuads * GridRow, GridQuads * GridQuads);
  std::vector<PeerMesh::VertexHandle> v;
  v.reserve(GridRow * GridRow);
  for (int r = 0; r < GridRow; ++r)
    for (int c = 0; c < GridRow; ++c) {
      Vector3 p = gridPoint(r, c);
      v.push_back(m.add_vertex(PeerMesh::Point(p.x, p.y, p.z)));
    }
  for (int r = 0; r < GridQuads; ++r)
    for (int c = 0; c < GridQuads; ++c)
      m.add_face(v[size_t((r + 1) * GridRow + c)], v[size_t(r * GridRow + c)], v[size_t(r * GridRow + c + 1)],
                 v[size_t((r + 1) * GridRow + c + 1)]);
}

const Mesh& ourGrid() {
  static Mesh* grid = [] {
    Mesh* m = new Mesh();
    buildOurs(*m);
    return m;
  }();
  return *grid;
}

const PeerMesh& peerGrid(bool withAttributes = false) {
  static PeerMesh* plain = [] {
    PeerMesh* m = new PeerMesh();
    buildPeer(*m);
    return m;
  }();
  static PeerMesh* rich = [] {
    PeerMesh* m = new PeerMesh();
    buildPeer(*m, true);
    return m;
  }();
  return withAttributes ? *rich : *plain;
}

void Ours_BuildGrid(benchmark::State& state) {
  for (auto _ : state) {
    Mesh m;
    buildOurs(m);
    benchmark::DoNotOptimize(std::as_const(m).faces.data());
  }
}

void OpenMesh_BuildGrid(benchmark::State& state) {
  for (auto _ : state) {
    PeerMesh m;
    buildPeer(m);
    benchmark::DoNotOptimize(m.n_faces());
  }
}

// Ten copies, each into a new mesh.
void Ours_CopyGrid10(benchmark::State& state) {
  const Mesh& source = ourGrid();
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      Mesh copy;
      copy.append(source);
      benchmark::DoNotOptimize(std::as_const(copy).faces.data());
    }
}

void OpenMesh_CopyGrid10(benchmark::State& state) {
  const PeerMesh& source = peerGrid();
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      PeerMesh copy(source);
      benchmark::DoNotOptimize(copy.n_faces());
    }
}

void OpenMeshAttributes_CopyGrid10(benchmark::State& state) {
  const PeerMesh& source = peerGrid(true);
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      PeerMesh copy(source);
      benchmark::DoNotOptimize(copy.n_faces());
    }
}

// Ten copies into one mesh that keeps its storage, as an operator's mesh
// does from one execute to the next; `then` works on each copy.
template <typename Then>
void oursReused10(benchmark::State& state, Then then) {
  const Mesh& source = ourGrid();
  Mesh copy;
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      copy.clear();
      copy.append(source);
      then(copy);
      benchmark::DoNotOptimize(std::as_const(copy).faces.data());
    }
}

template <typename Then>
void peerReused10(benchmark::State& state, Then then) {
  const PeerMesh& source = peerGrid();
  PeerMesh copy;
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      copy = source;
      then(copy);
      benchmark::DoNotOptimize(copy.n_faces());
    }
}

void Ours_CopyGridReused10(benchmark::State& state) {
  oursReused10(state, [](Mesh&) {});
}

void OpenMesh_CopyGridReused10(benchmark::State& state) {
  peerReused10(state, [](PeerMesh&) {});
}

// A copy shares the source's arrays until it is written; this pair pays for
// what a deformer does after its copy: every vertex moved.
void Ours_CopyGridAndMove10(benchmark::State& state) {
  oursReused10(state, [](Mesh& copy) {
    for (Vector4* p : copy.positions) p->y += 0.25f;
  });
}

void OpenMesh_CopyGridAndMove10(benchmark::State& state) {
  peerReused10(state, [](PeerMesh& copy) {
    for (auto v : copy.vertices()) copy.point(v)[1] += 0.25f;
  });
}

void Ours_Triangulate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Mesh>();
    m->append(ourGrid());
    state.ResumeTiming();
    m->triangulate();
    benchmark::DoNotOptimize(std::as_const(*m).faces.data());
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}

void OpenMesh_Triangulate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<PeerMesh>(peerGrid());
    state.ResumeTiming();
    m->triangulate();
    benchmark::DoNotOptimize(m->n_faces());
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}

void Ours_VertexNormals(benchmark::State& state) {
  Mesh m;
  m.append(ourGrid());
  m.triangulate();
  for (auto _ : state) {
    m.computeNormals();
    benchmark::DoNotOptimize(m.vertexNormal(0));
  }
}

void OpenMesh_VertexNormals(benchmark::State& state) {
  PeerMesh m(peerGrid());
  m.triangulate();
  m.request_face_normals();
  m.request_vertex_normals();
  for (auto _ : state) {
    m.update_normals();
    benchmark::DoNotOptimize(m.normal(PeerMesh::VertexHandle(0)));
  }
}

// The operators persist across iterations, as in playback, where an animated
// clone re-executes every frame into the same mesh.
void Ours_CloneSphere255(benchmark::State& state) {
  static SphereMesh* sphere = [] {
    SphereMesh* s = new SphereMesh();
    s->parameter(0)->setInt(0, 64);
    s->parameter(0)->setInt(1, 64);
    s->executeNow(nullptr);
    return s;
  }();
  static CloneMesh* clone = [] {
    CloneMesh* c = new CloneMesh();
    c->inputs.append(sphere);
    c->parameter(0)->setFloat(0, 1.0f);
    c->parameter(3)->setInt(0, 255);
    return c;
  }();
  for (auto _ : state) {
    clone->executeNow(nullptr);
    benchmark::DoNotOptimize(std::as_const(clone->mesh).faces.data());
  }
  state.counters["faces"] = double(clone->mesh.faces.size());
}

// A 64 x 64 grid bent, jittered, transformed and cloned 16 times, with the
// bend animated: every frame re-executes the four operators after the grid,
// as playback does for the changed part of the graph.
void Ours_AnimatedChain(benchmark::State& state) {
  static std::vector<MeshOperator*> chain = [] {
    GridMesh* grid = new GridMesh();
    grid->parameter(0)->setInt(0, 64);
    grid->parameter(0)->setInt(1, 64);
    grid->parameter(1)->setFloat(0, 1.0f);
    grid->parameter(1)->setFloat(1, 4.0f);
    BendMesh* bend = new BendMesh();
    bend->inputs.append(grid);
    JitterMesh* jitter = new JitterMesh();
    jitter->inputs.append(bend);
    jitter->parameter(0)->setFloat(0, 0.01f);
    jitter->parameter(0)->setFloat(1, 0.01f);
    jitter->parameter(0)->setFloat(2, 0.01f);
    TransformMesh* transform = new TransformMesh();
    transform->inputs.append(jitter);
    transform->parameter(1)->setFloat(1, 0.125f);
    CloneMesh* clone = new CloneMesh();
    clone->inputs.append(transform);
    clone->parameter(0)->setFloat(0, 1.2f);
    clone->parameter(1)->setFloat(1, 0.02f);
    clone->parameter(3)->setInt(0, 16);
    grid->executeNow(nullptr);
    return std::vector<MeshOperator*>{grid, bend, jitter, transform, clone};
  }();
  float time = 0.0f;
  for (auto _ : state) {
    time += 1.0f / 30.0f;
    chain[1]->parameter(9)->setFloat(0, 0.3f * sinf(time));
    for (size_t i = 1; i < chain.size(); ++i) chain[i]->executeNow(nullptr);
    benchmark::DoNotOptimize(std::as_const(chain.back()->mesh).faces.data());
  }
  state.counters["faces"] = double(chain.back()->mesh.faces.size());
}

constexpr double PairMinTime = 0.2;

BENCHMARK(Ours_BuildGrid)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_BuildGrid)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_CopyGrid10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_CopyGrid10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMeshAttributes_CopyGrid10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_CopyGridReused10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_CopyGridReused10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_CopyGridAndMove10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_CopyGridAndMove10)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_Triangulate)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_Triangulate)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_VertexNormals)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(OpenMesh_VertexNormals)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
BENCHMARK(Ours_CloneSphere255)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Ours_AnimatedChain)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);

// Heap bytes in use, mapped blocks included.
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct GridMemory {
  double ours, oursWithColumns, peer, peerWithAttributes;  // MiB
};

// Measured before anything else runs, so that no released mesh storage is
// waiting to be reused and every byte of the grid comes from the heap.
GridMemory measureGridMemory() {
  GridMemory m{};
  constexpr double MiB = 1024.0 * 1024.0;
  size_t before = heapInUse();
  auto ours = std::make_unique<Mesh>();
  buildOurs(*ours, false);
  m.ours = double(heapInUse() - before) / MiB;
  // With texture coordinates, normals and colours, whose columns the bare
  // grid does not have.
  before = heapInUse();
  auto full = std::make_unique<Mesh>();
  buildOurs(*full);
  full->computeNormals();
  full->setVertexColour(0, Color::Red);
  m.oursWithColumns = double(heapInUse() - before) / MiB;
  before = heapInUse();
  auto peer = std::make_unique<PeerMesh>();
  buildPeer(*peer);
  m.peer = double(heapInUse() - before) / MiB;
  before = heapInUse();
  auto rich = std::make_unique<PeerMesh>();
  buildPeer(*rich, true);
  m.peerWithAttributes = double(heapInUse() - before) / MiB;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const GridMemory memory = measureGridMemory();
  valcor::bench::InterleavedArguments args(argc, argv, 7);
  benchmark::Initialize(&args.count, args.values());
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  valcor::bench::TargetTable table("mesh");
  auto pair = [&](const char* figure, const std::string& step, double limit) {
    table.pairAtMost(reporter, figure, "Ours_" + step, "OpenMesh_" + step, limit);
  };
  pair("grid build 256x256 vs OpenMesh", "BuildGrid", 0.5);
  // A shared copy moves no bytes while OpenMesh's deep copy moves them all:
  // information only. The target is on what a deformer pays, the copy with
  // every vertex moved.
  auto information = [&](const char* figure, const std::string& step) {
    const std::string ours = "Ours_" + step, theirs = "OpenMesh_" + step;
    const double a = reporter.medianMilliseconds(ours), b = reporter.medianMilliseconds(theirs);
    if (a > 0.0 && b > 0.0)
      table.figure(figure,
                   valcor::bench::formatted("%.3f", a * 1e3) + " / " + valcor::bench::formatted("%.3f us", b * 1e3),
                   valcor::bench::ratioText(reporter.medianRatio(ours, theirs)));
  };
  information("grid copy x10, new meshes (shared) vs OpenMesh (deep)", "CopyGrid10");
  information("grid copy x10, reused mesh (shared) vs OpenMesh (deep)", "CopyGridReused10");
  pair("grid copy x10, every vertex moved, vs OpenMesh", "CopyGridAndMove10", 0.5);
  pair("grid triangulation vs OpenMesh", "Triangulate", 0.5);
  pair("vertex normals vs OpenMesh", "VertexNormals", 0.5);
  const double rich = reporter.medianMilliseconds("OpenMeshAttributes_CopyGrid10");
  if (rich > 0.0)
    table.figure("grid copy x10 vs OpenMesh with our attributes",
                 valcor::bench::formatted("%.3f", reporter.medianMilliseconds("Ours_CopyGrid10") * 1e3) + " / " +
                     valcor::bench::formatted("%.3f us", rich * 1e3),
                 valcor::bench::ratioText(reporter.medianRatio("Ours_CopyGrid10", "OpenMeshAttributes_CopyGrid10")));
  table.ratioAtMost("grid memory vs OpenMesh", memory.ours, memory.peer, memory.ours / memory.peer, 1.5, "MiB");
  table.figure("grid with uvs, normals, colours vs OpenMesh with ours",
               valcor::bench::formatted("%.2f", memory.oursWithColumns) + " / " +
                   valcor::bench::formatted("%.2f MiB", memory.peerWithAttributes),
               valcor::bench::formatted("%.2f", memory.oursWithColumns / memory.peerWithAttributes));
  const double clone = reporter.medianMilliseconds("Ours_CloneSphere255");
  if (clone > 0.0) table.below("CloneMesh sphere 64 x 255 copies", clone, 100.0, "ms");
  const double frame = reporter.medianMilliseconds("Ours_AnimatedChain");
  if (frame > 0.0)
    table.figure("animated chain per frame (grid 64 ... clone 16)",
                 valcor::bench::formatted("%.3f ms", frame));
  table.print();
  std::printf("Notes: positions live in a column of their own, so moving every vertex of a shared copy copies "
              "16 bytes a vertex and leaves the vertex records (half-edge, selection, group, partner), texture "
              "coordinates, normals and colours shared. The bare grid holds no texture coordinates, as the peer's "
              "plain mesh; the grid operator's grid has both uv columns (8 bytes a vertex and 8 a half-edge).\n");
  std::printf("Bytes per element: vertex %zu, position %zu, half-edge %zu, edge %zu, face %zu; columns made on "
              "first use: vertex normal %zu, vertex colour %zu, vertex uv %zu, corner uv %zu, face normal %zu "
              "(OpenMesh without attributes: vertex 16, half-edge 16, face 4).\n",
              sizeof(MeshVertex), sizeof(Vector4), sizeof(MeshHalfEdge), sizeof(MeshEdge), sizeof(MeshFace),
              sizeof(Vector4), sizeof(Color), sizeof(Vector2), sizeof(Vector2), sizeof(Vector4));
  benchmark::Shutdown();
  return 0;
}
