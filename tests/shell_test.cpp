/*
 * Checks start-up, picture conversion, event callbacks and scene timers against a real SDL, then
 * runs the built program as a separate process. A test that constructs a game first fills a
 * temporary folder and enters it, because content is looked up by relative name from the current
 * directory. Tests that run SDL in this process end it themselves, so the next one starts afresh.
 * Start-ups that must fail end their process, so they run in death-test children, and runGame does
 * the same for whole-program runs by fork and exec.
 */
#include "fixture.h"
#include "spellpondervat.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Ends SDL the way a test must: the mixer counts its opens, so close it before SDL goes.
void shutDown() {
  Mix_CloseAudio();
  SDL_Quit();
}

// Takes the next event, waiting at most about five seconds; false when none came.
bool nextEvent(SDL_Event& event) {
  // 500 polls 10 ms apart make the five seconds. Polling, unlike SDL_WaitEvent, lets a test fail
  // when its event never comes instead of hanging.
  for (int i = 0; i < 500; ++i) {
    if (SDL_PollEvent(&event)) return true;
    SDL_Delay(10);
  }
  return false;
}

TEST(Shell, StartsWithWindowContentAndSharedMedia) {
  TempDir dir;
  // Two prisoners, with the words cat and dog and the word sun, and one boss with the word magic;
  // the sizes and the word set checked below follow from these.
  playableFolder(dir, {{"cat", "dog"}, {"sun"}}, {"magic"}, {"wrong.ogg"});
  InDir in(dir.path());
  SpellPondervat game;
  ASSERT_NE(game.mainScreen, nullptr);
  EXPECT_EQ(game.mainScreen->w, 550);
  EXPECT_EQ(game.mainScreen->h, 700);
  EXPECT_EQ(game.mainScreen->format->BitsPerPixel, 32);
  ASSERT_NE(game.hideout, nullptr);
  EXPECT_EQ(game.hideout->w, 446);
  ASSERT_NE(game.pondervat[0], nullptr);
  ASSERT_NE(game.pondervat[1], nullptr);
  EXPECT_NE(game.wrong, nullptr);
  EXPECT_EQ(game.prisoners.size(), 2u);
  EXPECT_EQ(game.bosses.size(), 1u);
  EXPECT_TRUE(game.wordset.empty());
  // SDL_QUERY reads the state without changing it. An ignored event type never enters the queue,
  // so the event loops need not filter it.
  EXPECT_EQ(SDL_EventState(SDL_ACTIVEEVENT, SDL_QUERY), SDL_IGNORE);
  EXPECT_EQ(SDL_EventState(SDL_MOUSEMOTION, SDL_QUERY), SDL_IGNORE);
  EXPECT_EQ(SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_QUERY), SDL_IGNORE);
  EXPECT_EQ(SDL_EventState(SDL_MOUSEBUTTONUP, SDL_QUERY), SDL_IGNORE);
  // The argument -1 only asks for the current setting; 1 means key events carry the typed
  // character as well as the key.
  EXPECT_EQ(SDL_EnableUNICODE(-1), 1);
  const SDL_Color expected[] = {{255, 255, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {64, 64, 64, 0}};
  const SDL_Color actual[] = {SpellPondervat::white, SpellPondervat::red, SpellPondervat::green, SpellPondervat::gray};
  for (int i = 0; i < 4; ++i) {
    // The fourth member of SDL_Color is padding in this SDL, so it is left out of the comparison.
    EXPECT_EQ(actual[i].r, expected[i].r);
    EXPECT_EQ(actual[i].g, expected[i].g);
    EXPECT_EQ(actual[i].b, expected[i].b);
  }

  // getWords fills an empty set with every prisoner's words and hands back the set itself.
  std::set<std::string>& words = game.getWords();
  // Comparing addresses proves that a reference to the member comes back, not a copy. The boss
  // word magic must not appear in the set.
  EXPECT_EQ(&words, &game.wordset);
  EXPECT_EQ(words, (std::set<std::string>{"cat", "dog", "sun"}));
  game.wordset = {"dog"};
  // A set that still holds words is left alone: with only dog remaining, a refill would bring back
  // cat and sun.
  EXPECT_EQ(game.getWords(), std::set<std::string>{"dog"});
  shutDown();
}

