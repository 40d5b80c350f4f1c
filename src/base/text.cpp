/*
 * Wraps the C library's byte and string routines and adds bounded variants for fixed-size fields,
 * number formatting, element-wise construction and a prime search. The unbounded text functions
 * rely on a terminator and on enough room at the destination. The one piece of state is the
 * per-thread buffer behind integerToText.
 */
#include "base/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/array.h"

namespace valcor {

void outOfMemory(size_t bytes) {
  // Graph evaluation catches this and leaves the operator's result empty.
  (void)bytes;
  throw std::bad_alloc();
}

void fillBytes(void* destination, uint8_t byte, size_t n) { std::memset(destination, byte, n); }

void copyBytes(void* destination, const void* source, size_t n) {
  auto* d = static_cast<uint8_t*>(destination);
  auto* s = static_cast<const uint8_t*>(source);
  // Whole 64-byte blocks go first and the remainder last: n = 150 gives two blocks and 22 bytes.
  // The ranges must not overlap; moveBytes handles that case.
  size_t blocks = n / 64;
  for (size_t i = 0; i < blocks; ++i, d += 64, s += 64) std::memcpy(d, s, 64);
  std::memcpy(d, s, n % 64);
}

void moveBytes(void* destination, const void* source, size_t n) { std::memmove(destination, source, n); }

bool equalBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

void copyText(char* destination, const char* source) { std::strcpy(destination, source); }

void copyTextN(char* destination, const char* source, size_t n) {
  size_t i = 0;
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
}

void appendText(char* destination, const char* source) { std::strcat(destination, source); }

size_t textLength(const char* text) { return std::strlen(text); }

size_t textLengthN(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != 0) ++i;
  return i;
}

int compareText(const char* a, const char* b) {
  // Bytes are compared as unsigned, so those above 127 sort after ASCII whether or not plain char
  // is signed.
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *x == *y) ++x, ++y;
  return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

int compareTextN(const char* a, const char* b, size_t n) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    // Both texts end here, so whatever follows the terminator in the fields does not affect the
    // result.
    if (x[i] == 0) return 0;
  }
  return 0;
}

const char* integerToText(int32_t n) {
  // Exactly fits the longest text, -2147483648, with its 11 characters and the terminator.
  thread_local char buffer[12];
  // Work in unsigned so that even the most negative value is written correctly.
  uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  char* p = buffer + sizeof(buffer) - 1;
  *p = 0;
  // Digits are written backwards from the end; testing after the first pass lets 0 produce one
  // digit.
  do {
    *--p = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  return p;
}

void constructEach(void* first, size_t elementSize, size_t n, ConstructFunction constructor) {
  auto* p = static_cast<uint8_t*>(first);
  for (size_t i = 0; i < n; ++i) constructor(p + i * elementSize);
}

void destroyEach(void* first, size_t elementSize, size_t n, ConstructFunction destructor) {
  auto* p = static_cast<uint8_t*>(first);
  // Last element first, the reverse of constructEach. The test precedes the decrement, so the
  // unsigned index stops correctly, also for n = 0.
  for (size_t i = n; i-- > 0;) destructor(p + i * elementSize);
}

// Even n moves up by one first, so only odd candidates are tried and 2 gives 3. For 14 the search
// starts at 15, which fails at d = 3, and returns 17. The divisor is squared in 64 bits because
// the square can pass the 32-bit range when n is near its top.
uint32_t nextPrime(uint32_t n) {
  if (n % 2 == 0) ++n;
  for (;; n += 2) {
    bool prime = true;
    // Trial division up to the square root finds the same primes as testing
    // every divisor below n, without the quadratic cost.
    for (uint32_t d = 2; uint64_t(d) * d <= n; ++d) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return n;
  }
}

}  // namespace valcor
