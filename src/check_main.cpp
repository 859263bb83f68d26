// spellpondervat-check [FOLDER]: tells a content author what the game would meet silently.
#include "checker.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
    fprintf(stderr, "usage: spellpondervat-check [FOLDER]\n");
    return 2;
  }
  if (argc == 2 && chdir(argv[1]) != 0) {
    fprintf(stderr, "spellpondervat-check: cannot enter %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  // Decoding needs no display and no sound card.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0 || Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024) < 0) {
    fprintf(stderr, "spellpondervat-check: cannot start the sound decoder: %s\n", SDL_GetError());
    return 1;
  }
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG);
  const int problems = checkContentFolder(std::cout);
  if (problems > 0) std::cout << problems << (problems == 1 ? " problem" : " problems") << " found\n";
  Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
  return problems > 0 ? 1 : 0;
}
