// The game's rules on its content, written once: the window, the typing rows, the files every
// content folder has, and bounds that no real content reaches. The game, the checker and the
// test fixture read them from here alone; the build writes them as limits.json (limits_json.cpp)
// for the Python tools.
#ifndef CONTENTLIMITS_H
#define CONTENTLIMITS_H

#include <cstddef>

// The window, in pixels; every scene is drawn for it.
const int windowWidth = 550;
const int windowHeight = 700;

// The prisoner scenes of one game, at most; the practice list holds no more.
const int wordsPerGame = 10;

// The longest text the boss scene's typing row holds.
const size_t bossRowLength = 15;
// The longest word whose letter cells (32 pixels each) all lie in the window, 544 of its 550 pixels;
// a longer one is cut off at both edges. The pack tool takes no longer word.
const size_t typingRowLength = 17;
// The widest label whose menu pointers still fit in the window.
const size_t longestLabel = 16;

// The files every content folder has beside its content file: the title screen's picture, the
// hideout and the Pondervat's two frames behind the story and the prisoners, the menu's pointers
// (right, then left of the chosen entry), the wrong-answer sound and the story's three parts.
const char* const contentFileName = "words.json";
const char* const wordListFolder = "wordlist";
const char* const titlePicture = "titlescreen.png";
const char* const hideoutPicture = "hideout.png";
const char* const pondervatPictures[2] = {"pondervat1.png", "pondervat2.png"};
const char* const pointerPictures[2] = {"arrowright.png", "arrowleft.png"};
const char* const wrongSound = "wrong.ogg";
const char* const storySounds[3] = {"story1.ogg", "story2.ogg", "story3.ogg"};

// Beyond the bounds below a file is refused, so that a hostile or broken file cannot make the
// game wait, or hold memory, without end.

// A picture may be at most four times the window each way (37 MB decoded).
const long maxPictureWidth = 4 * windowWidth;
const long maxPictureHeight = 4 * windowHeight;

// A word-list file: lines, and bytes in one line without its ending; a file beyond either is no
// word list (a pack's lists have tens of words, a class's a few hundred).
const int maxWordListLines = 5000;
const size_t maxWordListLineBytes = 256;

// The content file: far beyond any pack (a thousand prisoners take under 1 MB).
const size_t maxContentBytes = 64u << 20;

// A pack as one zip (the class server's upload, the browser's "Open a word pack"): its files, and
// the bytes of one file and of all once unpacked; far above any real pack of a few megabytes.
const int maxPackFiles = 5000;
const size_t maxPackFileBytes = 64u << 20;
const size_t maxPackBytes = 256u << 20;

// A recording longer than this is no word, thanks or story; the checker reports it.
const int maxRecordingSeconds = 60;

#endif
