#include "spellpondervat.h"

#include <SDL_image.h>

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

SpellPondervat::SpellPondervat() : mainScreen(NULL), hideout(NULL), pondervat{NULL, NULL}, wrong(NULL) {
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    puts("Failed - SDL_Init");
    endProgram(1);
  }
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG);
  mainScreen = SDL_SetVideoMode(550, 700, 32, 0);
  if (mainScreen == NULL) {
    puts("Failed - SDL_SetVideoMode");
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
  Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024);
  Mix_ChannelFinished(audioComplete);
  hideout = loadPicture("hideout.png");
  pondervat[0] = loadPicture("pondervat1.png");
  pondervat[1] = loadPicture("pondervat2.png");
  wrong = loadSound("wrong.ogg");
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
  randomPrisoners(10, getWords(), plan);
  for (const auto& pair : plan) runPrisoner(*pair.first, *pair.second);
  runBoss(getBoss(0));
}

void SpellPondervat::update() { SDL_UpdateRect(mainScreen, 0, 0, 0, 0); }

// --- helpers shared by the screens -------------------------------------------

void endProgram(int status) {
  Mix_Quit();
  SDL_Quit();
  exit(status);
}

// Blits between equal formats take SDL's fast paths; a converted picture looks the same.
SDL_Surface* forWindow(SDL_Surface* picture) {
  // An empty picture (the text "") has nothing to convert, and the browser's SDL cannot copy it.
  if (picture == NULL || picture->w == 0 || picture->h == 0 || SDL_GetVideoSurface() == NULL) return picture;
  SDL_Surface* converted = picture->format->Amask ? SDL_DisplayFormatAlpha(picture) : SDL_DisplayFormat(picture);
  if (converted == NULL) return picture;
  SDL_FreeSurface(picture);
  return converted;
}

SDL_Surface* loadPicture(const std::string& name) {
  SDL_RWops* stream = SDL_RWFromFile(name.c_str(), "rb");
  return forWindow(stream ? IMG_Load_RW(stream, 1) : NULL);
}

Mix_Chunk* loadSound(const std::string& name) {
  SDL_RWops* stream = SDL_RWFromFile(name.c_str(), "rb");
  return stream ? Mix_LoadWAV_RW(stream, 1) : NULL;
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
  SDL_Rect where;
  where.x = static_cast<Sint16>(x);
  where.y = static_cast<Sint16>(y);
  where.w = static_cast<Uint16>(picture->w);
  where.h = static_cast<Uint16>(picture->h);
  SDL_BlitSurface(picture, NULL, screen, &where);
}

int widthOf(const SDL_Surface* picture) { return picture ? picture->w : 0; }
int heightOf(const SDL_Surface* picture) { return picture ? picture->h : 0; }

void SceneTimer::arm(int delay) {
  // Any unique non-null address will do as the token; a counter never repeats within a run.
  static uintptr_t serial = 0;
  token = reinterpret_cast<void*>(++serial);
  id = SDL_AddTimer(static_cast<Uint32>(delay), timerCallback, token);
}

bool SceneTimer::isMine(const SDL_Event& event) const {
  return event.type == SDL_USEREVENT && event.user.code == timerCode && event.user.data1 == token;
}

void SceneTimer::remove() {
  if (id) SDL_RemoveTimer(id);
  id = NULL;
  token = NULL;
}
