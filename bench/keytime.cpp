/*
 * Stands in for two SDL calls and forwards each to the real one, timing on the way. SDL_WaitEvent
 * starts the clock on a lowercase letter, and the next SDL_UpdateRect stops it and adds to the
 * totals. The pending key and the totals are plain globals without a lock.
 */
#include "keytime.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>

namespace {

typedef std::chrono::steady_clock Clock;
Clock::time_point keyStart;
bool inKey = false;
KeyTimes totals;

}  // namespace

extern "C" int SDL_WaitEvent(SDL_Event* event) {
  typedef int (*WaitEvent)(SDL_Event*);
  // RTLD_NEXT finds the definition after this one; calling SDL_WaitEvent by name here would
  // recurse.
  static WaitEvent real = reinterpret_cast<WaitEvent>(dlsym(RTLD_NEXT, "SDL_WaitEvent"));
  inKey = false;  // a key that drew nothing is not counted
  const int got = real(event);
  if (got && event->type == SDL_KEYDOWN && event->key.keysym.unicode >= 'a' && event->key.keysym.unicode <= 'z') {
    inKey = true;
    // Started after the real call returns, so time spent waiting for the key is left out.
    keyStart = Clock::now();
  }
  return got;
}

extern "C" void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  typedef void (*UpdateRect)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);
  static UpdateRect real = reinterpret_cast<UpdateRect>(dlsym(RTLD_NEXT, "SDL_UpdateRect"));
  const Clock::time_point before = Clock::now();
  real(screen, x, y, w, h);
  if (!inKey) return;
  const Clock::time_point after = Clock::now();
  totals.keySeconds += std::chrono::duration<double>(after - keyStart).count();
  totals.updateSeconds += std::chrono::duration<double>(after - before).count();
  ++totals.count;
  // Only the first update after a letter counts: "cat" then Escape (27, outside a to z) gives at
  // most 3.
  inKey = false;
}

void resetKeyTimes() { totals = KeyTimes(); }

const KeyTimes& keyTimes() { return totals; }

void pushKey(SDLKey sym, Uint16 unicode) {
  SDL_Event event;
  memset(&event, 0, sizeof event);
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = sym;
  event.key.keysym.unicode = unicode;
  SDL_PushEvent(&event);
}
