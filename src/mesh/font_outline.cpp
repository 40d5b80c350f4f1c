/*
 * Turns a line of text into straight-segment outlines. A family name is resolved to a font file by
 * fontconfig, the file is opened as a FreeType face, and the text is decoded to code points that
 * are first laid out along a pen position and then decomposed glyph by glyph. FreeType hands the
 * contours to four callbacks, which share one Flattener per glyph and append to the caller's path.
 * A face has to be selected successfully before text can be outlined, and it stays open for later
 * calls until another name is asked for.
 */
#include "mesh/font_outline.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

namespace valcor {

namespace {

inline bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
uint32_t utf8Sequence(const uint8_t* text, uint32_t i, uint32_t length, uint32_t& codePoint) {
  const uint8_t b = text[i];
  uint32_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which have a
  // one-byte form. ASCII bytes also end in the last branch and return 0, so the caller takes them
  // as they are.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    codePoint = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    codePoint = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    codePoint = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // i + need is the index of the last byte of the sequence, so a sequence cut off by the end of
  // the text is refused before it is read.
  if (i + need >= length) return 0;
  for (uint32_t k = 1; k <= need; ++k) {
    const uint8_t c = text[i + k];
    if (!isContinuation(c) || (k == 1 && (c < lo || c > hi))) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return need + 1;
}

// The state of one glyph's decomposition. The path is borrowed and may already hold other glyphs,
// so figureStart is an index into the whole path; current is the end of the last segment in device
// units, which the curve callbacks need as their first control point.
struct Flattener {
  TextPath* path;
  float penX;
  float ascent;
  float scale;
  Vector2 current;
  uint32_t figureStart;
  bool inFigure;

  // Font units grow upwards from the baseline and device units downwards from the cell top, hence
  // the subtraction from the ascent.
  Vector2 toDevice(const FT_Vector* v) const {
    return Vector2{penX + float(v->x) * scale, ascent - float(v->y) * scale};
  }
  void add(const Vector2& p, uint8_t type) {
    // A point equal to the one before it would make a segment of no length and is dropped. A move
    // is exempt, since a figure must own its first point even where the previous figure ended on
    // the same spot.
    if (type != PathMoveTo && !path->points.empty()) {
      const Vector2& last = path->points[path->points.size() - 1];
      if (last.x == p.x && last.y == p.y) return;
    }
    path->points.append(p);
    path->types.append(type);
  }
  // Drops a closing point that repeats the figure's first one and marks the
  // figure closed.
  void closeFigure() {
    // The flag makes a repeated call, or one before the first contour, do nothing.
    if (!inFigure) return;
    inFigure = false;
    const uint32_t n = path->points.size();
    // A figure of a single point keeps it, as it is both first and last.
    if (n - figureStart > 1) {
      const Vector2& first = path->points[figureStart];
      const Vector2& last = path->points[n - 1];
      if (first.x == last.x && first.y == last.y) {
        path->points.resize(n - 1);
        path->types.resize(n - 1);
      }
    }
    path->types[path->types.size() - 1] |= PathCloseFigure;
  }
  // Solves deviation * factor / n^2 <= OutlineFlatness for the number of segments n. A conic with
  // deviation 10 and factor 0.25 gives sqrt(12.5) = 3.54, so 4 segments. The negated comparison
  // also sends NaN to one segment, and 64 bounds the work for huge curves.
  static uint32_t segmentsFor(float deviation, float factor) {
    const float n = std::ceil(std::sqrt(deviation * factor / OutlineFlatness));
    return !(n >= 1.0f) ? 1u : n > 64.0f ? 64u : uint32_t(n);
  }
};

// Family names compare without case and blanks, as fontconfig matches them.
bool sameFamilyName(const FcChar8* a, const FcChar8* b) {
  auto lower = [](FcChar8 c) { return c >= 'A' && c <= 'Z' ? FcChar8(c - 'A' + 'a') : c; };
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    // Blanks are skipped before this test, so trailing ones do not matter, and the names match
    // only if both end together: "DejaVu Sans" equals "dejavusans".
    if (*a == 0 || *b == 0) return *a == *b;
    if (lower(*a) != lower(*b)) return false;
    ++a;
    ++b;
  }
}

float lengthOf(const Vector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

int moveTo(const FT_Vector* to, void* user) {
  Flattener& f = *static_cast<Flattener*>(user);
  // FreeType reports no end of a contour, so the next move closes the previous one. This must come
  // before figureStart is overwritten.
  f.closeFigure();
  f.current = f.toDevice(to);
  f.figureStart = f.path->points.size();
  f.inFigure = true;
  f.add(f.current, PathMoveTo);
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  Flattener& f = *static_cast<Flattener*>(user);
  f.current = f.toDevice(to);
  f.add(f.current, PathLineTo);
  return 0;
}

// Uniform steps: a quadratic's chord error is |p0 - 2 p1 + p2| / (4 n^2).
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Flattener& f = *static_cast<Flattener*>(user);
  const Vector2 p0 = f.current, p1 = f.toDevice(control), p2 = f.toDevice(to);
  const uint32_t n = Flattener::segmentsFor(lengthOf(Vector2{p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y}), 0.25f);
  for (uint32_t i = 1; i <= n; ++i) {
    const float t = float(i) / float(n), s = 1.0f - t;
    // The last step uses the end point itself rather than the formula, because closeFigure finds a
    // repeated first point by exact comparison and rounding would hide it.
    f.add(i == n ? p2 : Vector2{s * s * p0.x + 2 * s * t * p1.x + t * t * p2.x, s * s * p0.y + 2 * s * t * p1.y + t * t * p2.y},
          PathLineTo);
  }
  f.current = p2;
  return 0;
}

// A cubic's second derivative is at most 6 max(|d1|, |d2|), its chord error
// that over 8 n^2.
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Flattener& f = *static_cast<Flattener*>(user);
  const Vector2 p0 = f.current, p1 = f.toDevice(c1), p2 = f.toDevice(c2), p3 = f.toDevice(to);
  const float d1 = lengthOf(Vector2{p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y});
  const float d2 = lengthOf(Vector2{p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y});
  // The factor is 6 / 8 from the bound above: a deviation of 10 gives sqrt(37.5) = 6.12, so 7
  // segments.
  const uint32_t n = Flattener::segmentsFor(d1 > d2 ? d1 : d2, 0.75f);
  for (uint32_t i = 1; i <= n; ++i) {
    const float t = float(i) / float(n), s = 1.0f - t;
    const float a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    f.add(i == n ? p3 : Vector2{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y},
          PathLineTo);
  }
  f.current = p3;
  return 0;
}

}  // namespace

