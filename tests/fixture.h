// Temporary content folders for tests: files, tiny pictures and short sounds.
#ifndef FIXTURE_H
#define FIXTURE_H

#include <SDL.h>

#include <string>
#include <vector>

// Makes the folder the test program's TempDirs go in and names it in the environment, unless the
// environment names one already: a death test's child, which runs the test again and ends without
// running destructors, puts its folders in its parent's. True when this process made it.
bool makeTempRoot();
// Removes that folder with everything in it (what ended children left too).
void removeTempRoot();

// A fresh folder in the test program's folder (see makeTempRoot; else the system's temp folder),
// removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // Writes text to name (folders created as needed).
  void write(const std::string& name, const std::string& text) const;
  // A w by h picture of one color; BMP data, which the picture loader reads whatever the name.
  void picture(const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) const;
  // A silent 16-bit mono WAV of the given length, which the sound loader reads whatever the name.
  void sound(const std::string& name, int milliseconds) const;

 private:
  std::string dir;
};

// The whole of a file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// Enters a folder for the life of the object and returns to the previous one after.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string previous;
};

// A words.json text: prisoner i (from 0) has the words given, files "p<i>.png" and
// "t<i>.ogg", word files "<word>.ogg" and "<word>-again.ogg"; one boss with the words given,
// two frames "b0.png", "b1.png", pattern 0 1 and the delays given.
std::string contentJson(const std::vector<std::vector<std::string>>& prisonerWords,
                        const std::vector<std::string>& bossWords, int delay0 = 400, int delay1 = 400);

// Builds a small playable folder: the shared pictures, menu pointers, title, prisoner and
// boss pictures and words.json from contentJson. Sounds are left out (they would make the
// scenes wait), except those named in sounds, which last soundMs.
void playableFolder(const TempDir& dir, const std::vector<std::vector<std::string>>& prisonerWords,
                    const std::vector<std::string>& bossWords, const std::vector<std::string>& sounds = {},
                    int soundMs = 100);

#endif
