#include "wordlist.h"

#include "contentfile.h"
#include "contentlimits.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> listWordLists(const std::string& dir) {
  std::vector<std::string> labels;
  std::error_code ec;
  const fs::path folder(dir);
  if (!fs::is_directory(folder, ec)) return labels;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code statusError;
    const fs::file_status status = it->status(statusError);
    if (statusError || !fs::is_regular_file(status)) continue;
    // The label is the name without a final ".txt", so ".txt" is the list "" and "..txt" the list ".";
    // path::stem() would treat a leading dot as part of the name.
    const std::string name = it->path().filename().string();
    const std::string ending = ".txt";
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      labels.push_back(name.substr(0, name.size() - ending.size()));
  }
  // A listing that broke off part way is no listing at all.
  if (ec) labels.clear();
  return labels;
}

bool readWordListFile(const std::string& path, std::vector<std::pair<int, std::string>>& lines, std::string& why) {
  lines.clear();
  // The most a list within the limits can hold: a byte order mark, and every line at its longest with CR LF.
  const size_t most = 3 + static_cast<size_t>(maxWordListLines) * (maxWordListLineBytes + 2);
  const std::string limits = "a word list may have at most " + std::to_string(maxWordListLines) + " lines of at most " +
                             std::to_string(maxWordListLineBytes) + " bytes";
  std::string text;
  if (!readRegularFile(path, most, text, why)) {
    if (why.compare(0, 15, "is larger than ") == 0) why = "is too large: " + limits;
    return false;
  }
  size_t start = 0;
  // Editors such as Notepad start a UTF-8 file with a byte order mark; it is no part of the word.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    // A CR belongs to the line ending only when a line feed follows it.
    const size_t length = end - start - (ended && end > start && text[end - 1] == '\r' ? 1 : 0);
    if (number > maxWordListLines || length > maxWordListLineBytes) {
      lines.clear();
      why = (number > maxWordListLines
                 ? "has more than " + std::to_string(maxWordListLines) + " lines"
                 : "line " + std::to_string(number) + " has " + std::to_string(length) + " bytes") +
            "; " + limits;
      return false;
    }
    if (length > 0 && text[start] != '#') lines.push_back(std::make_pair(number, text.substr(start, length)));
    start = end + 1;
  }
  return true;
}

std::vector<std::pair<int, std::string>> readWordListLines(const std::string& path) {
  std::vector<std::pair<int, std::string>> lines;
  std::string why;
  readWordListFile(path, lines, why);
  return lines;
}

void readWordList(const std::string& path, std::set<std::string>& words) {
  for (auto& numbered : readWordListLines(path)) words.insert(std::move(numbered.second));
}
