#include "listen.h"

#include <cerrno>
#include <climits>
#include <csignal>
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

// Ctrl-C and SIGTERM go on to the listener, which ends its recognizer and removes its temporary
// files; the checker waits for that rather than leaving them behind.
volatile sig_atomic_t listenerPid = 0;
volatile sig_atomic_t caught = 0;

void forward(int signal) {
  caught = signal;
  if (listenerPid > 0) kill(listenerPid, signal);
}

}  // namespace

std::string findListener(const std::string& self) {
  // /proc/self/exe holds the real place of the program, whatever the name it was started by.
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string folder = folderOf(n > 0 ? std::string(exe, static_cast<size_t>(n)) : self);
  for (const std::string& candidate :
       {folder + "/" + SPELLPONDERVAT_LISTENER_INSTALLED, folder + "/spellpondervat-listen"})
    if (isFile(candidate)) return candidate;
  return "";
}

int listenToWords(const std::vector<Prisoner>& prisoners, const std::string& listener) {
  if (listener.empty()) {
    fprintf(stderr, "spellpondervat-check: the listener spellpondervat-listen is not installed with this program\n");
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

  // The signals wait until the listener's pid is known; the listener starts with them unblocked.
  sigset_t both, before;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  sigprocmask(SIG_BLOCK, &both, &before);
  struct sigaction onSignal = {}, oldInt = {}, oldTerm = {};
  onSignal.sa_handler = forward;
  sigemptyset(&onSignal.sa_mask);
  sigaction(SIGINT, &onSignal, &oldInt);
  sigaction(SIGTERM, &onSignal, &oldTerm);
  // A checker started with Ctrl-C ignored (in the background) leaves it so.
  if (oldInt.sa_handler == SIG_IGN) sigaction(SIGINT, &oldInt, nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &before);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, listener.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (error == 0) listenerPid = pid;
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int status = 0;
  bool waited = error == 0;
  while (waited && waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) waited = false;
  listenerPid = 0;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (error != 0) {
    fprintf(stderr, "spellpondervat-check: cannot run %s: %s (it needs python3)\n", listener.c_str(), strerror(error));
    return 2;
  }
  if (!waited || !WIFEXITED(status) || caught) return 2;
  const int code = WEXITSTATUS(status);
  // env reports a missing python3 as 127.
  if (code == 127)
    fprintf(stderr, "spellpondervat-check: %s needs python3 (Debian package python3)\n", listener.c_str());
  return code == 0 || code == 1 ? code : 2;
}
