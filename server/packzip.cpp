/*
 * Converts a pack between zip bytes, a folder on disk and a PackFiles in memory. Both readers
 * first collect a map from relative path to contents, then pass it to settle, which drops a single
 * top folder and takes the word list from the JSON. While a zip is unpacked its names, file kinds
 * and sizes are checked, and the first objection ends the reading. Functions returning bool put
 * the reason in why when they return false, and a PackFiles may then be partly filled; writePack
 * reports failure by an empty string.
 */
#include "packzip.h"

#include "contentlimits.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A path that stays inside the pack: relative, no "..", no empty or "." parts, no backslash.
bool safePath(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return false;
  // Whole parts are compared, so "a..b" passes while "a/../b" and "a//b" are refused.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // A trailing slash (a folder entry) leaves one empty part at the end.
    if (part == ".." || part == "." || (part.empty() && end != name.size())) return false;
    start = end + 1;
  }
  return true;
}

// Well-formed UTF-8: a pack's files are named from its words.json, which is UTF-8, and a name
// in another encoding would come back converted from a zip written again.
bool isUtf8(const std::string& s) {
  // Each turn decodes one character. The top bits of its first byte give the length n; 0 means a
  // byte that cannot start a character.
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // This must come before the inner loop, which reads up to s[i + n - 1].
    if (n == 0 || i + n > s.size()) return false;
    // The shift leaves the first byte's own data bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    unsigned long code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Indexed by length, the smallest code that needs that many bytes. C0 AF decodes to 0x2F, a
    // slash, which is below 0x80 and so refused: a character has one accepted spelling. Surrogates
    // and codes above 0x10FFFF are refused too.
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool wordsOf(const std::string& json, std::vector<std::string>& words, std::string& why) {
  // The false makes a syntax error give a discarded value instead of an exception.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("prisoner") || !j["prisoner"].is_array()) {
    why = std::string(contentFileName) + " is not a pack's " + contentFileName + " (no list of prisoners)";
    return false;
  }
  for (const auto& p : j["prisoner"]) {
    // An entry of the wrong shape is passed over; the pack fails only when no word is found at
    // all. Words keep their order and repeats.
    if (!p.is_object() || !p.contains("words") || !p["words"].is_array()) continue;
    for (const auto& w : p["words"])
      if (w.is_object() && w.contains("word") && w["word"].is_string()) words.push_back(w["word"].get<std::string>());
  }
  if (words.empty()) {
    why = std::string(contentFileName) + " names no words";
    return false;
  }
  return true;
}

// Moves the files under one top folder up to the root, when words.json is only there.
bool settle(std::map<std::string, std::string>& all, PackFiles& pack, std::string& why) {
  std::string prefix;
  if (!all.count(contentFileName)) {
    for (const auto& f : all) {
      const size_t slash = f.first.find('/');
      // Only a folder directly at the top counts: "animals/words.json" gives the prefix
      // "animals/", but "a/b/words.json" leaves "b/words.json" after the first slash and does not
      // match.
      if (slash != std::string::npos && f.first.substr(slash + 1) == contentFileName) {
        if (!prefix.empty()) {
          why = "the zip holds more than one pack";
          return false;
        }
        prefix = f.first.substr(0, slash + 1);
      }
    }
    if (prefix.empty()) {
      why = std::string("the zip has no ") + contentFileName;
      return false;
    }
  }
  // With an empty prefix every file matches and keeps its name. With "animals/", "animals/cat.png"
  // becomes "cat.png" and files outside that folder are left out. The contents are moved, so all
  // is spent afterwards.
  for (auto& f : all)
    if (f.first.compare(0, prefix.size(), prefix) == 0) pack.files[f.first.substr(prefix.size())] = std::move(f.second);
  return wordsOf(pack.files[contentFileName], pack.words, why);
}

}  // namespace

