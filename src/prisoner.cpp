// The prisoner scene: the word is played, the player types it, the prisoner is freed.
#include "spellpondervat.h"

// Runs one scene from the first drawing to the saved row. The loop waits for events: keys change
// answer, timer events move the picture on, and it ends when answer equals word or on escape. Both
// ends take the same way out, with the thanks and the record row. The flag correct turns true at
// the first wrong full-length try; from then on each change to answer redraws the underline
// against word.
void SpellPondervat::runPrisoner(const Prisoner& p, const Word& w) {
  const std::string& word = w.word;
  bool correct = false;
  const int ponderx = (windowWidth - widthOf(pondervat[0])) / 2;
  drawPicture(pondervat[0], mainScreen, ponderx, 0);
  SDL_Surface* minifigure = forWindow(p.loadImage());
  const int minix = ponderx + 223 - widthOf(minifigure) / 2;
  int miniy = 428 - heightOf(minifigure);
  drawPicture(minifigure, mainScreen, minix, miniy);
  SDL_Rect strip = {0, 620, windowWidth, 80};
  SDL_FillRect(mainScreen, &strip, SDL_MapRGB(mainScreen->format, 0, 0, 0));
  drawUnderline("", word, -1, white, red, green);
  update();
  const int textx = typedTextX(word.size());

  Mix_Chunk* soundObj = loadSound(w.sound);
  int channel = playSound(soundObj);
  const Uint32 firstPlayed = SDL_GetTicks();
  SceneResult result;
  Mix_Chunk* repeatObj = loadSound(w.repeat);
  Mix_Chunk* thanksObj = loadSound(p.getThanks());
  int ponderstep = 0;
  int repeat = 0;
  SceneTimer timer;
  timer.arm(pondertime[0]);
  std::string answer;

  while (answer != word) {
    SDL_Event event;
    SDL_WaitEvent(&event);
    const RowKey key = rowEvent(event, answer, word.size(), result);
    if (key == RowKey::escape) break;
    if (key == RowKey::erased) {
      if (correct) drawUnderline(answer, word, static_cast<int>(answer.size()), white, red, green);
      showErased(answer, textx);
    } else if (key == RowKey::typed) {
      // Later wrong tries are kept too, while the wrong sound below plays for the first one only.
      if (answer.size() == word.size() && answer != word) result.tries.push_back(answer);
      if (correct) {
        drawUnderline(answer, word, static_cast<int>(answer.size()) - 1, white, red, green);
      } else if (answer.size() == word.size() && answer != word) {
        drawUnderline(answer, word, -1, white, red, green);
        correct = true;
        waitChannel(channel);
        channel = playSound(wrong);
      }
      showText(answer, textx);
    } else if (timer.isMine(event)) {
      // Steps run from 0 to 7, and the repeat sound comes on every fourth return to 0, that is
      // every 32 timer events.
      if (++ponderstep > 7) {
        ponderstep = 0;
        if (++repeat > 3) {
          repeat = 0;
          waitChannel(channel);
          channel = playSound(repeatObj);
        }
      }
      drawPicture(pondervat[ponderimage[ponderstep]], mainScreen, ponderx, 0);
      drawPicture(minifigure, mainScreen, minix, miniy);
      update();
      timer.arm(pondertime[ponderstep]);
    }
  }

  // Taken before the waits below, so sounds still playing do not count as typing time.
  result.seconds = (SDL_GetTicks() - firstPlayed) / 1000.0;
  result.wrongTry = correct;
  timer.remove();
  // The channel may still be playing one of the two chunks freed next.
  waitChannel(channel);
  Mix_FreeChunk(soundObj);
  Mix_FreeChunk(repeatObj);
  drawPicture(pondervat[0], mainScreen, ponderx, 0);
  // The figure's lower edge moves from 428 to 580: one 100 pixels high goes from y 328 to 480.
  if (p.isSaved()) miniy = 580 - heightOf(minifigure);
  drawPicture(minifigure, mainScreen, minix, miniy);
  update();
  channel = playSound(thanksObj);
  // The letters are done: the row is written while the thanks play.
  record.prisonerScene(word, p.getImage(), wordListName, result);
  waitChannel(channel);
  SDL_FreeSurface(minifigure);
  Mix_FreeChunk(thanksObj);
}
