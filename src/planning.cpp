/*
 * Draws the prisoners and words of a game at random, with no prisoner and no word text used twice
 * in a plan. The set of words still available links the steps: getRandomWord erases what it hands
 * out, so the next prisoner cannot get it. The plan points into the prisoners vector, which must
 * stay unchanged while the plan is in use.
 */
#include "planning.h"

#include <boost/random/uniform_int.hpp>
#include <boost/random/variate_generator.hpp>

base_generator_type generator(42u);

typedef boost::random::variate_generator<base_generator_type&, boost::uniform_int<int>> Draw;

void Prisoner::getWords(std::set<std::string>& wordset) const {
  for (const Word& w : words) wordset.insert(w.word);
}

const Word& Prisoner::getRandomWord(std::set<std::string>& possible) const {
  std::vector<int> usable;
  for (size_t i = 0; i < words.size(); ++i)
    if (possible.count(words[i].word)) usable.push_back(static_cast<int>(i));
  // Leaves before the range below would become 0 to -1.
  if (usable.empty()) throw NoAvailableWordException();
  boost::uniform_int<int> ran_dist(0, static_cast<int>(usable.size()) - 1);
  Draw ran(generator, ran_dist);
  const Word& picked = words[usable[ran()]];
  possible.erase(picked.word);
  return picked;
}

bool Boss::hasWord(std::string w) const {
  for (const BossWord& b : words)
    if (b.word == w) return true;
  return false;
}

void getAllWords(const std::vector<Prisoner>& prisoners, std::set<std::string>& wordset) {
  for (const Prisoner& p : prisoners) p.getWords(wordset);
}

void randomPrisoners(const std::vector<Prisoner>& prisoners, int num, std::set<std::string>& wordset,
                     GamePlan& victims) {
  std::set<int> used;
  const int count = static_cast<int>(prisoners.size());
  int maxPrisoners = count;
  if (num > count) num = count;
  if (num <= 0) return;
  boost::uniform_int<int> ran_dist(0, count - 1);
  Draw ran(generator, ran_dist);
  int i = 0;
  while (i < num) {
    int r = ran();
    while (used.count(r)) r = ran();
    used.insert(r);
    try {
      const Word& w = prisoners[r].getRandomWord(wordset);
      victims.push_back(std::make_pair(&prisoners[r], &w));
      ++i;
    } catch (NoAvailableWordException&) {
      // A prisoner without a word stays in used and lowers the goal, so the redraw above never
      // runs out of unused indexes: of 3 prisoners with one wordless, num falls from 3 to 2.
      --maxPrisoners;
      if (num > maxPrisoners) num = maxPrisoners;
    }
  }
}
