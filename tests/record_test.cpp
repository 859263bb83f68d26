// The learning record inside the game: rows of the scenes, the practice rule and its menu entry,
// and the schema's upgrade path.
#include "record.h"
#include "screens.h"

#include <sqlite3.h>

#include <fstream>
#include <regex>

namespace {

std::vector<SceneRow> readScenes(const std::string& path) {
  RecordReader reader;
  std::string why;
  std::vector<SceneRow> rows;
  EXPECT_TRUE(reader.open(path, why)) << why;
  EXPECT_TRUE(reader.scenes("", "", rows, why)) << why;
  return rows;
}

std::vector<GameRow> readGames(const std::string& path) {
  RecordReader reader;
  std::string why;
  std::vector<GameRow> rows;
  EXPECT_TRUE(reader.open(path, why)) << why;
  EXPECT_TRUE(reader.games("", "", rows, why)) << why;
  return rows;
}

class RecordedScenes : public ScreenTest {
 protected:
  std::string db() { return dir.file("data/spellpondervat/record.sqlite"); }
  void open() { ASSERT_TRUE(game->record.open(db(), "anna")); }
};

TEST_F(RecordedScenes, EachSceneEndLandsAsOneRow) {
  start({{"cat"}}, {"magic", "spell"});
  open();
  const Prisoner& p = game->prisoners[0];
  const struct {
    std::vector<std::pair<SDLKey, Uint16>> keys;
    std::string outcome;
    int letters, erasures;
  } cases[] = {
      {{{SDLK_c, 'c'}, {SDLK_a, 'a'}, {SDLK_t, 't'}}, "first", 3, 0},
      // A wrong full-length try, two letters erased, the word finished.
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_BACKSPACE, 8}, {SDLK_BACKSPACE, 8}, {SDLK_a, 'a'},
        {SDLK_t, 't'}},
       "corrected", 5, 2},
      // Erasing before the whole length is typed is no wrong try.
      {{{SDLK_c, 'c'}, {SDLK_x, 'x'}, {SDLK_DELETE, 127}, {SDLK_a, 'a'}, {SDLK_t, 't'}}, "first", 4, 1},
      // Erasing an empty row erases nothing; capitals are not letters typed.
      {{{SDLK_BACKSPACE, 8}, {SDLK_c, 'C'}, {SDLK_c, 'c'}, {SDLK_ESCAPE, 27}}, "escape", 1, 0},
      {{{SDLK_c, 'c'}, {SDLK_o, 'o'}, {SDLK_t, 't'}, {SDLK_ESCAPE, 27}}, "escape", 3, 0},
  };
  game->record.gameStarted();
  game->wordListName = "pets";
  for (const auto& c : cases) {
    for (const auto& k : c.keys) pushKey(k.first, k.second);
    game->runPrisoner(p, p.getWord(0));
  }
  pushText("magix");
  pushKey(SDLK_BACKSPACE, 8);
  pushText("c");
  game->wordListName.clear();
  game->runBoss(game->getBoss(0));

  const std::vector<SceneRow> rows = readScenes(db());
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, "prisoner");
    EXPECT_EQ(rows[i].player, "anna");
    EXPECT_EQ(rows[i].word, "cat");
    EXPECT_EQ(rows[i].prisoner, "p0.png");
    EXPECT_EQ(rows[i].list, "pets");
    EXPECT_EQ(rows[i].outcome, cases[i].outcome);
    EXPECT_EQ(rows[i].letters, cases[i].letters);
    EXPECT_EQ(rows[i].erasures, cases[i].erasures);
    EXPECT_GE(rows[i].seconds, 0.0);
    EXPECT_LT(rows[i].seconds, 60.0);
    EXPECT_EQ(rows[i].at.size(), 25u) << rows[i].at;  // 2026-12-22T08:15:03+01:00
    EXPECT_EQ(rows[i].game, rows[0].game);
  }
  const SceneRow& boss = rows.back();
  EXPECT_EQ(boss.kind, "boss");
  EXPECT_EQ(boss.word, "magic");
  EXPECT_EQ(boss.outcome, "typed");
  EXPECT_EQ(boss.letters, 6);
  EXPECT_EQ(boss.erasures, 1);
  EXPECT_EQ(boss.list, "");
  EXPECT_EQ(boss.prisoner, "");

  const std::vector<GameRow> games = readGames(db());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].id, rows[0].game);
  EXPECT_EQ(games[0].player, "anna");
  EXPECT_TRUE(games[0].finished);
  EXPECT_LE(games[0].started, games[0].ended);
  EXPECT_EQ(games[0].ended, boss.at);

  // A boss left with Escape has no word; a game that the program ends before its boss is
  // closed as unfinished.
  game->record.gameStarted();
  pushText("mag");
  pushKey(SDLK_ESCAPE, 27);
  game->runBoss(game->getBoss(0));
  game->record.gameStarted();
  pushText("cat");
  game->runPrisoner(p, p.getWord(0));
  game->record.closeGame();
  const std::vector<SceneRow> more = readScenes(db());
  ASSERT_EQ(more.size(), rows.size() + 2);
  EXPECT_EQ(more[rows.size()].outcome, "escape");
  EXPECT_EQ(more[rows.size()].word, "");
  EXPECT_EQ(more[rows.size()].letters, 3);
  const std::vector<GameRow> three = readGames(db());
  ASSERT_EQ(three.size(), 3u);
  EXPECT_TRUE(three[1].finished);
  EXPECT_FALSE(three[2].finished);
  EXPECT_FALSE(three[2].ended.empty());
}

