// Runs every suite with SDL's dummy drivers; death tests re-execute the binary, which SDL's
// threads need. A test the program ends early fails: an exit from the game (a window close,
// also the one SDL makes of SIGTERM), a signal, or a scene waiting on an event queue that
// nothing will fill (see screens.h).
#include "fixture.h"
#include "screens.h"

#include <gtest/gtest.h>

#include <SDL_mixer.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

char runningTest[512];  // written before each test, read by the signal handler
std::atomic<bool> scripted(false);
std::function<void()> onInputRunOut;

class NameKeeper : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    snprintf(runningTest, sizeof runningTest, "%s.%s", info.test_suite_name(), info.name());
  }
  void OnTestEnd(const testing::TestInfo&) override { runningTest[0] = '\0'; }
};

void say(const char* text) {
  if (write(2, text, strlen(text)) < 0) return;
}

void onSignal(int sig) {
  say("\n");
  say(runningTest[0] ? runningTest : "the test program");
  say(": ended by signal ");
  say(sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP");
  say(" in the middle of the test\n");
  signal(sig, SIG_DFL);
  raise(sig);
}

void onExit() {
  if (testing::UnitTest::GetInstance()->current_test_info() == nullptr) return;
  fprintf(stderr,
          "\n%s: the program was ended in the middle of the test (the game ends it on a window close, "
          "and SDL makes one of SIGTERM)\n",
          runningTest);
  fflush(stderr);
  removeTempRoot();
  _exit(1);
}

// The scene whose code called the event wait, from the caller's symbol.
std::string sceneAt(void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_sname) return "a screen";
  int status = 0;
  char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  const std::string name = status == 0 && plain ? plain : info.dli_sname;
  free(plain);
  if (name.find("runBoss") != std::string::npos) return "the boss scene";
  if (name.find("runPrisoner") != std::string::npos) return "the prisoner scene";
  if (name.find("runSelection") != std::string::npos) return "the menu";
  if (name.find("playSceneAudio") != std::string::npos || name.find("intro") != std::string::npos) return "the intro";
  return name;
}

// True when the queue is empty and no sound plays whose end would post an event: only the
// clock can bring the next event, and a scene never ends on its clock.
bool nothingWillCome() {
  // The queue first: a test may watch the game's own calls to the mixer.
  SDL_PumpEvents();
  SDL_Event pending;
  return SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0 && Mix_Playing(-1) == 0;
}

}  // namespace

void scriptedInput(bool on) {
  scripted = on;
  onInputRunOut = nullptr;
}

void whenInputRunsOut(const std::function<void()>& next) { onInputRunOut = next; }

extern "C" int __real_SDL_WaitEvent(SDL_Event* event);

extern "C" int __wrap_SDL_WaitEvent(SDL_Event* event) {
  if (scripted && onInputRunOut && nothingWillCome()) {
    const std::function<void()> next = onInputRunOut;
    onInputRunOut = nullptr;
    next();
  }
  if (scripted && nothingWillCome()) {
    fprintf(stderr,
            "\n%s: %s waits for an event, but the queue is empty and the test feeds no more: it would "
            "wait forever\n",
            runningTest[0] ? runningTest : "test", sceneAt(__builtin_return_address(0)).c_str());
    fflush(stderr);
    _exit(1);
  }
  return __real_SDL_WaitEvent(event);
}

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::UnitTest::GetInstance()->listeners().Append(new NameKeeper);
  // SDL leaves a handler that is already there alone, so these keep it from making a quit of the signal.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, onSignal);
  // A death test's child is meant to end the program; everywhere else an exit mid-test is a failure.
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) atexit(onExit);
  // Every test's folders in one, which the program that made it removes (a child's exit leaves its own).
  const bool ownRoot = makeTempRoot();
  const int status = RUN_ALL_TESTS();
  if (ownRoot) removeTempRoot();
  return status;
}