// Appends to codePoints without clearing it, and stops at a zero byte even when length reaches
// further.
void decodeText(const char* text, uint32_t length, Array<uint32_t>& codePoints) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; i < length && bytes[i] != 0;) {
    uint32_t codePoint = 0;
    const uint32_t n = utf8Sequence(bytes, i, length, codePoint);
    // Only one byte is consumed here, so decoding picks up again right behind it: E9 41 yields
    // U+00E9 and then U+0041.
    if (n == 0) {
      codePoints.append(bytes[i]);
      ++i;
    } else {
      codePoints.append(codePoint);
      i += n;
    }
  }
}

bool findFontFile(const char* familyName, std::string& path, int32_t& faceIndex) {
  const bool byName = familyName != nullptr && familyName[0] != 0;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(byName ? familyName : "serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before the match. They also add the configured aliases to the
  // pattern's family list, which the name check below reads with their bindings.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool usable = match != nullptr;
  FcBool scalable = FcFalse;
  if (usable) usable = FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
  // A name is served only by its own family or by the families configured as
  // its strong aliases (metric-compatible faces); the weak defaults that
  // fontconfig appends for every unknown name do not count.
  if (usable && byName) {
    usable = false;
    FcValue wanted;
    FcValueBinding binding;
    for (int i = 0; !usable && FcPatternGetWithBinding(pattern, FC_FAMILY, i, &wanted, &binding) == FcResultMatch;
         ++i) {
      if (wanted.type != FcTypeString || binding != FcValueBindingStrong) continue;
      FcChar8* family = nullptr;
      for (int j = 0; !usable && FcPatternGetString(match, FC_FAMILY, j, &family) == FcResultMatch; ++j)
        usable = sameFamilyName(family, wanted.u.s);
    }
  }
  FcChar8* file = nullptr;
  if (usable) usable = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (usable) {
    // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
    path = reinterpret_cast<const char*>(file);
    int index = 0;
    faceIndex = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return usable;
}

FontOutliner::FontOutliner() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) == 0) library = lib;
}

