#include "screens.h"

#include <atomic>
#include <thread>

namespace {

int barx(int i) { return 39 + 32 * i; }

class BossScene : public ScreenTest {
 protected:
  void startWith(const std::vector<std::string>& words, int delay0 = 100000, int delay1 = 100000) {
    playableFolder(dir, {{"cat"}}, words);
    dir.write("words.json", contentJson({{"cat"}}, words, delay0, delay1));
    start();
  }
  void run() { game->runBoss(game->getBoss(0)); }
  // W white, G gray, ? other, for the 15 bars.
  std::string bars() {
    std::string s;
    for (int i = 0; i < 15; ++i) {
      const Uint32 c = rgbAt(game->mainScreen, barx(i) + 12, 652);
      s += c == 0xFFFFFF ? 'W' : c == 0x404040 ? 'G' : '?';
    }
    return s;
  }
  int cellsWithText() {
    int n = 0;
    for (int i = 0; i < 16; ++i) {
      bool white = false;
      for (int y = 620; y < 644; ++y)
        for (int x = 35 + 32 * i; x < 35 + 32 * i + 32 && x < 550; ++x)
          white |= rgbAt(game->mainScreen, x, y) == 0xFFFFFF;
      n += white;
    }
    return n;
  }
};

TEST_F(BossScene, AnyBossWordEndsTheScene) {
  startWith({"escape", "magic"});
  pushText("magicz");
  run();
  EXPECT_EQ(bars(), "WWWWWGGGGGGGGGG");
  EXPECT_EQ(cellsWithText(), 5);
  EXPECT_EQ(rgbAt(game->mainScreen, 275, 100), boss0Color);
  EXPECT_EQ(drainKeys(), std::vector<int>{'z'});
}

TEST_F(BossScene, EveryLetterFromAToZCanBeTyped) {
  const std::vector<std::string> words = {"abcdefghijklmno", "pqrstuvwxyz"};
  startWith(words);
  for (const std::string& w : words) {
    pushText(w);
    pushKey(SDLK_ESCAPE, 27);
    run();
    EXPECT_EQ(drainKeys(), std::vector<int>{27}) << w << " did not end the scene";
  }
}

TEST_F(BossScene, DrawsPicturesStripAndTextInTheirPlaces) {
  startWith({"magic"});
  SDL_Surface* s = game->mainScreen;
  const Uint32 marker = 0x123456;
  SDL_FillRect(s, NULL, SDL_MapRGB(s->format, 0x12, 0x34, 0x56));
  pushText("jy");  // letters that reach the bottom row of their cells, erased again
  pushKey(SDLK_BACKSPACE, 8);
  pushKey(SDLK_BACKSPACE, 8);
  pushText("magic");
  run();
  // The 500-wide pictures stand centered at the top: x 25 to 524.
  EXPECT_EQ(rgbAt(s, 24, 0), marker);
  EXPECT_EQ(rgbAt(s, 25, 0), boss0Color);
  EXPECT_EQ(rgbAt(s, 524, 499), boss0Color);
  EXPECT_EQ(rgbAt(s, 525, 499), marker);
  EXPECT_EQ(rgbAt(s, 25, 500), marker);
  // The strip from y 620 down was cleared; the text stands at x 35.
  for (int x : {0, 549}) EXPECT_EQ(rgbAt(s, x, 620), 0u) << x;
  EXPECT_EQ(rgbAt(s, 0, 699), 0u);
  EXPECT_EQ(rgbAt(s, 0, 619), marker);
  EXPECT_TRUE(showsText(s, "magic", 35, 620));
}

TEST_F(BossScene, ShorterWordWinsFirst) {
  startWith({"cats", "cat"});
  pushText("cats");
  run();
  EXPECT_EQ(cellsWithText(), 3);
  EXPECT_EQ(drainKeys(), std::vector<int>{'s'});
}

TEST_F(BossScene, FifteenLettersAtMostAndErasing) {
  startWith({"magic"});
  pushText("abcdefghijklmnop");  // 16 letters
  pushKey(SDLK_BACKSPACE, 8);
  pushText("Q1 ");
  pushKey(SDLK_ESCAPE, 27);
  run();
  EXPECT_EQ(bars(), "WWWWWWWWWWWWWWG");
  EXPECT_EQ(cellsWithText(), 14);
}

TEST_F(BossScene, EraseTurnsBarsGrayAndEmptyEraseDoesNothing) {
  startWith({"magic"});
  pushKey(SDLK_BACKSPACE, 8);
  pushText("mx");
  pushKey(SDLK_DELETE, 127);
  pushKey(SDLK_KP_PERIOD);
  pushKey(SDLK_BACKSPACE, 8);
  pushText("magic");
  run();
  EXPECT_EQ(bars(), "WWWWWGGGGGGGGGG");
}

TEST_F(BossScene, AnimatesOnlyOnItsOwnTimer) {
  // A leftover timer event from an earlier scene must not step the animation.
  startWith({"magic"});
  pushUserEvent(timerCode);
  static int notATimer, norThis;
  pushUserEvent(timerCode, &notATimer);
  pushUserEvent(timerCode, &norThis);  // an odd number of steps would show the other frame
  pushText("magic");
  run();
  EXPECT_EQ(rgbAt(game->mainScreen, 275, 100), boss0Color);

  // Its own first timer (1 ms) shows frame 1, which then stays for 100 s.
  dir.write("words.json", contentJson({{"cat"}}, {"magic"}, 1, 100000));
  game.reset();
  start();
  scriptedInput(false);
  std::thread player([] {
    SDL_Delay(500);
    pushText("magic");
  });
  run();
  player.join();
  EXPECT_EQ(rgbAt(game->mainScreen, 275, 100), boss1Color);
}

TEST_F(BossScene, DelaysOfZeroAndLessStepOnAndKeysStillWork) {
  // SDL keeps a 0 ms timer firing for ever (and rounds -1 to -9 to 0); each of these must play
  // as the shortest step, with the real timer, and leave no timer behind.
  for (int delay : {0, -1, -20}) {
    startWith({"magic"}, delay, delay);
    scriptedInput(false);
    std::atomic<int> frames(0);
    std::thread player([this, &frames] {
      Uint32 shown = 0;
      for (int i = 0; i < 2500 && frames < 6; ++i) {
        const Uint32 c = rgbAt(game->mainScreen, 275, 100);
        if (c != shown) ++frames;
        shown = c;
        SDL_Delay(2);
      }
      pushText("magic");  // typed while the boss animates
    });
    run();
    player.join();
    EXPECT_GE(frames, 6) << "delay " << delay << ": the animation did not step on";
    EXPECT_EQ(cellsWithText(), 5) << "delay " << delay;
    SDL_Delay(300);
    int left = 0;
    for (SDL_Event e; SDL_PollEvent(&e);) left += e.type == SDL_USEREVENT && e.user.code == timerCode;
    EXPECT_LE(left, 1) << "delay " << delay << ": a timer kept firing after the scene";
  }
}

TEST_F(BossScene, NoWordsOnlyEscape) {
  startWith({});
  pushText("magic");
  pushKey(SDLK_ESCAPE, 27);
  run();
  EXPECT_EQ(cellsWithText(), 5);
}

class BossSceneDeathTest : public BossScene {};

TEST_F(BossSceneDeathTest, WindowCloseEndsTheProgram) {
  EXPECT_EXIT(
      {
        startWith({"magic"});
        pushText("ma");
        pushQuit();
        pushText("gic");
        run();
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
