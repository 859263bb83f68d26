#include "spellpondervat.h"

#include "contentfile.h"
#include "desktop.h"


#include <cstdint>
#include <cstdio>
#include <cstring>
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
  randomPrisoners(wordsPerGame, getWords(), plan);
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

static bool byteChannels(const SDL_PixelFormat* f) {
  return f->palette == NULL && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 && f->Rshift % 8 == 0 &&
         f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
}

// Where the byte of the channel at shift lies in a pixel of bytes bytes, as SDL reads pixels.
static int byteOf(int shift, int bytes) { return SDL_BYTEORDER == SDL_LIL_ENDIAN ? shift / 8 : bytes - 1 - shift / 8; }

// r, g, b: the bytes of the channels in a source pixel; outR, outG, outB: their shifts in the result.
template <int bytes>
static void convertRows(const SDL_Surface* picture, const SDL_Surface* out, int r, int g, int b, int outR, int outG,
                        int outB) {
  const int w = picture->w;
  for (int y = 0; y < picture->h; ++y) {
    const Uint8* in = static_cast<const Uint8*>(picture->pixels) + y * picture->pitch;
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
    for (int x = 0; x < w; ++x, in += bytes)
      row[x] = static_cast<Uint32>(in[r]) << outR | static_cast<Uint32>(in[g]) << outG |
               static_cast<Uint32>(in[b]) << outB;
  }
}

// What PNG decoding and the window give on a little-endian machine: bytes R, G, B to 0x00RRGGBB.
// Four bytes read at once, swapped and shifted; the last pixel of a row alone, so no read passes
// the end of the picture.
static void convertRgbRows(const SDL_Surface* picture, const SDL_Surface* out) {
  const int w = picture->w;
  for (int y = 0; y < picture->h; ++y) {
    const Uint8* in = static_cast<const Uint8*>(picture->pixels) + y * picture->pitch;
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
    int x = 0;
    for (; x < w - 1; ++x, in += 3) {
      Uint32 v;
      memcpy(&v, in, 4);
      row[x] = SDL_Swap32(v) >> 8;
    }
    if (x < w) row[x] = static_cast<Uint32>(in[0]) << 16 | static_cast<Uint32>(in[1]) << 8 | in[2];
  }
}

// The opaque 24- and 32-bit pictures of start-up, in the window's 32-bit format, with the same
// pixels SDL_DisplayFormat gives (the unused byte 0). SDL converts them pixel by pixel through its
// generic blitter, at about 70 instructions a pixel, a third of start-up; this loop takes a few.
// Null when the picture or the window is of another kind.
static SDL_Surface* convertOpaque(SDL_Surface* picture, const SDL_PixelFormat* to) {
  const SDL_PixelFormat* from = picture->format;
  const int bytes = from->BytesPerPixel;
  if ((bytes != 3 && bytes != 4) || from->Amask || (picture->flags & SDL_SRCCOLORKEY) || !byteChannels(from) ||
      to->BytesPerPixel != 4 || to->Amask || !byteChannels(to))
    return NULL;
  // The same format is a plain copy in SDL, unused byte and all.
  if (bytes == 4 && from->Rmask == to->Rmask && from->Gmask == to->Gmask && from->Bmask == to->Bmask) return NULL;
  SDL_Surface* out =
      SDL_CreateRGBSurface(SDL_SWSURFACE, picture->w, picture->h, 32, to->Rmask, to->Gmask, to->Bmask, 0);
  if (out == NULL) return NULL;
  if (SDL_LockSurface(picture) != 0) {
    SDL_FreeSurface(out);
    return NULL;
  }
  const int r = byteOf(from->Rshift, bytes), g = byteOf(from->Gshift, bytes), b = byteOf(from->Bshift, bytes);
  const int outR = to->Rshift, outG = to->Gshift, outB = to->Bshift;
  if (SDL_BYTEORDER == SDL_LIL_ENDIAN && bytes == 3 && r == 0 && g == 1 && b == 2 && outR == 16 && outG == 8 &&
      outB == 0)
    convertRgbRows(picture, out);
  else if (bytes == 3)
    convertRows<3>(picture, out, r, g, b, outR, outG, outB);
  else
    convertRows<4>(picture, out, r, g, b, outR, outG, outB);
  SDL_UnlockSurface(picture);
  return out;
}

// Blits between equal formats take SDL's fast paths; a converted picture looks the same.
// A palette picture stays as decoded: SDL blits it into the window as fast as a converted copy
// (both write the same bytes), and it holds a quarter of the memory. One with a transparent entry
// must: SDL_DisplayFormat sets the key again by its colour, so an opaque entry of the same colour
// would turn transparent too.
SDL_Surface* forWindow(SDL_Surface* picture) {
  // An empty picture (the text "") has nothing to convert, and the browser's SDL cannot copy it.
  if (picture == NULL || picture->w == 0 || picture->h == 0 || SDL_GetVideoSurface() == NULL ||
      picture->format->palette != NULL)
    return picture;
  SDL_Surface* converted = picture->format->Amask ? SDL_DisplayFormatAlpha(picture)
                           : convertOpaque(picture, SDL_GetVideoSurface()->format);
  if (converted == NULL && !picture->format->Amask) converted = SDL_DisplayFormat(picture);
  if (converted == NULL) return picture;
  SDL_FreeSurface(picture);
  return converted;
}

SDL_Surface* loadPicture(const std::string& name) { return forWindow(decodePicture(name)); }

Mix_Chunk* loadSound(const std::string& name) {
  SDL_RWops* stream = openRegularFile(name);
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
