// Preloaded into the game or the floor program by bench/run; BENCH_SHIM picks what it reports,
// on standard output, which bench/run reads:
//   first-frame  the first SDL_UpdateRect made from outside SDL itself writes the CLOCK_MONOTONIC
//                time in nanoseconds and ends the process (the game's first one is the title screen)
//   peak         at exit writes the peak resident memory, "VmHWM <kB>"
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

enum Mode { none, firstFrame, peak };

Mode readMode() {
  const char* m = getenv("BENCH_SHIM");
  if (m == NULL) return none;
  if (strcmp(m, "first-frame") == 0) return firstFrame;
  if (strcmp(m, "peak") == 0) return peak;
  return none;
}

Mode mode() {
  static const Mode m = readMode();
  return m;
}

void writeAll(const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(1, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

typedef void (*UpdateRect)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);

// True when address lies in the same loaded object as function.
bool sameObject(const void* address, const void* function) {
  Dl_info a, f;
  if (dladdr(address, &a) == 0 || dladdr(function, &f) == 0) return false;
  return a.dli_fbase == f.dli_fbase;
}

}  // namespace

extern "C" void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  static UpdateRect real = reinterpret_cast<UpdateRect>(dlsym(RTLD_NEXT, "SDL_UpdateRect"));
  // SDL may update the window itself while it sets the mode; that is not a frame of the program.
  if (mode() == firstFrame && !sameObject(__builtin_return_address(0), reinterpret_cast<void*>(real))) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    snprintf(line, sizeof line, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    writeAll(line);
    _exit(0);
  }
  real(screen, x, y, w, h);
}

__attribute__((destructor)) static void reportPeak() {
  if (mode() != peak) return;
  const int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return;
  char status[8192];
  const ssize_t n = read(fd, status, sizeof status - 1);
  close(fd);
  if (n <= 0) return;
  status[n] = '\0';
  const char* hwm = strstr(status, "VmHWM:");
  if (hwm == NULL) return;
  char line[64];
  snprintf(line, sizeof line, "VmHWM %ld\n", strtol(hwm + 6, NULL, 10));
  writeAll(line);
}