bool readPack(const std::string& bytes, PackFiles& pack, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must stay
  // unchanged until the archive is discarded.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!za) {
    why = std::string("not a zip file (") + zip_error_strerror(&error) + ")";
    // A successful open takes over the source; after a failed one it is still ours to free.
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  // The archive was only read, so it is discarded rather than closed on every way out.
  std::unique_ptr<zip_t, void (*)(zip_t*)> owner(za, zip_discard);
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count > maxPackFiles) {
    why = "the zip holds more than " + std::to_string(maxPackFiles) + " files";
    return false;
  }
  std::map<std::string, std::string> all;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    // Raw gives the name's bytes as stored, without libzip's conversion, so that isUtf8 judges the
    // real ones. A null name becomes empty and safePath refuses it, which also keeps name.back()
    // below valid.
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "";
    if (!isUtf8(name)) {
      why = "the zip names a file in another encoding than UTF-8";
      return false;
    }
    if (!safePath(name)) {
      why = "the zip names a path outside its folder: " + name;
      return false;
    }
    // A control character names no file a pack makes, and the zip library writes no such name.
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      why = "the zip names a file with a control character in its name";
      return false;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      // Zips made on Unix keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000 give
      // 0xA1FF, whose type bits 0xA000 mean a symbolic link. A type of 0 means none was recorded,
      // and the entry is accepted.
      const unsigned mode = (attributes >> 16) & S_IFMT;
      if (mode != 0 && mode != S_IFREG && mode != S_IFDIR) {
        why = "the zip holds a link or a special file: " + name;
        return false;
      }
    }
    // Folder entries need no place in the map, since extractPack makes folders from the files'
    // paths.
    if (name.back() == '/') continue;
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) {
      why = "the zip cannot be read at " + name + " (" + zip_strerror(za) + ")";
      return false;
    }
    // Declared after owner, so it is destroyed first: the entry is closed before its archive goes.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
    // The sizes in the zip's directory may lie: what counts is what comes out.
    std::string data;
    char buffer[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
      if (n < 0) {
        why = "the zip cannot be read at " + name + " (" + zip_file_strerror(f) + ")";
        return false;
      }
      if (n == 0) break;
      total += static_cast<zip_uint64_t>(n);
      // Tested before the append, so data never grows past the limit for one file; total runs on
      // across all files.
      if (data.size() + static_cast<size_t>(n) > maxPackFileBytes || total > maxPackBytes) {
        why = "the zip unpacks to more than the limit (" + std::to_string(maxPackFileBytes >> 20) + " MB a file, " +
              std::to_string(maxPackBytes >> 20) + " MB in all)";
        return false;
      }
      data.append(buffer, static_cast<size_t>(n));
    }
    all[name] = std::move(data);
  }
  return settle(all, pack, why);
}

std::string writePack(const PackFiles& pack) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's hold on the source. This second reference keeps the finished
  // bytes readable afterwards.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  for (const auto& f : pack.files) {
    // The contents are borrowed, not copied, and are read only in zip_close, so pack must stay
    // alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(za, f.second.data(), f.second.size(), 0);
    const zip_int64_t i = s ? zip_file_add(za, f.first.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (i < 0) {
      // Adding hands the source to the archive only on success. Discarding the archive then drops
      // its reference to out, and the last free drops the kept one.
      if (s) zip_source_free(s);
      zip_discard(za);
      zip_source_free(out);
      return "";
    }
    // Sounds and pictures are compressed already.
    const bool packed = f.first.size() > 4 &&
                        (f.first.rfind(".ogg") == f.first.size() - 4 || f.first.rfind(".png") == f.first.size() - 4);
    // The length test in packed matters for short names: for "abc" rfind gives npos, and 3 - 4
    // wraps round to the same value, which would count as a match.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), packed ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // Compression and writing happen here; before this call out holds no archive to read.
  zip_close(za);
  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
    bytes.resize(st.size);
    zip_source_read(out, bytes.data(), st.size);
    zip_source_close(out);
  }
  zip_source_free(out);
  return bytes;
}

bool readPackFolder(const std::string& folder, PackFiles& pack, std::string& why) {
  std::map<std::string, std::string> all;
  std::error_code ec;
  // An error ends the loop through ec instead of throwing, and is reported after it.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    // Paths relative to the folder, with forward slashes, give the same keys as a zip's names, so
    // settle treats both alike.
    all[fs::relative(it->path(), folder).generic_string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  if (ec) {
    why = folder + ": " + ec.message();
    return false;
  }
  return settle(all, pack, why);
}

bool extractPack(const PackFiles& pack, const std::string& folder, std::string& why) {
  std::error_code ec;
  // Makes the last level only, so the parent must exist. A folder already there returns false with
  // no error set, hence the two reasons; nothing is ever unpacked over existing files.
  if (!fs::create_directory(folder, ec)) {
    why = folder + ": " + (ec ? ec.message() : "exists already");
    return false;
  }
  for (const auto& f : pack.files) {
    // Checked when read; checked again, since this is where a bad path would do harm.
    if (!safePath(f.first)) {
      why = "a path outside the pack: " + f.first;
      return false;
    }
    const fs::path path = fs::path(folder) / f.first;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(f.second.data(), static_cast<std::streamsize>(f.second.size()));
    // Catches a failed open, write or flush alike, and so also a parent folder that could not be
    // made. Files written before a failure stay on disk.
    if (!out.flush()) {
      why = path.string() + ": cannot be written";
      return false;
    }
  }
  return true;
}
