// spellpondervat-report on a small fixture record: the terminal text and the CSV exactly, the
// HTML page in headless Chromium (no console messages, a chart drawn), and its refusals.
#include "fixture.h"
#include "record.h"
#include "report.h"

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/filesystem.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Scene rows of the fixtures: the columns of every schema version since the first.
#define SCENE \
  "INSERT INTO scene(id, game, at, player, kind, word, prisoner, list, outcome, letters, erasures, seconds) VALUES "

// Output and exit status of a shell command line.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  // The loop drains the pipe to its end before pclose, so the child can finish writing and its
  // exit status is the real one. Appending by count, not as a C string, keeps NUL bytes, which the
  // tests on stored values search for.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int s = pclose(p);
  // A command that exits gives its own code. One that a signal ended has no exit code and reads as
  // -1, so a crash can't pass for an expected 0, 1 or 2.
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Anna: three games over two days, "cow" missed once and right once since; "dog" escaped, then
// right twice. A second player whose name needs quoting in CSV and escaping in HTML.
// clang-format off
const char* const fixtureRows =
    "INSERT INTO game VALUES (1, 'anna', '2026-12-20T10:00:00+01:00', '2026-12-20T10:10:00+01:00', 1);"
    "INSERT INTO game VALUES (2, 'anna', '2026-12-21T09:00:00+01:00', '2026-12-21T09:06:00+01:00', 1);"
    "INSERT INTO game VALUES (3, 'anna', '2026-12-21T17:00:00+01:00', NULL, 0);"
    "INSERT INTO game VALUES (4, 'Ben \"<B>\", jr', '2026-12-21T11:00:00+00:00', '2026-12-21T11:02:00+00:00', 1);"
    SCENE "(1, 1, '2026-12-20T10:01:00+01:00', 'anna', 'prisoner', 'cat', 'prisoners/cat.png',"
    " NULL, 'first', 3, 0, 2.5);"
    SCENE "(2, 1, '2026-12-20T10:02:00+01:00', 'anna', 'prisoner', 'cow', 'prisoners/cow.png',"
    " NULL, 'corrected', 5, 2, 7.3);"
    SCENE "(3, 1, '2026-12-20T10:03:00+01:00', 'anna', 'prisoner', 'dog', 'prisoners/dog.png',"
    " NULL, 'escape', 1, 0, 3);"
    SCENE "(4, 1, '2026-12-20T10:09:00+01:00', 'anna', 'boss', 'magic', NULL, NULL, 'typed',"
    " 5, 0, 4);"
    SCENE "(5, 2, '2026-12-21T09:01:00+01:00', 'anna', 'prisoner', 'cow', 'prisoners/cow.png',"
    " 'practice', 'first', 3, 0, 2);"
    SCENE "(6, 2, '2026-12-21T09:02:00+01:00', 'anna', 'prisoner', 'dog', 'prisoners/dog.png',"
    " 'practice', 'first', 3, 0, 2.2);"
    SCENE "(7, 2, '2026-12-21T09:05:00+01:00', 'anna', 'boss', NULL, NULL, 'practice', 'escape',"
    " 2, 1, 9.5);"
    SCENE "(8, 3, '2026-12-21T17:01:00+01:00', 'anna', 'prisoner', 'dog', 'prisoners/dog.png',"
    " 'pets', 'first', 3, 0, 1.9);"
    SCENE "(9, 4, '2026-12-21T11:01:00+00:00', 'Ben \"<B>\", jr', 'prisoner', 'cat',"
    " 'prisoners/cat.png', NULL, 'corrected', 6, 3, 12);";
// clang-format on

const char* const anna =
    "Player anna\n"
    "  day         games  words  right at the first try\n"
    "  2026-12-20      1      3      1  33%\n"
    "  2026-12-21      2      3      3  100%\n"
    "  all             3      6      4  67%\n"
    "  due today: nothing\n"
    "  due in the next 7 days: cow (box 2, due 2026-12-24), dog (box 2, due 2026-12-24)\n"
    "  word              box  next due\n"
    "  cat             known\n"
    "  cow                 2  2026-12-24\n"
    "  dog                 2  2026-12-24\n"
    "  error patterns: none twice or more\n"
    "  most often missed: cow (1 of 2), dog (1 of 3)\n";

