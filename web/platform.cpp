// The browser build's platform: what Emscripten's SDL 1.2 lacks or does differently, so that the
// game's own sources build unchanged. Every wait here yields to the browser (ASYNCIFY), because
// nothing the game waits for (keys, timers, the end of a sound) can happen while it runs.
#include "content.h"
#include "contentlimits.h"
#include "desktop.h"
#include "report.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// The JavaScript inside EM_JS is no C++: clang-format would break it (=== into == =).
// clang-format off

#undef Mix_PlayChannel

extern "C" {

// Emscripten's own play call; Mix_PlayChannelTimed below replaces its alias of the same.
int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops);

// Event types the game switched off; SDL_WaitEvent drops them, as SDL 1.2 does.
static std::set<Uint32> ignoredTypes;

Uint8 SDL_EventState(Uint32 type, int state) {
  const Uint8 was = ignoredTypes.count(type) ? SDL_IGNORE : SDL_ENABLE;
  if (state == SDL_IGNORE) ignoredTypes.insert(type);
  if (state == SDL_ENABLE) ignoredTypes.erase(type);
  return was;
}

// The browser gives keys without a character the key code as their character; SDL 1.2 gives 0.
static void clearBorrowedUnicode(SDL_Event* event) {
  if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP) return;
  SDL_keysym& key = event->key.keysym;
  if ((key.sym & SDLK_SCANCODE_MASK) && key.unicode == (static_cast<Uint32>(key.sym) & 0xFFFF)) key.unicode = 0;
}

// Each time the game waits the page may work: it fetches the rest of the content in the background
// from the first wait on (the title is then on the screen), and stores the learning record when
// the game has written it.
EM_JS(void, tellPageWaiting, (), {
  if (Module.onGameWaiting) Module.onGameWaiting();
});

// The page reads the stored learning record while the game draws its title. The game opens the
// record only after a key, so its first wait also waits for the record to be read.
EM_ASYNC_JS(void, awaitRecordRead, (), {
  if (Module.recordRead) await Module.recordRead();
});
static bool recordRead = false;

// Polls, and between polls gives the browser 10 ms to deliver input, timers and sound ends.
// (Given no event, it takes the one that came: the game always passes one.)
int SDL_WaitEvent(SDL_Event* event) {
  SDL_Event dropped;
  if (event == NULL) event = &dropped;
  tellPageWaiting();
  if (!recordRead) {
    awaitRecordRead();
    recordRead = true;
  }
  for (;;) {
    while (SDL_PollEvent(event)) {
      if (ignoredTypes.count(event->type)) continue;
      clearBorrowedUnicode(event);
      return 1;
    }
    emscripten_sleep(10);
  }
}

// Emscripten's SDL_PeepEvents can only take events out of its queue. Its queue holds browser
// events and copies of pushed ones; a type of the range [from, to] is looked up the same way.
EM_JS(int, countQueued, (Uint32 from, Uint32 to, int most), {
  var found = 0;
  for (var i = 0; i < SDL.events.length && found < most; ++i) {
    var queued = SDL.events[i];
    var type = typeof queued === 'number' ? HEAPU32[queued >> 2] : SDL.DOMEventToSDLEvent[queued.type];
    if (from <= type && type <= to) ++found;
  }
  return found;
});
EM_JS(int, takeQueued, (SDL_Event* events, Uint32 from, Uint32 to), {
  for (var i = 0; i < SDL.events.length; ++i) {
    var queued = SDL.events[i];
    var type = typeof queued === 'number' ? HEAPU32[queued >> 2] : SDL.DOMEventToSDLEvent[queued.type];
    if (from <= type && type <= to && SDL.makeCEvent(queued, events) !== false) {
      SDL.events.splice(i, 1);
      return 1;
    }
  }
  return 0;
});

// Peeking counts the events without copying them (the game only asks whether a quit is queued).
int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 from, Uint32 to) {
  int done = 0;
  switch (action) {
    case SDL_PEEKEVENT:
      return countQueued(from, to, numevents);
    case SDL_GETEVENT:
      while (done < numevents && takeQueued(events + done, from, to)) ++done;
      return done;
    case SDL_ADDEVENT:
      for (; done < numevents; ++done) SDL_PushEvent(events + done);
      return done;
  }
  return -1;
}

