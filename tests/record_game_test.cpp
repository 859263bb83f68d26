// The built game, played from a script under the dummy drivers, against every way its learning
// record can fail: each game plays to the end, says so on one line, ends as usual, and leaves
// a file that is not its own record exactly as it was.
#include "fixture.h"
#include "record.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes text to path, making its folders.
void fs_write(const std::string& path, const std::string& text) {
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
};

struct GameRun {
  std::vector<std::string> args;   // after the program name
  std::string keys;                // SPV_KEYS
  std::vector<std::string> unset;  // variables taken out of the environment
  std::vector<std::pair<std::string, std::string>> set;
  std::function<void()> inChild;     // last thing before exec
  std::vector<std::string> wrapper;  // a command the game is started through
};

pid_t startGame(const GameRun& g, const std::string& folder, const std::string& errFile) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(120);
  const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LD_PRELOAD", KEYSCRIPT_LIB, 1);
  // Under AddressSanitizer the script comes before its runtime in the library list, which is sound here.
  const char* asan = getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  setenv("SPV_KEYS", g.keys.c_str(), 1);
  for (const auto& v : g.set) setenv(v.first.c_str(), v.second.c_str(), 1);
  for (const auto& v : g.unset) unsetenv(v.c_str());
  if (g.inChild) g.inChild();
  std::vector<std::string> all = g.wrapper;
  all.push_back(SPELLPONDERVAT_BIN);
  all.insert(all.end(), g.args.begin(), g.args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(121);
}

// Waits for the game; one that has not ended after a minute is killed (a hang is a fault).
int finish(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 6000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

class RecordedGame : public testing::Test {
 protected:
  void SetUp() override {
    playableFolder(dir, {{"cat"}, {"dog"}}, {"magic"});
    mkdir(dir.file("home").c_str(), 0755);
  }
  Outcome play(const GameRun& g) {
    const std::string err = dir.file("stderr");
    Outcome r;
    r.status = finish(startGame(g, dir.path(), err));
    r.err = readFile(err);
    return r;
  }
  std::string db() { return dir.file("home/.local/share/spellpondervat/record.sqlite"); }
  // Creates an empty record of ours at path.
  void makeRecord(const std::string& path) {
    Record r;
    ASSERT_TRUE(r.open(path, "setup"));
  }
  size_t sceneRows(const std::string& path, const std::string& player = "anna") {
    RecordReader reader;
    std::string why;
    std::vector<SceneRow> rows;
    EXPECT_TRUE(reader.open(path, why)) << why;
    EXPECT_TRUE(reader.scenes(player, "", rows, why)) << why;
    return rows.size();
  }
  // A child process that holds the record in BEGIN EXCLUSIVE from the creation of locked until
  // release exists, and then creates unlocked.
  pid_t holdRecord(const std::string& locked, const std::string& release, const std::string& unlocked) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    sqlite3* db2 = nullptr;
    if (sqlite3_open(db().c_str(), &db2) != SQLITE_OK || sqlite3_exec(db2, "BEGIN EXCLUSIVE", 0, 0, 0) != SQLITE_OK)
      _exit(1);
    close(open(locked.c_str(), O_WRONLY | O_CREAT, 0644));
    while (!exists(release)) usleep(10000);
    sqlite3_exec(db2, "COMMIT", 0, 0, 0);
    sqlite3_close(db2);
    close(open(unlocked.c_str(), O_WRONLY | O_CREAT, 0644));
    _exit(0);
  }
  GameRun game() {
    GameRun g;
    g.args = {"--player", "anna"};
    g.keys = "ret word word =magic esc";
    g.unset = {"XDG_DATA_HOME"};
    g.set = {{"HOME", dir.file("home")}};
    return g;
  }
  TempDir dir;
};

TEST_F(RecordedGame, NoOptionsRecordNothingAndOptionsRecordEveryScene) {
  GameRun plain = game();
  plain.args.clear();
  Outcome r = play(plain);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(dir.file("home/.local"))) << "the game with no options wrote a file";

  r = play(game());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sceneRows(db()), 3u);

  const struct {
    std::vector<std::string> args;
  } bad[] = {{{"--player"}}, {{"--player", ""}}, {{"--record", "x.sqlite"}}, {{"--color", "red"}}, {{"extra"}}};
  for (const auto& b : bad) {
    GameRun g = game();
    g.args = b.args;
    r = play(g);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(b.args);
    EXPECT_NE(r.err.find("usage: spellpondervat"), std::string::npos);
  }
}

