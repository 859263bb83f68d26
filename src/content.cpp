/*
 * Turns the bytes of the content file into Prisoner and Boss records, and failures on the way into
 * ContentError messages that name the place. loadContent reads the bytes once, checks their
 * nesting, lets parseContent build a property tree and fill the lists, and ends with checkContent.
 * When parsing stops halfway, the partly filled lists show how far it came: describeMissingKey and
 * badNumberKey compute record and entry numbers from their sizes. This works only if both lists
 * start empty and values are appended in the order they are read. The escaping helpers keep text
 * from the content printable inside messages.
 */
#include "content.h"

#include "contentfile.h"
#include "contentlimits.h"

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <sstream>

namespace pt = boost::property_tree;

Word::Word(const std::string& w, const std::string& s, const std::string& r) : word(w), sound(s), repeat(r) {}

BossWord::BossWord(const std::string& w) : word(w) {}

// The content file's bytes; only a regular file is read, so a pipe or a device cannot hold the game.
static std::string readContentFile() {
  std::string json, why;
  if (!readRegularFile(contentFileName, maxContentBytes, json, why))
    throw ContentError(std::string(contentFileName) + ": " + why);
  return json;
}

// Boost's own JSON reader, run on the bytes in memory: read_json takes only a stream, whose
// character-by-character reads made up much of the start in the browser.
static void readTree(const std::string& json, pt::ptree& tree) {
  namespace jd = pt::json_parser::detail;
  // These names live in Boost's internal detail namespace, not in its public interface, so a Boost
  // upgrade may require changes here.
  jd::standard_callbacks<pt::ptree> callbacks;
  jd::encoding<char> encoding;
  jd::read_json_internal(json.data(), json.data() + json.size(), encoding, callbacks, std::string());
  // Swapping takes over the finished tree without copying it.
  tree.swap(callbacks.output());
}

static void parseContent(const std::string& json, std::vector<Prisoner>& list, std::vector<Boss>& boss) {
  pt::ptree tree;
  readTree(json, tree);
  int i = 0;
  for (const pt::ptree::value_type& child : tree.get_child("prisoner")) {
    // The empty record is added before it is filled, so when load throws, the list's size is the
    // number of the failing record, counted from 1. The index i fits only if the list was empty at
    // the start.
    list.push_back(Prisoner());
    list[i].load(child.second);
    ++i;
  }
  i = 0;
  // Bosses are read after the last prisoner, so a list of bosses that is not empty tells
  // describeMissingKey that the failure lies in a boss.
  for (const pt::ptree::value_type& child : tree.get_child("boss")) {
    boss.push_back(Boss());
    boss[i].load(child.second);
    ++i;
  }
}

void Prisoner::load(std::vector<Prisoner>& list, std::vector<Boss>& boss) {
  parseContent(readContentFile(), list, boss);
}

void Prisoner::load(const pt::ptree& subtree) {
  image = subtree.get<std::string>("image");
  thanks = subtree.get<std::string>("thanks");
  // Optional: a missing or unreadable flag keeps the default.
  saved = subtree.get_optional<bool>("saved").value_or(saved);
  for (const pt::ptree::value_type& element : subtree.get_child("words")) {
    const pt::ptree& wordtree = element.second;
    // All three keys are read before the word is stored, so after a missing key wordCount() + 1 is
    // the number of the failing word.
    const std::string w = wordtree.get<std::string>("word");
    const std::string s = wordtree.get<std::string>("sound");
    const std::string r = wordtree.get<std::string>("repeat");
    words.push_back(Word(w, s, r));
  }
}

// The order of reading matters to the error messages: badNumberKey takes a stored delay as proof
// that the whole pattern was converted. Only "pattern" and "delay" are converted to numbers with a
// throwing call, so a bad-data error comes from one of them.
void Boss::load(const pt::ptree& subtree) {
  introSound = subtree.get<std::string>("intro");
  finalSound = subtree.get<std::string>("final");
  for (const pt::ptree::value_type& element : subtree.get_child("image")) image.push_back(element.second.data());
  for (const pt::ptree::value_type& element : subtree.get_child("pattern"))
    pattern.push_back(element.second.get_value<int>());
  for (const pt::ptree::value_type& element : subtree.get_child("delay"))
    delay.push_back(element.second.get_value<int>());
  for (const pt::ptree::value_type& element : subtree.get_child("words"))
    words.push_back(BossWord(element.second.get<std::string>("word")));
}

