// The learning record inside the game: rows of the scenes, the schedule and its menu entry, and
// the schema's upgrade path.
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
      // clang-format off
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
      // clang-format on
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

// A record named for later is opened at its first use (here the practice list), or else at its
// close, never before.
TEST_F(RecordedScenes, ANamedRecordOpensAtItsFirstUseOrItsClose) {
  start({{"cat"}}, {"magic"});
  game->record.openWhenNeeded(db(), "anna");
  EXPECT_FALSE(game->record.isOn());
  EXPECT_FALSE(std::ifstream(db()).good()) << "made before it was needed";
  EXPECT_TRUE(game->record.practiceWords({"cat"}).empty());
  EXPECT_TRUE(game->record.isOn());
  EXPECT_TRUE(std::ifstream(db()).good());

  const std::string unused = dir.file("unused/record.sqlite");
  Record never;
  never.openWhenNeeded(unused, "bo");
  EXPECT_FALSE(std::ifstream(unused).good());
  never.close();
  RecordReader reader;
  std::string why;
  EXPECT_TRUE(reader.open(unused, why)) << why;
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

// One word's scenes (stored local time, outcome) in; its box and due day out, and whether a
// "practice" on today would hold it (it is in the content, due today or overdue).
TEST(Schedule, Table) {
  const std::string f = "first", c = "corrected", e = "escape";
  auto at = [](const char* day) { return std::string(day) + "T10:00:00+01:00"; };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scenes;
    const char* today;
    bool inContent;
    int box;
    const char* due;
    bool practice;
  } cases[] = {
      // clang-format off
      {"never asked", {}, "2026-12-01", true, 0, "", false},
      {"first met right: known at once", {{at("2026-12-01"), f}}, "2026-12-02", true, boxKnown, "", false},
      {"missed: due the next day", {{at("2026-12-01"), c}}, "2026-12-01", true, 1, "2026-12-02", false},
      {"missed, due now", {{at("2026-12-01"), c}}, "2026-12-02", true, 1, "2026-12-02", true},
      {"Escape is a miss", {{at("2026-12-01"), e}}, "2026-12-02", true, 1, "2026-12-02", true},
      {"right again the same day: not yet due, no move",
       {{at("2026-12-01"), c}, {at("2026-12-01"), f}}, "2026-12-01", true, 1, "2026-12-02", false},
      {"right when due: box 2, three days on",
       {{at("2026-12-01"), c}, {at("2026-12-02"), f}}, "2026-12-03", true, 2, "2026-12-05", false},
      {"box 2 due on day 5", {{at("2026-12-01"), c}, {at("2026-12-02"), f}}, "2026-12-05", true, 2, "2026-12-05", true},
      {"not asked on its due day: overdue, and the gap counts from the day asked",
       {{at("2026-12-01"), c}, {at("2026-12-04"), f}}, "2026-12-06", true, 2, "2026-12-07", false},
      {"up to box 4",
       {{at("2026-12-01"), c}, {at("2026-12-02"), f}, {at("2026-12-05"), f}, {at("2026-12-12"), f}},
       "2026-12-20", true, 4, "2026-12-26", false},
      {"a miss in box 4: back to box 1",
       {{at("2026-12-01"), c}, {at("2026-12-02"), f}, {at("2026-12-05"), f}, {at("2026-12-12"), f},
        {at("2026-12-20"), c}},
       "2026-12-21", true, 1, "2026-12-21", true},
      {"right when due in box 5: known",
       {{at("2026-12-01"), c}, {at("2026-12-02"), f}, {at("2026-12-05"), f}, {at("2026-12-12"), f},
        {at("2026-12-26"), f}, {at("2027-01-25"), f}},
       "2027-02-01", true, boxKnown, "", false},
      {"a known word missed: box 1", {{at("2026-12-01"), f}, {at("2026-12-08"), e}}, "2026-12-09", true, 1,
       "2026-12-09", true},
      // Two seconds apart around the player's midnight: two calendar days, though both are
      // 2026-12-02 in UTC.
      {"the day changes at local midnight",
       {{"2026-12-01T23:59:59-05:00", c}, {"2026-12-02T00:00:01-05:00", f}}, "2026-12-02", true, 2, "2026-12-05",
       false},
      {"the same two seconds before midnight: one day",
       {{"2026-12-01T23:59:58-05:00", c}, {"2026-12-01T23:59:59-05:00", f}}, "2026-12-02", true, 1, "2026-12-02",
       true},
      {"a word gone from the content is never offered", {{at("2026-12-01"), c}}, "2026-12-09", false, 1,
       "2026-12-02", false},
      {"a stored time that is no date changes nothing", {{"12", c}, {"</svg>", c}}, "2026-12-02", true, 0, "", false},
      // clang-format on
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WordPlace place;
    for (const auto& scene : k.scenes) schedule(place, scene.first, scene.second);
    EXPECT_EQ(place.box, k.box);
    EXPECT_EQ(place.due, k.due);
    const std::set<std::string> content = k.inContent ? std::set<std::string>{"dog", "cat"}
                                                      : std::set<std::string>{"cat"};
    EXPECT_EQ(dueWords({{"dog", place}}, content, k.today, 10),
              k.practice ? std::vector<std::string>{"dog"} : std::vector<std::string>{});
  }
  // The most overdue first, then in byte order, at most as many as asked for.
  const std::map<std::string, WordPlace> places = {{"ant", {1, "2026-12-03"}}, {"bee", {2, "2026-12-01"}},
                                                   {"cow", {1, "2026-12-03"}}, {"dog", {3, "2026-12-04"}},
                                                   {"eel", {1, "2026-12-05"}}, {"fox", {boxKnown, ""}}};
  const std::set<std::string> all = {"ant", "bee", "cow", "dog", "eel", "fox"};
  EXPECT_EQ(dueWords(places, all, "2026-12-04", 10), (std::vector<std::string>{"bee", "ant", "cow", "dog"}));
  EXPECT_EQ(dueWords(places, all, "2026-12-04", 2), (std::vector<std::string>{"bee", "ant"}));
  EXPECT_EQ(dueWords(places, all, "not a day", 10), std::vector<std::string>{});
}

