/*
 * Tests the runtime layer: aligned heap blocks, the error sink, the exit list, threads, critical
 * sections, the clock and flush-to-zero mode. The sink and the exit list are process-wide, so two
 * fixtures put them into a known state around their tests and record calls in the globals
 * shownErrors and calls. Thread tests pass their state through the void pointer and hand over with
 * semaphores or a waiting closeThread. The clock's uncalibrated state exists only before its first
 * start, so that test runs in a child process.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace valcor {
namespace {

// ---- Heap -----------------------------------------------------------------

uintptr_t storedRaw(const void* aligned) {
  // The address of the underlying block is kept in the pointer-sized slot directly below the
  // aligned address. That slot may itself be misaligned, for instance at alignment 1, hence
  // memcpy.
  uintptr_t raw;
  std::memcpy(&raw, static_cast<const char*>(aligned) - sizeof(void*), sizeof(raw));
  return raw;
}

TEST(Heap, AllocateGivesWritableBlocksEvenForZeroBytes) {
  void* empty = allocate(0);
  EXPECT_NE(empty, nullptr);
  release(empty);

  auto* block = static_cast<unsigned char*>(allocate(256));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 256);
  EXPECT_EQ(block[255], 0xAB);
  release(block);
}

TEST(Heap, AllocateAligned100By16IsAlignedZeroFilledWithRawSlotBelow) {
  auto* block = static_cast<unsigned char*>(allocateAligned(100, 16));
  ASSERT_NE(block, nullptr);
  const auto address = reinterpret_cast<uintptr_t>(block);
  EXPECT_EQ(address % 16, 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], 0) << "byte " << i;
  const uintptr_t raw = storedRaw(block);
  // The slot lies inside the raw block, and the 100 bytes end inside it too.
  EXPECT_GE(address - sizeof(void*), raw);
  // The bound is 100 + 16 + 8 bytes with 8-byte pointers. When rounding takes nothing off, the
  // block starts at raw + 24 and ends exactly there.
  EXPECT_LE(address + 100, raw + 100 + 16 + sizeof(void*));
  releaseAligned(block);
}

struct LayoutCase {
  uintptr_t raw;
  size_t alignment;
  uintptr_t expected;
};

TEST(Heap, AlignedAddressFollowsTheLayout) {
  // raw + alignment + 8, rounded down to the alignment.
  const LayoutCase cases[] = {
      {0x1000, 16, 0x1010},   // 0x1018 - 8
      {0x1008, 16, 0x1020},   // 0x1020 is already aligned
      {0x1001, 16, 0x1010},   // 0x1019 - 9
      {0x100F, 16, 0x1020},   // 0x1027 - 7
      {0x1000, 64, 0x1040},   // 0x1048 - 8
      {0x1000, 4, 0x100C},    // 0x100C is already aligned
      {0x1003, 1, 0x100C},    // every address is aligned
      {0x1000, 4096, 0x2000}, // 0x2008 - 8
  };
  for (const LayoutCase& c : cases) {
    const uintptr_t a = alignedAddress(c.raw, c.alignment);
    EXPECT_EQ(a, c.expected) << std::hex << "raw 0x" << c.raw << " alignment " << std::dec
                             << c.alignment;
    // Rounding down loses at most alignment - 1, so the result is at least raw + 9 and the 8-byte
    // slot below it never reaches under the raw block.
    EXPECT_GE(a - sizeof(void*), c.raw);
  }
}

TEST(Heap, AllocateAlignedKeepsTheLayoutForManySizesAndAlignments) {
  for (size_t alignment : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 4096u}) {
    for (size_t bytes : {0u, 1u, 100u, 1000u}) {
      auto* block = static_cast<unsigned char*>(allocateAligned(bytes, alignment));
      ASSERT_NE(block, nullptr);
      const auto address = reinterpret_cast<uintptr_t>(block);
      const uintptr_t raw = storedRaw(block);
      EXPECT_EQ(address % alignment, 0u) << alignment;
      // Recomputing from the stored raw address shows that allocateAligned and alignedAddress use
      // one layout, also for alignments smaller than the slot.
      EXPECT_EQ(address, alignedAddress(raw, alignment));
      EXPECT_LE(address + bytes, raw + bytes + alignment + sizeof(void*));
      size_t nonZero = 0;
      for (size_t i = 0; i < bytes; ++i) nonZero += block[i] != 0;
      EXPECT_EQ(nonZero, 0u) << bytes << " bytes at alignment " << alignment;
      releaseAligned(block);
    }
  }
}

TEST(Heap, AllocateAlignedRejectsSizesThatOverflow) {
  constexpr size_t maxSize = std::numeric_limits<size_t>::max();
  EXPECT_EQ(allocateAligned(maxSize, 16), nullptr);
  // With 16 for alignment and the slot added, this is the smallest size whose total wraps, to 0.
  EXPECT_EQ(allocateAligned(maxSize - 16 - sizeof(void*) + 1, 16), nullptr);
  EXPECT_EQ(allocateAligned(1, maxSize), nullptr);
  // Here alignment plus slot already wraps to 0, so a check on the final sum alone would see 1
  // byte and accept it.
  EXPECT_EQ(allocateAligned(1, maxSize - sizeof(void*) + 1), nullptr);
}

TEST(Heap, AllocateAlignedTreatsAlignmentZeroAsOne) {
  auto* block = static_cast<unsigned char*>(allocateAligned(10, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block), alignedAddress(storedRaw(block), 1));
  EXPECT_EQ(block[9], 0);
  releaseAligned(block);
  releaseAligned(nullptr);
}

// ---- Errors and the processor check ---------------------------------------

std::vector<std::pair<std::string, std::string>> shownErrors;

void captureError(const char* caption, const char* text) { shownErrors.emplace_back(caption, text); }

// Swaps in captureError for the length of one test and keeps the former sink, so later tests don't
// write into shownErrors.
class ErrorCapture : public ::testing::Test {
protected:
  void SetUp() override {
    shownErrors.clear();
    previous = setErrorSink(captureError);
  }
  void TearDown() override { setErrorSink(previous); }
  ErrorSink previous = nullptr;
};

TEST_F(ErrorCapture, ShowErrorPassesCaptionAndTextToTheSink) {
  showError("device lost");
  // Null must reach the sink as an empty string: captureError builds a std::string from the
  // pointer, which null would break.
  showError(nullptr);
  ASSERT_EQ(shownErrors.size(), 2u);
  EXPECT_EQ(shownErrors[0].first, "Valcor 3 - Error");
  EXPECT_EQ(shownErrors[0].second, "device lost");
  EXPECT_EQ(shownErrors[1].second, "");
}

TEST(Errors, DefaultSinkPrintsCaptionAndTextToStderr) {
  const ErrorSink previous = setErrorSink(nullptr);
  ::testing::internal::CaptureStderr();
  showError("no device");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  setErrorSink(previous);
  EXPECT_EQ(printed, "Valcor 3 - Error: no device\n");
}

TEST_F(ErrorCapture, MissingSseOrMmxShowsTheMessageAndFails) {
  struct Case {
    bool hasSse;
    bool hasMmx;
    bool supported;
  };
  const Case cases[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    shownErrors.clear();
    // Passing the flags in makes all four outcomes testable on one processor; the call without
    // arguments in the next test checks the real one.
    EXPECT_EQ(cpuSupportsSimd(c.hasSse, c.hasMmx), c.supported) << c.hasSse << c.hasMmx;
    if (c.supported) {
      EXPECT_TRUE(shownErrors.empty());
    } else {
      ASSERT_EQ(shownErrors.size(), 1u);
      EXPECT_EQ(shownErrors[0].first, "Valcor 3 - Error");
      EXPECT_EQ(shownErrors[0].second, "SIMD instruction sets are not available on CPU!");
    }
  }
}

TEST_F(ErrorCapture, ThisProcessorPassesTheCheckSilently) {
#if defined(__x86_64__) || defined(__i386__) || defined(__ARM_NEON)
  EXPECT_TRUE(cpuSupportsSimd());
  EXPECT_TRUE(shownErrors.empty());
#else
  GTEST_SKIP() << "no SIMD equivalent on this processor";
#endif
}

// ---- Static initialisers and the exit list ---------------------------------

std::vector<int> calls;

// Exit functions take no argument, so the number to record is a template parameter and each N is a
// distinct function.
template <int N>
void record() {
  calls.push_back(N);
}

template <size_t... I>
constexpr auto recorders(std::index_sequence<I...>) {
  return std::array<ExitFunction, sizeof...(I)>{&record<int(I)>...};
}

void registerRecorder100() { addExitFunction(&record<100>); }

// Running an empty table of initialisers empties the list. This is needed around each test because
// functions stay registered even after they have run.
class ExitList : public ::testing::Test {
protected:
  void SetUp() override {
    calls.clear();
    runStaticInitialisers(nullptr, 0);
  }
  void TearDown() override { runStaticInitialisers(nullptr, 0); }
};

TEST_F(ExitList, ThirtyThirdRegistrationFailsAndTheFirst32RunInOrder) {
  static_assert(exitListSlotCount == 32);
  const auto functions = recorders(std::make_index_sequence<33>());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(addExitFunction(functions[i]), 0) << i;
  // The refused registration must leave the earlier entries alone; a stored one would show as 32
  // in calls.
  EXPECT_EQ(addExitFunction(functions[32]), -1);

  runExitList();
  std::vector<int> expected(32);
  for (int i = 0; i < 32; ++i) expected[i] = i;
  EXPECT_EQ(calls, expected);
}

TEST_F(ExitList, SlotsStayFilledAfterRunning) {
  addExitFunction(&record<7>);
  addExitFunction(&record<8>);
  runExitList();
  runExitList();
  EXPECT_EQ(calls, (std::vector<int>{7, 8, 7, 8}));
}

TEST_F(ExitList, NullFunctionIsNotStored) {
  EXPECT_EQ(addExitFunction(nullptr), -1);
  const auto functions = recorders(std::make_index_sequence<32>());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(addExitFunction(functions[i]), 0) << i;
}

TEST_F(ExitList, StaticInitialisersEmptyTheListThenRunNonNullEntriesInOrder) {
  addExitFunction(&record<50>);
  const StaticInitialiser table[] = {&record<1>, nullptr, &record<2>, &registerRecorder100,
                                     nullptr, &record<3>};
  // The list is emptied before the table runs, so the earlier 50 vanishes while 100, registered by
  // a table entry, survives. Registering does not call, so 100 appears only once the exit list
  // runs.
  runStaticInitialisers(table, std::size(table));
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

  calls.clear();
  runExitList();
  EXPECT_EQ(calls, (std::vector<int>{100}));
}

// ---- Threads and critical sections ----------------------------------------

void storeArgument(void* argument) { *static_cast<int*>(argument) = 42; }

TEST(Threads, StartAndJoinPassesTheArgument) {
  for (bool timeCritical : {false, true}) {
    int value = 0;
    Thread* thread = startThread(storeArgument, &value, timeCritical);
    ASSERT_NE(thread, nullptr);
    closeThread(thread, true);
    EXPECT_EQ(value, 42) << "timeCritical " << timeCritical;
  }
  EXPECT_EQ(startThread(nullptr, nullptr, false), nullptr);
}

// These have static storage because nobody joins the thread, which may still be inside release
// when the test returns.
std::binary_semaphore detachedDone{0};
std::atomic<int> detachedValue{0};

void signalDetached(void* argument) {
  detachedValue.store(*static_cast<int*>(argument));
  detachedDone.release();
}

TEST(Threads, ClosingWithoutWaitingLetsTheThreadFinish) {
  static int argument = 7;
  Thread* thread = startThread(signalDetached, &argument, false);
  ASSERT_NE(thread, nullptr);
  closeThread(thread, false);
  detachedDone.acquire();
  EXPECT_EQ(detachedValue.load(), 7);
}

struct SelfClose {
  Thread* handle = nullptr;
  std::binary_semaphore ready{0};
  std::binary_semaphore done{0};
  bool closed = false;
};

void closeOwnHandle(void* argument) {
  auto* state = static_cast<SelfClose*>(argument);
  // The thread may start running before startThread has returned, so it waits until the test has
  // stored the handle.
  state->ready.acquire();
  // Asking to wait for itself must return instead of blocking for ever; otherwise done is never
  // released and the test hangs.
  closeThread(state->handle, true);
  state->closed = true;
  state->done.release();
}

TEST(Threads, AThreadClosingItselfWithWaitDoesNotDeadlock) {
  static SelfClose state;
  state.handle = startThread(closeOwnHandle, &state, false);
  ASSERT_NE(state.handle, nullptr);
  state.ready.release();
  state.done.acquire();
  EXPECT_TRUE(state.closed);
}

struct ReentranceState {
  CriticalSection* lock = nullptr;
  std::atomic<bool> released{false};
  bool sawReleased = false;
  std::binary_semaphore started{0};
};

void enterAfterOwner(void* argument) {
  auto* state = static_cast<ReentranceState*>(argument);
  // Signalled before enter, as the owner would otherwise wait for a thread that is blocked by it.
  state->started.release();
  state->lock->enter();
  state->sawReleased = state->released.load();
  state->lock->leave();
}

TEST(CriticalSections, OwnerMayReenterAndOthersWaitForTheLastLeave) {
  ReentranceState state;
  state.lock = CriticalSection::create();
  ASSERT_NE(state.lock, nullptr);
  state.lock->enter();
  state.lock->enter();

  Thread* other = startThread(enterAfterOwner, &state, false);
  ASSERT_NE(other, nullptr);
  state.started.acquire();
  // Entered twice and left once, the section is still owned, so the other thread must stay
  // blocked. If it got in now, it would read released as false.
  state.lock->leave();
  sleepMilliseconds(5);  // give the other thread a chance to slip in if one leave released it
  state.released.store(true);
  state.lock->leave();

  closeThread(other, true);
  EXPECT_TRUE(state.sawReleased);
  state.lock->destroy();
}

struct CounterState {
  CriticalSection* lock = nullptr;
  int64_t counter = 0;
};

void countNested(void* argument) {
  auto* state = static_cast<CounterState*>(argument);
  for (int i = 0; i < 20000; ++i) {
    state->lock->enter();
    state->lock->enter();
    // A plain read followed by a plain write: two threads inside together would lose increments,
    // and the total would fall short of 80000.
    state->counter = state->counter + 1;
    state->lock->leave();
    state->lock->leave();
  }
}

TEST(CriticalSections, NestedEntriesStillExcludeOtherThreads) {
  CounterState state;
  state.lock = CriticalSection::create();
  Thread* threads[4];
  for (Thread*& thread : threads) thread = startThread(countNested, &state, false);
  for (Thread* thread : threads) closeThread(thread, true);
  EXPECT_EQ(state.counter, 4 * 20000);
  state.lock->destroy();
}

// ---- Clock ----------------------------------------------------------------

TEST(ClockArithmetic, RoundsToNearestWithTiesToEvenAndClamps) {
  constexpr double nanosecondScale = 1.0 / (1e9 * 0.001);
  struct Case {
    int64_t counts;
    double overhead;
    double scale;
    int32_t expected;
  };
  // The result is (counts - overhead) x scale, rounded: 2.5 gives 2, 3.5 gives 4 and -0.6 gives
  // -1. The int64 limits exceed int32 milliseconds and are clamped, not wrapped.
  const Case cases[] = {
      {1499900, 0, nanosecondScale, 1},
      {2500000, 0, nanosecondScale, 2},
      {3500000, 0, nanosecondScale, 4},
      {1500100, 200, nanosecondScale, 1},  // 1.4999 ms once the overhead is taken off
      {-2500000, 0, nanosecondScale, -2},
      {0, 600000, nanosecondScale, -1},    // overhead larger than the interval
      {0, 500000, nanosecondScale, 0},
      {123456789, 50, 0.0, 0},             // before calibration
      {std::numeric_limits<int64_t>::max(), 0, nanosecondScale, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int64_t>::min(), 0, nanosecondScale, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Clock::countsToMilliseconds(c.counts, c.overhead, c.scale), c.expected)
        << c.counts << " counts, overhead " << c.overhead;
  }
}

TEST(ClockDeathTest, ReadsZeroUntilTheFirstStartCalibrates) {
  // A fresh process, so that no earlier test has calibrated the clock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the failed step: 1 for a nonzero first reading, 2 for an unstarted
  // instance, 3 for zero after start.
  EXPECT_EXIT(
      {
        if (Clock::nowMilliseconds() != 0) std::exit(1);
        Clock unstarted;
        if (unstarted.elapsedMilliseconds() != 0) std::exit(2);
        Clock clock;
        clock.start();
        std::exit(Clock::nowMilliseconds() > 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Clock, ElapsedCoversASleep) {
  Clock clock;
  clock.start();
  // Checking against 19 below leaves a millisecond for the overhead taken off and for rounding.
  sleepMilliseconds(20);
  // Sleeping never ends early; only a lower bound is meaningful here.
  EXPECT_GE(clock.elapsedMilliseconds(), 19);
}

// ---- Floating point -------------------------------------------------------

TEST(FlushToZero, FlushesADenormalProductOnTheCallingThread) {
#if defined(__SSE__)
  const unsigned saved = _mm_getcsr();
  // Clears the flush-to-zero bit, so the first product stays denormal whatever mode the thread was
  // in.
  _mm_setcsr(saved & ~0x8000u);
  volatile float small = 1e-30f;
  volatile float factor = 1e-10f;
  // 1e-30 x 1e-10 = 1e-40 lies below the smallest normal float, about 1.2e-38. The volatile
  // operands force both multiplications at run time, each under the mode then in force.
  const float denormal = small * factor;
  EXPECT_EQ(std::fpclassify(denormal), FP_SUBNORMAL);

  // Read after the first product, which may have set sticky status bits; the later comparison then
  // sees only the mode bit change.
  const unsigned before = _mm_getcsr();
  enableFlushToZero();
  const unsigned after = _mm_getcsr();
  const float flushed = small * factor;
  _mm_setcsr(saved);

  EXPECT_EQ(after, before | 0x8000u);
  EXPECT_EQ(flushed, 0.0f);
#else
  GTEST_SKIP() << "no SSE control register";
#endif
}

} // namespace
} // namespace valcor
