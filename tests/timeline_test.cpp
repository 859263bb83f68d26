// The scenes' animation and sounds step by step, without the clock. This test is linked with --wrap
// for SDL_AddTimer, SDL_RemoveTimer, SDL_UpdateRect, Mix_PlayChannelTimed and Mix_Playing: no timer
// runs and no sound plays. Each window update is written to a log with the frame it shows, and so is
// each timer the scene arms; a timer fires at once until the test's budget is spent, and the next one
// queues Escape instead, which ends the scene. Each sound played gets a channel of its own (1, 2, ...),
// and each wait for one is logged.
#include "screens.h"

#include <cstdint>
#include <functional>
#include <map>

namespace {

std::vector<std::string> timeline;
int budget = 0;
std::function<std::string()> frameNow = [] { return std::string(); };
std::map<Uint32, std::string> soundNames;  // chunk length -> file name
std::vector<SDL_TimerID> liveIds;
uintptr_t lastId = 0;
int lastChannel = 0;

}  // namespace

extern "C" void __real_SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);

extern "C" void __wrap_SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  timeline.push_back("show " + frameNow());
  __real_SDL_UpdateRect(screen, x, y, w, h);
}

extern "C" SDL_TimerID __wrap_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param) {
  timeline.push_back("arm " + std::to_string(interval));
  const SDL_TimerID id = reinterpret_cast<SDL_TimerID>(++lastId);
  if (budget > 0) {
    --budget;
    callback(interval, param);
  } else {
    liveIds.push_back(id);
    pushKey(SDLK_ESCAPE, 27);
  }
  return id;
}

extern "C" SDL_bool __wrap_SDL_RemoveTimer(SDL_TimerID id) {
  // Removing a timer that has fired already changes nothing, so only live ones are logged.
  for (SDL_TimerID& live : liveIds)
    if (live == id) {
      live = NULL;
      timeline.push_back("remove");
      return SDL_TRUE;
    }
  return SDL_FALSE;
}

extern "C" int __wrap_Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  (void)channel, (void)loops, (void)ticks;
  const auto name = soundNames.find(chunk->alen);
  timeline.push_back("play " + (name == soundNames.end() ? std::string("?") : name->second));
  return ++lastChannel;
}

extern "C" int __wrap_Mix_Playing(int channel) {
  timeline.push_back("wait " + std::to_string(channel));
  return 0;  // nothing plays, so no wait lasts
}

namespace {

class Timeline : public ScreenTest {
 protected:
  // Sounds of different lengths, so a played chunk is known by its length.
  void sounds(const std::vector<std::string>& names) {
    int ms = 20;
    for (const std::string& name : names) dir.sound(name, ms += 10);
  }
  void learnSounds(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      Mix_Chunk* chunk = loadSound(name);
      ASSERT_NE(chunk, nullptr) << name;
      soundNames[chunk->alen] = name;
      Mix_FreeChunk(chunk);
    }
  }
  // The pondervat frame at the top, and where the prisoner stands.
  void watchPrisoner() {
    frameNow = [this] {
      const Uint32 c = rgbAt(game->mainScreen, 100, 50);
      std::string frame = c == ponder0Color ? "0" : c == ponder1Color ? "1" : "?";
      if (rgbAt(game->mainScreen, 275, 400) == prisonerColor) frame += " caged";
      else if (rgbAt(game->mainScreen, 275, 570) == prisonerColor) frame += " freed";
      return frame;
    };
  }
  void TearDown() override {
    ScreenTest::TearDown();
    frameNow = [] { return std::string(); };
    timeline.clear();
    soundNames.clear();
    liveIds.clear();
    budget = 0;
    lastChannel = 0;
  }
};

