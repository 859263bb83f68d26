// The game's content records and the loader of "words.json".
#ifndef CONTENT_H
#define CONTENT_H

#include <SDL.h>

#include <boost/property_tree/ptree.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class Word {
 public:
  Word(const std::string& w, const std::string& s, const std::string& r);
  std::string word;    // what the player types
  std::string sound;   // recording that says the word
  std::string repeat;  // recording played again while the word is unfinished
};

class BossWord {
 public:
  explicit BossWord(const std::string& w);
  std::string word;
};

class Boss {
 public:
  std::vector<std::string> image;  // frames of the animation
  std::vector<int> pattern;        // frame index per animation step
  std::vector<int> delay;          // milliseconds per animation step; 0 or less: the shortest
  std::string introSound;
  std::string finalSound;
  std::vector<BossWord> words;

  // Fills this boss from one element of "boss"; appends, never clears. Throws the reader's errors.
  void load(const boost::property_tree::ptree& subtree);
  // True when w equals one of the boss words byte for byte.
  bool hasWord(std::string w) const;
};

class Prisoner {
 public:
  // Reads "words.json" from the working folder into two empty lists. Throws ContentError when it
  // is no regular file or too large, boost::property_tree errors when it is no content; on
  // failure the records read so far stay in the lists.
  static void load(std::vector<Prisoner>& list, std::vector<Boss>& boss);
  // Fills this prisoner from one element of "prisoner"; a missing or bad "saved" keeps true.
  void load(const boost::property_tree::ptree& subtree);

  // Returns a new surface of the prisoner's picture that the caller frees; null when unreadable,
  // no regular file or larger than the picture limits (decodePicture).
  SDL_Surface* loadImage() const;
  bool isSaved() const;
  const std::string& getImage() const;
  const std::string& getThanks() const;
  // The caller guarantees 0 <= i < wordCount().
  const Word& getWord(int i) const;
  int wordCount() const;

  // Inserts the text of every word into wordset.
  void getWords(std::set<std::string>& wordset) const;
  // Picks a word whose text is in possible and erases that text from it;
  // throws NoAvailableWordException when there is none.
  const Word& getRandomWord(std::set<std::string>& possible) const;

 private:
  std::string image;
  bool saved = true;
  std::string thanks;
  std::vector<Word> words;
};

// A content problem with a message for the person who wrote the file,
// e.g. `words.json: prisoner 2: missing key "thanks"`.
class ContentError : public std::runtime_error {
 public:
  explicit ContentError(const std::string& message) : std::runtime_error(message) {}
};

// A value from the content in double quotes on one printable line, for messages: control
// characters written as escapes (printableName), and the quote and backslash too; values past
// 40 bytes cut at a whole UTF-8 character.
std::string quotedValue(const std::string& s);

// A file name as it may be printed to a terminal: control characters (C0, DEL and C1) written
// as JSON escapes ("\n", "\u001B"), bytes that are no UTF-8 as "\xFF", a backslash doubled;
// everything else as it is.
std::string printableName(const std::string& s);

// Thrown by Prisoner::getRandomWord when none of the prisoner's words is available.
class NoAvailableWordException {};

// Runs Prisoner::load on "words.json" in the working folder, then checkContent; turns every
// failure into a ContentError naming the file and the line, or the record and key, or what the
// file is when it is no regular file ("words.json: is a named pipe, not a regular file").
void loadContent(std::vector<Prisoner>& prisoners, std::vector<Boss>& bosses);

// Throws ContentError when the content breaks what the scenes assume: a first boss with
// frames, a pattern of valid frame indexes, and a delay for every step. A delay of 0 or less is
// no fault: the scene plays it as its shortest step.
void checkContent(const std::vector<Boss>& bosses);

#endif
