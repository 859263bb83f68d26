// Bytes describe a "wordlist" path and the entries of a folder; listWordLists must name
// exactly the regular ".txt" files, each label leading back to its file.
//
// Input: one byte for what "wordlist" is, then entries of {kind byte, name length byte, name}.
#include "fuzz_support.h"
#include "wordlist.h"

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

enum Kind { regularFile, folder, linkToFile, danglingLink, linkToFolder, fifo, selfLink, kindCount };

std::string shown(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& l : labels) text += "[" + l + "]";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path top(scratchFolder());
  boost::system::error_code ec;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) fs::remove_all(it->path(), ec);

  const fs::path outside = top / "outside.txt";  // a link target that is not in the listed folder
  const fs::path real = top / "real";
  fs::create_directory(real);
  FILE* f = fopen(outside.c_str(), "w");
  if (f == NULL) finding("cannot write " + outside.string());
  fputs("cat\n", f);
  fclose(f);

  size_t pos = 0;
  const int what = size > 0 ? data[pos++] % 4 : 0;
  // 0: the folder itself, 1: a file where the folder belongs, 2: nothing there, 3: a link to the folder.
  const fs::path listed = what == 0 ? real : top / "wordlist";
  if (what == 1) fs::copy_file(outside, listed);
  if (what == 3) fs::create_symlink(real, listed);
  const bool hasFolder = what == 0 || what == 3;

  std::vector<std::string> expected;
  while (hasFolder && pos + 2 <= size) {
    const int kind = data[pos] % kindCount;
    const size_t length = std::min<size_t>(data[pos + 1] % 64 + 1, size - pos - 2);
    std::string name(reinterpret_cast<const char*>(data + pos + 2), length);
    pos += 2 + length;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") continue;
    const fs::path entry = real / name;
    if (fs::symlink_status(entry, ec).type() != fs::file_not_found) continue;  // names repeat
    switch (kind) {
      case regularFile: fs::copy_file(outside, entry); break;
      case folder: fs::create_directory(entry); break;
      case linkToFile: fs::create_symlink(outside, entry); break;
      case danglingLink: fs::create_symlink(top / "nothing-here", entry); break;
      case linkToFolder: fs::create_symlink(top, entry); break;
      case fifo:
        if (mkfifo(entry.c_str(), 0600) != 0) finding("mkfifo failed");
        break;
      case selfLink: fs::create_symlink(entry, entry); break;
    }
    const bool isFile = kind == regularFile || kind == linkToFile;
    const std::string suffix = ".txt";
    if (isFile && name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      expected.push_back(name.substr(0, name.size() - suffix.size()));
  }

  std::vector<std::string> labels = listWordLists(listed.string());
  std::sort(labels.begin(), labels.end());
  std::sort(expected.begin(), expected.end());
  if (labels != expected) finding("listed " + shown(labels) + ", expected " + shown(expected));
  // The title screen opens "wordlist/<label>.txt" for the label chosen.
  for (const std::string& label : labels)
    if (!fs::is_regular_file(listed / (label + ".txt"), ec)) finding("label [" + label + "] leads to no file");
  return 0;
}
