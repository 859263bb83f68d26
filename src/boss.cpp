// The boss scene: the boss animates by its own pattern until one of its words is typed.
#include "spellpondervat.h"

// Needs at least one image and one pattern entry. Each pattern value is an index into the images,
// and delay must be as long as pattern, since one step reads both.
void SpellPondervat::runBoss(const Boss& b) {
  std::vector<SDL_Surface*> images;
  for (const std::string& name : b.image) images.push_back(loadPicture(name));
  size_t step = 0;
  const int bossx = (windowWidth - widthOf(images[0])) / 2;
  drawPicture(images[b.pattern[step]], mainScreen, bossx, 0);
  SDL_Rect strip = {0, 620, windowWidth, 80};
  SDL_FillRect(mainScreen, &strip, SDL_MapRGB(mainScreen->format, 0, 0, 0));
  const std::string emptyAnswer(bossRowLength, ' ');
  drawUnderline("", emptyAnswer, -1, gray, white, white);
  update();
  const int textx = 35;

  Mix_Chunk* introObj = loadSound(b.introSound);
  int channel = playSound(introObj);
  const Uint32 firstPlayed = SDL_GetTicks();
  SceneResult result;
  Mix_Chunk* finalObj = loadSound(b.finalSound);
  SceneTimer timer;
  timer.arm(b.delay[step]);
  std::string answer;

  for (;;) {
    SDL_Event event;
    SDL_WaitEvent(&event);
    const RowKey key = rowEvent(event, answer, emptyAnswer.size(), result);
    // Escape leaves through the same closing code as a right word, so the row is still written,
    // with the letters typed so far.
    if (key == RowKey::escape) break;
    if (key == RowKey::erased) {
      drawUnderline(answer, emptyAnswer, static_cast<int>(answer.size()), gray, white, white);
      showErased(answer, textx);
    } else if (key == RowKey::typed) {
      // The new letter is already in answer, so its place is size() - 1; after an erasure the
      // freed place is size(). Typing or erasing the third letter both give 2.
      drawUnderline(answer, emptyAnswer, static_cast<int>(answer.size()) - 1, gray, white, white);
      showText(answer, textx);
      if (b.hasWord(answer)) break;
    } else if (timer.isMine(event)) {
      if (++step >= b.pattern.size()) step = 0;
      drawPicture(images[b.pattern[step]], mainScreen, bossx, 0);
      update();
      timer.arm(b.delay[step]);
    }
  }

  // Taken before the waits below, so the recordings still to be heard do not add to the player's
  // time.
  result.seconds = (SDL_GetTicks() - firstPlayed) / 1000.0;
  timer.remove();
  waitChannel(channel);
  channel = playSound(finalObj);
  // The letters are done: the row is written while the final recording plays.
  record.bossScene(wordListName, answer, result);
  // The final recording must end before its chunk is freed, or it would be cut off.
  waitChannel(channel);
  Mix_FreeChunk(introObj);
  Mix_FreeChunk(finalObj);
  for (SDL_Surface* picture : images) SDL_FreeSurface(picture);
}