TEST_F(RecordedScenes, RecordingOffWritesNothing) {
  start({{"cat"}}, {"magic"});
  game->record.gameStarted();
  pushText("cot");
  pushKey(SDLK_ESCAPE, 27);
  game->runPrisoner(game->prisoners[0], game->prisoners[0].getWord(0));
  EXPECT_FALSE(game->record.isOn());
  EXPECT_FALSE(std::ifstream(db()).good());
}

TEST(PracticeRule, Table) {
  const std::string f = "first", c = "corrected", e = "escape";
  const struct {
    std::vector<std::string> outcomes;
    bool practice;
  } cases[] = {
      {{}, false},
      {{f}, false},
      {{f, f, f}, false},
      {{c}, true},
      {{e}, true},
      {{c, f}, true},             // right once since the miss
      {{c, f, f}, false},         // right twice in a row
      {{e, f, c, f}, true},       // a miss between breaks the run
      {{c, f, f, e}, true},       // missed again after leaving the list
      {{c, f, f, e, f, f}, false},
      {{f, f, c, f, e, f}, true},
  };
  for (const auto& k : cases) EXPECT_EQ(toPractice(k.outcomes), k.practice) << testing::PrintToString(k.outcomes);
}

class PracticeList : public RecordedScenes {
 protected:
  // Plays one scene of word with the keys given (Escape ends it at once).
  void scene(const std::string& word, const std::string& keys) {
    for (const Prisoner& p : game->prisoners)
      for (int i = 0; i < p.wordCount(); ++i)
        if (p.getWord(i).word == word) {
          pushText(keys);
          pushKey(SDLK_ESCAPE, 27);
          game->runPrisoner(p, p.getWord(i));
          drainKeys();
          return;
        }
    FAIL() << word;
  }
  // Chooses the last entry of the Word List menu.
  void chooseLast() {
    pushKey(SDLK_DOWN);
    pushKey(SDLK_RETURN, 13);
    pushKey(SDLK_UP);
    pushKey(SDLK_RETURN, 13);
    pushKey(SDLK_RETURN, 13);  // Start
    game->titleScreen();
  }
};

TEST_F(PracticeList, MissedWordsOfThisContentBecomeTheLastList) {
  start({{"cat", "cow"}, {"dog"}}, {"magic"});
  dir.write("wordlist/pets.txt", "cat\ndog\n");
  open();
  game->record.gameStarted();
  scene("cat", "cat");        // right at once: not to practice
  scene("cow", "cxw");        // a wrong try
  scene("dog", "do");         // Escape
  scene("dog", "dog");        // right once since: still to practice
  chooseLast();
  EXPECT_EQ(game->wordset, (std::set<std::string>{"cow", "dog"}));
  EXPECT_EQ(game->wordListName, "practice");

  scene("dog", "dog");  // right twice in a row: off the list
  chooseLast();
  EXPECT_EQ(game->wordset, (std::set<std::string>{"cow"}));

  // A content without "cow" has nothing to practice: the last entry is the last list again.
  TearDown();
  TempDir other;
  playableFolder(other, {{"cat"}, {"dog"}}, {"magic"});
  other.write("wordlist/pets.txt", "cat\ndog\n");
  in.reset(new InDir(other.path()));
  game.reset(new SpellPondervat());
  open();
  chooseLast();
  EXPECT_EQ(game->wordset, (std::set<std::string>{"cat", "dog"}));
  EXPECT_EQ(game->wordListName, "pets");
}

TEST_F(PracticeList, AnotherPlayersMissesAreNotMine) {
  start({{"cat"}}, {"magic"});
  {
    Record ben;
    ASSERT_TRUE(ben.open(db(), "ben"));
    ben.gameStarted();
    ben.prisonerScene("cat", "p0.png", "", SceneResult{true, false, 0, 0, 1.0, ""});
  }
  open();
  chooseLast();
  EXPECT_TRUE(game->wordset.empty()) << "only <Clear> was there to choose";
}

