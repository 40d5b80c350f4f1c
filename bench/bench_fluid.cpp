// The fluid step on a 128 x 128 x 1 grid with one density field, side by
// side with a straightforward scalar two-dimensional stable-fluids solver
// (the same 20 relaxation sweeps per solve) written here as the baseline;
// then TextMesh of a 20-character line. Ends with the table of targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mesh/fluid_solver.h"
#include "mesh/mesh.h"
#include "mesh/text_mesh.h"
#include "bench_report.h"

namespace {

using namespace valcor;

// Times two fluid solvers on matching inputs, plus a text mesh build, then reads the recorded
// medians back by benchmark name to fill the table. Both solvers take the constants below and
// inject at the same five points, so a change to one set-up needs the same change in the other.
// Each fluid object is built once per benchmark run and keeps its fields between iterations, so
// every iteration advances the simulation further rather than repeating one step.
constexpr int N = 128;
constexpr float Dt = 0.05f;
constexpr float Viscosity = 0.0001f;
constexpr float Diffusion = 0.0001f;
constexpr int Sweeps = 20;

// The classic scalar solver on an (N + 2)^2 grid.
class ScalarFluid {
 public:
  ScalarFluid() : u(size()), v(size()), u0(size()), v0(size()), d(size()), d0(size()) {}

  // The arrays ending in 0 carry this step's sources in and serve as scratch space afterwards.
  // Velocity goes first because the density is then carried by the updated field.
  void step() {
    for (int k = 0; k < 5; ++k) {
      const int i = 40 + 10 * k, j = 60;
      u0[at(i, j)] = 0.6f * 4.0f / 5.0f;
      v0[at(i, j)] = 0.8f * 4.0f / 5.0f;
      d0[at(i, j)] = 1.0f;
    }
    velocityStep();
    densityStep();
    // By now these hold leftovers such as pressure and divergence, which the next addSource would
    // otherwise add as sources.
    std::fill(u0.begin(), u0.end(), 0.0f);
    std::fill(v0.begin(), v0.end(), 0.0f);
    std::fill(d0.begin(), d0.end(), 0.0f);
  }
  float probe() const { return d[at(N / 2, N / 2)]; }

 private:
  static size_t size() { return size_t(N + 2) * (N + 2); }
  // Row-major with a stride of 130: at(1, 0) is 1 and at(0, 1) is 130. Cells 1 to N are the
  // interior; 0 and N + 1 form the border.
  static int at(int i, int j) { return i + (N + 2) * j; }

  static void addSource(std::vector<float>& x, const std::vector<float>& s) {
    for (size_t i = 0; i < x.size(); ++i) x[i] += Dt * s[i];
  }
  // With b == 1 the value is negated across the left and right walls, with b == 2 across the other
  // two, so that velocity component averages to zero at the wall; other cases copy the neighbour.
  // Corners come last since they average border cells set by the loop.
  static void setBoundary(int b, std::vector<float>& x) {
    for (int i = 1; i <= N; ++i) {
      x[at(0, i)] = b == 1 ? -x[at(1, i)] : x[at(1, i)];
      x[at(N + 1, i)] = b == 1 ? -x[at(N, i)] : x[at(N, i)];
      x[at(i, 0)] = b == 2 ? -x[at(i, 1)] : x[at(i, 1)];
      x[at(i, N + 1)] = b == 2 ? -x[at(i, N)] : x[at(i, N)];
    }
    x[at(0, 0)] = 0.5f * (x[at(1, 0)] + x[at(0, 1)]);
    x[at(0, N + 1)] = 0.5f * (x[at(1, N + 1)] + x[at(0, N)]);
    x[at(N + 1, 0)] = 0.5f * (x[at(N, 0)] + x[at(N + 1, 1)]);
    x[at(N + 1, N + 1)] = 0.5f * (x[at(N, N + 1)] + x[at(N + 1, N)]);
  }
  // Gauss-Seidel relaxation in place: each cell already uses the new values of its left and
  // lower-index neighbours, so x and x0 must be different arrays. What x holds on entry is the
  // first guess.
  static void linearSolve(int b, std::vector<float>& x, const std::vector<float>& x0, float a, float c) {
    for (int k = 0; k < Sweeps; ++k) {
      for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i)
          x[at(i, j)] = (x0[at(i, j)] + a * (x[at(i - 1, j)] + x[at(i + 1, j)] + x[at(i, j - 1)] + x[at(i, j + 1)])) / c;
      setBoundary(b, x);
    }
  }
  static void diffuse(int b, std::vector<float>& x, const std::vector<float>& x0, float diff) {
    // With these constants a is 0.05 * 0.0001 * 16384 = 0.08192, and the divisor 1 + 4a is
    // 1.32768.
    const float a = Dt * diff * N * N;
    linearSolve(b, x, x0, a, 1 + 4 * a);
  }
  static void advect(int b, std::vector<float>& d, const std::vector<float>& d0, const std::vector<float>& u,
                     const std::vector<float>& v) {
    const float dt0 = Dt * N;
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) {
        // Traces back to where the cell's content came from. For i = 40 and u = 0.5, dt0 is 6.4,
        // so x = 36.8, and cells 36 and 37 are blended with weights 0.2 and 0.8.
        float x = i - dt0 * u[at(i, j)], y = j - dt0 * v[at(i, j)];
        // The clamp keeps i0 within 0 to N, so i0 + 1 reaches at most the border cell.
        x = x < 0.5f ? 0.5f : x > N + 0.5f ? N + 0.5f : x;
        y = y < 0.5f ? 0.5f : y > N + 0.5f ? N + 0.5f : y;
        const int i0 = int(x), j0 = int(y);
        const float s1 = x - i0, s0 = 1 - s1, t1 = y - j0, t0 = 1 - t1;
        d[at(i, j)] = s0 * (t0 * d0[at(i0, j0)] + t1 * d0[at(i0, j0 + 1)]) +
                      s1 * (t0 * d0[at(i0 + 1, j0)] + t1 * d0[at(i0 + 1, j0 + 1)]);
      }
    setBoundary(b, d);
  }
  // Makes the velocity nearly divergence-free by solving for a pressure and subtracting its
  // gradient. The contents of p and div are overwritten.
  static void project(std::vector<float>& u, std::vector<float>& v, std::vector<float>& p, std::vector<float>& div) {
    const float h = 1.0f / N;
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) {
        div[at(i, j)] = -0.5f * h * (u[at(i + 1, j)] - u[at(i - 1, j)] + v[at(i, j + 1)] - v[at(i, j - 1)]);
        p[at(i, j)] = 0;
      }
    setBoundary(0, div);
    setBoundary(0, p);
    linearSolve(0, p, div, 1, 4);
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) {
        u[at(i, j)] -= 0.5f * (p[at(i + 1, j)] - p[at(i - 1, j)]) / h;
        v[at(i, j)] -= 0.5f * (p[at(i, j + 1)] - p[at(i, j - 1)]) / h;
      }
    setBoundary(1, u);
    setBoundary(2, v);
  }
  void velocityStep() {
    addSource(u, u0);
    addSource(v, v0);
    // After the swap u0 holds the field to diffuse, and u, holding the old source, is the solver's
    // first guess.
    std::swap(u0, u);
    diffuse(1, u, u0, Viscosity);
    std::swap(v0, v);
    diffuse(2, v, v0, Viscosity);
    project(u, v, u0, v0);
    std::swap(u0, u);
    std::swap(v0, v);
    // Both components are traced through the same projected field in u0 and v0, which is why the
    // swaps come before either call.
    advect(1, u, u0, u0, v0);
    advect(2, v, v0, u0, v0);
    project(u, v, u0, v0);
  }
  void densityStep() {
    addSource(d, d0);
    std::swap(d0, d);
    diffuse(0, d, d0, Diffusion);
    std::swap(d0, d);
    advect(0, d, d0, u, v);
  }

  std::vector<float> u, v, u0, v0, d, d0;
};

