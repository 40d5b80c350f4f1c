// Byte and NUL-terminated text routines, and the prime search used by the hash map.
#pragma once

#include <cstddef>
#include <cstdint>

namespace valcor {

void fillBytes(void* destination, uint8_t byte, size_t n);
void copyBytes(void* destination, const void* source, size_t n);
void moveBytes(void* destination, const void* source, size_t n);
bool equalBytes(const void* a, const void* b, size_t n);

void copyText(char* destination, const char* source);
// Copies at most n bytes, stopping after the terminator, and zero-fills the
// rest; a source without a terminator within n bytes leaves none.
void copyTextN(char* destination, const char* source, size_t n);
void appendText(char* destination, const char* source);
size_t textLength(const char* text);
// Length of a text stored in a fixed field of n bytes, never reading past it.
size_t textLengthN(const char* text, size_t n);
int compareText(const char* a, const char* b);
// Compares two texts held in fixed fields of n bytes without reading past them.
int compareTextN(const char* a, const char* b, size_t n);
// Decimal digits in a per-thread buffer that the next call overwrites.
const char* integerToText(int32_t n);

using ConstructFunction = void (*)(void* object);
void constructEach(void* first, size_t elementSize, size_t n, ConstructFunction constructor);
void destroyEach(void* first, size_t elementSize, size_t n, ConstructFunction destructor);

uint32_t nextPrime(uint32_t n);

}  // namespace valcor
