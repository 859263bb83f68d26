// The title screen: "Start", "Word List" and "Quit" over the title picture.
#include "spellpondervat.h"
#include "wordlist.h"

void SpellPondervat::titleScreen() {
  SDL_Surface* title = loadPicture("titlescreen.png");
  const std::vector<std::string> labels = {"Start", "Word List", "Quit"};
  int answer = 0;
  while (answer != 2) {
    answer = runSelection(title, labels);
    if (answer == 0) {
      SDL_FreeSurface(title);
      return;
    }
    if (answer == 1) chooseWordList(title);
  }
  SDL_FreeSurface(title);
  endProgram(0);
}

void SpellPondervat::chooseWordList(SDL_Surface* title) {
  std::vector<std::string> labels = {"<Clear>"};
  for (const std::string& label : listWordLists("wordlist")) labels.push_back(label);
  // With a learning record, the player's missed words come last, as one more list.
  std::set<std::string> contentWords;
  getAllWords(contentWords);
  const std::vector<std::string> practice = record.practiceWords(contentWords);
  const int practiceAt = practice.empty() ? -1 : static_cast<int>(labels.size());
  if (!practice.empty()) labels.push_back("practice");
  const int wordAnswer = runSelection(title, labels);
  wordset.clear();
  wordListName.clear();
  if (wordAnswer == practiceAt) {
    wordset.insert(practice.begin(), practice.end());
    wordListName = "practice";
  } else if (wordAnswer != 0) {
    readWordList("wordlist/" + labels[wordAnswer] + ".txt", wordset);
    wordListName = labels[wordAnswer];
  }
}
