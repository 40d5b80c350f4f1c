// Growable array of trivially copyable elements, copied as raw bytes. An array
// of pointers does not own what the pointers point to.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/runtime.h"

namespace valcor {

// Throws std::bad_alloc: the heap cannot satisfy a request. Graph evaluation
// turns it into an empty result with a warning.
[[noreturn]] void outOfMemory(size_t bytes);

// The methods keep count at or below capacity, and data is null while capacity is 0. Elements get
// no constructor or destructor calls, so storage from allocate is used as it comes.
template <typename T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "Array elements are copied as raw bytes");

 public:
  static constexpr uint32_t elementSize = sizeof(T);

  Array() = default;
  explicit Array(uint32_t initialCount) {
    if (initialCount != 0) resize(initialCount);
  }
  Array(const Array& other) { copyFrom(other); }
  // Emptying the source leaves one owner of the storage, so the two destructors don't release it
  // twice.
  Array(Array&& other) noexcept : data(other.data), count(other.count), capacity(other.capacity) {
    other.data = nullptr;
    other.count = other.capacity = 0;
  }
  Array& operator=(const Array& other) {
    if (this != &other) {
      release();
      copyFrom(other);
    }
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      release();
      data = other.data;
      count = other.count;
      capacity = other.capacity;
      other.data = nullptr;
      other.count = other.capacity = 0;
    }
    return *this;
  }
  ~Array() { release(); }

  // n = 0 empties the array but keeps its storage; a larger n grows the storage.
  void reserve(uint32_t n) {
    if (n == 0) {
      count = 0;
      return;
    }
    if (n <= capacity) return;
    // The new block is obtained before the old one is touched, so when outOfMemory throws, the
    // array still holds its elements.
    T* storage = static_cast<T*>(allocate(size_t(n) * sizeof(T)));
    if (storage == nullptr) outOfMemory(size_t(n) * sizeof(T));
    uint32_t kept = count < n ? count : n;
    if (data != nullptr) {
      if (kept != 0) std::memcpy(static_cast<void*>(storage), data, size_t(kept) * sizeof(T));
      valcor::release(data);
    }
    data = storage;
    capacity = n;
  }

  // New elements are not initialised; shrinking keeps the storage.
  void resize(uint32_t n) {
    // Grows to exactly n, without the doubling that append uses.
    if (n > capacity) reserve(n);
    count = n;
  }

  void append(const T& element) {
    grow();
    std::memcpy(static_cast<void*>(data + count), &element, sizeof(T));
    ++count;
  }

  // i may equal count, which appends. With count 5 and i 2, three elements move up; the ranges
  // overlap, hence memmove.
  void insertAt(uint32_t i, const T& element) {
    grow();
    std::memmove(static_cast<void*>(data + i + 1), data + i, size_t(count - i) * sizeof(T));
    std::memcpy(static_cast<void*>(data + i), &element, sizeof(T));
    ++count;
  }

  // i must be below count, or the unsigned length count - i - 1 wraps. With count 5 and i 1, three
  // elements move down.
  void removeAt(uint32_t i) {
    std::memmove(static_cast<void*>(data + i), data + i + 1, size_t(count - i - 1) * sizeof(T));
    --count;
  }

  // Gives the first match by bytes, not by operator==, so 0.0f doesn't match -0.0f and padding
  // bytes count too.
  int32_t indexOf(const T& element) const {
    for (uint32_t i = 0; i < count; ++i)
      if (std::memcmp(data + i, &element, sizeof(T)) == 0) return int32_t(i);
    return -1;
  }

  void clear() { count = 0; }

  void release() {
    // The qualifier is needed because the member of the same name hides the free function.
    if (data != nullptr) valcor::release(data);
    data = nullptr;
    count = capacity = 0;
  }

  // The pointer holds until the storage is replaced or released, which appending can do.
  T* at(uint32_t i) { return data + i; }
  const T* at(uint32_t i) const { return data + i; }
  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

  T* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

 private:
  // Capacity goes 32, 64, 128 and so on, so repeated appends copy rarely.
  void grow() {
    if (count >= capacity) reserve(capacity == 0 ? 32 : capacity * 2);
  }
  // Expects no storage of its own, since assignment releases first. The copy takes over the
  // capacity as well as the elements.
  void copyFrom(const Array& other) {
    reserve(other.capacity);
    count = other.count;
    if (count != 0) std::memcpy(static_cast<void*>(data), other.data, size_t(count) * sizeof(T));
  }
};

}  // namespace valcor
