// An operator written as a copy of another with overrides ('@base { ... }')
// stores exactly what writing it out in full stores.
#include <cstdio>
#include <string>

#include "author_test.h"

namespace valcor::test {
namespace {

TEST(Templates, ACopyWithOverridesIsTheOperatorWrittenOut) {
  const struct {
    const char* copied;
    const char* written;
  } cases[] = {
      // Parameters: the copy's replace the base's of the same name, the rest stay.
      {"a = SphereMesh { radius: 2 segments: (8, 4) }\nb = @a { radius: 3 }",
       "a = SphereMesh { radius: 2 segments: (8, 4) }\nb = SphereMesh { segments: (8, 4) radius: 3 }"},
      // New parameters are added.
      {"a = SphereMesh { radius: 2 }\nb = @a { segments: (6, 3) }",
       "a = SphereMesh { radius: 2 }\nb = SphereMesh { radius: 2 segments: (6, 3) }"},
      // Inputs: the base's unless the copy writes its own.
      {"a = TransformMesh(GridMesh) { scale: (2, 2, 2) }\nb = @a { translation: (1, 0, 0) }",
       "a = TransformMesh(GridMesh) { scale: (2, 2, 2) }\nb = TransformMesh(GridMesh) { scale: (2, 2, 2) translation: (1, 0, 0) }"},
      {"a = TransformMesh(GridMesh) { scale: (2, 2, 2) }\nb = @a(SphereMesh)",
       "a = TransformMesh(GridMesh) { scale: (2, 2, 2) }\nb = TransformMesh(SphereMesh) { scale: (2, 2, 2) }"},
      // A copy written in place.
      {"a = SphereMesh { radius: 2 segments: (8, 4) }\nb = MergeMesh(@a { radius: 5 }, x = @a(none))",
       "a = SphereMesh { radius: 2 segments: (8, 4) }\nb = MergeMesh(SphereMesh { radius: 5 segments: (8, 4) }, "
       "x = SphereMesh(none) { radius: 2 segments: (8, 4) })"},
      // A copy of a copy.
      {"a = SphereMesh { radius: 2 segments: (8, 4) }\nb = @a { radius: 3 }\nc = @b { segments: (9, 5) }",
       "a = SphereMesh { radius: 2 segments: (8, 4) }\nb = SphereMesh { segments: (8, 4) radius: 3 }\n"
       "c = SphereMesh { segments: (9, 5) radius: 3 }"},
  };
  for (const auto& c : cases) {
    const std::string uses = "project = SequencerOperator(unchecked(MergeMesh(@a, @b)))\n";
    std::string copied = std::string(c.copied) + "\n" + uses, written = std::string(c.written) + "\n" + uses;
    if (std::string(c.copied).find("\nc = ") != std::string::npos) {
      copied += "spare = MergeMesh(@c)\n";
      written += "spare = MergeMesh(@c)\n";
    }
    CompileResult a = compileText(copied), b = compileText(written);
    ASSERT_TRUE(a.ok) << copied << a.diagnostics.format();
    ASSERT_TRUE(b.ok) << written << b.diagnostics.format();
    EXPECT_EQ(a.block, b.block) << copied;
  }
}

// A definition used only as the base of copies is not reported as unused.
TEST(Templates, ABaseOnlyCopiedIsNotUnused) {
  CompileResult r = compileText("base = SphereMesh { radius: 2 }\nproject = SequencerOperator(unchecked(@base { radius: 3 }))\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  EXPECT_TRUE(r.diagnostics.all().empty()) << r.diagnostics.format();
}

TEST(Templates, Errors) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"ball = SphereMesh\nb = @bal { radius: 3 }\nproject = SequencerOperator(unchecked(@b))",
       "test.valcor:2:1: error: '@bal' names no operator to copy; did you mean '@ball'?"},
      {"song tune { name: \"T\" tempo: 120 id: 1 length: 1s }\nb = @tune { }\nproject = SequencerOperator(unchecked(@b))",
       "test.valcor:2:1: error: '@tune' is a song; only operators can be copied"},
      {"a = @a { radius: 3 }\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:1:1: error: '@a' is copied from itself"},
      {"a = @b { radius: 3 }\nb = @c\nc = @a\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:3:1: error: '@a' is copied from itself"},
      // A copy inside what it copies would hold itself (the copy's inputs are
      // the base's, among them the copy), directly or through other copies.
      {"a = MergeMesh(@a { })\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:1:15: error: '@a' is copied inside its own definition"},
      {"a = MergeMesh(SphereMesh, TransformMesh(@a { }))\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:1:41: error: '@a' is copied inside its own definition"},
      {"b = TransformMesh(@c { })\nc = TransformMesh(@b { })\nproject = SequencerOperator(unchecked(@b))",
       "test.valcor:2:19: error: '@b' is copied inside its own definition"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(firstOf(r, Severity::Error), c.error) << c.source;
  }
}

// Each copy in a chain written before what it copies nests one level deeper,
// as each reference in a chain does: past what a block holds is one error,
// not a stack overflow, and what the cut left unplaced is not reported as
// unused.
TEST(Templates, NestingPastTheBlockLimitIsOneError) {
  for (const char* form : {"TransformMesh(@a%d { })", "TransformMesh(@a%d)"}) {
    std::string source;
    const bool copies = std::string(form).find('{') != std::string::npos;
    for (int i = 0; i < 3000; ++i) {
      char written[64];
      std::snprintf(written, sizeof(written), form, copies ? i + 1 : i - 1);
      source += "a" + std::to_string(i) + " = " + (copies || i > 0 ? std::string(written) : "SphereMesh") + "\n";
    }
    source += copies ? "a3000 = SphereMesh\nproject = SequencerOperator(unchecked(@a0))\n"
                     : "project = SequencerOperator(unchecked(@a2999))\n";
    CompileResult r = compileText(source);
    EXPECT_FALSE(r.ok) << form;
    EXPECT_NE(firstOf(r, Severity::Error).find("operators nested deeper than the 1024 levels"), std::string::npos)
        << firstOf(r, Severity::Error);
    EXPECT_EQ(r.diagnostics.all().size(), 1u) << form << "\n" << r.diagnostics.format().substr(0, 600);
  }
}

// Copies of copies that would multiply past what a block holds are an error,
// found before the memory runs out.
TEST(Templates, CopiesThatMultiplyAreRefused) {
  std::string source = "a0 = SphereMesh\n";
  for (int i = 1; i <= 60; ++i)
    source += "a" + std::to_string(i) + " = MergeMesh(@a" + std::to_string(i - 1) + " { }, @a" +
              std::to_string(i - 1) + " { })\n";
  source += "project = SequencerOperator(unchecked(@a60))\n";
  CompileResult r = compileText(source);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(firstOf(r, Severity::Error).find("copies of copies would make more than 100000 operators"), std::string::npos)
      << firstOf(r, Severity::Error);
}

}  // namespace
}  // namespace valcor::test
