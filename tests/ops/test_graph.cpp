/*
 * Checks how operators are ordered, executed, marked as changed and found by id. Each test wires a
 * small graph through inputs, link parameters and animated parameters, links the store, and then
 * compares the dependency order or the shared log of executed ids with the expected list. A
 * dependency comes before whatever needs it, and an operator that several others share appears
 * once. Tests that look at a second evaluation clear the log first, so that it shows only what ran
 * again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test_types.h"

namespace valcor {
namespace {

using test::executions;

class Graph : public ::testing::Test {
 protected:
  // Stores and the execution log outlive a single test, so both are reset before anything is
  // added. Ids are reused from test to test, and leftovers would be found in place of the new
  // operators.
  void SetUp() override {
    destroyAll();
    test::registerTestTypes();
    store = addStore(new OperatorStore(0));
    executions().clear();
  }
  void TearDown() override { destroyAll(); }

  template <class T = test::LeafOperator>
  Operator* add(int32_t id) {
    Operator* op = new T();
    // Replaces the provisional id that a new operator already has, before the store receives it.
    op->id = id;
    store->insert(op);
    return op;
  }
  // An operator with a Link parameter.
  Operator* addLinker(int32_t id, int32_t target) {
    Operator* op = add(id);
    // The link holds the target's id, not a pointer, so the target may be added later or not exist
    // at all.
    op->addParameter("link", ParameterType::Link, 0, 0, 0.0f)->setInt(0, target);
    return op;
  }
  void link() { store->linkAll(); }
  // Returns the ids in the order in which the walk lists the operators, dependencies first and the
  // root last.
  std::vector<int32_t> order(Operator* root) {
    Array<Operator*> list;
    root->collectDependencies(list);
    std::vector<int32_t> ids;
    for (Operator* op : list) {
      ids.push_back(op->id);
      // The walk marks operators as visited to list them once and must clear the marks again; one
      // left set would make the next walk skip that operator.
      EXPECT_FALSE(op->visited);
    }
    return ids;
  }

  OperatorStore* store = nullptr;
};

TEST_F(Graph, LoneOperatorExecutesOnce) {
  Operator* op = add(1);
  link();
  EXPECT_EQ(order(op), (std::vector<int32_t>{1}));
  EXPECT_TRUE(op->process(nullptr, 0.0f, nullptr, nullptr));
  // Nothing has changed since the first call, so the second executes nothing and returns false.
  EXPECT_FALSE(op->process(nullptr, 0.0f, nullptr, nullptr));
  EXPECT_EQ(executions(), (std::vector<int32_t>{1}));
}

TEST_F(Graph, SharedInputIsListedAndExecutedOnce) {
  Operator* root = add(1);
  Operator* a = add(2);
  Operator* b = add(3);
  Operator* shared = add(4);
  root->inputs.append(a);
  root->inputs.append(b);
  a->inputs.append(shared);
  b->inputs.append(shared);
  link();
  // The shared operator is listed when the walk goes through 2 and is passed over when it comes up
  // again under 3.
  EXPECT_EQ(order(root), (std::vector<int32_t>{4, 2, 3, 1}));
  root->process(nullptr, 0.0f, nullptr, nullptr);
  EXPECT_EQ(executions(), (std::vector<int32_t>{4, 2, 3, 1}));
}

TEST_F(Graph, LinkTargetsAndPathsComeBeforeInputs) {
  Operator* root = addLinker(1, 2);
  add(2)->inputs.append(add(5));
  Operator* b = add(3);
  root->inputs.append(b);
  Operator* path = add<test::TestPathOperator>(4);
  OperatorParameter* p = b->addParameter("v", ParameterType::Float, -1, 1, 0.0f);
  p->animated = true;
  p->pathId = path->id;
  link();
  // The link to 2 is followed first and brings its input 5 ahead of it. Then comes input 3,
  // preceded by path 4, which animates its parameter.
  EXPECT_EQ(order(root), (std::vector<int32_t>{5, 2, 4, 3, 1}));
}

// The walk lists each operator's link and animated parameters once; what a
// link names is read on every walk, new parameters and linking list again.
TEST_F(Graph, WalksFollowTargetsAsTheyChange) {
  Operator* root = addLinker(1, 2);
  add(2);
  Operator* b = add(3);
  Operator* path = add<test::TestPathOperator>(4);
  root->inputs.append(b);
  link();
  EXPECT_EQ(order(root), (std::vector<int32_t>{2, 3, 1}));
  // A link set to another operator is followed at once.
  root->parameter(0)->setInt(0, 4);
  EXPECT_EQ(order(root), (std::vector<int32_t>{4, 3, 1}));
  // Id 0 stands for no link, so the root keeps only its input.
  root->parameter(0)->setInt(0, 0);
  EXPECT_EQ(order(root), (std::vector<int32_t>{3, 1}));
  // A parameter added after a walk is listed at the next one.
  OperatorParameter* p = b->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  p->animated = true;
  p->pathId = path->id;
  // The path now comes in through the new parameter of 3, without linking the store again.
  EXPECT_EQ(order(root), (std::vector<int32_t>{4, 3, 1}));
  // A parameter made animated by hand takes part once the store is linked.
  OperatorParameter* q = root->addParameter("w", ParameterType::Float, -9, 9, 0.0f);
  EXPECT_EQ(order(root), (std::vector<int32_t>{4, 3, 1}));
  b->parameter(0)->animated = false;
  q->animated = true;
  q->pathId = 2;
  link();
  // The parameter of 3 is no longer animated, which drops 4, and operator 2 comes in as the path
  // of q.
  EXPECT_EQ(order(root), (std::vector<int32_t>{2, 3, 1}));
  // Evaluation samples the listed parameter from the path it names now.
  path->parameter(0)->setFloat(0, 3.0f);
  // The path is changed after linking, yet q must take its value from the new one: 3.0 from
  // operator 4.
  q->pathId = path->id;
  root->process(nullptr, 0.0f, nullptr, nullptr);
  EXPECT_EQ(q->asFloat(), 3.0f);
}

TEST_F(Graph, MissingTargetsAndNullInputsAreSkipped) {
  // No operator has id 999, so the link resolves to null and adds nothing to the walk.
  Operator* root = addLinker(1, 999);
  root->inputs.append(nullptr);
  link();
  EXPECT_EQ(order(root), (std::vector<int32_t>{1}));
  EXPECT_EQ(root->linkTarget(0, 0), nullptr);
}

TEST_F(Graph, ProgressIsReportedForEveryExecutedOperator) {
  Operator* root = add(1);
  for (int32_t i = 2; i <= 45; ++i) root->inputs.append(add(i));
  link();
  // The callback captures nothing and can reach the list only because it is static. A static list
  // also survives a repeated run of the test, hence the clear().
  static std::vector<std::pair<int32_t, int32_t>> calls;
  calls.clear();
  int marker = 0;
  auto progress = [](RenderContext*, int32_t done, int32_t total, void* user) {
    EXPECT_NE(user, nullptr);
    calls.emplace_back(done, total);
  };
  EXPECT_TRUE(root->process(nullptr, 0.0f, progress, &marker));
  ASSERT_EQ(calls.size(), 45u);
  // The count includes the operator just finished: 44 inputs and the root report 1 of 45 up to 45
  // of 45.
  for (int32_t i = 0; i < 45; ++i) EXPECT_EQ(calls[size_t(i)], std::make_pair(i + 1, 45));
  calls.clear();
  EXPECT_FALSE(root->process(nullptr, 0.0f, progress, &marker));
  // Only executed operators are reported, so an evaluation with nothing to do makes no calls.
  EXPECT_TRUE(calls.empty());
}

TEST_F(Graph, AnimatingAPathMarksEverythingItDrives) {
  // path(10) animates a(2) and b(3); a feeds root(1); c(4) is unrelated.
  Operator* root = add(1);
  Operator* a = add(2);
  Operator* b = add(3);
  Operator* c = add(4);
  Operator* path = add<test::TestPathOperator>(10);
  root->inputs.append(a);
  root->inputs.append(b);
  root->inputs.append(c);
  OperatorParameter* pa = a->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  OperatorParameter* pb = b->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  OperatorParameter* pc = c->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  for (OperatorParameter* p : {pa, pb}) p->animated = true, p->pathId = 10;
  link();
  // Linking enters a and b with the path that drives them; markChanged() needs these entries to
  // get from the path to its users.
  EXPECT_EQ(path->linkers.size(), 2u);
  root->process(nullptr, 0.0f, nullptr, nullptr);
  executions().clear();

  path->markChanged();
  EXPECT_TRUE(path->changed && a->changed && b->changed && root->changed);
  // c shares the root with the others, but marking runs only from a source to its users, never
  // back to other inputs.
  EXPECT_FALSE(c->changed);
  EXPECT_TRUE(pa->changed && pb->changed);
  EXPECT_FALSE(pc->changed);
  root->process(nullptr, 0.0f, nullptr, nullptr);
  // Operator 4 is unchanged and does not run again, although the root that uses it does.
  EXPECT_EQ(executions(), (std::vector<int32_t>{10, 2, 3, 1}));
}

TEST_F(Graph, AnimatedValueChangeReexecutesDownstreamOnly) {
  Operator* root = add(1);
  Operator* a = add(2);
  Operator* c = add(3);
  Operator* path = add<test::TestPathOperator>(10);
  root->inputs.append(a);
  root->inputs.append(c);
  OperatorParameter* p = a->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  p->animated = true;
  p->pathId = path->id;
  link();
  root->process(nullptr, 0.0f, nullptr, nullptr);
  executions().clear();
  // A new time alone executes nothing as long as the sampled value stays the same.
  EXPECT_FALSE(root->process(nullptr, 1.0f, nullptr, nullptr));
  path->parameter(0)->setFloat(0, 4.0f);  // the path now yields 4
  EXPECT_TRUE(root->process(nullptr, 2.0f, nullptr, nullptr));
  // The path itself is not executed again: the change is noticed when p is sampled, and only
  // operator 2 and the root above it run.
  EXPECT_EQ(executions(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(p->asFloat(), 4.0f);
}

TEST_F(Graph, MarkingALadderVisitsEachOperatorOnce) {
  // Forty operators, each fed twice by the one before: walking every path
  // would take 2^40 steps.
  Operator* previous = add(1);
  Operator* first = previous;
  for (int32_t i = 2; i <= 41; ++i) {
    Operator* op = add(i);
    // The same operator is put in twice, which doubles the number of routes at each step while the
    // number of operators grows by one.
    op->inputs.append(previous);
    op->inputs.append(previous);
    previous = op;
  }
  link();
  Operator* last = previous;
  last->process(nullptr, 0.0f, nullptr, nullptr);
  first->markChanged();
  for (uint32_t i = 0; i < store->operatorCount(); ++i) EXPECT_TRUE(store->operatorAt(i)->changed);
  executions().clear();
  last->process(nullptr, 0.0f, nullptr, nullptr);
  // All 41 operators run exactly once, despite the doubled inputs.
  EXPECT_EQ(executions().size(), 41u);
  EXPECT_FALSE(last->dependsOnTime());
}

TEST_F(Graph, DependsOnTimeFollowsLinksAndInputsButNotPaths) {
  Operator* root = addLinker(1, 2);
  Operator* linked = add(2);
  Operator* input = add(3);
  Operator* path = add<test::TestPathOperator>(4);
  root->inputs.append(input);
  link();
  // Answers of dependsOnTime() are kept until the next beginEvaluation(), so each new question
  // about a changed graph needs its own call.
  beginEvaluation();
  EXPECT_FALSE(root->dependsOnTime());
  OperatorParameter* p = linked->addParameter("v", ParameterType::Float, -9, 9, 0.0f);
  p->animated = true;
  p->pathId = path->id;
  EXPECT_FALSE(root->dependsOnTime()) << "memoised within one evaluation";
  beginEvaluation();
  // The animated parameter sits on operator 2, which the root reaches through its link and not
  // through an input.
  EXPECT_TRUE(root->dependsOnTime());
  EXPECT_TRUE(linked->dependsOnTime());
  EXPECT_FALSE(input->dependsOnTime());
  // The path drives an animated parameter but has none itself, so it does not depend on time.
  EXPECT_FALSE(path->dependsOnTime());
}

TEST_F(Graph, TypedAccessorsCheckTheCategory) {
  Operator* root = addLinker(1, 2);
  Operator* leaf = add(2);
  Operator* path = add<test::TestPathOperator>(3);
  root->inputs.append(leaf);
  root->inputs.append(path);
  root->inputs.append(nullptr);
  EXPECT_EQ(root->inputOf(0, CategoryBitmap), leaf);
  EXPECT_EQ(root->inputOf(0, CategoryMesh), nullptr);
  EXPECT_EQ(root->inputOf(1, CategoryPath), path);
  // A null input and an index past the end both give null, so callers need only one check.
  EXPECT_EQ(root->inputOf(2, 0), nullptr);
  EXPECT_EQ(root->inputOf(7, 0), nullptr);
  // The target is found from the id alone; the store has not been linked in this test.
  EXPECT_EQ(root->linkTarget(0, CategoryBitmap), leaf);
  EXPECT_EQ(root->linkTarget(0, CategoryPath), nullptr);
  EXPECT_EQ(root->linkTarget(5, 0), nullptr);
  // The lookup by id applies the same category check, so an operator of the wrong kind looks just
  // like a missing one.
  EXPECT_EQ(findOperatorOf(3, CategoryPath), path);
  EXPECT_EQ(findOperatorOf(3, CategoryBitmap), nullptr);
}

TEST_F(Graph, ProvisionalIdsAreUnused) {
  Operator* op = new test::LeafOperator();
  // The operator has a positive id from its construction, but it was never inserted into a store,
  // so a lookup must not find it.
  EXPECT_EQ(findOperator(op->id), nullptr);
  EXPECT_GT(op->id, 0);
  // No store has received the operator, so the test has to delete it itself.
  delete op;
}

}  // namespace
}  // namespace valcor