struct OurFluid {
  // Gives the solver the same input as ScalarFluid::step: positions are divided by N, and the
  // strength 4/5 times the direction (0.6, 0.8) matches its source velocities.
  OurFluid() {
    solver.resize(N, N, 1);
    solver.setDomain(Vector3{1, 1, 0.01f});
    solver.viscosity = Viscosity;
    for (int k = 0; k < 5; ++k) {
      const Vector4 p{(40.0f + 10.0f * k) / N, 60.0f / N, 0, 0};
      emitter.addVertex(p, Vector2{}, Vector4{0.6f, 0.8f, 0, 0});
      density.addVertex(p);
    }
    // A sixth vertex after the five positions, carrying parameters such as Diffusion.
    density.addVertex(Vector4{1, 0.5f, 0.2f, 1}, Vector2{}, Vector4{20.0f, Diffusion, 0.1f, 0});
    solver.emitterMesh = &emitter;
    solver.emitterStrength = 4.0f / 5.0f;
    solver.densitySources[0] = &density;
    solver.densityCount = 1;
  }
  // The solver points at these meshes, so a copied or moved OurFluid would still refer to the
  // original's. Declared first, they outlive the solver on destruction.
  Mesh emitter, density;
  FluidSolver solver;
};

void Ours_FluidStep128(benchmark::State& state) {
  OurFluid fluid;
  for (auto _ : state) {
    fluid.solver.step(Dt);
    benchmark::DoNotOptimize(fluid.solver.fields[FluidDensity0][fluid.solver.index(64, 64, 1)]);
  }
}

void Scalar_FluidStep128(benchmark::State& state) {
  ScalarFluid fluid;
  for (auto _ : state) {
    fluid.step();
    benchmark::DoNotOptimize(fluid.probe());
  }
}

// The operator keeps its face open across iterations, as in playback.
void Ours_TextMesh20(benchmark::State& state) {
  TextMesh op;
  op.parameter(0)->setText("Times New Roman");
  op.parameter(1)->setText("Procedural worlds 3D");
  for (auto _ : state) {
    op.executeNow(nullptr);
    benchmark::DoNotOptimize(op.mesh.faces.size());
  }
  state.counters["faces"] = double(op.mesh.faces.size());
}

BENCHMARK(Ours_FluidStep128)->Unit(benchmark::kMillisecond);
BENCHMARK(Scalar_FluidStep128)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_TextMesh20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  valcor::bench::InterleavedArguments args(argc, argv, 5);
  benchmark::Initialize(&args.count, args.values());
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  valcor::bench::TargetTable table("fluid");
  // The names must match the registered functions, as the results are looked up by them.
  table.pairAtMost(reporter, "fluid step 128^2 vs a scalar solver written inside this bench", "Ours_FluidStep128",
                   "Scalar_FluidStep128", 1.0);
  const double text = reporter.medianMilliseconds("Ours_TextMesh20");
  if (text > 0.0) table.figure("TextMesh of 20 characters", valcor::bench::formatted("%.3f ms", text));
  table.print();
  benchmark::Shutdown();
  return 0;
}
