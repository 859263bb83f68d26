// Preloaded into the built game, this plays it from a script, under any video driver.
// SPV_KEYS holds tokens separated by blanks; each time the game waits for an event and no key
// press is queued, the next token's keys are queued:
//   ret down up esc bs   one key
//   =letters             those letters
//   word                 the word of the current prisoner scene (found from the name of its
//                        replay recording, "<word>-again.ogg", which the scene opens first)
//   miss                 a wrong word of the same length (each letter the next in the alphabet)
//   fix                  erases as many letters as the word has, then types the word
//   touch:FILE           creates FILE (nothing queued); the next token follows at once
//   await:FILE           waits until FILE exists, then goes on to the next token
// SPV_WORDS_LOG names a file that gets each scene's word on a line of its own.
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens;
size_t next = 0;
bool loaded = false;
std::string word;

void load() {
  if (loaded) return;
  loaded = true;
  const char* script = getenv("SPV_KEYS");
  std::istringstream in(script ? script : "");
  for (std::string t; in >> t;) tokens.push_back(t);
}

void key(SDLKey sym, Uint16 unicode) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.unicode = unicode;
  SDL_PushEvent(&e);
}

void letters(const std::string& text) {
  for (char c : text) key(static_cast<SDLKey>(c), static_cast<Uint16>(c));
}

// Queues the keys of the next tokens up to the first that queues any.
void queueNext() {
  while (next < tokens.size()) {
    const std::string t = tokens[next++];
    if (t == "ret") {
      key(SDLK_RETURN, 13);
    } else if (t == "down") {
      key(SDLK_DOWN, 0);
    } else if (t == "up") {
      key(SDLK_UP, 0);
    } else if (t == "esc") {
      key(SDLK_ESCAPE, 27);
    } else if (t == "bs") {
      key(SDLK_BACKSPACE, 8);
    } else if (t[0] == '=') {
      letters(t.substr(1));
    } else if (t == "word") {
      letters(word);
    } else if (t == "miss") {
      std::string wrong = word;
      for (char& c : wrong) c = static_cast<char>(c == 'z' ? 'a' : c + 1);
      letters(wrong);
    } else if (t == "fix") {
      for (size_t i = 0; i < word.size(); ++i) key(SDLK_BACKSPACE, 8);
      letters(word);
    } else if (t.compare(0, 6, "touch:") == 0) {
      close(open(t.c_str() + 6, O_WRONLY | O_CREAT, 0644));
      continue;
    } else if (t.compare(0, 6, "await:") == 0) {
      while (access(t.c_str() + 6, F_OK) != 0) usleep(10000);
      continue;
    }
    return;
  }
}

}  // namespace

extern "C" int SDL_WaitEvent(SDL_Event* event) {
  typedef int (*Wait)(SDL_Event*);
  static Wait real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "SDL_WaitEvent"));
  load();
  SDL_PumpEvents();
  SDL_Event queued;
  if (SDL_PeepEvents(&queued, 1, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_KEYDOWN)) == 0) queueNext();
  return real(event);
}

extern "C" SDL_RWops* SDL_RWFromFile(const char* file, const char* mode) {
  typedef SDL_RWops* (*Open)(const char*, const char*);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_RWFromFile"));
  const std::string name = file;
  const std::string tail = "-again.ogg";
  if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
    const std::string stem = name.substr(0, name.size() - tail.size());
    const size_t slash = stem.rfind('/');
    word = slash == std::string::npos ? stem : stem.substr(slash + 1);
    if (const char* log = getenv("SPV_WORDS_LOG")) {
      const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
      const std::string line = word + "\n";
      if (fd >= 0) {
        const ssize_t n = write(fd, line.data(), line.size());
        (void)n;  // a lost line shows as a missing word in the test
        close(fd);
      }
    }
  }
  return real(file, mode);
}
