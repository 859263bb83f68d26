#include "report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

struct Day {
  std::string date;
  int games = 0, words = 0, first = 0;
};

struct WordStats {
  int asked = 0, first = 0, corrected = 0, escape = 0;
  std::string last;                   // local date last asked
  std::vector<std::string> outcomes;  // the whole record, oldest first
};

struct Player {
  std::vector<Day> days;  // by date
  Day total;
  std::map<std::string, WordStats> words;
  std::vector<std::string> practice;
  std::vector<std::pair<std::string, int>> missed;  // most misses first, then by word
};

std::string dateOf(const std::string& at) { return at.substr(0, 10); }

std::map<std::string, Player> summarize(const ReportInput& in) {
  std::map<std::string, Player> players;
  std::map<std::string, std::map<std::string, Day>> days;
  for (const GameRow& g : in.games) {
    players[g.player];
    const std::string date = dateOf(g.started);
    if (date < in.since) continue;
    Day& d = days[g.player][date];
    d.date = date;
    ++d.games;
  }
  for (const SceneRow& s : in.scenes) {
    Player& p = players[s.player];
    if (s.kind != "prisoner") continue;
    WordStats& w = p.words[s.word];
    w.outcomes.push_back(s.outcome);
    const std::string date = dateOf(s.at);
    if (date < in.since) continue;
    ++w.asked;
    w.last = date;
    const bool first = s.outcome == outcomeFirst;
    w.first += first;
    w.corrected += s.outcome == outcomeCorrected;
    w.escape += s.outcome == outcomeEscape;
    Day& d = days[s.player][date];
    d.date = date;
    ++d.words;
    d.first += first;
  }
  for (auto& named : players) {
    Player& p = named.second;
    for (const auto& d : days[named.first]) {
      p.days.push_back(d.second);
      p.total.games += d.second.games;
      p.total.words += d.second.words;
      p.total.first += d.second.first;
    }
    for (auto it = p.words.begin(); it != p.words.end();) {
      if (toPractice(it->second.outcomes)) p.practice.push_back(it->first);
      const int misses = it->second.asked - it->second.first;
      if (misses > 0) p.missed.push_back({it->first, misses});
      // Words asked only before since have no place in the table.
      it = it->second.asked ? std::next(it) : p.words.erase(it);
    }
    std::stable_sort(p.missed.begin(), p.missed.end(),
                     [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
                       return a.second > b.second;
                     });
    if (p.missed.size() > 10) p.missed.resize(10);
  }
  return players;
}

std::string percent(int part, int whole) {
  if (whole == 0) return "-";
  return std::to_string((200 * part + whole) / (2 * whole)) + "%";
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

std::string counted(int n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : between) + w;
  return s;
}

// Control characters, bytes that are not UTF-8 and C1 controls shown as escapes, and the
// backslash doubled, so a stored name can neither drive a terminal nor pass for another line.
std::string shown(const std::string& s) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    for (size_t k = 1; n && k < n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) n = 0;
    // Overlong forms and U+0080 to U+009F, which some terminals obey as controls.
    if (n == 2 && (c < 0xc2 || (c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0))) n = 0;
    if (c == '\\') {
      out += "\\\\";
    } else if (n == 1 && c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (n == 1 && (c == '\n' || c == '\t' || c == '\r')) {
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
    } else if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    } else {
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
    ++i;
  }
  return out;
}

// A quoted text field (RFC 4180). NUL is dropped, and a field a spreadsheet would take for a
// formula (=, +, -, @, tab or CR first) gets a leading quote mark, as the usual guidance for
// CSV files opened in spreadsheets says.
std::string csvField(const std::string& s) {
  std::string text;
  for (char c : s)
    if (c != '\0') text += c;
  std::string q = "\"";
  if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) q += '\'';
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Text for HTML: markup characters as entities, control characters as in the terminal text.
std::string html(const std::string& raw) {
  const std::string s = shown(raw);
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The month and day of a stored date, as far as it has them.
std::string monthDay(const std::string& date) { return date.size() > 5 ? date.substr(5) : date; }

// Bars of the words typed right at the first try per day, over the words asked that day.
std::string chart(const Player& p) {
  const int width = 640, height = 260, left = 40, bottom = 200, top = 24;
  int most = 1;
  for (const Day& d : p.days) most = std::max(most, d.words);
  const int n = std::max<int>(1, static_cast<int>(p.days.size()));
  const int slot = std::min(60, (width - left - 10) / n);
  const int bar = std::max(2, slot * 2 / 3);
  std::string s = format("<svg class=\"chart\" width=\"%d\" height=\"%d\" "
                         "viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"words typed right at the first try per day\">\n",
                         width, height, width, height);
  s += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\"/>\n", left, bottom, width - 10, bottom);
  s += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\"/>\n", left, top, left, bottom);
  s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">%d</text>\n", left - 6, top + 4, most);
  s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">0</text>\n", left - 6, bottom + 4);
  for (size_t i = 0; i < p.days.size(); ++i) {
    const Day& d = p.days[i];
    const int x = left + 8 + static_cast<int>(i) * slot;
    const int asked = (bottom - top) * d.words / most;
    const int right = (bottom - top) * d.first / most;
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"asked\"/>\n", x, bottom - asked, bar,
                asked);
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"right\"><title>%s: %d of %d right at "
                "the first try</title></rect>\n",
                x, bottom - right, bar, right, html(d.date).c_str(), d.first, d.words);
    // The count stands above the whole bar, clear of both colors.
    s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" class=\"value\">%d</text>\n", x + bar / 2,
                bottom - asked - 4, d.first);
    s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\" transform=\"rotate(-45 %d %d)\">%s</text>\n",
                x + bar / 2, bottom + 16, x + bar / 2, bottom + 16, html(monthDay(d.date)).c_str());
  }
  s += format("<text x=\"%d\" y=\"%d\" class=\"legend\"><tspan class=\"right-key\">&#9632;</tspan> right at the "
              "first try <tspan class=\"asked-key\">&#9632;</tspan> words asked</text>\n",
              left, height - 8);
  return s + "</svg>\n";
}

}  // namespace

