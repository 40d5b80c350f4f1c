// Operator type registry, operator stores, the global lookup by id, the song
// list and the named-list table.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/hash_map.h"
#include "ops/catalogue.h"
#include "ops/operator.h"

namespace valcor {

using OperatorFactory = Operator* (*)();

class OperatorRegistry {
 public:
  struct Entry {
    OperatorFactory factory;
    const char* name;
  };

  static OperatorRegistry& instance();

  // False, and no change, when the id is already registered.
  bool registerType(int32_t typeId, const char* name, OperatorFactory factory);
  // Registers a type under the id and name of its catalogue entry.
  bool registerType(const TypeEntry& type, OperatorFactory factory) {
    return registerType(type.id, type.name, factory);
  }
  Operator* create(int32_t typeId) const;
  bool isRegistered(int32_t typeId) const { return types.contains(uint32_t(typeId)); }
  // The registered name, or null.
  const char* nameOf(int32_t typeId) const;
  // The id registered under a name, or -1.
  int32_t typeIdOf(const char* name) const;
  // Registered ids in ascending order.
  Array<int32_t> typeIds() const;

  HashMap<Entry> types{0};
};

class OperatorStore {
 public:
  explicit OperatorStore(int32_t key = 0);
  ~OperatorStore();
  OperatorStore(const OperatorStore&) = delete;
  OperatorStore& operator=(const OperatorStore&) = delete;

  void insert(Operator* op);
  Operator* find(int32_t id) const;
  Operator* operatorAt(uint32_t i) const { return operators[i]; }
  uint32_t operatorCount() const { return operators.size(); }
  void linkAll();

  int32_t key;
  Array<Operator*> operators;

 private:
  // Index of id, or the insertion point as -(point + 1).
  int32_t search(int32_t id) const;
};

Operator* findOperator(int32_t id);
// The operator with the id when it exists and has the category (any for 0).
Operator* findOperatorOf(int32_t id, int32_t wantedCategory);
OperatorStore* findStore(int32_t key);
OperatorStore* storeAt(uint32_t i);
uint32_t storeCount();
OperatorStore* addStore(OperatorStore* store);
void destroyAll();

// Song records are defined by the audio subsystem; this list only owns them.
class SongRecord {
 public:
  virtual ~SongRecord() = default;
};
SongRecord* addSong(SongRecord* song);
SongRecord* songAt(uint32_t i);
uint32_t songCount();

struct NamedListEntry {
  char name[64];
  Array<uint8_t>* bytes;
};
// Adds the list unless an entry of the same name exists; takes the bytes.
void addNamedList(const char* name, Array<uint8_t>&& bytes);
uint32_t namedListCount();
const NamedListEntry* namedListAt(uint32_t i);
void clearNamedLists();

}  // namespace valcor
