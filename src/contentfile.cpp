#include "contentfile.h"

#include "contentlimits.h"

#include <SDL_image.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string whatIsAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a file";
}

std::string notRegularReason(const std::string& path) {
  const std::string what = whatIsAt(path);
  return what.empty() || what == "missing" ? "" : "is " + what + ", not a regular file";
}

SDL_RWops* openRegularFile(const std::string& path) {
  const std::string why = notRegularReason(path);
  if (!why.empty()) {
    SDL_SetError("%s %s", path.c_str(), why.c_str());
    return NULL;
  }
  // Between the look and the open the name could be swapped for a pipe; SDL's stream is opened by
  // name because the browser's SDL knows its preloaded pictures and sounds by name.
  return SDL_RWFromFile(path.c_str(), "rb");
}

// A descriptor of path when it is a regular file; -1 otherwise. Opened without blocking, so a
// pipe put in its place after a look is no trap either.
static int openRegularFd(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open file";
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    why = notRegularReason(path);
    if (why.empty()) why = "is not a regular file";
    return -1;
  }
  return fd;
}

bool readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why) {
  bytes.clear();
  const int fd = openRegularFd(path, why);
  if (fd < 0) return false;
  const std::string tooLarge = "is larger than " + std::to_string(maxBytes >> 20) + " MB";
  struct stat st;
  if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    close(fd);
    why = tooLarge;
    return false;
  }
  char buffer[65536];
  ssize_t n;
  // The file may grow while it is read: never past one byte more than allowed.
  while (bytes.size() <= maxBytes && (n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      why = "cannot read file";
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (bytes.size() > maxBytes) {
    bytes.clear();
    why = tooLarge;
    return false;
  }
  return true;
}

bool pngSize(const std::string& path, long& width, long& height) {
  std::string why;
  const int fd = openRegularFd(path, why);
  if (fd < 0) return false;
  // The signature, then the first chunk, which must be IHDR: length, type, width, height.
  unsigned char head[24];
  size_t got = 0;
  ssize_t n;
  while (got < sizeof head && (n = read(fd, head + got, sizeof head - got)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got < sizeof head) return false;
  for (int i = 0; i < 8; ++i)
    if (head[i] != signature[i]) return false;
  if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R') return false;
  const auto big32 = [&](int at) {
    return static_cast<long>(static_cast<unsigned long>(head[at]) << 24 |
                             static_cast<unsigned long>(head[at + 1]) << 16 |
                             static_cast<unsigned long>(head[at + 2]) << 8 | head[at + 3]);
  };
  width = big32(16);
  height = big32(20);
  return true;
}

bool pictureFits(long width, long height) { return width <= maxPictureWidth && height <= maxPictureHeight; }

std::string pictureTooLarge(long width, long height) {
  return std::to_string(width) + " by " + std::to_string(height) + " pixels; a picture may have at most " +
         std::to_string(maxPictureWidth) + " by " + std::to_string(maxPictureHeight);
}

SDL_Surface* decodePicture(const std::string& path) {
  long w = 0, h = 0;
  if (pngSize(path, w, h) && !pictureFits(w, h)) {
    IMG_SetError("%s", pictureTooLarge(w, h).c_str());
    return NULL;
  }
  SDL_RWops* stream = openRegularFile(path);
  SDL_Surface* picture = stream ? IMG_Load_RW(stream, 1) : NULL;
  // Other formats are measured once decoded: refused all the same, so every picture has one limit.
  if (picture != NULL && !pictureFits(picture->w, picture->h)) {
    IMG_SetError("%s", pictureTooLarge(picture->w, picture->h).c_str());
    SDL_FreeSurface(picture);
    return NULL;
  }
  return picture;
}
