#include "listen.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool isFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string findListener(const std::string& self) {
  // /proc/self/exe holds the real place of the program, whatever the name it was started by.
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : self;
  const std::string installed = folderOf(program) + "/" + SPELLPONDERVAT_LISTENER_INSTALLED;
  if (isFile(installed)) return installed;
  if (isFile(SPELLPONDERVAT_LISTENER_SOURCE)) return SPELLPONDERVAT_LISTENER_SOURCE;
  return "";
}

int listenToWords(const std::vector<Prisoner>& prisoners, const std::string& listener) {
  if (listener.empty()) {
    fprintf(stderr, "spellpondervat-check: the listener speech.py is not installed with this program\n");
    return 2;
  }
  // An argument list, no shell: words and file names reach the listener as they stand.
  std::vector<std::string> args = {listener, "listen"};
  for (const Prisoner& p : prisoners)
    for (int k = 0; k < p.wordCount(); ++k) {
      args.push_back(p.getWord(k).word);
      args.push_back(p.getWord(k).sound);
    }
  if (args.size() == 2) return 0;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  fflush(stdout);
  pid_t pid;
  const int error = posix_spawn(&pid, listener.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    fprintf(stderr, "spellpondervat-check: cannot run %s: %s (it needs python3)\n", listener.c_str(),
            strerror(error));
    return 2;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 2;
  if (!WIFEXITED(status)) return 2;
  const int code = WEXITSTATUS(status);
  // env reports a missing python3 as 127.
  if (code == 127) fprintf(stderr, "spellpondervat-check: %s needs python3 (Debian package python3)\n", listener.c_str());
  return code == 0 || code == 1 ? code : 2;
}