bool isDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= length[m - 1] + (m == 2 && leap);
}

std::string reportText(const ReportInput& in) {
  const std::map<std::string, Player> players = summarize(in);
  if (players.empty()) return "No games recorded.\n";
  std::string s;
  for (const auto& named : players) {
    const Player& p = named.second;
    if (!s.empty()) s += "\n";
    s += "Player " + shown(named.first) + "\n";
    s += "  day         games  words  right at the first try\n";
    for (const Day& d : p.days)
      s += format("  %-10s  %5d  %5d  %5d  %s\n", shown(d.date).c_str(), d.games, d.words, d.first,
                  percent(d.first, d.words).c_str());
    s += format("  %-10s  %5d  %5d  %5d  %s\n", "all", p.total.games, p.total.words, p.total.first,
                percent(p.total.first, p.total.words).c_str());
    std::vector<std::string> practice;
    for (const std::string& w : p.practice) practice.push_back(shown(w));
    s += "  to practice: " + (practice.empty() ? std::string("nothing") : joined(practice, ", ")) + "\n";
    std::vector<std::string> missed;
    for (const auto& m : p.missed)
      missed.push_back(shown(m.first) + format(" (%d of %d)", m.second, p.words.at(m.first).asked));
    s += "  most often missed: " + (missed.empty() ? std::string("nothing") : joined(missed, ", ")) + "\n";
  }
  return s;
}

std::string reportCsv(const ReportInput& in) {
  std::string s = "time,player,game,scene,word,prisoner,list,outcome,letters,erasures,seconds\r\n";
  for (const SceneRow& r : in.scenes) {
    if (dateOf(r.at) < in.since) continue;
    s += csvField(r.at) + "," + csvField(r.player) + "," + std::to_string(r.game) + "," + csvField(r.kind) + "," +
         csvField(r.word) + "," + csvField(r.prisoner) + "," + csvField(r.list) + "," + csvField(r.outcome) + "," +
         std::to_string(r.letters) + "," + std::to_string(r.erasures) + "," + format("%.1f", r.seconds) + "\r\n";
  }
  return s;
}

std::string reportHtml(const ReportInput& in) {
  const std::map<std::string, Player> players = summarize(in);
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>SpellPondervat learning record</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 2em; color: #222; }\n"
      "h2 { border-bottom: 2px solid #4a7; }\n"
      ".practice { font-size: 2.5em; font-weight: bold; letter-spacing: 0.05em; }\n"
      ".practice span { margin-right: 1em; }\n"
      "table { border-collapse: collapse; }\n"
      "th, td { padding: 0.2em 0.8em; border-bottom: 1px solid #ccc; text-align: right; }\n"
      "td { white-space: nowrap; }\n"
      "th:first-child, td:first-child { text-align: left; }\n"
      ".chart .asked, .asked-key { fill: #cde; }\n"
      ".chart .right, .right-key { fill: #4a7; }\n"
      ".chart text { font-size: 12px; fill: #333; }\n"
      "</style>\n</head>\n<body>\n<h1>SpellPondervat learning record</h1>\n";
  if (!in.since.empty()) s += "<p>From " + html(in.since) + " on.</p>\n";
  if (players.empty()) s += "<p>No games recorded.</p>\n";
  for (const auto& named : players) {
    const Player& p = named.second;
    s += "<section>\n<h2>" + html(named.first) + "</h2>\n";
    s += "<p>" + counted(p.total.games, "game") + ", " + counted(p.total.words, "word") +
         format(", %d right at the first try (%s).</p>\n", p.total.first, percent(p.total.first, p.total.words).c_str());
    s += "<h3>Words typed right at the first try, per day</h3>\n" + chart(p);
    s += "<h3>Words to practice</h3>\n";
    if (p.practice.empty()) {
      s += "<p>Nothing to practice.</p>\n";
    } else {
      s += "<p class=\"practice\">";
      for (const std::string& w : p.practice) s += "<span>" + html(w) + "</span>";
      s += "</p>\n";
    }
    s += "<h3>Every word</h3>\n<table>\n<tr><th>word</th><th>asked</th><th>right at the first try</th>"
         "<th>after a wrong try</th><th>Escape</th><th>last asked</th></tr>\n";
    for (const auto& w : p.words)
      s += "<tr><td>" + html(w.first) + "</td>" +
           format("<td>%d</td><td>%d</td><td>%d</td><td>%d</td>", w.second.asked, w.second.first,
                  w.second.corrected, w.second.escape) +
           "<td>" + html(w.second.last) + "</td></tr>\n";
    s += "</table>\n</section>\n";
  }
  return s + "</body>\n</html>\n";
}
