#include "screens.h"

namespace {

class Menu : public ScreenTest {
 protected:
  SDL_Surface* background() { return loadPicture("titlescreen.png"); }
  // Whether the pointers stand beside the entry drawn at row k for a label of n characters.
  bool pointersAtRow(int k, int n) {
    // Each 20 x 20 pointer stands 10 pixels from the entry, centered on its 24-high row: the whole
    // square is the pointer's color and the pixels just around it are not.
    const int top = 400 + 25 * k + 2;
    return pointerAt(arrowRightColor, (550 - 32 * n) / 2 - 10 - 20, top) &&
           pointerAt(arrowLeftColor, (32 * n + 550) / 2 + 10, top);
  }
  bool pointerAt(Uint32 color, int left, int top) {
    SDL_Surface* s = game->mainScreen;
    for (int i = 0; i < 20; ++i)
      if (rgbAt(s, left + i, top) != color || rgbAt(s, left + i, top + 19) != color ||
          rgbAt(s, left, top + i) != color || rgbAt(s, left + 19, top + i) != color)
        return false;
    return rgbAt(s, left - 1, top) != color && rgbAt(s, left + 20, top) != color && rgbAt(s, left, top - 1) != color &&
           rgbAt(s, left, top + 20) != color;
  }
};

const std::vector<std::string> mainLabels = {"Start", "Word List", "Quit"};

TEST_F(Menu, KeysMoveTheHighlightAndReturnChooses) {
  const struct {
    std::vector<std::pair<SDLKey, Uint16>> keys;
    int chosen;
  } cases[] = {
      {{}, 0},
      {{{SDLK_DOWN, 0}}, 1},
      {{{SDLK_UP, 0}}, 2},
      {{{SDLK_DOWN, 0}, {SDLK_DOWN, 0}, {SDLK_DOWN, 0}}, 0},
      {{{SDLK_KP2, 0}}, 1},
      {{{SDLK_KP8, 0}, {SDLK_KP8, 0}}, 1},
      {{{SDLK_LEFT, 0}, {SDLK_RIGHT, 0}, {SDLK_a, 'a'}, {SDLK_SPACE, ' '}}, 0},
  };
  start();
  SDL_Surface* title = background();
  for (const auto& c : cases) {
    for (const auto& key : c.keys) pushKey(key.first, key.second);
    pushKeyUp(SDLK_DOWN);
    pushUserEvent(timerCode);
    pushUserEvent(soundFinishedCode);
    pushKey(SDLK_RETURN, 13);
    EXPECT_EQ(ScreenProbe::runSelection(*game, title, mainLabels), c.chosen);
    EXPECT_TRUE(pointersAtRow(c.chosen, static_cast<int>(mainLabels[c.chosen].size()))) << c.chosen;
  }
  // Return is known by its character, not its key symbol: the Return without one must not choose.
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 0);
  pushKey(SDLK_DOWN);
  pushKey(SDLK_KP_ENTER, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, title, mainLabels), 2);
  SDL_FreeSurface(title);
}

TEST_F(Menu, DrawsBackgroundAndWhiteEntriesOverBlack) {
  start();
  SDL_Surface* title = background();
  pushKey(SDLK_RETURN, 13);
  ScreenProbe::runSelection(*game, title, mainLabels);
  SDL_Surface* s = game->mainScreen;
  EXPECT_EQ(rgbAt(s, 10, 10), titleColor);
  EXPECT_EQ(rgbAt(s, 10, 395), 0u);  // below the 390-high picture
  // "Start" is 160 wide at x 195; its "S" has white pixels in its top rows, and the gap column is black.
  bool white = false;
  for (int x = 195; x < 227; ++x)
    for (int y = 400; y < 424; ++y) white |= rgbAt(s, x, y) == 0xFFFFFF;
  EXPECT_TRUE(white);
  for (int y = 400; y < 424; ++y) EXPECT_EQ(rgbAt(s, 195 + 28, y), 0u);  // column 7 of the glyph is blank
  SDL_FreeSurface(title);
}

TEST_F(Menu, SingleEntryStaysHighlighted) {
  start();
  pushKey(SDLK_UP);
  pushKey(SDLK_DOWN);
  pushKey(SDLK_UP);
  pushKey(SDLK_RETURN, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, NULL, {"<Clear>"}), 0);
  EXPECT_TRUE(pointersAtRow(0, 7));
}

TEST_F(Menu, LongListsScrollToKeepTheHighlightInView) {
  start();
  std::vector<std::string> labels;
  for (int i = 0; i < 15; ++i) labels.push_back("list" + std::to_string(i));
  // Up from the first entry wraps to the last, which is drawn on the bottom row.
  pushKey(SDLK_UP);
  pushKey(SDLK_RETURN, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, NULL, labels), 14);
  EXPECT_TRUE(pointersAtRow(11, 6));
  // Down past the twelfth row scrolls by one; going back up keeps the rows until the top is reached.
  for (int i = 0; i < 12; ++i) pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, NULL, labels), 12);
  EXPECT_TRUE(pointersAtRow(11, 6));
  for (int i = 0; i < 14; ++i) pushKey(SDLK_DOWN);
  for (int i = 0; i < 3; ++i) pushKey(SDLK_UP);
  pushKey(SDLK_RETURN, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, NULL, labels), 11);
  EXPECT_TRUE(pointersAtRow(8, 6));
  // Nothing is drawn below the last row that fits.
  for (int x = 0; x < 550; ++x) EXPECT_EQ(rgbAt(game->mainScreen, x, 699), 0u);
}

TEST_F(Menu, NarrowBackgroundIsCenteredOverBlack) {
  start();
  dir.picture("narrow.png", 501, 100, 120, 0, 120);  // (550 - 501) / 2 = 24
  SDL_Surface* narrow = loadPicture("narrow.png");
  pushKey(SDLK_RETURN, 13);
  ScreenProbe::runSelection(*game, narrow, mainLabels);
  SDL_FreeSurface(narrow);
  SDL_Surface* s = game->mainScreen;
  EXPECT_EQ(rgbAt(s, 23, 0), 0u);
  EXPECT_EQ(rgbAt(s, 24, 0), titleColor);
  EXPECT_EQ(rgbAt(s, 524, 99), titleColor);
  EXPECT_EQ(rgbAt(s, 525, 99), 0u);
  EXPECT_EQ(rgbAt(s, 24, 100), 0u);
}

TEST_F(Menu, MissingPicturesDrawNothing) {
  start();
  remove("arrowright.png");
  remove("arrowleft.png");
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  EXPECT_EQ(ScreenProbe::runSelection(*game, NULL, mainLabels), 1);
  EXPECT_EQ(rgbAt(game->mainScreen, 10, 10), 0u);
}

class MenuDeathTest : public Menu {};

TEST_F(MenuDeathTest, EscapeAndWindowCloseEndTheProgram) {
  for (int way = 0; way < 2; ++way) {
    EXPECT_EXIT(
        {
          start();
          pushKey(SDLK_DOWN);
          if (way == 0) pushKey(SDLK_ESCAPE, 27);
          else pushQuit();
          pushKey(SDLK_RETURN, 13);
          ScreenProbe::runSelection(*game, NULL, mainLabels);
          fprintf(stderr, "returned");
          exit(3);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
