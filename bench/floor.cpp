// The floor of start-up, idle, memory and a real key: SDL, the mixer and SDL_image opened and used
// as the game uses them, nothing else. Run in a content folder.
//   bench_floor start  decodes "titlescreen.png" as the game does, draws it, updates the window (the
//                      first frame), prints the CLOCK_MONOTONIC time in nanoseconds and ends
//   bench_floor wait   then waits in SDL_WaitEvent until the window is closed (or SIGTERM)
//   bench_floor keys   as wait, and shows each key the way a scene must at least: a letter fills a
//                      32x24 cell of the typing row, BackSpace clears it, each followed by the
//                      full-window update
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

void showKey(SDL_Surface* screen, const SDL_keysym& key) {
  SDL_Rect cell = {259, 620, 32, 24};
  if (key.sym == SDLK_BACKSPACE) SDL_FillRect(screen, &cell, SDL_MapRGB(screen->format, 0, 0, 0));
  else if (key.unicode >= 'a' && key.unicode <= 'z')
    SDL_FillRect(screen, &cell, SDL_MapRGB(screen->format, 255, 255, 255));
  else return;
  SDL_UpdateRect(screen, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const bool start = strcmp(mode, "start") == 0, keys = strcmp(mode, "keys") == 0;
  if (!start && !keys && strcmp(mode, "wait") != 0) {
    fprintf(stderr, "usage: bench_floor start|wait|keys\n");
    return 2;
  }
  SDL_Surface* screen = NULL;
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0 ||
      (screen = SDL_SetVideoMode(550, 700, 32, 0)) == NULL) {
    fprintf(stderr, "bench_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_EnableUNICODE(1);
  Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024);
  SDL_RWops* stream = SDL_RWFromFile("titlescreen.png", "rb");
  SDL_Surface* title = stream ? IMG_Load_RW(stream, 1) : NULL;
  if (title == NULL) {
    fprintf(stderr, "bench_floor: titlescreen.png: %s\n", IMG_GetError());
    return 1;
  }
  SDL_BlitSurface(title, NULL, screen, NULL);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
  if (start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    fflush(stdout);
    SDL_Quit();
    return 0;
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event) && event.type != SDL_QUIT)
    if (keys && event.type == SDL_KEYDOWN) showKey(screen, event.key.keysym);
  SDL_FreeSurface(title);
  Mix_CloseAudio();
  SDL_Quit();
  return 0;
}
