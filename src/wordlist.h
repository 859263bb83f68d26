// Word-list files: "wordlist/<label>.txt", one word per line.
#ifndef WORDLIST_H
#define WORDLIST_H

#include <set>
#include <string>
#include <utility>
#include <vector>

// Labels of the regular files in dir whose extension is exactly ".txt", in listing order.
// Entries whose status cannot be read are skipped; a folder that is missing or cannot be
// listed gives no labels. Never throws.
std::vector<std::string> listWordLists(const std::string& dir);

// The word lines of the file with their line numbers (from 1), in file order, duplicates
// included; the same rules as readWordList. False, with no lines and why ("has more than 5000
// lines, ..."), when the file is refused: unreadable, no regular file, more lines than
// maxWordListLines or a line of more bytes than maxWordListLineBytes.
bool readWordListFile(const std::string& path, std::vector<std::pair<int, std::string>>& lines, std::string& why);

// readWordListFile's lines; none when the file is refused.
std::vector<std::pair<int, std::string>> readWordListLines(const std::string& path);

// Inserts every word line of the file into words: a UTF-8 byte order mark at the start of the
// file skipped, LF or CR LF endings, lines starting with "#" and empty lines skipped, everything
// else kept as it is. A refused file (readWordListFile) adds nothing.
void readWordList(const std::string& path, std::set<std::string>& words);

#endif