// Ben's one scene was corrected on 2026-12-21, which puts "cat" in box 1, due the next day. With
// today pinned to 2026-12-22 it is therefore due today and not in the list of the coming days.
const char* const ben =
    "Player Ben \"<B>\", jr\n"
    "  day         games  words  right at the first try\n"
    "  2026-12-21      1      1      0  0%\n"
    "  all             1      1      0  0%\n"
    "  due today: cat (box 1, due 2026-12-22)\n"
    "  due in the next 7 days: nothing\n"
    "  word              box  next due\n"
    "  cat                 1  2026-12-22\n"
    "  error patterns: none twice or more\n"
    "  most often missed: cat (1 of 1)\n";

// Box and due are the word's place just after that row's scene, not its final place: "cow" shows
// box 1 on the 20th and box 2, due three days on, on the 21st. Dog's second right answer on the
// 21st comes before its due day and leaves box 2 as it was. Boss rows have neither value. Rows
// stay in the order of their ids, so Ben's comes last although its time is earlier than the row
// before it. Text is quoted with inner quotes doubled, numbers are bare, and lines end in CR LF.
const char* const csv =
    "time,player,game,scene,word,prisoner,list,outcome,letters,erasures,seconds,tries,kinds,box,due\r\n"
    "\"2026-12-20T10:01:00+01:00\",\"anna\",1,\"prisoner\",\"cat\",\"prisoners/cat.png\",\"\",\"first\",3,0,2.5,\"\",\"\",\"known\",\"\"\r\n"
    "\"2026-12-20T10:02:00+01:00\",\"anna\",1,\"prisoner\",\"cow\",\"prisoners/cow.png\",\"\",\"corrected\",5,2,7.3,\"\",\"\",\"1\",\"2026-12-21\"\r\n"
    "\"2026-12-20T10:03:00+01:00\",\"anna\",1,\"prisoner\",\"dog\",\"prisoners/dog.png\",\"\",\"escape\",1,0,3.0,\"\",\"\",\"1\",\"2026-12-21\"\r\n"
    "\"2026-12-20T10:09:00+01:00\",\"anna\",1,\"boss\",\"magic\",\"\",\"\",\"typed\",5,0,4.0,\"\",\"\",\"\",\"\"\r\n"
    "\"2026-12-21T09:01:00+01:00\",\"anna\",2,\"prisoner\",\"cow\",\"prisoners/cow.png\",\"practice\",\"first\",3,0,2.0,\"\",\"\",\"2\",\"2026-12-24\"\r\n"
    "\"2026-12-21T09:02:00+01:00\",\"anna\",2,\"prisoner\",\"dog\",\"prisoners/dog.png\",\"practice\",\"first\",3,0,2.2,\"\",\"\",\"2\",\"2026-12-24\"\r\n"
    "\"2026-12-21T09:05:00+01:00\",\"anna\",2,\"boss\",\"\",\"\",\"practice\",\"escape\",2,1,9.5,\"\",\"\",\"\",\"\"\r\n"
    "\"2026-12-21T17:01:00+01:00\",\"anna\",3,\"prisoner\",\"dog\",\"prisoners/dog.png\",\"pets\",\"first\",3,0,1.9,\"\",\"\",\"2\",\"2026-12-24\"\r\n"
    "\"2026-12-21T11:01:00+00:00\",\"Ben \"\"<B>\"\", jr\",4,\"prisoner\",\"cat\",\"prisoners/cat.png\",\"\",\"corrected\",6,3,12.0,\"\",\"\",\"1\",\"2026-12-22\"\r\n";

