// Text rendering and integer zoom on any bytes and factors 1 to 8, pixel for pixel.
//
// Input: x factor, y factor, mode byte, then
//   mode even (text): font byte (0: the built-in font, else w = byte % 17), h byte, color r g b,
//     the text up to the first NUL, the rest the custom font's bitmap (repeated as needed);
//   mode odd (picture): format byte, shape byte, size bytes, palette and pixels from the rest.
#include "fuzz_support.h"
#include "sdlextend.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks simpleRender_Solid and simpleZoomSurface against results worked out here pixel by pixel.
// Bytes is the cursor that turns the input into parameters: next() and untilNul() move it, fill()
// does not, and reading past the end gives zeros, so an input of any length makes a test. The
// entry point takes the factors and the mode, then passes the same cursor to text() or picture(),
// which build a surface and hand it to checkZoom(). The order of the reads is the input format, so
// moving one changes what saved inputs mean.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t next() { return pos < size ? data[pos++] : 0; }
  // The unread bytes, repeated to fill count bytes; zeros when nothing is left.
  std::vector<uint8_t> fill(size_t count) const {
    std::vector<uint8_t> out(count, 0);
    // Three unread bytes a b c and a count of 5 give a b c a b. pos stays put, so a second call
    // starts from the same byte.
    if (pos < size)
      for (size_t i = 0; i < count; ++i) out[i] = data[pos + i % (size - pos)];
    return out;
  }
  std::string untilNul() {
    std::string text;
    while (pos < size && data[pos] != 0) text += static_cast<char>(data[pos++]);
    if (pos < size) ++pos;
    return text;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// Only for 32-bit surfaces and coordinates inside them; neither is checked. Rows are pitch bytes
// apart, which can be more than w * 4.
Uint32 pixelAt(const SDL_Surface* s, int x, int y) {
  Uint32 p;
  memcpy(&p, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
  return p;
}

std::string at(int x, int y) { return " at " + std::to_string(x) + "," + std::to_string(y); }

// The zoom of src must be src in 32 bits with every pixel a block of xMult by yMult, src untouched.
void checkZoom(SDL_Surface* src, int xMult, int yMult) {
  // Copies whole rows, slack included, for the comparison at the end. A surface without pixels
  // gives an empty copy.
  const std::vector<Uint8> before(static_cast<const Uint8*>(src->pixels),
                                  static_cast<const Uint8*>(src->pixels) + (src->pixels ? src->h * src->pitch : 0));
  SDL_Surface* reference = src;
  if (src->format->BitsPerPixel != 32) {
    reference = SDL_CreateRGBSurface(SDL_SWSURFACE, src->w, src->h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (reference == NULL) finding("cannot make the reference surface");
    SDL_BlitSurface(src, NULL, reference, NULL);
  }
  SDL_Surface* zoomed = simpleZoomSurface(src, xMult, yMult);
  const long long width = static_cast<long long>(src->w) * xMult, height = static_cast<long long>(src->h) * yMult;
  // The limits are on the zoomed size: a source 4096 wide at factor 4 needs 16384 * 4 = 65536
  // bytes a row, one too many, so the zoom must return NULL.
  const bool fits = width * 4 <= 65535 && height <= 32767;
  if (!fits) {
    if (zoomed != NULL) finding("zoom made a surface whose pitch SDL cannot hold");
  } else {
    if (zoomed == NULL) finding("zoom failed on " + std::to_string(src->w) + "x" + std::to_string(src->h));
    if (zoomed->w != width || zoomed->h != height || zoomed->format->BitsPerPixel != 32)
      finding("zoomed surface has the wrong size or depth");
    const SDL_PixelFormat* f = reference->format;
    if (zoomed->format->Rmask != f->Rmask || zoomed->format->Gmask != f->Gmask || zoomed->format->Bmask != f->Bmask ||
        zoomed->format->Amask != f->Amask)
      finding("zoomed surface has other masks than its source");
    // At an x factor of 3, columns 3 to 5 must all show source column 1.
    for (int y = 0; y < zoomed->h; ++y)
      for (int x = 0; x < zoomed->w; ++x)
        if (pixelAt(zoomed, x, y) != pixelAt(reference, x / xMult, y / yMult))
          finding("zoomed pixel differs" + at(x, y));
  }
  if (!before.empty() && memcmp(before.data(), src->pixels, before.size()) != 0) finding("zoom changed its source");
  SDL_FreeSurface(zoomed);
  if (reference != src) SDL_FreeSurface(reference);
}

void text(Bytes& in, int xMult, int yMult) {
  const uint8_t fontByte = in.next();
  const uint8_t hByte = in.next();
  SDL_Color c;
  c.r = in.next();
  c.g = in.next();
  c.b = in.next();
  c.unused = 0;
  const std::string str = in.untilNul();
  // Only a font byte of 0 selects the built-in font; 17 gives a custom font 0 pixels wide, and a
  // height of 0 is possible too.
  simpleFont custom = {fontByte % 17, hByte % 17, NULL};
  const int bpc = (custom.w * custom.h + 7) / 8;
  // A 5x7 glyph has 35 bits and takes (35 + 7) / 8 = 5 bytes. The extra byte keeps the vector from
  // being empty when a glyph has no pixels.
  std::vector<uint8_t> bitmap = in.fill(static_cast<size_t>(256 * bpc) + 1);
  custom.bitmap = bitmap.data();
  simpleFont* font = fontByte == 0 ? &simple8x8 : &custom;
  const unsigned char* glyphs = fontByte == 0 ? &ITextFont8x8[0][0] : bitmap.data();
  const int glyphBytes = fontByte == 0 ? 8 : bpc;

  SDL_Surface* s = simpleRender_Solid(font, str.c_str(), c);
  // Width 8 allows 65535 / 4 / 8 = 2047 characters; 2048 would need a pitch of 65536. The test for
  // w > 0 prevents a division by zero.
  const bool tooWide = font->w > 0 && str.size() > static_cast<size_t>(65535 / 4 / font->w);
  if (tooWide) {
    if (s != NULL) finding("text surface too wide for SDL's pitch was made");
    return;
  }
  if (s == NULL) finding("rendering failed for " + std::to_string(str.size()) + " characters");
  if (s->w != static_cast<int>(str.size()) * font->w || s->h != font->h || s->format->BitsPerPixel != 32)
    finding("text surface has the wrong size or depth");
  const Uint32 color = SDL_MapRGB(s->format, c.r, c.g, c.b);
  if ((color & s->format->Amask) != s->format->Amask) finding("text color is not opaque");
  for (size_t i = 0; i < str.size(); ++i) {
    const unsigned char* glyph = glyphs + static_cast<unsigned char>(str[i]) * glyphBytes;
    for (int y = 0; y < font->h; ++y)
      for (int x = 0; x < font->w; ++x) {
        // Bits run on from row to row without padding: with width 5, row 1, column 2 is bit 7, the
        // lowest bit of the glyph's first byte.
        const int bit = y * font->w + x;
        const bool on = (glyph[bit / 8] & (0x80 >> (bit % 8))) != 0;
        const int px = static_cast<int>(i) * font->w + x;
        if (pixelAt(s, px, y) != (on ? color : 0u)) finding("text pixel differs" + at(px, y));
      }
  }
  checkZoom(s, xMult, yMult);
  SDL_FreeSurface(s);
}

struct Format {
  int bpp;
  Uint32 r, g, b, a;
};

const Format formats[] = {
    {8, 0, 0, 0, 0},
    {15, 0x7C00, 0x03E0, 0x001F, 0},
    {16, 0xF800, 0x07E0, 0x001F, 0},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},  // the game's own
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
};

void picture(Bytes& in, int xMult, int yMult) {
  const uint8_t formatByte = in.next();
  const uint8_t shape = in.next() % 3;
  const int lo = in.next(), hi = in.next();
  const int big = lo | hi << 8;
  const int small = in.next();
  int w, h;
  if (shape == 0) {  // small pictures, every format
    w = big % 64;
    h = small % 64;
  } else if (shape == 1) {  // up to the widest SDL makes (16383)
    w = big % 16384;
    h = small % 3;
  } else {  // near the tallest
    w = small % 3;
    // Even heights from 0 to 32998, so some pass 32767 and the zoom must refuse them even at
    // factor 1.
    h = (big * 2) % 33000;
  }
  const bool ownPitch = formatByte & 0x80;  // 32-bit rows with slack at the end
  // 0x86 picks entry 6, which has 32 bits, so ownPitch counts; 0x85 picks entry 5 with 24 bits,
  // where it has no effect.
  const Format& f = formats[(formatByte & 0x7F) % (sizeof formats / sizeof formats[0])];
  SDL_Surface* s;
  // Declared out here because a surface made from it borrows its memory, so it must last until
  // SDL_FreeSurface.
  std::vector<uint8_t> buffer;
  if (ownPitch && f.bpp == 32) {
    const int pitch = w * 4 + 4 * (in.next() % 8);
    buffer = in.fill(static_cast<size_t>(pitch) * h + 1);
    s = SDL_CreateRGBSurfaceFrom(buffer.data(), w, h, 32, pitch, f.r, f.g, f.b, f.a);
  } else {
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f.bpp, f.r, f.g, f.b, f.a);
    if (s == NULL) finding("cannot make the source surface");
    if (f.bpp == 8) {
      const std::vector<uint8_t> p = in.fill(256 * 3);
      SDL_Color palette[256];
      for (int i = 0; i < 256; ++i) {
        palette[i].r = p[i * 3];
        palette[i].g = p[i * 3 + 1];
        palette[i].b = p[i * 3 + 2];
        palette[i].unused = 0;
      }
      SDL_SetColors(s, palette, 0, 256);
    }
    // A width or height of 0 leaves no pixels to fill. The cursor has not moved since the palette,
    // so an 8-bit picture's pixels start from the same bytes.
    if (s->pixels) {
      const std::vector<uint8_t> pixels = in.fill(static_cast<size_t>(s->pitch) * s->h);
      memcpy(s->pixels, pixels.data(), pixels.size());
    }
  }
  if (s == NULL) finding("cannot make the source surface");
  checkZoom(s, xMult, yMult);
  SDL_FreeSurface(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int xMult = in.next() % 8 + 1;
  const int yMult = in.next() % 8 + 1;
  if (in.next() % 2 == 0) text(in, xMult, yMult);
  else picture(in, xMult, yMult);
  return 0;
}
