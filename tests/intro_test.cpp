/*
 * Runs the intro with generated recordings of chosen length, or with none, and reads from a single
 * screen pixel which picture was left showing. Input for the intro is queued before it starts, so
 * a key is already waiting when the first recording plays; the death test instead sends its close
 * from a second thread.
 */
#include "screens.h"

#include <thread>

namespace {

class Intro : public ScreenTest {
 protected:
  Uint32 top() { return rgbAt(game->mainScreen, 275, 100); }
};

TEST_F(Intro, PassesThroughWithoutRecordings) {
  start();
  pushText("c");
  game->intro();
  EXPECT_EQ(top(), ponder0Color);
  EXPECT_EQ(drainKeys(), std::vector<int>{'c'});  // keys are left for the next screen
}

TEST_F(Intro, PlaysTheStoryToItsEndIgnoringOtherEvents) {
  dir.sound("story1.ogg", 200);
  dir.sound("story3.ogg", 200);
  start();
  // A missing story2 is skipped; releases and user events neither cut nor skip.
  pushKeyUp(SDLK_a);
  pushUserEvent(timerCode);
  pushUserEvent(soundFinishedCode);
  game->intro();
  EXPECT_EQ(top(), ponder0Color);
}

TEST_F(Intro, KeyDuringFirstStorySkipsTheRest) {
  dir.sound("story1.ogg", 5000);
  dir.sound("story2.ogg", 5000);
  start();
  pushKey(SDLK_SPACE, ' ');
  game->intro();
  EXPECT_EQ(top(), hideoutColor) << "the pondervat picture must not be shown after a skip";
  // -1 counts all channels: the skipped five-second recording must have been stopped, not left to
  // play on.
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(Intro, PlaySceneAudioTellsHowTheRecordingEnded) {
  dir.sound("short.ogg", 100);
  dir.sound("long.ogg", 5000);
  start();
  EXPECT_TRUE(ScreenProbe::playSceneAudio(*game, "missing.ogg"));
  EXPECT_TRUE(ScreenProbe::playSceneAudio(*game, "short.ogg"));
  pushKey(SDLK_ESCAPE, 27);
  EXPECT_FALSE(ScreenProbe::playSceneAudio(*game, "long.ogg"));
  EXPECT_EQ(Mix_Playing(-1), 0);
}

class IntroDeathTest : public Intro {};

TEST_F(IntroDeathTest, WindowCloseDuringARecordingEndsTheProgram) {
  dir.sound("story1.ogg", 200);
  dir.sound("story2.ogg", 5000);
  EXPECT_EXIT(
      {
        start();
        scriptedInput(false);
        std::thread closer([] {
          // story1 lasts 200 ms, so at 400 ms the close is meant to arrive during the five-second
          // story2.
          SDL_Delay(400);
          pushQuit();
        });
        closer.detach();
        game->intro();
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
