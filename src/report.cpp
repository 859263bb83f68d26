/*
 * Turns stored games and scenes into a learning report in three forms: plain text, CSV and a
 * single HTML page. The text and HTML reports both start from summarize, which replays the
 * prisoner scenes through schedule to find where each word stands and gathers the figures per
 * player; the CSV does its own replay, row by row. The replay covers the scenes from before
 * in.since too and depends on their being oldest first, while in.since limits what is counted and
 * listed. Stored names and words go out through shown, html or csvCell, according to the form.
 * Nothing is kept between calls.
 */
#include "report.h"

#include "misspelling.h"
#include "textout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

namespace {

// The counts for one player on one local date, and also the sum over the dates listed, where date
// stays empty. A word asked twice on a day adds two to words, since scenes are counted, not
// distinct words.
struct Day {
  std::string date;
  int games = 0, words = 0, first = 0;
};

// Counts for one word over the scenes from in.since on, unlike its WordPlace, which comes from the
// whole record. An asked scene that is not in first counts as a miss, whether it was corrected or
// left with Escape.
struct WordStats {
  int asked = 0, first = 0, corrected = 0, escape = 0;
  std::string last;  // local date last asked
};

// Examples shown per pattern; the rest are counted.
const size_t examplesShown = 5;

// Tries of one kind: how many, and their distinct examples by pattern ("b for d" -> "bog for
// dog"), the first few in the order met.
struct KindSeen {
  int tries = 0;
  // Holds at most examplesShown per pattern, while distinct holds them all, so the difference in
  // size is the number to report as "more": 8 distinct examples give 5 shown and "3 more".
  std::map<std::string, std::vector<std::string>> examples;
  std::map<std::string, std::set<std::string>> distinct;
};

// Everything the text and HTML reports need about one player. The members mix two spans: places,
// dueToday and dueSoon reflect the whole record, the rest only what falls on or after in.since.
// Each word in words is also a key of places, which the lookups with at() in the reports rely on.
struct Player {
  std::vector<Day> days;  // by date
  Day total;
  std::map<std::string, WordStats> words;
  std::map<std::string, WordPlace> places;  // the whole record's schedule
  std::map<std::string, int> knownBy;       // date -> words known at its end
  std::map<std::string, KindSeen> kinds;
  std::vector<std::string> dueToday;                // most overdue first
  std::vector<std::string> dueSoon;                 // in the next 7 days, soonest first
  std::vector<std::pair<std::string, int>> missed;  // most misses first, then by word
};

// The date part of a stored local time; a shorter string comes back whole. Dates written
// YYYY-MM-DD sort as plain text in calendar order, so the comparisons with in.since need no
// parsing, and an empty in.since lets every row through.
std::string dateOf(const std::string& at) { return at.substr(0, 10); }

// The sound is asked only where it can change the kind: a vowel change or other.
Misspelling classified(const ReportInput& in, const std::string& word, const std::string& attempt) {
  // Judged first as if the two did not sound alike. That answer stands when its kind is neither of
  // the two that sound can change, or when the input has no soundsAlike to ask.
  const Misspelling bySpelling = classify(word, attempt, false);
  if ((bySpelling.kind != kindVowel && bySpelling.kind != kindOther) || !in.soundsAlike) return bySpelling;
  return classify(word, attempt, in.soundsAlike(word, attempt));
}

// Builds one Player per name in two passes: the first goes over the rows and adds up, the second
// derives the lists that need complete totals. Days are gathered in a map by date, because games
// and scenes arrive separately but must meet in the same Day.
std::map<std::string, Player> summarize(const ReportInput& in) {
  std::map<std::string, Player> players;
  std::map<std::string, std::map<std::string, Day>> days;
  for (const GameRow& g : in.games) {
    // The lookup alone creates the player, before the date test, so someone whose games are all
    // older than in.since is still listed, with zero totals.
    players[g.player];
    const std::string date = dateOf(g.started);
    if (date < in.since) continue;
    Day& d = days[g.player][date];
    d.date = date;
    ++d.games;
  }
  std::map<std::string, int> known;  // player -> words known so far
  for (const SceneRow& s : in.scenes) {
    Player& p = players[s.player];
    // A boss scene only makes sure the player exists; it has no part in the schedule, the word
    // counts or the error patterns.
    if (s.kind != "prisoner") continue;
    const std::string date = dateOf(s.at);
    WordPlace& place = p.places[s.word];
    // Must be read before schedule changes place, which is a reference into the map.
    const bool wasKnown = place.box == boxKnown;
    schedule(place, s.at, s.outcome);
    // The two truth values subtract as integers: a word that becomes known adds 1, a known word
    // that is missed takes 1 away, and any other move adds 0. Done before the date test, so the
    // count on the first day shown includes words learned earlier.
    known[s.player] += (place.box == boxKnown) - wasKnown;
    if (date < in.since) continue;
    // Each later scene of the same day overwrites the value, which leaves the count at the day's
    // end.
    p.knownBy[date] = known[s.player];
    for (const std::string& t : s.tries) {
      const Misspelling m = classified(in, s.word, t);
      KindSeen& k = p.kinds[m.kind];
      ++k.tries;
      const std::string example = t + " for " + s.word;
      // The insertion comes first so that distinct records the example even when the list is
      // already full; the count of "more" depends on it. A repeat of the same wrong try adds to
      // tries but not to the examples.
      if (k.distinct[m.pattern].insert(example).second && k.examples[m.pattern].size() < examplesShown)
        k.examples[m.pattern].push_back(example);
    }
    WordStats& w = p.words[s.word];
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
  long today = 0;
  const bool haveToday = dayNumber(in.today, today);
  for (auto& named : players) {
    Player& p = named.second;
    // The map hands out its days in date order, which is the order the tables and charts draw them
    // in. A player without days in range simply gets none here, and the total stays at zero.
    for (const auto& d : days[named.first]) {
      p.days.push_back(d.second);
      p.total.games += d.second.games;
      p.total.words += d.second.words;
      p.total.first += d.second.first;
    }
    std::set<std::string> every;
    for (const auto& w : p.places) every.insert(w.first);
    // When in.today is not a date, nothing can be called due, and both due lists stay empty.
    if (haveToday) {
      // Passing every word as the content, and their number as the limit, makes dueWords leave
      // nothing out on either account: the report lists all that is due, not just one game's
      // share.
      p.dueToday = dueWords(p.places, every, in.today, every.size());
      std::vector<std::pair<long, std::string>> soon;
      for (const auto& w : p.places) {
        long due = 0;
        // A known word has an empty due, which dayNumber refuses, so it drops out here. Words due
        // today or earlier are already in dueToday; with today as day 100, days 101 to 107 are
        // taken.
        if (dayNumber(w.second.due, due) && due > today && due <= today + 7) soon.push_back({due, w.first});
      }
      // Pairs compare by day first and then by word, so words due on the same day come in byte
      // order.
      std::sort(soon.begin(), soon.end());
      for (const auto& w : soon) p.dueSoon.push_back(w.second);
    }
    // A kind seen once may be a slip; twice is a pattern.
    for (auto it = p.kinds.begin(); it != p.kinds.end();)
      it = it->second.tries >= 2 ? std::next(it) : p.kinds.erase(it);
    for (const auto& w : p.words) {
      const int misses = w.second.asked - w.second.first;
      if (misses > 0) p.missed.push_back({w.first, misses});
    }
    // The list was filled from a map and is therefore in word order. A stable sort by misses alone
    // keeps that order among equals, which also decides who stays when the list is cut to ten.
    std::stable_sort(p.missed.begin(), p.missed.end(),
                     [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
                       return a.second > b.second;
                     });
    if (p.missed.size() > 10) p.missed.resize(10);
  }
  return players;
}

// "box 2, due 2026-12-28", "known"
std::string placeText(const WordPlace& place) {
  if (place.box == boxKnown) return "known";
  return "box " + std::to_string(place.box) + ", due " + place.due;
}

// Rounds to the nearest whole percent in integers by adding half the divisor, halves going up: 1
// of 8 is (200 + 8) / 16 = 13, and 2 of 3 is (400 + 3) / 6 = 67. With nothing asked there is no
// share, so a dash stands in and the division by zero is avoided.
std::string percent(int part, int whole) {
  if (whole == 0) return "-";
  return std::to_string((200 * part + whole) / (2 * whole)) + "%";
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the pattern as it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  // A result longer than 511 characters is cut off here. Names and words can be of any length, so
  // callers append them outside format and pass it only numbers, fixed text and dates of at most
  // ten stored bytes.
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

std::string counted(int n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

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
    // The sequence length that the lead byte announces, or 0 for a byte that cannot start one. The
    // loop below sets it back to 0 when the string ends early or a following byte is not a
    // continuation byte.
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
      // Only one byte is escaped and skipped, so the bytes after it are judged afresh. U+0085,
      // stored as c2 85, comes out as \xc2\x85, and an escape character as \x1b.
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
// Text for HTML: markup characters as entities, control characters as in the terminal text.
std::string html(const std::string& raw) { return htmlEscaped(shown(raw)); }

// The month and day of a stored date, as far as it has them.
std::string monthDay(const std::string& date) { return date.size() > 5 ? date.substr(5) : date; }

// A chart's opening tag and its axes, from 0 at bottom to most at top.
std::string svgAxes(const char* cssClass, const char* label, int width, int height, int left, int top, int bottom,
                    int most) {
  // SVG's y grows downward, so bottom is the larger number and stands for 0, while top stands for
  // most. Callers must scale their values by the same top, bottom and most, or the marks will not
  // match the axis labels.
  std::string s = format(
      "<svg class=\"%s\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" "
      "aria-label=\"%s\">\n",
      cssClass, width, height, width, height, label);
  s += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\"/>\n", left, bottom, width - 10, bottom);
  s += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\"/>\n", left, top, left, bottom);
  s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">%d</text>\n", left - 6, top + 4, most);
  s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">0</text>\n", left - 6, bottom + 4);
  return s;
}

