// Small SDL 1.2 helpers with no knowledge of the game: an 8x8 bitmap font,
// a one-line text renderer and an integer pixel-replicating zoom.
#ifndef SDLEXTEND_H
#define SDLEXTEND_H

#include <SDL.h>

typedef struct _simpleFont {
  int w;                  // glyph width in pixels
  int h;                  // glyph height in pixels
  unsigned char* bitmap;  // 256 glyphs, 1 bit per pixel, MSB first, rows unpadded; not owned
} simpleFont;

// The built-in font: 256 glyphs of 8 bytes, byte 0 the top row, bit 0x80 the left pixel.
extern unsigned char ITextFont8x8[256][8];

// w = h = 8 over ITextFont8x8.
extern simpleFont simple8x8;

// Returns a new 32-bit RGBA surface (strlen(text) * w by h) with the glyphs in
// color c, fully opaque, on transparent black; the caller frees it.
// Null, with nothing written, when the surface cannot be created.
SDL_Surface* simpleRender_Solid(simpleFont* font, const char* text, SDL_Color c);

// Returns a new 32-bit surface xMult times wider and yMult times taller than src,
// each pixel replicated; keeps src's masks when src is 32-bit, RGBA otherwise.
// src is left unchanged. Factors must be at least 1. Null when a surface cannot be created.
SDL_Surface* simpleZoomSurface(SDL_Surface* src, int xMult, int yMult);

#endif
