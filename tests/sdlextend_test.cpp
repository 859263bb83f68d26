/*
 * Checks simpleRender_Solid and simpleZoomSurface pixel by pixel against the font tables and the
 * source surfaces. Rendering tests fix the output layout, the glyph bits and the results for empty
 * or overlong text; zoom tests fix replication, conversion from other depths and the size limit.
 * Results are read through pixelAt as raw 32-bit values, so the channel order and alpha count as
 * well as the color.
 */
#include "sdlextend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const SDL_Color whiteText = {255, 255, 255, 0};

// Valid for 32-bit surfaces only. The pitch is in bytes, hence the byte pointer for the row offset
// before the cast.
Uint32 pixelAt(const SDL_Surface* s, int x, int y) {
  return *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4);
}

TEST(Render, SizeMasksAndAlpha) {
  for (const char* text : {"A", "Word List", "Start", "abcdefghijklmnopq"}) {
    SDL_Surface* s = simpleRender_Solid(&simple8x8, text, whiteText);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, static_cast<int>(8 * strlen(text)));
    EXPECT_EQ(s->h, 8);
    EXPECT_EQ(s->format->BitsPerPixel, 32);
    EXPECT_EQ(s->format->Rmask, 0x000000FFu);
    EXPECT_EQ(s->format->Gmask, 0x0000FF00u);
    EXPECT_EQ(s->format->Bmask, 0x00FF0000u);
    EXPECT_EQ(s->format->Amask, 0xFF000000u);
    // Every pixel is either the opaque text color or transparent black, matching the glyph bits.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < s->w; ++x) {
        // Column 10 falls in the second character, at its bit 0x80 >> 2. The unsigned cast keeps
        // bytes above 127 from becoming negative indexes.
        const unsigned char v = static_cast<unsigned char>(text[x / 8]);
        const bool set = ITextFont8x8[v][y] & (0x80 >> (x % 8));
        // Alpha is expected to be 255 although whiteText carries 0 in its fourth field.
        EXPECT_EQ(pixelAt(s, x, y), set ? 0xFFFFFFFFu : 0u) << text << " at " << x << "," << y;
      }
    SDL_FreeSurface(s);
  }
}

TEST(Render, LetterAInColor) {
  const SDL_Color c = {10, 20, 30, 99};
  SDL_Surface* s = simpleRender_Solid(&simple8x8, "A", c);
  ASSERT_NE(s, nullptr);
  // Red sits in the lowest byte: 10, 20, 30 become 0x0A, 0x14, 0x1E, giving 0xFF1E140A. The 99
  // must not show up as alpha.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(s, x, 0), (x == 3 || x == 4) ? 0xFF1E140Au : 0u) << x;
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(s, x, 7), 0u) << x;
  SDL_FreeSurface(s);
}

TEST(Render, HighBytesSpacesAndEmptyText) {
  // Where char is signed both bytes are negative, so this fails if the renderer indexes the font
  // without an unsigned conversion.
  const char high[] = {static_cast<char>(0xB0), static_cast<char>(0xFF), 0};
  SDL_Surface* s = simpleRender_Solid(&simple8x8, high, whiteText);
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(pixelAt(s, x, y) != 0, (ITextFont8x8[0xB0][y] & (0x80 >> x)) != 0) << "glyph 0xB0 at " << x << "," << y;
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_EQ(pixelAt(s, x, y), 0u);  // glyph 255 is blank
  SDL_FreeSurface(s);

  s = simpleRender_Solid(&simple8x8, "   ", whiteText);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 24);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) EXPECT_EQ(pixelAt(s, x, y), 0u);
  SDL_FreeSurface(s);

  // Empty text must give a real surface of zero width and full height, distinct from the null of a
  // failure, and zooming must accept it: 8 rows times 3 is 24.
  s = simpleRender_Solid(&simple8x8, "", whiteText);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 0);
  EXPECT_EQ(s->h, 8);
  SDL_Surface* z = simpleZoomSurface(s, 4, 3);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->w, 0);
  EXPECT_EQ(z->h, 24);
  SDL_FreeSurface(z);
  SDL_FreeSurface(s);
}

