// Drawing benchmarks: the text renderer and the zoom against SDL_gfx and two memcpy floors, and a
// keystroke in the prisoner and boss scenes against the window update that the same keystroke makes.
// Run in a content folder without sounds for the scene cases; the video driver comes from the
// environment (dummy or a real X server).
#include "keytime.h"
#include "sdlextend.h"
#include "spellpondervat.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef BENCH_HAVE_SDL_GFX
#include <SDL_gfxPrimitives.h>
#include <SDL_rotozoom.h>
#endif

namespace {

// What the game draws with the font: the two menu labels and rows of 9, 15 and 17 letters.
const char* const texts[] = {"Start", "Word List", "butterfly", "abracadabraword", "supercalifragilis"};
const int textCount = sizeof texts / sizeof texts[0];

const SDL_Color white = {255, 255, 255, 0};

// A 32-bit surface with the renderer's masks.
SDL_Surface* newRgba(int w, int h) {
  return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
}

// A 550x700 picture with every pixel different, so no run could be special-cased.
SDL_Surface* bigPicture() {
  SDL_Surface* s = newRgba(550, 700);
  for (int y = 0; y < s->h; ++y) {
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) row[x] = static_cast<Uint32>(x * 2654435761u ^ y * 40503u) | 0xFF000000u;
  }
  return s;
}

// Zoom sources: the rendered texts, then the big picture; with the factors the game uses on each.
struct ZoomCase {
  std::string name;
  SDL_Surface* src;
  int xMult, yMult;
};
std::vector<ZoomCase> zoomCases;

void buildZoomCases() {
  for (int i = 0; i < textCount; ++i)
    zoomCases.push_back({texts[i], simpleRender_Solid(&simple8x8, texts[i], white), 4, 3});
  zoomCases.push_back({"picture550x700", bigPicture(), 1, 1});
}

size_t zoomedBytes(const ZoomCase& c) { return static_cast<size_t>(c.src->w) * c.xMult * c.src->h * c.yMult * 4; }

void BM_RenderOurs(benchmark::State& state) {
  const char* text = texts[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* s = simpleRender_Solid(&simple8x8, text, white);
    benchmark::DoNotOptimize(s->pixels);
    benchmark::ClobberMemory();
    SDL_FreeSurface(s);
  }
  state.SetLabel(text);
}

void BM_ZoomOurs(benchmark::State& state) {
  const ZoomCase& c = zoomCases[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* z = simpleZoomSurface(c.src, c.xMult, c.yMult);
    benchmark::DoNotOptimize(z->pixels);
    benchmark::ClobberMemory();
    SDL_FreeSurface(z);
  }
  state.SetLabel(c.name);
}

// The bare floor of any zoom: the output bytes written with memcpy from a warm buffer into a warm buffer.
void BM_ZoomFloor(benchmark::State& state) {
  const ZoomCase& c = zoomCases[state.range(0)];
  const size_t n = zoomedBytes(c);
  std::vector<Uint8> from(n, 0x5A), to(n, 0);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}

// The fair floor: a zoom must also create the result surface (SDL zero-fills it) and its caller frees
// it, so the least any zoom costs is that surface created, the output bytes copied into it, and freed.
void BM_ZoomSurfaceFloor(benchmark::State& state) {
  const ZoomCase& c = zoomCases[state.range(0)];
  const size_t n = zoomedBytes(c);
  std::vector<Uint8> from(n, 0x5A);
  for (auto _ : state) {
    SDL_Surface* z = newRgba(c.src->w * c.xMult, c.src->h * c.yMult);
    memcpy(z->pixels, from.data(), n);
    benchmark::DoNotOptimize(z->pixels);
    benchmark::ClobberMemory();
    SDL_FreeSurface(z);
  }
  state.SetLabel(c.name);
}

#ifdef BENCH_HAVE_SDL_GFX
// SDL_gfx draws text into a surface it is given: a fresh one of the renderer's size, as the game would need.
void BM_RenderSdlGfx(benchmark::State& state) {
  const char* text = texts[state.range(0)];
  const int w = static_cast<int>(strlen(text)) * 8;
  for (auto _ : state) {
    SDL_Surface* s = newRgba(w, 8);
    stringRGBA(s, 0, 0, text, 255, 255, 255, 255);
    benchmark::DoNotOptimize(s->pixels);
    benchmark::ClobberMemory();
    SDL_FreeSurface(s);
  }
  state.SetLabel(text);
}

