/*
 * Checks the content of the working folder and writes what it finds, line by line, to a stream.
 * checkContentFolder starts with loadContent; if that throws, its message is the only problem
 * told, because the later checks need complete records. Otherwise it collects picture and sound
 * names in a Files, has checkFiles open and decode them, and then compares prisoner words, boss
 * words, delays and word lists. One Report is handed by reference through these steps, and its
 * count becomes the return value. Decoding goes through SDL_image, libvorbisfile and the mixer, so
 * the mixer must be open before the call.
 */
#include "checker.h"

#include "content.h"
#include "contentfile.h"
#include "contentlimits.h"
#include "media.h"
#include "planning.h"
#include "wordlist.h"

#include <SDL_image.h>
// The callbacks below are ours; the header's own static ones would stand unused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

// "words.json: ", where a problem of the content file is told.
const std::string inContentFile = std::string(contentFileName) + ": ";

// Only exactly 1 takes the singular, so an empty folder of lists reads "0 word lists".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// True for an empty string too, so callers test for an empty word first and give it its own
// message.
bool typeable(const std::string& w) {
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Carries the output and the problem count through the checks. It keeps only a reference to the
// stream, which must therefore outlive it.
class Report {
 public:
  explicit Report(std::ostream& o) : out(o) {}
  void problem(const std::string& line) {
    out << line << "\n";
    ++count;
  }
  // Content that plays, but maybe not as its author meant; not counted as a problem.
  void warning(const std::string& line) { out << line << "\n"; }
  int count = 0;

 private:
  std::ostream& out;
};

// Each file once, with the first use that names it.
struct Files {
  // The vectors keep the order of first use, which is the order of the report; the set only
  // answers whether a name was met before.
  std::vector<std::pair<std::string, std::string>> pictures, sounds;  // name, used as
  std::set<std::string> seen;
  void picture(const std::string& name, const std::string& use) {
    // The prefix keeps the two kinds apart in one set: a name used as both picture and sound is
    // stored as "p" + name and "s" + name, and is checked once as each.
    if (seen.insert("p" + name).second) pictures.push_back(std::make_pair(name, use));
  }
  void sound(const std::string& name, const std::string& use) {
    if (seen.insert("s" + name).second) sounds.push_back(std::make_pair(name, use));
  }
};

// What is wrong with a picture, for "name: ... (use)": "" when it decodes within the limits.
std::string pictureProblem(const std::string& name, const std::string& use) {
  long w = 0, h = 0;
  // A PNG tells its size in its header, so one that is too large is refused here before memory is
  // spent on decoding it. For other formats pngSize returns false and the size is tested after
  // decoding.
  if (pngSize(name, w, h) && !pictureFits(w, h)) return "is " + pictureTooLarge(w, h) + " (" + use + ")";
  SDL_Surface* picture = IMG_Load_RW(openRegularFile(name), 1);
  if (picture == NULL) return "cannot be decoded as a picture (" + use + "): " + IMG_GetError();
  // The size is copied out first because the surface's fields are gone once it is freed.
  w = picture->w;
  h = picture->h;
  SDL_FreeSurface(picture);
  return pictureFits(w, h) ? "" : "is " + pictureTooLarge(w, h) + " (" + use + ")";
}

std::string lasting(double seconds) {
  char text[40];
  // Short lengths keep a decimal so that one just over a limit is visible; 5400 seconds reads "90
  // minutes".
  if (seconds < 120) snprintf(text, sizeof text, "%.1f seconds", seconds);
  else snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
  return text;
}

// libvorbisfile reading through an SDL stream.
size_t readStream(void* to, size_t size, size_t count, void* stream) {
  // Takes its arguments in fread's order, while SDL wants the stream first. The result is a count
  // of items, not of bytes.
  return SDL_RWread(static_cast<SDL_RWops*>(stream), to, static_cast<int>(size), static_cast<int>(count));
}
// SDL 1.2's streams seek by int: a place beyond it fails rather than landing elsewhere.
int seekStream(void* stream, ogg_int64_t offset, int whence) {
  if (offset > INT_MAX || offset < INT_MIN) return -1;
  // SDL returns the new position, but libvorbisfile expects 0 for success, so any position from 0
  // up is mapped to 0.
  return SDL_RWseek(static_cast<SDL_RWops*>(stream), static_cast<int>(offset), whence) < 0 ? -1 : 0;
}
long tellStream(void* stream) { return SDL_RWtell(static_cast<SDL_RWops*>(stream)); }
int closeStream(void* stream) { return SDL_RWclose(static_cast<SDL_RWops*>(stream)); }

// An Ogg Vorbis file's length from its headers and last page, without decoding it: decoded whole,
// a recording of hours would take a gigabyte. False when the file is no Ogg Vorbis stream.
bool vorbisSeconds(const std::string& name, double& seconds) {
  SDL_RWops* stream = openRegularFile(name);
  if (stream == NULL) return false;
  // The fields are filled by position: read, seek, close, tell. Swapping two entries would hand
  // libvorbisfile the wrong function.
  const ov_callbacks callbacks = {readStream, seekStream, closeStream, tellStream};
  OggVorbis_File vorbis;
  // When opening fails, libvorbisfile leaves the stream to the caller, so it is closed here; after
  // success ov_clear closes it through closeStream. Closing in both places would free it twice.
  if (ov_open_callbacks(stream, &vorbis, NULL, 0, callbacks) != 0) {
    SDL_RWclose(stream);
    return false;
  }
  // The -1 asks for the total over all logical streams in the file. An error comes back as a
  // negative number, which the return below turns into false.
  seconds = ov_time_total(&vorbis, -1);
  ov_clear(&vorbis);  // closes the stream
  return seconds >= 0;
}

// A sound's length: measured for Ogg Vorbis, decoded whole for the formats that cannot be.
// False (with the mixer's reason) when it cannot be decoded.
bool soundSeconds(const std::string& name, double& seconds) {
  // A false here only means the length could not be measured this way, so the file still gets its
  // chance with the mixer.
  if (vorbisSeconds(name, seconds)) return true;
  Mix_Chunk* chunk = loadSound(name);
  if (chunk == NULL) return false;
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  seconds = 0;
  // The mixer converts a chunk to its output format, so the length is bytes divided by bytes per
  // second. The low byte of format is the sample size in bits: at 22050 Hz, stereo, 16 bits, a
  // second takes 22050 * 2 * 2 = 88200 bytes, and 882000 bytes last 10 seconds. The tests before
  // it keep the divisor from being 0.
  if (Mix_QuerySpec(&frequency, &format, &channels) && frequency > 0 && channels > 0)
    seconds = chunk->alen / (static_cast<double>(frequency) * channels * ((format & 0xFF) / 8));
  Mix_FreeChunk(chunk);
  return true;
}

std::string soundProblem(const std::string& name, const std::string& use) {
  double seconds = 0;
  if (!soundSeconds(name, seconds)) return "cannot be decoded as a sound (" + use + "): " + Mix_GetError();
  // A recording of exactly the maximum length is still accepted.
  if (seconds <= maxRecordingSeconds) return "";
  return "lasts " + lasting(seconds) + "; a recording may last at most " + std::to_string(maxRecordingSeconds) +
         " seconds (" + use + ")";
}

// A missing file, one that is no regular file, one that cannot be opened, then problem's own words.
void checkFiles(const std::vector<std::pair<std::string, std::string>>& files,
                std::string (*problem)(const std::string&, const std::string&), Report& report) {
  for (const auto& f : files) {
    // The escaped name is for printing only; files are opened by the raw name, since escaping
    // would change a name with a backslash or control character.
    const std::string name = printableName(f.first), what = whatIsAt(f.first);
    std::string found;
    if (what == "missing") {
      found = "missing (" + f.second + ")";
    } else if (!what.empty()) {
      found = "is " + what + ", not a regular file (" + f.second + ")";
    } else if (SDL_RWops* stream = openRegularFile(f.first)) {
      // This stream only proves that the file opens, which separates an open failure from a
      // decoding failure. problem opens the file again by name.
      SDL_RWclose(stream);
      found = problem(f.first, f.second);
    } else {
      found = "cannot be opened (" + f.second + "): " + SDL_GetError();
    }
    if (!found.empty()) report.problem(name + ": " + found);
  }
}

void checkPrisonerWords(const std::vector<Prisoner>& prisoners, Report& report) {
  // Keeps the first prisoner for each text: if prisoners 1, 3 and 5 share a word, the messages for
  // 3 and 5 both name prisoner 1.
  std::map<std::string, int> owner;  // word text -> first prisoner (from 1) that has it
  for (size_t i = 0; i < prisoners.size(); ++i) {
    const Prisoner& p = prisoners[i];
    const std::string who = "prisoner " + std::to_string(i + 1);
    if (p.wordCount() == 0) report.problem(inContentFile + who + " has no words, so it is never planned");
    std::set<std::string> own;
    for (int k = 0; k < p.wordCount(); ++k) {
      const std::string& w = p.getWord(k).word;
      const std::string where = inContentFile + who + ", word " + std::to_string(k + 1) + ": ";
      if (w.empty()) report.problem(where + "the word is empty, so the scene ends before anything is typed");
      else if (!typeable(w))
        report.problem(where + quotedValue(w) + " can never be typed: only the letters a to z can");
      // A word repeated within one prisoner stops here, or the lookup below would report the
      // prisoner as sharing the word with itself. The checks above have already run, so each
      // unusable copy is still told.
      if (!own.insert(w).second) continue;
      auto found = owner.find(w);
      if (found == owner.end()) owner[w] = static_cast<int>(i + 1);
      else
        report.problem(where + quotedValue(w) + " is also a word of prisoner " + std::to_string(found->second) +
                       ": only one of them can ask it in a game");
    }
  }
}

void checkBossWords(const Boss& boss, Report& report) {
  if (boss.words.empty()) report.problem(inContentFile + "boss 1 has no words: only Escape can end its scene");
  for (size_t k = 0; k < boss.words.size(); ++k) {
    const std::string& w = boss.words[k].word;
    const std::string where = inContentFile + "boss 1, word " + std::to_string(k + 1) + ": ";
    if (w.empty()) {
      report.problem(where + "the word is empty and can never match");
      continue;
    }
    // Length is tested only for words made of a to z, so a word gets at most one of these two
    // messages.
    if (!typeable(w)) report.problem(where + quotedValue(w) + " can never be typed: only the letters a to z can");
    else if (w.size() > bossRowLength)
      report.problem(where + quotedValue(w) + " has " + std::to_string(w.size()) + " letters; at most " +
                     std::to_string(bossRowLength) + " can be typed");
    // Looks through the whole list, as the shorter word may stand before or after this one. With
    // "car" and "cart" listed, "cart" is reported: its first three letters equal "car", which
    // matches while the player is still typing.
    for (size_t j = 0; j < boss.words.size(); ++j) {
      const std::string& shorter = boss.words[j].word;
      // An empty word would be a prefix of everything, so it is passed over. Requiring a strictly
      // shorter word keeps two equal words from blocking each other.
      if (j != k && !shorter.empty() && shorter.size() < w.size() && w.compare(0, shorter.size(), shorter) == 0) {
        report.problem(where + quotedValue(w) + " can never be completed: typing " + quotedValue(shorter) + " (word " +
                       std::to_string(j + 1) + ") on the way ends the scene first");
        // One blocking word is enough, so each word is reported here at most once.
        break;
      }
    }
  }
}

// A delay of 0 or less plays as the shortest step; a negative one is most likely a slip.
void checkBossDelays(const Boss& boss, Report& report) {
  // Steps are counted by pattern, so surplus delays are not looked at. A delay of exactly 0 gives
  // no warning.
  for (size_t k = 0; k < boss.pattern.size() && k < boss.delay.size(); ++k)
    if (boss.delay[k] < 0)
      report.warning(inContentFile + "boss 1, delay entry " + std::to_string(k + 1) + " is " +
                     std::to_string(boss.delay[k]) + ": played at once");
}

// Why a word-list line matches no prisoner's word, where the line shows it; empty when it does not.
std::string likelyCause(const std::string& line) {
  std::vector<std::string> causes;
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  // From here on only the part before the trailing blanks is examined, so a blank further in is
  // told as a character outside a to z instead.
  if (end < line.size()) causes.push_back("a blank at the end of the line");
  bool capitals = false;
  std::string other;
  for (size_t i = 0; i < end; ++i) {
    const char c = line[i];
    if (c >= 'A' && c <= 'Z') {
      capitals = true;
    } else if ((c < 'a' || c > 'z') && other.empty()) {
      size_t n = 1;  // the whole UTF-8 character
      while (i + n < end && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
      // Only the first such character is kept. Since other is now filled, the remaining bytes of
      // the same character are passed over as the loop reaches them.
      other = line.substr(i, n);
    }
  }
  if (capitals) causes.push_back("capital letters");
  if (!other.empty()) causes.push_back("the character " + quotedValue(other) + ", which is outside a to z");
  std::string text;
  // For the line "Café " the result is: a blank at the end of the line, capital letters, the
  // character "é", which is outside a to z. A line of plain small letters gives an empty text, and
  // the caller then names no cause.
  for (const std::string& c : causes) text += (text.empty() ? "" : ", ") + c;
  return text;
}

void checkWordLists(const std::vector<Prisoner>& prisoners, const std::vector<std::string>& labels, Report& report) {
  std::set<std::string> known;
  getAllWords(prisoners, known);
  for (const std::string& label : labels) {
    const std::string file = std::string(wordListFolder) + "/" + label + ".txt", path = printableName(file);
    // size() counts bytes, so a label with accented letters reaches the limit sooner than its
    // visible length suggests.
    if (label.size() > longestLabel)
      report.problem(path + ": the label " + quotedValue(label) + " has " + std::to_string(label.size()) +
                     " characters; the menu shows at most " + std::to_string(longestLabel) + " with its pointers");
    std::vector<std::pair<int, std::string>> lines;
    std::string why;
    if (!readWordListFile(file, lines, why)) {
      report.problem(path + ": " + why + ", so choosing it is the same as \"<Clear>\"");
      continue;
    }
    if (lines.empty()) report.problem(path + ": no words: choosing it is the same as \"<Clear>\"");
    for (const auto& line : lines) {
      // The comparison is byte for byte, so a capital letter or a trailing blank is enough to
      // miss; likelyCause then looks for just such differences.
      if (known.count(line.second)) continue;
      const std::string cause = likelyCause(line.second);
      report.problem(path + ":" + std::to_string(line.first) + ": " + quotedValue(line.second) +
                     " is no prisoner's word, so it is never asked" +
                     (cause.empty() ? "" : "; likely cause: " + cause));
    }
  }
}

}  // namespace

int checkContentFolder(std::ostream& out) {
  Report report(out);
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  try {
    loadContent(prisoners, bosses);
  } catch (const ContentError& e) {
    report.problem(e.what());
    return report.count;
  }

  // The order of the calls decides which use is told, as Files keeps the first: a prisoner's
  // picture that is also a shared one is reported as "shared picture".
  Files files;
  for (const char* name : {titlePicture, hideoutPicture, pondervatPictures[0], pondervatPictures[1], pointerPictures[0],
                           pointerPictures[1]})
    files.picture(name, "shared picture");
  files.sound(wrongSound, "wrong-answer sound");
  for (const char* name : storySounds) files.sound(name, "story");
  for (size_t i = 0; i < prisoners.size(); ++i) {
    const Prisoner& p = prisoners[i];
    const std::string who = "prisoner " + std::to_string(i + 1);
    files.picture(p.getImage(), "picture of " + who);
    files.sound(p.getThanks(), "thanks of " + who);
    for (int k = 0; k < p.wordCount(); ++k) {
      const Word& w = p.getWord(k);
      files.sound(w.sound, "sound of " + quotedValue(w.word));
      files.sound(w.repeat, "repeat of " + quotedValue(w.word));
    }
  }
  // The element exists, because loadContent throws when the list of bosses is empty. Only this
  // first boss is checked.
  const Boss& boss = bosses[0];
  // Frames are numbered from 0 to match the indexes in "pattern", while prisoners, words and
  // entries are numbered from 1.
  for (size_t k = 0; k < boss.image.size(); ++k)
    files.picture(boss.image[k], "frame " + std::to_string(k) + " of boss 1");
  files.sound(boss.introSound, "intro of boss 1");
  files.sound(boss.finalSound, "final of boss 1");
  checkFiles(files.pictures, pictureProblem, report);
  checkFiles(files.sounds, soundProblem, report);

  checkPrisonerWords(prisoners, report);
  checkBossWords(boss, report);
  checkBossDelays(boss, report);
  const std::vector<std::string> labels = listWordLists(wordListFolder);
  checkWordLists(prisoners, labels, report);

  // Warnings do not raise the count, so this summary can follow a warning about a delay.
  if (report.count == 0) {
    int words = 0;
    for (const Prisoner& p : prisoners) words += p.wordCount();
    out << plural(prisoners.size(), "prisoner", "prisoners") << ", " << plural(words, "word", "words") << ", "
        << plural(bosses.size(), "boss", "bosses") << ", " << plural(labels.size(), "word list", "word lists")
        << ": no problems\n";
  }
  return report.count;
}