FontOutliner::~FontOutliner() {
  // The face goes first, because FT_Done_FreeType destroys the faces of its library and would
  // leave this one to be released twice.
  closeFace();
  if (library != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library));
}

void FontOutliner::closeFace() {
  if (face != nullptr) FT_Done_Face(static_cast<FT_Face>(face));
  face = nullptr;
}

bool FontOutliner::selectFace(const char* familyName) {
  const std::string name = familyName != nullptr ? familyName : "";
  // A failed name is remembered as well, so asking for it again returns false without another font
  // search. Null and the empty name count as the same.
  if (selected && name == selectedName) return face != nullptr;
  closeFace();
  selected = true;
  selectedName = name;
  std::string file;
  int32_t index = 0;
  if (library == nullptr || !findFontFile(name.c_str(), file, index)) return false;
  FT_Face opened = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(library), file.c_str(), index, &opened) != 0) return false;
  if (!FT_IS_SCALABLE(opened)) {
    FT_Done_Face(opened);
    return false;
  }
  // Glyph lookups then take the Unicode code points that decodeText produces.
  FT_Select_Charmap(opened, FT_ENCODING_UNICODE);
  face = opened;
  return true;
}

bool FontOutliner::outlineText(const char* text, uint32_t length, float cellHeight, bool opaqueBackground,
                               TextPath& path) {
  if (face == nullptr) return false;
  FT_Face f = static_cast<FT_Face>(face);
  // The cell spans the ascent and descent the face declares for its lines
  // (usWinAscent and usWinDescent of the OS/2 table when present), as a font of that cell height does.
  float ascentUnits = float(f->ascender), cellUnits = float(f->ascender - f->descender);
  if (const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = float(os2->usWinAscent);
    cellUnits = float(os2->usWinAscent + os2->usWinDescent);
  }
  // A face without a usable line height falls back to its em size, and to 1 at worst, so that the
  // division below is defined.
  if (!(cellUnits > 0.0f)) cellUnits = float(f->units_per_EM > 0 ? f->units_per_EM : 1);
  const float scale = cellHeight / cellUnits;

  Array<uint32_t> codePoints;
  decodeText(text, length, codePoints);
  struct Placed {
    FT_UInt glyph;
    float x;
  };
  // Layout is a pass of its own because the background rectangle needs the full line width and has
  // to precede the glyphs in the path.
  Array<Placed> glyphs;
  float pen = 0.0f;
  FT_UInt previous = 0;
  for (uint32_t codePoint : codePoints) {
    const FT_UInt glyph = FT_Get_Char_Index(f, codePoint);
    // Glyph 0 stands for a missing character. previous is left alone, so kerning applies between
    // the glyphs on either side of it.
    if (glyph == 0) continue;
    if (previous != 0 && FT_HAS_KERNING(f)) {
      FT_Vector kern{0, 0};
      if (FT_Get_Kerning(f, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0) pen += float(kern.x) * scale;
    }
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    glyphs.append(Placed{glyph, pen});
    pen += float(f->glyph->advance.x) * scale;
    previous = glyph;
  }

  if (opaqueBackground && pen > 0.0f) {
    const Vector2 corners[4] = {{0, 0}, {pen, 0}, {pen, cellHeight}, {0, cellHeight}};
    for (uint32_t i = 0; i < 4; ++i) {
      path.points.append(corners[i]);
      path.types.append(i == 0 ? uint8_t(PathMoveTo) : i == 3 ? uint8_t(PathLineTo | PathCloseFigure) : uint8_t(PathLineTo));
    }
  }

  // Zero shift and delta pass the coordinates to the callbacks unchanged; toDevice does the
  // scaling.
  FT_Outline_Funcs funcs{};
  funcs.move_to = moveTo;
  funcs.line_to = lineTo;
  funcs.conic_to = conicTo;
  funcs.cubic_to = cubicTo;
  for (const Placed& g : glyphs) {
    // The face has a single glyph slot, which the layout pass kept overwriting, so the outline is
    // loaded again.
    if (FT_Load_Glyph(f, g.glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    Flattener flattener{&path, g.x, ascentUnits * scale, scale, Vector2{}, 0, false};
    FT_Outline_Decompose(&f->glyph->outline, &funcs, &flattener);
    // The last contour has no following move to close it.
    flattener.closeFigure();
  }
  return true;
}

}  // namespace valcor
