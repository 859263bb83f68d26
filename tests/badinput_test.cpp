// Bad input of every kind, given to the built game in a fresh folder. The program either runs
// (settles in its event loop, then ends with status 0 on SIGTERM) or prints the one content-error
// line and ends with status 1; a signal or a hang is always a fault. Word lists are read only from
// the title screen's menu, so their rows call the reader directly and one row drives the menu
// under Xvfb.
#include "fixture.h"
#include "wordlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How long a game may take to settle or to end; far beyond what any row needs (the largest take
// over a minute under the sanitizers on two busy cores), it only stops a hang.
const std::chrono::seconds patience(300);

// --- who runs the game -------------------------------------------------------------

// Rows about unreadable files need a user whom permissions bind: as root that is "nobody".
struct Account {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// False, with the reason, when no such user can be had here.
bool unprivilegedAccount(Account& account, std::string& why) {
  if (geteuid() != 0) return true;  // permissions already bind us
  const passwd* nobody = getpwnam("nobody");
  if (nobody == NULL) {
    why = "running as root and there is no user \"nobody\" to drop to";
    return false;
  }
  account.drop = true;
  account.uid = nobody->pw_uid;
  account.gid = nobody->pw_gid;
  return true;
}

// In a child process only.
void become(const Account& account) {
  if (!account.drop) return;
  if (setgroups(0, NULL) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(96);
}

// Runs f in a child as account; returns what it wrote to the pipe.
std::string asUser(const Account& account, const std::function<std::string()>& f) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    become(account);
    const std::string text = f();
    if (write(fds[1], text.data(), text.size()) < 0) _exit(95);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// True when account really cannot open path: root with capabilities left would read it anyway.
bool deniedTo(const Account& account, const std::string& path, int flags) {
  return asUser(account, [&] {
           const int fd = open(path.c_str(), flags);
           if (fd >= 0) close(fd);
           return std::string(fd < 0 ? "denied" : "opened");
         }) == "denied";
}

// Lets another user into the folder and read its files; only what a row locks stays locked.
void openToAll(const std::string& dir) {
  chmod(dir.c_str(), 0755);
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_symlink(it->symlink_status(ec))) continue;
    chmod(it->path().c_str(), fs::is_directory(it->status(ec)) ? 0755 : 0644);
  }
}

// --- running the game ------------------------------------------------------------

struct Game {
  pid_t pid = -1;
  std::string folder;
};

