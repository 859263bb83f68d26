// The intro: three story recordings over the hideout and the pondervat; a key skips the rest.
#include "spellpondervat.h"

#include <unistd.h>

void SpellPondervat::intro() {
  const int x = (windowWidth - widthOf(pondervat[0])) / 2;
  drawPicture(hideout, mainScreen, x, 0);
  update();
  if (!playSceneAudio(storySounds[0])) return;
  drawPicture(pondervat[0], mainScreen, x, 0);
  update();
  if (!playSceneAudio(storySounds[1])) return;
  drawPicture(pondervat[0], mainScreen, x, 0);
  update();
  playSceneAudio(storySounds[2]);
}

// Plays one recording over whatever picture intro() last drew, and returns false once a key is
// pressed, so that intro() leaves out the remaining parts.
bool SpellPondervat::playSceneAudio(std::string sound) {
  bool good = true;
  Mix_Chunk* storyObj = loadSound(sound);
  const int channel = playSound(storyObj);
  while (Mix_Playing(channel) != 0) {
    SDL_Event event;
    SDL_WaitEvent(&event);
    if (event.type == SDL_KEYDOWN) {
      Mix_FadeOutChannel(channel, 1000);
      // Waits out the 1000 ms fade, so that the sound dies away before Mix_FreeChunk below takes
      // its samples.
      sleep(1);
      good = false;
    } else if (event.type == SDL_QUIT) {
      endProgram(0);
    }
  }
  Mix_FreeChunk(storyObj);
  return good;
}
