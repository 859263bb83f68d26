// Plays a word pack made by spellpondervat-pack as a child would: "Word List" in the title
// menu, one of the pack's lists, "Start", the intro skipped by a key, then every planned word
// typed and the boss word; each scene must end on its word. PACK_PLAY_DIR names the pack, PACK_PLAY_LIST the list's
// label.
#include "screens.h"
#include "wordlist.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(PackPlay, OneListFromTheMenu) {
  const std::string folder = env("PACK_PLAY_DIR"), list = env("PACK_PLAY_LIST");
  if (folder.empty() || !std::ifstream(folder + "/words.json")) GTEST_SKIP() << "no pack in PACK_PLAY_DIR";
  InDir in(folder);
  // After the game, the mixer and SDL are closed, as ScreenTest's TearDown does: on libsdl1.2-compat
  // a mixer thread still running at exit ran into SDL 2 as it was unloaded, and the program that
  // had passed ended on a segmentation fault.
  struct Closed {
    ~Closed() {
      Mix_CloseAudio();
      SDL_Quit();
    }
  } closed;
  SpellPondervat game;
  drainKeys();
  generator.seed(20261222u);  // the plan below is then the same every run

  const std::vector<std::string> labels = listWordLists("wordlist");
  const auto at = std::find(labels.begin(), labels.end(), list);
  ASSERT_NE(at, labels.end()) << "the pack has no list " << list;
  std::set<std::string> listed;
  readWordList("wordlist/" + list + ".txt", listed);
  ASSERT_FALSE(listed.empty());

  // Main menu: down to "Word List"; the list menu: down past "<Clear>" to the list.
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  for (long i = 0; i <= at - labels.begin(); ++i) pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);  // "Start", highlighted again after the list menu
  game.titleScreen();
  EXPECT_EQ(game.wordset, listed);
  EXPECT_EQ(drainKeys(), std::vector<int>{});

  pushKey(SDLK_SPACE, ' ');
  game.intro();

  // What playGame does after the intro, with each word typed as its scene opens.
  GamePlan plan;
  game.randomPrisoners(10, game.getWords(), plan);
  ASSERT_EQ(plan.size(), std::min<size_t>(10, listed.size()));
  for (const auto& pair : plan) {
    EXPECT_EQ(listed.count(pair.second->word), 1u) << pair.second->word << " is not in " << list;
    EXPECT_EQ(game.wordset.count(pair.second->word), 0u);
    // Escape ends the scene should the word not; then it is not left over.
    pushText(pair.second->word);
    pushKey(SDLK_ESCAPE, 27);
    game.runPrisoner(*pair.first, *pair.second);
    EXPECT_EQ(drainKeys(), std::vector<int>{27}) << "the scene of " << pair.second->word << " did not end on it";
  }
  const Boss& boss = game.getBoss(0);
  pushText(boss.words.at(0).word);
  pushKey(SDLK_ESCAPE, 27);
  game.runBoss(boss);
  EXPECT_EQ(drainKeys(), std::vector<int>{27});
  EXPECT_EQ(game.wordset.size() + plan.size(), listed.size());
}

}  // namespace
