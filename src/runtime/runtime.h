#pragma once

// Process services the rest of the system builds on: heap, the error box,
// the processor check, static initialisers and the exit list, threads,
// critical sections, sleeping, the millisecond clock and flush-to-zero.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace valcor {

// Heap. Contents of `allocate` are undefined; null on failure.
void* allocate(size_t bytes);
void release(void* pointer);

// Zero-filled block whose address is a multiple of `alignment`; the raw block
// address sits in the pointer-sized slot just below the returned address.
// Null on failure, on size overflow and for alignment 0.
void* allocateAligned(size_t bytes, size_t alignment);
void releaseAligned(void* pointer);

// Where allocateAligned places its result inside a raw block at `raw`:
// raw + alignment + sizeof(void*) rounded down to a multiple of alignment.
uintptr_t alignedAddress(uintptr_t raw, size_t alignment);

// Errors. The sink receives the caption and the text; the default prints
// "<caption>: <text>" and a newline to stderr.
inline constexpr const char* errorCaption = "Valcor 3 - Error";
using ErrorSink = void (*)(const char* caption, const char* text);
// Installs a sink (null restores the default) and returns the previous one.
ErrorSink setErrorSink(ErrorSink sink);
void showError(const char* text);

// Processor check: SSE and MMX must both be present, otherwise the error is
// shown and the result is false.
inline constexpr const char* simdMissingMessage = "SIMD instruction sets are not available on CPU!";
bool cpuSupportsSimd();
bool cpuSupportsSimd(bool hasSse, bool hasMmx);

// Start-up and exit.
using StaticInitialiser = void (*)();
using ExitFunction = void (*)();
inline constexpr int exitListSlotCount = 32;
// Empties the exit list, then calls every non-null entry in table order.
void runStaticInitialisers(const StaticInitialiser* table, size_t count);
// 0 when stored in the first empty slot; -1 when the list is full (or the
// function is null), in which case nothing is stored.
int32_t addExitFunction(ExitFunction function);
// Calls the filled slots from 0 to 31; the slots stay filled.
void runExitList();

// Threads.
using ThreadEntry = void (*)(void* argument);
struct Thread;
// Null when the thread cannot be created. A time-critical thread asks for the
// highest real-time priority; without the privilege it runs at normal priority.
Thread* startThread(ThreadEntry entry, void* argument, bool timeCritical);
// Waits for the thread when `wait`, otherwise lets it run on; frees the handle.
void closeThread(Thread* thread, bool wait);
void sleepMilliseconds(uint32_t milliseconds);

// Re-entrant lock: the owning thread may enter it again, and must leave it as
// often as it entered.
class CriticalSection {
public:
  static CriticalSection* create();
  void destroy();
  void enter();
  void leave();

private:
  CriticalSection() = default;
  ~CriticalSection() = default;
  std::recursive_mutex mutex;
};

// Millisecond clock over the monotonic nanosecond counter. The calibration is
// process-wide and happens on the first `start`; before it every reading is 0.
class Clock {
public:
  void start();
  int32_t elapsedMilliseconds() const;
  static int32_t nowMilliseconds();

  // (counts - overhead) * msPerCount rounded to nearest, ties to even,
  // clamped to the int32 range.
  static int32_t countsToMilliseconds(int64_t counts, double overhead, double msPerCount);

private:
  int64_t startCount = 0;
};

// Sets the flush-to-zero bit of the calling thread's SSE control register,
// leaving the other bits; does nothing on processors without it.
void enableFlushToZero();

} // namespace valcor
