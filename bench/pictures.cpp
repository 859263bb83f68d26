// Start-up pictures: decoding them with SDL_image, and the ways to bring a decoded picture into the
// window's format: SDL_DisplayFormat, the game's forWindow, or nothing (then every draw converts:
// blit-decoded against blit-converted); and, with libpng, decoding straight into the window's
// format (picture/straight, against picture/load: IMG_Load_RW and forWindow, as the game loads).
// Run in a content folder; the video driver comes from the environment.
#include "spellpondervat.h"

#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef BENCH_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

const char* const pictures[] = {"titlescreen.png", "hideout.png", "pondervat1.png", "pondervat2.png"};
const int pictureCount = sizeof pictures / sizeof pictures[0];
SDL_Surface* decoded[pictureCount];

SDL_Surface* decode(const char* name) {
  SDL_RWops* stream = SDL_RWFromFile(name, "rb");
  return stream ? IMG_Load_RW(stream, 1) : NULL;
}

void BM_Decode(benchmark::State& state) {
  const char* name = pictures[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* s = decode(name);
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
  }
  state.SetLabel(name);
}

// forWindow frees what it is given, so each round converts a fresh copy, made with the clock stopped.
SDL_Surface* copyOf(SDL_Surface* s) { return SDL_ConvertSurface(s, s->format, SDL_SWSURFACE); }

void BM_DisplayFormat(benchmark::State& state) {
  SDL_Surface* s = decoded[state.range(0)];
  for (auto _ : state) {
    state.PauseTiming();
    SDL_Surface* c = copyOf(s);
    state.ResumeTiming();
    SDL_Surface* d = SDL_DisplayFormat(c);
    SDL_FreeSurface(c);
    benchmark::DoNotOptimize(d->pixels);
    SDL_FreeSurface(d);
  }
  state.SetLabel(pictures[state.range(0)]);
}

void BM_ForWindow(benchmark::State& state) {
  SDL_Surface* s = decoded[state.range(0)];
  for (auto _ : state) {
    state.PauseTiming();
    SDL_Surface* c = copyOf(s);
    state.ResumeTiming();
    SDL_Surface* d = forWindow(c);
    benchmark::DoNotOptimize(d->pixels);
    SDL_FreeSurface(d);
  }
  // forWindow keeps a palette picture as decoded, so there is nothing to time. bench/run sets it
  // no goal.
  state.SetLabel(std::string(pictures[state.range(0)]) + (s->format->palette ? "/palette" : ""));
}

// What keeping the decoded picture costs instead: every draw of it converts while it blits.
void BM_BlitDecoded(benchmark::State& state) {
  SDL_Surface* s = decoded[state.range(0)];
  SDL_Surface* screen = SDL_GetVideoSurface();
  for (auto _ : state) {
    SDL_BlitSurface(s, NULL, screen, NULL);
    benchmark::DoNotOptimize(screen->pixels);
  }
  state.SetLabel(pictures[state.range(0)]);
}

void BM_BlitConverted(benchmark::State& state) {
  SDL_Surface* s = forWindow(copyOf(decoded[state.range(0)]));
  SDL_Surface* screen = SDL_GetVideoSurface();
  for (auto _ : state) {
    SDL_BlitSurface(s, NULL, screen, NULL);
    benchmark::DoNotOptimize(screen->pixels);
  }
  SDL_FreeSurface(s);
  state.SetLabel(pictures[state.range(0)]);
}

void BM_Load(benchmark::State& state) {
  const char* name = pictures[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* s = loadPicture(name);
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
  }
  state.SetLabel(name);
}

#ifdef BENCH_HAVE_LIBPNG
// An opaque 8-bit RGB PNG decoded by libpng straight into a surface of the window's format
// (0x00RRGGBB: bytes B, G, R, 0 on a little-endian machine); null for any other kind.
SDL_Surface* decodeStraight(const char* name) {
  const SDL_PixelFormat* to = SDL_GetVideoSurface()->format;
  if (SDL_BYTEORDER != SDL_LIL_ENDIAN || to->Rmask != 0xFF0000 || to->Gmask != 0xFF00 || to->Bmask != 0xFF) return NULL;
  FILE* file = fopen(name, "rb");
  if (file == NULL) return NULL;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  SDL_Surface* volatile out = NULL;
  png_bytep* volatile rows = NULL;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, NULL);
    fclose(file);
    delete[] rows;
    SDL_FreeSurface(out);
    return NULL;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
    png_error(png, "not an opaque 8-bit RGB picture");
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  const int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
  out = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, to->Rmask, to->Gmask, to->Bmask, 0);
  if (out == NULL) png_error(png, "no memory");
  rows = new png_bytep[h];
  for (int y = 0; y < h; ++y) rows[y] = static_cast<png_bytep>(out->pixels) + y * out->pitch;
  png_read_image(png, rows);
  png_read_end(png, NULL);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(file);
  delete[] rows;
  return out;
}

void BM_Straight(benchmark::State& state) {
  const char* name = pictures[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* s = decodeStraight(name);
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
  }
  state.SetLabel(name);
}

// The straight decoding must give the game's pixels, or its times mean nothing.
bool sameAsGame(const char* name) {
  SDL_Surface* a = decodeStraight(name);
  SDL_Surface* b = loadPicture(name);
  bool same = a && b && a->w == b->w && a->h == b->h;
  for (int y = 0; same && y < a->h; ++y)
    same = memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                  static_cast<size_t>(a->w) * 4) == 0;
  SDL_FreeSurface(a);
  SDL_FreeSurface(b);
  return same;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (SDL_Init(SDL_INIT_VIDEO) < 0 || SDL_SetVideoMode(550, 700, 32, 0) == NULL) {
    fprintf(stderr, "bench_pictures: %s\n", SDL_GetError());
    return 1;
  }
  for (int i = 0; i < pictureCount; ++i) {
    decoded[i] = decode(pictures[i]);
    if (decoded[i] == NULL) {
      fprintf(stderr, "bench_pictures: cannot decode %s (run in a content folder)\n", pictures[i]);
      return 1;
    }
    benchmark::RegisterBenchmark("picture/decode", BM_Decode)->Arg(i);
    benchmark::RegisterBenchmark("picture/displayformat", BM_DisplayFormat)->Arg(i);
    benchmark::RegisterBenchmark("picture/forwindow", BM_ForWindow)->Arg(i);
    benchmark::RegisterBenchmark("picture/blit-decoded", BM_BlitDecoded)->Arg(i);
    benchmark::RegisterBenchmark("picture/blit-converted", BM_BlitConverted)->Arg(i);
    benchmark::RegisterBenchmark("picture/load", BM_Load)->Arg(i);
#ifdef BENCH_HAVE_LIBPNG
    if (sameAsGame(pictures[i])) benchmark::RegisterBenchmark("picture/straight", BM_Straight)->Arg(i);
    else fprintf(stderr, "bench_pictures: %s: libpng's straight decoding differs or fails, not timed\n", pictures[i]);
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (SDL_Surface* s : decoded) SDL_FreeSurface(s);
  SDL_Quit();
  return 0;
}
