#include "screens.h"

namespace {

class Underline : public ScreenTest {};

// The window is painted with a marker first, so a bar drawn where it should not be shows, and so
// does a bar one pixel off: every pixel of each bar and the ring just around it are compared.
TEST_F(Underline, DrawsEachBarInItsCellByItsLetter) {
  const Uint32 marker = 0x123456;
  const struct {
    std::string answer, target;
    int character;
    std::string bars;  // per cell: W not typed, R wrong, G right, . left as it was
  } cases[] = {
      {"", "cat", -1, "WWW"},
      {"cot", "cat", -1, "GRG"},
      {"co", "cat", -1, "GRW"},
      {"cotx", "cat", -1, "GRG"},  // letters beyond the target are never looked at
      {"cat", "Cat", -1, "RGG"},   // bytes compared as they are: no case folding
      {"co", "cat", 1, ".R."},     // one index draws that bar alone
      {"co", "cat", 0, "G.."},
      {"co", "cat", 2, "..W"},   // a position just erased
      {"cat", "cat", 3, "..."},  // at or beyond the target: nothing
      {"", "", -1, ""},
      {"", "", 0, ""},
      {"fog", "frog", -1, "GRRW"},                                       // four cells: bars from x 215
      {"abcdefghijklmno", std::string(15, ' '), -1, "RRRRRRRRRRRRRRR"},  // the boss row: bars from x 39
  };
  start();
  SDL_Surface* s = game->mainScreen;
  for (const auto& c : cases) {
    SDL_FillRect(s, NULL, SDL_MapRGB(s->format, 0x12, 0x34, 0x56));
    ScreenProbe::drawUnderline(*game, c.answer, c.target, c.character);
    const int n = static_cast<int>(c.target.size());
    const std::string what = testing::PrintToString(c.answer) + " " + testing::PrintToString(c.target) + " " +
                             std::to_string(c.character);
    std::string got;
    for (int i = 0; i < n; ++i) {
      const int left = (550 - 32 * n) / 2 + 32 * i + 4;
      const Uint32 color = rgbAt(s, left, 650);
      char seen = color == 0xFFFFFF   ? 'W'
                  : color == 0xFF0000 ? 'R'
                  : color == 0x00FF00 ? 'G'
                  : color == marker   ? '.'
                                      : '?';
      for (int y = 650; y < 656; ++y)
        for (int x = left; x < left + 24; ++x)
          if (rgbAt(s, x, y) != color) seen = '?';  // the bar is not one whole 24 x 6 rectangle
      for (int x = left - 1; x < left + 25; ++x)
        if (rgbAt(s, x, 649) != marker || rgbAt(s, x, 656) != marker) seen = '?';
      for (int y = 650; y < 656; ++y)
        if (rgbAt(s, left - 1, y) != marker || rgbAt(s, left + 24, y) != marker) seen = '?';
      got += seen;
    }
    EXPECT_EQ(got, c.bars) << what;
    if (n == 0) {
      bool untouched = true;
      for (int x = 0; x < 550; ++x) untouched &= rgbAt(s, x, 652) == marker;
      EXPECT_TRUE(untouched) << what;
    }
  }
}

// 67,108,865 letters put 32 times the index past what an int holds: only the cells in the window
// are drawn, by their letters, and the typed text's place is far off to the left.
TEST_F(Underline, WordOfMillionsOfLettersDrawsTheCellsInTheWindow) {
  const size_t n = (1u << 26) + 1;
  std::string word(n, 'a');
  std::string answer = word;
  answer[n / 2] = 'b';  // a wrong letter in the middle cell, which stands at x 263
  start();
  SDL_Surface* s = game->mainScreen;
  SDL_FillRect(s, NULL, SDL_MapRGB(s->format, 0x12, 0x34, 0x56));
  ScreenProbe::drawUnderline(*game, answer, word, -1);
  // The middle cell's bar is 24 wide from x 263; one cell each way every 32 pixels, cut at the edges.
  std::string row;
  for (int x = 0; x < 550; ++x) {
    const Uint32 color = rgbAt(s, x, 652);
    const int inCell = (x - 263 + 32 * 9) % 32;
    const bool bar = inCell < 24;
    const Uint32 want = !bar ? 0x123456u : x >= 263 && x < 287 ? 0xFF0000u : 0x00FF00u;
    if (color != want) row += std::to_string(x) + " ";
  }
  EXPECT_EQ(row, "") << "columns drawn wrong";
  ScreenProbe::drawUnderline(*game, answer, word, static_cast<int>(n / 2));
  EXPECT_EQ(rgbAt(s, 270, 652), 0xFF0000u);
  EXPECT_LT(typedTextX(n) + 32 * 2047, 0) << "the longest text rendered reaches into the window";
  EXPECT_EQ(typedTextX(17), (550 - 32 * 17) / 2);
}

}  // namespace