TEST(Render, OddSizedFontsPackRowsAcrossBytes) {
  // A 3x3 font: 9 bits per glyph in 2 bytes, rows running on within a byte.
  static unsigned char table[256 * 2] = {};
  // Each glyph starts on a byte boundary, so glyph c begins at c * 2. The last row straddles the
  // two bytes: 1 and 0 end the first, and the top bit of the second supplies the final 1.
  table['x' * 2] = 0xAA;      // 101 010 10
  table['x' * 2 + 1] = 0xFF;  // 1 then 7 bits past the glyph that must not be drawn
  simpleFont font = {3, 3, table};
  SDL_Surface* s = simpleRender_Solid(&font, "x", whiteText);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->w, 3);
  ASSERT_EQ(s->h, 3);
  const int expected[3][3] = {{1, 0, 1}, {0, 1, 0}, {1, 0, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(s, x, y) != 0, expected[y][x] == 1) << x << "," << y;
  SDL_FreeSurface(s);
}

TEST(Render, TooWideForASurfaceIsNull) {
  // At 8 pixels a letter this is 160000 pixels, or 640000 bytes a row, far beyond the 65535 that a
  // 16-bit pitch can hold.
  const std::string longText(20000, 'a');
  EXPECT_EQ(simpleRender_Solid(&simple8x8, longText.c_str(), whiteText), nullptr);
}

// A 32-bit surface with a row pitch wider than its pixels, filled with distinct values.
SDL_Surface* patterned(int w, int h, int pitchPixels) {
  // SDL_CreateRGBSurfaceFrom neither copies nor frees the pixels, so the buffer has to outlive the
  // surface. Being shared, it is overwritten by the next call, which spoils any surface made
  // earlier.
  static std::vector<Uint32> memory;
  memory.assign(static_cast<size_t>(pitchPixels) * h, 0xDEADBEEFu);
  // The value encodes the position: x 2, y 1 gives 0x02000207, so a pixel taken from the wrong
  // place shows. Padding keeps 0xDEADBEEF.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      memory[static_cast<size_t>(y) * pitchPixels + x] = 0x01000000u * (y + 1) + 0x100u * x + 7;
  return SDL_CreateRGBSurfaceFrom(memory.data(), w, h, 32, pitchPixels * 4, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                  0xFF000000);
}

TEST(Zoom, ReplicatesEveryPixelAndKeepsMasks) {
  // Unequal pairs reveal swapped horizontal and vertical factors; 1 by 1 must be a plain copy.
  const int factors[][2] = {{1, 1}, {4, 3}, {1, 5}, {3, 1}, {8, 8}};
  // 5 pixels in a pitch of 9 leave 4 padding pixels per row, which catches code that takes the
  // width for the pitch.
  SDL_Surface* src = patterned(5, 4, 9);
  for (const auto& f : factors) {
    SDL_Surface* z = simpleZoomSurface(src, f[0], f[1]);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->w, 5 * f[0]);
    EXPECT_EQ(z->h, 4 * f[1]);
    // Red is in the third byte here, unlike in rendered text, so a 32-bit source must keep its own
    // masks.
    EXPECT_EQ(z->format->Rmask, 0x00FF0000u);
    EXPECT_EQ(z->format->Bmask, 0x000000FFu);
    EXPECT_EQ(z->format->Amask, 0xFF000000u);
    // With factors 4 and 3, output pixel (7, 5) must equal source pixel (1, 1).
    for (int y = 0; y < z->h; ++y)
      for (int x = 0; x < z->w; ++x)
        ASSERT_EQ(pixelAt(z, x, y), pixelAt(src, x / f[0], y / f[1])) << f[0] << "x" << f[1] << " at " << x << "," << y;
    SDL_FreeSurface(z);
  }
  // The padding beyond each source row was never read into the result.
  EXPECT_EQ(*reinterpret_cast<Uint32*>(static_cast<Uint8*>(src->pixels) + 5 * 4), 0xDEADBEEFu);
  SDL_FreeSurface(src);
}

