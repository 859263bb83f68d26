#include "desktop.h"
#include "fixture.h"
#include "spellpondervat.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/mman.h>

namespace {

SDL_Event keyEvent(Uint8 type, SDLKey sym, Uint16 unicode) {
  SDL_Event event = {};
  event.type = type;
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
    const Uint32 before = SDL_GetVideoSurface()->flags & SDL_FULLSCREEN;
    testing::internal::CaptureStderr();
    EXPECT_EQ(desktopEventFilter(&c.event), c.passes) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    const bool toggled = (SDL_GetVideoSurface()->flags & SDL_FULLSCREEN) != before;
    const bool refused = said.find("cannot switch between window and fullscreen") != std::string::npos;
    if (std::string(c.name) == "F11 pressed") {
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
    Mix_CloseAudio();
    SDL_Quit();
  }
}

}  // namespace

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The VmFlags of the mapping of /proc/self/smaps that holds address, or "" when none does.
static std::string vmFlagsAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0, to = 0;
    if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2)
      inside = from <= at && at < to;
    else if (inside && line.compare(0, 8, "VmFlags:") == 0)
      return line;
  }
  return "";
}

// A picture made after prepareHeap lies in memory that asks for 2 MB pages, and a picture freed
// and made again reuses it instead of new memory.
TEST(Desktop, PicturesComeFromAHeapOfLargePages) {
  void* probe = mmap(NULL, 4u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool advisable = madvise(probe, 4u << 20, MADV_HUGEPAGE) == 0;
  munmap(probe, 4u << 20);
  if (!advisable) GTEST_SKIP() << "this kernel has no transparent huge pages";
  prepareHeap();
  const size_t picture = 550 * 600 * 4;
  char* first = static_cast<char*>(malloc(picture));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(vmFlagsAt(first + picture / 2).find(" hg"), std::string::npos) << vmFlagsAt(first + picture / 2);
  const uintptr_t firstAt = reinterpret_cast<uintptr_t>(first);
  free(first);
  char* second = static_cast<char*>(malloc(picture));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second), firstAt);
  free(second);
}
#endif