TEST(Shell, MissingPicturesAndSoundsAreNull) {
  TempDir dir;
  // Only the content file is written. The constructor must still finish and leave null pointers,
  // so code that draws or plays these has to expect null.
  dir.write("words.json", contentJson({{"cat"}}, {"magic"}));
  InDir in(dir.path());
  SpellPondervat game;
  EXPECT_EQ(game.hideout, nullptr);
  EXPECT_EQ(game.pondervat[0], nullptr);
  EXPECT_EQ(game.wrong, nullptr);
  shutDown();
}

// forWindow converts opaque pictures itself: it must give what SDL_DisplayFormat gives, pixel for
// pixel, for every byte order a decoder hands back; a color key or alpha keeps SDL's own way.
TEST(Shell, PicturesForTheWindowMatchSdlConversion) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  // SDL_DisplayFormat converts to the format of the current video surface, so a mode must be set
  // before any picture is converted.
  ASSERT_NE(SDL_SetVideoMode(550, 700, 32, 0), nullptr);
  struct Case {
    const char* name;
    int bits;
    Uint32 r, g, b, a;
    bool colorKey;
  };
  // The masks assume a little-endian machine: in a 24-bit pixel the mask 0x0000FF is the first
  // byte in memory, so red under that mask means the bytes run R, G, B.
  const Case cases[] = {
      {"24-bit RGB bytes", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, false},
      {"24-bit BGR bytes", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, false},
      {"32-bit RGBX", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, false},
      {"32-bit XRGB", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, false},
      {"24-bit with a color key", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, true},
      {"32-bit RGBA", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, false},
      {"16-bit", 16, 0xF800, 0x07E0, 0x001F, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 37 x 5: an odd width, so a 24-bit row has padding; every byte of a pixel differs.
    SDL_Surface* picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 37, 5, c.bits, c.r, c.g, c.b, c.a);
    ASSERT_NE(picture, nullptr);
    for (int y = 0; y < picture->h; ++y)
      for (int x = 0; x < picture->w; ++x) {
        // Rows are stepped by pitch, not by width: 37 pixels of 3 bytes take 111 bytes, which SDL
        // rounds up to 112.
        Uint8* p = static_cast<Uint8*>(picture->pixels) + y * picture->pitch + x * picture->format->BytesPerPixel;
        // The sum wraps at 256. The first pixel gets the bytes 0, 85, 170 and, at 32 bits, 255, so
        // swapped channels cannot go unnoticed.
        for (int k = 0; k < picture->format->BytesPerPixel; ++k) p[k] = static_cast<Uint8>(x * 7 + y * 31 + k * 85);
      }
    if (c.colorKey) SDL_SetColorKey(picture, SDL_SRCCOLORKEY, SDL_MapRGB(picture->format, 7, 0, 85));
    // The reference copy has to be made before forWindow is called, as picture is gone afterwards.
    // Pictures with an alpha mask are compared with the conversion that keeps alpha.
    SDL_Surface* expected = c.a ? SDL_DisplayFormatAlpha(picture) : SDL_DisplayFormat(picture);
    SDL_Surface* actual = forWindow(picture);  // frees picture
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->format->BitsPerPixel, 32);
    EXPECT_EQ(actual->format->Rmask, expected->format->Rmask);
    EXPECT_EQ(actual->format->Gmask, expected->format->Gmask);
    EXPECT_EQ(actual->format->Bmask, expected->format->Bmask);
    EXPECT_EQ(actual->format->Amask, expected->format->Amask);
    // Only the color key and alpha bits decide how the surface is drawn; the other flags may
    // differ between the two conversions.
    EXPECT_EQ(actual->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA), expected->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA));
    EXPECT_EQ(actual->format->colorkey, expected->format->colorkey);
    ASSERT_EQ(actual->w, expected->w);
    ASSERT_EQ(actual->h, expected->h);
    // Counts rows, not pixels. Each comparison covers 37 * 4 = 148 bytes, including a pixel's
    // unused fourth byte, and stops short of padding, whose content is undefined.
    int differing = 0;
    for (int y = 0; y < actual->h; ++y)
      differing += memcmp(static_cast<Uint8*>(actual->pixels) + y * actual->pitch,
                          static_cast<Uint8*>(expected->pixels) + y * expected->pitch, actual->w * 4) != 0;
    EXPECT_EQ(differing, 0) << "rows that differ";
    SDL_FreeSurface(expected);
    SDL_FreeSurface(actual);
  }
  SDL_Quit();
}