// Starts the built game in folder; display empty means SDL's dummy drivers.
Game startGame(const std::string& folder, const std::string& display = "", const Account& account = Account()) {
  Game game;
  game.folder = folder;
  const std::string outFile = folder + "/.out", errFile = folder + "/.err";
  game.pid = fork();
  if (game.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(99);
    if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(98);
    if (display.empty()) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
    } else {
      setenv("SDL_VIDEODRIVER", "x11", 1);  // no falling back to another driver (libcaca draws on stdout)
      setenv("DISPLAY", display.c_str(), 1);
      setenv("SDL_VIDEO_WINDOW_POS", "0,0", 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    become(account);
    execl(SPELLPONDERVAT_BIN, SPELLPONDERVAT_BIN, (char*)NULL);
    _exit(97);
  }
  return game;
}

// True once the game has ended; it stays a zombie for stopGame to collect.
bool ended(const Game& game) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(game.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == game.pid;
}

// The game's main thread naps in SDL_WaitEvent (10 ms at a time) and nowhere before it.
bool napping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

struct Outcome {
  int status = 0;          // exit status, or minus the signal
  bool settled = false;    // reached its event loop, then was sent SIGTERM
  bool hung = false;       // neither ended nor settled, or ignored SIGTERM
  long peakMegabytes = 0;  // the most memory the game held at once
  std::string out, err;
};

// waitpid that also takes the ended game's peak memory.
pid_t collect(const Game& game, int& status, int options, Outcome& run) {
  rusage usage;
  const pid_t done = wait4(game.pid, &status, options, &usage);
  if (done == game.pid) run.peakMegabytes = usage.ru_maxrss / 1024;
  return done;
}

// Waits for the game to end, or to settle in its event loop; false when it ended (status set).
bool waitSettled(const Game& game, Outcome& run) {
  const Clock::time_point deadline = Clock::now() + patience;
  int napsInARow = 0;
  while (Clock::now() < deadline) {
    int status = 0;
    if (collect(game, status, WNOHANG, run) == game.pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return false;
    }
    napsInARow = napping(game.pid) ? napsInARow + 1 : 0;
    if (napsInARow >= 5) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.hung = true;
  return true;
}

// Ends a settled game with SIGTERM (SDL turns it into a window close) and collects its output.
void stopGame(const Game& game, Outcome& run) {
  if (!run.hung) {
    kill(game.pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + patience;
    int status = 0;
    pid_t done = 0;
    while ((done = collect(game, status, WNOHANG, run)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == game.pid) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    else run.hung = true;
  }
  if (run.hung) {
    kill(game.pid, SIGKILL);
    waitpid(game.pid, NULL, 0);
  }
}

Outcome runToTitle(const std::string& folder, const Account& account = Account()) {
  const Game game = startGame(folder, "", account);
  Outcome run;
  run.settled = waitSettled(game, run) && !run.hung;
  if (run.settled || run.hung) stopGame(game, run);
  run.out = readFile(folder + "/.out");
  run.err = readFile(folder + "/.err");
  return run;
}

// error empty: the game must run; otherwise the one line it must print before ending with status 1.
void expectOutcome(const Outcome& run, const std::string& error) {
  ASSERT_FALSE(run.hung) << "the game neither ended nor settled, or did not end on SIGTERM";
  ASSERT_GE(run.status, 0) << "the game was killed by signal " << -run.status << "; stderr: " << run.err;
  if (error.empty()) {
    EXPECT_TRUE(run.settled) << "the game ended by itself with status " << run.status << "; stderr: " << run.err;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_FALSE(run.settled) << "the game ran instead of refusing the content";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, error + "\n");
  }
  EXPECT_EQ(run.out, "");
}

// --- content ---------------------------------------------------------------------

// The good content of these tests, as records whose keys a row can replace or drop. Paths:
// "top.<key>", "prisoner.<key>" (the second prisoner), "word.<key>" (its second word),
// "boss.<key>" and "bossword.<key>" (the boss's second word).
class Content {
 public:
  Content& set(const std::string& path, const std::string& json) {
    edits[path] = json;
    return *this;
  }
  Content& drop(const std::string& path) { return set(path, ""); }

  std::string text() const {
    const std::string word2 = record("word",
                                     {{"word", "\"sun\""}, {"sound", "\"sun.ogg\""}, {"repeat", "\"sun-again.ogg\""}});
    const std::string prisoner2 = record(
        "prisoner",
        {{"image", "\"p1.png\""},
         {"thanks", "\"t1.ogg\""},
         {"saved", "false"},
         {"words", "[{\"word\": \"dog\", \"sound\": \"dog.ogg\", \"repeat\": \"dog-again.ogg\"}, " + word2 + "]"}});
    const std::string prisoner1 =
        "{\"image\": \"p0.png\", \"thanks\": \"t0.ogg\", "
        "\"words\": [{\"word\": \"cat\", \"sound\": \"cat.ogg\", \"repeat\": \"cat-again.ogg\"}]}";
    const std::string boss = record("boss", {{"intro", "\"bossintro.ogg\""},
                                             {"final", "\"bossfinal.ogg\""},
                                             {"image", "[\"b0.png\", \"b1.png\"]"},
                                             {"pattern", "[0, 1]"},
                                             {"delay", "[400, 300]"},
                                             {"words", "[{\"word\": \"magic\"}, " +
                                                           record("bossword", {{"word", "\"spell\""}}) + "]"}});
    return record("top", {{"prisoner", "[" + prisoner1 + ", " + prisoner2 + "]"}, {"boss", "[" + boss + "]"}}) + "\n";
  }

 private:
  std::map<std::string, std::string> edits;  // an empty value drops the key

  std::string record(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) const {
    std::string json;
    for (const auto& field : fields) {
      const auto edit = edits.find(name + "." + field.first);
      const std::string value = edit == edits.end() ? field.second : edit->second;
      if (value.empty()) continue;
      json += (json.empty() ? "" : ", ") + ("\"" + field.first + "\": ") + value;
    }
    return "{" + json + "}";
  }
};

const std::vector<std::string> startupPictures = {"hideout.png",     "pondervat1.png", "pondervat2.png",
                                                  "titlescreen.png", "arrowright.png", "arrowleft.png"};
const std::vector<std::string> scenePictures = {"p0.png", "p1.png", "b0.png", "b1.png"};
const std::vector<std::string> sounds = {"wrong.ogg", "story1.ogg",    "story2.ogg",    "story3.ogg",   "t0.ogg",
                                         "t1.ogg",    "cat.ogg",       "cat-again.ogg", "dog.ogg",      "dog-again.ogg",
                                         "sun.ogg",   "sun-again.ogg", "bossintro.ogg", "bossfinal.ogg"};

// Every picture and sound the content and the screens name.
void allMedia(const TempDir& dir) {
  const int size[][2] = {{446, 300}, {446, 600}, {446, 600}, {550, 390}, {20, 20}, {20, 20}};
  for (size_t i = 0; i < startupPictures.size(); ++i)
    dir.picture(startupPictures[i], size[i][0], size[i][1], 40, static_cast<Uint8>(30 * i), 200);
  for (const std::string& name : scenePictures) dir.picture(name, 100, 120, 250, 200, 50);
  for (const std::string& name : sounds) dir.sound(name, 100);
}

std::vector<std::string> allMediaNames() {
  std::vector<std::string> names = startupPictures;
  names.insert(names.end(), scenePictures.begin(), scenePictures.end());
  names.insert(names.end(), sounds.begin(), sounds.end());
  return names;
}

struct ProgramRow {
  std::string name;
  std::function<std::string()> words;  // words.json; null: none written
  std::string error;                   // the one line expected ("{lines}": the file's line count); empty: the game runs
  std::function<void(const TempDir&)> also = nullptr;  // after the media and words.json are written
  std::string locked = "";  // a file the game may not read: run as a user whom permissions bind
  long peakMegabytes = 0;   // the most memory the game may hold; 0: not measured
};

std::function<std::string()> text(const std::string& json) {
  return [json] { return json; };
}
std::function<std::string()> edited(const Content& content) {
  return [content] { return content.text(); };
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string withCrLf(std::string s) {
  for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 2)) s.replace(at, 1, "\r\n");
  return s;
}

// About 10 MB of prisoners; open at the end when cut is true.
std::string tenMegabytes(bool cut) {
  std::string prisoners;
  for (int i = 0; prisoners.size() < 10u * 1024 * 1024; ++i) {
    const std::string n = std::to_string(i);
    prisoners += "    {\"image\": \"p" + n + ".png\", \"thanks\": \"t" + n + ".ogg\", \"words\": [{\"word\": \"w" + n +
                 "\", \"sound\": \"s" + n + ".ogg\", \"repeat\": \"r" + n + ".ogg\"}]},\n";
  }
  const std::string boss = Content().set("top.prisoner", "[]").text();  // {"prisoner": [], "boss": [...]}
  const std::string good = "{\"prisoner\": [\n" + prisoners +
                           "    {\"image\": \"last.png\", \"thanks\": \"t.ogg\", \"words\": []}\n  ]," +
                           boss.substr(boss.find("\"boss\""));
  return cut ? good.substr(0, good.size() - 3) : good;
}

std::string linesOf(const std::string& s) {
  size_t lines = 1;
  for (char c : s) lines += c == '\n';
  return std::to_string(lines);
}

void removeFiles(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) fs::remove(dir.file(name));
}

// Puts in place of each file what reading it would wait on for ever (a named pipe) or never end
// (/dev/zero), in turn.
void pipesAndDevices(const TempDir& dir, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    fs::remove(dir.file(names[i]));
    if (i % 2 == 0) mkfifo(dir.file(names[i]).c_str(), 0600);
    else fs::create_symlink("/dev/zero", dir.file(names[i]));
  }
}

