// spellpondervat-check [--listen] [FOLDER]: tells a content author what the game would meet silently.
#include "checker.h"
#include "content.h"
#include "listen.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  bool listen = false;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--listen") && !listen) listen = true;
    else if (argv[i][0] != '-' && folder == nullptr) folder = argv[i];
    else {
      fprintf(stderr, "usage: spellpondervat-check [--listen] [FOLDER]\n");
      return 2;
    }
  }
  // Found before chdir, while a relative program name still means something.
  const std::string listener = listen ? findListener(argv[0]) : "";
  if (folder != nullptr && chdir(folder) != 0) {
    fprintf(stderr, "spellpondervat-check: cannot enter %s: %s\n", printableName(folder).c_str(), strerror(errno));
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
  int status = problems > 0 ? 1 : 0;
  if (listen) {
    std::vector<Prisoner> prisoners;
    std::vector<Boss> bosses;
    try {
      loadContent(prisoners, bosses);
    } catch (const ContentError&) {
      return status;  // already reported; there is nothing to listen to
    }
    std::cout.flush();
    const int heard = listenToWords(prisoners, listener);
    if (heard == 2) return 2;
    if (heard == 1) status = 1;
  }
  return status;
}
