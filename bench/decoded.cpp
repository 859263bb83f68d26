// bench_decoded: run in a content folder, prints the bytes the game's pictures and sounds take once
// decoded, as "in_use N all N": in_use is what the game holds at most at one time (the shared
// pictures and sound, plus the largest of the title, one intro recording, one prisoner scene with
// its word, and the boss scene); all is every file named, for comparison.
#include "content.h"
#include "spellpondervat.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> counted;
long long all = 0;

long long picture(const std::string& name) {
  SDL_Surface* s = loadPicture(name);
  const long long bytes = s ? static_cast<long long>(s->pitch) * s->h : 0;
  SDL_FreeSurface(s);
  if (counted.insert(name).second) all += bytes;
  return bytes;
}

long long sound(const std::string& name) {
  Mix_Chunk* c = loadSound(name);
  const long long bytes = c ? c->alen : 0;
  Mix_FreeChunk(c);
  if (counted.insert(name).second) all += bytes;
  return bytes;
}

}  // namespace

int main() {
  // The game's window and audio format: pictures and sounds are measured as the game keeps them.
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0 || SDL_SetVideoMode(550, 700, 32, 0) == NULL ||
      Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024) != 0) {
    fprintf(stderr, "bench_decoded: %s\n", SDL_GetError());
    return 1;
  }
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  try {
    loadContent(prisoners, bosses);
  } catch (const ContentError& e) {
    fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const long long shared = picture("hideout.png") + picture("pondervat1.png") + picture("pondervat2.png") +
                           sound("wrong.ogg");
  long long scene = picture("titlescreen.png") + picture("arrowright.png") + picture("arrowleft.png");
  for (const char* story : {"story1.ogg", "story2.ogg", "story3.ogg"}) scene = std::max(scene, sound(story));
  for (const Prisoner& p : prisoners) {
    const long long own = picture(p.getImage()) + sound(p.getThanks());
    for (int i = 0; i < p.wordCount(); ++i)
      scene = std::max(scene, own + sound(p.getWord(i).sound) + sound(p.getWord(i).repeat));
  }
  for (size_t b = 0; b < bosses.size(); ++b) {
    long long own = sound(bosses[b].introSound) + sound(bosses[b].finalSound);
    for (const std::string& frame : bosses[b].image) own += picture(frame);
    if (b == 0) scene = std::max(scene, own);  // the game plays the first boss only
  }
  printf("in_use %lld all %lld\n", shared + scene, all);
  Mix_CloseAudio();
  SDL_Quit();
  return 0;
}