// Bars of the words typed right at the first try per day, over the words asked that day.
std::string chart(const Player& p) {
  const int width = 640, height = 260, left = 40, bottom = 200, top = 24;
  // Starts at 1 because the heights are divided by it, and a player may have days with games but
  // no words asked.
  int most = 1;
  for (const Day& d : p.days) most = std::max(most, d.words);
  const int n = std::max<int>(1, static_cast<int>(p.days.size()));
  // Days share the 590 pixels between the axis and the right margin, at most 60 each: 5 days get
  // 60 apiece with bars 40 wide, 20 days get 29 with bars 19 wide.
  const int slot = std::min(60, (width - left - 10) / n);
  const int bar = std::max(2, slot * 2 / 3);
  std::string s = svgAxes("chart", "words typed right at the first try per day", width, height, left, top, bottom,
                          most);
  for (size_t i = 0; i < p.days.size(); ++i) {
    const Day& d = p.days[i];
    const int x = left + 8 + static_cast<int>(i) * slot;
    // Heights are shares of the 176 pixels of the plot: with most at 10, a day of 8 words asked
    // and 5 right gives 140 and 88.
    const int asked = (bottom - top) * d.words / most;
    const int right = (bottom - top) * d.first / most;
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"asked\"/>\n", x, bottom - asked, bar,
                asked);
    // Drawn after the bar of words asked and from the same base, so it covers that bar's lower
    // part and what remains visible above it is the misses. The title shows as a tooltip.
    s += format(
        "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"right\"><title>%s: %d of %d right at "
        "the first try</title></rect>\n",
        x, bottom - right, bar, right, html(d.date).c_str(), d.first, d.words);
    // The count stands above the whole bar, clear of both colors.
    s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" class=\"value\">%d</text>\n", x + bar / 2,
                bottom - asked - 4, d.first);
    // Turned about its own anchor, and anchored at its end, the date runs up to the middle of its
    // bar from the lower left, which keeps neighboring labels apart.
    s +=
        format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\" transform=\"rotate(-45 %d %d)\">%s</text>\n",
               x + bar / 2, bottom + 16, x + bar / 2, bottom + 16, html(monthDay(d.date)).c_str());
  }
  s += format(
      "<text x=\"%d\" y=\"%d\" class=\"legend\"><tspan class=\"right-key\">&#9632;</tspan> right at the "
      "first try <tspan class=\"asked-key\">&#9632;</tspan> words asked</text>\n",
      left, height - 8);
  return s + "</svg>\n";
}