// A whole, valid PNG of width by height black pixels of one bit each: a few hundred kilobytes
// that decode into width times height bytes.
void blackPng(const TempDir& dir, const std::string& name, Uint32 width, Uint32 height) {
  const auto big32 = [](std::string& to, Uint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((v >> shift) & 0xFF);
  };
  const auto chunk = [&](std::string& png, const char* type, const std::string& data) {
    big32(png, static_cast<Uint32>(data.size()));
    const std::string body = type + data;
    png += body;
    big32(png,
          static_cast<Uint32>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  big32(header, width);
  big32(header, height);
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
  const std::string rows(static_cast<size_t>(height) * (1 + (width + 7) / 8), '\0');
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), 1);
  packed.resize(packedSize);
  std::string png = "\x89PNG\r\n\x1A\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  dir.write(name, png);
}

// A file of size bytes that takes no room on the disk: NUL bytes, no line ending.
void sparseFile(const TempDir& dir, const std::string& name, off_t size) {
  dir.write(name, "");
  if (truncate(dir.file(name).c_str(), size) != 0) ADD_FAILURE() << "cannot make " << name << " " << size << " bytes";
}

std::vector<ProgramRow> programRows() {
  const std::string w = "words.json";
  const std::string boss1 = w + ": boss 1: ";
  std::vector<ProgramRow> rows = {
      // Not JSON.
      {"EmptyFile", text(""), w + ":1: expected value"},
      {"OnlyBlankLines", text("\n\n  \n"), w + ":4: expected value"},
      {"CutOffInAList", text("{\"prisoner\": ["), w + ":1: expected value"},
      {"CutOffOnLine3", text("{\n  \"prisoner\": [\n  ,\n"), w + ":3: expected value"},
      {"CutOffOnLine3WithCrLf", text("{\r\n  \"prisoner\": [\r\n  ,\r\n"), w + ":3: expected value"},
      {"CutOffBeforeTheBoss", [] { const std::string t = Content().text(); return t.substr(0, t.find("\"boss\"")); },
       w + ":1: expected key string"},
      {"TrailingComma", text("{\"prisoner\": [], \"boss\": [],}"), w + ":1: expected key string"},
      {"MissingColon", text("{\"prisoner\" []}"), w + ":1: expected ':'"},
      {"SingleQuotes", text("{'prisoner': []}"), w + ":1: expected key string"},
      {"UnquotedKey", text("{prisoner: []}"), w + ":1: expected key string"},
      {"BadEscape", text("{\"a\": \"\\x\"}"), w + ":1: invalid escape sequence"},
      {"BadUnicodeEscape", text("{\"a\": \"\\u12G4\"}"), w + ":1: invalid escape sequence"},
      {"LoneSurrogate", text("{\"a\": \"\\ud800\"}"), w + ":1: invalid codepoint, stray high surrogate"},
      {"RawNewlineInAString", text("{\"a\": \"x\ny\"}"), w + ":1: invalid code sequence"},
      {"InvalidUtf8InAString", text("{\"a\": \"\xff\xfe\"}"), w + ":1: invalid code sequence"},
      {"NulByte", text(std::string("{\"a\": \0}", 8)), w + ":1: expected value"},
      {"GarbageAfterTheDocument", text("{}\nx"), w + ":2: garbage after data"},
      {"LeadingZero", text("{\"a\": 01}"), w + ":1: expected '}' or ','"},
      {"LoneMinus", text("{\"a\": -}"), w + ":1: expected digits after -"},
      {"NoDigitAfterThePoint", text("{\"a\": 1.}"), w + ":1: need at least one digit after '.'"},
      {"MisspelledNull", text("{\"a\": nul}"), w + ":1: expected 'null'"},
      {"UnterminatedString", text("{\"a\": \"abc"), w + ":1: unterminated string"},
      {"Comment", text("// content\n{}"), w + ":1: expected value"},
      {"Nested100000Deep", text(nested(100000)), w + ":1: nested more than 512 levels deep"},
      {"Nested512Deep", text(nested(512)), w + ": missing key \"prisoner\""},
      {"TopLevelList", text("[]"), w + ": missing key \"prisoner\""},
      {"TopLevelNumber", text("42"), w + ": missing key \"prisoner\""},
      {"EmptyObject", text("{}"), w + ": missing key \"prisoner\""},
      {"ByteOrderMark", [] { return "\xef\xbb\xbf" + Content().text(); }, ""},
      {"CrLfLineEndings", [] { return withCrLf(Content().text()); }, ""},

      // Every required key missing in turn; "saved" is optional.
      {"NoPrisonerKey", edited(Content().drop("top.prisoner")), w + ": missing key \"prisoner\""},
      {"NoBossKey", edited(Content().drop("top.boss")), w + ": missing key \"boss\""},
      {"NoPrisonerImage", edited(Content().drop("prisoner.image")), w + ": prisoner 2: missing key \"image\""},
      {"NoPrisonerThanks", edited(Content().drop("prisoner.thanks")), w + ": prisoner 2: missing key \"thanks\""},
      {"NoPrisonerWords", edited(Content().drop("prisoner.words")), w + ": prisoner 2: missing key \"words\""},
      {"NoPrisonerSaved", edited(Content().drop("prisoner.saved")), ""},
      {"NoWordWord", edited(Content().drop("word.word")), w + ": prisoner 2, word 2: missing key \"word\""},
      {"NoWordSound", edited(Content().drop("word.sound")), w + ": prisoner 2, word 2: missing key \"sound\""},
      {"NoWordRepeat", edited(Content().drop("word.repeat")), w + ": prisoner 2, word 2: missing key \"repeat\""},
      {"NoBossIntro", edited(Content().drop("boss.intro")), boss1 + "missing key \"intro\""},
      {"NoBossFinal", edited(Content().drop("boss.final")), boss1 + "missing key \"final\""},
      {"NoBossImage", edited(Content().drop("boss.image")), boss1 + "missing key \"image\""},
      {"NoBossPattern", edited(Content().drop("boss.pattern")), boss1 + "missing key \"pattern\""},
      {"NoBossDelay", edited(Content().drop("boss.delay")), boss1 + "missing key \"delay\""},
      {"NoBossWords", edited(Content().drop("boss.words")), boss1 + "missing key \"words\""},
      {"NoBossWordWord", edited(Content().drop("bossword.word")),
       w + ": boss 1, word 2: missing key \"word\""},

      // Wrong types: the property tree reads scalars and objects where lists belong.
      {"PrisonerListIsAString", edited(Content().set("top.prisoner", "\"abc\"")), ""},
      {"PrisonerListIsAnObject", edited(Content().set("top.prisoner", "{\"only\": {\"image\": \"p0.png\", \"thanks\": "
                                                                      "\"t0.ogg\", \"words\": {}}}")),
       ""},
      {"BossListIsANumber", edited(Content().set("top.boss", "5")), w + ": no boss: \"boss\" needs at least one entry"},
      {"BossListIsNull", edited(Content().set("top.boss", "null")), w + ": no boss: \"boss\" needs at least one entry"},
      {"BossIsAString", edited(Content().set("top.boss", "[\"big\"]")), boss1 + "missing key \"intro\""},
      {"ImageIsANumber", edited(Content().set("prisoner.image", "12")), ""},
      {"ThanksIsAnObject", edited(Content().set("prisoner.thanks", "{\"a\": 1}")), ""},
      {"WordsIsAString", edited(Content().set("prisoner.words", "\"cat\"")), ""},
      {"WordIsAList", edited(Content().set("word.word", "[\"s\", \"un\"]")), ""},
      {"SavedIsAWord", edited(Content().set("prisoner.saved", "\"maybe\"")), ""},
      {"BossImageIsAString", edited(Content().set("boss.image", "\"b0.png\"")), boss1 + "\"image\" is empty"},
      {"BossFramesInLists", edited(Content().set("boss.image", "[[\"b0.png\"], [\"b1.png\"]]")), ""},
      {"PatternEntryIsAWord", edited(Content().set("boss.pattern", "[0, \"one\"]")),
       boss1 + "\"pattern\" entry 2 is not a whole number: \"one\""},
      {"PatternEntryIsAList", edited(Content().set("boss.pattern", "[0, [1]]")),
       boss1 + "\"pattern\" entry 2 is not a whole number: \"\""},
      {"PatternEntryIsAFraction", edited(Content().set("boss.pattern", "[0, 1.5]")),
       boss1 + "\"pattern\" entry 2 is not a whole number: \"1.5\""},
      {"PatternEntryIsTrue", edited(Content().set("boss.pattern", "[true]")),
       boss1 + "\"pattern\" entry 1 is not a whole number: \"true\""},
      {"PatternEntryHasANewline", edited(Content().set("boss.pattern", "[\"0\\n1\"]")),
       boss1 + "\"pattern\" entry 1 is not a whole number: \"0\\n1\""},
      {"DelayIsAnObject", edited(Content().set("boss.delay", "{\"a\": 5, \"b\": 6}")), ""},
      {"DelayEntryIsNull", edited(Content().set("boss.delay", "[400, null]")),
       boss1 + "\"delay\" entry 2 is not a whole number: \"null\""},
      {"NumbersAsText", edited(Content().set("boss.pattern", "[\"0\", \"1\"]").set("boss.delay", "[\"400\", \" 300\"]")), ""},

      // Numbers an int cannot hold, and the edges of what it can.
      {"PatternEntryOverIntMax", edited(Content().set("boss.pattern", "[0, 2147483648]")),
       boss1 + "\"pattern\" entry 2 is not a whole number: \"2147483648\""},
      {"PatternEntryUnderIntMin", edited(Content().set("boss.pattern", "[-2147483649]")),
       boss1 + "\"pattern\" entry 1 is not a whole number: \"-2147483649\""},
      {"PatternEntryIntMax", edited(Content().set("boss.pattern", "[0, 2147483647]")),
       boss1 + "\"pattern\" entry 2 is 2147483647, but \"image\" has 2 pictures (0 to 1)"},
      {"PatternEntryIntMin", edited(Content().set("boss.pattern", "[-2147483648]")),
       boss1 + "\"pattern\" entry 1 is -2147483648, but \"image\" has 2 pictures (0 to 1)"},
      {"DelayOverIntMax", edited(Content().set("boss.delay", "[400, 2147483648]")),
       boss1 + "\"delay\" entry 2 is not a whole number: \"2147483648\""},
      {"DelayFortyDigits", edited(Content().set("boss.delay", "[1234567890123456789012345678901234567890, 1]")),
       boss1 + "\"delay\" entry 1 is not a whole number: \"1234567890123456789012345678901234567890\""},
      {"DelayWithExponent", edited(Content().set("boss.delay", "[1e3, 5]")),
       boss1 + "\"delay\" entry 1 is not a whole number: \"1e3\""},
      {"DelayIntMax", edited(Content().set("boss.delay", "[400, 2147483647]")), ""},

      // Pattern entries out of range.
      {"PatternPastTheLastPicture", edited(Content().set("boss.pattern", "[0, 2]")),
       boss1 + "\"pattern\" entry 2 is 2, but \"image\" has 2 pictures (0 to 1)"},
      {"PatternNegative", edited(Content().set("boss.pattern", "[-1, 0]")),
       boss1 + "\"pattern\" entry 1 is -1, but \"image\" has 2 pictures (0 to 1)"},
      {"PatternPastTheOnlyPicture", edited(Content().set("boss.image", "[\"b0.png\"]")),
       boss1 + "\"pattern\" entry 2 is 1, but \"image\" has 1 picture (0 to 0)"},

      // Negative delays play as the shortest step; missing ones are faults.
      {"DelayNegative", edited(Content().set("boss.delay", "[400, -1]")), ""},
      {"DelayIntMinNegative", edited(Content().set("boss.delay", "[-2147483648, 1]")), ""},
      {"NoDelays", edited(Content().set("boss.delay", "[]")), boss1 + "\"delay\" has 0 entries, \"pattern\" has 2"},
      {"FewerDelaysThanSteps", edited(Content().set("boss.pattern", "[0, 1, 0]")),
       boss1 + "\"delay\" has 2 entries, \"pattern\" has 3"},
      {"ZeroDelays", edited(Content().set("boss.delay", "[0, 0]")), ""},
      {"MoreDelaysThanSteps", edited(Content().set("boss.delay", "[1, 2, 3, 4]")), ""},

      // No boss, and only the first boss is what the game shows.
      {"NoBoss", edited(Content().set("top.boss", "[]")), w + ": no boss: \"boss\" needs at least one entry"},
      {"BossListIsAnEmptyObject", edited(Content().set("top.boss", "{}")), w + ": no boss: \"boss\" needs at least one entry"},
      {"SecondBossWithoutIntro",
       [] {
         const std::string t = Content().text();
         return t.substr(0, t.rfind(']')) + ", {\"final\": \"f.ogg\"}]}\n";
       },
       w + ": boss 2: missing key \"intro\""},

      // Empty lists.
      {"NoPrisoners", edited(Content().set("top.prisoner", "[]")), ""},
      {"PrisonerWithoutWords", edited(Content().set("prisoner.words", "[]")), ""},
      {"BossWithoutWords", edited(Content().set("boss.words", "[]")), ""},
      {"BossWithoutPictures", edited(Content().set("boss.image", "[]")), boss1 + "\"image\" is empty"},
      {"BossWithoutSteps", edited(Content().set("boss.pattern", "[]").set("boss.delay", "[]")), boss1 + "\"pattern\" is empty"},
      {"EmptyListsOnly", text("{\"prisoner\": [], \"boss\": []}"), w + ": no boss: \"boss\" needs at least one entry"},

      // Size.
      {"TenMegabytesOfPrisoners", [] { return tenMegabytes(false); }, ""},
      {"TenMegabyteString", [] { return Content().text().insert(1, "\"note\": \"" + std::string(10 << 20, 'x') + "\", "); }, ""},
      {"TenMegabytesCutAtTheEnd", [] { return tenMegabytes(true); }, w + ":{lines}: expected ']' or ','"},

      // The file itself.
      {"NoWordsFile", nullptr, w + ": cannot open file"},
      {"WordsFileIsAFolder", nullptr, w + ": is a folder, not a regular file",
       [](const TempDir& dir) { fs::create_directory(dir.file("words.json")); }},
      {"WordsFileIsADanglingLink", nullptr, w + ": cannot open file",
       [](const TempDir& dir) { fs::create_symlink(dir.file("nowhere.json"), dir.file("words.json")); }},
      {"WordsFileIsDevNull", nullptr, w + ": is a device, not a regular file",
       [](const TempDir& dir) { fs::create_symlink("/dev/null", dir.file("words.json")); }},
      // mkfifo d/words.json; the game waited for a writer for ever.
      {"WordsFileIsANamedPipe", nullptr, w + ": is a named pipe, not a regular file",
       [](const TempDir& dir) { mkfifo(dir.file("words.json").c_str(), 0600); }},
      // words.json -> /dev/zero spun in the nesting check for ever.
      {"WordsFileIsDevZero", nullptr, w + ": is a device, not a regular file",
       [](const TempDir& dir) { fs::create_symlink("/dev/zero", dir.file("words.json")); }},
      {"WordsFileOver64Megabytes", nullptr, w + ": is larger than 64 MB",
       [](const TempDir& dir) { sparseFile(dir, "words.json", (64 << 20) + 1); }},
      {"WordsFileUnreadable", edited(Content()), w + ": cannot open file",
       [](const TempDir& dir) { chmod(dir.file("words.json").c_str(), 0200); }, "words.json"},
      {"WordListIsAFile", edited(Content()), "", [](const TempDir& dir) { dir.write("wordlist", "cat\n"); }},

      // Pictures and sounds: missing, empty, garbage or the wrong kind; the game runs without them.
      {"NoPicturesOrSounds", edited(Content()), "", [](const TempDir& dir) { removeFiles(dir, allMediaNames()); }},
      {"EmptyPicturesAndSounds", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : allMediaNames()) dir.write(name, "");
       }},
      {"GarbagePicturesAndSounds", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : allMediaNames()) dir.write(name, std::string(3000, '\x9c'));
       }},
      {"TruncatedPicturesAndSounds", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : allMediaNames()) dir.write(name, readFile(dir.file(name)).substr(0, 40));
       }},
      {"PicturesAndSoundsSwapped", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : startupPictures) dir.sound(name, 100);
         for (const std::string& name : sounds) dir.picture(name, 10, 10, 1, 2, 3);
       }},
      {"PicturesAndSoundsAreFolders", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : allMediaNames()) {
           fs::remove(dir.file(name));
           fs::create_directory(dir.file(name));
         }
       }},
      {"HugeTitlePicture", edited(Content()), "",
       [](const TempDir& dir) { dir.picture("titlescreen.png", 4000, 3000, 9, 9, 9); }},
      // Pictures and sounds the game opens before its title screen; each would block or never end.
      {"PicturesAndSoundsArePipesOrDevices", edited(Content()), "",
       [](const TempDir& dir) { pipesAndDevices(dir, allMediaNames()); }},
      // 16383 by 30000 in 240 kB cost 0.5 GB decoded (3.4 GB as 24-bit pixels): refused by its header.
      {"TitlePictureHugeInItsHeader", edited(Content()), "",
       [](const TempDir& dir) { blackPng(dir, "titlescreen.png", 16383, 30000); }, "", 300},
      {"PicturesUnreadable", edited(Content()), "",
       [](const TempDir& dir) {
         for (const std::string& name : allMediaNames()) chmod(dir.file(name).c_str(), 0200);
       },
       "titlescreen.png"},
  };
  for (const std::string& name : startupPictures) {
    std::string label = "No_" + name;
    for (char& c : label)
      if (c == '.') c = '_';
    rows.push_back({label, edited(Content()), "", [name](const TempDir& dir) { removeFiles(dir, {name}); }});
  }
  rows.push_back({"No_wrong_ogg", edited(Content()), "", [](const TempDir& dir) { removeFiles(dir, {"wrong.ogg"}); }});
  return rows;
}

