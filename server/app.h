// What the server answers: the games' JSON API, the teacher's pages and the web game's files.
#ifndef SERVER_APP_H
#define SERVER_APP_H

#include "http.h"
#include "store.h"

#include <string>

struct AppConfig {
  std::string database;   // an SQLite file or a postgresql:// URL
  std::string site;       // the built web game's folder; empty: none served
  std::string packTool;   // spellpondervat-pack
  std::string setupCode;  // asked when the teacher sets the first password on the pages
};

// The handler for every request; each serving thread keeps its own connection to the database.
Handler makeApp(const AppConfig& config);
// Bodies under 100 MB for a pack's upload, under 4 MB for anything else (a batch of rows is far less).
unsigned long long bodyLimit(const std::string& target);

// Makes a pack from a word list with the pack tool (run without a shell) and stores it as name.
// False with why when the tool fails or its output is not a pack.
bool packFromWords(Store& store, const std::string& packTool, const std::string& name, const std::string& words,
                   std::string& why);
// Checks a zip and stores it as name; false with why when it is refused.
bool packFromZip(Store& store, const std::string& name, const std::string& zip, std::string& why);
// The CSV of every scene row.
std::string scenesCsv(Store& store);

#endif