// A record of the current schema at path holding rows (SQL).
void makeRecord(const std::string& path, const char* rows) {
  {
    // The block ends this object's life before the plain SQLite connection below opens the same
    // file. No game is started here, so the name "nobody" adds no row and must not turn up in the
    // expected reports.
    Record schema;  // the record's own schema, empty
    ASSERT_TRUE(schema.open(path, "nobody"));
  }
  sqlite3* h = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only in
  // a function returning void.
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  // One call runs all the statements and stops at the first that fails. The fixtures name the
  // columns for scene but not for game, so a column added to the game table breaks their INSERTs,
  // while a new scene column that may be left out does not.
  ASSERT_EQ(sqlite3_exec(h, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
}

// Each test gets its own folder and a freshly filled record, so a test may add links, pipes or
// outputs beside the record without disturbing the others.
class Report : public testing::Test {
 protected:
  void SetUp() override {
    db = dir.file("record.sqlite");
    makeRecord(db, fixtureRows);
  }
  std::string report(const std::string& args, int& status) {
    // Today is fixed because the due lists depend on it. The caller's arguments come after it, and
    // the HTML test relies on a second --today overriding this one. Since stderr is joined to
    // stdout, a comparison with an empty string also shows that no warning was printed.
    return run(std::string(REPORT_BIN) + " --today 2026-12-22 --record '" + db + "' " + args + " 2>&1", status);
  }
  TempDir dir;
  std::string db;
};

TEST_F(Report, TerminalTextAndCsvExactly) {
  int status = 0;
  // Ben comes before anna because capitals sort first in byte order. Anna's totals leave out the
  // boss scenes: three words on each day make six, of which cat, cow and dog twice were right at
  // the first try, so 4 of 6 gives 67%.
  EXPECT_EQ(report("", status), std::string(ben) + "\n" + anna);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(report("--player anna", status), anna);
  // Days and misses from the date on; the schedule follows the whole record.
  EXPECT_EQ(report("--player anna --since 2026-12-21", status),
            "Player anna\n"
            "  day         games  words  right at the first try\n"
            "  2026-12-21      2      3      3  100%\n"
            "  all             2      3      3  100%\n"
            "  due today: nothing\n"
            "  due in the next 7 days: cow (box 2, due 2026-12-24), dog (box 2, due 2026-12-24)\n"
            "  word              box  next due\n"
            "  cat             known\n"
            "  cow                 2  2026-12-24\n"
            "  dog                 2  2026-12-24\n"
            "  error patterns: none twice or more\n"
            "  most often missed: nothing\n");
  // An unknown player is not an error, just a report with nothing in it.
  EXPECT_EQ(report("--player nobody-here", status), "No games recorded.\n");

  EXPECT_EQ(report("--csv '" + dir.file("out.csv") + "'", status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(dir.file("out.csv")), csv);
  // The rows are cut by date but the boxes are still worked out from the whole record. Cow's row
  // shows box 2 because of its miss on the 20th; counted from the 21st alone, a first meeting
  // answered right would read "known".
  EXPECT_EQ(
      report("--player anna --since 2026-12-21 --csv -", status),
      "time,player,game,scene,word,prisoner,list,outcome,letters,erasures,seconds,tries,kinds,box,due\r\n"
      "\"2026-12-21T09:01:00+01:00\",\"anna\",2,\"prisoner\",\"cow\",\"prisoners/cow.png\",\"practice\",\"first\",3,0,2.0,\"\",\"\",\"2\",\"2026-12-24\"\r\n"
      "\"2026-12-21T09:02:00+01:00\",\"anna\",2,\"prisoner\",\"dog\",\"prisoners/dog.png\",\"practice\",\"first\",3,0,2.2,\"\",\"\",\"2\",\"2026-12-24\"\r\n"
      "\"2026-12-21T09:05:00+01:00\",\"anna\",2,\"boss\",\"\",\"\",\"practice\",\"escape\",2,1,9.5,\"\",\"\",\"\",\"\"\r\n"
      "\"2026-12-21T17:01:00+01:00\",\"anna\",3,\"prisoner\",\"dog\",\"prisoners/dog.png\",\"pets\",\"first\",3,0,1.9,\"\",\"\",\"2\",\"2026-12-24\"\r\n");
}

// Status 2 stands for a command line that can't be accepted, status 1 for a file that can't be
// read or written. The two bad dates differ: 2026-02-30 has the right shape but no such day
// exists, 21.12.2026 has the wrong shape.
TEST_F(Report, RefusesWithoutTouchingAnything) {
  const std::string foreign = dir.file("notes.sqlite");
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the program looks at it.
  std::ofstream(foreign) << "a teacher's notes, not a database";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--since 2026-02-30", 2, "--since wants a date"},
      {"--since 21.12.2026", 2, "--since wants a date"},
      {"--player", 2, "usage:"},
      {"--color red", 2, "usage:"},
      {"--csv '" + dir.file("no/such/folder/x.csv") + "'", 1, "cannot write"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = report(c.args, status);
    EXPECT_EQ(status, c.status) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
  int status = 0;
  // The command is built by hand here because report() always passes the fixture's own record.
  std::string out = run(std::string(REPORT_BIN) + " --record '" + foreign + "' 2>&1", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("cannot be read as a learning record"), std::string::npos) << out;
  EXPECT_EQ(readFile(foreign), "a teacher's notes, not a database");
  out = run(std::string(REPORT_BIN) + " --record '" + dir.file("none.sqlite") + "' 2>&1", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no learning record at"), std::string::npos) << out;
  // SQLite's plain open creates a missing file, so this checks that asking for a report on a wrong
  // path leaves no empty database behind.
  EXPECT_FALSE(std::ifstream(dir.file("none.sqlite")).good());
}

TEST_F(Report, HtmlPageInHeadlessChromium) {
  int status = 0;
  // The shell prints the program's path if it finds one and nothing otherwise, so empty output
  // means there is no browser to test with. The skip also returns from the test.
  if (run("command -v chromium", status).empty()) GTEST_SKIP() << "chromium is not installed";
  const std::string page = dir.file("report.html"), shot = dir.file("report.png");
  // On 2026-12-24 both cow and dog fall due, which fills the practice paragraph checked below; on
  // the fixture's usual day, the 22nd, neither would be.
  EXPECT_EQ(report("--player anna --today 2026-12-24 --html '" + page + "'", status), "");
  ASSERT_EQ(status, 0);
  const std::string text = readFile(page);
  EXPECT_NE(text.find("<p class=\"practice\"><span>cow</span><span>dog</span></p>"), std::string::npos);
  // The search covers the whole text, so even an SVG namespace attribute would fail it. Inline SVG
  // in an HTML page does not need one.
  EXPECT_EQ(text.find("http:"), std::string::npos) << "the page names something to fetch";
  EXPECT_EQ(text.find("<script"), std::string::npos);

  // A profile inside the test's folder keeps the run apart from the user's own browser and goes
  // wherever the folder goes. Logging to stderr is what makes page messages visible to the
  // :CONSOLE search, and the fixed window size keeps the screenshot's pixel count comparable
  // between runs.
  const std::string chromium =
      "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
      "--enable-logging=stderr --v=0 --user-data-dir='" +
      dir.file("profile") + "' --window-size=800,1100 ";
  const std::string log = run(chromium + "--screenshot='" + shot + "' 'file://" + page + "' 2>&1", status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
  // This second run drops stderr, so the searches below see the parsed page and not log lines. The
  // 3 of 3 on the 21st are cow once and dog twice; the 1 known is cat, right when first met, while
  // cow and dog are still in box 2.
  const std::string dom = run(chromium + "--dump-dom 'file://" + page + "' 2>/dev/null", status);
  EXPECT_NE(dom.find("<svg class=\"chart\""), std::string::npos);
  EXPECT_NE(dom.find("2026-12-21: 3 of 3 right at the first try"), std::string::npos);
  EXPECT_NE(dom.find("<svg class=\"known\""), std::string::npos);
  EXPECT_NE(dom.find("2026-12-21: 1 known"), std::string::npos);

  // The chart's green bars are drawn: two days, so a good number of pixels of their color.
  SDL_Surface* png = IMG_Load(shot.c_str());
  ASSERT_NE(png, nullptr) << IMG_GetError();
  // The screenshot's pixel format is up to the PNG decoder. Copying it to a 32-bit surface with
  // these masks gives every pixel the layout 0xRRGGBB that the comparison needs.
  SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, png->w, png->h, 32, 0xff0000, 0xff00, 0xff, 0);
  SDL_BlitSurface(png, nullptr, rgb, nullptr);
  int green = 0;
  // The pitch is a row's length in bytes and may include padding, so it is divided by four to step
  // in pixels instead of using the width. The mask drops the unused top byte before the color is
  // compared.
  for (int y = 0; y < rgb->h; ++y)
    for (int x = 0; x < rgb->w; ++x)
      green += (static_cast<Uint32*>(rgb->pixels)[y * rgb->pitch / 4 + x] & 0xffffff) == 0x44aa77;
  EXPECT_GT(green, 1000) << "no chart in the screenshot";
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(png);
}

// An output that is the record itself, however it is named, is refused before anything is
// written; the record and the file already there stay byte for byte.
TEST_F(Report, OutputsNamingTheRecordAreRefused) {
  ASSERT_EQ(symlink(db.c_str(), dir.file("link.csv").c_str()), 0);
  // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
  // can't recognize it. Only the identity of the file itself tells that it is the record.
  ASSERT_EQ(link(db.c_str(), dir.file("hard.html").c_str()), 0);
  std::ofstream(dir.file("both.txt")) << "kept";
  // The record's bytes are taken once and compared after each case, so a case that damages it is
  // named by its own arguments.
  const std::string before = readFile(db);
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--csv '" + db + "'", "is the learning record itself"},
      {"--html '" + db + "'", "is the learning record itself"},
      {"--csv '" + dir.path() + "/./record.sqlite'", "is the learning record itself"},
      {"--csv '" + dir.file("link.csv") + "'", "is the learning record itself"},
      {"--html '" + dir.file("hard.html") + "'", "is the learning record itself"},
      {"--csv '" + dir.file("both.txt") + "' --html '" + dir.file("both.txt") + "'", "both name"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = report(c.args, status);
    EXPECT_EQ(status, 2) << c.args;
    // Exactly one newline means a single line of explanation, without the usage text after it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(readFile(db), before) << c.args;
  }
  EXPECT_EQ(readFile(dir.file("both.txt")), "kept");
  // A write that fails leaves the file that was there and no temporary file beside it.
  const std::string page = dir.file("page.html");
  std::ofstream(page) << "last week's page";
  int status = 0;
  // Root may write into a folder whatever its mode, so the failure can't be provoked this way and
  // the step is left out.
  if (geteuid() != 0) {
    // Without write permission on the folder no file can be created or renamed in it, although
    // page.html itself is still writable. Expecting status 1 and the old text rules out a program
    // that simply truncates and rewrites the page.
    chmod(dir.path().c_str(), 0555);
    report("--html '" + page + "'", status);
    // The mode is put back before the checks, since the steps below and the removal of the folder
    // need to write there.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readFile(page), "last week's page");
  }
  report("--html '" + page + "'", status);
  EXPECT_EQ(status, 0);
  // Searching backwards from position 0 can match only at the start, so this asks whether the page
  // begins with the doctype.
  EXPECT_EQ(readFile(page).rfind("<!DOCTYPE html>", 0), 0u);
  // A link to last week's page keeps pointing at it, and the page is the new one.
  ASSERT_EQ(symlink(page.c_str(), dir.file("latest.html").c_str()), 0);
  // Renaming a finished file over the link's own name would replace the link. The new page has to
  // land at the link's target instead, so both the link and page.html are looked at.
  report("--html '" + dir.file("latest.html") + "'", status);
  EXPECT_EQ(status, 0);
  struct stat st;
  // lstat describes the link itself, where stat would follow it and report the page.
  EXPECT_TRUE(lstat(dir.file("latest.html").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(page).rfind("<!DOCTYPE html>", 0), 0u);
  // A pipe (or a device such as /dev/null) is written into, never replaced by a file.
  const std::string pipe = dir.file("pipe.csv");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing waits for a reader, so cat is started first in the background. The
  // timeout ends cat if nobody ever opens the pipe to write, as when a new file took its place.
  // The report's status is saved before the wait, which lets cat finish through.csv, and is then
  // passed on as the status of the whole line.
  run("timeout 60 cat '" + pipe + "' > '" + dir.file("through.csv") + "' & " + REPORT_BIN +
          " --today 2026-12-22 --record '" + db + "' --csv '" + pipe + "'; s=$?; wait; exit $s",
      status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_EQ(readFile(dir.file("through.csv")).rfind("time,player,", 0), 0u) << readFile(dir.file("through.csv"));
  // The count covers the whole folder after the failed, the plain, the linked and the piped
  // output, so a leftover from any of them shows up here.
  int stray = 0;
  for (const auto& e : boost::filesystem::directory_iterator(dir.path()))
    stray += e.path().filename().string().find(".part-") != std::string::npos;
  EXPECT_EQ(stray, 0);
}

// Stored values a hostile pack or a damaged file can put in the record: short and markup dates,
// formula cells, control characters and NUL. Each output shows them as text and only as text.
TEST(ReportHostile, StoredValuesAreShownNeverObeyed) {
  TempDir dir;
  const std::string db = dir.file("record.sqlite");
  // The game belongs to player 'p', who has no scene, while the scenes name six other players. The
  // reports therefore have seven players, and those six show 0 games on their days. Row 6 hides
  // its equals sign behind a NUL, and row 8 holds a control character made of two UTF-8 bytes,
  // followed by a byte that is never valid UTF-8.
  const char* rows = "INSERT INTO game VALUES (1, 'p', '2026-12-21T09:00:00+01:00', NULL, 0);" SCENE
                     "(1, 1, '</svg><h1>', 'markup', 'prisoner', 'cat', NULL, NULL, 'first', 3, 0, 1);" SCENE
                     "(2, 1, '12', 'short', 'prisoner', 'dog', NULL, NULL, 'first', 3, 0, 1);" SCENE
                     "(3, 1, '', 'empty', 'prisoner', 'dog', NULL, NULL, 'escape', 0, 0, 1);" SCENE
                     "(4, 1, '2026-12-21T09:01:00+01:00', 'f', 'prisoner', '=HYPERLINK(\"x\")', "
                     " char(9) || 'tab', '@SUM(A1)', '-2+3', 3, 0, 1);" SCENE
                     "(5, 1, '2026-12-21T09:02:00+01:00', 'f', 'prisoner', '+1', char(13) || 'cr',"
                     " 'a=b', 'first', 3, 0, 1);" SCENE
                     "(6, 1, '2026-12-21T09:03:00+01:00', 'f', 'prisoner', CAST(X'003D636D64' AS TEXT),"
                     " NULL, NULL, 'first', 3, 0, 1);" SCENE
                     "(7, 1, '2026-12-21T09:04:00+01:00', char(27) || ']0;owned' || char(7) || char(10) ||"
                     " 'Player fake\\', 'prisoner', 'x' || char(27) || '[2J', NULL, NULL, 'escape', 3, 0, 1);" SCENE
                     "(8, 1, '2026-12-21T09:05:00+01:00', 'c1', 'prisoner', CAST(X'C29B3235' AS TEXT)"
                     " || CAST(X'FF' AS TEXT), NULL, NULL, 'escape', 3, 0, 1);";
  makeRecord(db, rows);

  const std::string report = std::string(REPORT_BIN) + " --today 2026-12-22 --record '" + db + "'";
  int status = 0;
  const std::string text = run(report + " 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  const std::string cells = run(report + " --csv - 2>&1", status);
  EXPECT_EQ(status, 0) << cells;
  const std::string page = run(report + " --html - 2>&1", status);
  EXPECT_EQ(status, 0) << page;

  // Control characters and invalid bytes appear as backslash escapes, and a stored backslash is
  // doubled so that it can't be mistaken for one. The newline in row 7 becomes \n, so the name
  // can't fake a "Player" line of its own. In the CSV an apostrophe goes before a cell that starts
  // with =, +, -, @, tab or CR; "a=b" stays as it is because its sign is not first. The outcome
  // '-2+3' is not "first", so the schedule takes it as a miss: box 1, due the next day.
  const struct {
    const std::string& output;
    std::string has;
  } cases[] = {
      {text, "Player \\x1b]0;owned\\x07\\nPlayer fake\\\\\n"},
      {text, "due today: x\\x1b[2J (box 1, due 2026-12-22)\n"},
      {text, "\\xc2\\x9b25\\xff (1 of 1)"},
      {text, "  </svg><h1>      0      1      1  100%\n"},
      {text, "  12              0      1      1  100%\n"},
      {cells,
       "\"2026-12-21T09:01:00+01:00\",\"f\",1,\"prisoner\",\"'=HYPERLINK(\"\"x\"\")\",\"'\ttab\",\"'@SUM(A1)\","
       "\"'-2+3\",3,0,1.0,\"\",\"\",\"1\",\"2026-12-22\"\r\n"},
      {cells,
       "\"2026-12-21T09:02:00+01:00\",\"f\",1,\"prisoner\",\"'+1\",\"'\rcr\",\"a=b\",\"first\",3,0,1.0,\"\",\"\",\"known\",\"\"\r\n"},
      {cells,
       "\"2026-12-21T09:03:00+01:00\",\"f\",1,\"prisoner\",\"'=cmd\",\"\",\"\",\"first\",3,0,1.0,\"\",\"\",\"known\",\"\"\r\n"},
      {cells, "\"12\",\"short\",1,"},
      {page, "&lt;/svg&gt;&lt;h1&gt;: 1 of 1 right at the first try"},
      {page, ">12</text>"},
      {page, "<h2>\\x1b]0;owned\\x07\\nPlayer fake\\\\</h2>"},
  };
  for (const auto& c : cases) EXPECT_NE(c.output.find(c.has), std::string::npos) << c.has << " in\n" << c.output;
  // The CSV is left out of this loop and checked only for NUL, since it keeps characters such as
  // tab and CR as they were stored.
  for (const std::string* out : {&text, &page}) {
    EXPECT_EQ(out->find('\x1b'), std::string::npos);
    // The search is for a char on purpose: the literal "\0" would be taken as an empty string,
    // which is found at once in any text.
    EXPECT_EQ(out->find('\0'), std::string::npos);
    EXPECT_EQ(out->find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_EQ(cells.find('\0'), std::string::npos);
  // The page's only markup is its own: one heading, two charts per player, closed.
  size_t h1 = 0, svg = 0;
  // Stepping one past each hit keeps the search from finding the same place forever. The date
  // stored in row 1 holds both tags, so either count would rise if it reached the page unescaped.
  for (size_t at = 0; (at = page.find("<h1>", at)) != std::string::npos; ++at) ++h1;
  for (size_t at = 0; (at = page.find("</svg>", at)) != std::string::npos; ++at) ++svg;
  EXPECT_EQ(h1, 1u);
  // Seven players with two charts each make 14, player 'p' included although he has a game and no
  // scenes.
  EXPECT_EQ(svg, 14u);
}

// The wrong tries sorted into kinds: a kind that came up twice is named with its examples, one
// seen once is not; the CSV gives each scene's tries and their kinds.
TEST(ReportPatterns, KindsSeenTwiceWithTheirExamples) {
  TempDir dir;
  const std::string db = dir.file("record.sqlite");
  // The ids are left out, so SQLite numbers the scenes in the order given. The tries of one scene
  // are stored in one column, separated by spaces: 'bab bad' is two wrong tries at dad.
  makeRecord(db,
             "INSERT INTO game VALUES (1, 'anna', '2026-12-01T09:00:00+01:00', NULL, 0);"
             "INSERT INTO scene(game, at, player, kind, word, outcome, letters, erasures, seconds, tries) VALUES"
             " (1, '2026-12-01T09:01:00+01:00', 'anna', 'prisoner', 'dog', 'corrected', 6, 3, 5, 'bog'),"
             " (1, '2026-12-01T09:02:00+01:00', 'anna', 'prisoner', 'dad', 'corrected', 9, 6, 5, 'bab bad'),"
             " (1, '2026-12-01T09:03:00+01:00', 'anna', 'prisoner', 'cat', 'corrected', 6, 3, 5, 'cot'),"
             " (1, '2026-12-01T09:04:00+01:00', 'anna', 'prisoner', 'night', 'corrected', 10, 5, 5, 'nite'),"
             " (1, '2026-12-01T09:05:00+01:00', 'anna', 'prisoner', 'phone', 'escape', 5, 0, 5, 'fone'),"
             " (1, '2026-12-01T09:06:00+01:00', 'anna', 'prisoner', 'cat', 'first', 3, 0, 5, NULL);");
  int status = 0;
  const std::string text = run(std::string(REPORT_BIN) + " --today 2026-12-02 --record '" + db + "' 2>&1", status);
  EXPECT_EQ(status, 0);
  // bog, bab and bad make three tries of the first kind, although they come from only two scenes;
  // nite and fone make two of the second. The vowel mistake cot came up once and must not be
  // listed, which the text running straight on to "most often missed" proves.
  EXPECT_NE(text.find("  error patterns:\n"
                      "    b/d/p/q reversal (3 tries): b for d: bog for dog, bab for dad, bad for dad\n"
                      "    sounds right, spelled another way (2 tries): nite for night, fone for phone\n"
                      "  most often missed:"),
            std::string::npos)
      << text;
  // Cat is still due although it was right at 09:06: that was the same day as its miss and before
  // its due day, so it stayed in box 1. All five words share one due day and are listed in
  // alphabetical order.
  EXPECT_NE(text.find("due today: cat (box 1, due 2026-12-02), dad (box 1, due 2026-12-02), dog (box 1, due "
                      "2026-12-02), night (box 1, due 2026-12-02), phone (box 1, due 2026-12-02)\n"),
            std::string::npos)
      << text;
  const std::string cells = run(std::string(REPORT_BIN) + " --record '" + db + "' --csv - 2>&1", status);
  // The kinds column has one entry per try, in the order of the tries, so a kind is repeated when
  // two tries share it.
  EXPECT_NE(cells.find(",\"bab bad\",\"b/d/p/q reversal; b/d/p/q reversal\",\"1\",\"2026-12-02\"\r\n"),
            std::string::npos)
      << cells;
  // Unlike the report's text, the CSV also names a kind that was seen only once.
  EXPECT_NE(cells.find(",\"cot\",\"a vowel for another\",\"1\",\"2026-12-02\"\r\n"), std::string::npos) << cells;
}

TEST(ReportDates, OnlyRealDatesPass) {
  const struct {
    const char* s;
    bool ok;
  } cases[] = {{"2026-12-21", true},  {"2024-02-29", true},  {"2026-02-29", false},  {"2026-13-01", false},
               {"2026-00-10", false}, {"2026-1-01", false},  {"2026-12-21x", false}, {"", false},
               {"abcd-ef-gh", false}, {"1900-02-29", false}, {"2000-02-29", true}};
  // The years test the full leap rule: 1900 is divisible by 100 but not by 400 and has no February
  // 29, while 2000 has one. The other refusals are a month 0 or 13, a month of one digit, a
  // trailing character, letters and an empty string.
  for (const auto& c : cases) EXPECT_EQ(isDate(c.s), c.ok) << c.s;
}

}  // namespace