class BadContent : public testing::TestWithParam<ProgramRow> {};

TEST_P(BadContent, RunsOrRefusesInOneLine) {
  const ProgramRow& row = GetParam();
  TempDir dir;
  allMedia(dir);
  const std::string words = row.words ? row.words() : "";
  if (row.words) dir.write("words.json", words);
  Account account;
  if (!row.locked.empty()) {
    std::string why;
    if (!unprivilegedAccount(account, why)) GTEST_SKIP() << why;
    openToAll(dir.path());
  }
  if (row.also) row.also(dir);
  if (!row.locked.empty()) {
    if (!deniedTo(account, dir.file(row.locked), O_RDONLY))
      GTEST_SKIP() << "permissions do not bind the unprivileged user here, so nothing is unreadable";
    if (asUser(account, [] { return std::string(access(SPELLPONDERVAT_BIN, X_OK) == 0 ? "yes" : "no"); }) != "yes")
      GTEST_SKIP() << "the unprivileged user cannot run " << SPELLPONDERVAT_BIN;
  }
  std::string error = row.error;
  const size_t lines = error.find("{lines}");
  if (lines != std::string::npos) error.replace(lines, 7, linesOf(words));
  const Outcome run = runToTitle(dir.path(), account);
  expectOutcome(run, error);
  if (row.peakMegabytes > 0) {
    EXPECT_LE(run.peakMegabytes, row.peakMegabytes) << "megabytes at the most";
  }
}

