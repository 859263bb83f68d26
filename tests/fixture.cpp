/*
 * Builds throwaway content on disk for tests and moves the process into it. makeTempRoot publishes
 * one root folder through the environment, and TempDir makes its own folders under that root,
 * falling back to /tmp when none is named. playableFolder combines the writers: contentJson gives
 * the text that names the files, and picture and sound generate files under such names. Removal
 * takes its errors in an error_code that is then ignored, so a failed cleanup does not fail a
 * test.
 */
#include "fixture.h"

#include "contentlimits.h"

#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {
const char* const rootVariable = "SPELLPONDERVAT_TEST_TMP";
std::string ownRoot;  // the folder this process made, to be removed at its end
pid_t rootOwner = 0;  // that process: a forked child that exits must leave it to its parent

// Gives the owner every right on the folder and all below it, so that it can be removed whatever
// a test left unreadable.
void openUp(const fs::path& dir) {
  boost::system::error_code ec;
  // The folder itself comes first, since it cannot be listed without read and search rights. Below
  // it, a subfolder is opened before increment steps into it.
  fs::permissions(dir, fs::owner_all, ec);
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status looks at the link itself, so a link to a folder elsewhere is not changed.
    if (fs::is_directory(it->symlink_status())) fs::permissions(it->path(), fs::owner_all, ec);
  }
}
}  // namespace

bool makeTempRoot() {
  const char* given = getenv(rootVariable);
  // An empty value counts as unset. In a process that inherited the root, ownRoot stays empty
  // after this return, so removeTempRoot does nothing there.
  if (given && *given) return false;
  char pattern[] = "/tmp/spellpondervat-test-XXXXXX";
  if (mkdtemp(pattern) == NULL) throw std::runtime_error("mkdtemp failed");
  // Others may pass through to a folder a test opens to them (as the system's temp folder lets them).
  chmod(pattern, 0711);
  ownRoot = pattern;
  rootOwner = getpid();
  setenv(rootVariable, pattern, 1);
  return true;
}

void removeTempRoot() {
  if (ownRoot.empty() || getpid() != rootOwner) return;
  openUp(ownRoot);
  boost::system::error_code ec;
  fs::remove_all(ownRoot, ec);
  ownRoot.clear();
}

TempDir::TempDir() {
  const char* root = getenv(rootVariable);
  std::string pattern = std::string(root && *root ? root : "/tmp") + "/spellpondervat-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == NULL) throw std::runtime_error("mkdtemp failed in " + pattern);
  dir = pattern;
}

TempDir::~TempDir() {
  boost::system::error_code ec;
  fs::permissions(dir, fs::owner_all, ec);
  fs::remove_all(dir, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempDir::write(const std::string& name, const std::string& text) const {
  const fs::path path = file(name);
  fs::create_directories(path.parent_path());
  std::ofstream out(path.string(), std::ios::binary);
  out << text;
}

void TempDir::picture(const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) const {
  fs::create_directories(fs::path(file(name)).parent_path());
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  SDL_FillRect(s, NULL, SDL_MapRGB(s->format, r, g, b));
  SDL_SaveBMP(s, file(name).c_str());
  SDL_FreeSurface(s);
}

// Low byte first, as WAV requires whatever the machine's own order: 22050 is 0x5622 and goes out
// as 0x22, 0x56.
static void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

static void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

void TempDir::sound(const std::string& name, int milliseconds) const {
  const uint32_t rate = 22050;
  // Whole samples first, then two bytes for each: 100 ms gives 22050 * 100 / 1000 = 2205 samples,
  // 4410 bytes. Doubling last keeps the size even. The product must fit 32 bits, which holds up to
  // about 194 seconds.
  const uint32_t bytes = rate * static_cast<uint32_t>(milliseconds) / 1000 * 2;
  std::string wav = "RIFF";
  // The RIFF size counts what follows this field: 8 bytes of "WAVEfmt ", 4 + 16 for the format
  // chunk, 8 for the data header (36 together), then the samples.
  put32(wav, 36 + bytes);
  wav += "WAVEfmt ";
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, rate);
  put32(wav, rate * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav += "data";
  put32(wav, bytes);
  wav.append(bytes, '\0');
  write(name, wav);
}

InDir::InDir(const std::string& dir) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == NULL) throw std::runtime_error("getcwd failed");
  previous = buffer;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

// An InDir declared after its TempDir is destroyed first, so the process has left the folder
// before it is removed.
InDir::~InDir() {
  if (chdir(previous.c_str()) != 0) perror("chdir");
}

std::string contentJson(const std::vector<std::vector<std::string>>& prisonerWords,
                        const std::vector<std::string>& bossWords, int delay0, int delay1) {
  std::string json = "{\"prisoner\": [";
  for (size_t i = 0; i < prisonerWords.size(); ++i) {
    const std::string n = std::to_string(i);
    // The comma goes before every entry but the first. Words are inserted unescaped, so a quote or
    // backslash in one would break the JSON.
    json += std::string(i ? "," : "") + "{\"image\": \"p" + n + ".png\", \"thanks\": \"t" + n + ".ogg\", \"words\": [";
    for (size_t k = 0; k < prisonerWords[i].size(); ++k) {
      const std::string& w = prisonerWords[i][k];
      json += std::string(k ? "," : "") + "{\"word\": \"" + w + "\", \"sound\": \"" + w + ".ogg\", \"repeat\": \"" + w +
              "-again.ogg\"}";
    }
    json += "]}";
  }
  json +=
      "], \"boss\": [{\"intro\": \"bossintro.ogg\", \"final\": \"bossfinal.ogg\", \"image\": [\"b0.png\", "
      "\"b1.png\"], \"pattern\": [0, 1], \"delay\": [" +
      std::to_string(delay0) + ", " + std::to_string(delay1) + "], \"words\": [";
  for (size_t k = 0; k < bossWords.size(); ++k)
    json += std::string(k ? "," : "") + "{\"word\": \"" + bossWords[k] + "\"}";
  return json + "]}]}";
}

void playableFolder(const TempDir& dir, const std::vector<std::vector<std::string>>& prisonerWords,
                    const std::vector<std::string>& bossWords, const std::vector<std::string>& sounds, int soundMs) {
  dir.write(contentFileName, contentJson(prisonerWords, bossWords));
  dir.picture(hideoutPicture, 446, 300, 0, 0, 200);
  dir.picture(pondervatPictures[0], 446, 600, 0, 120, 0);
  dir.picture(pondervatPictures[1], 446, 600, 0, 0, 120);
  dir.picture(titlePicture, windowWidth, 390, 120, 0, 120);
  dir.picture(pointerPictures[0], 20, 20, 255, 255, 0);
  dir.picture(pointerPictures[1], 20, 20, 0, 255, 255);
  dir.picture("b0.png", 500, 500, 200, 100, 0);
  dir.picture("b1.png", 500, 500, 100, 200, 0);
  // One picture per prisoner, named by the same index contentJson uses: two word lists need p0.png
  // and p1.png.
  for (size_t i = 0; i < prisonerWords.size(); ++i)
    dir.picture("p" + std::to_string(i) + ".png", 100, 120, 250, 200, 50);
  for (const std::string& name : sounds) dir.sound(name, soundMs);
}