void BM_ZoomSdlGfx(benchmark::State& state) {
  const ZoomCase& c = zoomCases[state.range(0)];
  for (auto _ : state) {
    SDL_Surface* z = zoomSurface(c.src, c.xMult, c.yMult, SMOOTHING_OFF);
    benchmark::DoNotOptimize(z->pixels);
    benchmark::ClobberMemory();
    SDL_FreeSurface(z);
  }
  state.SetLabel(c.name);
}
#endif

// --- keystroke in a scene ------------------------------------------------------
// The real scenes of a game object built in the working folder (one without sounds, so that no
// scene waits on a recording), fed with queued key presses and timed by keytime.cpp. The window
// update alone, in the same keystrokes of the same scene, is the floor.

SpellPondervat* game = NULL;
const Prisoner* prisoner = NULL;
const Word* longest = NULL;  // the longest prisoner word: every letter but its last is typed

// Queues the letters and an Escape, runs the scene, and reports the mean time per keystroke: the
// whole keystroke, or (updateOnly) the window update within it.
template <typename Scene>
void typeInScene(benchmark::State& state, const std::string& letters, bool updateOnly, Scene scene) {
  for (auto _ : state) {
    for (char c : letters) pushKey(static_cast<SDLKey>(SDLK_a + (c - 'a')), static_cast<Uint16>(c));
    pushKey(SDLK_ESCAPE, 27);
    resetKeyTimes();
    scene();
    const KeyTimes& t = keyTimes();
    if (t.count != static_cast<int>(letters.size())) {
      state.SkipWithError("the scene did not update the window once for every letter");
      break;
    }
    state.SetIterationTime((updateOnly ? t.updateSeconds : t.keySeconds) / t.count);
  }
  state.SetLabel(letters);
}

// All letters but the last of the longest prisoner word.
void BM_KeyPrisoner(benchmark::State& state, bool updateOnly) {
  typeInScene(state, longest->word.substr(0, longest->word.size() - 1), updateOnly,
              [] { game->runPrisoner(*prisoner, *longest); });
}

// 15 letters, the longest boss answer, that are none of the boss words.
void BM_KeyBoss(benchmark::State& state, bool updateOnly) {
  typeInScene(state, "zqzqzqzqzqzqzqz", updateOnly, [] { game->runBoss(game->getBoss(0)); });
}

void registerAll() {
  for (int i = 0; i < textCount; ++i) {
    benchmark::RegisterBenchmark("render/ours", BM_RenderOurs)->Arg(i);
#ifdef BENCH_HAVE_SDL_GFX
    benchmark::RegisterBenchmark("render/sdlgfx", BM_RenderSdlGfx)->Arg(i);
#endif
  }
  for (int i = 0; i < static_cast<int>(zoomCases.size()); ++i) {
    benchmark::RegisterBenchmark("zoom/ours", BM_ZoomOurs)->Arg(i);
#ifdef BENCH_HAVE_SDL_GFX
    benchmark::RegisterBenchmark("zoom/sdlgfx", BM_ZoomSdlGfx)->Arg(i);
#endif
    benchmark::RegisterBenchmark("zoom/memcpy", BM_ZoomFloor)->Arg(i);
    benchmark::RegisterBenchmark("zoom/surface", BM_ZoomSurfaceFloor)->Arg(i);
  }
  if (game == NULL) return;
  // Each iteration is a whole scene, far longer than the keystrokes it reports: a fixed count.
  for (bool updateOnly : {false, true}) {
    const std::string suffix = updateOnly ? "/update" : "";
    benchmark::RegisterBenchmark(("key/prisoner" + suffix).c_str(), BM_KeyPrisoner, updateOnly)
        ->UseManualTime()
        ->Iterations(40);
    benchmark::RegisterBenchmark(("key/boss" + suffix).c_str(), BM_KeyBoss, updateOnly)
        ->UseManualTime()
        ->Iterations(20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (FILE* json = fopen("words.json", "r")) {
    fclose(json);
    game = new SpellPondervat();  // opens the window; ends the program when the folder is unusable
    for (const Prisoner& p : game->prisoners)
      for (int i = 0; i < p.wordCount(); ++i)
        if (longest == NULL || p.getWord(i).word.size() > longest->word.size()) {
          prisoner = &p;
          longest = &p.getWord(i);
        }
    if (longest == NULL || longest->word.size() < 2) {
      fprintf(stderr, "bench_draw: no prisoner word of two letters or more in words.json\n");
      return 1;
    }
  } else {
    fprintf(stderr, "bench_draw: no words.json in the working folder, so no scene cases\n");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
      fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
      return 1;
    }
  }
  buildZoomCases();
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
