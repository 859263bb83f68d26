#include "record.h"

#include "contentlimits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const outcomeFirst = "first";
const char* const outcomeCorrected = "corrected";
const char* const outcomeEscape = "escape";
const char* const outcomeTyped = "typed";

// --- the schema: the one definition, for the game and the report ---------------------------

// Marks the file as ours in the database header, so a foreign SQLite file is never taken for one.
static const int applicationId = 0x53707672;  // "Spvr"

// migrations[v] brings a record of schema version v to v + 1.
static const char* const migrations[] = {
    // 1: games and scenes.
    "CREATE TABLE game ("
    " id INTEGER PRIMARY KEY,"
    " player TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " finished INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE scene ("
    " id INTEGER PRIMARY KEY,"
    " game INTEGER NOT NULL REFERENCES game(id),"
    " at TEXT NOT NULL,"
    " player TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('prisoner', 'boss')),"
    " word TEXT,"
    " prisoner TEXT,"
    " list TEXT,"
    " outcome TEXT NOT NULL,"
    " letters INTEGER NOT NULL,"
    " erasures INTEGER NOT NULL,"
    " seconds REAL NOT NULL);",
    // 2: the practice list reads one player's scenes word by word.
    "CREATE INDEX scene_player_word ON scene(player, kind, word, id);",
    // 3: files of rows kept beside a busy record, once written in, are named here, so a file
    // that outlives its writing in (a crash before its removal) is never written in twice.
    "CREATE TABLE folded (token TEXT PRIMARY KEY);",
    // 4: each wrong full-length try of a prisoner scene, as typed, in order, one blank between
    // (the game types only the letters a to z); NULL in the rows of older games.
    "ALTER TABLE scene ADD COLUMN tries TEXT;",
};
const int recordSchemaVersion = sizeof migrations / sizeof migrations[0];

// --- small helpers ---------------------------------------------------------------------------

namespace {

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc = prepared = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return prepared == SQLITE_OK; }
  // Binds text, or NULL when nullIfEmpty and the text is empty.
  void text(int i, const std::string& s, bool nullIfEmpty = false) {
    if (nullIfEmpty && s.empty()) sqlite3_bind_null(stmt, i);
    else sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void integer(int i, long long v) { sqlite3_bind_int64(stmt, i, v); }
  void real(int i, double v) { sqlite3_bind_double(stmt, i, v); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return rc = sqlite3_step(stmt); }
  std::string column(int i) const {
    const unsigned char* t = sqlite3_column_text(stmt, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
             : std::string();
  }
  long long columnInt(int i) const { return sqlite3_column_int64(stmt, i); }
  double columnReal(int i) const { return sqlite3_column_double(stmt, i); }
  int code() const { return rc; }

 private:
  sqlite3_stmt* stmt = nullptr;
  int prepared, rc;
};

std::string message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// The first column of the first row; on failure rc is the error and error its message, taken
// at once since a later statement that succeeds clears it.
long long queryInt(sqlite3* db, const char* sql, int& rc, std::string& error) {
  Statement s(db, sql);
  rc = s.ok() ? s.step() : s.code();
  if (rc == SQLITE_ROW) {
    rc = SQLITE_OK;
    return s.columnInt(0);
  }
  error = rc == SQLITE_DONE ? std::string("no answer to ") + sql : message(db);
  if (rc == SQLITE_DONE) rc = SQLITE_ERROR;
  return 0;
}

// Why a path that is there cannot be a record file; empty for a regular file (or a link to one).
std::string notAFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  if (S_ISDIR(st.st_mode)) return path + " is a folder, not a learning record";
  return path + " is not a regular file (a device, pipe or socket), not a learning record";
}

// The schema version of the record open in db, 0 for an empty file; -1 with why when the file
// is not a record this build can use.
int inspect(sqlite3* db, const std::string& path, std::string& why) {
  // One snapshot for the three marks: a record that another game is making is seen whole or not
  // at all, never its tables without its id.
  const bool ownSnapshot = sqlite3_get_autocommit(db) != 0;
  int rc = ownSnapshot ? sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) : SQLITE_OK;
  std::string error = rc == SQLITE_OK ? "" : message(db);
  long long app = 0, version = 0, tables = 0;
  if (rc == SQLITE_OK) app = queryInt(db, "PRAGMA application_id", rc, error);
  if (rc == SQLITE_OK) version = queryInt(db, "PRAGMA user_version", rc, error);
  if (rc == SQLITE_OK) tables = queryInt(db, "SELECT count(*) FROM sqlite_master", rc, error);
  if (ownSnapshot && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    why = path + " cannot be read as a learning record (" + error + ")";
    return -1;
  }
  if (app == applicationId) {
    if (version > recordSchemaVersion) {
      why = path + " is of a newer schema (" + std::to_string(version) + ") than this game knows (" +
            std::to_string(recordSchemaVersion) + ")";
      return -1;
    }
    return static_cast<int>(version);
  }
  if (app == 0 && version == 0 && tables == 0) return 0;
  why = path + " is an SQLite file of another program, not a learning record";
  return -1;
}

