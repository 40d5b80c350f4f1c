/*
 * Holds the operator registry, which makes operators, and the catalogue, which describes them, to
 * the same content. Types are matched by id in both directions, then each constructed operator is
 * compared with a blank one that received its parameters from the catalogue entry. The tests that
 * use the registry call startUp() first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops/catalogue.h"
#include "ops/registry.h"
#include "shell/startup.h"

namespace valcor {
namespace {

// An operator with no behaviour of its own, to receive the parameters the
// catalogue describes.
class EntryOperator : public Operator {
 public:
  // Nothing executes this operator; the tests read only its parameter list.
  void execute(GraphicsDevice*) override {}
};

TEST(CatalogueEntriesTest, EveryRegisteredTypeHasAnEntryAndEveryEntryIsRegistered) {
  startUp();
  const OperatorRegistry& registry = OperatorRegistry::instance();
  for (int32_t id : registry.typeIds()) {
    const TypeEntry* declared = findTypeEntry(id);
    ASSERT_NE(declared, nullptr) << "type " << id << " (" << registry.nameOf(id) << ") is registered without an entry";
    EXPECT_STREQ(registry.nameOf(id), declared->name) << id;
    // The lookup by name must return the same entry object, so two entries sharing a name would
    // fail here for one of them.
    EXPECT_EQ(findTypeEntry(std::string(declared->name)), declared) << declared->name;
  }
  for (const TypeEntry* declared : catalogueTypes())
    EXPECT_TRUE(registry.isRegistered(declared->id))
        << declared->id << " " << declared->name << " has an entry but no factory";
  // The loops above show that both sides hold the same ids. Equal sizes add that neither lists an
  // id twice.
  EXPECT_EQ(catalogueTypes().size(), registry.typeIds().size());
}

// The constructor of every type makes exactly the parameters its entry
// describes: the same names and codes in the same order, the same ranges
// and the same stored default bytes.
TEST(CatalogueEntriesTest, EveryConstructorMakesTheParametersOfItsEntry) {
  startUp();
  for (const TypeEntry* declared : catalogueTypes()) {
    // The caller owns the new operator and deletes it at the end of the pass.
    Operator* op = OperatorRegistry::instance().create(declared->id);
    ASSERT_NE(op, nullptr) << declared->name;
    EXPECT_EQ(op->categoryFlag(), declared->category) << declared->name;
    EXPECT_EQ(op->typeIdValue(), declared->id) << declared->name;
    EntryOperator expected;
    addEntryParameters(expected, *declared);
    // The loop below indexes both lists by the same i, so a difference in count has to stop the
    // test here.
    ASSERT_EQ(op->parameterCount(), expected.parameterCount()) << declared->name;
    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      const OperatorParameter& made = *op->parameter(i);
      const OperatorParameter& described = *expected.parameter(i);
      const std::string where = std::string(declared->name) + "." + described.name;
      EXPECT_STREQ(made.name, described.name) << declared->name << " parameter " << i;
      EXPECT_EQ(made.type, described.type) << where;
      EXPECT_EQ(made.minimum, described.minimum) << where;
      EXPECT_EQ(made.maximum, described.maximum) << where;
      // The whole value storage is compared, including bytes that a smaller type does not use, so
      // both sides must fill those alike.
      EXPECT_EQ(std::memcmp(made.value, described.value, ParameterValueBytes), 0) << where << ": default differs";
    }
    delete op;
  }
}

TEST(CatalogueEntriesTest, EveryTypeParameterAndInputIsExplained) {
  for (const TypeEntry* declared : catalogueTypes()) {
    EXPECT_GT(std::strlen(declared->summary), 0u) << declared->name << " has no summary";
    for (const InputEntry& in : declared->inputs) EXPECT_GT(std::strlen(in.role), 0u) << declared->name << " input";
    for (const ParameterEntry& p : declared->parameters) {
      // Labels are exempt: they may go without a meaning.
      if (p.type != ParameterType::Label) {
        EXPECT_GT(std::strlen(p.meaning), 0u) << declared->name << "." << p.name << " has no meaning";
      }
    }
  }
}

}  // namespace
}  // namespace valcor
