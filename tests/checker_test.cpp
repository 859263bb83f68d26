/*
 * Runs the content checker on temporary content folders and compares its report with the expected
 * text, line by line. The table test builds a complete folder for each case, breaks it with that
 * case's own change, then calls checkContentFolder in this process with an SDL video and audio
 * session that the fixture opens and closes. The tests on the program start the built checker as a
 * child process instead and look at its output, exit status and peak memory. Both ways use the
 * same folder builder, so an unwanted line in a report points to the change made and not to a
 * missing file.
 */
#include "checker.h"
#include "fixture.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One folder, the change that spoils it and the report expected from it. The table fills it by
// position, so the order of the fields matters; problems stands last so that a case can leave it
// out.
struct Case {
  const char* name;
  std::vector<std::vector<std::string>> prisonerWords;
  std::vector<std::string> bossWords;
  // Null leaves the folder as cleanFolder built it; the test loop asks before it calls.
  std::function<void(const TempDir&)> change;
  std::vector<std::string> lines;  // a line ending in "..." matches by its beginning
  // Set it when the report has lines that are no problems: the negative delays give three lines
  // and a count of 0. The case named "clean" is treated apart by its name.
  int problems = -1;               // -1: every line is a problem
};

// words.json of the folder with the boss's pattern and delays replaced.
void bossSteps(const TempDir& d, const std::string& pattern, const std::string& delays) {
  // The whole file is written again, so these words must be the ones the case built its folder
  // with; others would add lines about missing sounds.
  std::string json = contentJson({{"cat", "dog"}, {"sun"}}, {"magic"});
  // Must match the text contentJson writes to the character: if it isn't found, replace gets npos
  // as its position and throws std::out_of_range.
  const std::string from = "\"pattern\": [0, 1], \"delay\": [400, 400]";
  json.replace(json.find(from), from.size(), "\"pattern\": " + pattern + ", \"delay\": " + delays);
  d.write("words.json", json);
}

// A folder in which every file the content names exists and decodes.
void cleanFolder(const TempDir& dir, const Case& c) {
  // Sounds that don't depend on the words. Each prisoner adds a thanks sound by index, such as
  // t0.ogg, and each word adds two, such as cat.ogg and cat-again.ogg. A word shared by two
  // prisoners puts its names in the list twice.
  std::vector<std::string> sounds = {"wrong.ogg",  "story1.ogg",    "story2.ogg",
                                     "story3.ogg", "bossintro.ogg", "bossfinal.ogg"};
  for (size_t i = 0; i < c.prisonerWords.size(); ++i) {
    sounds.push_back("t" + std::to_string(i) + ".ogg");
    for (const std::string& w : c.prisonerWords[i]) {
      sounds.push_back(w + ".ogg");
      sounds.push_back(w + "-again.ogg");
    }
  }
  playableFolder(dir, c.prisonerWords, c.bossWords, sounds, 10);
}

// getline drops the line ends and adds no empty entry after a final one, so "a\nb\n" gives two
// lines and empty text gives none. A blank line inside the report is kept and counts.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The checker decodes pictures and sounds in this process, so the mixer must be open before
// checkContentFolder runs. A failed ASSERT in SetUp skips the test body.
class Checker : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO), 0);
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024), 0);
  }
  void TearDown() override {
    // The mixer runs on SDL's audio, so it is closed before SDL shuts down.
    Mix_CloseAudio();
    SDL_Quit();
  }
};

