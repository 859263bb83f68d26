#include "wordlist.h"

#include <boost/filesystem.hpp>
#include <fstream>

namespace fs = boost::filesystem;

std::vector<std::string> listWordLists(const std::string& dir) {
  std::vector<std::string> labels;
  boost::system::error_code ec;
  const fs::path folder(dir);
  if (!fs::exists(folder, ec) || !fs::is_directory(folder, ec)) return labels;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code statusError;
    const fs::file_status status = it->status(statusError);
    if (statusError || !fs::is_regular_file(status)) continue;
    const fs::path& path = it->path();
    if (path.extension() == ".txt") labels.push_back(path.stem().string());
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
