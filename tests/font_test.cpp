// Checks the built-in 8x8 font as compiled into the game: a handful of glyphs
// whose exact shape the rest of the style follows, and the layout rules that
// keep typed text from colliding on screen.

#include <gtest/gtest.h>

#include "sdlextend.h"

#include <array>
#include <map>
#include <string>

namespace {

using Glyph = std::array<unsigned char, 8>;

Glyph glyphOf(int code) {
  Glyph g{};
  for (int row = 0; row < 8; ++row) g[row] = ITextFont8x8[code][row];
  return g;
}

bool isBlank(const Glyph& g) {
  for (unsigned char b : g)
    if (b) return false;
  return true;
}

std::string describe(int code) {
  std::string s = std::to_string(code);
  if (code > 32 && code < 127) s += std::string(" '") + static_cast<char>(code) + "'";
  return s;
}

// Glyphs that may reach below the line into row 7.
const std::string kDescenders = ",;Q_gjpqy";

bool isDescender(int code) {
  return code >= 32 && code < 127 && kDescenders.find(static_cast<char>(code)) != std::string::npos;
}

struct TellingGlyph {
  int code;
  Glyph rows;
};

const TellingGlyph kTellingGlyphs[] = {
    {32, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  {'0', {0x3C, 0x66, 0x6E, 0x7E, 0x76, 0x66, 0x3C, 0x00}},
    {'<', {0x0C, 0x18, 0x30, 0x60, 0x30, 0x18, 0x0C, 0x00}}, {'>', {0x30, 0x18, 0x0C, 0x06, 0x0C, 0x18, 0x30, 0x00}},
    {'A', {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}}, {'C', {0x3C, 0x66, 0x60, 0x60, 0x60, 0x66, 0x3C, 0x00}},
    {'W', {0xC6, 0xC6, 0xC6, 0xD6, 0xFE, 0xEE, 0xC6, 0x00}}, {'a', {0x00, 0x00, 0x3C, 0x06, 0x3E, 0x66, 0x3E, 0x00}},
    {'g', {0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x3C}}, {'m', {0x00, 0x00, 0xEC, 0xFE, 0xD6, 0xD6, 0xC6, 0x00}},
    {'z', {0x00, 0x00, 0x7E, 0x0C, 0x18, 0x30, 0x7E, 0x00}},
};

TEST(Font8x8, TellingGlyphsMatchByteForByte) {
  for (const TellingGlyph& t : kTellingGlyphs) {
    SCOPED_TRACE("glyph " + describe(t.code));
    const Glyph g = glyphOf(t.code);
    for (int row = 0; row < 8; ++row)
      EXPECT_EQ(static_cast<int>(g[row]), static_cast<int>(t.rows[row])) << "row " << row;
  }
}

// Column 7 is the gap between letters; only the underscore fills it so a run
// of them reads as one line.
TEST(Font8x8, PrintablesKeepRightColumnClear) {
  for (int code = 32; code < 127; ++code) {
    if (code == '_') continue;
    const Glyph g = glyphOf(code);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(g[row] & 0x01, 0) << "glyph " << describe(code) << " row " << row;
  }
}

// Row 7 is below the line: only the descenders go there, and they do use it,
// so the baseline is the same for every letter.
TEST(Font8x8, OnlyDescendersReachBottomRow) {
  for (int code = 32; code < 127; ++code) {
    const Glyph g = glyphOf(code);
    if (isDescender(code)) EXPECT_NE(g[7], 0) << "descender " << describe(code) << " does not reach row 7";
    else EXPECT_EQ(g[7], 0) << "glyph " << describe(code) << " uses row 7";
  }
}

TEST(Font8x8, NulSpaceAndLastCodeAreBlank) {
  for (int code : {0, 32, 255}) EXPECT_TRUE(isBlank(glyphOf(code))) << "glyph " << code;
}

// A missing drawing would show as an invisible character.
TEST(Font8x8, EveryOtherGlyphShowsSomething) {
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    EXPECT_FALSE(isBlank(glyphOf(code))) << "glyph " << describe(code) << " is empty";
  }
}

TEST(Font8x8, PrintableGlyphsAreAllDifferent) {
  std::map<Glyph, int> seen;
  for (int code = 33; code < 127; ++code) {
    const auto inserted = seen.emplace(glyphOf(code), code);
    EXPECT_TRUE(inserted.second) << "glyph " << describe(code) << " looks the same as "
                                 << describe(inserted.first->second);
  }
}

}  // namespace
