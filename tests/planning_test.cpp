/*
 * Checks how a game plan is drawn: which prisoners are picked, which of their words, and what
 * happens to the set of words still open. Prisoners are loaded from generated JSON, a set of texts
 * is filled or written by hand, and randomPrisoners then moves texts out of that set into a plan
 * of pointer pairs. All draws come from the shared engine `generator`, which the fixture reseeds
 * before each of its tests, so results repeat and the engine's state can itself be compared. The
 * plan points into the prisoner vector, so that vector must outlive it unchanged.
 */
#include "fixture.h"
#include "planning.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/random/uniform_int.hpp>
#include <boost/random/variate_generator.hpp>
#include <sstream>

namespace {

// Prisoners built through the real loader from word lists.
std::vector<Prisoner> makePrisoners(const std::vector<std::vector<std::string>>& words) {
  std::vector<Prisoner> prisoners;
  for (const auto& list : words) {
    std::string json = R"({"image": "p.png", "thanks": "t.ogg", "words": [)";
    // The texts go into the JSON unescaped, so a list may not hold quotes or backslashes. The
    // comma precedes each entry but the first, and an empty list gives a valid empty array.
    for (size_t i = 0; i < list.size(); ++i)
      json += std::string(i ? "," : "") + R"({"word": ")" + list[i] + R"(", "sound": "s", "repeat": "r"})";
    json += "]}";
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    prisoners.push_back(Prisoner());
    prisoners.back().load(tree);
  }
  return prisoners;
}

// Every text is unique and names its owner: numbered(3, 2) gives w0_0, w0_1 up to w2_1. Tests rely
// on this to trace a word back to its prisoner.
std::vector<std::vector<std::string>> numbered(int count, int wordsEach) {
  std::vector<std::vector<std::string>> words(count);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < wordsEach; ++k) words[i].push_back("w" + std::to_string(i) + "_" + std::to_string(k));
  return words;
}

// Pointer subtraction, valid only if p points into this very vector, not to a copy of a prisoner.
int indexOf(const std::vector<Prisoner>& prisoners, const Prisoner* p) {
  return static_cast<int>(p - prisoners.data());
}

class Planning : public testing::Test {
 protected:
  void SetUp() override { generator.seed(42u); }
};

TEST_F(Planning, TenOfTwelveDifferentPrisonersAndWords) {
  const auto prisoners = makePrisoners(numbered(12, 3));
  std::set<std::string> set;
  getAllWords(prisoners, set);
  ASSERT_EQ(set.size(), 36u);
  GamePlan plan;
  randomPrisoners(prisoners, 10, set, plan);
  ASSERT_EQ(plan.size(), 10u);
  std::set<const Prisoner*> who;
  std::set<std::string> texts;
  for (const auto& pair : plan) {
    who.insert(pair.first);
    texts.insert(pair.second->word);
    // The word belongs to its prisoner and has left the set.
    const int i = indexOf(prisoners, pair.first);
    // The part before the underscore is the owner's index: "w11_2" gives "w11".
    EXPECT_EQ(pair.second->word.substr(0, pair.second->word.find('_')), "w" + std::to_string(i));
    EXPECT_EQ(set.count(pair.second->word), 0u);
  }
  EXPECT_EQ(who.size(), 10u);
  EXPECT_EQ(texts.size(), 10u);
  // 12 prisoners with 3 words make 36 texts, and each of the 10 planned ones was taken out.
  EXPECT_EQ(set.size(), 26u);
}

TEST_F(Planning, FewerPrisonersThanAskedEachOnce) {
  const auto prisoners = makePrisoners(numbered(3, 2));
  std::set<std::string> set;
  getAllWords(prisoners, set);
  GamePlan plan;
  randomPrisoners(prisoners, 10, set, plan);
  ASSERT_EQ(plan.size(), 3u);
  std::set<const Prisoner*> who;
  for (const auto& pair : plan) who.insert(pair.first);
  EXPECT_EQ(who.size(), 3u);
}

TEST_F(Planning, NothingToPlanDrawsNothing) {
  const auto three = makePrisoners(numbered(3, 1));
  const std::vector<Prisoner> none;
  for (int num : {0, -3, 10}) {
    std::set<std::string> set = {"w0_0"};
    GamePlan plan;
    // A copy of the whole engine state: a single draw would make the later comparison fail.
    const base_generator_type before = generator;
    // The count 10 is paired with the empty prisoner list, while 0 and -3 are tried with three
    // prisoners.
    randomPrisoners(num == 10 ? none : three, num, set, plan);
    EXPECT_TRUE(plan.empty()) << num;
    EXPECT_EQ(set.size(), 1u) << num;
    EXPECT_TRUE(generator == before) << "drew from the engine with num " << num;
  }
}

TEST_F(Planning, SetSharingNoTextTriesEveryPrisonerAndStaysUnchanged) {
  const auto prisoners = makePrisoners(numbered(12, 2));
  std::set<std::string> set = {"zebra", "apple"};
  // The second round starts from the same set, showing that a fruitless plan leaves it usable.
  for (int game = 0; game < 2; ++game) {
    GamePlan plan;
    randomPrisoners(prisoners, 10, set, plan);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(set, (std::set<std::string>{"apple", "zebra"}));
  }
}

