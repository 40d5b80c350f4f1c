// Bitmap operators side by side with OpenCV (single-threaded) and memset on
// the same pixels; prints ours / theirs after the runs.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/scalar.h"
#include "bench_report.h"
#include "bitmap/bitmap.h"
#include "bitmap/bitmap_operators.h"
#include "bitmap/pixel_kernels.h"
#include "ops/registry.h"

namespace valcor {
namespace {

// An image that stands in as an operator input: its pixels are filled in from outside, and running
// it changes nothing.
class FixedBitmap : public BitmapOperator {
 public:
  // Left empty so that executing the image as somebody's input keeps the pixels already written to
  // it.
  void execute(GraphicsDevice*) override {}
};

// Deterministic pseudo-random pixels.
std::unique_ptr<FixedBitmap> randomImage(uint32_t w, uint32_t h) {
  auto op = std::make_unique<FixedBitmap>();
  // The size has to be set first: pixelCount and the pixel storage used by the loop belong to the
  // resized bitmap.
  op->resize(w, h);
  // The fixed seed makes every call with the same size return the same pixels, which is what lets
  // separate benchmarks be compared.
  uint32_t s = 12345;
  for (uint32_t i = 0; i < op->bitmap.pixelCount; ++i) {
    // A linear congruential step; the unsigned 32-bit arithmetic wraps around by definition, so no
    // masking is needed.
    s = s * 1664525u + 1013904223u;
    // All four channels are 16-bit windows of one state: bits 16-31, 8-23, 0-15 and 12-27. They
    // overlap, so the channels are not independent of each other.
    op->bitmap.pixels[i] = {uint16_t(s >> 16), uint16_t(s >> 8), uint16_t(s), uint16_t(s >> 12)};
  }
  return op;
}

// Creates an operator by its type id and connects the inputs in the order given. The id has to
// belong to a bitmap operator, because the cast is unchecked. The inputs are raw pointers: callers
// keep the owners in locals declared earlier, so the new operator is destroyed before the images
// it refers to.
std::unique_ptr<BitmapOperator> make(int32_t type, std::vector<Operator*> inputs = {}) {
  registerBitmapOperators();
  auto* op = static_cast<BitmapOperator*>(OperatorRegistry::instance().create(type));
  for (Operator* in : inputs) op->inputs.append(in);
  return std::unique_ptr<BitmapOperator>(op);
}

// Wraps the pixels without copying them, as rows by columns with no padding between rows. The
// result is valid only while the bitmap lives and keeps its storage; the benchmarks clone it at
// once.
cv::Mat matOf(const Bitmap& b) { return cv::Mat(int(b.height), int(b.width), CV_16UC4, b.pixels); }

constexpr uint32_t BlurSize = 1024;
constexpr int BlurRadius = 10;

void BM_BlurOurs(benchmark::State& state) {
  auto in = randomImage(BlurSize, BlurSize);
  auto blur = make(8, {in.get()});
  // The operator takes its radius as a fraction of the image size: 10 / 1024 = 0.009765625 in each
  // direction.
  const float fraction = float(BlurRadius) / float(BlurSize);
  blur->parameter(1)->setFloat(0, fraction);
  blur->parameter(1)->setFloat(1, fraction);
  // One run ahead of the loop keeps any first-run work out of the measured time.
  blur->executeNow(nullptr);
  for (auto _ : state) {
    blur->executeNow(nullptr);
    benchmark::DoNotOptimize(blur->bitmap.pixels);
  }
  // An item is one pixel, 1,048,576 per iteration, so the reported rate is pixels per second. The
  // first factor is widened to 64 bits so that the product cannot overflow 32.
  state.SetItemsProcessed(int64_t(state.iterations()) * BlurSize * BlurSize);
}
BENCHMARK(BM_BlurOurs)->Unit(benchmark::kMillisecond);

// cv::blur has no wrap-around border; reflect-101 is the nearest it offers.
int blurBorder() { return cv::BORDER_REFLECT_101; }

// Times cv::blur on the same random pixels as BM_BlurOurs, either at their full 16 bits or reduced
// to 8 bits before the loop.
void blurOpenCv(benchmark::State& state, bool eightBit) {
  auto in = randomImage(BlurSize, BlurSize);
  cv::Mat src = matOf(in->bitmap).clone();
  // 65535 / 257 = 255, so the full 16-bit range lands exactly on the full 8-bit range.
  if (eightBit) src.convertTo(src, CV_8UC4, 1.0 / 257.0);
  // Made after the conversion so that it has the final pixel type; cv::blur then reuses this
  // buffer instead of allocating one.
  cv::Mat dst(src.size(), src.type());
  // A radius of 10 covers the centre pixel and ten on either side, 21 in all. The anchor (-1, -1)
  // below means the centre of this window.
  const cv::Size k(2 * BlurRadius + 1, 2 * BlurRadius + 1);
  for (auto _ : state) {
    cv::blur(src, dst, k, cv::Point(-1, -1), blurBorder());
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BlurSize * BlurSize);
}
void BM_BlurOpenCv16(benchmark::State& state) { blurOpenCv(state, false); }
void BM_BlurOpenCv8(benchmark::State& state) { blurOpenCv(state, true); }
BENCHMARK(BM_BlurOpenCv16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurOpenCv8)->Unit(benchmark::kMillisecond);

constexpr uint32_t TransformSize = 1024;
// A tenth of a full turn, 36 degrees; the OpenCV side multiplies it by two pi to get radians.
constexpr float TransformTurns = 0.1f;
constexpr float TransformZoom = 1.3f;

void BM_TransformOurs(benchmark::State& state) {
  auto in = randomImage(TransformSize, TransformSize);
  auto t = make(11, {in.get()});
  // These values have to stay the ones that BM_TransformOpenCv16 builds its matrix from, or the
  // two would time different mappings.
  t->parameter(0)->setFloat(0, TransformTurns);
  t->parameter(1)->setFloat(0, TransformZoom);
  t->parameter(1)->setFloat(1, TransformZoom);
  t->executeNow(nullptr);
  for (auto _ : state) {
    t->executeNow(nullptr);
    benchmark::DoNotOptimize(t->bitmap.pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * TransformSize * TransformSize);
}
BENCHMARK(BM_TransformOurs)->Unit(benchmark::kMillisecond);

// The same mapping as the operator: source = C + K R (p - size / 2).
void BM_TransformOpenCv16(benchmark::State& state) {
  auto in = randomImage(TransformSize, TransformSize);
  cv::Mat src = matOf(in->bitmap).clone();
  cv::Mat dst(src.size(), src.type());
  const float angle = TransformTurns * 6.2831855f;
  const double c = valcor::cos(angle), s = valcor::sin(angle);
  // The zoom is exponential: 1 gives a scale of 1, and 1.3 gives 0.05^0.3, about 0.407. One output
  // pixel then steps about 0.407 source pixels, which enlarges the image roughly 2.5 times.
  const double k = valcor::pow(0.05f, TransformZoom - 1.0f);
  const double half = TransformSize * 0.5;
  // The last column moves the rotation and scaling to the image centre. With c = 0.809, s = 0.588
  // and k = 0.407 it is about (465.9, 220.9), and the output point (512, 512) maps back to (512,
  // 512).
  cv::Mat m = (cv::Mat_<double>(2, 3) << k * c, -k * s, half - k * (c * half - s * half), k * s, k * c,
               half - k * (s * half + c * half));
  for (auto _ : state) {
    // The matrix already leads from output to source, and WARP_INVERSE_MAP tells OpenCV to use it
    // as it is rather than invert it first.
    cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_WRAP);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * TransformSize * TransformSize);
}
BENCHMARK(BM_TransformOpenCv16)->Unit(benchmark::kMillisecond);

constexpr uint32_t AdjustSize = 1024;

// Random colours, or a smooth gradient (neighbours share most colours).
std::unique_ptr<FixedBitmap> adjustSource(bool gradient) {
  if (!gradient) return randomImage(AdjustSize, AdjustSize);
  auto op = std::make_unique<FixedBitmap>();
  op->resize(AdjustSize, AdjustSize);
  // The divisors keep each channel within a byte: x / 4 and y / 4 end at 1023 / 4 = 255, and (x +
  // y) / 8 at 2046 / 8 = 255. Red stays the same over four neighbouring columns and blue over
  // eight diagonals.
  for (uint32_t y = 0; y < AdjustSize; ++y)
    for (uint32_t x = 0; x < AdjustSize; ++x)
      op->bitmap.at(x, y) = Color::fromBytes(uint8_t(x / 4), uint8_t(y / 4), uint8_t((x + y) / 8), 255);
  return op;
}

// Times operator 12 on random or gradient pixels, with the kernel choice set for the length of
// this run.
void adjustOurs(benchmark::State& state, bool gradient, bool narrow = false) {
  // The choice is shared by the whole program, so the former value is kept and put back at the
  // end; otherwise benchmarks that run later would use the wrong kernels.
  const bool previous = preferNarrowBitmapKernels(narrow);
  auto in = adjustSource(gradient);
  auto adjust = make(12, {in.get()});
  adjust->parameter(2)->setFloat(0, 1.1f);
  adjust->parameter(3)->setFloat(0, 1.2f);
  adjust->executeNow(nullptr);
  for (auto _ : state) {
    adjust->executeNow(nullptr);
    benchmark::DoNotOptimize(adjust->bitmap.pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * AdjustSize * AdjustSize);
  preferNarrowBitmapKernels(previous);
}
void BM_AdjustOursRandom(benchmark::State& state) { adjustOurs(state, false); }
void BM_AdjustOursGradient(benchmark::State& state) { adjustOurs(state, true); }
BENCHMARK(BM_AdjustOursRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustOursGradient)->Unit(benchmark::kMillisecond);
// The eight-lane path where the sixteen-lane one would run.
void BM_AdjustOursRandomNarrow(benchmark::State& state) { adjustOurs(state, false, true); }
BENCHMARK(BM_AdjustOursRandomNarrow)->Unit(benchmark::kMillisecond);

// The same pixels as 8-bit BGR, through HSV and back.
void hsvRoundTripOpenCv(benchmark::State& state, bool gradient) {
  auto in = adjustSource(gradient);
  cv::Mat wide = matOf(in->bitmap).clone(), rgba, bgr, hsv, out;
  // Narrowing to 8 bits and dropping alpha happen before the loop, so only the two HSV conversions
  // are timed.
  wide.convertTo(rgba, CV_8UC4, 1.0 / 257.0);
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  // The first pass allocates hsv and out; later passes find the right size and type and reuse
  // them.
  for (auto _ : state) {
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * AdjustSize * AdjustSize);
}
void BM_HsvRoundTripOpenCvRandom(benchmark::State& state) { hsvRoundTripOpenCv(state, false); }
void BM_HsvRoundTripOpenCvGradient(benchmark::State& state) { hsvRoundTripOpenCv(state, true); }
BENCHMARK(BM_HsvRoundTripOpenCvRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HsvRoundTripOpenCvGradient)->Unit(benchmark::kMillisecond);

constexpr uint32_t FlatSize = 2048;

void BM_FlatOurs(benchmark::State& state) {
  auto flat = make(1);
  // The size parameters are powers of two: 2^11 = 2048. They have to agree with FlatSize, which
  // the byte count below uses.
  flat->parameter(0)->setInt(0, 11);
  flat->parameter(1)->setInt(0, 11);
  flat->parameter(2)->setFloat(0, 0.3f);
  flat->executeNow(nullptr);
  for (auto _ : state) {
    flat->executeNow(nullptr);
    benchmark::DoNotOptimize(flat->bitmap.pixels);
  }
  // Eight bytes per pixel: 2048 x 2048 x 8 = 33,554,432 bytes, the same amount BM_FlatMemset
  // writes.
  state.SetBytesProcessed(int64_t(state.iterations()) * FlatSize * FlatSize * 8);
}
BENCHMARK(BM_FlatOurs)->Unit(benchmark::kMillisecond);

void BM_FlatMemset(benchmark::State& state) {
  const size_t bytes = size_t(FlatSize) * FlatSize * 8;
  void* block = allocate(bytes);
  // Touches every page once, so that the first timed pass does not pay for mapping the memory.
  std::memset(block, 1, bytes);
  int value = 0;
  for (auto _ : state) {
    // The fill value changes on each pass, and ClobberMemory makes the compiler treat the written
    // bytes as read, so no memset can be dropped.
    std::memset(block, ++value & 255, bytes);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  release(block);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_FlatMemset)->Unit(benchmark::kMillisecond);

void BM_Noise256Octaves7(benchmark::State& state) {
  auto noise = make(2);
  noise->executeNow(nullptr);
  for (auto _ : state) {
    noise->executeNow(nullptr);
    benchmark::DoNotOptimize(noise->bitmap.pixels);
  }
  // Counts 65,536 pixels per iteration; kIsRate divides them by the time and kInvert turns that
  // into time per pixel. No size is set on the operator, so the count depends on its default being
  // 256 x 256.
  state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * 256 * 256,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Noise256Octaves7)->Unit(benchmark::kMicrosecond);

// Every operator of the set once, 256 x 256, executed in dependency order.
void BM_Chain14(benchmark::State& state) {
  std::vector<std::unique_ptr<BitmapOperator>> ops;
  // Appends an operator and returns a plain pointer for wiring. The pointer stays good while the
  // vector grows, since only the owning pointers move, not the operators. Since inputs must
  // already exist, the order of the calls is also a valid order of execution.
  auto add = [&](int32_t type, std::vector<Operator*> inputs) {
    ops.push_back(make(type, std::move(inputs)));
    return ops.back().get();
  };
  BitmapOperator* flat = add(1, {});
  BitmapOperator* noise = add(2, {});
  BitmapOperator* rect = add(4, {flat});
  BitmapOperator* dots = add(6, {rect});
  BitmapOperator* line = add(21, {dots});
  // A second branch starts here from the noise and gives the normals; it joins the first one at
  // the light operator, and the noise itself is used again by combine.
  BitmapOperator* blur = add(8, {noise});
  BitmapOperator* normals = add(10, {blur});
  BitmapOperator* transform = add(11, {line});
  BitmapOperator* adjust = add(12, {transform});
  BitmapOperator* math = add(13, {adjust});
  BitmapOperator* alpha = add(23, {math});
  BitmapOperator* light = add(7, {alpha, normals});
  BitmapOperator* combine = add(9, {light, noise});
  // The last operator has no user, so its pointer is not kept; the loop reaches it as ops.back().
  add(24, {combine, alpha});
  transform->parameter(0)->setFloat(0, 0.1f);
  adjust->parameter(2)->setFloat(0, 1.2f);
  for (auto& op : ops) op->executeNow(nullptr);
  for (auto _ : state) {
    for (auto& op : ops) op->executeNow(nullptr);
    benchmark::DoNotOptimize(ops.back()->bitmap.pixels);
  }
}
BENCHMARK(BM_Chain14)->Unit(benchmark::kMillisecond);

// One operator of the chain alone, by type id.
void BM_Operator256(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  auto a = randomImage(256, 256);
  auto b = randomImage(256, 256);
  // Types 1 and 2 generate their image and get no input. The others are all given two images, even
  // those that the chain above connects to one.
  auto op = make(type, type == 1 || type == 2 ? std::vector<Operator*>{} : std::vector<Operator*>{a.get(), b.get()});
  op->executeNow(nullptr);
  for (auto _ : state) {
    op->executeNow(nullptr);
    benchmark::DoNotOptimize(op->bitmap.pixels);
  }
}
// The arguments are the fourteen type ids of BM_Chain14; an id added to the chain has to be added
// here too to be timed alone.
BENCHMARK(BM_Operator256)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(7)->Arg(8)->Arg(9)->Arg(10)->Arg(11)->Arg(12)->Arg(13)->Arg(21)->Arg(23)->Arg(24);

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  // Set before anything runs, so OpenCV's times are those of one thread.
  cv::setNumThreads(1);
  valcor::bench::InterleavedArguments args(argc, argv, 5);
  // Initialize takes out the flags it recognises and updates the count through the pointer, so
  // args has to outlive the call.
  benchmark::Initialize(&args.count, args.values());
  // Keeps the times by benchmark name. The table rows below look them up with strings, so renaming
  // a benchmark function means changing its row as well.
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOpenCV %s, single-threaded; SSE2 paths %s.\n", CV_VERSION,
              valcor::bitmapSimdEnabled() ? "on" : "off");
  std::printf("Blur border: ours wraps; cv::blur has no wrap border, so it runs with BORDER_REFLECT_101.\n");
  std::printf("Transform border: ours wraps; cv::warpAffine runs with BORDER_WRAP, bilinear.\n");
  std::printf("HSV: ours reads the high bytes of 16-bit RGBA and writes 16-bit RGBA (contrast, hue, saturation);\n"
              "OpenCV converts 8-bit BGR to HSV and back.\n");
  valcor::bench::TargetTable table("bitmap");
  // Ours sums the high byte of each 16-bit channel: the 8-bit pair is the
  // like-for-like one.
  table.pairAtMost(reporter, "BlurBitmap 1024^2 r10 (sums high bytes) vs cv::blur full 16-bit", "BM_BlurOurs",
                   "BM_BlurOpenCv16", 1.0);
  table.pairAtMost(reporter, "BlurBitmap 1024^2 r10 vs cv::blur 8-bit (like for like)", "BM_BlurOurs",
                   "BM_BlurOpenCv8", 1.0);
  // The limit of 0.5 asks for at most half of OpenCV's time.
  table.pairAtMost(reporter, std::string("TransformBitmap 1024^2 (") + valcor::sampleKernel() + " blend) vs cv::warpAffine",
                   "BM_TransformOurs", "BM_TransformOpenCv16",
                   0.5);
  // Read after the runs, when adjustOurs has restored the kernel choice, so the label names the
  // kernel that the two default rows used.
  const std::string hsvKernel = valcor::hsvAdjustKernel();
  table.pairAtMost(reporter, "AdjustBitmap 1024^2 random colours (" + hsvKernel + ") vs cv::cvtColor HSV round trip",
                   "BM_AdjustOursRandom", "BM_HsvRoundTripOpenCvRandom", 1.0);
  table.pairAtMost(reporter, "AdjustBitmap 1024^2 gradient (" + hsvKernel + ") vs cv::cvtColor HSV round trip",
                   "BM_AdjustOursGradient", "BM_HsvRoundTripOpenCvGradient", 1.0);
  // Only here do the default and the narrow kernels get rows of their own.
  if (hsvKernel == "AVX-512") {
    // Nothing is timed any more; the switch is set only so that hsvAdjustKernel() returns the
    // narrow kernel's name for the label, and it is set back right after.
    valcor::preferNarrowBitmapKernels(true);
    table.pairAtMost(reporter,
                     std::string("AdjustBitmap 1024^2 random colours (") + valcor::hsvAdjustKernel() +
                         ") vs cv::cvtColor HSV round trip",
                     "BM_AdjustOursRandomNarrow", "BM_HsvRoundTripOpenCvRandom", 1.0);
    valcor::preferNarrowBitmapKernels(false);
  }
  table.pairAtMost(reporter, "FlatBitmap 2048^2 vs memset 32 MiB", "BM_FlatOurs", "BM_FlatMemset", 0.7);
  const double chain = reporter.medianMilliseconds("BM_Chain14");
  // The row appears only with a positive median, so a run that filters the chain out prints no row
  // for it.
  if (chain > 0.0) table.below("14-operator chain 256^2", chain, 5.0, "ms");
  table.print();
  std::printf("Remaining costs: FlatBitmap writes every byte with streaming stores, as memset does, and both run at "
              "the memory write bandwidth of one core; below memset takes writing fewer bytes (keeping a fill whose "
              "size and colour did not change, or holding a flat image as one colour). With AVX2 alone the HSV "
              "conversion takes about a hundred vector operations per eight pixels (five divisions, four table "
              "gathers); the AVX-512 kernel looks the tables up with byte permutes and runs sixteen pixels.\n");
  benchmark::Shutdown();
  return 0;
}