TEST_F(RecordedGame, FailuresAreToldOnceAndPlayGoesOn) {
  const std::string garbage = "this is no database, only text that a child typed\n" + std::string(4000, 'x');
  const struct Case {
    std::string name;
    std::function<void(GameRun&)> arrange;  // prepares files and the run
    std::string file;                       // a file that must stay byte for byte as it was
    std::string warning;                    // part of the one line on stderr
    std::string kept = "";                  // part of a second line: rows kept beside the record at the end
  } cases[] = {
      {"no home folder", [](GameRun& g) { g.unset.push_back("HOME"); }, "", "no home folder"},
      {"read-only folder",
       [&](GameRun& g) {
         const std::string ro = dir.file("ro");
         mkdir(ro.c_str(), 0555);
         g.args = {"--player", "anna", "--record", ro + "/record.sqlite"};
         // Permissions do not bind root: there a read-only mount of the folder does.
         if (geteuid() == 0)
           g.wrapper = {"unshare", "-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", ro};
       },
       "", "cannot open"},
      {"a corrupt file", [&](GameRun&) { fs_write(db(), garbage); }, "db", "cannot be read as a learning record"},
      // The reason is SQLite's own, never its "not an error".
      {"a short text file", [&](GameRun&) { fs_write(db(), "hi\n"); }, "db", "(file is not a database)"},
      {"a folder", [&](GameRun&) { boost::filesystem::create_directories(db()); }, "", "is a folder"},
      {"a pipe",
       [&](GameRun&) {
         fs_write(db(), "");
         unlink(db().c_str());
         mkfifo(db().c_str(), 0644);
       },
       "", "is not a regular file"},
      {"an SQLite file of another program",
       [&](GameRun&) {
         sqlite3* other = nullptr;
         fs_write(db(), "");
         sqlite3_open(db().c_str(), &other);
         sqlite3_exec(other, "CREATE TABLE scene(x); INSERT INTO scene VALUES (42);", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       },
       "db", "another program"},
      {"a newer schema",
       [&](GameRun&) {
         makeRecord(db());
         sqlite3* newer = nullptr;
         sqlite3_open(db().c_str(), &newer);
         sqlite3_exec(newer, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
         sqlite3_close(newer);
       },
       "db", "newer schema (99)"},
      {"a file size limit",
       [&](GameRun& g) {
         makeRecord(db());
         g.inChild = [] {
           rlimit limit = {32768, 32768};  // room for the shared-memory index, not for many rows
           setrlimit(RLIMIT_FSIZE, &limit);
         };
       },
       "", "cannot write", "are kept in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::remove_all(dir.file("home"));
    boost::filesystem::remove_all(dir.file("ro"));
    boost::filesystem::create_directory(dir.file("home"));
    GameRun g = game();
    c.arrange(g);
    const std::string before = c.file.empty() ? "" : readFile(db());
    const Outcome r = play(g);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), c.kept.empty() ? 1u : 2u) << r.err;
    EXPECT_EQ(said[0].rfind("spellpondervat: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(c.warning), std::string::npos) << said[0];
    if (!c.kept.empty()) {
      EXPECT_NE(said[1].find(c.kept), std::string::npos) << said[1];
    }
    if (!c.file.empty()) {
      EXPECT_EQ(readFile(db()), before) << "the foreign file was changed";
    }
  }
  EXPECT_FALSE(exists(dir.file("ro/record.sqlite")));
}

// The record is opened when first needed, not before the title, or else as the program ends: a
// player who quits at the title still has a record, and a problem with it is told once.
TEST_F(RecordedGame, TheRecordIsOpenedWhenFirstNeededOrAtTheEnd) {
  const struct {
    const char* keys;
    bool folderInPlace;  // a folder where the record would be
    const char* told;    // part of the one line on stderr; none when empty
  } cases[] = {
      {"esc", false, ""},
      {"esc", true, "is a folder"},
      {"down ret esc", false, ""},  // the Word List menu reads the practice list
      {"down ret esc", true, "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.folderInPlace ? ", a folder in place" : ""));
    boost::filesystem::remove_all(dir.file("home"));
    boost::filesystem::create_directory(dir.file("home"));
    if (c.folderInPlace) boost::filesystem::create_directories(db());
    GameRun g = game();
    g.keys = c.keys;
    const Outcome r = play(g);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), *c.told ? 1u : 0u) << r.err;
    if (*c.told) {
      EXPECT_NE(said[0].find(c.told), std::string::npos) << said[0];
    } else {
      RecordReader reader;
      std::string why;
      EXPECT_TRUE(reader.open(db(), why)) << why;
    }
  }
}

TEST_F(RecordedGame, RowsWaitWhileAnotherProcessHoldsTheRecord) {
  makeRecord(db());
  const std::string locked = dir.file("locked"), scene1 = dir.file("scene1"), unlocked = dir.file("unlocked");
  const pid_t locker = holdRecord(locked, scene1, unlocked);
  GameRun g = game();
  g.keys = "ret await:" + locked + " word touch:" + scene1 + " await:" + unlocked + " word =magic esc";
  const Outcome r = play(g);
  EXPECT_EQ(finish(locker), 0);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> said = lines(r.err);
  ASSERT_EQ(said.size(), 1u) << r.err;
  EXPECT_NE(said[0].find("is busy"), std::string::npos) << said[0];
  EXPECT_EQ(sceneRows(db()), 3u) << "the row of the first scene was lost";
}

// A process holding the record through a whole game: the game's rows are kept beside it, the
// next game writes them in, each row exactly once, whatever happens to the kept file after.
TEST_F(RecordedGame, RowsOfAGameThatFoundTheRecordHeldAreKeptAndWrittenInOnce) {
  const struct Case {
    std::string name;
    std::function<void(const std::string& kept)> between;  // after the held game, before the next
    size_t scenes;                                         // anna's rows after the next game
    std::string says;                                      // part of the next game's one line, if any
  } cases[] = {
      {"the next game writes them in", [](const std::string&) {}, 6, ""},
      // A crash between writing them in and removing the file: the file comes back after.
      {"a kept file seen again", [](const std::string&) {}, 6, ""},
      {"a kept file cut short",
       [](const std::string& kept) {
         const std::string text = readFile(kept);
         std::ofstream(kept, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
       },
       3, "does not read as rows kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::remove_all(dir.file("home"));
    boost::filesystem::create_directory(dir.file("home"));
    makeRecord(db());
    const std::string locked = dir.file("locked"), done = dir.file("done");
    unlink(locked.c_str());
    unlink(done.c_str());
    const pid_t locker = holdRecord(locked, done, dir.file("unlocked"));
    GameRun g = game();
    g.keys = "ret await:" + locked + " word word =magic esc";
    Outcome r = play(g);
    close(open(done.c_str(), O_WRONLY | O_CREAT, 0644));
    EXPECT_EQ(finish(locker), 0);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 2u) << r.err;
    EXPECT_NE(said[0].find("is busy"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("the last 5 rows"), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("are kept in"), std::string::npos) << said[1];
    EXPECT_EQ(sceneRows(db()), 0u);
    std::vector<std::string> kept = unsavedFiles(db());
    ASSERT_EQ(kept.size(), 1u);
    const std::string copy = readFile(kept[0]);
    c.between(kept[0]);

    r = play(game());
    EXPECT_EQ(r.status, 0);
    said = lines(r.err);
    EXPECT_EQ(said.size(), c.says.empty() ? 0u : 1u) << r.err;
    if (!c.says.empty() && !said.empty()) {
      EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    }
    if (c.name == "a kept file seen again") {
      EXPECT_TRUE(unsavedFiles(db()).empty());
      std::ofstream(kept[0], std::ios::binary) << copy;
      r = play(game());
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(sceneRows(db()), 9u) << "a kept file was written in twice";
      EXPECT_TRUE(unsavedFiles(db()).empty());
      continue;
    }
    EXPECT_EQ(sceneRows(db()), c.scenes);
    EXPECT_EQ(unsavedFiles(db()).size(), c.says.empty() ? 0u : 1u);
    if (c.scenes == 6) {
      RecordReader reader;
      std::string why;
      std::vector<GameRow> games;
      std::vector<SceneRow> rows;
      ASSERT_TRUE(reader.open(db(), why)) << why;
      ASSERT_TRUE(reader.games("anna", "", games, why));
      ASSERT_TRUE(reader.scenes("anna", "", rows, why));
      ASSERT_EQ(games.size(), 2u);
      for (const GameRow& game : games) EXPECT_TRUE(game.finished);
      EXPECT_EQ(rows[0].game, games[0].id);
      EXPECT_EQ(rows[2].kind, "boss");
      EXPECT_EQ(rows[2].word, "magic");
      EXPECT_EQ(rows[3].game, games[1].id);
    }
  }
}

// A list used up gives way to every word, and then no list is in force; a game that the window's
// close ends before its boss is closed in the record as not finished.
TEST_F(RecordedGame, UsedUpListAndAGameEndedMidWay) {
  fs_write(dir.file("wordlist/pets.txt"), "cat\n");
  const std::string waiting = dir.file("waiting");
  GameRun g = game();
  g.keys = "down ret down ret ret word =magic ret word touch:" + waiting;
  const pid_t pid = startGame(g, dir.path(), dir.file("stderr"));
  for (int i = 0; i < 6000 && !exists(waiting); ++i) usleep(10000);
  ASSERT_TRUE(exists(waiting)) << readFile(dir.file("stderr"));
  kill(pid, SIGTERM);  // SDL hands it to the scene as a window close
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(readFile(dir.file("stderr")), "");

  RecordReader reader;
  std::string why;
  std::vector<SceneRow> rows;
  std::vector<GameRow> games;
  ASSERT_TRUE(reader.open(db(), why)) << why;
  ASSERT_TRUE(reader.scenes("anna", "", rows, why)) << why;
  ASSERT_TRUE(reader.games("anna", "", games, why)) << why;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].word, "cat");
  EXPECT_EQ(rows[0].list, "pets");
  EXPECT_EQ(rows[1].kind, "boss");
  EXPECT_EQ(rows[1].list, "pets");
  EXPECT_EQ(rows[2].list, "") << "the list was used up: game 2 asks every word";
  ASSERT_EQ(games.size(), 2u);
  EXPECT_TRUE(games[0].finished);
  EXPECT_FALSE(games[1].finished);
  EXPECT_FALSE(games[1].ended.empty()) << "the game cut short was never closed";
}

TEST_F(RecordedGame, TwoGamesOfOnePlayerAtOnceBothRecord) {
  TempDir ten;
  playableFolder(ten, {{"ant"}, {"bee"}, {"cat"}, {"dog"}, {"eel"}, {"fox"}, {"gnu"}, {"hen"}, {"owl"}, {"yak"}},
                 {"magic"});
  // Four games each, back to back, in both programs at once.
  std::string keys;
  for (int game = 0; game < 4; ++game) {
    keys += "ret";
    for (int i = 0; i < 10; ++i) keys += i % 3 ? " word" : " miss fix";
    keys += " =magic ";
  }
  keys += "esc";
  GameRun g = game();
  g.keys = keys;
  const pid_t a = startGame(g, ten.path(), dir.file("err-a"));
  const pid_t b = startGame(g, ten.path(), dir.file("err-b"));
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  // On a loaded machine one game may find the other's transaction still open: it may say so,
  // and nothing else, and the row is written with the next one.
  for (const std::string& line : lines(readFile(dir.file("err-a")) + readFile(dir.file("err-b"))))
    EXPECT_NE(line.find("is busy; its rows are kept"), std::string::npos) << line;
  EXPECT_EQ(sceneRows(db()), 88u);
  RecordReader reader;
  std::string why;
  std::vector<GameRow> games;
  ASSERT_TRUE(reader.open(db(), why)) << why;
  ASSERT_TRUE(reader.games("anna", "", games, why));
  ASSERT_EQ(games.size(), 8u);
  for (const GameRow& game : games) EXPECT_TRUE(game.finished);
}

}  // namespace
