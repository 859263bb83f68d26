// Closing the window ends the program at once with status 0, also while a recording plays.
#include "screens.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

class QuitDeathTest : public ScreenTest {
 protected:
  // Runs screen in a child that gets a window-close request after delayMs; returns the seconds
  // the child took. The recordings are 30 s long, so a child that waits for them fails the bound.
  template <typename Screen>
  double closeDuring(int delayMs, Screen screen) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          start();
          scriptedInput(false);
          std::thread closer([delayMs] {
            SDL_Delay(static_cast<Uint32>(delayMs));
            pushQuit();
          });
          closer.detach();
          screen();
          exit(3);
        },
        testing::ExitedWithCode(0), "");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
};

TEST_F(QuitDeathTest, DuringEachStoryRecording) {
  for (int story = 1; story <= 3; ++story) {
    for (int k = 1; k <= 3; ++k) dir.sound("story" + std::to_string(k) + ".ogg", k == story ? 30000 : 100);
    const double seconds = closeDuring(300 + 150 * story, [this] { game->intro(); });
    EXPECT_LT(seconds, 10.0) << "story " << story;
    if (seconds > 0.01) printf("window close during story %d: %.2f s\n", story, seconds);  // parent only
  }
}

TEST_F(QuitDeathTest, WhileAScenesRecordingIsWaitedFor) {
  const std::vector<std::string> sounds = {"t0.ogg", "bossfinal.ogg", "cat.ogg", "wrong.ogg"};
  playableFolder(dir, {{"cat"}}, {"magic"}, sounds, 30000);
  const struct {
    const char* what;
    std::function<void(SpellPondervat&)> screen;
  } cases[] = {
      {"prisoner thanks",
       [](SpellPondervat& g) {
         pushText("cat");
         g.runPrisoner(g.prisoners[0], g.prisoners[0].getWord(0));
       }},
      {"wrong-answer wait",
       [](SpellPondervat& g) {
         pushText("cot");  // waits for the word's recording before the wrong-answer sound
         g.runPrisoner(g.prisoners[0], g.prisoners[0].getWord(0));
       }},
      {"boss final",
       [](SpellPondervat& g) {
         pushText("magic");
         g.runBoss(g.getBoss(0));
       }},
  };
  for (const auto& c : cases) {
    const double seconds = closeDuring(500, [this, &c] { c.screen(*game); });
    EXPECT_LT(seconds, 10.0) << c.what;
    if (seconds > 0.01) printf("window close during the %s: %.2f s\n", c.what, seconds);  // parent only
  }
}

}  // namespace
