/*
 * Implements the process services on top of the C heap, standard threads and the monotonic system
 * clock. Thread handles and critical sections are built inside blocks from allocate and go back
 * through release, while a failed processor check reports through the replaceable error sink.
 * Start-up empties the exit list before the initialisers run, so functions they register are still
 * there for runExitList. Clocks share one process-wide calibration, made by the first start, and
 * their readings are converted by countsToMilliseconds.
 */
#include "runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace valcor {

// ---- Heap -----------------------------------------------------------------

void* allocate(size_t bytes) {
  // A zero-byte request still yields a distinct block, so null always means failure.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void release(void* pointer) { std::free(pointer); }

uintptr_t alignedAddress(uintptr_t raw, size_t alignment) {
  if (alignment == 0) alignment = 1;
  // Rounding down takes off at most alignment - 1, so the result stays more than sizeof(void*)
  // above raw and the slot below it fits. With 8-byte pointers, raw 1001 and alignment 16 give
  // 1025, rounded down to 1024.
  const uintptr_t base = raw + alignment + sizeof(void*);
  return base - base % alignment;
}

void* allocateAligned(size_t bytes, size_t alignment) {
  // No alignment requirement is the same as alignment 1; callers never check
  // for null, so a meaningless alignment must not fail.
  if (alignment == 0) alignment = 1;
  constexpr size_t maxSize = std::numeric_limits<size_t>::max();
  if (alignment > maxSize - sizeof(void*)) return nullptr;
  const size_t extra = alignment + sizeof(void*);
  // Both limits are tested by subtraction, because the sums themselves could wrap and yield a
  // block that is too small.
  if (bytes > maxSize - extra) return nullptr;

  char* raw = static_cast<char*>(std::calloc(1, bytes + extra));
  if (raw == nullptr) return nullptr;
  char* aligned = raw + (alignedAddress(reinterpret_cast<uintptr_t>(raw), alignment) -
                         reinterpret_cast<uintptr_t>(raw));
  // The slot may be misaligned for a pointer when alignment < sizeof(void*).
  std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
  return aligned;
}

void releaseAligned(void* pointer) {
  if (pointer == nullptr) return;
  void* raw;
  // Only the slot knows the address calloc returned, so the pointer must come from allocateAligned
  // and the bytes just below it must be intact.
  std::memcpy(&raw, static_cast<char*>(pointer) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

// ---- Errors ---------------------------------------------------------------

namespace {

void printError(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

std::atomic<ErrorSink> errorSink{printError};

} // namespace

ErrorSink setErrorSink(ErrorSink sink) {
  // Null is replaced before the swap, so the stored sink is never null and showError can call it
  // unchecked.
  return errorSink.exchange(sink != nullptr ? sink : printError);
}

void showError(const char* text) {
  errorSink.load()(errorCaption, text != nullptr ? text : "");
}

// ---- Processor check ------------------------------------------------------

bool cpuSupportsSimd(bool hasSse, bool hasMmx) {
  if (hasSse && hasMmx) return true;
  showError(simdMissingMessage);
  return false;
}

bool cpuSupportsSimd() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return cpuSupportsSimd(__builtin_cpu_supports("sse") != 0, __builtin_cpu_supports("mmx") != 0);
#elif defined(__ARM_NEON)
  // NEON covers what the SSE code paths need.
  return cpuSupportsSimd(true, true);
#else
  return cpuSupportsSimd(false, false);
#endif
}

// ---- Start-up and exit ----------------------------------------------------

namespace {
ExitFunction exitList[exitListSlotCount];
}

void runStaticInitialisers(const StaticInitialiser* table, size_t count) {
  // Clearing comes before the first call, and happens even for a null table; clearing later would
  // drop exit functions the initialisers add.
  for (ExitFunction& slot : exitList) slot = nullptr;
  if (table == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    if (table[i] != nullptr) table[i]();
  }
}

int32_t addExitFunction(ExitFunction function) {
  // A null function would leave its slot looking empty while reporting success.
  if (function == nullptr) return -1;
  for (ExitFunction& slot : exitList) {
    if (slot == nullptr) {
      slot = function;
      return 0;
    }
  }
  return -1;
}

void runExitList() {
  // Slots fill from 0 upwards, so functions run in the order they were added, and one added twice
  // runs twice.
  for (int i = 0; i < exitListSlotCount; ++i) {
    if (exitList[i] != nullptr) exitList[i]();
  }
}

// ---- Threads --------------------------------------------------------------

struct Thread {
  std::thread thread;
};

Thread* startThread(ThreadEntry entry, void* argument, bool timeCritical) {
  if (entry == nullptr) return nullptr;
  void* memory = allocate(sizeof(Thread));
  if (memory == nullptr) return nullptr;
  Thread* handle;
  try {
    handle = new (memory) Thread{std::thread(entry, argument)};
  } catch (const std::system_error&) {
    // The std::thread constructor threw, so no Thread exists here and only the raw block has to be
    // returned.
    release(memory);
    return nullptr;
  }
  if (timeCritical) {
    // Real-time scheduling normally needs privileges; without them the thread
    // simply keeps the normal priority.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(handle->thread.native_handle(), SCHED_FIFO, &parameters);
  }
  return handle;
}

void closeThread(Thread* thread, bool wait) {
  if (thread == nullptr) return;
  if (thread->thread.joinable()) {
    // A thread cannot wait for itself; it is let go instead of deadlocking.
    if (wait && thread->thread.get_id() != std::this_thread::get_id()) {
      thread->thread.join();
    } else {
      thread->thread.detach();
    }
  }
  // Destroying a std::thread that is still joinable ends the process, which is why it was joined
  // or detached first. The destructor is called by hand because the handle was placed in a block
  // from allocate.
  thread->~Thread();
  release(thread);
}

void sleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CriticalSection* CriticalSection::create() {
  void* memory = allocate(sizeof(CriticalSection));
  if (memory == nullptr) return nullptr;
  return new (memory) CriticalSection();
}

void CriticalSection::destroy() {
  // No thread may hold or be waiting for the lock at this point, and the pointer is dead
  // afterwards.
  this->~CriticalSection();
  release(this);
}

void CriticalSection::enter() { mutex.lock(); }

void CriticalSection::leave() { mutex.unlock(); }

// ---- Clock ----------------------------------------------------------------

namespace {

constexpr double counterFrequency = 1e9;

int64_t readCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

// Zero until calibrated, which makes every reading 0 before the first start.
std::atomic<double> millisecondsPerCount{0.0};
std::atomic<double> callOverhead{0.0};
std::once_flag calibration;

void calibrate() {
  const int64_t first = readCounter();
  const int64_t second = readCounter();
  // Two readings back to back differ by roughly the cost of taking one, which later conversions
  // subtract.
  callOverhead.store(double(second - first), std::memory_order_relaxed);
  // Stored last with release order: a reader that loads this non-zero scale with acquire also sees
  // the overhead. The value is 1 / 1,000,000, as a millisecond holds a million nanosecond counts.
  millisecondsPerCount.store(1.0 / (counterFrequency * 0.001), std::memory_order_release);
}

} // namespace

int32_t Clock::countsToMilliseconds(int64_t counts, double overhead, double msPerCount) {
  // Ties go to even in the default rounding mode: counts 7, overhead 2 and factor 0.5 give 2.5 and
  // so 2, while counts 9 give 3.5 and so 4.
  const double milliseconds = std::nearbyint((double(counts) - overhead) * msPerCount);
  // NaN fails both range tests below and would reach the cast, which is undefined for it, as it is
  // for values outside int32.
  if (std::isnan(milliseconds)) return 0;
  if (milliseconds >= double(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (milliseconds <= double(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return int32_t(milliseconds);
}

void Clock::start() {
  // Calibrating before the counter is read keeps its cost out of the measured interval; threads
  // racing on the first start wait here until it is done.
  std::call_once(calibration, calibrate);
  startCount = readCounter();
}

int32_t Clock::elapsedMilliseconds() const {
  const double scale = millisecondsPerCount.load(std::memory_order_acquire);
  return countsToMilliseconds(readCounter() - startCount,
                              callOverhead.load(std::memory_order_relaxed), scale);
}

int32_t Clock::nowMilliseconds() {
  const double scale = millisecondsPerCount.load(std::memory_order_acquire);
  return countsToMilliseconds(readCounter(), callOverhead.load(std::memory_order_relaxed), scale);
}

// ---- Floating point -------------------------------------------------------

void enableFlushToZero() {
#if defined(__SSE__)
  // Results too small for a normal float then become zero. The register belongs to the thread, so
  // each thread that wants this must call it.
  _mm_setcsr(_mm_getcsr() | 0x8000u);
#endif
}

} // namespace valcor
