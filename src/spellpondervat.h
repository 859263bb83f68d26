// The game object: owns the window, the shared pictures and sound, the content and the
// active word set; each screen is a member function that blocks until it is done.
#ifndef SPELLPONDERVAT_H
#define SPELLPONDERVAT_H

#include "content.h"
#include "contentlimits.h"
#include "media.h"
#include "planning.h"
#include "record.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <set>
#include <string>
#include <vector>

// Posts the timer event (user event code 2) with param as data1, and stops its timer.
Uint32 timerCallback(Uint32 interval, void* param);

// User event codes.
enum { soundFinishedCode = 1, timerCode = 2 };

// Queues a user event with code and data1 (data2 null); SDL_PushEvent's result, 0 when queued.
int postUserEvent(int code, void* data1);

class SpellPondervat {
 public:
  SDL_Surface* mainScreen;
  SDL_Surface* hideout;
  SDL_Surface* pondervat[2];
  Mix_Chunk* wrong;
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  std::set<std::string> wordset;
  // Off unless main names it (the launcher's --player), opened when first needed; the scenes report
  // to it at their ends.
  Record record;
  // The word list that filled wordset: a label of wordlist/, "practice", or empty for all words.
  std::string wordListName;

  static SDL_Color white, red, green, gray;
  static const int ponderimage[8];
  static const int pondertime[8];

  // Opens window and audio, loads shared media and "words.json" from the working folder.
  // Ends the program on failure: SDL start-up with status 1, a line on stdout and SDL's
  // reason on stderr; bad content with status 1 and a line on stderr. The window is
  // titled and has its icon; fullscreen starts it in fullscreen, and F11 toggles it.
  explicit SpellPondervat(bool fullscreen = false);
  ~SpellPondervat();
  SpellPondervat(const SpellPondervat&) = delete;
  SpellPondervat& operator=(const SpellPondervat&) = delete;

  void intro();
  void getAllWords(std::set<std::string>& wordset);
  const Boss& getBoss(int i);
  std::set<std::string>& getWords();
  void randomPrisoners(int num, std::set<std::string>& wordset, GamePlan& victims);
  void runBoss(const Boss& b);
  void runPrisoner(const Prisoner& p, const Word& w);
  void titleScreen();
  // One pass of the game loop: title screen, intro, planning, prisoner scenes, boss scene.
  void playGame();

 private:
  friend struct ScreenProbe;  // lets the screen tests call the private screens directly

  bool playSceneAudio(std::string sound);
  void drawUnderline(std::string answer, std::string w, int character, SDL_Color wh, SDL_Color rd, SDL_Color gr);
  int runSelection(SDL_Surface* background, std::vector<std::string> choice);
  static void audioComplete(int channel);

  // Renders text in white at 4x3 at (x, 620) over what is there, then updates the window.
  void showText(const std::string& text, int x);
  // Blanks the typed row as last shown: shownLetters cells of 32x24 from (x, 620).
  void clearText(int x, size_t shownLetters);
  // The typed row after its last letter was erased: blanked as it was, then answer shown.
  void showErased(const std::string& answer, int x);
  void chooseWordList(SDL_Surface* title);
  void update();
};

// --- helpers shared by the screens -------------------------------------------

// Closes the open records, then the mixer (Mix_CloseAudio, Mix_Quit), SDL_Quit, exit(status): the
// one way the program ends; nothing else is left to atexit.
[[noreturn]] void endProgram(int status);

// Plays chunk once on the first free channel; returns the channel, -1 when it cannot play.
int playSound(Mix_Chunk* chunk);
// Sleeps a second at a time while channel plays (-1: any channel); a queued window close
// ends the program at once, every other event stays queued.
void waitChannel(int channel);

// x of the typed text of a prisoner's word of that many letters, centred as its cells are; for a
// word of more than a million letters (its text far off the window) that of a million.
int typedTextX(size_t letters);

// What an event did to a scene's typed row; a quit ends the program, any other event but a key
// is none. Escape sets result.escaped; an erase key takes answer's last letter off, a letter a to
// z is added while answer is shorter than most; result counts both.
enum class RowKey { none, escape, erased, typed };
RowKey rowEvent(const SDL_Event& event, std::string& answer, size_t most, SceneResult& result);

// Backspace, Delete and the keypad's point erase the last letter in both scenes.
bool isEraseKey(SDLKey sym);
// The only characters the scenes take: the small letters a to z. (The browser's SDL has a wider
// unicode field than SDL 1.2's 16 bits.)
bool isTypedLetter(Uint32 unicode);

// Blits the whole of picture with its top left at (x, y), which may lie anywhere, also beyond
// SDL's 16-bit rectangles; a null or empty picture draws nothing.
void drawPicture(SDL_Surface* picture, SDL_Surface* screen, int x, int y);
// Size of a picture; a missing picture measures 0 by 0.
int widthOf(const SDL_Surface* picture);
int heightOf(const SDL_Surface* picture);

// The one animation timer of a scene. Each arm uses a fresh token, so a timer event that
// fell due for an earlier timer (of this or an earlier scene) is recognized and ignored.
// A delay below 1 ms (0 or negative) is armed as 1 ms. The timer goes with the object.
class SceneTimer {
 public:
  SceneTimer() = default;
  ~SceneTimer();
  SceneTimer(const SceneTimer&) = delete;
  SceneTimer& operator=(const SceneTimer&) = delete;
  void arm(int delay);
  // True for the timer event of the timer armed last.
  bool isMine(const SDL_Event& event) const;
  void remove();

 private:
  SDL_TimerID id = NULL;
  void* token = NULL;
};

#endif
