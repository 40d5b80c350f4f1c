// Glyph outlines of one line of text through fontconfig and FreeType, as a
// flattened path: points in device units (origin at the top-left of the
// text cell, y growing downwards) with a type byte per point.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "base/vector.h"

namespace valcor {

// Point types of a path; a figure starts with PathMoveTo and its last point
// carries PathCloseFigure.
enum PathPointType : uint8_t {
  PathCloseFigure = 1,
  PathLineTo = 2,
  PathMoveTo = 6,
};

struct TextPath {
  Array<Vector2> points;
  Array<uint8_t> types;

  void clear() {
    points.clear();
    types.clear();
  }
};

// Largest distance, in device units, between a curve and the segments that
// replace it: a 500-unit cell shown 1.25 units tall keeps curves smooth.
inline constexpr float OutlineFlatness = 0.2f;

// Code points of a text: UTF-8 where the bytes form valid UTF-8 (shortest
// forms, no surrogates), every other byte taken as a Latin-1 character.
void decodeText(const char* text, uint32_t length, Array<uint32_t>& codePoints);

// The font file fontconfig chooses for a family name at normal weight,
// upright; an empty name asks for the default serif face. False when only a
// fallback of another family (or no scalable font) would be found.
bool findFontFile(const char* familyName, std::string& path, int32_t& faceIndex);

// Owns a FreeType library and the face last selected.
class FontOutliner {
 public:
  FontOutliner();
  ~FontOutliner();
  FontOutliner(const FontOutliner&) = delete;
  FontOutliner& operator=(const FontOutliner&) = delete;

  // Opens the face for the family; a repeat of the last name keeps the open
  // face. False when the name resolves to nothing usable.
  bool selectFace(const char* familyName);
  // Appends the outlines of the text laid out on one line (advances and
  // kerning) with a cell height of cellHeight units. With opaqueBackground
  // the cell rectangle over the whole line comes first as its own figure.
  // Glyphs the face lacks are skipped. False without a face.
  bool outlineText(const char* text, uint32_t length, float cellHeight, bool opaqueBackground, TextPath& path);

 private:
  void closeFace();

  void* library = nullptr;  // FT_Library
  void* face = nullptr;     // FT_Face
  std::string selectedName;
  bool selected = false;
};

}  // namespace valcor