// A record written by the first schema (games and scenes, no index) is upgraded in place.
TEST(RecordSchema, OlderRecordIsUpgradedAndKeepsItsRows) {
  TempDir dir;
  const std::string path = dir.file("record.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* v1 =
      "CREATE TABLE game (id INTEGER PRIMARY KEY, player TEXT NOT NULL, started TEXT NOT NULL, ended TEXT,"
      " finished INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE scene (id INTEGER PRIMARY KEY, game INTEGER NOT NULL REFERENCES game(id), at TEXT NOT NULL,"
      " player TEXT NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('prisoner', 'boss')), word TEXT, prisoner TEXT,"
      " list TEXT, outcome TEXT NOT NULL, letters INTEGER NOT NULL, erasures INTEGER NOT NULL,"
      " seconds REAL NOT NULL);"
      "INSERT INTO game VALUES (1, 'anna', '2026-12-01T10:00:00+00:00', '2026-12-01T10:05:00+00:00', 1);"
      "INSERT INTO scene VALUES (1, 1, '2026-12-01T10:01:00+00:00', 'anna', 'prisoner', 'cat', 'p0.png', NULL,"
      " 'escape', 1, 0, 4.5);"
      "PRAGMA user_version = 1; PRAGMA application_id = 1399879282;";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  Record record;
  ASSERT_TRUE(record.open(path, "anna"));
  EXPECT_EQ(record.practiceWords({"cat"}), std::vector<std::string>{"cat"});
  record.gameStarted();
  record.prisonerScene("cat", "p0.png", "", SceneResult{false, false, 3, 0, 2.0, "cat"});
  record.closeGame();

  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT user_version FROM pragma_user_version),"
                               " (SELECT count(*) FROM sqlite_master WHERE name = 'scene_player_word'),"
                               " (SELECT count(*) FROM scene), (SELECT journal_mode FROM pragma_journal_mode)",
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), recordSchemaVersion);
  EXPECT_EQ(sqlite3_column_int(s, 1), 1);
  EXPECT_EQ(sqlite3_column_int(s, 2), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "wal");
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// The version just past ours is refused by both sides, ours is opened; the file is left as it was.
TEST(RecordSchema, OnlyVersionsUpToOursAreOpened) {
  for (const int version : {recordSchemaVersion, recordSchemaVersion + 1}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir.file("record.sqlite");
    {
      Record made;
      ASSERT_TRUE(made.open(path, "anna"));
      made.gameStarted();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const bool ours = version <= recordSchemaVersion;
    Record record;
    EXPECT_EQ(record.open(path, "anna"), ours);
    RecordReader reader;
    std::string why;
    EXPECT_EQ(reader.open(path, why), ours) << why;
    if (!ours) {
      EXPECT_NE(why.find("newer schema (" + std::to_string(version) + ")"), std::string::npos) << why;
    }
  }
}

// The report asks for rows "since" a day: rows of that very day are in, and the day is the
// first ten characters of the stored local time, whatever the clock says.
TEST(RecordReading, SinceTakesItsOwnDayAndTimesReadAsIso8601) {
  TempDir dir;
  const std::string path = dir.file("record.sqlite");
  {
    Record record;
    ASSERT_TRUE(record.open(path, "anna"));
    record.gameStarted();
    record.prisonerScene("cat", "p0.png", "", SceneResult{false, false, 3, 0, 2.0, "cat"});
    record.closeGame();
  }
  RecordReader reader;
  std::string why;
  ASSERT_TRUE(reader.open(path, why)) << why;
  std::vector<SceneRow> rows;
  std::vector<GameRow> games;
  ASSERT_TRUE(reader.scenes("", "", rows, why)) << why;
  ASSERT_TRUE(reader.games("", "", games, why)) << why;
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(games.size(), 1u);
  for (const std::string& at : {rows[0].at, games[0].started, games[0].ended, recordTime()})
    EXPECT_TRUE(std::regex_match(at, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"))) << at;
  const std::string day = rows[0].at.substr(0, 10), startDay = games[0].started.substr(0, 10);
  for (const auto& since : {std::make_pair(day, 1u), std::make_pair(std::string("9999-12-31"), 0u)}) {
    rows.clear();
    ASSERT_TRUE(reader.scenes("anna", since.first, rows, why)) << why;
    EXPECT_EQ(rows.size(), since.second) << since.first;
  }
  for (const auto& since : {std::make_pair(startDay, 1u), std::make_pair(std::string("9999-12-31"), 0u)}) {
    games.clear();
    ASSERT_TRUE(reader.games("anna", since.first, games, why)) << why;
    EXPECT_EQ(games.size(), since.second) << since.first;
  }
}

TEST(RecordPath, FollowsXdgDataHomeThenHome) {
  const struct {
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/x/data", "/home/a", "/x/data/spellpondervat/record.sqlite"},
      {nullptr, "/home/a", "/home/a/.local/share/spellpondervat/record.sqlite"},
      {"relative/data", "/home/a", "/home/a/.local/share/spellpondervat/record.sqlite"},
      {"", "/home/a", "/home/a/.local/share/spellpondervat/record.sqlite"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  const char* xdg = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    std::string why;
    EXPECT_EQ(defaultRecordPath(why), c.path);
    EXPECT_EQ(why.empty(), !c.path.empty());
  }
  xdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