std::string joinTries(const std::vector<std::string>& tries) {
  std::string s;
  for (const std::string& t : tries) s += (s.empty() ? "" : " ") + t;
  return s;
}

std::vector<std::string> splitTries(const std::string& s) {
  std::vector<std::string> tries;
  for (size_t from = 0; from < s.size();) {
    const size_t blank = std::min(s.find(' ', from), s.size());
    if (blank > from) tries.push_back(s.substr(from, blank - from));
    from = blank + 1;
  }
  return tries;
}

bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Two games making a new record at once meet on locks that SQLite's busy handler does not wait
// for (the switch to WAL among them), so the steps of opening are tried again for about 2 s.
bool execPatiently(sqlite3* db, const std::string& sql) {
  for (int tries = 0;; ++tries) {
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
    if (rc == SQLITE_OK) return true;
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 200) return false;
    sqlite3_sleep(10);
  }
}

// Problems that pass: the rows wait for the next write.
bool passes(int rc) {
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_FULL || rc == SQLITE_IOERR;
}

// Records still open when the program ends (closeOpenRecords): their open game is closed and written.
std::set<Record*>& openRecords() {
  static std::set<Record*> records;
  return records;
}

}  // namespace

void closeOpenRecords() {
  // close() takes each record out of the set.
  while (!openRecords().empty()) {
    Record* r = *openRecords().begin();
    r->setBusyTimeout(3000);
    r->close();
  }
}

std::string recordTime(time_t now) {
  tm local;
  localtime_r(&now, &local);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s = text;
  // +0100 -> +01:00, as ISO 8601 writes it beside a date with dashes.
  if (s.size() == 24) s.insert(22, ":");
  return s;
}

std::string userPath(const char* variable, const char* inHome, const std::string& name, std::string& why) {
  const char* folder = getenv(variable);
  // The XDG rules ignore a relative value.
  if (folder && folder[0] == '/') return std::string(folder) + "/spellpondervat/" + name;
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/" + inHome + "/spellpondervat/" + name;
  why = "there is no home folder (HOME is not set)";
  return std::string();
}

std::string defaultRecordPath(std::string& why) {
  return userPath("XDG_DATA_HOME", ".local/share", "record.sqlite", why);
}

// --- the schedule ----------------------------------------------------------------------------

// The next day, then the gaps of a school week's rhythm: after a weekend, a week, two weeks
// and a month; right when due after the month, the word is known.
const int boxGapDays[5] = {1, 3, 7, 14, 30};

bool dayNumber(const std::string& date, long& day) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (date[i] < '0' || date[i] > '9') return false;
  const long y0 = std::stol(date.substr(0, 4)), m = std::stol(date.substr(5, 2)), d = std::stol(date.substr(8, 2));
  static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y0 % 4 == 0 && y0 % 100 != 0) || y0 % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > length[m - 1] + (m == 2 && leap)) return false;
  // Days from the civil date (the proleptic Gregorian calendar), March-based years.
  const long y = m <= 2 ? y0 - 1 : y0;
  const long era = y / 400, yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  day = era * 146097 + doe - 719468;
  return true;
}

std::string dayDate(long day) {
  const long z = day + 719468, era = z / 146097, doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char text[64];
  snprintf(text, sizeof text, "%04ld-%02ld-%02ld", y, m, d);
  return text;
}

