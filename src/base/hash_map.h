// Open-addressing hash map from 32-bit keys with quadratic probing over prime
// table sizes; rebuilds keep the load at or below one half.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/text.h"

namespace valcor {

// Thomas Wang's 32-bit integer hash.
inline uint32_t hashKey(uint32_t k) {
  uint32_t h = (k ^ 61u) ^ (k >> 16);
  h *= 9u;
  h ^= h >> 4;
  h *= 0x27D4EB2Du;
  h ^= h >> 15;
  return h;
}

template <typename V>
class HashMap {
 public:
  struct Entry {
    uint32_t key;
    V value;
    bool used;
  };

  explicit HashMap(int32_t capacityHint = 0) : threshold(capacityHint) {
    uint32_t hint = capacityHint == 0 ? 128u : uint32_t(capacityHint);
    makeEmptyTable(nextPrime(2u * hint));
  }

  void insert(uint32_t key, const V& value) {
    // Rebuilding comes first because it changes the table size that the home slot depends on.
    if (count == threshold) rebuild();
    uint32_t size = slots.size();
    uint32_t home = hashKey(key) % size;
    uint32_t slot = home;
    // The offsets 1, 4, 9 and so on are taken from home, not from the previous slot. i is 64-bit
    // so that i * i doesn't overflow.
    for (uint64_t i = 1;; ++i) {
      Entry& e = slots[slot];
      if (!e.used) {
        e.key = key;
        e.value = value;
        e.used = true;
        // Only a new key is recorded here; overwriting a value leaves order and count alone.
        order.append(int32_t(slot));
        ++count;
        return;
      }
      if (e.key == key) {
        e.value = value;
        return;
      }
      slot = uint32_t((home + i * i) % size);
      if (slot == home) return;
    }
  }

  int32_t find(uint32_t key) const {
    uint32_t size = slots.size();
    uint32_t home = hashKey(key) % size;
    uint32_t slot = home;
    for (uint64_t i = 1;; ++i) {
      const Entry& e = slots[slot];
      // An unused slot ends the search, because insert would have put the key there.
      if (!e.used) return -1;
      if (e.key == key) return int32_t(slot);
      slot = uint32_t((home + i * i) % size);
      if (slot == home) return -1;
    }
  }

  bool contains(uint32_t key) const { return find(key) != -1; }

  // A missing key is added with a value-initialised V. The slot is looked up again since insert
  // doesn't return it. The reference lasts until a rebuild replaces the table.
  V& valueFor(uint32_t key) {
    int32_t slot = find(key);
    if (slot == -1) {
      insert(key, V{});
      slot = find(key);
    }
    return slots[uint32_t(slot)].value;
  }

  const Entry& entryAt(uint32_t slot) const { return slots[slot]; }
  uint32_t tableSize() const { return slots.size(); }

  void release() {
    slots.release();
    order.release();
  }

  Array<Entry> slots;
  // Slot numbers of the used entries, valid for the current table only.
  Array<int32_t> order;
  int32_t count = 0;
  int32_t threshold = 0;

 private:
  void makeEmptyTable(uint32_t size) {
    slots.resize(size);
    // resize leaves the entries uninitialised, so used must be cleared before probing.
    for (Entry& e : slots) e = Entry{0, V{}, false};
  }

  // A table of 257 slots gets threshold 514 and a new size of nextPrime(1028). Entries are
  // inserted again because their home slots change with the size; they go in by old slot number,
  // so order then follows the old table.
  void rebuild() {
    uint32_t oldSize = slots.size();
    threshold = int32_t(2u * oldSize);
    Array<Entry> old(slots);
    slots.release();
    makeEmptyTable(nextPrime(4u * oldSize));
    count = 0;
    order.clear();
    for (const Entry& e : old)
      if (e.used) insert(e.key, e.value);
  }
};

}  // namespace valcor