TEST(Schedule, DayNumbersRoundTrip) {
  for (const char* date : {"1970-01-01", "2000-02-29", "2026-12-31", "2027-01-01", "2100-03-01"}) {
    long day = 0;
    ASSERT_TRUE(dayNumber(date, day)) << date;
    EXPECT_EQ(dayDate(day), date);
    EXPECT_EQ(dayDate(day + 1) > date, true) << date;
  }
  long day = 0;
  EXPECT_TRUE(dayNumber("1970-01-02", day));
  EXPECT_EQ(day, 1);
  EXPECT_FALSE(dayNumber("2026-02-29", day));
}

class PracticeList : public RecordedScenes {
 protected:
  // Noon of the local day n of a run that starts on 2026-12-01: the record's clock.
  void day(int n) {
    tm t = {};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = n, t.tm_hour = 12, t.tm_isdst = -1;
    now = mktime(&t);
  }
  void open() {
    RecordedScenes::open();
    game->record.setClock([this] { return now; });
  }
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
  time_t now = 0;
};

// The practice entry in the real menu across days: a miss comes back the next day, a word right
// when due comes back three days later, an overdue word waits; the pets list is the last entry
// when nothing is due.
TEST_F(PracticeList, DueWordsComeBackOnTheirDays) {
  start({{"cat", "cow"}, {"dog"}}, {"magic"});
  dir.write("wordlist/pets.txt", "cat\ndog\n");
  day(1);
  open();
  game->record.gameStarted();
  scene("cat", "cat");           // right the first time: known
  scene("dog", "bog\b\b\bdog");  // a wrong try, then right
  scene("cow", "cxw\b\bow");     // a wrong try, then right
  const struct {
    int day;
    std::set<std::string> practice;                         // empty: the last entry is the pets list
    std::vector<std::pair<std::string, std::string>> play;  // word, keys
  } days[] = {
      {1, {}, {}},
      {2, {"cow", "dog"}, {{"dog", "dog"}, {"cow", "cxw\b\baw\b\bow"}}},  // dog to box 2, cow missed
      {4, {"cow"}, {}},                                                   // cow due on 3, dog on 5
      {9, {"cow", "dog"}, {}},
  };
  for (const auto& d : days) {
    SCOPED_TRACE(d.day);
    day(d.day);
    chooseLast();
    EXPECT_EQ(game->wordset, (d.practice.empty() ? std::set<std::string>{"cat", "dog"} : d.practice));
    EXPECT_EQ(game->wordListName, d.practice.empty() ? "pets" : "practice");
    for (const auto& s : d.play) scene(s.first, s.second);
  }
  // Day 9: dog was due on day 5, cow on day 3: cow is the more overdue.
  EXPECT_EQ(game->record.practiceWords({"cat", "cow", "dog"}), (std::vector<std::string>{"cow", "dog"}));

  const std::vector<SceneRow> rows = readScenes(db());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].tries, std::vector<std::string>{"bog"});
  EXPECT_EQ(rows[0].tries, std::vector<std::string>{});
  EXPECT_EQ(rows[4].tries, (std::vector<std::string>{"cxw", "caw"})) << "each wrong full-length try, in order";
  EXPECT_EQ(rows[3].at.substr(0, 10), "2026-12-02") << "the row is stamped by the record's clock";

  // A content without "cow" and "dog" has nothing to practice: the last entry is the last list.
  TearDown();
  TempDir other;
  playableFolder(other, {{"cat"}, {"ant"}}, {"magic"});
  other.write("wordlist/pets.txt", "cat\nant\n");
  in.reset(new InDir(other.path()));
  game.reset(new SpellPondervat());
  open();
  chooseLast();
  EXPECT_EQ(game->wordset, (std::set<std::string>{"ant", "cat"}));
  EXPECT_EQ(game->wordListName, "pets");
}