// For the page's on-screen keys: one press and release of a key, queued as the keyboard's would
// be, so that every screen takes it by its own rules. key is the character typed (a to z, 8 for
// erase, 13 for Return, 27 for Escape), or -1 for Up and -2 for Down, which type none.
EMSCRIPTEN_KEEPALIVE void spellpondervatTap(int key) {
  SDL_Event event;
  memset(&event, 0, sizeof event);
  SDL_keysym& sym = event.key.keysym;
  if (key == -1 || key == -2) {
    sym.sym = key == -1 ? SDLK_UP : SDLK_DOWN;
    sym.scancode = key == -1 ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN;
  } else if (key == 8 || key == 13 || key == 27 || (key >= 'a' && key <= 'z')) {
    sym.sym = static_cast<SDLKey>(key);
    sym.unicode = static_cast<Uint32>(key);
  } else {
    return;
  }
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  event.key.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

// For the page: the pack it has unpacked into /pack-check, as the game's loader reads it. Gives ""
// when the game can play it, else the loader's one line. The working folder is the same afterwards.
EMSCRIPTEN_KEEPALIVE const char* spellpondervatCheckPack() {
  const char* folder = "/pack-check";
  static std::string line;
  char here[4096];
  if (getcwd(here, sizeof here) == NULL || chdir(folder) != 0) {
    line = std::string(folder) + ": cannot be opened";
    return line.c_str();
  }
  try {
    std::vector<Prisoner> prisoners;
    std::vector<Boss> bosses;
    loadContent(prisoners, bosses);
    line.clear();
  } catch (const ContentError& e) {
    line = e.what();
  }
  if (chdir(here) != 0) line = "the game's folder is gone";
  return line.c_str();
}

// For the page's "Download the report": the report of the record at path over every player on
// the device, as its HTML page (csv 0) or its CSV (csv 1); why it cannot be read, after "!".
EMSCRIPTEN_KEEPALIVE const char* spellpondervatReport(const char* path, int csv) {
  static std::string out;
  RecordReader reader;
  ReportInput in;
  std::string why;
  if (!reader.open(path, why) || !reader.scenes("", "", in.scenes, why) || !reader.games("", "", in.games, why)) {
    out = "!" + why;
    return out.c_str();
  }
  out = csv ? reportCsv(in) : reportHtml(in);
  return out.c_str();
}

// Browser surfaces all share one pixel layout, so a plain copy is already in the window's format.
SDL_Surface* SDL_DisplayFormat(SDL_Surface* surface) { return SDL_ConvertSurface(surface, NULL, 0); }
// A picture with alpha in that layout (every decoded picture) is already in it: the caller frees the
// original after the conversion, which then only drops the count that this one added.
SDL_Surface* SDL_DisplayFormatAlpha(SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface->format;
  if (f->BytesPerPixel != 4 || f->Rmask != 0x000000ff || f->Gmask != 0x0000ff00 || f->Bmask != 0x00ff0000 ||
      f->Amask != 0xff000000)
    return SDL_ConvertSurface(surface, NULL, 0);
  ++surface->refcount;
  return surface;
}

// A picture the page has decoded, drawn into a surface of its own. Emscripten's own IMG_Load_RW
// also reads the whole canvas back into the game's memory at once, which no picture here needs:
// each is blitted, or copied by forWindow, on the canvas, and the game's own pixel work locks its
// surfaces first, which reads them then. A picture the page has not decoded does not load.
EM_JS(SDL_Surface*, decodedPicture, (SDL_RWops* stream), {
  var rwops = SDL.rwops[stream];
  var picture = rwops && rwops.filename !== undefined ? Module.preloadedImages[PATH_FS.resolve(rwops.filename)] : null;
  if (!picture) return 0;
  var surface = SDL.makeSurface(picture.width, picture.height, 0, false, 'load:' + rwops.filename);
  var ctx = SDL.surfaces[surface].ctx;
  ctx.globalCompositeOperation = 'copy';
  ctx.drawImage(picture, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  return surface;
});
SDL_Surface* IMG_Load_RW(SDL_RWops* src, int freesrc) {
  SDL_Surface* picture = decodedPicture(src);
  if (freesrc && src) SDL_FreeRW(src);
  return picture;
}

// The game's sleeps of whole seconds yield too.
unsigned int sleep(unsigned int seconds) {
  emscripten_sleep(seconds * 1000);
  return 0;
}

// A content file the page has not fetched yet (a sound, fetched in the background) is waited
// for when the game opens it; a file the content does not have opens as before and fails to load.
// Only a file still on its way costs the game a yield to the browser.
EM_JS(int, contentFileComing, (const char* name), {
  return Module.contentFile && Module.contentFile(PATH_FS.resolve(UTF8ToString(name))) ? 1 : 0;
});
EM_ASYNC_JS(void, awaitContentFile, (const char* name), {
  await Module.contentFile(PATH_FS.resolve(UTF8ToString(name)));
});
// As Emscripten's own: the stream is the file's name, read by IMG_Load_RW and Mix_LoadWAV_RW.
EM_JS(SDL_RWops*, nameStream, (const char* name), {
  var id = SDL.rwops.length;
  var path = UTF8ToString(name);
  SDL.rwops.push({filename: path, mimetype: Browser.getMimetype(path)});
  return id;
});
SDL_RWops* SDL_RWFromFile(const char* file, const char* mode) {
  (void)mode;
  if (*file && contentFileComing(file)) awaitContentFile(file);
  return nameStream(file);
}

// Emscripten numbers file streams from 0 and hands the number out as the SDL_RWops pointer, so
// the first file opened would look like a failed open (NULL). Stream 0 is taken here for good.
static const SDL_RWops* const reservedStream = SDL_RWFromFile("", "rb");

// --- sound ----------------------------------------------------------------------

// A fade lowers the channel's volume in steps and halts it at the end. It stops early, giving the
// channel its volume back, when the sound ended by itself (the channel may be playing another).
struct Fade {
  int volume;       // the channel's volume before the fade, given back at the end
  Uint32 start;     // SDL_GetTicks() when the fade began
  Uint32 length;    // ms
  unsigned serial;  // the play being faded
};
static std::map<int, Fade> fades;
static std::map<int, unsigned> playSerial;  // per channel, counts the plays started on it
static unsigned played = 0;                 // every chunk played

// For the page and its tests: how many sounds the game has started.
EMSCRIPTEN_KEEPALIVE unsigned spellpondervatSoundsPlayed() { return played; }

static void endFade(int channel, bool halt) {
  const auto found = fades.find(channel);
  if (found == fades.end()) return;
  const int volume = found->second.volume;
  fades.erase(found);
  if (halt) Mix_HaltChannel(channel);
  Mix_Volume(channel, volume);
}

static void fadeStep(void* arg) {
  const int channel = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  const auto found = fades.find(channel);
  if (found == fades.end()) return;
  const Fade& fade = found->second;
  if (playSerial[channel] != fade.serial || !Mix_Playing(channel)) return endFade(channel, false);
  const Uint32 gone = SDL_GetTicks() - fade.start;
  if (gone >= fade.length) return endFade(channel, true);
  Mix_Volume(channel, static_cast<int>(fade.volume * static_cast<long>(fade.length - gone) / fade.length));
  emscripten_async_call(fadeStep, arg, 50);
}

int Mix_FadeOutChannel(int channel, int ms) {
  if (channel < 0 || !Mix_Playing(channel) || fades.count(channel)) return 0;
  if (ms <= 0) {
    Mix_HaltChannel(channel);
    return 1;
  }
  fades[channel] = Fade{Mix_Volume(channel, -1), SDL_GetTicks(), static_cast<Uint32>(ms), playSerial[channel]};
  fadeStep(reinterpret_cast<void*>(static_cast<intptr_t>(channel)));
  return 1;
}

// Plays as Emscripten does (it has no time limit: the game never sets one) and counts the play.
int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  (void)ticks;
  // A channel whose faded sound ended by itself is free again: give it its volume first.
  for (auto it = fades.begin(); it != fades.end();) {
    const int faded = (it++)->first;
    if (!Mix_Playing(faded)) endFade(faded, false);
  }
  const int used = Mix_PlayChannel(channel, chunk, loops);
  if (used >= 0) {
    ++playSerial[used];
    ++played;
  }
  return used;
}

}  // extern "C"

// --- the window ----------------------------------------------------------------------
// The page is the window: it has the title and the icon, and fullscreen is the browser's own.
// The sound goes into the page's audio context, which the page lets play after a click.
EM_JS(void, usePageAudio, (), {
  if (Module.audioContext) SDL.audioContext = Module.audioContext;
});

SDL_Surface* openWindow(bool fullscreen) {
  (void)fullscreen;
  usePageAudio();
  return SDL_SetVideoMode(windowWidth, windowHeight, 32, 0);
}

void tellSdlError(const char* what) { fprintf(stderr, "spellpondervat: %s: %s\n", what, SDL_GetError()); }

void tellNoSound() { tellSdlError("no sound"); }
// clang-format on
