// Hundreds of whole games through the real game loop, by a scripted player, watching memory
// and the animation timers. SPELLPONDERVAT_SOAK_GAMES sets the number of silent games.
#include "screens.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <valgrind/valgrind.h>

// Leak checkers keep freed memory aside on purpose, so resident size says nothing under them.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool memoryIsMeaningful = false;
#else
const bool memoryIsMeaningful = true;
#endif
#else
const bool memoryIsMeaningful = true;
#endif

// Counts the timers the game arms and that have neither fired nor been removed. The test is
// linked with --wrap for SDL_AddTimer and SDL_RemoveTimer, so only the game's own calls pass here.
namespace {

struct Slot {
  SDL_NewTimerCallback callback;
  void* param;
  SDL_TimerID id;
  std::atomic<bool> done;
};
Slot slots[4096];
std::atomic<unsigned> nextSlot(0);
std::atomic<int> liveTimers(0), mostLive(0), fired(0), armedWhileLive(0);

void retire(Slot& s) {
  if (!s.done.exchange(true)) --liveTimers;
}

Uint32 trampoline(Uint32 interval, void* param) {
  Slot& s = *static_cast<Slot*>(param);
  retire(s);
  ++fired;
  return s.callback(interval, s.param);
}

}  // namespace

extern "C" SDL_TimerID __real_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param);
extern "C" SDL_bool __real_SDL_RemoveTimer(SDL_TimerID id);

extern "C" SDL_TimerID __wrap_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param) {
  if (liveTimers > 0) ++armedWhileLive;
  Slot& s = slots[nextSlot++ % 4096];
  s.callback = callback;
  s.param = param;
  s.done = false;
  const int now = ++liveTimers;
  if (now > mostLive) mostLive = now;
  s.id = __real_SDL_AddTimer(interval, trampoline, &s);
  return s.id;
}

extern "C" SDL_bool __wrap_SDL_RemoveTimer(SDL_TimerID id) {
  for (Slot& s : slots)
    if (s.id == id && !s.done) {
      const SDL_bool removed = __real_SDL_RemoveTimer(id);
      if (removed) retire(s);
      return removed;
    }
  return __real_SDL_RemoveTimer(id);
}

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int envOr(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// One planned step of the player: wait, then press.
struct Press {
  int pauseMs;
  SDLKey sym;
  Uint16 unicode;
};

class Soak : public ScreenTest {
 protected:
  // A child's game: Start, skip the intro, a wrong try and the right word per prisoner, the boss word.
  std::vector<Press> script(const GamePlan& plan, bool slow) {
    std::vector<Press> keys = {{0, SDLK_RETURN, 13}, {0, SDLK_SPACE, ' '}};
    for (size_t k = 0; k < plan.size(); ++k) {
      const std::string& w = plan[k].second->word;
      const int pause = slow && k == 0 ? 1300 : 0;  // long enough for the pondervat to move
      for (size_t i = 0; i < w.size(); ++i) keys.push_back({i == 0 ? pause : 0, SDLK_x, 'x'});
      for (size_t i = 0; i < w.size(); ++i) keys.push_back({0, SDLK_BACKSPACE, 8});
      for (char c : w) keys.push_back({0, static_cast<SDLKey>(c), static_cast<Uint16>(c)});
    }
    for (char c : std::string("magic")) keys.push_back({3, static_cast<SDLKey>(c), static_cast<Uint16>(c)});
    return keys;
  }

  void playScripted(bool slow) {
    const std::vector<Press> keys = script(predictPlan(), slow);
    scriptedInput(false);
    std::thread player([&keys] {
      for (const Press& p : keys) {
        if (p.pauseMs) SDL_Delay(static_cast<Uint32>(p.pauseMs));
        pushKey(p.sym, p.unicode);
      }
    });
    game->playGame();
    player.join();
  }
};

TEST_F(Soak, SilentGamesKeepMemoryAndTimersSteady) {
  // Boss frames change every 2 ms, so its animation runs while the boss word is typed.
  playableFolder(dir, {{"cat", "hen"}, {"dog"}, {"sun", "moon"}, {"tree"}}, {"magic"});
  dir.write("words.json", contentJson({{"cat", "hen"}, {"dog"}, {"sun", "moon"}, {"tree"}}, {"magic"}, 2, 2));
  dir.write("wordlist/short.txt", "cat\ndog\n");
  start();
  const int games = envOr("SPELLPONDERVAT_SOAK_GAMES", 30);
  long afterFifth = 0;
  for (int g = 1; g <= games; ++g) {
    playScripted(g % 10 == 3);
    ASSERT_EQ(liveTimers, 0) << "a timer outlived its scene in game " << g;
    ASSERT_EQ(drainKeys(), std::vector<int>{}) << "the player and the game fell out of step in game " << g;
    if (g == 5) afterFifth = residentKb();
  }
  const long last = residentKb();
  printf("soak: %d games, resident %ld kB after game 5, %ld kB after game %d; %d timer events fired\n", games,
         afterFifth, last, games, fired.load());
  EXPECT_EQ(mostLive, 1) << "more than one animation timer was pending at once";
  EXPECT_EQ(armedWhileLive, 0);
  EXPECT_GT(fired, 0) << "the animations never stepped";
  if (games > 5 && memoryIsMeaningful && !RUNNING_ON_VALGRIND) {
    EXPECT_LE(last - afterFifth, 1024) << "memory grew by more than 1 MB";
  }
}

TEST_F(Soak, GamesWithSoundFreeTheirRecordings) {
  // Every recording of the game exists; each wait for one sleeps a second, so this stays short.
  const std::vector<std::string> sounds = {"wrong.ogg", "story1.ogg",    "story2.ogg",    "story3.ogg",   "t0.ogg",
                                           "cat.ogg",   "cat-again.ogg", "bossintro.ogg", "bossfinal.ogg"};
  playableFolder(dir, {{"cat"}}, {"magic"}, sounds, 20);
  start();
  const int games = envOr("SPELLPONDERVAT_SOAK_SOUND_GAMES", 2);
  for (int g = 1; g <= games; ++g) {
    playScripted(false);
    ASSERT_EQ(liveTimers, 0);
    drainKeys();
  }
  EXPECT_EQ(Mix_Playing(-1), 0);
}

}  // namespace