// A line of the words known at the end of each day that words were asked.
std::string knownChart(const Player& p) {
  const int width = 640, height = 200, left = 40, bottom = 160, top = 20;
  int most = 1;
  for (const auto& d : p.knownBy) most = std::max(most, d.second);
  const int n = static_cast<int>(p.knownBy.size());
  // Points are spread over 570 pixels, at most 60 apart: 11 days make 10 gaps of 57. A single day
  // has no gap, and the test avoids dividing by zero.
  const int step = n > 1 ? std::min(60, (width - left - 30) / (n - 1)) : 0;
  std::string s = svgAxes("known", "words known over time", width, height, left, top, bottom, most);
  std::string points;
  int i = 0;
  for (const auto& d : p.knownBy) {
    // Days are spaced evenly by their place in the list, not by the calendar, so a long pause
    // looks no wider than one night.
    const int x = left + 12 + i++ * step, y = bottom - (bottom - top) * d.second / most;
    points += format("%d,%d ", x, y);
    s += format("<circle cx=\"%d\" cy=\"%d\" r=\"4\" class=\"known-dot\"><title>", x, y) + html(d.first) +
         format(": %d known</title></circle>\n", d.second);
    s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\" transform=\"rotate(-45 %d %d)\">", x,
                bottom + 16, x, bottom + 16) +
         html(monthDay(d.first)) + "</text>\n";
  }
  // A line needs two points; a single day shows just its dot.
  if (n > 1) s += "<polyline points=\"" + points + "\" class=\"known-line\"/>\n";
  return s + "</svg>\n";
}

