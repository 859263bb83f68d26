#include "screens.h"

#include <atomic>
#include <thread>

namespace {

// "cat": cells of 32 from x 227, bars at 231, 263, 295.
const int textx = 227;
int barx(int i) { return 231 + 32 * i; }

class PrisonerScene : public ScreenTest {
 protected:
  void run() { game->runPrisoner(game->prisoners[0], game->prisoners[0].getWord(0)); }
  // Bar colors as letters: W white, R red, G green, ? anything else.
  std::string bars(int n = 3) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const Uint32 c = rgbAt(game->mainScreen, barx(i) + 12, 652);
      s += c == 0xFFFFFF ? 'W' : c == 0xFF0000 ? 'R' : c == 0x00FF00 ? 'G' : '?';
    }
    return s;
  }
  // Which cells of the text row hold white pixels, as a string of 0 and 1.
  std::string cells(int n = 3) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      bool white = false;
      for (int y = 620; y < 644; ++y)
        for (int x = textx + 32 * i; x < textx + 32 * i + 32; ++x) white |= rgbAt(game->mainScreen, x, y) == 0xFFFFFF;
      s += white ? '1' : '0';
    }
    return s;
  }
  Uint32 at(int x, int y) { return rgbAt(game->mainScreen, x, y); }
};

TEST_F(PrisonerScene, RightAtOnceFreesThePrisoner) {
  start();
  SDL_FillRect(game->mainScreen, NULL, SDL_MapRGB(game->mainScreen->format, 0x12, 0x34, 0x56));
  pushText("catx");
  run();
  EXPECT_EQ(bars(), "WWW");
  EXPECT_EQ(cells(), "111");
  EXPECT_TRUE(showsText(game->mainScreen, "cat", textx, 620));
  EXPECT_EQ(at(275, 400), ponder0Color) << "the prisoner still stands in its cage";
  EXPECT_EQ(at(275, 570), prisonerColor);
  EXPECT_EQ(at(275, 579), prisonerColor);
  EXPECT_EQ(at(275, 580), ponder0Color);
  // The 100 x 120 picture is centered 223 pixels right of the 446-wide pondervat's left edge (52).
  EXPECT_EQ(at(224, 520), ponder0Color);
  EXPECT_EQ(at(225, 520), prisonerColor);
  EXPECT_EQ(at(324, 460), prisonerColor);
  EXPECT_EQ(at(325, 520), ponder0Color);
  EXPECT_EQ(at(275, 459), ponder0Color);
  EXPECT_EQ(at(51, 0), 0x123456u);
  EXPECT_EQ(at(52, 0), ponder0Color);
  EXPECT_EQ(at(10, 660), 0u);  // the bottom strip was cleared
  // Keys pressed after the word stay queued for the next screen.
  EXPECT_EQ(drainKeys(), std::vector<int>{'x'});
}

TEST_F(PrisonerScene, TypingAndCorrecting) {
  const struct {
    std::vector<std::pair<SDLKey, Uint16>> keys;  // Escape is pressed after them
    std::string bars, cells;
  } cases[] = {
      // clang-format off
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}}, "GRG", "111"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_x, 'x'}}, "GRG", "111"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_BACKSPACE, 8}}, "GRW", "110"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_KP_PERIOD, 0}, {SDLK_DELETE, 127}}, "GWW", "100"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_BACKSPACE, 8}, {SDLK_BACKSPACE, 8}, {SDLK_o, 'o'}},
       "GRW", "110"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_BACKSPACE, 8}, {SDLK_BACKSPACE, 8}, {SDLK_BACKSPACE, 8},
        {SDLK_c, 'c'}, {SDLK_a, 'a'}, {SDLK_b, 'b'}},
       "GGR", "111"},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_BACKSPACE, 8}}, "WWW", "100"},  // erasing while typing leaves bars white
      {{{SDLK_BACKSPACE, 8}, {SDLK_DELETE, 127}}, "WWW", "000"},
      {{{SDLK_c, 'C'}, {SDLK_a, 'A'}, {SDLK_t, 'T'}, {SDLK_1, '1'}, {SDLK_SPACE, ' '}, {SDLK_RETURN, 13}}, "WWW", "000"},
      // clang-format on
  };
  start();
  for (const auto& c : cases) {
    for (const auto& k : c.keys) pushKey(k.first, k.second);
    pushKey(SDLK_ESCAPE, 27);
    run();
    EXPECT_EQ(bars(), c.bars) << testing::PrintToString(c.keys);
    EXPECT_EQ(cells(4), c.cells + "0") << testing::PrintToString(c.keys);  // nothing beyond the word
    // Escape ends like a right word.
    EXPECT_EQ(at(275, 570), prisonerColor);
  }
}