SDL_Surface* Prisoner::loadImage() const { return decodePicture(image); }

bool Prisoner::isSaved() const { return saved; }
const std::string& Prisoner::getImage() const { return image; }
const std::string& Prisoner::getThanks() const { return thanks; }
const Word& Prisoner::getWord(int i) const { return words[i]; }
int Prisoner::wordCount() const { return static_cast<int>(words.size()); }

// --- error reporting -------------------------------------------------------------

static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Length of the valid UTF-8 character at s[i], 0 when the bytes there are none.
static size_t utf8Length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xC3 & 0xE0 is 0xC0, so 0xC3 0xA9 is a
  // character of 2 bytes. A continuation byte in first place fits no pattern and gives 0.
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // 0xC0 and 0xC1 could only start an overlong form of a one-byte character, so they are refused,
  // as is a character cut off by the end of the string.
  if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// s[from, to) with control characters escaped; quotes as well when quoting.
static std::string escaped(const std::string& s, size_t from, size_t to, bool quoting) {
  std::string out;
  // The position to must lie on a character boundary: utf8Length looks as far as the end of s, so
  // a character begun before to is copied whole.
  for (size_t i = from; i < to;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8Length(s, i);
    char code[8];
    if (n == 0) {
      // Only this one byte is consumed, so a valid character right after it is still recognised.
      snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
      ++i;
      continue;
    }
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;  // U+0080 to U+009F
    if (c == '\\' || (quoting && c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || c1) {
      snprintf(code, sizeof code, "\\u%04X", c1 ? static_cast<unsigned char>(s[i + 1]) : c);
      out += code;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

std::string quotedValue(const std::string& s) {
  const size_t maxShown = 40;
  size_t shown = s.size();
  if (shown > maxShown) {
    // Steps back while the first byte to be left out is a continuation byte. If a two-byte
    // character starts at index 39, s[40] continues it, so shown drops to 39 and the character is
    // left out whole.
    shown = maxShown;
    while (shown > 0 && (static_cast<unsigned char>(s[shown]) & 0xC0) == 0x80) --shown;  // whole UTF-8 characters
  }
  // The dots stand outside the closing quote, so they cannot be mistaken for part of the value.
  return "\"" + escaped(s, 0, shown, true) + (shown < s.size() ? "\"..." : "\"");
}

std::string printableName(const std::string& s) { return escaped(s, 0, s.size(), false); }

// The reader recurses per nesting level; refuse absurd depths before it can exhaust the stack.
static void checkNesting(const std::string& json) {
  const int maxDepth = 512;
  int depth = 0, line = 1;
  // Brackets inside strings do not count as nesting, and a quote after a backslash does not end
  // the string. The flag escaped hides the function of that name within this body.
  bool inString = false, escaped = false;
  for (const char c : json) {
    if (c == '\n') ++line;
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Level 512 is still accepted; the next opening bracket throws, with the line counted so
      // far.
      if (++depth > maxDepth)
        throw ContentError(std::string(contentFileName) + ":" + std::to_string(line) + ": nested more than " +
                           std::to_string(maxDepth) + " levels deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Which "pattern" or "delay" entry of boss n failed: parse the text again, which has just parsed.
static std::string badNumberKey(const std::string& json, int n, const Boss& boss) {
  // Entries are stored one by one, so the failing one follows the last stored: with two delays
  // stored it is entry 3.
  if (!boss.delay.empty()) return "\"delay\" entry " + std::to_string(boss.delay.size() + 1);
  pt::ptree tree;
  readTree(json, tree);
  int i = 0;
  for (const pt::ptree::value_type& child : tree.get_child("boss")) {
    if (++i < n) continue;
    // With no delay stored, the failure is either in the pattern or in the first delay. Fewer
    // stored steps than the text holds means the pattern stopped early; equal numbers leave the
    // first delay.
    if (boss.pattern.size() < child.second.get_child("pattern").size())
      return "\"pattern\" entry " + std::to_string(boss.pattern.size() + 1);
    break;
  }
  return "\"delay\" entry 1";
}

static std::string describeMissingKey(const std::string& key, const std::vector<Prisoner>& prisoners,
                                      const std::vector<Boss>& bosses) {
  std::string where;
  if (key == "prisoner" || key == "boss") {
    where = "";
  } else if (!bosses.empty()) {
    where = "boss " + std::to_string(bosses.size());
    if (key == "word") where += ", word " + std::to_string(bosses.back().words.size() + 1);
    where += ": ";
  } else if (!prisoners.empty()) {
    where = "prisoner " + std::to_string(prisoners.size());
    // Only the keys inside a word get a word number. If the second prisoner has three words stored
    // and the next lacks its sound, the text is: prisoner 2, word 4: missing key "sound".
    if (key == "word" || key == "sound" || key == "repeat")
      where += ", word " + std::to_string(prisoners.back().wordCount() + 1);
    where += ": ";
  }
  return where + "missing key " + quoted(key);
}

void loadContent(std::vector<Prisoner>& prisoners, std::vector<Boss>& bosses) {
  const std::string file = contentFileName;
  const std::string json = readContentFile();
  try {
    // Must run before the parser, whose recursion it limits. The ContentError it throws matches
    // none of the handlers below and leaves unchanged.
    checkNesting(json);
    parseContent(json, prisoners, bosses);
  } catch (const pt::json_parser_error& e) {
    // A line of 0 means the reader has no position to give, so the number is left out.
    const std::string line = e.line() > 0 ? ":" + std::to_string(e.line()) : "";
    throw ContentError(file + line + ": " + e.message());
  } catch (const pt::ptree_bad_path& e) {
    throw ContentError(file + ": " + describeMissingKey(e.path<pt::ptree::path_type>().dump(), prisoners, bosses));
  } catch (const pt::ptree_bad_data& e) {
    const int n = static_cast<int>(bosses.size());
    std::string key = "a number";
    try {
      if (n > 0) key = badNumberKey(json, n, bosses.back());
    } catch (const pt::ptree_error&) {
      // not expected of a text that parsed once; the generic wording still says what is wrong
    }
    throw ContentError(file + ": boss " + std::to_string(n) + ": " + key +
                       " is not a whole number: " + quotedValue(e.data<std::string>()));
  }
  // Runs only after a complete parse; its own ContentErrors already carry the file name and go
  // straight to the caller.
  checkContent(bosses);
}

void checkContent(const std::vector<Boss>& bosses) {
  const std::string file = contentFileName;
  if (bosses.empty()) throw ContentError(file + ": no boss: \"boss\" needs at least one entry");
  const Boss& b = bosses[0];
  const std::string where = file + ": boss 1: ";
  // Has to come before the pattern loop, whose message prints size() - 1: for an empty list that
  // unsigned value would wrap to a huge number.
  if (b.image.empty()) throw ContentError(where + "\"image\" is empty");
  if (b.pattern.empty()) throw ContentError(where + "\"pattern\" is empty");
  for (size_t k = 0; k < b.pattern.size(); ++k) {
    // Steps are indexes from 0. With three pictures 0 to 2 are valid, so a fourth step of 3 is
    // told as entry 4 is 3, but "image" has 3 pictures (0 to 2).
    if (b.pattern[k] < 0 || b.pattern[k] >= static_cast<int>(b.image.size())) {
      std::ostringstream msg;
      msg << where << "\"pattern\" entry " << k + 1 << " is " << b.pattern[k] << ", but \"image\" has "
          << b.image.size() << (b.image.size() == 1 ? " picture" : " pictures") << " (0 to " << b.image.size() - 1
          << ")";
      throw ContentError(msg.str());
    }
  }
  // Each step needs its own delay; more delays than steps are accepted.
  if (b.delay.size() < b.pattern.size())
    throw ContentError(where + "\"delay\" has " + std::to_string(b.delay.size()) +
                       (b.delay.size() == 1 ? " entry" : " entries") + ", \"pattern\" has " +
                       std::to_string(b.pattern.size()));
}
