// The game window as a desktop program: its title and icon, fullscreen on F11 or from the
// start, and SDL's own reasons when start-up goes wrong. No screen knows of any of it.
#ifndef DESKTOP_H
#define DESKTOP_H

#include <SDL.h>

// Titles the window "SpellPondervat", gives it the game's icon, then opens the 550 by 700
// window of 32 bits (fullscreen when asked) and installs desktopEventFilter.
// Returns SDL_SetVideoMode's result: null when the window cannot open.
SDL_Surface* openWindow(bool fullscreen);

// The event filter: F11 pressed toggles window and fullscreen; F11 pressed or released
// returns 0, so it never reaches a screen, and so does a window resize (SDL 1.2 over SDL 2
// sends one on the toggle). A window exposure shows the window surface again and goes
// through, as does every other event (1).
int desktopEventFilter(const SDL_Event* event);

// Writes "spellpondervat: ", what, ": " and SDL's last error as one line to standard error.
void tellSdlError(const char* what);

// Says on standard error why Mix_OpenAudio failed, called with SDL's error cleared before
// it: SDL's reason, or that no sound device started at all.
void tellNoSound();

#endif