// The kinds of the tries, in order, joined by "; ".
std::string triesKinds(const ReportInput& in, const SceneRow& r) {
  // Classifies the tries again in the same way as summarize, so the CSV names the same kinds as
  // the other reports. Here a kind seen just once is kept.
  std::string s;
  for (const std::string& t : r.tries) s += (s.empty() ? "" : "; ") + std::string(classified(in, r.word, t).kind);
  return s;
}

}  // namespace

// Accepts exactly what dayNumber accepts; the day number itself is not needed.
bool isDate(const std::string& s) {
  long day = 0;
  return dayNumber(s, day);
}

std::string reportText(const ReportInput& in) {
  const std::map<std::string, Player> players = summarize(in);
  // Only a record without games or scenes ends here. Players with nothing since in.since still get
  // their section.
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
    std::vector<std::string> due, soon;
    // The due lists hold only words taken from places, so at() finds each one; the player is const
    // here, which rules out the [] operator.
    for (const std::string& w : p.dueToday) due.push_back(shown(w) + " (" + placeText(p.places.at(w)) + ")");
    for (const std::string& w : p.dueSoon) soon.push_back(shown(w) + " (" + placeText(p.places.at(w)) + ")");
    s += "  due today: " + (due.empty() ? std::string("nothing") : joined(due, ", ")) + "\n";
    s += "  due in the next 7 days: " + (soon.empty() ? std::string("nothing") : joined(soon, ", ")) + "\n";
    if (!p.places.empty()) s += "  word              box  next due\n";
    for (const auto& w : p.places) {
      const std::string box = w.second.box == boxKnown ? "known" : std::to_string(w.second.box);
      // The padding is computed only for words under 14 bytes; for longer ones the unsigned
      // subtraction would wrap round to a huge count. "house" gets 9 spaces.
      s += "  " + shown(w.first) + std::string(w.first.size() < 14 ? 14 - w.first.size() : 0, ' ') +
           format("  %5s", box.c_str()) + (w.second.due.empty() ? "" : "  " + w.second.due) + "\n";
    }
    s += "  error patterns:" + std::string(p.kinds.empty() ? " none twice or more" : "") + "\n";
    for (const auto& k : p.kinds) {
      s += "    " + k.first + " (" +
           (k.second.tries == 1 ? std::string("1 try") : std::to_string(k.second.tries) + " tries") + "):";
      // The first pattern follows the colon after a space, later ones after a semicolon. A pattern
      // with an empty name is listed by its examples alone.
      std::string between = " ";
      for (const auto& e : k.second.examples) {
        std::vector<std::string> examples;
        for (const std::string& x : e.second) examples.push_back(shown(x));
        const size_t more = k.second.distinct.at(e.first).size() - e.second.size();
        if (more) examples.push_back(std::to_string(more) + " more");
        s += between + (e.first.empty() ? "" : e.first + ": ") + joined(examples, ", ");
        between = "; ";
      }
      s += "\n";
    }
    std::vector<std::string> missed;
    for (const auto& m : p.missed)
      missed.push_back(shown(m.first) + format(" (%d of %d)", m.second, p.words.at(m.first).asked));
    s += "  most often missed: " + (missed.empty() ? std::string("nothing") : joined(missed, ", ")) + "\n";
  }
  return s;
}

