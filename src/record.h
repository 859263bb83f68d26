// The learning record: what each player spelled and missed, kept in one SQLite file per user.
// The game writes it through Record at the ends of its scenes; spellpondervat-report reads it
// through RecordReader. The schema is defined once, in record.cpp, for both.
#ifndef RECORD_H
#define RECORD_H

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

// The version of the schema this build writes, kept in PRAGMA user_version.
extern const int recordSchemaVersion;

// How a prisoner scene ended.
extern const char* const outcomeFirst;      // typed right at the first full-length try
extern const char* const outcomeCorrected;  // typed right after a wrong full-length try
extern const char* const outcomeEscape;     // left with Escape
// How the boss scene ended: a boss word typed, or outcomeEscape.
extern const char* const outcomeTyped;

// One scene as stored. Empty list, prisoner or (boss) word stand for none (NULL in the file).
struct SceneRow {
  long long game = 0;  // the game's row id (set when read)
  std::string at;      // local time, "YYYY-MM-DDTHH:MM:SS+HH:MM"
  std::string player;
  std::string kind;      // "prisoner" or "boss"
  std::string word;      // the word asked; for the boss the word typed
  std::string prisoner;  // the prisoner's picture; empty for the boss
  std::string list;      // the word list in force: a label of wordlist/, "practice", or empty
  std::string outcome;
  int letters = 0;                 // letters typed
  int erasures = 0;                // letters erased
  double seconds = 0;              // from the word's first playing to its last letter or Escape
  std::vector<std::string> tries;  // the wrong full-length tries as typed, in order (prisoner)
};

struct GameRow {
  long long id = 0;
  std::string player;
  std::string started, ended;  // local times; ended empty while the game was never closed
  bool finished = false;       // reached the end of the boss scene
};

// What a scene knows when its letters are done.
struct SceneResult {
  bool escaped = false;
  bool wrongTry = false;  // a full-length wrong answer came before the end
  int letters = 0;
  int erasures = 0;
  double seconds = 0;
  std::string typed;               // the text at the end
  std::vector<std::string> tries;  // each wrong full-length try, as typed, in order
};

// The local time t as stored in the record; the current time when t is left out.
std::string recordTime(time_t t = time(nullptr));

// --- the schedule: each word a player meets comes back after growing gaps of local days ---------

// The gap in days before a word in box b (1 to 5) is due again: boxGapDays[b - 1].
extern const int boxGapDays[5];
// The box of a word known: typed right at the first try the first time it was asked, or right
// when due in box 5.
const int boxKnown = 6;

// Where a word stands: box 1 to 5 and the local date it is due, or boxKnown (due empty); box 0
// for a word never asked.
struct WordPlace {
  int box = 0;
  std::string due;
};

// Days since 1970-01-01 of a date written YYYY-MM-DD; false for anything else.
bool dayNumber(const std::string& date, long& day);
// The date YYYY-MM-DD of a day number.
std::string dayDate(long day);

// Moves place by one prisoner scene of the word, played at the stored local time at with
// outcome: a miss sends it to box 1, due the next day; right at the first try when due moves it
// up a box. Days are the player's calendar days: the date part of at. A scene whose time does
// not start with a date changes nothing.
void schedule(WordPlace& place, const std::string& at, const std::string& outcome);

// The words of content due on today or before, most overdue first (then in byte order), at most
// most of them.
std::vector<std::string> dueWords(const std::map<std::string, WordPlace>& places, const std::set<std::string>& content,
                                  const std::string& today, size_t most);

// $variable/spellpondervat/name, or ~/inHome/spellpondervat/name when the variable (an XDG base
// folder) is unset or relative; empty (with why) when there is no home folder.
std::string userPath(const char* variable, const char* inHome, const std::string& name, std::string& why);
// Where the record lives: $XDG_DATA_HOME/spellpondervat/record.sqlite, or
// ~/.local/share/spellpondervat/record.sqlite; empty (with why) when there is no home folder.
std::string defaultRecordPath(std::string& why);