void schedule(WordPlace& place, const std::string& at, const std::string& outcome) {
  long today = 0, due = 0;
  if (!dayNumber(at.substr(0, 10), today)) return;
  const bool first = outcome == outcomeFirst;
  if (!first) {
    place.box = 1;
  } else if (place.box == 0) {
    place.box = boxKnown;
  } else if (place.box != boxKnown && dayNumber(place.due, due) && today >= due) {
    ++place.box;
  } else {
    return;  // known already, or asked again before it was due
  }
  place.due = place.box == boxKnown ? std::string() : dayDate(today + boxGapDays[place.box - 1]);
}

std::vector<std::string> dueWords(const std::map<std::string, WordPlace>& places, const std::set<std::string>& content,
                                  const std::string& today, size_t most) {
  long now = 0;
  std::vector<std::pair<long, std::string>> due;
  if (!dayNumber(today, now)) return {};
  for (const auto& w : places) {
    long day = 0;
    if (content.count(w.first) && w.second.box != boxKnown && dayNumber(w.second.due, day) && day <= now)
      due.push_back({day, w.first});
  }
  std::sort(due.begin(), due.end());
  std::vector<std::string> words;
  for (size_t i = 0; i < due.size() && i < most; ++i) words.push_back(due[i].second);
  return words;
}

// --- the game's side -------------------------------------------------------------------------

Record::~Record() { close(); }

void Record::close() {
  // A record noted but never needed is made at the end all the same: every run of a player keeps one.
  ready();
  openRecords().erase(this);
  if (!db) return;
  closeGame();
  if (!pending.empty()) keepUnsaved();
  // The last connection to close folds the write-ahead log back into the file and removes it.
  sqlite3_close(db);
  db = nullptr;
}

void Record::tell(const std::string& key, const std::string& line) {
  if (!told.insert(key).second) return;
  fprintf(stderr, "spellpondervat: %s\n", line.c_str());
}

void Record::switchOff(const std::string& line) {
  tell("off", "learning record off: " + line + "; the game plays on");
  sqlite3_close(db);
  db = nullptr;
  pending.clear();
  openRecords().erase(this);
}

void Record::setBusyTimeout(int milliseconds) {
  if (db) sqlite3_busy_timeout(db, milliseconds);
}

void Record::setClock(std::function<time_t()> now) { clock = std::move(now); }

void Record::openWhenNeeded(const std::string& file, const std::string& name) {
  path = file;
  player = name;
  wanted = true;
  // The program's way out (closeOpenRecords) closes it, and so opens it if nothing did before.
  openRecords().insert(this);
}

bool Record::ready() {
  if (wanted) {
    wanted = false;
    open(path, player);
  }
  return db != nullptr;
}

bool Record::open(const std::string& file, const std::string& name) {
  wanted = false;
  path = file;
  player = name;
  if (path.empty()) {
    std::string why;
    path = defaultRecordPath(why);
    if (path.empty()) {
      tell("off", "learning record off: " + why + "; the game plays on");
      return false;
    }
  }
  // A file size limit is a full disk to the record, not the end of the game.
  signal(SIGXFSZ, SIG_IGN);

  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    tell("off", "learning record off: cannot make the folder " + folder.string() + " (" + ec.message() +
                    "); the game plays on");
    return false;
  }

  // A file that is there is first looked at read-only: only a record of ours is opened for writing.
  struct stat st;
  std::string why = notAFile(path);
  if (!why.empty()) {
    tell("off", "learning record off: " + why + "; it is left as it is and the game plays on");
    return false;
  }
  int found = 0;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    sqlite3* look = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &look, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(look, 2000);
    found = rc == SQLITE_OK ? inspect(look, path, why) : -1;
    if (rc != SQLITE_OK) why = path + " cannot be opened (" + message(look) + ")";
    sqlite3_close(look);
    if (found < 0) {
      tell("off", "learning record off: " + why + "; it is left as it is and the game plays on");
      return false;
    }
  }

  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    switchOff("cannot open " + path + " (" + message(db) + ")");
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  setBusyTimeout(250);
  openRecords().insert(this);

  if (!execPatiently(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=NORMAL")) {
    switchOff("cannot use " + path + " (" + message(db) + ")");
    return false;
  }
  // A current record is not written at start, so a game started while another one writes plays on.
  if (found == recordSchemaVersion) {
    foldUnsaved();
    return true;
  }
  if (!execPatiently(db, "BEGIN IMMEDIATE")) {
    switchOff("cannot use " + path + " (" + message(db) + ")");
    return false;
  }
  // Looked at again inside the transaction: another game may have made it meanwhile.
  const int version = inspect(db, path, why);
  if (version < 0) {
    exec(db, "ROLLBACK");
    switchOff(why + "; it is left as it is");
    return false;
  }
  bool good = true;
  for (int v = version; good && v < recordSchemaVersion; ++v) good = exec(db, migrations[v]);
  if (good && version < recordSchemaVersion)
    good = exec(db, "PRAGMA user_version=" + std::to_string(recordSchemaVersion)) &&
           exec(db, "PRAGMA application_id=" + std::to_string(applicationId));
  if (!good || !exec(db, "COMMIT")) {
    const std::string what = message(db);
    exec(db, "ROLLBACK");
    switchOff("cannot write " + path + " (" + what + ")");
    return false;
  }
  foldUnsaved();
  return true;
}

