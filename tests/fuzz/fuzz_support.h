// The bodies of the fuzz targets, shared with the ordinary test suite, which
// runs every input the fuzzers found (tests/fuzz/regressions) through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/song.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "author/compiler.h"
#include "ops/budget.h"
#include "ops/loader.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "sequencer/expression.h"
#include "shell/startup.h"

namespace valcor::fuzz {

// Content an input may keep: far below -rss_limit_mb=2048, so that a project
// asking for more is refused by the budget instead of exhausting memory.
inline constexpr uint64_t FuzzContentBudget = uint64_t(256) << 20;

// Registers the operator types, quiets warnings and sets the budget; the
// previous budget is returned so that tests can restore it.
inline uint64_t prepare() {
  startUp();
  uint64_t previous = contentBudget();
  setContentBudget(FuzzContentBudget);
  setWarningSink([](const std::string&) {});
  return previous;
}

// A project block from outside: the loader, then the evaluation of every
// operator it accepted at the first frames, as the tools step through time.
inline void runProject(const uint8_t* data, size_t size) {
  LoadResult result = loadProject(data, size);
  if (result.ok) {
    for (float time : {0.0f, 1.0f / 30.0f, 2.0f / 30.0f, 0.5f}) {
      // The frame as playback makes it, then every operator on its own.
      if (Operator* root = rootOperator()) root->process(nullptr, time, nullptr, nullptr);
      for (uint32_t s = 0; s < storeCount(); ++s) {
        OperatorStore* store = storeAt(s);
        for (uint32_t i = 0; i < store->operatorCount(); ++i)
          store->operatorAt(i)->evaluate(nullptr, time, nullptr, nullptr);
      }
    }
  }
  destroyAll();
}

// Song data from outside: instruments and a song read into a synthesizer,
// which then renders one second of it.
inline void runSong(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return;
  Synthesizer synthesizer(nullptr, false);
  std::string error;
  if (loadSongData(synthesizer, data, uint32_t(size), &error)) {
    Song* song = dynamic_cast<Song*>(songAt(songCount() - 1));
    synthesizer.setSong(song);
    synthesizer.start(0.0f);
    synthesizer.renderBlocks(int32_t((OutputSampleRate + BlockFrames - 1) / BlockFrames));
    synthesizer.stop();
    synthesizer.setSong(nullptr);
  }
  destroyAll();
}

// An expression program from outside, run for two callers over a few times.
inline void runExpressionProgram(const uint8_t* data, size_t size) {
  if (size > 65535) return;
  ExpressionProgram program;
  program.bytes.resize(uint32_t(size));
  for (size_t i = 0; i < size; ++i) program.bytes[uint32_t(i)] = data[i];
  int callers[2];
  for (float time : {0.0f, 0.25f, 0.25f, -1.0f, 1e30f})
    for (const int& caller : callers) runExpression(&program, &caller, time);
}

// A project source from outside: compiled (includes are resolved from the
// working folder), and what compiles is loaded and evaluated as a block.
inline void runSource(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  CompileResult result = compileSourceText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.valcor");
  if (result.ok) runProject(result.block.data(), result.block.size());
}

}  // namespace valcor::fuzz