// CTest names each row after what this prints.
void PrintTo(const ProgramRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(Program, BadContent, testing::ValuesIn(programRows()));

// --- word-list files, read as the title screen reads them --------------------------

TEST(BadWordLists, ReaderKeepsEveryWordLineOfAnyBytes) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string megabyte(1 << 20, 'q'), longest(256, 'q');
  std::string mostLines, tooManyLines;
  for (int i = 0; i < 5000; ++i) mostLines += "w" + std::to_string(i) + "\r\n";
  tooManyLines = mostLines + "\n";
  std::set<std::string> mostWords;
  for (int i = 0; i < 5000; ++i) mostWords.insert("w" + std::to_string(i));
  const struct {
    const char* name;
    std::string bytes;
    std::set<std::string> words;
  } cases[] = {
      // clang-format off
      // LF at 10 splits the bytes in two; the CR and "#" inside the second line are its own bytes.
      {"every byte value", everyByte, {everyByte.substr(0, 10), everyByte.substr(11)}},
      {"NUL inside a word", std::string("ca\0t\n\0\n", 7), {std::string("ca\0t", 4), std::string("\0", 1)}},
      // A list is refused whole beyond 5000 lines or a line of 256 bytes, ending and mark not counted.
      {"1 MB line without an ending", megabyte, {}},
      {"1 MB line with CR LF, then a word", megabyte + "\r\ncat\r\n", {}},
      {"a word, then a line of 257 bytes", "cat\n" + longest + "q", {}},
      {"a line of 256 bytes with CR LF after a byte order mark", "\xEF\xBB\xBF" + longest + "\r\ncat", {longest, "cat"}},
      {"a comment of 257 bytes", "#" + longest + "\ncat\n", {}},
      {"5000 lines", mostLines, mostWords},
      {"5001 lines, the last empty", tooManyLines, {}},
      {"CR alone ends no line", "cat\rdog\r", {"cat\rdog\r"}},
      {"UTF-16 text stays bytes", std::string("\xff\xfe" "c\0a\0t\0\n\0", 10),
       {std::string("\xff\xfe" "c\0a\0t\0", 8), std::string("\0", 1)}},
      {"only comments and blank lines", "# one\n\n#two\r\n\r\n", {}},
      {"empty file", "", {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("list.txt", c.bytes);
    std::set<std::string> words = {"kept"};
    readWordList(dir.file("list.txt"), words);
    std::set<std::string> expected = c.words;
    expected.insert("kept");
    EXPECT_EQ(words, expected) << c.name;
  }
}

TEST(BadWordLists, ReaderAddsNothingFromWhatIsNoFile) {
  TempDir dir;
  fs::create_directory(dir.file("folder.txt"));
  fs::create_symlink(dir.file("nowhere.txt"), dir.file("dangling.txt"));
  for (const char* name : {"folder.txt", "dangling.txt", "missing.txt"}) {
    std::set<std::string> words = {"kept"};
    readWordList(dir.file(name), words);
    EXPECT_EQ(words, std::set<std::string>{"kept"}) << name;
  }
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(BadWordLists, ListingNamesOnlyRegularTxtFiles) {
  TempDir dir;
  const std::string lists = dir.file("wordlist");
  for (const char* name : {"cat.txt", ".txt", "..txt", "a b.txt", "a.TXT", "b.txt.bak", "txt", "locked.txt"})
    dir.write(std::string("wordlist/") + name, "cat\n");
  chmod((lists + "/locked.txt").c_str(), 0);
  dir.write("elsewhere.txt", "dog\n");
  fs::create_directory(lists + "/folder.txt");
  fs::create_symlink(dir.file("elsewhere.txt"), lists + "/linked.txt");
  fs::create_symlink(dir.file("nowhere.txt"), lists + "/dangling.txt");
  fs::create_symlink(lists + "/loop.txt", lists + "/loop.txt");
  fs::create_symlink("/dev/zero", lists + "/zero.txt");
  ASSERT_EQ(mkfifo((lists + "/pipe.txt").c_str(), 0600), 0);  // reading it would wait for ever
  fs::create_symlink(lists + "/pipe.txt", lists + "/to-pipe.txt");
  EXPECT_EQ(sorted(listWordLists(lists)), (std::vector<std::string>{"", ".", "a b", "cat", "linked", "locked"}));
}

TEST(BadWordLists, ListingSomethingElseGivesNoLists) {
  TempDir dir;
  dir.write("file", "cat\n");
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  for (const char* name : {"file", "missing", "dangling"}) EXPECT_TRUE(listWordLists(dir.file(name)).empty()) << name;
}

TEST(BadWordLists, UnreadableFilesAndFoldersGiveNothing) {
  Account account;
  std::string why;
  if (!unprivilegedAccount(account, why)) GTEST_SKIP() << why;
  TempDir dir;
  dir.write("wordlist/cat.txt", "cat\n");
  dir.write("wordlist/dog.txt", "dog\n");
  dir.write("nolisting/cat.txt", "cat\n");
  dir.write("nolookup/cat.txt", "cat\n");
  openToAll(dir.path());
  chmod(dir.file("wordlist/dog.txt").c_str(), 0200);
  chmod(dir.file("nolisting").c_str(), 0311);  // entries can be opened, not listed
  chmod(dir.file("nolookup").c_str(), 0644);   // entries can be listed, not looked at
  if (!deniedTo(account, dir.file("wordlist/dog.txt"), O_RDONLY))
    GTEST_SKIP() << "permissions do not bind the unprivileged user here, so nothing is unreadable";

  const std::string result = asUser(account, [&] {
    std::string seen;
    for (const char* folder : {"wordlist", "nolisting", "nolookup"})
      for (const std::string& label : sorted(listWordLists(dir.file(folder))))
        seen += std::string(folder) + "/" + label + " ";
    std::set<std::string> words;
    readWordList(dir.file("wordlist/dog.txt"), words);
    readWordList(dir.file("nolisting/cat.txt"), words);
    for (const std::string& word : words) seen += "word:" + word + " ";
    return seen;
  });
  // The locked list is still listed (it is a regular file); choosing it adds no words.
  EXPECT_EQ(result, "wordlist/cat wordlist/dog word:cat ");
  openToAll(dir.path());  // so that a user other than root can clean up
}

// --- the game driven under Xvfb --------------------------------------------------

// A private X server on a display number it picks itself.
class XServer {
 public:
  XServer() { start(); }
  ~XServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, NULL, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ready() const { return !display.empty(); }

  // Runs an X client (xdotool, xwd) on this display; returns its standard output.
  std::string client(const std::vector<std::string>& args) const {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      setenv("DISPLAY", display.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(NULL);
      execvp(argv[0], argv.data());
      _exit(97);
    }
    close(fds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, NULL, 0);
    return out;
  }
  std::string screen() const { return client({"xwd", "-root", "-silent"}); }
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    client(args);
  }
  void type(const std::string& text) const { client({"xdotool", "type", "--delay", "40", text}); }

  // Waits until the screen is (or is not) the given one; false when the game or the patience ran out.
  bool waitScreen(const Game& game, const std::string& shot, bool same) const {
    const Clock::time_point deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      if (ended(game)) return false;
      if ((screen() == shot) == same) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string display;

 private:
  pid_t pid = -1;

  // Sets display once the server accepts clients; leaves it empty when the server gave up.
  void start() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x760x24", "-nolisten", "tcp", "-noreset",
             (char*)NULL);
      _exit(97);
    }
    close(fds[1]);
    // Xvfb writes the number, then a line feed, once it is ready; closing before the line feed
    // has come would make it fail on writing that.
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) line += c;
    close(fds[0]);
    if (line.size() > 1 && line.back() == '\n') {
      display = ":" + line.substr(0, line.size() - 1);
    } else {
      kill(pid, SIGTERM);
      waitpid(pid, NULL, 0);
      pid = -1;
    }
  }
};

