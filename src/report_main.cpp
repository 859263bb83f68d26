// spellpondervat-report: what each player spelled and missed, from the learning record.
#include "misspelling.h"
#include "record.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static int usage(FILE* to) {
  fputs(
      "usage: spellpondervat-report [--player NAME] [--since YYYY-MM-DD] [--today YYYY-MM-DD]\n"
      "                             [--record FILE] [--csv FILE] [--html FILE]\n",
      to);
  return to == stdout ? 0 : 2;
}

// True when path names the record or one of SQLite's files beside it, through links too.
static bool isRecord(const std::string& path, const std::string& record) {
  struct stat out;
  if (stat(path.c_str(), &out) != 0) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat st;
    if (stat((record + suffix).c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return true;
  }
  return false;
}

// Writes text to path ("-": standard output) through a temporary file beside it, renamed over
// it at the end, so a failed write leaves what was there; false after a message when it cannot.
static bool writeOut(const std::string& given, const std::string& text) {
  if (given == "-") return fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // A device or pipe (/dev/null, a process's input) is written as it is: renaming over it would
  // put a file in its place. A link keeps pointing where it did: its file is replaced.
  struct stat st;
  if (stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    FILE* out = S_ISDIR(st.st_mode) ? nullptr : fopen(given.c_str(), "w");
    const bool good = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    if ((out && fclose(out) != 0) || !good) {
      fprintf(stderr, "spellpondervat-report: cannot write %s (%s)\n", given.c_str(), strerror(error));
      return false;
    }
    return true;
  }
  char* real = realpath(given.c_str(), nullptr);
  const std::string path = real ? real : given;
  free(real);
  std::string temp = path + ".part-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  bool good = fd >= 0;
  int error = errno;
  if (good) {
    const mode_t mask = umask(0);
    umask(mask);
    good = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; good && done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      good = n > 0;
      if (good) done += static_cast<size_t>(n);
    }
    if (!good) error = errno;
    if (close(fd) != 0 && good) good = false, error = errno;
    if (good && rename(temp.c_str(), path.c_str()) != 0) good = false, error = errno;
    if (!good) unlink(temp.c_str());
  }
  if (good) return true;
  fprintf(stderr, "spellpondervat-report: cannot write %s (%s)\n", given.c_str(), strerror(error));
  return false;
}

int main(int argc, char** argv) {
  std::string player, since, today = recordTime().substr(0, 10), file, csv, html;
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
    } else if (a == "--today") {
      if (!isDate(value)) {
        fprintf(stderr, "spellpondervat-report: --today wants a date such as 2026-12-01, not %s\n", value.c_str());
        return 2;
      }
      today = value;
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
  // An output naming the record would replace it.
  for (const std::string* out : {&csv, &html}) {
    if (!out->empty() && *out != "-" && isRecord(*out, file)) {
      fprintf(stderr, "spellpondervat-report: %s is the learning record itself; name another file for %s\n",
              out->c_str(), out == &csv ? "--csv" : "--html");
      return 2;
    }
  }
  if (!csv.empty() && csv == html && csv != "-") {
    fprintf(stderr, "spellpondervat-report: --csv and --html both name %s; name a file for each\n", csv.c_str());
    return 2;
  }
  RecordReader reader;
  ReportInput in;
  in.since = since;
  in.today = today;
  Phonemes phonemes;
  in.soundsAlike = [&phonemes](const std::string& a, const std::string& b) { return phonemes.alike(a, b); };
  // The words to practice follow the whole record, so every date is read.
  if (!reader.open(file, why) || !reader.scenes(player, "", in.scenes, why) ||
      !reader.games(player, "", in.games, why)) {
    fprintf(stderr, "spellpondervat-report: %s\n", why.c_str());
    return 1;
  }
  const std::vector<std::string> unsaved = unsavedFiles(file);
  if (!unsaved.empty())
    fprintf(stderr,
            "spellpondervat-report: %zu %s beside the record (%s) %s rows of games that found it busy; "
            "the next game writes them in, and this report leaves them out\n",
            unsaved.size(), unsaved.size() == 1 ? "file" : "files", unsaved[0].c_str(),
            unsaved.size() == 1 ? "holds" : "and more hold");
  bool good = true;
  if (!csv.empty()) good = writeOut(csv, reportCsv(in)) && good;
  if (!html.empty()) good = writeOut(html, reportHtml(in)) && good;
  if (csv.empty() && html.empty()) good = writeOut("-", reportText(in));
  return good ? 0 : 1;
}