TEST_F(Checker, ReportsEveryProblemOnALineOfItsOwn) {
  const std::vector<std::vector<std::string>> two = {{"cat", "dog"}, {"sun"}};
  // Each row holds the name, the prisoners' words, the boss's words, the change, the expected
  // lines and, where needed, the count of problems. The lines may stand in any order, since both
  // sides are sorted before they are compared.
  const Case cases[] = {
      // clang-format off
      {"clean", two, {"magic"}, [](const TempDir& d) { d.write("wordlist/pets.txt", "# pets\ncat\ndog\n"); },
       {"2 prisoners, 3 words, 1 boss, 1 word list: no problems"}},
      {"content error", two, {"magic"}, [](const TempDir& d) { d.write("words.json", "{\n\"prisoner\": ["); },
       {"words.json:2: expected value"}},
      {"missing files", two, {"magic"},
       [](const TempDir& d) {
         // File names count from 0, as do the frames of a boss, but the report counts prisoners
         // and bosses from 1: p1.png is the picture of prisoner 2, while b1.png is frame 1 of boss
         // 1.
         remove(d.file("p1.png").c_str());
         remove(d.file("sun-again.ogg").c_str());
         remove(d.file("story2.ogg").c_str());
         remove(d.file("b1.png").c_str());
       },
       {"p1.png: missing (picture of prisoner 2)", "b1.png: missing (frame 1 of boss 1)", "story2.ogg: missing (story)",
        "sun-again.ogg: missing (repeat of \"sun\")"}},
      {"undecodable files", two, {"magic"},
       [](const TempDir& d) {
         // The files still exist, so they must be reported as undecodable and not as missing. The
         // reason at the end of the line is the decoder's own wording, hence the "..." in the
         // expected lines.
         d.write("titlescreen.png", "not a picture");
         d.write("dog.ogg", "not a sound");
       },
       {"titlescreen.png: cannot be decoded as a picture (shared picture): ...",
        "dog.ogg: cannot be decoded as a sound (sound of \"dog\"): ..."}},
      {"untypeable prisoner words", {{"Cat", "ice cream", "zebra"}, {"sun", "don't", "apple"}}, {"quiz"}, nullptr,
       {"words.json: prisoner 1, word 1: \"Cat\" can never be typed: only the letters a to z can",
        "words.json: prisoner 1, word 2: \"ice cream\" can never be typed: only the letters a to z can",
        "words.json: prisoner 2, word 2: \"don't\" can never be typed: only the letters a to z can"}},
      {"prisoners without words and shared words", {{"cat"}, {}, {"dog", "cat", "cat"}}, {"magic"}, nullptr,
       {"words.json: prisoner 2 has no words, so it is never planned",
        "words.json: prisoner 3, word 2: \"cat\" is also a word of prisoner 1: only one of them can ask it in a game"}},
      {"boss words", two, {"cats", "cat", "abcdefghijklmnop", "Magic", "abcdefghijklmno"}, nullptr,
       {"words.json: boss 1, word 1: \"cats\" can never be completed: typing \"cat\" (word 2) on the way ends the scene "
        "first",
        "words.json: boss 1, word 3: \"abcdefghijklmnop\" has 16 letters; at most 15 can be typed",
        "words.json: boss 1, word 3: \"abcdefghijklmnop\" can never be completed: typing \"abcdefghijklmno\" (word 5) on "
        "the way ends the scene first",
        "words.json: boss 1, word 4: \"Magic\" can never be typed: only the letters a to z can"}},
      {"boss without words", two, {}, nullptr, {"words.json: boss 1 has no words: only Escape can end its scene"}},
      {"one file both a picture and a sound", two, {"magic"},
       [](const TempDir& d) {
         std::string json = contentJson({{"cat", "dog"}, {"sun"}}, {"magic"});
         // Prisoner 1's thanks now names his picture, and below a boss frame names a sound. Each
         // file is fine in its first use and wrong in its second, so just the second is reported:
         // a file has to be judged once for each kind of use.
         json.replace(json.find("t0.ogg"), 6, "p0.png");
         json.replace(json.find("b1.png"), 6, "wrong.ogg");
         d.write("words.json", json);
       },
       {"p0.png: cannot be decoded as a sound (thanks of prisoner 1): ...",
        "wrong.ogg: cannot be decoded as a picture (frame 1 of boss 1): ..."}},
      {"negative boss delays", two, {"magic"},
       [](const TempDir& d) { bossSteps(d, "[0, 1, 0, 1]", "[0, -1, -20, 5, -7]"); },  // the fifth is never used
       {"words.json: boss 1, delay entry 2 is -1: played at once",
        "words.json: boss 1, delay entry 3 is -20: played at once",
        "2 prisoners, 3 words, 1 boss, 0 word lists: no problems"},
       0},
      {"word lists", two, {"magic"},
       [](const TempDir& d) {
         d.write("wordlist/pets.txt", "cat\r\n\r\nzebra\r\nCat\r\n");
         // The label is the file name without .txt: 9 + 1 + 7 = 17 characters, one more than the
         // menu shows.
         d.write("wordlist/seventeen-letters.txt", "dog\n");
         d.write("wordlist/empty.txt", "# nothing yet\n");
       },
       {"wordlist/pets.txt:3: \"zebra\" is no prisoner's word, so it is never asked",
        "wordlist/pets.txt:4: \"Cat\" is no prisoner's word, so it is never asked; likely cause: capital letters",
        "wordlist/seventeen-letters.txt: the label \"seventeen-letters\" has 17 characters; the menu shows at most 16 "
        "with its pointers",
        "wordlist/empty.txt: no words: choosing it is the same as \"<Clear>\""}},
      {"word-list lines and their likely causes", two, {"magic"},
       [](const TempDir& d) {
         // The literal is split after \xBF because c and a are hex digits and would be read as
         // part of the escape. No line is expected for this file: the mark must not become part of
         // "cat".
         d.write("wordlist/notepad.txt", "\xEF\xBB\xBF" "cat\r\ndog\r\n");  // Notepad's byte order mark
         d.write("wordlist/typos.txt", "Zebra\ndog \nsun\t\nice-cream\ncaf\xC3\xA9\nSUN!  \nzebra\n");
       },
       {"wordlist/typos.txt:1: \"Zebra\" is no prisoner's word, so it is never asked; likely cause: capital letters",
        "wordlist/typos.txt:2: \"dog \" is no prisoner's word, so it is never asked; likely cause: a blank at the end "
        "of the line",
        "wordlist/typos.txt:3: \"sun\\t\" is no prisoner's word, so it is never asked; likely cause: a blank at the end "
        "of the line",
        "wordlist/typos.txt:4: \"ice-cream\" is no prisoner's word, so it is never asked; likely cause: the character "
        "\"-\", which is outside a to z",
        "wordlist/typos.txt:5: \"caf\xC3\xA9\" is no prisoner's word, so it is never asked; likely cause: the character "
        "\"\xC3\xA9\", which is outside a to z",
        "wordlist/typos.txt:6: \"SUN!  \" is no prisoner's word, so it is never asked; likely cause: a blank at the end "
        "of the line, capital letters, the character \"!\", which is outside a to z",
        "wordlist/typos.txt:7: \"zebra\" is no prisoner's word, so it is never asked"}},
      // Nothing that is no regular file is opened: a named pipe blocked the checker, /dev/zero never ended.
      {"content file is a named pipe", two, {"magic"},
       [](const TempDir& d) {
         // The folder already holds a regular words.json, and mkfifo fails on a path that exists,
         // so the file has to go first.
         remove(d.file("words.json").c_str());
         mkfifo(d.file("words.json").c_str(), 0600);
       },
       {"words.json: is a named pipe, not a regular file"}},
      {"content file is /dev/zero", two, {"magic"},
       [](const TempDir& d) {
         remove(d.file("words.json").c_str());
         // The report says device, not link: the kind that counts is that of the link's target.
         symlink("/dev/zero", d.file("words.json").c_str());
       },
       {"words.json: is a device, not a regular file"}},
      {"pictures and sounds that are no regular files", two, {"magic"},
       [](const TempDir& d) {
         // The same refusal for files the content names, with a pipe, a device and a folder in
         // turn. Here the line also ends with the file's use.
         remove(d.file("p0.png").c_str());
         mkfifo(d.file("p0.png").c_str(), 0600);
         remove(d.file("dog.ogg").c_str());
         symlink("/dev/zero", d.file("dog.ogg").c_str());
         remove(d.file("story1.ogg").c_str());
         mkdir(d.file("story1.ogg").c_str(), 0700);
       },
       {"p0.png: is a named pipe, not a regular file (picture of prisoner 1)",
        "dog.ogg: is a device, not a regular file (sound of \"dog\")",
        "story1.ogg: is a folder, not a regular file (story)"}},
      // Refused by the PNG's header before decoding; other formats once decoded.
      {"pictures beyond the limits", two, {"magic"},
       [](const TempDir& d) {
         // The length 33 is given because the literal contains zero bytes; without it the string
         // would end at the first of them.
         d.write("titlescreen.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x3F\xFF\0\0\x75\x30\x08\x02\0\0\0"
                                                "\x54\x16\x7B\xAA", 33));
         // One pixel too wide and very low, so the width has to be checked by itself. The next
         // picture sits exactly on both limits and must give no line.
         d.picture("b0.png", 2201, 10, 1, 2, 3);
         d.picture("b1.png", 2200, 2800, 1, 2, 3);  // the largest a picture may be
       },
       {"titlescreen.png: is 16383 by 30000 pixels; a picture may have at most 2200 by 2800 (shared picture)",
        "b0.png: is 2201 by 10 pixels; a picture may have at most 2200 by 2800 (frame 0 of boss 1)"}},
      {"recordings longer than a minute", two, {"magic"},
       [](const TempDir& d) {
         // One second over the limit, given in milliseconds and reported as 61.0 seconds. The
         // 60000 ms below are still allowed.
         d.sound("story3.ogg", 61000);
         d.sound("story2.ogg", 60000);  // the longest a recording may be
       },
       {"story3.ogg: lasts 61.0 seconds; a recording may last at most 60 seconds (story)"}},
      {"word lists beyond the limits", two, {"magic"},
       [](const TempDir& d) {
         std::string lines;
         // 5001 lines is one too many. "cat" is a prisoner's word, so the length is the only thing
         // to report.
         for (int i = 0; i < 5001; ++i) lines += "cat\n";
         d.write("wordlist/long.txt", lines);
         // 257 bytes is one over the limit. The list is refused as a whole, so the long line isn't
         // also reported as no prisoner's word.
         d.write("wordlist/wide.txt", "cat\n" + std::string(257, 'x') + "\n");
       },
       {"wordlist/long.txt: has more than 5000 lines; a word list may have at most 5000 lines of at most 256 bytes, so "
        "choosing it is the same as \"<Clear>\"",
        "wordlist/wide.txt: line 2 has 257 bytes; a word list may have at most 5000 lines of at most 256 bytes, so "
        "choosing it is the same as \"<Clear>\""}},
      // Names are shown escaped: raw, they could clear the terminal or forge a line of the report.
      {"control characters in names", two, {"magic"},
       [](const TempDir& d) {
         std::string json = contentJson({{"cat", "dog"}, {"sun"}}, {"magic"});
         json.replace(json.find("p0.png"), 6, "\\u001b[2J\\u009b\\u0007.png");
         d.write("words.json", json);
         // The name holds a real line feed and carriage return. The label's 19 characters count
         // each of them once, though the report shows each as two.
         d.write("wordlist/a\nwords.json: fine\r.txt", "zebra\n");
       },
       {"\\u001B[2J\\u009B\\u0007.png: missing (picture of prisoner 1)",
        "wordlist/a\\nwords.json: fine\\r.txt: the label \"a\\nwords.json: fine\\r\" has 19 characters; the menu shows at "
        "most 16 with its pointers",
        "wordlist/a\\nwords.json: fine\\r.txt:1: \"zebra\" is no prisoner's word, so it is never asked"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    // A new folder for each case, so no change leaks into the next one.
    TempDir dir;
    cleanFolder(dir, c);
    if (c.change) c.change(dir);
    // Entered after the change and declared after dir, so it is destroyed before the folder object
    // is.
    InDir in(dir.path());
    std::ostringstream out;
    const int problems = checkContentFolder(out);
    const bool clean = std::string(c.name) == "clean";
    // A count given in the case wins; the clean case expects 0 although it has a summary line;
    // otherwise each expected line is one problem, so the four lines on boss words mean 4.
    const int expected = c.problems >= 0 ? c.problems : clean ? 0 : static_cast<int>(c.lines.size());
    EXPECT_EQ(problems, expected) << c.name << "\n" << out.str();
    std::vector<std::string> got = splitLines(out.str());
    std::vector<std::string> want = c.lines;
    // Files and word lists come in no order the checker promises; compare as sorted lists.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    // The loop below indexes got by the size of want, so unequal sizes must stop here. This ends
    // the whole test, and later cases don't run.
    ASSERT_EQ(got.size(), want.size()) << c.name << "\n" << out.str();
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string& w = want[i];
      // The size test keeps w.size() - 3 from wrapping around on very short lines. Sorting still
      // pairs a shortened line with its full one as long as the text before the dots sets it apart
      // from the other lines.
      if (w.size() > 3 && w.compare(w.size() - 3, 3, "...") == 0)
        EXPECT_EQ(got[i].substr(0, w.size() - 3), w.substr(0, w.size() - 3)) << c.name;
      else EXPECT_EQ(got[i], w) << c.name;
    }
  }
}

