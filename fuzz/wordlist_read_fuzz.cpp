// Any bytes as a word-list file: readWordList must keep exactly the word lines.
#include "contentlimits.h"
#include "fuzz_support.h"
#include "wordlist.h"

#include <set>
#include <string>

namespace {

// The file's lines split at LF, after one UTF-8 byte order mark at the very start; a CR is
// dropped only before a LF; empty and "#" lines are not words. A file of more lines, or of a
// longer line, than a list may have gives none.
std::set<std::string> wordLines(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> words;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int lines = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (++lines > maxWordListLines || line.size() > maxWordListLineBytes) return {};
    if (!line.empty() && line[0] != '#') words.insert(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

std::string shown(const std::set<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    text += "[";
    for (unsigned char c : w)
      text += (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    text += "]";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeScratchFile("list.txt", data, size);
  std::set<std::string> words = {"#kept"};  // words already there stay
  readWordList(std::string(scratchFolder()) + "/list.txt", words);
  std::set<std::string> expected = wordLines(data, size);
  expected.insert("#kept");
  if (words != expected) finding("read " + shown(words) + ", expected " + shown(expected));
  return 0;
}