bool haveProgram(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct PlayedRow {
  std::string name;
  std::function<void(const TempDir&)> prepare;
  // Driving once the title screen shows; returns false with what went wrong.
  std::function<bool(const XServer&, const Game&, const std::string& title, std::string& failure)> drive;
  long peakMegabytes = 0;  // the most memory the game may hold; 0: not measured
};

// The one prisoner word and the boss word are the same, so the keys can all wait in the queue.
const char* const onePrisoner =
    "{\"prisoner\": [{\"image\": \"p0.png\", \"thanks\": \"t0.ogg\", \"words\": [{\"word\": \"cat\", \"sound\": "
    "\"cat.ogg\", \"repeat\": \"cat-again.ogg\"}]}], \"boss\": [{\"intro\": \"bossintro.ogg\", \"final\": "
    "\"bossfinal.ogg\", \"image\": [\"b0.png\", \"b1.png\"], \"pattern\": [0, 1], \"delay\": [400, 300], \"words\": "
    "[{\"word\": \"cat\"}]}]}";

// Start, the prisoner's word, the boss's word: a whole game, back to the title screen.
bool playOneGame(const XServer& x, const Game& game, const std::string& title, std::string& failure) {
  x.keys({"Return"});
  x.type("cat");
  if (!x.waitScreen(game, title, false)) return failure = "the game did not leave the title screen", false;
  x.type("cat");
  if (!x.waitScreen(game, title, true)) return failure = "the game did not come back to the title screen", false;
  return true;
}

// Chooses list k (k = 1 to count) in turn from the "Word List" menu.
std::function<bool(const XServer&, const Game&, const std::string&, std::string&)> chooseEachList(int count) {
  return [count](const XServer& x, const Game& game, const std::string& title, std::string& failure) {
    for (int k = 1; k <= count; ++k) {
      x.keys({"Down", "Return"});
      if (!x.waitScreen(game, title, false)) return failure = "the word-list menu did not open", false;
      std::vector<std::string> keys(static_cast<size_t>(k), "Down");
      keys.push_back("Return");
      x.keys(keys);
      if (!x.waitScreen(game, title, true))
        return failure = "no title screen after choosing list " + std::to_string(k), false;
    }
    return true;
  };
}

std::vector<PlayedRow> playedRows() {
  return {
      {"NoPicturesOrSounds", [](const TempDir& dir) { dir.write("words.json", onePrisoner); }, playOneGame},
      {"GarbagePicturesAndSounds",
       [](const TempDir& dir) {
         dir.write("words.json", onePrisoner);
         const char* names[] = {"hideout.png",    "pondervat1.png", "pondervat2.png", "titlescreen.png",
                                "arrowright.png", "arrowleft.png",  "p0.png",         "b0.png",
                                "b1.png",         "wrong.ogg",      "story1.ogg",     "story2.ogg",
                                "story3.ogg",     "t0.ogg",         "cat.ogg",        "cat-again.ogg",
                                "bossintro.ogg",  "bossfinal.ogg"};
         int i = 0;
         for (const char* name : names) {
           // empty, a picture's header alone, a sound's header alone, noise
           const std::string kinds[] = {"", "BM\x36\x00\x00\x00\x00\x00", "RIFF\x24\x00\x00\x00WAVEfmt ",
                                        std::string(5000, '\xa5')};
           dir.write(name, kinds[i++ % 4]);
         }
       },
       playOneGame},
      {"BadWordListFolder",
       [](const TempDir& dir) {
         playableFolder(dir, {{"cat"}}, {"magic"});
         std::string bytes;
         for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919) % 256);
         dir.write("wordlist/binary.txt", bytes);
         dir.write("wordlist/longline.txt", std::string(1 << 20, 'w') + "\r\ncat\n");
         dir.write("wordlist/empty.txt", "");
         dir.write("wordlist/comments.txt", "# nothing\n\n");
         dir.write("wordlist/locked.txt", "cat\n");
         chmod(dir.file("wordlist/locked.txt").c_str(), 0);
         dir.write("elsewhere.txt", "cat\n");
         fs::create_symlink(dir.file("elsewhere.txt"), dir.file("wordlist/linked.txt"));
         fs::create_directory(dir.file("wordlist/folder.txt"));
         fs::create_symlink(dir.file("nowhere"), dir.file("wordlist/dangling.txt"));
         mkfifo(dir.file("wordlist/pipe.txt").c_str(), 0600);
       },
       chooseEachList(6)},
      {"WordListIsAFile",
       [](const TempDir& dir) {
         playableFolder(dir, {{"cat"}}, {"magic"});
         dir.write("wordlist", "cat\n");
       },
       chooseEachList(1)},  // Down wraps round to "<Clear>", the only entry
      // The scenes' own pictures and sounds: a named pipe blocked the scene, /dev/zero never ended.
      {"ScenePicturesAndSoundsArePipesOrDevices",
       [](const TempDir& dir) {
         dir.write("words.json", onePrisoner);
         pipesAndDevices(dir, {"p0.png", "b0.png", "cat.ogg", "cat-again.ogg", "t0.ogg", "b1.png", "bossintro.ogg",
                               "bossfinal.ogg"});
       },
       playOneGame},
      // A list of 300 MB in one line cost twice that when chosen (a 1 GB one 2.1 GB); one of
      // more lines than a list may have is refused as well.
      {"WordListsBeyondTheLimits",
       [](const TempDir& dir) {
         playableFolder(dir, {{"cat"}}, {"magic"});
         sparseFile(dir, "wordlist/huge.txt", 300 << 20);
         std::string lines;
         for (int i = 0; i < 6000; ++i) lines += "cat\n";
         dir.write("wordlist/long.txt", lines);
       },
       chooseEachList(2), 200},
      // Thousands of lists of long names: every label was rendered when the menu opened (10,000
      // took 19.5 s and 7.4 GB), where twelve are shown.
      {"ThousandsOfLongNamedLists",
       [](const TempDir& dir) {
         playableFolder(dir, {{"cat"}}, {"magic"});
         for (int i = 0; i < 2000; ++i) {
           const std::string n = std::to_string(i);
           dir.write("wordlist/" + std::string(245 - n.size(), 'w') + n + ".txt", "cat\n");
         }
       },
       chooseEachList(1), 200},
  };
}