// Files of rows that a game ending while the record at recordPath was busy kept beside it.
std::vector<std::string> unsavedFiles(const std::string& recordPath);

// The game's side: switched off until open succeeds, and switched off again by a problem that
// will not pass. Every problem is told once, on one line of standard error, and play goes on.
// Rows that cannot be written because the file is busy (or full) are kept and written with the
// next ones; rows still unwritten at the close go to a file beside the record, which the next
// opening writes in, once. The file is never deleted, truncated or written unless it reads as a
// record.
class Record {
 public:
  Record() = default;
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Opens or creates the record at path for player (creating its folder), upgrading an older
  // schema. False, after one line on stderr, when it cannot be used.
  bool open(const std::string& path, const std::string& player);
  // Notes the record to open as open does, at the first moment it is needed (a game's start, the
  // practice list) or else at the close, rather than now, so the title does not wait for the
  // file; tried once.
  void openWhenNeeded(const std::string& path, const std::string& player);
  bool isOn() const { return db != nullptr; }

  // A game begins: its start time is noted; nothing is written yet.
  void gameStarted();
  // Stores one prisoner scene and writes what is pending.
  void prisonerScene(const std::string& word, const std::string& prisoner, const std::string& list,
                     const SceneResult& result);
  // Stores the boss scene, ends the game as finished and writes what is pending.
  void bossScene(const std::string& list, const std::string& typed, const SceneResult& result);
  // Ends a game that is still open as not finished (the program is ending) and writes.
  void closeGame();
  // Closes an open game, writes what is pending and closes the file; the record is then off.
  void close();
  // Writes the pending rows in one transaction; they stay pending when it fails.
  void flush();
  size_t pendingRows() const { return pending.size(); }

  // The player's words among contentWords due today or overdue, at most as many as a game asks,
  // the most overdue first; none when off.
  std::vector<std::string> practiceWords(const std::set<std::string>& contentWords);

  // How long a write waits for another game's transaction, in milliseconds.
  void setBusyTimeout(int milliseconds);
  // The clock that stamps the rows and says which day it is (the system's unless set).
  void setClock(std::function<time_t()> now);

 private:
  struct Pending {
    enum Kind { start, scene, end } kind;
    int game;  // this run's number of the game
    SceneRow row;
    GameRow gameRow;
  };
  sqlite3* db = nullptr;
  std::string path, player;
  bool wanted = false;  // noted by openWhenNeeded and not opened yet
  int games = 0;        // games started in this run
  bool gameOpen = false;
  std::map<int, long long> gameIds;  // this run's game number -> row id
  std::vector<Pending> pending;
  std::set<std::string> told;  // problems already told on stderr
  std::function<time_t()> clock = [] { return time(nullptr); };

  // A scene row of kind at this moment with what every scene's result has; opens a game when
  // none is open.
  Pending scenePending(const char* kind, const std::string& list, const SceneResult& result);
  // Opens the record noted by openWhenNeeded, once; whether the record is on.
  bool ready();
  void add(Pending p);
  void keepUnsaved();  // pending rows to a file beside the record, then none pending
  void foldUnsaved();  // rows kept beside the record written in, each file once
  bool execute(const Pending& p, std::map<int, long long>& ids);
  void tell(const std::string& key, const std::string& line);
  void switchOff(const std::string& line);
};

// Closes every Record still open, each waiting up to 3 s for a busy file; the program's one way
// out (endProgram) calls it before the mixer and SDL close.
void closeOpenRecords();

// The report's side: opens a record read-only; never writes or upgrades it.
class RecordReader {
 public:
  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // False with why when the file is missing, not a record, or of a newer schema.
  bool open(const std::string& path, std::string& why);
  // Rows of player (every player when empty) from the local date since on (all when empty),
  // oldest first. False with why on a read error.
  bool scenes(const std::string& player, const std::string& since, std::vector<SceneRow>& rows, std::string& why);
  bool games(const std::string& player, const std::string& since, std::vector<GameRow>& rows, std::string& why);

 private:
  sqlite3* db = nullptr;
};

#endif
