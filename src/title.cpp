// The title screen: "Start", "Word List" and "Quit" over the title picture.
#include "spellpondervat.h"
#include "wordlist.h"

void SpellPondervat::titleScreen() {
  SDL_Surface* title = loadPicture(titlePicture);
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

// What the menu shows for each list: its label, unless that is the text of one of the menu's own
// entries (or of a list shown that way); then its file name, "practice.txt", so that no two
// entries look alike and each of the menu's own entries keeps its text.
static std::vector<std::string> shownLabels(const std::vector<std::string>& labels, const std::set<std::string>& own) {
  std::set<std::string> taken = own;
  for (const std::string& label : labels)
    if (!own.count(label)) taken.insert(label);
  std::vector<std::string> shown;
  for (const std::string& label : labels) {
    std::string text = label;
    if (own.count(label)) {
      text += ".txt";
      while (taken.count(text)) text += ".txt";
      taken.insert(text);
    }
    shown.push_back(text);
  }
  return shown;
}

void SpellPondervat::chooseWordList(SDL_Surface* title) {
  const std::vector<std::string> files = listWordLists(wordListFolder);
  // With a learning record, the player's missed words come last, as one more list.
  std::set<std::string> contentWords;
  getAllWords(contentWords);
  const std::vector<std::string> practice = record.practiceWords(contentWords);
  std::set<std::string> own = {"<Clear>"};
  if (!practice.empty()) own.insert("practice");
  std::vector<std::string> labels = {"<Clear>"};
  for (const std::string& shown : shownLabels(files, own)) labels.push_back(shown);
  const int practiceAt = practice.empty() ? -1 : static_cast<int>(labels.size());
  if (!practice.empty()) labels.push_back("practice");
  const int wordAnswer = runSelection(title, labels);
  wordset.clear();
  wordListName.clear();
  if (wordAnswer == practiceAt) {
    wordset.insert(practice.begin(), practice.end());
    wordListName = "practice";
  } else if (wordAnswer != 0) {
    const std::string& label = files[static_cast<size_t>(wordAnswer - 1)];
    readWordList(std::string(wordListFolder) + "/" + label + ".txt", wordset);
    wordListName = label;
  }
}