// Runs the built program on the content folder in the source tree, so a mistake in that content
// fails the tests.
TEST(CheckerProgram, BundledContentHasNoProblems) {
  const std::string command = std::string(CHECKER_BIN) + " " + SOURCE_DIR + "/content";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = {};
  std::string out;
  while (fgets(line, sizeof line, p)) out += line;
  // Output is read to its end before pclose, which waits for the child and returns its wait
  // status; WEXITSTATUS takes the exit code out of that.
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // The counts in front of the colon are left open, so the content can grow without a change here.
  EXPECT_NE(out.find(": no problems\n"), std::string::npos) << out;
}

TEST(CheckerProgram, ProblemsGiveStatusOne) {
  TempDir dir;
  // Valid JSON without any key: it parses, and the first key looked up is reported as the single
  // problem.
  dir.write("words.json", "{}");
  // Error output is merged in, so the exact comparison below covers both streams. The closing "1
  // problem found" line comes from the program; the table cases on checkContentFolder don't expect
  // it.
  const std::string command = std::string(CHECKER_BIN) + " " + dir.path() + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (fgets(line, sizeof line, p)) out += line;
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
  EXPECT_EQ(out, "words.json: missing key \"prisoner\"\n1 problem found\n");
  p = popen((std::string(CHECKER_BIN) + " /nonexistent/folder 2>&1").c_str(), "r");
  // The text of the first run must go, or a failure message would show both runs.
  out.clear();
  while (fgets(line, sizeof line, p)) out += line;
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
  EXPECT_NE(out.find("cannot enter /nonexistent/folder"), std::string::npos) << out;
}