// An opaque palette picture is kept as decoded and draws what its converted copy draws; a 24-bit
// one is brought into the window's format.
TEST(Shell, PalettePicturesAreKeptAsDecoded) {
  TempDir dir;
  InDir in(dir.path());
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  SDL_Surface* screen = SDL_SetVideoMode(550, 700, 32, 0);
  ASSERT_NE(screen, nullptr);
  SDL_Surface* indexed = SDL_CreateRGBSurface(SDL_SWSURFACE, 37, 5, 8, 0, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  // Red equals the index, so all 256 entries differ and a wrong index always shows as a wrong
  // colour. Entry 10, for example, is 10, 245, 70.
  SDL_Color colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = {static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 7), 0};
  SDL_SetColors(indexed, colors, 0, 256);
  for (int y = 0; y < indexed->h; ++y)
    for (int x = 0; x < indexed->w; ++x)
      static_cast<Uint8*>(indexed->pixels)[y * indexed->pitch + x] = static_cast<Uint8>(x * 7 + y * 31);
  ASSERT_EQ(SDL_SaveBMP(indexed, "palette.bmp"), 0);
  SDL_Surface* full = SDL_CreateRGBSurface(SDL_SWSURFACE, 37, 5, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
  ASSERT_NE(full, nullptr);
  // The blit looks each index up in the palette, so the 24-bit file shows the same colours as the
  // palette file.
  SDL_BlitSurface(indexed, NULL, full, NULL);
  ASSERT_EQ(SDL_SaveBMP(full, "full.bmp"), 0);
  SDL_FreeSurface(full);

  SDL_Surface* kept = loadPicture("palette.bmp");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->format->BitsPerPixel, 8);
  // SDL's own conversion of the same surface is the reference for what the kept palette picture
  // should draw.
  SDL_Surface* converted = SDL_DisplayFormat(kept);
  ASSERT_NE(converted, nullptr);
  const SDL_Rect at = {3, 4, 0, 0};
  // SDL_BlitSurface writes the clipped rectangle back into its destination argument, so each blit
  // gets a new copy of the position.
  SDL_Rect where = at;
  SDL_BlitSurface(kept, NULL, screen, &where);
  const auto pixel = [&](int x, int y) {
    // Pitch counts bytes and the pixels are 4 bytes wide, hence the division. Pixel (0, 0) of the
    // picture is read at column 3, row 4 of the screen.
    return static_cast<Uint32*>(screen->pixels)[(at.y + y) * screen->pitch / 4 + at.x + x];
  };
  std::vector<Uint32> drawn;
  for (int y = 0; y < kept->h; ++y)
    for (int x = 0; x < kept->w; ++x) drawn.push_back(pixel(x, y));
  // Clears the first drawing, whose pixels are already saved in drawn; otherwise a second blit
  // that did nothing would pass.
  SDL_FillRect(screen, NULL, 0);
  where = at;
  SDL_BlitSurface(converted, NULL, screen, &where);
  int differing = 0;
  for (int y = 0; y < kept->h; ++y)
    for (int x = 0; x < kept->w; ++x) differing += drawn[y * kept->w + x] != pixel(x, y);
  EXPECT_EQ(differing, 0) << "pixels that differ";
  SDL_FreeSurface(converted);
  SDL_FreeSurface(kept);

  SDL_Surface* other = loadPicture("full.bmp");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->format->BitsPerPixel, 32);
  SDL_FreeSurface(other);
  SDL_FreeSurface(indexed);
  SDL_Quit();
}

