#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ops/registry.h"
#include "tools/project_file.h"

namespace valcor {
namespace {

class TimeProbe : public Operator {
 public:
  void execute(GraphicsDevice*) override {}
  int32_t categoryFlag() const override { return CategoryBitmap; }
};

// An animated parameter whose path names nothing still records in lastTime
// the time it was last asked for: the time of the last evaluation.
TEST(EvaluateUpTo, RunsStartUpThenEveryFrameUpToTheTime) {
  destroyAll();
  OperatorStore* store = addStore(new OperatorStore(0));
  auto* probe = new TimeProbe();
  probe->id = 1;
  store->insert(probe);
  OperatorParameter* p = probe->addParameter("t", ParameterType::Float, 0, 1, 0.0f);
  p->animated = true;
  p->pathId = 999;  // names nothing: animate only records the time
  const struct {
    float until;
    float last;
  } cases[] = {{0.0f, 0.0f}, {0.1f, 0.1f}, {0.05f, 0.05f}, {-2.0f, 0.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    evaluateUpTo(probe, c.until);
    EXPECT_FLOAT_EQ(p->lastTime, c.last) << c.until;
  }
  destroyAll();
}

TEST(FindCommandOperator, ExplainsWhatIsWrong) {
  destroyAll();
  OperatorStore* store = addStore(new OperatorStore(0));
  auto* probe = new TimeProbe();
  probe->id = 4;
  store->insert(probe);
  std::ostringstream err;
  EXPECT_EQ(findCommandOperator(4, CategoryBitmap, err), probe);
  EXPECT_TRUE(err.str().empty());
  EXPECT_EQ(findCommandOperator(5, CategoryBitmap, err), nullptr);
  EXPECT_NE(err.str().find("operator 5 does not exist"), std::string::npos) << err.str();
  err.str("");
  EXPECT_EQ(findCommandOperator(4, CategoryMesh, err), nullptr);
  EXPECT_NE(err.str().find("operator 4 is a Bitmap operator, not a Mesh operator"), std::string::npos) << err.str();
  destroyAll();
}

}  // namespace
}  // namespace valcor
