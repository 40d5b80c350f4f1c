// Mesh building, copying, triangulation and normals side by side with
// OpenMesh on the same 256 x 256-quad grid, plus CloneMesh of a sphere.
// Prints ours, OpenMesh's and the ratio for every step after the run.
#include <benchmark/benchmark.h>

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_operators.h"
#include "bench_report.h"

namespace {

using namespace valcor;

using PeerMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

constexpr int GridQuads = 256;
constexpr int GridRow = GridQuads + 1;

// The same vertex layout and quad order as the grid operator.
Vector3 gridPoint(int r, int c) {
  return {-0.5f + float(c) / GridQuads, 0.0f, 0.5f - float(r) / GridQuads};
}

void buildOurs(Mesh& m) {
  m.reserve(GridRow * GridRow, GridQuads * GridQuads);
  for (int r = 0; r < GridRow; ++r)
    for (int c = 0; c < GridRow; ++c) m.addVertex(point4(gridPoint(r, c)), Vector2{float(c), float(r)});
  for (int r = 0; r < GridQuads; ++r)
    for (int c = 0; c < GridQuads; ++c)
      m.addQuad(uint32_t((r + 1) * GridRow + c), uint32_t(r * GridRow + c), uint32_t(r * GridRow + c + 1),
                uint32_t((r + 1) * GridRow + c + 1));
}

void buildPeer(PeerMesh& m) {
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

const PeerMesh& peerGrid() {
  static PeerMesh* grid = [] {
    PeerMesh* m = new PeerMesh();
    buildPeer(*m);
    return m;
  }();
  return *grid;
}

void Ours_BuildGrid(benchmark::State& state) {
  for (auto _ : state) {
    Mesh m;
    buildOurs(m);
    benchmark::DoNotOptimize(m.faces.items.data);
  }
}

void OpenMesh_BuildGrid(benchmark::State& state) {
  for (auto _ : state) {
    PeerMesh m;
    buildPeer(m);
    benchmark::DoNotOptimize(m.n_faces());
  }
}

void Ours_CopyGrid10(benchmark::State& state) {
  const Mesh& source = ourGrid();
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      Mesh copy;
      copy.append(source);
      benchmark::DoNotOptimize(copy.faces.items.data);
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

void Ours_Triangulate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Mesh>();
    m->append(ourGrid());
    state.ResumeTiming();
    m->triangulate();
    benchmark::DoNotOptimize(m->faces.items.data);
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
    benchmark::DoNotOptimize(m.vertices[0]->normal);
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
    benchmark::DoNotOptimize(clone->mesh.faces.items.data);
  }
  state.counters["faces"] = double(clone->mesh.faces.size());
}

BENCHMARK(Ours_BuildGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenMesh_BuildGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_CopyGrid10)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenMesh_CopyGrid10)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Triangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenMesh_Triangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_VertexNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenMesh_VertexNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_CloneSphere255)->Unit(benchmark::kMillisecond)->Iterations(4);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-16s %12s %12s %8s\n", "step", "ours ms", "OpenMesh ms", "ratio");
  for (const char* step : {"BuildGrid", "CopyGrid10", "Triangulate", "VertexNormals"}) {
    auto ours = reporter.times.find(std::string("Ours_") + step);
    auto peer = reporter.times.find(std::string("OpenMesh_") + step);
    if (ours == reporter.times.end() || peer == reporter.times.end()) continue;
    std::printf("%-16s %12.3f %12.3f %8.2f\n", step, ours->second, peer->second, ours->second / peer->second);
  }
  benchmark::Shutdown();
  return 0;
}
