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
class SpecOperator : public Operator {
 public:
  void execute(GraphicsDevice*) override {}
};

TEST(CatalogueEntriesTest, EveryRegisteredTypeHasAnEntryAndEveryEntryIsRegistered) {
  startUp();
  const OperatorRegistry& registry = OperatorRegistry::instance();
  for (int32_t id : registry.typeIds()) {
    const TypeSpec* spec = findTypeSpec(id);
    ASSERT_NE(spec, nullptr) << "type " << id << " (" << registry.nameOf(id) << ") is registered without an entry";
    EXPECT_STREQ(registry.nameOf(id), spec->name) << id;
    EXPECT_EQ(findTypeSpec(std::string(spec->name)), spec) << spec->name;
  }
  for (const TypeSpec* spec : catalogueTypes())
    EXPECT_TRUE(registry.isRegistered(spec->id)) << spec->id << " " << spec->name << " has an entry but no factory";
  EXPECT_EQ(catalogueTypes().size(), registry.typeIds().size());
}

// The constructor of every type makes exactly the parameters its entry
// describes: the same names and codes in the same order, the same ranges
// and the same stored default bytes.
TEST(CatalogueEntriesTest, EveryConstructorMakesTheParametersOfItsEntry) {
  startUp();
  for (const TypeSpec* spec : catalogueTypes()) {
    Operator* op = OperatorRegistry::instance().create(spec->id);
    ASSERT_NE(op, nullptr) << spec->name;
    EXPECT_EQ(op->categoryFlag(), spec->category) << spec->name;
    EXPECT_EQ(op->typeIdValue(), spec->id) << spec->name;
    SpecOperator expected;
    addSpecParameters(expected, *spec);
    ASSERT_EQ(op->parameterCount(), expected.parameterCount()) << spec->name;
    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      const OperatorParameter& made = *op->parameter(i);
      const OperatorParameter& described = *expected.parameter(i);
      const std::string where = std::string(spec->name) + "." + described.name;
      EXPECT_STREQ(made.name, described.name) << spec->name << " parameter " << i;
      EXPECT_EQ(made.type, described.type) << where;
      EXPECT_EQ(made.minimum, described.minimum) << where;
      EXPECT_EQ(made.maximum, described.maximum) << where;
      EXPECT_EQ(std::memcmp(made.value, described.value, ParameterValueBytes), 0) << where << ": default differs";
    }
    delete op;
  }
}

TEST(CatalogueEntriesTest, EveryTypeParameterAndInputIsExplained) {
  for (const TypeSpec* spec : catalogueTypes()) {
    EXPECT_GT(std::strlen(spec->summary), 0u) << spec->name << " has no summary";
    for (const InputSpec& in : spec->inputs) EXPECT_GT(std::strlen(in.role), 0u) << spec->name << " input";
    for (const ParameterSpec& p : spec->parameters) {
      if (p.type != ParameterType::Label) {
        EXPECT_GT(std::strlen(p.meaning), 0u) << spec->name << "." << p.name << " has no meaning";
      }
    }
  }
}

}  // namespace
}  // namespace valcor
