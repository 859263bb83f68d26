#include "desktop.h"

#include "contentlimits.h"

#include <cstdio>
#include <cstdlib>

#include "icon32.inc"

SDL_Surface* openWindow(bool fullscreen) {
  SDL_WM_SetCaption("SpellPondervat", "SpellPondervat");
  // SDL takes the icon's pixels when it is set, so the surface is ours to free.
  SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(const_cast<unsigned char*>(iconPixels), iconSize, iconSize, 32,
                                               iconSize * 4, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000);
  if (icon != NULL) SDL_WM_SetIcon(icon, NULL);
  SDL_Surface* screen = SDL_SetVideoMode(windowWidth, windowHeight, 32, 0);
  // From the open window, fullscreen goes the way F11 takes: classic SDL 1.2 opened in
  // fullscreen under a window manager shows its managed window over the picture.
  if (screen != NULL && fullscreen && !SDL_WM_ToggleFullScreen(screen))
    screen = SDL_SetVideoMode(windowWidth, windowHeight, 32, SDL_FULLSCREEN);
  SDL_FreeSurface(icon);
  if (screen != NULL) SDL_SetEventFilter(desktopEventFilter);
  return screen;
}

int desktopEventFilter(const SDL_Event* event) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  // SDL 1.2 over SDL 2 resizes the window some time after the toggle and shows the picture,
  // scaled to the new size, only when it is next updated.
  if (event->type == SDL_VIDEOEXPOSE) {
    if (screen != NULL) SDL_UpdateRect(screen, 0, 0, 0, 0);
    return 1;
  }
  // The picture keeps its size whatever the window's; nothing acts on a resize.
  if (event->type == SDL_VIDEORESIZE) return 0;
  if ((event->type != SDL_KEYDOWN && event->type != SDL_KEYUP) || event->key.keysym.sym != SDLK_F11) return 1;
  if (event->type == SDL_KEYDOWN && screen != NULL) {
    if (SDL_WM_ToggleFullScreen(screen)) SDL_UpdateRect(screen, 0, 0, 0, 0);
    else fprintf(stderr, "spellpondervat: this display cannot switch between window and fullscreen\n");
  }
  return 0;
}

void tellSdlError(const char* what) { fprintf(stderr, "spellpondervat: %s: %s\n", what, SDL_GetError()); }

void tellNoSound() {
  const char* reason = SDL_GetError();
  if (reason[0] != '\0') {
    tellSdlError("no sound");
    return;
  }
  // SDL 1.2 lets SDL_Init succeed when no sound driver starts, and then fails to open
  // audio without a word.
  const char* asked = getenv("SDL_AUDIODRIVER");
  fprintf(stderr, "spellpondervat: no sound: no sound device could be started%s%s\n",
          asked ? " with SDL_AUDIODRIVER=" : "", asked ? asked : "");
}
