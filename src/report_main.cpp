// spellpondervat-report: what each player spelled and missed, from the learning record.
#include "record.h"
#include "report.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

static int usage(FILE* to) {
  fputs("usage: spellpondervat-report [--player NAME] [--since YYYY-MM-DD] [--record FILE]\n"
        "                             [--csv FILE] [--html FILE]\n",
        to);
  return to == stdout ? 0 : 2;
}

// Writes text to path ("-": standard output); false after a message when it cannot.
static bool writeOut(const std::string& path, const std::string& text) {
  if (path == "-") return fwrite(text.data(), 1, text.size(), stdout) == text.size();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  fprintf(stderr, "spellpondervat-report: cannot write %s\n", path.c_str());
  return false;
}

int main(int argc, char** argv) {
  std::string player, since, file, csv, html;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(stdout);
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(stderr);
    const std::string value = argv[++i];
    if (a == "--player") {
      player = value;
    } else if (a == "--since") {
      if (!isDate(value)) {
        fprintf(stderr, "spellpondervat-report: --since wants a date such as 2026-12-01, not %s\n", value.c_str());
        return 2;
      }
      since = value;
    } else if (a == "--record") {
      file = value;
    } else if (a == "--csv") {
      csv = value;
    } else if (a == "--html") {
      html = value;
    } else {
      return usage(stderr);
    }
  }
  std::string why;
  if (file.empty()) file = defaultRecordPath(why);
  if (file.empty()) {
    fprintf(stderr, "spellpondervat-report: %s; name the record with --record FILE\n", why.c_str());
    return 1;
  }
  RecordReader reader;
  ReportInput in;
  in.since = since;
  // The words to practice follow the whole record, so every date is read.
  if (!reader.open(file, why) || !reader.scenes(player, "", in.scenes, why) ||
      !reader.games(player, "", in.games, why)) {
    fprintf(stderr, "spellpondervat-report: %s\n", why.c_str());
    return 1;
  }
  bool good = true;
  if (!csv.empty()) good = writeOut(csv, reportCsv(in)) && good;
  if (!html.empty()) good = writeOut(html, reportHtml(in)) && good;
  if (csv.empty() && html.empty()) good = writeOut("-", reportText(in));
  return good ? 0 : 1;
}
