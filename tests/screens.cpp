/*
 * Plays the part of the user for the screen tests: it queues made-up SDL key, user and quit
 * events, and reads window pixels back to compare with the font. ScreenTest::start() builds the
 * folder, enters it, creates the game and empties the event queue, so a test must push its keys
 * after that call. TearDown() takes it all down again.
 */
#include "screens.h"

#include "sdlextend.h"

#include <fstream>

static void pushKeyEvent(Uint8 type, SDLKey sym, Uint16 unicode) {
  SDL_Event e;
  e.type = type;
  e.key.type = type;
  e.key.which = 0;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = 0;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = KMOD_NONE;
  e.key.keysym.unicode = unicode;
  // A failed ASSERT returns from this helper only, so the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void pushKey(SDLKey sym, Uint16 unicode) { pushKeyEvent(SDL_KEYDOWN, sym, unicode); }

void pushKeyUp(SDLKey sym) { pushKeyEvent(SDL_KEYUP, sym, 0); }

void pushText(const std::string& text) {
  for (char c : text) {
    // Key symbols have no capitals, so 'A' is sent as symbol 97 while its character stays 65.
    const int lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    pushKey(static_cast<SDLKey>(lower), static_cast<Uint16>(static_cast<unsigned char>(c)));
  }
}

void pushUserEvent(int code, void* data1) { ASSERT_EQ(postUserEvent(code, data1), 0); }

void pushQuit() {
  SDL_Event e;
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}

std::vector<int> drainKeys() {
  std::vector<int> keys;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_KEYDOWN)
      keys.push_back(e.key.keysym.unicode ? static_cast<int>(e.key.keysym.unicode)
                                          : static_cast<int>(e.key.keysym.sym));
  return keys;
}

Uint32 rgbAt(SDL_Surface* screen, int x, int y) {
  const Uint32 p = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch + x * 4);
  Uint8 r, g, b;
  SDL_GetRGB(p, screen->format, &r, &g, &b);
  return (static_cast<Uint32>(r) << 16) | (static_cast<Uint32>(g) << 8) | b;
}

testing::AssertionResult showsText(SDL_Surface* screen, const std::string& text, int x, int y, Uint32 background) {
  for (size_t k = 0; k < text.size(); ++k)
    for (int row = 0; row < 24; ++row)
      for (int col = 0; col < 32; ++col) {
        // Each font pixel covers 4 columns and 3 rows: col 5, row 7 reads font row 2 with mask
        // 0x40.
        const bool lit = ITextFont8x8[static_cast<unsigned char>(text[k])][row / 3] & (0x80 >> (col / 4));
        const int px = x + 32 * static_cast<int>(k) + col, py = y + row;
        const Uint32 got = rgbAt(screen, px, py);
        if (got != (lit ? 0xFFFFFFu : background))
          return testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): pixel (" << px
                                             << ", " << py << ") is " << std::hex << got;
      }
  return testing::AssertionSuccess();
}

void ScreenTest::start(const std::vector<std::vector<std::string>>& prisonerWords,
                       const std::vector<std::string>& bossWords) {
  // An existing words.json is kept, and the word arguments are then ignored.
  if (!dir.path().empty() && !std::ifstream(dir.file("words.json"))) playableFolder(dir, prisonerWords, bossWords);
  // Destroys the old InDir before the next is built; reset(new ...) alone would build first.
  in.reset();
  in.reset(new InDir(dir.path()));
  game.reset(new SpellPondervat());
  generator.seed(20261222u);
  drainKeys();
  scriptedInput(true);
}

GamePlan ScreenTest::predictPlan() {
  // Planning draws from the shared generator, so its state is put back for the real game to repeat
  // the draws. The word set is a copy, leaving the game's own untouched.
  const base_generator_type saved = generator;
  std::set<std::string> set = game->wordset;
  if (set.empty()) game->getAllWords(set);
  GamePlan plan;
  game->randomPrisoners(10, set, plan);
  generator = saved;
  return plan;
}

// The game is destroyed while its InDir and SDL are still there.
void ScreenTest::TearDown() {
  scriptedInput(false);
  game.reset();
  in.reset();
  // The mixer counts its opens: without a close the next test's open would reuse a dead device.
  Mix_CloseAudio();
  SDL_Quit();
}
