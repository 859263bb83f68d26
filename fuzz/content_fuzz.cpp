// Any bytes as words.json, read the way the game reads it: the load must end in content the
// scenes can use or in one ContentError line; no other exception may get out.
#include "content.h"
#include "fuzz_support.h"
#include "planning.h"

#include <exception>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The game prints the message as the one line it says before exiting.
void checkMessage(const std::string& message) {
  if (message.compare(0, 10, "words.json") != 0) finding("error message does not name the file: " + message);
  if (message.find_first_of("\n\r") != std::string::npos) finding("error message is more than one line: " + message);
}

// What the boss scene indexes without looking: checkContent promises it.
void checkBoss(const std::vector<Boss>& bosses) {
  if (bosses.empty()) finding("content loaded without a boss");
  const Boss& b = bosses[0];
  if (b.image.empty() || b.pattern.empty()) finding("first boss loaded without frames or pattern");
  if (b.delay.size() < b.pattern.size()) finding("first boss has fewer delays than pattern steps");
  for (size_t k = 0; k < b.pattern.size(); ++k) {
    if (b.pattern[k] < 0 || static_cast<size_t>(b.pattern[k]) >= b.image.size())
      finding("pattern entry " + std::to_string(k + 1) + " out of range after the checks");
  }
}

// A game's plan drawn from the loaded content: each prisoner once, each word its own and unused.
void checkPlan(const std::vector<Prisoner>& prisoners) {
  std::set<std::string> words;
  getAllWords(prisoners, words);
  const std::set<std::string> all = words;
  generator.seed(7u);
  GamePlan plan;
  randomPrisoners(prisoners, 10, words, plan);
  if (plan.size() > 10 || plan.size() > prisoners.size()) finding("plan longer than asked");
  std::set<const Prisoner*> seen;
  for (const auto& step : plan) {
    if (!seen.insert(step.first).second) finding("a prisoner planned twice");
    bool own = false;
    for (int i = 0; i < step.first->wordCount(); ++i) own = own || &step.first->getWord(i) == step.second;
    if (!own) finding("planned word is not the prisoner's");
    if (!all.count(step.second->word) || words.count(step.second->word)) finding("planned word not taken from the set");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeScratchFile("words.json", data, size);
  InScratch here;
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  try {
    loadContent(prisoners, bosses);
  } catch (const ContentError& e) {
    checkMessage(e.what());
    return 0;
  } catch (const std::exception& e) {
    finding(std::string("escaped the loader: ") + typeid(e).name() + ": " + e.what());
  } catch (...) {
    finding("escaped the loader: an exception not derived from std::exception");
  }
  checkBoss(bosses);
  checkPlan(prisoners);
  return 0;
}
