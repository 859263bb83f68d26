// Start-up pictures: decoding them with SDL_image, and the ways to bring a decoded picture into the
// window's format: SDL_DisplayFormat, the game's forWindow, or nothing (then every draw converts:
// blit-decoded against blit-converted).
// Run in a content folder; the video driver comes from the environment.
#include "spellpondervat.h"

#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>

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
  state.SetLabel(pictures[state.range(0)]);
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
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (SDL_Surface* s : decoded) SDL_FreeSurface(s);
  SDL_Quit();
  return 0;
}