// The checker program's output on folder, and its peak memory in kB.
std::string checkedWithPeak(const std::string& folder, long& peakKb) {
  // Uses fork and wait4 instead of popen because wait4 also returns the resource usage of this one
  // child.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(CHECKER_BIN, CHECKER_BIN, folder.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit ends the child without running the exit handlers or
    // flushing the buffers it copied from the test program.
    _exit(127);
  }
  // As long as the parent holds a write end, read never sees the end of the output and the loop
  // below would hang.
  close(fds[1]);
  std::string out;
  char buffer[512];
  // Read to the end before waiting: a child that fills the pipe can't finish until someone empties
  // it.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage = {};
  // pid is tested first because wait4 with -1 would wait for any child. On this path peakKb keeps
  // the caller's value.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return "no checker ran";
  // Linux gives ru_maxrss in kB.
  peakKb = usage.ru_maxrss;
  return out;
}

// An Ogg Vorbis recording is measured, not decoded: half an hour decoded for the mixer takes over
// 100 MB. The checker's peak memory is compared with its own on the same folder with a short story.
TEST(CheckerProgram, MeasuresALongOggRecordingWithoutDecodingIt) {
  TempDir dir;
  // cleanFolder reads just the two word lists of the case; the other fields are fillers.
  cleanFolder(dir, Case{"long recording", {{"cat"}}, {"magic"}, nullptr, {}});
  long shortPeak = 0, longPeak = 0;
  const std::string clean = checkedWithPeak(dir.path(), shortPeak);
  ASSERT_NE(clean.find(": no problems\n"), std::string::npos) << clean;
  // Silence at 8 kHz, mono: 3 MB of Ogg Vorbis.
  const std::string make = "sox -n -r 8000 -c 1 '" + dir.path() + "/story3.ogg' trim 0 1800";
  // Needs sox on the machine. It overwrites the short story3.ogg, so the two runs differ in this
  // one file.
  ASSERT_EQ(system(make.c_str()), 0) << make;
  // 1800 seconds are reported as 30 minutes, whereas the 61 seconds of the table case stay in
  // seconds.
  EXPECT_EQ(checkedWithPeak(dir.path(), longPeak),
            "story3.ogg: lasts 30 minutes; a recording may last at most 60 seconds (story)\n1 problem found\n");
  // Taking the difference removes what the program needs anyway. 32 * 1024 kB is 32 MB, far below
  // the 100 MB that decoding would add.
  EXPECT_LT(longPeak - shortPeak, 32 * 1024) << "peak kB with the long story " << longPeak << ", short " << shortPeak;
}

}  // namespace
