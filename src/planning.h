// Choosing the prisoners and words of one game from the active word set.
#ifndef PLANNING_H
#define PLANNING_H

#include "content.h"
#include "contentlimits.h"

#include <boost/random/linear_congruential.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

typedef boost::random::minstd_rand base_generator_type;

// The one random engine of the program; seeded with 42, reseeded from the clock at start-up.
extern base_generator_type generator;

typedef std::vector<std::pair<const Prisoner*, const Word*>> GamePlan;

// Adds the text of every prisoner's words to wordset; never clears it.
void getAllWords(const std::vector<Prisoner>& prisoners, std::set<std::string>& wordset);

// Appends up to num (prisoner, word) pairs to victims, each prisoner at most once, drawing
// prisoners and then their words from generator and erasing each planned word from wordset.
void randomPrisoners(const std::vector<Prisoner>& prisoners, int num, std::set<std::string>& wordset,
                     GamePlan& victims);

#endif
