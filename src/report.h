// What spellpondervat-report makes of a learning record: terminal text, CSV and an HTML page.
// Pure functions of the rows read from the record (oldest first), one section per player.
#ifndef REPORT_H
#define REPORT_H

#include "record.h"

#include <functional>
#include <string>
#include <vector>

// Rows of the local date since on (all when since is empty) are counted per day and per word,
// and their wrong tries sorted into kinds; each word's box and due day follow the whole record,
// whatever since says.
struct ReportInput {
  std::vector<SceneRow> scenes;
  std::vector<GameRow> games;
  std::string since;
  std::string today;  // the local date YYYY-MM-DD that "due" is counted from
  // Whether a word and a try of it sound the same; none: never.
  std::function<bool(const std::string& word, const std::string& attempt)> soundsAlike;
};

// Per player: games and words per day with the share typed right at the first try, the words
// due today and in the next 7 days, each word's box and next due day, the kinds of error that
// came up at least twice with their examples, and the words most often missed.
std::string reportText(const ReportInput& in);
// One row per scene (RFC 4180, CRLF line ends), a header first; the wrong tries, their kinds,
// and the word's box and due day after the scene.
std::string reportCsv(const ReportInput& in);
// One self-contained page (no scripts, nothing fetched): per player a chart of the words typed
// right at the first try per day, a chart of the words known over time, the words due today in
// large print, the error patterns, and a table per word.
std::string reportHtml(const ReportInput& in);

// True for a date written YYYY-MM-DD that exists.
bool isDate(const std::string& s);

#endif
