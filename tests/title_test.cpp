#include "screens.h"
#include "wordlist.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WordListFolder, OnlyRegularTxtFilesAreListed) {
  TempDir dir;
  dir.write("wordlist/animals.txt", "cat\n");
  dir.write("wordlist/a.b.txt", "dog\n");
  dir.write("wordlist/CAPS.TXT", "x\n");
  dir.write("wordlist/old.txt.bak", "x\n");
  dir.write("wordlist/notes", "x\n");
  dir.write("wordlist/folder.txt/inner.txt", "x\n");
  ASSERT_EQ(symlink("animals.txt", dir.file("wordlist/linked.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.txt", dir.file("wordlist/broken.txt").c_str()), 0);
  EXPECT_EQ(sorted(listWordLists(dir.file("wordlist"))), (std::vector<std::string>{"a.b", "animals", "linked"}));
}

TEST(WordListFolder, MissingOrNotAFolderGivesNoLists) {
  TempDir dir;
  EXPECT_TRUE(listWordLists(dir.file("wordlist")).empty());
  dir.write("wordlist", "a file, not a folder\n");
  EXPECT_TRUE(listWordLists(dir.file("wordlist")).empty());
}

TEST(WordListFile, LinesBecomeWords) {
  const struct {
    std::string text;
    std::set<std::string> words;
  } cases[] = {
      // clang-format off
      {"cat\ndog\n", {"cat", "dog"}},
      {"cat\r\ndog\r\n", {"cat", "dog"}},
      {"cat\ndog", {"cat", "dog"}},                     // last line without a line feed
      {"cat\r\ndog\r", {"cat", "dog\r"}},               // a CR counts only before a line feed
      {"# animals\ncat\n\n\r\n#dog\n", {"cat"}},        // comments and empty lines
      {" cat\n #dog\ncat \n", {" cat", " #dog", "cat "}},  // blanks stay part of the word
      {"Cat\ncat\ncat\n", {"Cat", "cat"}},              // case kept, duplicates once
      {"", {}},
      {std::string("a\0b\n\xff\n", 6), {std::string("a\0b", 3), "\xff"}},
      // A UTF-8 byte order mark, as Notepad writes, is skipped at the start of the file only, once.
      {"\xEF\xBB\xBF" "cat\r\ndog\r\n", {"cat", "dog"}},
      {"\xEF\xBB\xBF" "# pets\ncat\n", {"cat"}},
      {"\xEF\xBB\xBF" "\ncat\n", {"cat"}},
      {"\xEF\xBB\xBF", {}},
      {"cat\n\xEF\xBB\xBF" "dog\n", {"cat", "\xEF\xBB\xBF" "dog"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "cat\n", {"\xEF\xBB\xBF" "cat"}},
      {"\xEF\xBB" "cat\n", {"\xEF\xBB" "cat"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("list.txt", c.text);
    std::set<std::string> words;
    readWordList(dir.file("list.txt"), words);
    EXPECT_EQ(words, c.words) << testing::PrintToString(c.text);
  }
  std::set<std::string> words;
  readWordList("/nonexistent/list.txt", words);
  EXPECT_TRUE(words.empty());
}

TEST(WordListFile, LongLinesAreKeptWhole) {
  TempDir dir;
  const std::string line(256, 'q');  // the longest a list may have
  dir.write("list.txt", line + "\nshort\n");
  std::set<std::string> words;
  readWordList(dir.file("list.txt"), words);
  EXPECT_EQ(words.size(), 2u);
  EXPECT_EQ(words.count(line), 1u);
}

class Title : public ScreenTest {};

TEST_F(Title, StartReturnsAndKeepsTheWordSet) {
  start();
  game->wordset = {"cat"};
  pushKey(SDLK_RETURN, 13);
  game->titleScreen();
  EXPECT_EQ(game->wordset, std::set<std::string>{"cat"});
  EXPECT_EQ(rgbAt(game->mainScreen, 10, 10), titleColor);
}

TEST_F(Title, ChoosingAListReplacesTheWordSet) {
  dir.write("wordlist/animals.txt", "# pets\ncat\r\ndog\r\n");
  start({{"cat", "dog", "sun"}});
  game->wordset = {"sun", "old"};
  // Word List, the list, then Start, which is highlighted again when the main menu returns.
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);
  game->titleScreen();
  EXPECT_EQ(game->wordset, (std::set<std::string>{"cat", "dog"}));

  // "<Clear>" empties the set.
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);
  game->titleScreen();
  EXPECT_TRUE(game->wordset.empty());
}

TEST_F(Title, MissingTitlePictureStillShowsTheMenu) {
  start();
  remove("titlescreen.png");
  pushKey(SDLK_DOWN);
  pushKey(SDLK_UP);
  pushKey(SDLK_RETURN, 13);
  game->titleScreen();
  EXPECT_EQ(rgbAt(game->mainScreen, 10, 10), 0u);
  EXPECT_TRUE(drainKeys().empty()) << "the menu did not take the keys";
  // "Start" (160 wide at x 195) is drawn in white, with the pointers 10 pixels to either side.
  bool white = false;
  for (int x = 195; x < 355; ++x)
    for (int y = 400; y < 424; ++y) white |= rgbAt(game->mainScreen, x, y) == 0xFFFFFF;
  EXPECT_TRUE(white);
  EXPECT_EQ(rgbAt(game->mainScreen, 195 - 20, 412), arrowRightColor);
  EXPECT_EQ(rgbAt(game->mainScreen, 355 + 20, 412), arrowLeftColor);
}

// The Word List menu as the player sees it: the labels of its rows from the top, then the keys
// that leave it (they choose the entry at row chosen and then Start).
void expectWordListMenu(SpellPondervat& game, const std::vector<std::string>& rows, int chosen) {
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  bool looked = false;
  whenInputRunsOut([&game, &looked, rows, chosen] {
    looked = true;
    for (size_t k = 0; k < rows.size(); ++k) {
      const int n = static_cast<int>(rows[k].size());
      EXPECT_TRUE(showsText(game.mainScreen, rows[k], (550 - 32 * n) / 2, 400 + 25 * static_cast<int>(k))) << rows[k];
    }
    for (int k = 0; k < chosen; ++k) pushKey(SDLK_DOWN);
    pushKey(SDLK_RETURN, 13);
    pushKey(SDLK_RETURN, 13);
  });
  game.titleScreen();
  EXPECT_TRUE(looked);
}

// A list file named like one of the menu's own entries keeps its words but is shown by its file
// name, so no two rows look alike; the entries of the menu keep their names.
TEST_F(Title, ListsNamedLikeTheMenusOwnEntriesShowTheirFileNames) {
  dir.write("wordlist/practice.txt", "cat\n");
  dir.write("wordlist/<Clear>.txt", "dog\n");
  start({{"cat", "cow"}, {"dog"}}, {"magic"});
  const std::vector<std::string> listed = listWordLists("wordlist");  // in the folder's order
  ASSERT_EQ(sorted(listed), (std::vector<std::string>{"<Clear>", "practice"}));
  const auto rows = [&listed](const std::string& practiceFile, bool practiceEntry) {
    std::vector<std::string> shown = {"<Clear>"};
    for (const std::string& label : listed) shown.push_back(label == "practice" ? practiceFile : "<Clear>.txt");
    if (practiceEntry) shown.push_back("practice");
    return shown;
  };
  const int practiceFileRow = listed[0] == "practice" ? 1 : 2;

  // Without a learning record there is no practice entry: the file is "practice" as ever.
  expectWordListMenu(*game, rows("practice", false), practiceFileRow);
  EXPECT_EQ(game->wordset, std::set<std::string>{"cat"});
  EXPECT_EQ(game->wordListName, "practice");

  ASSERT_TRUE(game->record.open(dir.file("record.sqlite"), "anna"));
  // The record outlives this function (the fixture ends the game), so the clock owns its time.
  const auto now = std::make_shared<time_t>(1796212800);  // noon UTC on 2026-12-02
  game->record.setClock([now] { return *now; });
  game->record.gameStarted();
  SceneResult missed;
  missed.escaped = true;
  game->record.prisonerScene("cow", "p0.png", "", missed);
  *now += 24 * 60 * 60;  // a missed word is due the next day
  expectWordListMenu(*game, rows("practice.txt", true), 3);
  EXPECT_EQ(game->wordset, std::set<std::string>{"cow"});
  EXPECT_EQ(game->wordListName, "practice");
  expectWordListMenu(*game, rows("practice.txt", true), practiceFileRow);
  EXPECT_EQ(game->wordset, std::set<std::string>{"cat"});
}

class TitleDeathTest : public Title {};

TEST_F(TitleDeathTest, QuitEscapeAndWindowCloseEndWithStatusZero) {
  const std::vector<std::vector<std::pair<SDLKey, Uint16>>> ways = {
      {{SDLK_UP, 0}, {SDLK_RETURN, 13}},                       // Quit
      {{SDLK_ESCAPE, 27}},                                     // Escape, main menu
      {{SDLK_DOWN, 0}, {SDLK_RETURN, 13}, {SDLK_ESCAPE, 27}},  // Escape, word-list menu
  };
  for (const auto& keys : ways) {
    EXPECT_EXIT(
        {
          start();
          for (const auto& k : keys) pushKey(k.first, k.second);
          pushKey(SDLK_RETURN, 13);
          game->titleScreen();
          exit(3);
        },
        testing::ExitedWithCode(0), "");
  }
  EXPECT_EXIT(
      {
        start();
        pushKey(SDLK_DOWN);
        pushKey(SDLK_RETURN, 13);
        pushQuit();
        game->titleScreen();
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