class BadInputPlayed : public testing::TestWithParam<PlayedRow> {};

TEST_P(BadInputPlayed, GameGetsThroughAndEndsOnSigterm) {
  for (const char* program : {"Xvfb", "xdotool", "xwd"})
    if (!haveProgram(program)) GTEST_SKIP() << program << " is not installed (tools/setup installs it)";
  const PlayedRow& row = GetParam();
  TempDir dir;
  row.prepare(dir);
  XServer x;
  ASSERT_TRUE(x.ready()) << "Xvfb did not start";
  const std::string noWindow = x.screen();
  const Game game = startGame(dir.path(), x.display);
  Outcome run;
  const auto output = [&] {
    return "; stdout: " + readFile(dir.file(".out")) + "; stderr: " + readFile(dir.file(".err"));
  };
  // Settled with its window showing: on its title screen.
  const bool settled = waitSettled(game, run);  // false: it ended and is collected
  const bool shown = settled && !run.hung && x.waitScreen(game, noWindow, false);
  if (settled && !shown) stopGame(game, run);
  ASSERT_TRUE(shown) << "the game did not show its title screen; status " << run.status << output();
  std::string title = x.screen();  // once it has stopped changing
  for (std::string next = x.screen(); next != title; next = x.screen()) title = next;
  std::string failure;
  const bool drove = row.drive(x, game, title, failure);
  stopGame(game, run);
  EXPECT_TRUE(drove) << failure << output();
  EXPECT_FALSE(run.hung) << "the game did not end on SIGTERM";
  EXPECT_EQ(run.status, 0) << output();
  EXPECT_EQ(readFile(dir.file(".out")), "");
  EXPECT_EQ(readFile(dir.file(".err")), "");
  if (row.peakMegabytes > 0) {
    EXPECT_LE(run.peakMegabytes, row.peakMegabytes) << "megabytes at the most";
  }
}

void PrintTo(const PlayedRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(UnderX, BadInputPlayed, testing::ValuesIn(playedRows()));

}  // namespace
