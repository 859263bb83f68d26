#include "spellpondervat.h"

#include "desktop.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unistd.h>

SDL_Color SpellPondervat::white;
SDL_Color SpellPondervat::red;
SDL_Color SpellPondervat::green;
SDL_Color SpellPondervat::gray;
const int SpellPondervat::ponderimage[8] = {0, 1, 0, 1, 0, 1, 0, 1};
const int SpellPondervat::pondertime[8] = {1000, 300, 300, 300, 2000, 300, 500, 200};

int postUserEvent(int code, void* data1) {
  SDL_Event event;
  event.type = SDL_USEREVENT;
  event.user.type = SDL_USEREVENT;
  event.user.code = code;
  event.user.data1 = data1;
  event.user.data2 = NULL;
  return SDL_PushEvent(&event);
}

Uint32 timerCallback(Uint32 interval, void* param) {
  (void)interval;
  postUserEvent(timerCode, param);
  return 0;
}

void SpellPondervat::audioComplete(int channel) {
  (void)channel;
  postUserEvent(soundFinishedCode, NULL);
}

static SDL_Color rgb(Uint8 r, Uint8 g, Uint8 b) {
  SDL_Color c;
  c.r = r;
  c.g = g;
  c.b = b;
  c.unused = 0;
  return c;
}

SpellPondervat::SpellPondervat(bool fullscreen) : mainScreen(NULL), hideout(NULL), pondervat{NULL, NULL}, wrong(NULL) {
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    puts("Failed - SDL_Init");
    tellSdlError("SDL_Init");
    endProgram(1);
  }
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG);
  mainScreen = openWindow(fullscreen);
  if (mainScreen == NULL) {
    puts("Failed - SDL_SetVideoMode");
    tellSdlError("SDL_SetVideoMode");
    endProgram(1);
  }
  white = rgb(255, 255, 255);
  red = rgb(255, 0, 0);
  green = rgb(0, 255, 0);
  gray = rgb(64, 64, 64);
  SDL_EventState(SDL_ACTIVEEVENT, SDL_IGNORE);
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_IGNORE);
  SDL_EventState(SDL_MOUSEBUTTONUP, SDL_IGNORE);
  SDL_EnableUNICODE(1);
  // Without sound the game still plays; the player learns why it is silent.
  SDL_ClearError();
  if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024) < 0) tellNoSound();
  Mix_ChannelFinished(audioComplete);
  hideout = loadPicture(hideoutPicture);
  pondervat[0] = loadPicture(pondervatPictures[0]);
  pondervat[1] = loadPicture(pondervatPictures[1]);
  wrong = loadSound(wrongSound);
  try {
    loadContent(prisoners, bosses);
  } catch (const ContentError& e) {
    fprintf(stderr, "%s\n", e.what());
    endProgram(1);
  }
  generator.seed(static_cast<uint32_t>(time(NULL)));
}

SpellPondervat::~SpellPondervat() {
  Mix_FreeChunk(wrong);
  // The game itself ends by exit(), before this runs; an object that is destroyed (tests,
  // an escaping error) still gives back the pictures it owns.
  SDL_FreeSurface(hideout);
  SDL_FreeSurface(pondervat[0]);
  SDL_FreeSurface(pondervat[1]);
}

void SpellPondervat::getAllWords(std::set<std::string>& set) { ::getAllWords(prisoners, set); }

const Boss& SpellPondervat::getBoss(int i) { return bosses[i]; }

std::set<std::string>& SpellPondervat::getWords() {
  if (wordset.empty()) getAllWords(wordset);
  return wordset;
}

void SpellPondervat::randomPrisoners(int num, std::set<std::string>& set, GamePlan& victims) {
  ::randomPrisoners(prisoners, num, set, victims);
}

void SpellPondervat::playGame() {
  titleScreen();
  record.gameStarted();
  intro();
  if (wordset.empty()) wordListName.clear();  // refilled with every word: no list in force
  GamePlan plan;
  randomPrisoners(wordsPerGame, getWords(), plan);
  for (const auto& pair : plan) runPrisoner(*pair.first, *pair.second);
  runBoss(getBoss(0));
}

void SpellPondervat::update() { SDL_UpdateRect(mainScreen, 0, 0, 0, 0); }

// --- helpers shared by the screens -------------------------------------------

void endProgram(int status) {
  // The learning record first, so that its last rows are written whatever comes after.
  closeOpenRecords();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
  exit(status);
}

int playSound(Mix_Chunk* chunk) { return chunk ? Mix_PlayChannelTimed(-1, chunk, 0, -1) : -1; }

void waitChannel(int channel) {
  while (Mix_Playing(channel)) {
    sleep(1);
    SDL_Event event;
    SDL_PumpEvents();
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0) endProgram(0);
  }
}

void drawPicture(SDL_Surface* picture, SDL_Surface* screen, int x, int y) {
  if (picture == NULL || picture->w == 0 || picture->h == 0) return;
  // Whatever lies left of or above the window is cut off here, so the rectangles SDL gets fit.
  const long long skipX = x < 0 ? -static_cast<long long>(x) : 0, skipY = y < 0 ? -static_cast<long long>(y) : 0;
  if (skipX >= picture->w || skipY >= picture->h || x >= screen->w || y >= screen->h) return;
  SDL_Rect from;
  from.x = static_cast<Sint16>(skipX);
  from.y = static_cast<Sint16>(skipY);
  from.w = static_cast<Uint16>(picture->w - skipX);
  from.h = static_cast<Uint16>(picture->h - skipY);
  SDL_Rect where;
  where.x = static_cast<Sint16>(x + skipX);
  where.y = static_cast<Sint16>(y + skipY);
  where.w = from.w;
  where.h = from.h;
  SDL_BlitSurface(picture, &from, screen, &where);
}

int widthOf(const SDL_Surface* picture) { return picture ? picture->w : 0; }
int heightOf(const SDL_Surface* picture) { return picture ? picture->h : 0; }

void SceneTimer::arm(int delay) {
  // Any unique non-null address will do as the token; a counter never repeats within a run.
  static uintptr_t serial = 0;
  token = reinterpret_cast<void*>(++serial);
  // SDL keeps a timer whose callback returns its interval, and the callback returns 0: a 0 ms
  // timer (or -1 to -9, which SDL rounds to 0) would fire for ever. 1 ms is the shortest step.
  const Uint32 interval = delay < 1 ? 1u : static_cast<Uint32>(delay);
  id = SDL_AddTimer(interval, timerCallback, token);
}

SceneTimer::~SceneTimer() { remove(); }

bool SceneTimer::isMine(const SDL_Event& event) const {
  return event.type == SDL_USEREVENT && event.user.code == timerCode && event.user.data1 == token;
}

void SceneTimer::remove() {
  if (id) SDL_RemoveTimer(id);
  id = NULL;
  token = NULL;
}
