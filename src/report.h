// What spellpondervat-report makes of a learning record: terminal text, CSV and an HTML page.
// Pure functions of the rows read from the record (oldest first), one section per player.
#ifndef REPORT_H
#define REPORT_H

#include "record.h"

#include <string>
#include <vector>

// Rows of the local date since on (all when since is empty) are counted per day and per word;
// the words to practice follow the whole record, whatever since says.
struct ReportInput {
  std::vector<SceneRow> scenes;
  std::vector<GameRow> games;
  std::string since;
};

// Per player: games and words per day with the share typed right at the first try, the words
// to practice, and the words most often missed.
std::string reportText(const ReportInput& in);
// One row per scene (RFC 4180, CRLF line ends), a header first.
std::string reportCsv(const ReportInput& in);
// One self-contained page (no scripts, nothing fetched): per player a chart of the words typed
// right at the first try per day, the words to practice in large print, and a table per word.
std::string reportHtml(const ReportInput& in);

// True for a date written YYYY-MM-DD that exists.
bool isDate(const std::string& s);

#endif
