/*
 * Holds the process-wide tables of the operator graph: the type registry, the operator stores, the
 * songs and the named lists. The registry makes operators from type ids; a store then owns them,
 * sorted by id for binary search. Lookups by id go through the stores added with addStore, so
 * linkAll can resolve a link into another store once that store has been added. Stores, songs and
 * named-list bytes are heap objects that destroyAll and clearNamedLists free.
 */
#include "ops/registry.h"

#include "base/scalar.h"
#include "base/text.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {
// A function-local static is built on first call, so the list is ready even for code that runs
// during static initialisation.
Array<OperatorStore*>& storeList() {
  static Array<OperatorStore*> stores;
  return stores;
}

Array<SongRecord*>& songList() {
  static Array<SongRecord*> songs;
  return songs;
}

Array<NamedListEntry>& namedLists() {
  static Array<NamedListEntry> lists;
  return lists;
}
}  // namespace

OperatorRegistry& OperatorRegistry::instance() {
  static OperatorRegistry registry;
  return registry;
}

// The name pointer is stored as given, so the text must outlive the registry.
bool OperatorRegistry::registerType(int32_t typeId, const char* name, OperatorFactory factory) {
  if (types.contains(uint32_t(typeId))) return false;
  types.insert(uint32_t(typeId), Entry{factory, name});
  return true;
}

// The new operator belongs to no store until it is inserted into one.
Operator* OperatorRegistry::create(int32_t typeId) const {
  int32_t slot = types.find(uint32_t(typeId));
  if (slot == -1) return nullptr;
  return types.entryAt(uint32_t(slot)).value.factory();
}

const char* OperatorRegistry::nameOf(int32_t typeId) const {
  int32_t slot = types.find(uint32_t(typeId));
  return slot == -1 ? nullptr : types.entryAt(uint32_t(slot)).value.name;
}

// Names are not indexed, so this walks every slot of the map.
int32_t OperatorRegistry::typeIdOf(const char* name) const {
  for (const auto& e : types.slots)
    if (e.used && compareText(e.value.name, name) == 0) return int32_t(e.key);
  return -1;
}

Array<int32_t> OperatorRegistry::typeIds() const {
  Array<int32_t> ids;
  for (const auto& e : types.slots) {
    if (!e.used) continue;
    // Insertion sort, since the map has its own slot order: 7, 3, 5 grows as [7], [3, 7], [3, 5,
    // 7].
    uint32_t i = 0;
    while (i < ids.size() && ids[i] < int32_t(e.key)) ++i;
    ids.insertAt(i, int32_t(e.key));
  }
  return ids;
}

OperatorStore::OperatorStore(int32_t storeKey) : key(storeKey) {
  if (key != 0) return;
  seedRandom(Clock::nowMilliseconds());
  // Draws again while the key is taken. The check sees stores already passed to addStore, which
  // the constructor does not do itself.
  do {
    key = int32_t(random());
  } while (findStore(key) != nullptr);
}

OperatorStore::~OperatorStore() {
  for (Operator* op : operators) delete op;
}

// With ids 10, 20, 30, a search for 25 ends at lo = 2 and returns -3. The extra 1 keeps a miss at
// the front (-1) apart from a hit at index 0.
int32_t OperatorStore::search(int32_t id) const {
  int32_t lo = 0, hi = int32_t(operators.size()) - 1;
  while (hi >= lo) {
    int32_t mid = (lo + hi) / 2;
    int32_t midId = operators[uint32_t(mid)]->id;
    if (midId < id) {
      lo = mid + 1;
    } else if (midId == id) {
      return mid;
    } else {
      hi = mid - 1;
    }
  }
  return -(lo + 1);
}

// The id must be set before this call and stay fixed afterwards, or the sorted order breaks. An
// operator with an equal id is not replaced: the new one goes in front of it.
void OperatorStore::insert(Operator* op) {
  op->store = this;
  int32_t at = search(op->id);
  operators.insertAt(uint32_t(at >= 0 ? at : -(at + 1)), op);
}

Operator* OperatorStore::find(int32_t id) const {
  int32_t at = search(id);
  return at >= 0 ? operators[uint32_t(at)] : nullptr;
}

// Fills the back-references: users holds pointers to operators that take this one as input,
// linkers the ids of those that name it in a parameter. Both are appended to, not reset.
void OperatorStore::linkAll() {
  noteGraphLinked();
  for (Operator* op : operators) {
    for (Operator* in : op->inputs)
      if (in != nullptr) in->users.append(op);
    for (const OperatorParameter& p : op->parameters) {
      if (p.type == ParameterType::Link) {
        // Id 0 stands for no target, so it adds no linker.
        if (Operator* target = findOperator(p.linkId()); target != nullptr && p.linkId() != 0)
          target->linkers.append(op->id);
      }
      if (p.animated) {
        if (Operator* path = findOperator(p.pathId); path != nullptr && p.pathId != 0) path->linkers.append(op->id);
      }
    }
  }
}

// Stores are searched in the order they were added; the first match wins if two share an id.
Operator* findOperator(int32_t id) {
  for (OperatorStore* store : storeList())
    if (Operator* op = store->find(id)) return op;
  return nullptr;
}

Operator* findOperatorOf(int32_t id, int32_t wantedCategory) {
  Operator* op = findOperator(id);
  // The category must be equal, not merely share a bit: a wanted value of 3 does not match a
  // Bitmap (1) or a Mesh (2).
  return op != nullptr && (wantedCategory == 0 || op->category() == wantedCategory) ? op : nullptr;
}

OperatorStore* findStore(int32_t key) {
  for (OperatorStore* store : storeList())
    if (store->key == key) return store;
  return nullptr;
}

OperatorStore* storeAt(uint32_t i) { return i < storeList().size() ? storeList()[i] : nullptr; }
uint32_t storeCount() { return storeList().size(); }

OperatorStore* addStore(OperatorStore* store) {
  storeList().append(store);
  return store;
}

// Deleting a store deletes its operators too. Named lists are left for clearNamedLists.
void destroyAll() {
  for (OperatorStore* store : storeList()) delete store;
  storeList().clear();
  for (SongRecord* song : songList()) delete song;
  songList().clear();
}

SongRecord* addSong(SongRecord* song) {
  songList().append(song);
  return song;
}

SongRecord* songAt(uint32_t i) { return i < songList().size() ? songList()[i] : nullptr; }
uint32_t songCount() { return songList().size(); }

void addNamedList(const char* name, Array<uint8_t>&& bytes) {
  NamedListEntry entry;
  // The name is cut to the field size before the comparison, so it is matched in the form the
  // table stores.
  copyTextN(entry.name, name, sizeof(entry.name));
  for (const NamedListEntry& e : namedLists())
    if (compareTextN(e.name, entry.name, sizeof(entry.name)) == 0) return;
  // Reached for new names alone, so a duplicate allocates nothing and leaves the caller's bytes
  // unmoved.
  entry.bytes = new Array<uint8_t>(static_cast<Array<uint8_t>&&>(bytes));
  namedLists().append(entry);
}

uint32_t namedListCount() { return namedLists().size(); }
const NamedListEntry* namedListAt(uint32_t i) { return i < namedLists().size() ? namedLists().at(i) : nullptr; }

void clearNamedLists() {
  // Entries hold a plain pointer and do not free it themselves, so the bytes must go before the
  // table is cleared.
  for (NamedListEntry& e : namedLists()) delete e.bytes;
  namedLists().clear();
}

}  // namespace valcor