TEST_F(PracticeList, AnotherPlayersMissesAreNotMine) {
  start({{"cat"}}, {"magic"});
  {
    Record ben;
    ASSERT_TRUE(ben.open(db(), "ben"));
    ben.setClock([] { return time_t(1796212800); });
    ben.gameStarted();
    ben.prisonerScene("cat", "p0.png", "", SceneResult{true, false, 0, 0, 1.0, "", {}});
  }
  open();
  day(30);
  chooseLast();
  EXPECT_TRUE(game->wordset.empty()) << "only <Clear> was there to choose";
}

// Records of each older schema are upgraded in place: every row kept, each word's schedule read
// from the old rows, the tries stored from then on.
TEST(RecordSchema, OlderRecordsAreUpgradedAndKeepTheirRows) {
  const std::string v1 =
      "CREATE TABLE game (id INTEGER PRIMARY KEY, player TEXT NOT NULL, started TEXT NOT NULL, ended TEXT,"
      " finished INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE scene (id INTEGER PRIMARY KEY, game INTEGER NOT NULL REFERENCES game(id), at TEXT NOT NULL,"
      " player TEXT NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('prisoner', 'boss')), word TEXT, prisoner TEXT,"
      " list TEXT, outcome TEXT NOT NULL, letters INTEGER NOT NULL, erasures INTEGER NOT NULL,"
      " seconds REAL NOT NULL);";
  const std::string v2 = v1 + "CREATE INDEX scene_player_word ON scene(player, kind, word, id);";
  const std::string v3 = v2 + "CREATE TABLE folded (token TEXT PRIMARY KEY);";
  const std::string rows =
      "INSERT INTO game VALUES (1, 'anna', '2026-12-01T10:00:00+00:00', '2026-12-01T10:05:00+00:00', 1);"
      "INSERT INTO scene VALUES (1, 1, '2026-12-01T10:01:00+00:00', 'anna', 'prisoner', 'cat', 'p0.png', NULL,"
      " 'escape', 1, 0, 4.5);"
      "INSERT INTO scene VALUES (2, 1, '2026-12-01T10:02:00+00:00', 'anna', 'prisoner', 'dog', 'p1.png', 'pets',"
      " 'first', 3, 0, 2.5);"
      "INSERT INTO scene VALUES (3, 1, '2026-12-01T10:04:00+00:00', 'anna', 'boss', 'magic', NULL, NULL,"
      " 'typed', 5, 0, 3);";
  const struct {
    int version;
    std::string schema;
  } cases[] = {{1, v1}, {2, v2}, {3, v3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    const std::string path = dir.file("record.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string made = c.schema + rows + "PRAGMA user_version = " + std::to_string(c.version) +
                             "; PRAGMA application_id = 1399879282;";
    ASSERT_EQ(sqlite3_exec(db, made.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    Record record;
    ASSERT_TRUE(record.open(path, "anna"));
    record.setClock([] { return time_t(1796212800); });  // noon UTC on 2026-12-02
    EXPECT_EQ(record.practiceWords({"cat", "dog"}), std::vector<std::string>{"cat"});
    record.gameStarted();
    record.prisonerScene("cat", "p0.png", "", SceneResult{false, true, 5, 2, 2.0, "cat", {"kat"}});
    record.closeGame();

    const std::vector<SceneRow> read = readScenes(path);
    ASSERT_EQ(read.size(), 4u);
    const char* words[] = {"cat", "dog", "magic", "cat"};
    const char* outcomes[] = {"escape", "first", "typed", "corrected"};
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].word, words[i]);
      EXPECT_EQ(read[i].outcome, outcomes[i]);
    }
    EXPECT_EQ(read[1].list, "pets");
    EXPECT_EQ(read[0].seconds, 4.5);
    EXPECT_TRUE(read[0].tries.empty());
    EXPECT_EQ(read[3].tries, std::vector<std::string>{"kat"});
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT user_version FROM pragma_user_version),"
                                 " (SELECT count(*) FROM sqlite_master WHERE name IN ('scene_player_word', 'folded')),"
                                 " (SELECT count(*) FROM game), (SELECT journal_mode FROM pragma_journal_mode)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), recordSchemaVersion);
    EXPECT_EQ(sqlite3_column_int(s, 1), 2);
    EXPECT_EQ(sqlite3_column_int(s, 2), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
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
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr, nullptr),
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
    record.prisonerScene("cat", "p0.png", "", SceneResult{false, false, 3, 0, 2.0, "cat", {}});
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
