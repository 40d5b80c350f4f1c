// Byte buffers for the synthesizer's snapshots: plain values and arrays of
// them appended in order, read back in the same order with every length
// checked against what is left.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace valcor {

class StateWriter {
 public:
  explicit StateWriter(std::vector<uint8_t>& target) : bytes(target) {}
  template <class T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof(T));
  }
  // A float array of `count` entries, its length first; null writes none.
  void floats(const float* data, int32_t count) {
    int32_t n = data != nullptr && count > 0 ? count : 0;
    value(n);
    raw(data, sizeof(float) * size_t(n));
  }

 private:
  void raw(const void* data, size_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
  }
  std::vector<uint8_t>& bytes;
};

class StateReader {
 public:
  StateReader(const uint8_t* begin, const uint8_t* end) : at(begin), stop(end) {}
  template <class T>
  bool value(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return raw(&v, sizeof(T));
  }
  // Reads an array written by StateWriter::floats into `data`, which must
  // hold exactly `count` entries (or none were written and data may be null).
  bool floats(float* data, int32_t count) {
    int32_t n = 0;
    if (!value(n)) return false;
    if (n == 0) return true;
    if (data == nullptr || n != count) return false;
    return raw(data, sizeof(float) * size_t(n));
  }
  // The length of the float array that comes next, without reading it.
  int32_t nextFloatCount() const {
    int32_t n = 0;
    if (size_t(stop - at) >= sizeof(n)) std::memcpy(&n, at, sizeof(n));
    return n;
  }
  bool ok() const { return !broken; }

 private:
  bool raw(void* data, size_t length) {
    if (broken || size_t(stop - at) < length) return !(broken = true);
    std::memcpy(data, at, length);
    at += length;
    return true;
  }
  const uint8_t* at;
  const uint8_t* stop;
  bool broken = false;
};

}  // namespace valcor