// A palette PNG of 4 by 1 pixels, indexes 0 1 0 1: entry 0 transparent black, entry 1 opaque
// black. Converting it sets the key again by colour, and then entry 1 turned transparent too.
TEST(Shell, ColourKeyedPalettePicturesKeepTheirOpaquePixels) {
  TempDir dir;
  InDir in(dir.path());
  // The length is given explicitly because the data holds zero bytes; without it the string would
  // end at the first one.
  dir.write("key.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x04\0\0\0\x01\x08\x03\0\0\0\xCE\xE2\xFF\xFF"
                                   "\0\0\0\x06PLTE\0\0\0\0\0\0\xA5\x67\xB9\xCF\0\0\0\x01tRNS\0\x40\xE6\xD8\x66"
                                   "\0\0\0\x0DIDAT\x78\xDA\x63\x60\x60\x64\x60\x04\0\0\x09\0\x03\x82\x67\x83\xF4"
                                   "\0\0\0\0IEND\xAE\x42\x60\x82",
                                   101));
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  SDL_Surface* screen = SDL_SetVideoMode(550, 700, 32, 0);
  ASSERT_NE(screen, nullptr);
  // As the menus and the boss load pictures, and as a prisoner's picture comes to its scene.
  SDL_Surface* loaded[] = {loadPicture("key.png"), forWindow(IMG_Load("key.png"))};
  for (SDL_Surface* picture : loaded) {
    ASSERT_NE(picture, nullptr);
    // The background is neither black nor zero, so a transparent pixel reads 0x123456 and an
    // opaque black one reads 0.
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0x12, 0x34, 0x56));
    drawPicture(picture, screen, 0, 0);
    std::vector<Uint32> drawn;
    // Masks off the top byte, which carries no colour. All four pixels lie in row 0, so no pitch
    // is needed.
    for (int x = 0; x < 4; ++x) drawn.push_back(static_cast<Uint32*>(screen->pixels)[x] & 0xFFFFFF);
    EXPECT_EQ(drawn, (std::vector<Uint32>{0x123456, 0, 0x123456, 0}));
    SDL_FreeSurface(picture);
  }
  SDL_Quit();
}

TEST(Shell, CallbacksPostOneUserEventEach) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"}, {"short.ogg"}, 50);
  InDir in(dir.path());
  SpellPondervat game;
  SDL_Event event;
  // Throws away whatever start-up queued, so that the next event taken is the timer's.
  while (SDL_PollEvent(&event)) {
  }
  SDL_AddTimer(20, timerCallback, NULL);
  ASSERT_TRUE(nextEvent(event));
  EXPECT_EQ(event.type, SDL_USEREVENT);
  EXPECT_EQ(event.user.code, 2);
  EXPECT_EQ(event.user.data1, nullptr);
  EXPECT_EQ(event.user.data2, nullptr);
  // Ten times the 20 ms interval: a callback that returned a non-zero interval would have been run
  // again by now.
  SDL_Delay(200);
  EXPECT_FALSE(SDL_PollEvent(&event)) << "a one-shot timer fired again";

  Mix_Chunk* chunk = loadSound("short.ogg");
  ASSERT_NE(chunk, nullptr);
  ASSERT_GE(playSound(chunk), 0);
  ASSERT_TRUE(nextEvent(event));
  EXPECT_EQ(event.type, SDL_USEREVENT);
  // Code 1 marks the end of a sound and code 2 a timer, which is how a reader of the queue tells
  // the two user events apart.
  EXPECT_EQ(event.user.code, 1);
  // Freed only after its end was reported, since freeing a chunk that is still playing halts its
  // channel.
  Mix_FreeChunk(chunk);
  shutDown();
}

TEST(Shell, SceneTimerFiresOnceForDelaysOfZeroAndLess) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  InDir in(dir.path());
  SpellPondervat game;
  // SDL takes the interval as an unsigned number, so a bare -1 would become 4294967295 ms, about
  // 49 days, and nextEvent would give up.
  for (int delay : {0, -1, -9, -20}) {
    SceneTimer timer;
    timer.arm(delay);
    SDL_Event event;
    ASSERT_TRUE(nextEvent(event)) << "delay " << delay;
    EXPECT_TRUE(timer.isMine(event)) << "delay " << delay;
    SDL_Delay(200);
    EXPECT_FALSE(SDL_PollEvent(&event)) << "delay " << delay << ": the timer fired again";
  }
  shutDown();
}

TEST(Shell, SceneTimerGoesWithItsScene) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  InDir in(dir.path());
  SpellPondervat game;
  {
    SceneTimer timer;
    timer.arm(100);
  }
  // The block above ends at once, long before the 100 ms are over, so the timer must be cancelled
  // by its destructor. Waiting 300 ms gives a surviving one time to fire.
  SDL_Delay(300);
  SDL_Event event;
  EXPECT_FALSE(SDL_PollEvent(&event)) << "the timer outlived its owner";
  shutDown();
}

