// Songs in the project language: instruments with their parameters by name,
// patterns as tracker text, the order of patterns per track. Compiled
// through SongWriter into song data, and song data written back as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/ast.h"

namespace valcor {

// The song data bytes and the name the sequencer selects it by; false with
// the errors in diagnostics.
bool compileSong(const SongNode& song, std::vector<uint8_t>& bytes, std::string& name, Diagnostics& diagnostics);

// The song block for `song IDENTIFIER { ... }`, or empty when the data is
// not in the form SongWriter makes (the caller then keeps the raw bytes).
std::string decompileSong(const std::vector<uint8_t>& bytes, const std::string& identifier);

// Note names: "C-4" is note 60 (the note number the instrument plays), "C#4"
// 61; octaves 0 ... 9. -1 when the text is not a note name.
int32_t parseNoteName(const std::string& text);
std::string noteName(int32_t note);

}  // namespace valcor