void Record::add(Pending p) {
  if (!db) return;
  // Past this many rows the file has been out of reach for hours; older rows are kept, not newer.
  if (pending.size() >= 10000) {
    tell("lost", "learning record: " + path + " has been out of reach too long; newer rows are lost");
    return;
  }
  pending.push_back(std::move(p));
}

void Record::gameStarted() {
  if (!ready()) return;
  if (gameOpen) closeGame();
  Pending p{Pending::start, ++games, SceneRow(), GameRow()};
  p.gameRow.player = player;
  p.gameRow.started = recordTime(clock());
  add(p);
  gameOpen = true;
}

Record::Pending Record::scenePending(const char* kind, const std::string& list, const SceneResult& result) {
  if (!gameOpen) gameStarted();
  Pending p{Pending::scene, games, SceneRow(), GameRow()};
  SceneRow& r = p.row;
  r.at = recordTime(clock());
  r.player = player;
  r.kind = kind;
  r.list = list;
  r.letters = result.letters;
  r.erasures = result.erasures;
  r.seconds = result.seconds;
  return p;
}

void Record::prisonerScene(const std::string& word, const std::string& prisoner, const std::string& list,
                           const SceneResult& result) {
  if (!ready()) return;
  Pending p = scenePending("prisoner", list, result);
  p.row.word = word;
  p.row.prisoner = prisoner;
  p.row.outcome = result.escaped ? outcomeEscape : result.wrongTry ? outcomeCorrected : outcomeFirst;
  p.row.tries = result.tries;
  add(p);
  flush();
}

void Record::bossScene(const std::string& list, const std::string& typed, const SceneResult& result) {
  if (!ready()) return;
  Pending p = scenePending("boss", list, result);
  p.row.word = result.escaped ? std::string() : typed;
  p.row.outcome = result.escaped ? outcomeEscape : outcomeTyped;
  add(p);
  Pending end{Pending::end, games, SceneRow(), GameRow()};
  end.gameRow.ended = p.row.at;
  end.gameRow.finished = true;
  add(end);
  gameOpen = false;
  flush();
}

void Record::closeGame() {
  if (!db) return;
  if (gameOpen) {
    Pending end{Pending::end, games, SceneRow(), GameRow()};
    end.gameRow.ended = recordTime(clock());
    end.gameRow.finished = false;
    add(end);
    gameOpen = false;
  }
  flush();
}

