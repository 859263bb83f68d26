// bench_record: the learning record's costs, printed as rows for bench/run's table
// ("case|ours|peer or floor|goal|unit|spread"). Run in a folder without sounds, dummy drivers.
//   - a keystroke in the prisoner scene with the record on, against the same with it off
//   - writing one scene's row (one transaction) into a record of 100,000 rows, against an empty one
//   - the report (read, text, CSV and HTML) over 100,000 rows, against the goal of one second
#include "keytime.h"
#include "record.h"
#include "report.h"
#include "spellpondervat.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

typedef std::chrono::steady_clock Clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The larger interquartile range of the two samples: on a shared machine a few preempted
// samples make the whole range meaningless.
double spread(const std::vector<double>& a, const std::vector<double>& b) {
  auto iqr = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() * 3 / 4] - v[v.size() / 4];
  };
  return std::max(iqr(a), iqr(b));
}

// Mean seconds per keystroke of one scene: every letter but the last of the word, then Escape.
double scene(SpellPondervat& game, const Prisoner& p, const Word& w) {
  for (size_t i = 0; i + 1 < w.word.size(); ++i)
    pushKey(static_cast<SDLKey>(w.word[i]), static_cast<Uint16>(w.word[i]));
  pushKey(SDLK_ESCAPE, 27);
  resetKeyTimes();
  game.runPrisoner(p, w);
  const KeyTimes& t = keyTimes();
  return t.count ? t.keySeconds / t.count : 0;
}

// A negative spread is left out: the other value is a goal, not a sample.
void row(const std::string& name, double ours, double other, const std::string& goal, const char* unit,
         double spreadValue) {
  printf("%s|%.6g|%.6g|%s|%s|", name.c_str(), ours, other, goal.c_str(), unit);
  if (spreadValue >= 0) printf("%.3g", spreadValue);
  printf("\n");
}

// A record at path holding rows scenes of one player over many days and words, written in bulk.
void fill(const std::string& path, int rows) {
  {
    Record schema;
    if (!schema.open(path, "bench")) exit(1);
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* game = nullptr;
  sqlite3_stmt* sc = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO game(player, started, ended, finished) VALUES ('anna', ?1, ?1, 1)", -1, &game,
                     nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO scene(game, at, player, kind, word, prisoner, list, outcome, letters, erasures, "
                     "seconds, tries) VALUES (?1, ?2, 'anna', 'prisoner', ?3, 'prisoners/cat.png', NULL, ?4, 5, 1, 3.5,"
                     " CASE ?4 WHEN 'first' THEN NULL ELSE 'wrod' || substr(?3, 5) || ' owrd' || substr(?3, 5) END)",
                     -1, &sc, nullptr);
  static const char* const outcomes[] = {"first", "first", "corrected", "first", "escape"};
  long long gameId = 0;
  for (int i = 0; i < rows; ++i) {
    char at[40];
    snprintf(at, sizeof at, "20%02d-%02d-%02dT10:%02d:00+01:00", 20 + i / 40000, 1 + i / 3500 % 12, 1 + i / 120 % 28,
             i % 60);
    if (i % 10 == 0) {
      sqlite3_bind_text(game, 1, at, -1, SQLITE_TRANSIENT);
      sqlite3_step(game);
      sqlite3_reset(game);
      gameId = sqlite3_last_insert_rowid(db);
    }
    const std::string word = "word" + std::to_string(i % 500);
    sqlite3_bind_int64(sc, 1, gameId);
    sqlite3_bind_text(sc, 2, at, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sc, 3, word.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sc, 4, outcomes[i * 7 % 5], -1, SQLITE_STATIC);
    sqlite3_step(sc);
    sqlite3_reset(sc);
  }
  sqlite3_finalize(game);
  sqlite3_finalize(sc);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Seconds per written scene row (one transaction each), median over the writes.
std::vector<double> writes(const std::string& path, int count) {
  Record record;
  record.open(path, "anna");
  record.gameStarted();
  std::vector<double> t;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point before = Clock::now();
    record.prisonerScene("cat", "prisoners/cat.png", "", SceneResult{false, i % 3 == 0, 3, 0, 2.0, "cat", {}});
    t.push_back(std::chrono::duration<double>(Clock::now() - before).count());
  }
  return t;
}

}  // namespace

int main() {
  char folder[] = "/tmp/spellpondervat-bench-record-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string dir = folder;

  // Keystrokes: scenes alternate between a game with the record off and one with it on.
  {
    SpellPondervat off;
    const Prisoner* p = &off.prisoners[0];
    const Word* w = &p->getWord(0);
    for (const Prisoner& q : off.prisoners)
      for (int i = 0; i < q.wordCount(); ++i)
        if (q.getWord(i).word.size() > w->word.size()) {
          p = &q;
          w = &q.getWord(i);
        }
    std::vector<double> plain, recorded;
    for (int i = 0; i < 401; ++i) {
      off.record.close();
      if (i % 2) off.record.open(dir + "/keys.sqlite", "anna");
      if (i % 2) off.record.gameStarted();
      const double t = scene(off, *p, *w);
      if (i > 0) (i % 2 ? recorded : plain).push_back(t);
    }
    off.record.close();
    row("key, prisoner scene, record on vs off, dummy video (x)", median(recorded) * 1e6, median(plain) * 1e6, "1.05",
        "us", spread(recorded, plain) * 1e6);
  }

  const int big = 100000;
  fill(dir + "/big.sqlite", big);
  fill(dir + "/small.sqlite", 0);
  const std::vector<double> bigWrites = writes(dir + "/big.sqlite", 200);
  const std::vector<double> smallWrites = writes(dir + "/small.sqlite", 200);
  row("write a scene's row, 100,000 rows vs an empty record (y)", median(bigWrites) * 1e6, median(smallWrites) * 1e6,
      "-", "us", spread(bigWrites, smallWrites) * 1e6);

  std::vector<double> reports;
  size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point before = Clock::now();
    RecordReader reader;
    ReportInput in;
    in.today = "2022-06-01";  // amid the rows, so words are due and due soon
    std::string why;
    if (!reader.open(dir + "/big.sqlite", why) || !reader.scenes("", "", in.scenes, why) ||
        !reader.games("", "", in.games, why)) {
      fprintf(stderr, "bench_record: %s\n", why.c_str());
      return 1;
    }
    bytes = reportText(in).size() + reportCsv(in).size() + reportHtml(in).size();
    reports.push_back(std::chrono::duration<double>(Clock::now() - before).count());
  }
  (void)bytes;
  row("report over 100,000 rows: text, CSV and HTML, vs 1 s (z)", median(reports) * 1e3, 1000, "1", "ms", -1);

  for (const char* f : {"keys.sqlite", "big.sqlite", "small.sqlite"})
    for (const char* tail : {"", "-wal", "-shm"}) unlink((dir + "/" + f + tail).c_str());
  rmdir(folder);
  return 0;
}
