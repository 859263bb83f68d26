// The floor of start-up, idle and memory: SDL and the mixer opened as the game opens them, nothing else.
//   bench_floor start  prints the CLOCK_MONOTONIC time in nanoseconds once audio is open, and ends
//   bench_floor wait   then waits in SDL_WaitEvent until the window is closed (or SIGTERM)
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  const bool wait = argc > 1 && strcmp(argv[1], "wait") == 0;
  if (argc < 2 || (!wait && strcmp(argv[1], "start") != 0)) {
    fprintf(stderr, "usage: bench_floor start|wait\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0 || SDL_SetVideoMode(550, 700, 32, 0) == NULL) {
    fprintf(stderr, "bench_floor: %s\n", SDL_GetError());
    return 1;
  }
  Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024);
  if (!wait) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    fflush(stdout);
    SDL_Quit();
    return 0;
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
  }
  Mix_CloseAudio();
  SDL_Quit();
  return 0;
}