TEST_F(Timeline, PrisonerFollowsItsRhythmAndRepeatsTheWordEveryFourthCycle) {
  const std::vector<std::string> names = {"cat.ogg", "cat-again.ogg", "t0.ogg"};
  playableFolder(dir, {{"cat"}}, {"magic"});
  sounds(names);
  start();
  learnSounds(names);
  watchPrisoner();
  budget = 65;  // a little over eight cycles: two replays
  game->runPrisoner(game->prisoners[0], game->prisoners[0].getWord(0));

  std::vector<std::string> want;
  int channel = 1;
  for (int k = 0; k <= 65; ++k) {
    if (k > 0 && k % 32 == 0) {
      want.push_back("wait " + std::to_string(channel++));
      want.push_back("play cat-again.ogg");
    }
    want.push_back("show " + std::to_string(SpellPondervat::ponderimage[k % 8]) + " caged");
    if (k == 0) want.push_back("play cat.ogg");
    want.push_back("arm " + std::to_string(SpellPondervat::pondertime[k % 8]));
  }
  for (const char* end : {"remove", "wait 3", "show 0 freed", "play t0.ogg", "wait 4"}) want.push_back(end);
  EXPECT_EQ(timeline, want);
  // The rhythm itself: one cycle of 4900 ms, frames alternating from the first.
  EXPECT_EQ(std::vector<int>(SpellPondervat::pondertime, SpellPondervat::pondertime + 8),
            (std::vector<int>{1000, 300, 300, 300, 2000, 300, 500, 200}));
  EXPECT_EQ(std::vector<int>(SpellPondervat::ponderimage, SpellPondervat::ponderimage + 8),
            (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(Timeline, PrisonerWaitsForTheWordBeforeTheWrongAnswerSound) {
  const std::vector<std::string> names = {"cat.ogg", "wrong.ogg", "t0.ogg"};
  playableFolder(dir, {{"cat"}}, {"magic"});
  sounds(names);
  start();
  learnSounds(names);
  watchPrisoner();
  pushText("cotx");
  pushKey(SDLK_BACKSPACE, 8);
  pushText("g");  // a second wrong answer is not played
  game->runPrisoner(game->prisoners[0], game->prisoners[0].getWord(0));
  EXPECT_EQ(timeline, (std::vector<std::string>{"show 0 caged", "play cat.ogg", "arm 1000",  // Escape is queued
                                                "show 0 caged", "show 0 caged",              // c, o
                                                "wait 1", "play wrong.ogg", "show 0 caged",  // t; x is not taken
                                                "show 0 caged", "show 0 caged",              // erase, g
                                                "remove", "wait 2", "show 0 freed", "play t0.ogg", "wait 3"}));
}

TEST_F(Timeline, BossShowsThePicturesItsPatternNamesForItsDelays) {
  const std::vector<std::string> names = {"bossintro.ogg", "bossfinal.ogg"};
  playableFolder(dir, {{"cat"}}, {"magic"});
  dir.picture("b2.png", 500, 500, 0, 100, 200);
  std::string json = contentJson({{"cat"}}, {"magic"});
  json.replace(json.find("\"b1.png\"]"), 9, "\"b1.png\", \"b2.png\"]");
  json.replace(json.find("[0, 1]"), 6, "[2, 0, 2, 1]");
  json.replace(json.find("[400, 400]"), 10, "[10, 20, 30, 40]");
  dir.write("words.json", json);
  sounds(names);
  start();
  learnSounds(names);
  frameNow = [this] {
    const Uint32 c = rgbAt(game->mainScreen, 275, 100);
    return c == boss0Color ? "0" : c == boss1Color ? "1" : c == 0x0064C8 ? "2" : "?";
  };
  budget = 6;
  game->runBoss(game->getBoss(0));
  EXPECT_EQ(timeline,
            (std::vector<std::string>{"show 2", "play bossintro.ogg", "arm 10", "show 0", "arm 20", "show 2", "arm 30",
                                      "show 1", "arm 40", "show 2", "arm 10", "show 0", "arm 20", "show 2", "arm 30",
                                      "remove", "wait 1", "play bossfinal.ogg", "wait 2"}));
}

TEST_F(Timeline, DelaysBelowOneMillisecondAreArmedAsOne) {
  playableFolder(dir, {{"cat"}}, {"magic"});
  std::string json = contentJson({{"cat"}}, {"magic"});
  json.replace(json.find("[0, 1]"), 6, "[0, 1, 0, 1]");
  json.replace(json.find("[400, 400]"), 10, "[0, -1, -20, 7]");
  dir.write("words.json", json);
  start();
  budget = 4;
  game->runBoss(game->getBoss(0));
  std::vector<std::string> arms;
  for (const std::string& entry : timeline)
    if (entry.compare(0, 4, "arm ") == 0) arms.push_back(entry);
  EXPECT_EQ(arms, (std::vector<std::string>{"arm 1", "arm 1", "arm 1", "arm 7", "arm 1"}));
}

TEST_F(Timeline, SceneTimerGoesWithItsObject) {
  start();
  {
    SceneTimer timer;
    timer.arm(50);
  }
  EXPECT_EQ(timeline, (std::vector<std::string>{"arm 50", "remove"}));
  drainKeys();
}

}  // namespace
