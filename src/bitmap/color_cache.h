// A small direct-mapped cache from 24-bit colours to what a per-pixel
// computation made of them. Images hold far fewer distinct colours than
// pixels, so costly exact arithmetic runs once per colour, not per pixel.
#pragma once

#include <cstdint>

namespace valcor {

template <typename Value, int Bits = 11>
class ColorCache {
 public:
  ColorCache() {
    for (Slot& s : slots) s.key = EmptyKey;
  }

  static uint32_t keyOf(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

  // The value for a key below 2^24, computed by make() on a miss.
  template <typename Make>
  const Value& get(uint32_t key, Make make) {
    Slot& s = slots[(key * 2654435761u) >> (32 - Bits)];
    if (s.key != key) {
      s.key = key;
      s.value = make();
    }
    return s.value;
  }

 private:
  static constexpr uint32_t EmptyKey = 0xFFFFFFFFu;
  struct Slot {
    uint32_t key;
    Value value;
  };
  Slot slots[1u << Bits];
};

}  // namespace valcor
