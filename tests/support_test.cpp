// The test program's own guards: a scene left waiting for a key no one will press, a game that
// ends the program, and a signal, each make the test fail with a message instead of hanging or passing.
#include "screens.h"

#include <csignal>
#include <functional>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class EmptyQueueDeathTest : public ScreenTest {};

TEST_F(EmptyQueueDeathTest, SceneLeftWithoutKeysFailsAtOnceNamingIt) {
  const struct {
    const char* scene;
    std::function<void(SpellPondervat&)> run;
  } cases[] = {
      {"the prisoner scene", [](SpellPondervat& g) { g.runPrisoner(g.prisoners[0], g.prisoners[0].getWord(0)); }},
      {"the boss scene", [](SpellPondervat& g) { g.runBoss(g.getBoss(0)); }},
      {"the menu", [](SpellPondervat& g) { g.titleScreen(); }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          start();
          pushText("ca");  // taken, and then nothing is left
          c.run(*game);
          exit(3);
        },
        testing::ExitedWithCode(1), std::string(c.scene) + " waits for an event, but the queue is empty")
        << c.scene;
  }
}

// Runs one hidden test of this program in a child; returns its status (-signal when killed) and stderr.
struct Child {
  int status;
  std::string err;
};

Child runHidden(const std::string& test) {
  char errName[] = "/tmp/support-test-XXXXXX";
  const int errFd = mkstemp(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errFd, 2);
    const std::string filter = "--gtest_filter=Hidden.DISABLED_" + test;
    execl("/proc/self/exe", "support_test", filter.c_str(), "--gtest_also_run_disabled_tests", (char*)NULL);
    _exit(97);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Child c;
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  FILE* f = fopen(errName, "r");
  char buffer[4096];
  size_t n;
  while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0) c.err.append(buffer, n);
  if (f) fclose(f);
  close(errFd);
  unlink(errName);
  return c;
}

TEST(Guards, EndingTheProgramMidTestFails) {
  const struct {
    const char* test;
    int status;
    const char* message;
  } cases[] = {
      {"GameEndsTheProgram", 1, "Hidden.DISABLED_GameEndsTheProgram: the program was ended in the middle of the test"},
      {"Sigterm", -SIGTERM, "Hidden.DISABLED_Sigterm: ended by signal SIGTERM in the middle of the test"},
  };
  for (const auto& c : cases) {
    const Child child = runHidden(c.test);
    EXPECT_EQ(child.status, c.status) << c.test << "\n" << child.err;
    EXPECT_NE(child.err.find(c.message), std::string::npos) << child.err;
  }
}

// Run only by Guards above.
class Hidden : public ScreenTest {};

TEST_F(Hidden, DISABLED_GameEndsTheProgram) {
  start();
  pushQuit();
  game->titleScreen();  // a window close ends the program with status 0
}

TEST_F(Hidden, DISABLED_Sigterm) {
  start();
  scriptedInput(false);
  std::thread sender([] {
    SDL_Delay(200);
    kill(getpid(), SIGTERM);
  });
  sender.detach();
  game->titleScreen();  // SDL would make a window close of the signal
}

}  // namespace
