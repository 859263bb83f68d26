// The typing row shared by the prisoner and boss scenes: letter cells at y 620, bars at y 650.
#include "sdlextend.h"
#include "spellpondervat.h"

void SpellPondervat::drawUnderline(std::string answer, std::string w, int character, SDL_Color wh, SDL_Color rd,
                                   SDL_Color gr) {
  const int n = static_cast<int>(w.size());
  for (int i = character == -1 ? 0 : character; i < n; ++i) {
    SDL_Rect bar;
    bar.x = static_cast<Sint16>(279 + 32 * i - 16 * n);
    bar.y = 650;
    bar.w = 24;
    bar.h = 6;
    SDL_Color c = wh;
    if (i < static_cast<int>(answer.size())) c = answer[i] == w[i] ? gr : rd;
    SDL_FillRect(mainScreen, &bar, SDL_MapRGB(mainScreen->format, c.r, c.g, c.b));
    if (character != -1) break;
  }
}

void SpellPondervat::showText(const std::string& text, int x) {
  SDL_Surface* rendered = forWindow(simpleRender_Solid(&simple8x8, text.c_str(), white));
  if (rendered != NULL) {
    SDL_Surface* zoomed = simpleZoomSurface(rendered, 4, 3);
    SDL_FreeSurface(rendered);
    drawPicture(zoomed, mainScreen, x, 620);
    SDL_FreeSurface(zoomed);
  }
  update();
}

void SpellPondervat::clearText(int x, size_t shownLetters) {
  SDL_Rect where;
  where.x = static_cast<Sint16>(x);
  where.y = 620;
  where.w = static_cast<Uint16>(32 * shownLetters);
  where.h = 24;
  SDL_FillRect(mainScreen, &where, SDL_MapRGB(mainScreen->format, 0, 0, 0));
}

bool isEraseKey(SDLKey sym) { return sym == SDLK_BACKSPACE || sym == SDLK_DELETE || sym == SDLK_KP_PERIOD; }

bool isTypedLetter(Uint32 unicode) { return unicode >= 'a' && unicode <= 'z'; }
