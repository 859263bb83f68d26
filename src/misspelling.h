// What kind of misspelling a wrong try is: the try aligned letter by letter to its word, and
// sorted into the kinds a teacher works on.
#ifndef MISSPELLING_H
#define MISSPELLING_H

#include <map>
#include <string>

// The kinds, as the report names them.
extern const char* const kindVowel;       // a vowel for another vowel: "o for a"
extern const char* const kindReversal;    // b, d, p and q for each other: "b for d"
extern const char* const kindMadeSingle;  // a double letter made single: "t for tt"
extern const char* const kindDoubled;     // a single letter doubled: "pp for p"
extern const char* const kindSilentE;     // the final silent e left out: "no final e"
extern const char* const kindOrder;       // two letters in the wrong order: "ri for ir"
extern const char* const kindSound;       // sounds like the word, spelled another way
extern const char* const kindOther;

struct Misspelling {
  std::string kind;     // one of the kinds above
  std::string pattern;  // what changed, as "b for d"; empty for kindSound and kindOther
};

// The kind of attempt as a spelling of word; soundsAlike says whether the two are pronounced
// the same. Where every change is of one kind that kind is the answer (a vowel change that keeps
// the sound is kindSound); mixed changes are kindSound when they keep the sound, else kindOther.
// A word or try longer than 64 letters is kindOther.
Misspelling classify(const std::string& word, const std::string& attempt, bool soundsAlike);

// The speech engine's phonemes of words, asked once per word (espeak-ng -q -x WORD, run without
// a shell, ended after a few seconds). Only words of the letters a to z are asked, and at most
// 3000 of them.
class Phonemes {
 public:
  // True when both are words that the engine pronounces with the same phonemes (stress aside).
  bool alike(const std::string& a, const std::string& b);
  // The phonemes of word, stress marks removed; empty when the engine is missing or fails.
  std::string of(const std::string& word);

 private:
  std::map<std::string, std::string> known;
  bool missing = false;  // the engine could not be started: asked no more
};

#endif
