// Word packs as zip files: checked before anything is kept or written (no path out of the pack,
// no links, bounded sizes and count, words.json at the root), and made from a pack folder.
#ifndef SERVER_PACKZIP_H
#define SERVER_PACKZIP_H

#include <map>
#include <string>
#include <vector>

// The files of a checked pack, by their path inside it, and the words of its words.json.
struct PackFiles {
  std::map<std::string, std::string> files;
  std::vector<std::string> words;
};

// Reads a zip holding a pack folder (words.json at its root, or inside one top folder).
// False with why when it is not a zip, breaks a limit, names a path outside the pack or a link,
// or has no readable words.json.
bool readPack(const std::string& zip, PackFiles& pack, std::string& why);
// The pack as a zip with words.json at its root; empty when a file of it cannot be named in a zip.
std::string writePack(const PackFiles& pack);
// The files of a pack folder (made by the pack tool), as read by readPack from a zip of it.
bool readPackFolder(const std::string& folder, PackFiles& pack, std::string& why);
// Writes the pack's files into folder, which must not exist yet.
bool extractPack(const PackFiles& pack, const std::string& folder, std::string& why);

#endif
