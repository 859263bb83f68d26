#include "sdlextend.h"

#include <cstring>

unsigned char ITextFont8x8[256][8] = {
#include "font8x8.inc"
};

simpleFont simple8x8 = {8, 8, &ITextFont8x8[0][0]};

SDL_Surface* simpleRender_Solid(simpleFont* font, const char* text, SDL_Color c) {
  const int bpc = (font->w * font->h) / 8 + ((font->w * font->h) % 8 > 0 ? 1 : 0);
  const size_t count = strlen(text);
  // SDL 1.2 keeps the pitch in 16 bits: a wider surface would wrap it, so it is a failure.
  if (font->w > 0 && count > static_cast<size_t>(65535 / 4 / font->w)) return NULL;
  SDL_Surface* result = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(count) * font->w, font->h, 32, 0x000000FF,
                                             0x0000FF00, 0x00FF0000, 0xFF000000);
  if (result == NULL) return NULL;
  const Uint32 c32 = SDL_MapRGB(result->format, c.r, c.g, c.b);
  // Pixels are written between lock and unlock, as SDL asks: a surface kept elsewhere (the
  // browser's canvases) only takes them on the unlock.
  if (count > 0) SDL_LockSurface(result);  // the browser's SDL cannot lock an empty surface
  Uint8* pixels = static_cast<Uint8*>(result->pixels);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char v = static_cast<unsigned char>(text[i]);
    const unsigned char* glyph = font->bitmap + v * bpc;
    const int x0 = static_cast<int>(i) * font->w;
    int column = 0;
    int row = 0;
    for (int k = 0; k < bpc; ++k) {
      for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
        if (row >= font->h) break;  // bits past the glyph's last pixel carry nothing
        if (glyph[k] & bit) *reinterpret_cast<Uint32*>(pixels + row * result->pitch + (x0 + column) * 4) = c32;
        if (++column == font->w) {
          column = 0;
          ++row;
        }
      }
    }
  }
  if (count > 0) SDL_UnlockSurface(result);
  return result;
}

namespace {

// One row widened factor times; with the factor known the copies of a pixel are written at once.
template <int factor>
void widenRow(const Uint32* in, Uint32* out, int w) {
  for (int x = 0; x < w; ++x, out += factor) {
    const Uint32 p = in[x];
    for (int k = 0; k < factor; ++k) out[k] = p;
  }
}

void widenRow(const Uint32* in, Uint32* out, int w, int factor) {
  for (int x = 0; x < w; ++x) {
    const Uint32 p = in[x];
    for (int k = 0; k < factor; ++k) *out++ = p;
  }
}

}  // namespace

SDL_Surface* simpleZoomSurface(SDL_Surface* src, int xMult, int yMult) {
  SDL_Surface* src32 = src;
  if (src->format->BitsPerPixel != 32) {
    src32 = SDL_CreateRGBSurface(SDL_SWSURFACE, src->w, src->h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (src32 == NULL) return NULL;
    SDL_BlitSurface(src, NULL, src32, NULL);
  }
  // SDL 1.2 keeps the pitch in 16 bits: a wider result would wrap it, so it is a failure.
  const long long width = static_cast<long long>(xMult) * src32->w;
  const long long height = static_cast<long long>(yMult) * src32->h;
  SDL_Surface* result = NULL;
  if (width * 4 <= 65535 && height <= 32767)
    result = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width), static_cast<int>(height), 32,
                                  src32->format->Rmask, src32->format->Gmask, src32->format->Bmask,
                                  src32->format->Amask);
  if (result != NULL && src32->w > 0 && src32->h > 0) {
    SDL_LockSurface(src32);
    SDL_LockSurface(result);
    const Uint8* srcPixelRow = static_cast<const Uint8*>(src32->pixels);
    Uint8* dstPixelRow = static_cast<Uint8*>(result->pixels);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < src32->h; ++y) {
      if (xMult == 1) {
        memcpy(dstPixelRow, srcPixelRow, rowBytes);
      } else {
        const Uint32* in = reinterpret_cast<const Uint32*>(srcPixelRow);
        Uint32* out = reinterpret_cast<Uint32*>(dstPixelRow);
        switch (xMult) {
          case 2: widenRow<2>(in, out, src32->w); break;
          case 3: widenRow<3>(in, out, src32->w); break;
          case 4: widenRow<4>(in, out, src32->w); break;
          default: widenRow(in, out, src32->w, xMult);
        }
      }
      for (int yCopy = 1; yCopy < yMult; ++yCopy) memcpy(dstPixelRow + yCopy * result->pitch, dstPixelRow, rowBytes);
      dstPixelRow += yMult * result->pitch;
      srcPixelRow += src32->pitch;
    }
    SDL_UnlockSurface(result);
    SDL_UnlockSurface(src32);
  }
  if (src32 != src) SDL_FreeSurface(src32);
  return result;
}
