#include "screens.h"
#include "wordlist.h"

namespace {

class WholeGame : public ScreenTest {};

TEST_F(WholeGame, GamesFollowOneAnotherAndUseUpTheWords) {
  start({{"cat"}, {"dog"}}, {"magic"});
  // Game 1 plans both prisoners, in an order drawn from the engine: type to the plan it will make.
  const GamePlan plan = predictPlan();
  ASSERT_EQ(plan.size(), 2u);
  pushKey(SDLK_RETURN, 13);
  for (const auto& step : plan) pushText(step.second->word);
  pushText("magic");
  game->playGame();
  EXPECT_TRUE(game->wordset.empty()) << "both words were planned";
  EXPECT_EQ(drainKeys(), std::vector<int>{});

  // Game 2: a one-word list from the menu limits the plan to that word's prisoner.
  dir.write("wordlist/dogs.txt", "dog\n");
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);
  pushText("dog");
  pushText("magic");
  game->playGame();
  EXPECT_TRUE(game->wordset.empty());
  EXPECT_EQ(drainKeys(), std::vector<int>{});
  // The boss scene was the last one drawn: 15 bars, five of them typed.
  EXPECT_EQ(rgbAt(game->mainScreen, 39 + 12, 652), 0xFFFFFFu);
  EXPECT_EQ(rgbAt(game->mainScreen, 39 + 32 * 5 + 12, 652), 0x404040u);
}

TEST_F(WholeGame, ListOfUnknownWordsGoesStraightToTheBoss) {
  dir.write("wordlist/other.txt", "zebra\n");
  start({{"cat"}}, {"magic"});
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_DOWN);
  pushKey(SDLK_RETURN, 13);
  pushKey(SDLK_RETURN, 13);
  pushText("magic");
  game->playGame();
  EXPECT_EQ(game->wordset, std::set<std::string>{"zebra"});
}

}  // namespace