TEST_F(PrisonerScene, CorrectingEndsOnTheRightWord) {
  start();
  pushText("cot");
  pushKey(SDLK_BACKSPACE, 8);
  pushKey(SDLK_BACKSPACE, 8);
  pushText("at");
  run();  // no Escape: the right word alone must end the scene
  EXPECT_EQ(bars(), "GGG");
  EXPECT_EQ(cells(), "111");
}

TEST_F(PrisonerScene, UnsavedPrisonerStaysInItsCage) {
  playableFolder(dir, {{"cat"}}, {"magic"});
  std::string json = contentJson({{"cat"}}, {"magic"});
  json.replace(json.find("\"words\""), 0, "\"saved\": false, ");
  dir.write("words.json", json);
  start();
  ASSERT_FALSE(game->prisoners[0].isSaved());
  pushKey(SDLK_ESCAPE, 27);
  run();
  EXPECT_EQ(at(275, 400), prisonerColor);
  EXPECT_EQ(at(275, 427), prisonerColor);
  EXPECT_EQ(at(275, 428), ponder0Color);
  EXPECT_EQ(at(275, 570), ponder0Color);
}

TEST_F(PrisonerScene, PondervatAnimatesOnItsOwnTimer) {
  start();
  scriptedInput(false);
  std::atomic<bool> sawFrame1(false), sawFrame0(false);
  std::thread watcher([&] {
    // Frame 1 shows from 1 s on for 300 ms at a time; watch long enough to catch it.
    for (int i = 0; i < 600 && !sawFrame1; ++i) {
      const Uint32 c = at(100, 50);
      if (c == ponder0Color && !sawFrame1) sawFrame0 = true;
      if (c == ponder1Color) sawFrame1 = true;
      SDL_Delay(5);
    }
    pushKey(SDLK_ESCAPE, 27);
  });
  run();
  watcher.join();
  EXPECT_TRUE(sawFrame0);
  EXPECT_TRUE(sawFrame1);
  EXPECT_EQ(at(100, 50), ponder0Color);  // the ending draws the first frame again
}

TEST_F(PrisonerScene, MissingPicturesAndEmptyWord) {
  start();
  for (const char* name : {"p0.png"}) remove(name);
  SDL_FreeSurface(game->pondervat[0]);
  SDL_FreeSurface(game->pondervat[1]);
  game->pondervat[0] = game->pondervat[1] = NULL;
  pushText("cat");
  run();
  EXPECT_EQ(bars(), "WWW");
  // An empty word needs no typing at all.
  const Word empty("", "none.ogg", "none.ogg");
  pushText("z");
  game->runPrisoner(game->prisoners[0], empty);
  EXPECT_EQ(drainKeys(), std::vector<int>{'z'});
}

class PrisonerSceneDeathTest : public PrisonerScene {};

TEST_F(PrisonerSceneDeathTest, WindowCloseEndsTheProgramInBothStates) {
  for (const char* typed : {"ca", "cot"}) {
    EXPECT_EXIT(
        {
          start();
          pushText(typed);
          pushQuit();
          pushKey(SDLK_ESCAPE, 27);
          run();
          exit(3);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
