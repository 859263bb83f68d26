#include "wordlist.h"

#include <filesystem>
#include <fstream>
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

std::vector<std::pair<int, std::string>> readWordListLines(const std::string& path) {
  std::vector<std::pair<int, std::string>> words;
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Editors such as Notepad start a UTF-8 file with a byte order mark; it is no part of the word.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // A CR belongs to the line ending only when a line feed follows it.
    if (!in.eof() && !line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
    if (line.empty() || line[0] == '#') continue;
    words.push_back(std::make_pair(number, line));
  }
  return words;
}

void readWordList(const std::string& path, std::set<std::string>& words) {
  for (auto& numbered : readWordListLines(path)) words.insert(std::move(numbered.second));
}