// One row per scene, boss scenes included, in the order given. Unlike the other reports it shows
// box and due as they stood right after that scene, so a word's progress can be followed down the
// rows.
std::string reportCsv(const ReportInput& in) {
  std::string s = "time,player,game,scene,word,prisoner,list,outcome,letters,erasures,seconds,tries,kinds,box,due\r\n";
  // The box and due day after each scene, over the whole record.
  std::map<std::string, std::map<std::string, WordPlace>> places;
  for (const SceneRow& r : in.scenes) {
    // Stays null for a boss scene, whose box and due cells are then empty.
    WordPlace* place = nullptr;
    if (r.kind == "prisoner") {
      place = &places[r.player][r.word];
      // Comes before the date test: a scene left out of the output still moves its word, and
      // skipping it would give later rows the wrong box.
      schedule(*place, r.at, r.outcome);
    }
    if (dateOf(r.at) < in.since) continue;
    std::string tries;
    for (const std::string& t : r.tries) tries += (tries.empty() ? "" : " ") + t;
    // Box 0 remains when schedule changed nothing, as for a time that does not start with a date;
    // the cell is then empty rather than a number.
    const std::string box = !place || place->box == 0 ? ""
                            : place->box == boxKnown  ? "known"
                                                      : std::to_string(place->box);
    s += csvCell(r.at) + "," + csvCell(r.player) + "," + std::to_string(r.game) + "," + csvCell(r.kind) + "," +
         csvCell(r.word) + "," + csvCell(r.prisoner) + "," + csvCell(r.list) + "," + csvCell(r.outcome) + "," +
         std::to_string(r.letters) + "," + std::to_string(r.erasures) + "," + format("%.1f", r.seconds) + "," +
         csvCell(tries) + "," + csvCell(triesKinds(in, r)) + "," + csvCell(box) + "," +
         csvCell(place ? place->due : std::string()) + "\r\n";
  }
  return s;
}

