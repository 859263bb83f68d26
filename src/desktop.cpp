#include "desktop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "icon32.inc"

// Before the first title frame the game decodes and converts about 8 MB of pictures into fresh
// memory. Faulting that in 4 KB at a time cost more than converting it (1 700 of start-up's
// 2 900 page faults); in 2 MB pages it is a few, and the pictures of later games reuse them.
void prepareHeap() {
#ifdef __GLIBC__
  const size_t room = 16u << 20, huge = 2u << 20;
  // Pictures then come from the heap rather than from mmaps of their own, which go back to the
  // system when freed and are faulted in afresh for the next picture.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // New blocks are cut from the free end of the heap, up to its break: that stretch, grown by
  // room, is what to advise. A block larger than it makes the heap grow; volatile, as a
  // compiler may drop a malloc that is freed unused.
  const size_t slack = mallinfo2().keepcost;
  char* const freeEnd = static_cast<char*>(sbrk(0)) - slack;
  mallopt(M_TOP_PAD, static_cast<int>(room));
  void* volatile block = malloc(slack + (1u << 20));
  free(block);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default, for any growth after this
  // From the 2 MB boundary below, so that the first picture is advised whole; the kernel gives a
  // large page only where none of its small pages are in use yet.
  const uintptr_t from = reinterpret_cast<uintptr_t>(freeEnd) & ~(huge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

SDL_Surface* openWindow(bool fullscreen) {
  SDL_WM_SetCaption("SpellPondervat", "SpellPondervat");
  // SDL takes the icon's pixels when it is set, so the surface is ours to free.
  SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(const_cast<unsigned char*>(iconPixels), iconSize, iconSize, 32,
                                               iconSize * 4, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000);
  if (icon != NULL) SDL_WM_SetIcon(icon, NULL);
  SDL_Surface* screen = SDL_SetVideoMode(550, 700, 32, 0);
  // From the open window, fullscreen goes the way F11 takes: classic SDL 1.2 opened in
  // fullscreen under a window manager shows its managed window over the picture.
  if (screen != NULL && fullscreen && !SDL_WM_ToggleFullScreen(screen))
    screen = SDL_SetVideoMode(550, 700, 32, SDL_FULLSCREEN);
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
  // The window keeps its 550 by 700 picture whatever its size; nothing acts on a resize.
  if (event->type == SDL_VIDEORESIZE) return 0;
  if ((event->type != SDL_KEYDOWN && event->type != SDL_KEYUP) || event->key.keysym.sym != SDLK_F11) return 1;
  if (event->type == SDL_KEYDOWN && screen != NULL) {
    if (SDL_WM_ToggleFullScreen(screen))
      SDL_UpdateRect(screen, 0, 0, 0, 0);
    else
      fprintf(stderr, "spellpondervat: this display cannot switch between window and fullscreen\n");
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
