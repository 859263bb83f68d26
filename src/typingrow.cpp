// The typing row shared by the prisoner and boss scenes: letter cells at y 620, bars at y 650.
#include "sdlextend.h"
#include "spellpondervat.h"

#include <algorithm>

void SpellPondervat::drawUnderline(std::string answer, std::string w, int character, SDL_Color wh, SDL_Color rd,
                                   SDL_Color gr) {
  // In 64 bits: a word of millions of letters puts its first cells far outside the window.
  const long long n = static_cast<long long>(w.size());
  const long long left = windowWidth / 2 + 4 - 16 * n;  // x of the first bar: 24 wide, centred in its 32-wide cell
  long long first = character == -1 ? 0 : character;
  long long last = character == -1 ? n - 1 : std::min<long long>(character, n - 1);
  // Only the bars that reach into the window: left + 32 i + 24 > 0 and left + 32 i < windowWidth.
  if (left + 24 <= 0) first = std::max(first, (-left - 24) / 32 + 1);
  last = std::min(last, (windowWidth - left - 1) / 32);
  for (long long i = first; i <= last; ++i) {
    SDL_Rect bar;
    bar.x = static_cast<Sint16>(left + 32 * i);
    bar.y = 650;
    bar.w = 24;
    bar.h = 6;
    SDL_Color c = wh;
    const size_t at = static_cast<size_t>(i);
    if (at < answer.size()) c = answer[at] == w[at] ? gr : rd;
    SDL_FillRect(mainScreen, &bar, SDL_MapRGB(mainScreen->format, c.r, c.g, c.b));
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
  // Clipped to the window here, where the numbers still fit: SDL's rectangle has 16 bits.
  const long long from = std::max<long long>(x, 0);
  const long long to = std::min<long long>(x + 32 * static_cast<long long>(std::min<size_t>(shownLetters, 1 << 20)),
                                           windowWidth);
  if (from >= to) return;
  SDL_Rect where;
  where.x = static_cast<Sint16>(from);
  where.y = 620;
  where.w = static_cast<Uint16>(to - from);
  where.h = 24;
  SDL_FillRect(mainScreen, &where, SDL_MapRGB(mainScreen->format, 0, 0, 0));
}

void SpellPondervat::showErased(const std::string& answer, int x) {
  clearText(x, answer.size() + 1);
  showText(answer, x);
}

int typedTextX(size_t letters) {
  const long long x = (windowWidth - 32 * static_cast<long long>(std::min<size_t>(letters, 1 << 20))) / 2;
  return static_cast<int>(x);
}

bool isEraseKey(SDLKey sym) { return sym == SDLK_BACKSPACE || sym == SDLK_DELETE || sym == SDLK_KP_PERIOD; }

bool isTypedLetter(Uint32 unicode) { return unicode >= 'a' && unicode <= 'z'; }

RowKey rowEvent(const SDL_Event& event, std::string& answer, size_t most, SceneResult& result) {
  if (event.type == SDL_QUIT) endProgram(0);
  if (event.type != SDL_KEYDOWN) return RowKey::none;
  const SDL_keysym& key = event.key.keysym;
  if (key.sym == SDLK_ESCAPE) {
    result.escaped = true;
    return RowKey::escape;
  }
  if (isEraseKey(key.sym)) {
    if (answer.empty()) return RowKey::none;
    ++result.erasures;
    answer.erase(answer.size() - 1);
    return RowKey::erased;
  }
  if (!isTypedLetter(key.unicode) || answer.size() >= most) return RowKey::none;
  answer += static_cast<char>(key.unicode);
  ++result.letters;
  return RowKey::typed;
}
