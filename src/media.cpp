#include "media.h"

#include "contentfile.h"

#include <cstring>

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
  SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, picture->w, picture->h, 32, to->Rmask, to->Gmask, to->Bmask,
                                          0);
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
  else if (bytes == 3) convertRows<3>(picture, out, r, g, b, outR, outG, outB);
  else convertRows<4>(picture, out, r, g, b, outR, outG, outB);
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
