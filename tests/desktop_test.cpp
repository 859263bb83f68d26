/*
 * Opens the game window on a small generated content folder and checks which SDL events
 * desktopEventFilter holds back, then how the window is titled, sized and made fullscreen. A test
 * builds the folder, enters it with InDir and only then constructs the game. After use it closes
 * the mixer and quits SDL by hand, so the next game starts from a fresh SDL.
 */
#include "desktop.h"
#include "fixture.h"
#include "spellpondervat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SDL_Event keyEvent(Uint8 type, SDLKey sym, Uint16 unicode) {
  SDL_Event event = {};
  event.type = type;
  // SDL_Event is a union, so this is the same byte as event.type; the fields not named here stay
  // zero from the initializer.
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  event.key.keysym.unicode = unicode;
  return event;
}

SDL_Event ofType(Uint8 type) {
  SDL_Event event = {};
  event.type = type;
  if (type == SDL_USEREVENT) event.user.code = timerCode;
  return event;
}

// Which events the filter keeps from the screens, with a game window open. The dummy driver
// of classic SDL 1.2 refuses the toggle (the filter says so), SDL 1.2 over SDL 2 does it.
TEST(Desktop, FilterSwallowsF11AndResizesOnly) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  InDir in(dir.path());
  SpellPondervat game;
  struct Case {
    const char* name;
    SDL_Event event;
    int passes;
  } cases[] = {
      {"F11 pressed", keyEvent(SDL_KEYDOWN, SDLK_F11, 0), 0},
      {"F11 released", keyEvent(SDL_KEYUP, SDLK_F11, 0), 0},
      {"window resized", ofType(SDL_VIDEORESIZE), 0},
      {"F10 pressed", keyEvent(SDL_KEYDOWN, SDLK_F10, 0), 1},
      {"F12 pressed", keyEvent(SDL_KEYDOWN, SDLK_F12, 0), 1},
      {"letter f pressed", keyEvent(SDL_KEYDOWN, SDLK_f, 'f'), 1},
      {"letter z released", keyEvent(SDL_KEYUP, SDLK_z, 0), 1},
      {"Escape pressed", keyEvent(SDL_KEYDOWN, SDLK_ESCAPE, 27), 1},
      {"window exposed", ofType(SDL_VIDEOEXPOSE), 1},
      {"window closed", ofType(SDL_QUIT), 1},
      {"timer event", ofType(SDL_USEREVENT), 1},
  };
  for (const Case& c : cases) {
    // Just the fullscreen bit is kept, and the surface is fetched anew after the call because a
    // mode switch may replace it.
    const Uint32 before = SDL_GetVideoSurface()->flags & SDL_FULLSCREEN;
    testing::internal::CaptureStderr();
    EXPECT_EQ(desktopEventFilter(&c.event), c.passes) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    const bool toggled = (SDL_GetVideoSurface()->flags & SDL_FULLSCREEN) != before;
    const bool refused = said.find("cannot switch between window and fullscreen") != std::string::npos;
    if (std::string(c.name) == "F11 pressed") {
      // Exactly one must hold: a switch without the message, or the message without a switch. Both
      // or neither makes the two bools equal and fails.
      EXPECT_NE(toggled, refused) << said;
    } else {
      EXPECT_FALSE(toggled) << c.name;
      EXPECT_EQ(said, "") << c.name;
    }
  }
  // The filter is the one the window was opened with.
  EXPECT_EQ(SDL_GetEventFilter(), &desktopEventFilter);
  Mix_CloseAudio();
  SDL_Quit();
}

TEST(Desktop, WindowIsTitledAndOpensFullscreenWhenAsked) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  InDir in(dir.path());
  for (bool fullscreen : {false, true}) {
    SpellPondervat game(fullscreen);
    char* title = NULL;
    char* icon = NULL;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "SpellPondervat");
    EXPECT_EQ((game.mainScreen->flags & SDL_FULLSCREEN) != 0, fullscreen);
    EXPECT_EQ(game.mainScreen->w, 550);
    EXPECT_EQ(game.mainScreen->h, 700);
    // SDL_Quit frees the window's surface, so the reads through game.mainScreen have to come
    // before it.
    Mix_CloseAudio();
    SDL_Quit();
  }
}

}  // namespace