// Writes a page that needs no other file: the style is inline and the charts are SVG within the
// text. Every stored string passes through html before it joins the markup, including those handed
// on to joined, which escapes nothing itself. New fields must do the same.
std::string reportHtml(const ReportInput& in) {
  const std::map<std::string, Player> players = summarize(in);
  // The policy in the head forbids the page to load or run anything and makes an exception for
  // inline styles, without which the style block below would be ignored. A script or picture added
  // later would need its own exception.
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
      ".chart text, .known text { font-size: 12px; fill: #333; }\n"
      ".known .known-line { fill: none; stroke: #37a; stroke-width: 3; }\n"
      ".known .known-dot { fill: #37a; }\n"
      "</style>\n</head>\n<body>\n<h1>SpellPondervat learning record</h1>\n";
  if (!in.since.empty()) s += "<p>From " + html(in.since) + " on.</p>\n";
  if (players.empty()) s += "<p>No games recorded.</p>\n";
  for (const auto& named : players) {
    const Player& p = named.second;
    s += "<section>\n<h2>" + html(named.first) + "</h2>\n";
    s += "<p>" + counted(p.total.games, "game") + ", " + counted(p.total.words, "word") +
         format(", %d right at the first try (%s).</p>\n", p.total.first,
                percent(p.total.first, p.total.words).c_str());
    s += "<h3>Words typed right at the first try, per day</h3>\n" + chart(p);
    s += "<h3>Words known over time</h3>\n" + knownChart(p);
    s += "<h3>Due today</h3>\n";
    if (p.dueToday.empty()) {
      s += "<p>Nothing due today.</p>\n";
    } else {
      s += "<p class=\"practice\">";
      for (const std::string& w : p.dueToday) s += "<span>" + html(w) + "</span>";
      s += "</p>\n";
    }
    if (!p.dueSoon.empty()) {
      s += "<p>Due in the next 7 days: ";
      std::vector<std::string> soon;
      for (const std::string& w : p.dueSoon) soon.push_back(html(w) + " (" + html(p.places.at(w).due) + ")");
      s += joined(soon, ", ") + ".</p>\n";
    }
    s += "<h3>Error patterns</h3>\n";
    if (p.kinds.empty()) s += "<p>No kind of error came up twice.</p>\n";
    else s += "<ul>\n";
    for (const auto& k : p.kinds) {
      s += "<li><b>" + html(k.first) + "</b> (" +
           (k.second.tries == 1 ? std::string("1 try") : std::to_string(k.second.tries) + " tries") + ")";
      for (const auto& e : k.second.examples) {
        std::vector<std::string> examples;
        for (const std::string& x : e.second) examples.push_back(html(x));
        // Computed from the two sizes before "more" is added to the local list; the stored
        // examples are left as they are.
        const size_t more = k.second.distinct.at(e.first).size() - e.second.size();
        if (more) examples.push_back(std::to_string(more) + " more");
        s += "<br>" + (e.first.empty() ? std::string() : html(e.first) + ": ") + joined(examples, ", ");
      }
      s += "</li>\n";
    }
    if (!p.kinds.empty()) s += "</ul>\n";
    s += "<h3>Every word</h3>\n<table>\n<tr><th>word</th><th>asked</th><th>right at the first try</th>"
         "<th>after a wrong try</th><th>Escape</th><th>last asked</th><th>box</th><th>next due</th></tr>\n";
    for (const auto& w : p.words) {
      // Lists the words asked since in.since, but with their place from the whole record, so the
      // counts in a row may cover fewer scenes than its box reflects.
      const WordPlace& place = p.places.at(w.first);
      s += "<tr><td>" + html(w.first) + "</td>" +
           format("<td>%d</td><td>%d</td><td>%d</td><td>%d</td>", w.second.asked, w.second.first, w.second.corrected,
                  w.second.escape) +
           "<td>" + html(w.second.last) + "</td><td>" +
           (place.box == boxKnown ? std::string("known") : std::to_string(place.box)) + "</td><td>" + html(place.due) +
           "</td></tr>\n";
    }
    s += "</table>\n</section>\n";
  }
  return s + "</body>\n</html>\n";
}
