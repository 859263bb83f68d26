// The learning record of a build without SQLite (the browser version): always off. The game
// program opens it only when given --player, which such a build never is.
#include "record.h"

#include <cstdio>

Record::~Record() {}

bool Record::open(const std::string& file, const std::string& name) {
  (void)file;
  (void)name;
  fputs("spellpondervat: learning record off: this build keeps none; the game plays on\n", stderr);
  return false;
}

void Record::openWhenNeeded(const std::string& file, const std::string& name) { open(file, name); }
void Record::close() {}
void closeOpenRecords() {}
void Record::gameStarted() {}
void Record::prisonerScene(const std::string&, const std::string&, const std::string&, const SceneResult&) {}
void Record::bossScene(const std::string&, const std::string&, const SceneResult&) {}
void Record::closeGame() {}
void Record::flush() {}
void Record::setBusyTimeout(int) {}
std::vector<std::string> Record::practiceWords(const std::set<std::string>&) { return {}; }