TEST_F(Planning, FourTextsOverTwelvePrisonersEmptyTheSet) {
  const auto prisoners = makePrisoners(numbered(12, 2));
  // One text each for prisoners 1, 4, 7 and 11, so the plan ends at four although ten are asked
  // for.
  std::set<std::string> set = {"w1_0", "w4_1", "w7_0", "w11_1"};
  GamePlan plan;
  randomPrisoners(prisoners, 10, set, plan);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_TRUE(set.empty());
  std::set<int> who;
  for (const auto& pair : plan) who.insert(indexOf(prisoners, pair.first));
  EXPECT_EQ(who, (std::set<int>{1, 4, 7, 11}));
  // An empty set is refilled with every text of the content.
  getAllWords(prisoners, set);
  EXPECT_EQ(set.size(), 24u);
}

TEST_F(Planning, SharedTextIsPlannedOnce) {
  // Many seeds vary which prisoner is tried first. Whoever gets "cat" removes it from the set, and
  // "dog" was never in it, so the others have nothing left to give.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    generator.seed(seed);
    const auto prisoners = makePrisoners({{"cat"}, {"cat"}, {"dog", "cat"}});
    std::set<std::string> set = {"cat"};
    GamePlan plan;
    randomPrisoners(prisoners, 10, set, plan);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].second->word, "cat");
    EXPECT_TRUE(set.empty());
  }
}

TEST_F(Planning, PlanFollowsTheEngineInDrawOrder) {
  // Replays the draws by hand: prisoner draws until an untried one, then its word draw.
  const auto prisoners = makePrisoners(numbered(5, 3));
  std::set<std::string> set;
  getAllWords(prisoners, set);
  GamePlan plan;
  randomPrisoners(prisoners, 4, set, plan);

  // Must be the seed that SetUp uses, or the replay starts from another state.
  base_generator_type replay(42u);
  boost::uniform_int<int> prisonerDist(0, 4);
  // The engine is held by reference, so prisoner and word draws advance one shared sequence; a
  // copy would repeat numbers.
  boost::variate_generator<base_generator_type&, boost::uniform_int<int>> drawPrisoner(replay, prisonerDist);
  std::set<int> used;
  ASSERT_EQ(plan.size(), 4u);
  for (const auto& pair : plan) {
    int r = drawPrisoner();
    while (used.count(r)) r = drawPrisoner();
    used.insert(r);
    // All three words of an untried prisoner are still in the set, hence the full range 0 to 2.
    boost::uniform_int<int> wordDist(0, 2);
    boost::variate_generator<base_generator_type&, boost::uniform_int<int>> drawWord(replay, wordDist);
    const int k = drawWord();
    EXPECT_EQ(indexOf(prisoners, pair.first), r);
    EXPECT_EQ(pair.second, &prisoners[r].getWord(k));
  }
  // Equal states prove that planning made no draw beyond those replayed.
  EXPECT_TRUE(replay == generator);
}

TEST_F(Planning, SameSeedSamePlan) {
  const auto prisoners = makePrisoners(numbered(12, 4));
  GamePlan first, second;
  std::set<std::string> a, b;
  getAllWords(prisoners, a);
  b = a;
  generator.seed(1234u);
  randomPrisoners(prisoners, 10, a, first);
  generator.seed(1234u);
  randomPrisoners(prisoners, 10, b, second);
  // The pairs hold pointers, so equality needs both plans to come from the same vector.
  EXPECT_EQ(first, second);
  EXPECT_EQ(a, b);
}

TEST_F(Planning, RandomWordPicksOnlyUsableEntries) {
  const auto prisoners = makePrisoners({{"one", "two", "three"}});
  // Only "two" is both in the set and among the prisoner's words, so the result is certain
  // whatever is drawn.
  std::set<std::string> set = {"two", "other"};
  EXPECT_EQ(prisoners[0].getRandomWord(set).word, "two");
  EXPECT_EQ(set, std::set<std::string>{"other"});
  const base_generator_type before = generator;
  // With no usable word left, the call throws before drawing and leaves the set alone.
  EXPECT_THROW(prisoners[0].getRandomWord(set), NoAvailableWordException);
  EXPECT_TRUE(generator == before);
  EXPECT_EQ(set, std::set<std::string>{"other"});
}

TEST(BossWords, HasWordIsExact) {
  Boss b;
  EXPECT_FALSE(b.hasWord(""));
  b.words = {BossWord("cat"), BossWord("cats")};
  EXPECT_TRUE(b.hasWord("cat"));
  EXPECT_TRUE(b.hasWord("cats"));
  // Near misses: other case, a space after or before, a mere prefix, and nothing at all.
  for (const char* miss : {"Cat", "cat ", " cat", "ca", ""}) EXPECT_FALSE(b.hasWord(miss)) << miss;
}

}  // namespace
