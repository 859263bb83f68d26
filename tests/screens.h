// Driving the screens as a player would: queued key presses and reading the window back.
#ifndef SCREENS_H
#define SCREENS_H

#include "fixture.h"
#include "spellpondervat.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ScreenProbe {
  static int runSelection(SpellPondervat& g, SDL_Surface* background, const std::vector<std::string>& choice) {
    return g.runSelection(background, choice);
  }
  static void drawUnderline(SpellPondervat& g, const std::string& answer, const std::string& w, int character) {
    g.drawUnderline(answer, w, character, SpellPondervat::white, SpellPondervat::red, SpellPondervat::green);
  }
  static bool playSceneAudio(SpellPondervat& g, const std::string& sound) { return g.playSceneAudio(sound); }
};

void pushKey(SDLKey sym, Uint16 unicode = 0);
void pushKeyUp(SDLKey sym);
// Letters as typed: key symbol and character of each byte.
void pushText(const std::string& text);
void pushUserEvent(int code, void* data1 = NULL);
void pushQuit();
// Takes every queued event; returns the key presses among them as characters (sym for non-text).
std::vector<int> drainKeys();

// While on, a scene that waits on an empty event queue with no sound playing ends the test
// program with a message naming the scene: every key was queued before the scene ran, so none
// will come, and a scene never ends on its animation clock alone. ScreenTest::start() turns it on; a test that
// feeds keys from another thread turns it off after start().
void scriptedInput(bool on);
// Once, when a screen next waits with the scripted keys used up, next runs first: it may look at
// the window as the player sees it and queue more keys. scriptedInput forgets it.
void whenInputRunsOut(const std::function<void()>& next);

// 0xRRGGBB of a window pixel.
Uint32 rgbAt(SDL_Surface* screen, int x, int y);
// Whether the window shows text as the scenes draw it: each font pixel a white 4 x 3 block from
// (x, y), and background everywhere else in the text's box; names the first pixel that differs.
testing::AssertionResult showsText(SDL_Surface* screen, const std::string& text, int x, int y, Uint32 background = 0);

// Colors of the fixture's pictures (see playableFolder).
enum : Uint32 {
  ponder0Color = 0x007800,
  ponder1Color = 0x000078,
  prisonerColor = 0xFAC832,
  titleColor = 0x780078,
  arrowRightColor = 0xFFFF00,
  arrowLeftColor = 0x00FFFF,
  boss0Color = 0xC86400,
  boss1Color = 0x64C800,
  hideoutColor = 0x0000C8,
};

// A game object in a playable temp folder; SDL is shut down after each test. The game seeds
// its planner from the clock, so start() seeds it again with a fixed value.
class ScreenTest : public testing::Test {
 protected:
  void start(const std::vector<std::vector<std::string>>& prisonerWords = {{"cat"}},
             const std::vector<std::string>& bossWords = {"magic"});
  // The plan the next game will make: the same engine state and word set give the same draws.
  GamePlan predictPlan();
  void TearDown() override;

  TempDir dir;
  std::unique_ptr<InDir> in;
  std::unique_ptr<SpellPondervat> game;
};

#endif