TEST(Zoom, TextZoomsToThirtyTwoByTwentyFour) {
  SDL_Surface* text = simpleRender_Solid(&simple8x8, "g", whiteText);
  SDL_Surface* z = simpleZoomSurface(text, 4, 3);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->w, 32);
  EXPECT_EQ(z->h, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(pixelAt(z, x, y), pixelAt(text, x / 4, y / 3));
  SDL_FreeSurface(z);
  SDL_FreeSurface(text);
}

TEST(Zoom, ConvertsOtherDepthsWithColorKey) {
  // 24-bit and 8-bit sources, each with a color key: key pixels become transparent, others opaque.
  for (int depth : {24, 8}) {
    SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, depth, depth == 24 ? 0xFF0000 : 0,
                                            depth == 24 ? 0x00FF00 : 0, depth == 24 ? 0x0000FF : 0, 0);
    ASSERT_NE(src, nullptr);
    if (depth == 8) {
      // The palette has to be set before the SDL_MapRGB calls below, which look up the nearest
      // entry: the fill becomes index 1 and the key index 2.
      SDL_Color palette[3] = {{0, 0, 0, 0}, {200, 10, 20, 0}, {0, 0, 255, 0}};
      SDL_SetColors(src, palette, 0, 3);
    }
    const Uint32 key = SDL_MapRGB(src->format, 0, 0, 255);
    SDL_FillRect(src, NULL, SDL_MapRGB(src->format, 200, 10, 20));
    SDL_Rect corner = {0, 0, 1, 1};
    SDL_FillRect(src, &corner, key);
    SDL_SetColorKey(src, SDL_SRCCOLORKEY, key);
    // Copies the raw source bytes, row padding included, to show afterwards that zooming left the
    // source unchanged.
    std::vector<Uint8> before(static_cast<const Uint8*>(src->pixels),
                              static_cast<const Uint8*>(src->pixels) + src->pitch * src->h);

    SDL_Surface* z = simpleZoomSurface(src, 2, 2);
    ASSERT_NE(z, nullptr) << depth;
    EXPECT_EQ(z->format->BitsPerPixel, 32);
    EXPECT_EQ(z->format->Rmask, 0x000000FFu);
    EXPECT_EQ(z->format->Gmask, 0x0000FF00u);
    EXPECT_EQ(z->format->Bmask, 0x00FF0000u);
    EXPECT_EQ(z->format->Amask, 0xFF000000u);
    EXPECT_EQ(z->w, 6);
    EXPECT_EQ(z->h, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        // Only source pixel (0, 0) has the key color, and doubling spreads it over the top left 2
        // x 2 block.
        const bool keyed = x < 2 && y < 2;
        // Keyed pixels must be all zero, not blue with zero alpha. The others are 200, 10, 20 from
        // the lowest byte up: 0xC8, 0x0A, 0x14, with alpha 0xFF.
        EXPECT_EQ(pixelAt(z, x, y), keyed ? 0u : 0xFF140AC8u) << depth << " at " << x << "," << y;
      }
    EXPECT_EQ(std::vector<Uint8>(static_cast<const Uint8*>(src->pixels),
                                 static_cast<const Uint8*>(src->pixels) + src->pitch * src->h),
              before);
    SDL_FreeSurface(z);
    SDL_FreeSurface(src);
  }
}

TEST(Zoom, TooLargeIsNull) {
  // The source itself fits, with 12000 bytes a row; zoomed by 8 it would need 96000, so only the
  // result is too large.
  SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, 3000, 2, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  EXPECT_EQ(simpleZoomSurface(src, 8, 1), nullptr);  // 24000 pixels wide: beyond a 16-bit pitch
  SDL_FreeSurface(src);
}

}  // namespace