TEST(Shell, SceneTimerIgnoresEventsOfEarlierTimers) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  InDir in(dir.path());
  SpellPondervat game;
  SceneTimer first, second;
  first.arm(1);
  SDL_Event stale;
  // The first timer's event is taken off the queue and kept, standing in for one that was still
  // queued when its scene ended.
  ASSERT_TRUE(nextEvent(stale));
  first.remove();
  second.arm(1);
  SDL_Event fresh;
  ASSERT_TRUE(nextEvent(fresh));
  EXPECT_FALSE(second.isMine(stale));
  EXPECT_TRUE(second.isMine(fresh));
  // The token changes inside arm itself, so fresh is refused at once, before the new timer has
  // fired.
  second.arm(1);  // re-arming retires the previous token too
  EXPECT_FALSE(second.isMine(fresh));
  // The object is destroyed only after shutDown has ended SDL, so the pending timer is removed by
  // hand here.
  second.remove();
  shutDown();
}

TEST(ShellDeathTest, BadContentEndsWithOneLineAndStatusOne) {
  const struct {
    std::string json;
    std::string line;
  } cases[] = {
      {"{\"prisoner\": [", "words\\.json:1: .+"},
      {"{\"prisoner\": [{\"image\": \"p.png\", \"words\": []}], \"boss\": []}",
       "words\\.json: prisoner 1: missing key \"thanks\""},
      {"{\"prisoner\": [], \"boss\": []}", "words\\.json: no boss"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("words.json", c.json);
    // The block runs in a child process, so its change of directory and its exit leave this one
    // untouched. The line is a regular expression searched for in the child's stderr, hence the
    // escaped dots.
    EXPECT_EXIT(
        {
          InDir in(dir.path());
          SpellPondervat game;
        },
        testing::ExitedWithCode(1), c.line);
  }
}

TEST(ShellDeathTest, FailedStartUpIsNotSuccess) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  // The content is valid, so only the unknown video driver can stop the start. The empty pattern
  // matches any message; the exit status alone decides.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        InDir in(dir.path());
        SpellPondervat game;
      },
      testing::ExitedWithCode(1), "");
}

// Runs the built game in folder with the dummy drivers; returns its exit status, or -signal.
struct GameRun {
  // From 0 to 255 for a normal exit, negative for a signal: a child killed by SIGTERM gives -15.
  int status;
  std::string out, err;
};

GameRun runGame(const std::string& folder, bool stopWithSigterm) {
  const std::string outFile = folder + "/.out", errFile = folder + "/.err";
  const pid_t pid = fork();
  if (pid == 0) {
    // The output paths and the program's path are used after this chdir, so both must be absolute.
    // _exit skips the exit handlers and buffered output inherited from the test program, and 97 to
    // 99 tell which step failed.
    if (chdir(folder.c_str()) != 0) _exit(99);
    if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(98);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(SPELLPONDERVAT_BIN, SPELLPONDERVAT_BIN, (char*)NULL);
    _exit(97);
  }
  // The pause lets the game get through SDL's start: a SIGTERM that came before SDL's handler was
  // in place would kill the child instead of closing its window.
  if (stopWithSigterm) {
    // SDL turns SIGTERM into a window-close request, which the title screen answers by quitting.
    sleep(1);
    kill(pid, SIGTERM);
  }
  int status = 0;
  // The output is read only after the child has ended, when its buffers have been flushed to the
  // files.
  waitpid(pid, &status, 0);
  GameRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.out = readFile(outFile);
  run.err = readFile(errFile);
  return run;
}

TEST(ShellProgram, StandsOnTheTitleScreenUntilClosed) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  const GameRun run = runGame(dir.path(), true);
  // Status 0 shows that the game closed itself in answer to the signal; being killed by it would
  // give -15.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(ShellProgram, BrokenContentFilePrintsOneLine) {
  TempDir dir;
  playableFolder(dir, {{"cat"}}, {"magic"});
  dir.write("words.json", "{\n\"prisoner\": [],\n\"boss\": [\n");
  const GameRun run = runGame(dir.path(), false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "words.json:4: expected value\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
