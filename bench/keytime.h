// Keystrokes timed in the game's real scenes, for the benchmark programs that link keytime.cpp.
// The game's calls to SDL_WaitEvent and SDL_UpdateRect bind to its wrappers: a keystroke runs
// from the return of a letter's SDL_KEYDOWN to the return of the window update it leads to; a
// key that updates nothing is not counted.
#ifndef BENCH_KEYTIME_H
#define BENCH_KEYTIME_H

#include <SDL.h>

struct KeyTimes {
  double keySeconds = 0;     // the whole keystrokes
  double updateSeconds = 0;  // the window updates within them
  int count = 0;             // keystrokes that updated the window
};

// Clears the totals, before a scene.
void resetKeyTimes();
// The totals since the last reset.
const KeyTimes& keyTimes();
// Queues one key press as a player's would arrive.
void pushKey(SDLKey sym, Uint16 unicode);

#endif
