#include "content.h"

#include <SDL_image.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <fstream>
#include <ios>
#include <sstream>

namespace pt = boost::property_tree;

static const char* const contentFile = "words.json";

Word::Word(const std::string& w, const std::string& s, const std::string& r) : word(w), sound(s), repeat(r) {}

BossWord::BossWord(const std::string& w) : word(w) {}

void Prisoner::load(std::vector<Prisoner>& list, std::vector<Boss>& boss) {
  pt::ptree tree;
  pt::read_json(contentFile, tree);
  int i = 0;
  for (const pt::ptree::value_type& child : tree.get_child("prisoner")) {
    list.push_back(Prisoner());
    list[i].load(child.second);
    ++i;
  }
  i = 0;
  for (const pt::ptree::value_type& child : tree.get_child("boss")) {
    boss.push_back(Boss());
    boss[i].load(child.second);
    ++i;
  }
}

void Prisoner::load(pt::ptree subtree) {
  image = subtree.get<std::string>("image");
  thanks = subtree.get<std::string>("thanks");
  try {
    saved = subtree.get<bool>("saved");
  } catch (const pt::ptree_error&) {
    // optional: a missing or unreadable flag keeps the default
  }
  for (const pt::ptree::value_type& element : subtree.get_child("words")) {
    pt::ptree wordtree = element.second;
    const std::string w = wordtree.get<std::string>("word");
    const std::string s = wordtree.get<std::string>("sound");
    const std::string r = wordtree.get<std::string>("repeat");
    words.push_back(Word(w, s, r));
  }
}

void Boss::load(pt::ptree subtree) {
  introSound = subtree.get<std::string>("intro");
  finalSound = subtree.get<std::string>("final");
  for (const pt::ptree::value_type& element : subtree.get_child("image")) image.push_back(element.second.data());
  for (const pt::ptree::value_type& element : subtree.get_child("pattern"))
    pattern.push_back(element.second.get_value<int>());
  for (const pt::ptree::value_type& element : subtree.get_child("delay"))
    delay.push_back(element.second.get_value<int>());
  for (const pt::ptree::value_type& element : subtree.get_child("words")) {
    pt::ptree wordtree = element.second;
    words.push_back(BossWord(wordtree.get<std::string>("word")));
  }
}

SDL_Surface* Prisoner::loadImage() const {
  SDL_RWops* stream = SDL_RWFromFile(image.c_str(), "rb");
  return stream ? IMG_Load_RW(stream, 1) : NULL;
}

bool Prisoner::isSaved() const { return saved; }
const std::string& Prisoner::getImage() const { return image; }
const std::string& Prisoner::getThanks() const { return thanks; }
const Word& Prisoner::getWord(int i) const { return words[i]; }
int Prisoner::wordCount() const { return static_cast<int>(words.size()); }

// --- error reporting -------------------------------------------------------------

static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string quotedValue(const std::string& s) {
  const size_t maxShown = 40;
  size_t shown = s.size();
  if (shown > maxShown) {
    shown = maxShown;
    while (shown > 0 && (static_cast<unsigned char>(s[shown]) & 0xC0) == 0x80) --shown;  // whole UTF-8 characters
  }
  std::string out = "\"";
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      snprintf(code, sizeof code, "\\u%04X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + (shown < s.size() ? "\"..." : "\"");
}

// The reader recurses per nesting level; refuse absurd depths before it can exhaust the stack.
static void checkNesting() {
  std::ifstream in(contentFile, std::ios::binary);
  if (!in) return;  // the reader reports unreadable files itself
  const int maxDepth = 512;
  int depth = 0, line = 1;
  bool inString = false, escaped = false;
  char c;
  while (in.get(c)) {
    if (c == '\n') ++line;
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth)
        throw ContentError(std::string(contentFile) + ":" + std::to_string(line) + ": nested more than " +
                           std::to_string(maxDepth) + " levels deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Which "pattern" or "delay" entry of boss n failed: re-read the file, which has just parsed.
static std::string badNumberKey(int n, const Boss& boss) {
  if (!boss.delay.empty()) return "\"delay\" entry " + std::to_string(boss.delay.size() + 1);
  pt::ptree tree;
  pt::read_json(contentFile, tree);
  int i = 0;
  for (const pt::ptree::value_type& child : tree.get_child("boss")) {
    if (++i < n) continue;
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
    if (key == "word" || key == "sound" || key == "repeat")
      where += ", word " + std::to_string(prisoners.back().wordCount() + 1);
    where += ": ";
  }
  return where + "missing key " + quoted(key);
}

void loadContent(std::vector<Prisoner>& prisoners, std::vector<Boss>& bosses) {
  const std::string file = contentFile;
  try {
    checkNesting();
    Prisoner::load(prisoners, bosses);
  } catch (const pt::json_parser_error& e) {
    const std::string line = e.line() > 0 ? ":" + std::to_string(e.line()) : "";
    throw ContentError(file + line + ": " + e.message());
  } catch (const pt::ptree_bad_path& e) {
    throw ContentError(file + ": " + describeMissingKey(e.path<pt::ptree::path_type>().dump(), prisoners, bosses));
  } catch (const pt::ptree_bad_data& e) {
    const int n = static_cast<int>(bosses.size());
    std::string key = "a number";
    try {
      if (n > 0) key = badNumberKey(n, bosses.back());
    } catch (const pt::ptree_error&) {
      // the file changed under us; the generic wording still says what is wrong
    }
    throw ContentError(file + ": boss " + std::to_string(n) + ": " + key + " is not a whole number: " +
                       quotedValue(e.data<std::string>()));
  } catch (const std::ios_base::failure&) {
    // The standard library throws this when reading breaks off, e.g. on a folder named words.json.
    throw ContentError(file + ": cannot read file");
  }
  checkContent(bosses);
}

void checkContent(const std::vector<Boss>& bosses) {
  const std::string file = contentFile;
  if (bosses.empty()) throw ContentError(file + ": no boss: \"boss\" needs at least one entry");
  const Boss& b = bosses[0];
  const std::string where = file + ": boss 1: ";
  if (b.image.empty()) throw ContentError(where + "\"image\" is empty");
  if (b.pattern.empty()) throw ContentError(where + "\"pattern\" is empty");
  for (size_t k = 0; k < b.pattern.size(); ++k) {
    if (b.pattern[k] < 0 || b.pattern[k] >= static_cast<int>(b.image.size())) {
      std::ostringstream msg;
      msg << where << "\"pattern\" entry " << k + 1 << " is " << b.pattern[k] << ", but \"image\" has "
          << b.image.size() << (b.image.size() == 1 ? " picture" : " pictures") << " (0 to " << b.image.size() - 1
          << ")";
      throw ContentError(msg.str());
    }
  }
  if (b.delay.size() < b.pattern.size())
    throw ContentError(where + "\"delay\" has " + std::to_string(b.delay.size()) +
                       (b.delay.size() == 1 ? " entry" : " entries") + ", \"pattern\" has " +
                       std::to_string(b.pattern.size()));
}