bool Record::execute(const Pending& p, std::map<int, long long>& ids) {
  switch (p.kind) {
    case Pending::start: {
      Statement s(db, "INSERT INTO game(player, started, finished) VALUES (?1, ?2, 0)");
      s.text(1, p.gameRow.player);
      s.text(2, p.gameRow.started);
      if (!s.ok() || s.step() != SQLITE_DONE) return false;
      ids[p.game] = sqlite3_last_insert_rowid(db);
      return true;
    }
    case Pending::scene: {
      Statement s(db,
                  "INSERT INTO scene(game, at, player, kind, word, prisoner, list, outcome, letters, erasures, "
                  "seconds, tries) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
      const SceneRow& r = p.row;
      s.integer(1, ids[p.game]);
      s.text(2, r.at);
      s.text(3, r.player);
      s.text(4, r.kind);
      s.text(5, r.word, r.kind == "boss");
      s.text(6, r.prisoner, true);
      s.text(7, r.list, true);
      s.text(8, r.outcome);
      s.integer(9, r.letters);
      s.integer(10, r.erasures);
      s.real(11, r.seconds);
      s.text(12, joinTries(r.tries), r.kind == "boss");
      return s.ok() && s.step() == SQLITE_DONE;
    }
    case Pending::end: {
      Statement s(db, "UPDATE game SET ended = ?1, finished = ?2 WHERE id = ?3");
      s.text(1, p.gameRow.ended);
      s.integer(2, p.gameRow.finished ? 1 : 0);
      s.integer(3, ids[p.game]);
      return s.ok() && s.step() == SQLITE_DONE;
    }
  }
  return false;
}

void Record::flush() {
  if (!db || pending.empty()) return;
  std::map<int, long long> ids = gameIds;
  bool good = exec(db, "BEGIN IMMEDIATE");
  int rc = sqlite3_extended_errcode(db);
  std::string what = message(db);
  if (good) {
    for (const Pending& p : pending) {
      if (!execute(p, ids)) {
        good = false;
        break;
      }
    }
    if (good) good = exec(db, "COMMIT");
    if (!good) {
      rc = sqlite3_extended_errcode(db);
      what = message(db);
      exec(db, "ROLLBACK");
    }
  }
  if (good) {
    gameIds = ids;
    pending.clear();
    return;
  }
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    tell("busy", "learning record: " + path + " is busy; its rows are kept and written with the next scene");
  else if (passes(rc))
    tell("write", "learning record: cannot write " + path + " (" + what +
                      "); its rows are kept and written with the next scene");
  else switchOff("cannot write " + path + " (" + what + ")");
}

// --- rows kept beside a busy record ----------------------------------------------------------
// When the program ends while another process holds the record, its pending rows go to a file
// of their own beside it, "<record>.unsaved-<suffix>", written whole under a temporary name and
// then renamed. The next game to open the record writes them in, in one transaction that also
// names the file's token in table folded, and then removes the file.

namespace {

const char* const unsavedHeader = "spellpondervat unsaved rows 2";

// Backslash and control characters escaped, so a field holds no tab or line end.
std::string escapeField(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool unescapeField(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
               isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

bool toNumber(const std::string& s, long long& v) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::stoll(s);
  return true;
}

bool writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> unsavedFiles(const std::string& recordPath) {
  std::vector<std::string> files;
  const fs::path record(recordPath);
  const std::string prefix = record.filename().string() + ".unsaved-";
  std::error_code ec;
  const fs::path folder = record.parent_path().empty() ? fs::path(".") : record.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && it->is_regular_file(ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Record::keepUnsaved() {
  const size_t rows = pending.size();
  // Game numbers of this run whose rows are already in the record.
  std::set<int> numbers;
  for (const Pending& p : pending)
    if (gameIds.count(p.game)) numbers.insert(p.game);
  std::string text = std::string(unsavedHeader) + "\n";
  for (int n : numbers) text += "game\t" + std::to_string(n) + "\t" + std::to_string(gameIds[n]) + "\n";
  for (const Pending& p : pending) {
    const std::string n = std::to_string(p.game);
    switch (p.kind) {
      case Pending::start:
        text += "start\t" + n + "\t" + escapeField(p.gameRow.player) + "\t" + escapeField(p.gameRow.started) + "\n";
        break;
      case Pending::scene: {
        const SceneRow& r = p.row;
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        text += "scene\t" + n;
        for (const std::string* f : {&r.at, &r.player, &r.kind, &r.word, &r.prisoner, &r.list, &r.outcome})
          text += "\t" + escapeField(*f);
        text += "\t" + std::to_string(r.letters) + "\t" + std::to_string(r.erasures) + "\t" + seconds + "\t" +
                escapeField(joinTries(r.tries)) + "\n";
        break;
      }
      case Pending::end:
        text += "end\t" + n + "\t" + escapeField(p.gameRow.ended) + "\t" + (p.gameRow.finished ? "1" : "0") + "\n";
        break;
    }
  }
  std::string name = path + ".part-XXXXXX";
  const int fd = mkstemp(&name[0]);
  const std::string suffix = name.substr(name.size() - 6);
  const std::string kept = path + ".unsaved-" + suffix;
  text += "token\t" + suffix + "-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr)) + "\nend of rows\n";
  bool good = fd >= 0 && fchmod(fd, 0644) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && good) good = false, error = errno;
  if (good && rename(name.c_str(), kept.c_str()) != 0) good = false, error = errno;
  if (good) {
    tell("kept", "learning record: the last " + std::to_string(rows) + " rows, which " + path +
                     " did not take, are kept in " + kept + ", and the next game writes them in");
  } else {
    if (fd >= 0) unlink(name.c_str());
    const std::string where = fd >= 0 ? kept : "a file beside it";
    tell("lost", "learning record: the last " + std::to_string(rows) + " rows, which " + path +
                     " did not take, are lost: " + where + " cannot be written (" + strerror(error) + ")");
  }
  pending.clear();
}

void Record::foldUnsaved() {
  for (const std::string& file : unsavedFiles(path)) {
    // A file is written in whole or not at all, and one that does not read is left as it is. The
    // rows a game keeps are at most 10,000 of a few hundred bytes each.
    std::error_code ec;
    const bool small = fs::file_size(file, ec) <= 64u << 20 && !ec;
    std::ifstream in(file, std::ios::binary);
    std::string line, token;
    std::vector<Pending> rows;
    std::map<int, long long> ids;
    bool good = small && std::getline(in, line) && line == unsavedHeader, ended = false;
    while (good && !ended && std::getline(in, line)) {
      const std::vector<std::string> f = splitTabs(line);
      std::vector<std::string> v(f.size());
      for (size_t i = 0; good && i < f.size(); ++i) good = unescapeField(f[i], v[i]);
      long long n = 0, a = 0, b = 0;
      if (!good) break;
      if (v[0] == "end of rows" && v.size() == 1) {
        ended = true;
      } else if (v[0] == "token" && v.size() == 2 && !v[1].empty()) {
        token = v[1];
      } else if (v[0] == "game" && v.size() == 3 && toNumber(v[1], n) && toNumber(v[2], a)) {
        ids[static_cast<int>(n)] = a;
      } else if (v[0] == "start" && v.size() == 4 && toNumber(v[1], n)) {
        Pending p{Pending::start, static_cast<int>(n), SceneRow(), GameRow()};
        p.gameRow.player = v[2];
        p.gameRow.started = v[3];
        rows.push_back(p);
      } else if (v[0] == "scene" && v.size() == 13 && toNumber(v[1], n) && toNumber(v[9], a) && toNumber(v[10], b)) {
        Pending p{Pending::scene, static_cast<int>(n), SceneRow(), GameRow()};
        SceneRow& r = p.row;
        r.at = v[2];
        r.player = v[3];
        r.kind = v[4];
        r.word = v[5];
        r.prisoner = v[6];
        r.list = v[7];
        r.outcome = v[8];
        r.letters = static_cast<int>(a);
        r.erasures = static_cast<int>(b);
        r.seconds = atof(v[11].c_str());
        r.tries = splitTries(v[12]);
        rows.push_back(p);
      } else if (v[0] == "end" && v.size() == 4 && toNumber(v[1], n) && (v[3] == "0" || v[3] == "1")) {
        Pending p{Pending::end, static_cast<int>(n), SceneRow(), GameRow()};
        p.gameRow.ended = v[2];
        p.gameRow.finished = v[3] == "1";
        rows.push_back(p);
      } else {
        good = false;
      }
    }
    // Every row names a game that is in the record or started in the file.
    std::set<int> known;
    for (const auto& id : ids) known.insert(id.first);
    for (const Pending& p : rows) {
      if (p.kind == Pending::start) known.insert(p.game);
      else if (!known.count(p.game)) good = false;
    }
    if (!good || !ended || token.empty()) {
      tell("unreadable " + file,
           "learning record: " + file + " does not read as rows kept for " + path + "; it is left as it is");
      continue;
    }
    // Another game holding the record: the rows wait for the next opening.
    if (!exec(db, "BEGIN IMMEDIATE")) return;
    bool folded = false;
    {
      Statement s(db, "SELECT 1 FROM folded WHERE token = ?1");
      s.text(1, token);
      folded = s.ok() && s.step() == SQLITE_ROW;
    }
    for (size_t i = 0; good && !folded && i < rows.size(); ++i) good = execute(rows[i], ids);
    if (good && !folded) {
      Statement s(db, "INSERT INTO folded(token) VALUES (?1)");
      s.text(1, token);
      good = s.ok() && s.step() == SQLITE_DONE;
    }
    if (!good || !exec(db, "COMMIT")) {
      exec(db, "ROLLBACK");
      return;
    }
    unlink(file.c_str());
  }
}

std::vector<std::string> Record::practiceWords(const std::set<std::string>& contentWords) {
  if (!ready()) return {};
  flush();
  std::map<std::string, WordPlace> places;
  {
    Statement s(db, "SELECT word, at, outcome FROM scene WHERE player = ?1 AND kind = 'prisoner' ORDER BY word, id");
    s.text(1, player);
    while (s.ok() && s.step() == SQLITE_ROW) schedule(places[s.column(0)], s.column(1), s.column(2));
    if (!s.ok() || s.code() != SQLITE_DONE) {
      // Reading never waits for a writer in WAL mode, so this is a damaged file.
      if (!passes(s.code())) switchOff("cannot read " + path + " (" + message(db) + ")");
      return {};
    }
  }
  // Rows still waiting for the file count as well.
  for (const Pending& p : pending)
    if (p.kind == Pending::scene && p.row.kind == "prisoner") schedule(places[p.row.word], p.row.at, p.row.outcome);
  return dueWords(places, contentWords, recordTime(clock()).substr(0, 10), wordsPerGame);
}

// --- the report's side -----------------------------------------------------------------------

RecordReader::~RecordReader() { sqlite3_close(db); }

bool RecordReader::open(const std::string& path, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    why = "no learning record at " + path;
    return false;
  }
  why = notAFile(path);
  if (!why.empty()) return false;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    why = path + " cannot be opened (" + message(db) + ")";
    return false;
  }
  sqlite3_busy_timeout(db, 2000);
  const int version = inspect(db, path, why);
  if (version < 0) return false;
  if (version == 0) {
    why = path + " holds no games yet";
    return false;
  }
  return true;
}

// The rows of select (a SELECT ... FROM table) of player (every player when empty) whose day
// column is since or later (all when empty), oldest first, each made by read; false with why on a
// read error.
template <typename Row, typename Read>
static bool readRows(sqlite3* db, const std::string& select, const char* day, const std::string& player,
                     const std::string& since, std::vector<Row>& rows, std::string& why, Read read) {
  const std::string sql = select + " WHERE (?1 = '' OR player = ?1) AND (?2 = '' OR substr(" + day +
                          ", 1, 10) >= ?2) ORDER BY id";
  Statement s(db, sql.c_str());
  s.text(1, player);
  s.text(2, since);
  while (s.ok() && s.step() == SQLITE_ROW) rows.push_back(read(s));
  if (s.ok() && s.code() == SQLITE_DONE) return true;
  why = "cannot read the record (" + message(db) + ")";
  return false;
}

bool RecordReader::scenes(const std::string& player, const std::string& since, std::vector<SceneRow>& rows,
                          std::string& why) {
  const char* select =
      "SELECT game, at, player, kind, word, prisoner, list, outcome, letters, erasures, seconds, tries FROM scene";
  return readRows(db, select, "at", player, since, rows, why, [](const Statement& s) {
    SceneRow r;
    r.game = s.columnInt(0);
    r.at = s.column(1);
    r.player = s.column(2);
    r.kind = s.column(3);
    r.word = s.column(4);
    r.prisoner = s.column(5);
    r.list = s.column(6);
    r.outcome = s.column(7);
    r.letters = static_cast<int>(s.columnInt(8));
    r.erasures = static_cast<int>(s.columnInt(9));
    r.seconds = s.columnReal(10);
    r.tries = splitTries(s.column(11));
    return r;
  });
}

bool RecordReader::games(const std::string& player, const std::string& since, std::vector<GameRow>& rows,
                         std::string& why) {
  return readRows(db, "SELECT id, player, started, ended, finished FROM game", "started", player, since, rows, why,
                  [](const Statement& s) {
                    return GameRow{s.columnInt(0), s.column(1), s.column(2), s.column(3), s.columnInt(4) != 0};
                  });
}
