/*
 * Builds the teacher's web pages from the class store and carries out what their forms post.
 * Requests come in through teacherPage: the sign-in path goes straight to signinPage, and any
 * other path first has its session cookie turned into that session's CSRF token. With a token in
 * hand, a GET picks a page builder, and a POST must send the same token back before it acts. The
 * builders return HTML fragments, which html wraps in the common frame and headers. Apart from the
 * device key, which is shown on the answer itself, a successful post ends in a redirect. Lasting
 * data is in Store; the sign-in throttle is one object for the process.
 */
#include "pages.h"

#include "packzip.h"
#include "contentlimits.h"
#include "record.h"
#include "textout.h"
#include "throttle.h"

#include <algorithm>
#include <set>

namespace {

// In print the navigation and forms disappear, and print-color-adjust keeps the cell backgrounds
// that browsers tend to drop, so the grid's colours survive on paper. The class names first,
// corrected, missed and none are the ones resultsHtml writes.
const char* const style =
    "body{font-family:sans-serif;margin:1.5em;color:#111}nav a{margin-right:1em}"
    "table{border-collapse:collapse}td,th{border:1px solid #999;padding:.2em .4em;text-align:center}"
    "th.name,td.name{text-align:left}.first{background:#bfe8bf}.corrected{background:#f3e3a0}"
    ".missed{background:#f2b8b8}.none{color:#888}form.inline{display:inline}"
    ".grid th.word{writing-mode:vertical-rl;transform:rotate(180deg);font-weight:normal}"
    "@media print{nav,form{display:none}body{margin:0}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

// The title is escaped here but body goes in as it stands, so callers escape the texts they build
// it from. signedIn just chooses whether the navigation is shown; it checks nothing.
Response html(http::status status, const std::string& title, const std::string& body, bool signedIn) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
                     " - SpellPondervat class</title><style>" + style + "</style></head><body>\n";
  if (signedIn)
    page +=
        "<nav><a href=\"/teacher/results\">Results</a><a href=\"/teacher/pupils\">Pupils</a>"
        "<a href=\"/teacher/packs\">Packs</a><a href=\"/teacher/assign\">This week's pack</a></nav>\n";
  page += "<h1>" + htmlEscaped(title) + "</h1>\n" + body + "</body></html>\n";
  Response r = reply(status, "text/html; charset=utf-8", std::move(page));
  // The policy allows inline styles, which the style element above needs, and forms that post to
  // this server; scripts, images and framing are refused. A page that needs any of these has to
  // widen it.
  r.set("Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  // The pages hold children's names, form tokens and sometimes a new device key, so no cache may
  // keep them.
  r.set(http::field::cache_control, "no-store");
  return r;
}

// After a 303 the browser fetches where with GET, so reloading the page that follows a form does
// not send the form again.
Response seeOther(const std::string& where) {
  Response r = reply(http::status::see_other, "text/plain; charset=utf-8", "");
  r.set(http::field::location, where);
  return r;
}

// Cuts the header at each semicolon and drops the spaces before a name. The "=" is part of the
// comparison, so in "spv_pre2=x; spv_pre=y" the name spv_pre gives y. A missing cookie and one
// with an empty value both give an empty string.
std::string cookie(const Request& req, const std::string& name) {
  const std::string all(req[http::field::cookie]);
  size_t p = 0;
  while (p < all.size()) {
    size_t end = all.find(';', p);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(p, end - p);
    part.erase(0, part.find_first_not_of(' '));
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    p = end + 1;
  }
  return "";
}

// A missing field reads the same as an empty one, so callers compare with "" and need no test for
// presence.
std::string field(const std::multimap<std::string, std::string>& f, const std::string& name) {
  const auto it = f.find(name);
  return it == f.end() ? "" : it->second;
}

// The cookies' attributes: Secure too when a proxy says the browser came over https.
std::string cookieAttributes(const Request& req) {
  // The text starts with a semicolon because it is appended to name=value. Secure cannot be set
  // regardless: over plain http a browser may drop such a cookie, and the sign-in would not hold.
  return std::string("; Path=/teacher; HttpOnly; SameSite=Strict") +
         (req["X-Forwarded-Proto"] == "https" ? "; Secure" : "");
}

std::string hidden(const std::string& csrf) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + htmlEscaped(csrf) + "\">";
}

// The parts of a multipart/form-data body: name -> (file name, data).
struct Part {
  std::string filename, data;
};
// Walks the body from boundary to boundary. A body of another type gives an empty map, and one
// that breaks off gives the parts complete until then, so callers test for a part before they use
// it. A later part replaces an earlier one of the same name.
std::map<std::string, Part> multipart(const Request& req) {
  std::map<std::string, Part> parts;
  const std::string type(req[http::field::content_type]);
  const size_t b = type.find("boundary=");
  if (type.rfind("multipart/form-data", 0) != 0 || b == std::string::npos) return parts;
  std::string boundary = type.substr(b + 9);
  // The boundary may be quoted: for "abc" with its quotes the closing one is at 4, so 3 characters
  // are taken from position 1.
  if (boundary.size() > 1 && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  const std::string body = req.body(), dash = "--" + boundary;
  size_t p = body.find(dash);
  while (p != std::string::npos) {
    p += dash.size();
    // Two dashes right after a boundary mark the end of the whole body.
    if (body.compare(p, 2, "--") == 0) break;
    const size_t headEnd = body.find("\r\n\r\n", p);
    if (headEnd == std::string::npos) break;
    const std::string head = body.substr(p, headEnd - p);
    // The line break before a boundary belongs to the boundary, not to the data, so it is part of
    // the search. The search starts right after the blank line, so that an empty part is found
    // too: next is then headEnd + 4 and the data has length 0.
    const size_t next = body.find("\r\n" + dash, headEnd + 4);
    if (next == std::string::npos) break;
    auto quoted = [&head](const std::string& key) {
      // The space before the key keeps name from matching inside filename. The 3 added below
      // covers that space, the equals sign and the opening quote.
      const size_t k = head.find(" " + key + "=\"");
      if (k == std::string::npos) return std::string();
      const size_t start = k + key.size() + 3;
      return head.substr(start, head.find('"', start) - start);
    };
    parts[quoted("name")] = {quoted("filename"), body.substr(headEnd + 4, next - headEnd - 4)};
    // Skips the line break so that p is on the dashes again, where the loop expects it.
    p = next + 2;
  }
  return parts;
}

// Value is what the form posts and shown is what the teacher reads; both are escaped here, so
// callers pass them raw.
std::string option(const std::string& value, const std::string& shown, bool selected) {
  return "<option value=\"" + htmlEscaped(value) + "\"" + (selected ? " selected" : "") + ">" + htmlEscaped(shown) +
         "</option>";
}

// The reason and the back link are escaped here, so why may quote what the teacher typed.
Response refused(const std::string& why, bool signedIn, const std::string& back) {
  return html(http::status::bad_request, "Not done",
              "<p>" + htmlEscaped(why) + "</p><p><a href=\"" + htmlEscaped(back) + "\">Back</a></p>\n", signedIn);
}

// --- the pages --------------------------------------------------------------------------------

// After a few wrong passwords (or first-start codes) from one client, or many from all, sign-in is
// refused for a while: each try also costs an Argon2 hash.
Throttle signinThrottle(5, 50, std::chrono::minutes(15));

// A GET hands out the form with a new token, both in a cookie and in a hidden field. A POST passes
// the throttle, then the token check, then either sets the first password or checks the one that
// exists, and only then gets a session.
Response signinPage(Store& store, const AppConfig& config, const Request& req, const std::string& client) {
  const bool post = req.method() == http::verb::post;
  if (post) {
    // Asked before anything else, so a refused client costs no hash. The wait is in seconds:
    // Retry-After carries it as it is, while the text rounds up to minutes, so 61 seconds read as
    // 2 minutes.
    if (const long long wait = signinThrottle.wait(client)) {
      Response r = html(http::status::too_many_requests, "Sign in",
                        "<p>Too many wrong tries. Try again in " + std::to_string((wait + 59) / 60) + " minutes.</p>",
                        false);
      r.set(http::field::retry_after, std::to_string(wait));
      return r;
    }
  }
  // Before a session exists, the form's token is matched against a cookie of its own.
  std::string pre = cookie(req, "spv_pre");
  if (post) {
    const auto f = formFields(req.body());
    // Another site can make a browser post here, but it cannot read the cookie to copy it into the
    // field. The test for an empty cookie matters: without it, a post with neither cookie nor
    // field would compare two empty strings and pass.
    if (pre.empty() || field(f, "csrf") != pre)
      return html(http::status::forbidden, "Sign in",
                  "<p>The form had expired. <a href=\"/teacher/signin\">Try again</a>.</p>", false);
    if (!store.hasPassword()) {
      // An empty setup code refuses everyone, since a form without the code field would otherwise
      // match it.
      if (config.setupCode.empty() || field(f, "code") != config.setupCode) {
        signinThrottle.failed(client);
        return html(http::status::forbidden, "Sign in",
                    "<p>That is not the code the server gave. <a href=\"/teacher/signin\">Try again</a>.</p>", false);
      }
      // The code was right at this point, so a short or mistyped new password does not count as a
      // failed try.
      if (field(f, "password").size() < 8 || field(f, "password") != field(f, "again"))
        return refused("The password needs 8 characters or more, typed the same twice.", false, "/teacher/signin");
      store.setPassword(field(f, "password"));
    } else if (!store.checkPassword(field(f, "password"))) {
      signinThrottle.failed(client);
      return html(http::status::forbidden, "Sign in",
                  "<p>That is not the password. <a href=\"/teacher/signin\">Try again</a>.</p>", false);
    }
    // Both ways meet here: a password just set signs the teacher in like one that was checked.
    signinThrottle.succeeded(client);
    std::string csrf;
    const std::string token = store.newSession(csrf);
    Response r = seeOther("/teacher/results");
    // The cookie has no lifetime of its own, so the browser keeps it for its own session; the
    // store ends the session by its expiry time. The raw token goes to the browser, and the store
    // holds its hash.
    r.set(http::field::set_cookie, "spv_session=" + token + cookieAttributes(req));
    return r;
  }
  // A new token for each showing of the form: 16 bytes, 32 hex digits. It replaces the cookie of a
  // sign-in page opened earlier, so that older form is refused as expired.
  pre = randomToken(16);
  std::string body;
  if (store.hasPassword()) {
    body = "<form method=\"post\" action=\"/teacher/signin\">" + hidden(pre) +
           "<p><label>Teacher's password <input type=\"password\" name=\"password\" autofocus></label></p>"
           "<p><button>Sign in</button></p></form>\n";
  } else {
    body =
        "<p>No teacher's password is set yet. Choose one here with the code the server printed when it "
        "started.</p><form method=\"post\" action=\"/teacher/signin\">" +
        hidden(pre) +
        "<p><label>Code <input name=\"code\" autocomplete=\"off\"></label></p>"
        "<p><label>New password <input type=\"password\" name=\"password\"></label></p>"
        "<p><label>Again <input type=\"password\" name=\"again\"></label></p>"
        "<p><button>Set the password and sign in</button></p></form>\n";
  }
  Response r = html(http::status::ok, "Sign in", body, false);
  r.set(http::field::set_cookie, "spv_pre=" + pre + cookieAttributes(req));
  return r;
}

// The fields are named picture1 to picture3, as the add action reads them. The dash posts an empty
// value, which that action takes as no choice.
std::string pictureSelect(int n) {
  std::string s = "<select name=\"picture" + std::to_string(n) + "\">" + option("", "-", true);
  for (const std::string& p : passwordPictures) s += option(p, p, false);
  return s + "</select>";
}

// Each row has small forms of its own, with the pupil's name in a hidden field. The key button
// appears just for pupils with pictures: Store::newKey gives the others a key without asking for
// any.
std::string pupilsBody(Store& store, const std::string& csrf) {
  std::string b = "<form method=\"post\" action=\"/teacher/pupils/add\">" + hidden(csrf) +
                  "<p><label>First name or nickname <input name=\"name\" maxlength=\"100\" required></label> "
                  "Picture password (optional): " +
                  pictureSelect(1) + pictureSelect(2) + pictureSelect(3) +
                  " <button>Add</button></p></form>\n<table><tr><th class=\"name\">Pupil</th><th>Pictures</th>"
                  "<th>Pack</th><th></th></tr>\n";
  for (const Pupil& p : store.pupils())
    b += "<tr><td class=\"name\">" + htmlEscaped(p.name) + "</td><td>" + (p.hasPictures ? "yes" : "") + "</td><td>" +
         htmlEscaped(p.pack.empty() ? "the class's" : p.pack) +
         "</td><td><form class=\"inline\" method=\"post\" action=\"/teacher/pupils/erase\">" + hidden(csrf) +
         "<input type=\"hidden\" name=\"name\" value=\"" + htmlEscaped(p.name) +
         "\"><button>Erase with every row</button></form>" +
         (p.hasPictures ? " <form class=\"inline\" method=\"post\" action=\"/teacher/pupils/key\">" + hidden(csrf) +
                              "<input type=\"hidden\" name=\"name\" value=\"" + htmlEscaped(p.name) +
                              "\"><button>A key for a desktop</button></form>"
                        : std::string()) +
         "</td></tr>\n";
  return b + "</table>\n";
}

// The two forms encode differently: a file needs multipart/form-data, while the word list is sent
// url-encoded. teacherPage tells them apart by path to choose the parser.
std::string packsBody(Store& store, const std::string& csrf) {
  std::string b =
      "<h2>Upload a pack folder as a .zip</h2><form method=\"post\" action=\"/teacher/packs/upload\" "
      "enctype=\"multipart/form-data\">" +
      hidden(csrf) +
      "<p><label>Name <input name=\"name\" maxlength=\"100\"></label> (empty: the file's name) "
      "<input type=\"file\" name=\"zip\" accept=\".zip\" required> <button>Upload</button></p></form>\n"
      "<h2>Make a pack from a word list</h2><form method=\"post\" action=\"/teacher/packs/words\">" +
      hidden(csrf) +
      "<p><label>Name <input name=\"name\" maxlength=\"100\" required></label></p>"
      "<p><label>One word a line<br><textarea name=\"words\" rows=\"12\" cols=\"40\" required></textarea>"
      "</label></p><p><button>Make the pack</button> (the words are spoken and checked: this takes a "
      "while)</p></form>\n<h2>Packs</h2><table><tr><th class=\"name\">Pack</th><th>Words</th><th>Size</th></tr>\n";
  for (const PackInfo& p : store.packs()) {
    std::string words;
    for (const std::string& w : p.words) words += (words.empty() ? "" : ", ") + w;
    // The size is rounded up to whole kilobytes, so 1 byte shows as 1 KB and 1025 bytes as 2 KB.
    b += "<tr><td class=\"name\">" + htmlEscaped(p.name) + "</td><td class=\"name\">" + htmlEscaped(words) +
         "</td><td>" + std::to_string((p.bytes + 1023) / 1024) + " KB</td></tr>\n";
  }
  return b + "</table>\n";
}

// The class and the pupils use the same action. A pupil's form adds the hidden pupil field; the
// class's form lacks it, and Store::assign takes the empty name as the whole class.
std::string assignBody(Store& store, const std::string& csrf) {
  const std::vector<PackInfo> packs = store.packs();
  // The first choice posts an empty pack, which clears the assignment, and is selected when there
  // is none. For a pupil that means playing the class's pack, for the class no pack at all.
  auto select = [&packs](const std::string& current, const char* none) {
    std::string s = "<select name=\"pack\">" + option("", none, current.empty());
    for (const PackInfo& p : packs) s += option(p.name, p.name, p.name == current);
    return s + "</select>";
  };
  std::string b = "<form method=\"post\" action=\"/teacher/assign\">" + hidden(csrf) + "<p>The whole class plays " +
                  select(store.classPack(), "no pack") +
                  " <button>Assign</button></p></form>\n<table><tr><th class=\"name\">Pupil</th><th>Plays</th></tr>\n";
  for (const Pupil& p : store.pupils())
    b += "<tr><td class=\"name\">" + htmlEscaped(p.name) +
         "</td><td><form class=\"inline\" method=\"post\" "
         "action=\"/teacher/assign\">" +
         hidden(csrf) + "<input type=\"hidden\" name=\"pupil\" value=\"" + htmlEscaped(p.name) + "\">" +
         select(p.pack, "the class's pack") + " <button>Assign</button></form></td></tr>\n";
  return b + "</table>\n";
}

}  // namespace

// Plus signs stay as they are, because only form data uses them for spaces; formFields turns them
// before it calls this.
std::string percentDecoded(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two hex digits after the sign; anything else is copied unchanged, so "100%" stays
    // "100%" while "%41b" gives "Ab". The casts matter because isxdigit is undefined for negative
    // char values.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Keeps letters, digits and the four marks that need no encoding, and writes any other byte as a
// percent sign and two capital hex digits: a space becomes %20. The buffer holds these three
// characters and the closing zero.
std::string percentEncoded(const std::string& s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += static_cast<char>(c);
    } else {
      snprintf(b, sizeof b, "%%%02X", c);
      r += b;
    }
  }
  return r;
}

// Cuts at "&" and "=" before decoding, so an encoded %26 or %3D inside a value stays data. Empty
// pairs are skipped, which covers an empty body and a doubled "&".
std::multimap<std::string, std::string> formFields(const std::string& body) {
  std::multimap<std::string, std::string> f;
  size_t p = 0;
  while (p <= body.size()) {
    size_t end = body.find('&', p);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(p, end - p);
    // Must come before the decoding: a real plus arrives as %2B and would otherwise become a space
    // too.
    std::replace(pair.begin(), pair.end(), '+', ' ');
    const size_t eq = pair.find('=');
    // Without "=" the whole pair is the name, since substr up to npos takes everything, and the
    // value is empty.
    if (!pair.empty())
      f.emplace(percentDecoded(pair.substr(0, eq)), eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1)));
    p = end + 1;
  }
  return f;
}

// Reads the scenes once and sorts them into maps that the tables below are written from. The
// chosen pack narrows the grid and the words to practise; the hardest words and the games per day
// count the scenes of all packs.
std::string resultsHtml(Store& store, const std::string& pack) {
  const std::vector<ClassScene> rows = store.scenes(true);
  const std::vector<Pupil> pupils = store.pupils();
  // The columns: the chosen pack's words, else every assigned pack's, then any other word asked.
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::set<std::string> assigned;
  if (!pack.empty()) {
    assigned.insert(pack);
  } else {
    assigned.insert(store.classPack());
    for (const Pupil& p : pupils) assigned.insert(p.pack);
  }
  // Columns follow the packs by name and the words in each pack's own order. The insert succeeds
  // the first time a word is met, so a word in two packs gets one column.
  for (const PackInfo& p : store.packs())
    if (assigned.count(p.name))
      for (const std::string& w : p.words)
        if (seen.insert(w).second) words.push_back(w);
  // Outcomes of each pupil's prisoner scenes by word, oldest first.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> outcomes;
  // Each pupil's words on the game's schedule, moved scene by scene as the record moves them.
  std::map<std::string, std::map<std::string, WordPlace>> places;
  std::map<std::string, std::set<std::pair<std::string, std::string>>> gamesByDay;
  std::set<std::string> others;
  for (const ClassScene& s : rows) {
    // The first ten characters of the time are the date. The set holds one pair for a game however
    // many scenes it has, and boss scenes count here because the next line has not yet skipped
    // them.
    gamesByDay[s.at.substr(0, 10)].insert({s.pupil, s.game});
    if (s.kind != "prisoner") continue;
    // The rows come sorted by time within a pupil, so the newest outcome ends up last, where the
    // grid looks for it, and schedule gets the scenes in the order they were played.
    outcomes[s.pupil][s.word].push_back(s.outcome);
    schedule(places[s.pupil][s.word], s.at, s.outcome);
    // Just for the view of all assigned packs: words asked but in none of those packs. The set
    // sorts them and holds each once, and they go after the packs' words.
    if (pack.empty() && !seen.count(s.word)) others.insert(s.word);
  }
  words.insert(words.end(), others.begin(), others.end());
  const std::set<std::string> columns(words.begin(), words.end());
  const std::string today = recordTime().substr(0, 10);

  std::string b =
      "<p>Each cell is the word's last try: <span class=\"first\">&#10003; right at the first try</span> "
      "<span class=\"corrected\">&#10003;&#8226; right after a wrong try</span> <span class=\"missed\">"
      "&#10007; missed</span> <span class=\"none\">&#183; not yet asked</span></p>\n"
      "<table class=\"grid\"><tr><th class=\"name\">Pupil</th>";
  for (const std::string& w : words) b += "<th class=\"word\">" + htmlEscaped(w) + "</th>";
  b += "</tr>\n";
  std::map<std::string, std::pair<int, int>> hard;  // word -> (asked, not right at the first try)
  std::string practise;
  for (const Pupil& p : pupils) {
    // For a pupil who has not played, this adds an empty map: the cells read as not yet asked, and
    // the count of hard words below finds nothing in it.
    const auto& mine = outcomes[p.name];
    b += "<tr><td class=\"name\">" + htmlEscaped(p.name) + "</td>";
    // What the child's next game would practise: the words due today or before, most overdue first.
    std::string list;
    for (const std::string& w : dueWords(places[p.name], columns, today, wordsPerGame))
      list += (list.empty() ? "" : ", ") + htmlEscaped(w);
    for (const std::string& w : words) {
      const auto o = mine.find(w);
      if (o == mine.end()) {
        b += "<td class=\"none\">&#183;</td>";
        continue;
      }
      // A word's entry is made by adding an outcome to it, so the list found here has at least
      // one.
      const std::string& last = o->second.back();
      if (last == outcomeFirst) b += "<td class=\"first\">&#10003;</td>";
      else if (last == outcomeCorrected) b += "<td class=\"corrected\">&#10003;&#8226;</td>";
      else b += "<td class=\"missed\">&#10007;</td>";
    }
    b += "</tr>\n";
    practise += "<tr><td class=\"name\">" + htmlEscaped(p.name) + "</td><td class=\"name\">" +
                (list.empty() ? "none" : list) + "</td></tr>\n";
  }
  for (const auto& pupil : outcomes)
    for (const auto& w : pupil.second)
      for (const std::string& o : w.second) {
        // Counts every try by every child, where the grid shows just the last one.
        auto& h = hard[w.first];
        ++h.first;
        if (o != outcomeFirst) ++h.second;
      }
  std::vector<std::pair<std::string, std::pair<int, int>>> hardest(hard.begin(), hard.end());
  // Words that were right at each first try are not hard and would only fill up a short list.
  hardest.erase(std::remove_if(hardest.begin(), hardest.end(), [](const auto& h) { return h.second.second == 0; }),
                hardest.end());
  std::sort(hardest.begin(), hardest.end(), [](const auto& x, const auto& y) {
    // Compares the shares of tries that went wrong by cross-multiplying, without rounding: 3 of 4
    // against 5 of 10 gives 30 against 20, so the first word comes first. The product is made in
    // long long so that it cannot overflow an int. Equal shares go by the word, which keeps the
    // order the same from one view to the next.
    const long long a = 1LL * x.second.second * y.second.first, c = 1LL * y.second.second * x.second.first;
    return a != c ? a > c : x.first < y.first;
  });
  // Cut after sorting, so that the 15 with the highest shares remain.
  if (hardest.size() > 15) hardest.resize(15);
  b +=
      "</table>\n<h2>Words to practise</h2><table><tr><th class=\"name\">Pupil</th><th class=\"name\">Words</th></tr>\n" +
      practise;
  b +=
      "</table>\n<h2>Hardest words</h2><table><tr><th class=\"name\">Word</th><th>Asked</th><th>Not right at the first try</th></tr>\n";
  for (const auto& h : hardest)
    b += "<tr><td class=\"name\">" + htmlEscaped(h.first) + "</td><td>" + std::to_string(h.second.first) + "</td><td>" +
         std::to_string(h.second.second) + "</td></tr>\n";
  b += "</table>\n<h2>Games per day</h2><table><tr><th class=\"name\">Day</th><th>Games</th><th>Children</th></tr>\n";
  // One child with two games and another with one make 3 games and 2 children.
  for (const auto& d : gamesByDay) {
    std::set<std::string> children;
    for (const auto& g : d.second) children.insert(g.first);
    b += "<tr><td class=\"name\">" + htmlEscaped(d.first) + "</td><td>" + std::to_string(d.second.size()) +
         "</td><td>" + std::to_string(children.size()) + "</td></tr>\n";
  }
  return b + "</table>\n<p><a href=\"/teacher/scenes.csv\">Every scene row as CSV</a></p>\n";
}

// The order of checks matters: method, sign-in page, session, then GET pages, then the token, then
// the actions. A new action belongs below the token check, and a GET branch must change nothing,
// since no token is asked there.
Response teacherPage(Store& store, const AppConfig& config, const Request& req, const std::string& path,
                     const std::string& client) {
  const bool post = req.method() == http::verb::post;
  if (!post && req.method() != http::verb::get)
    return reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "Not with this method.\n");
  if (path == "/teacher/signin") return signinPage(store, config, req, client);
  const std::string token = cookie(req, "spv_session");
  // An absent, unknown or expired session gives an empty string, so this one call both checks the
  // session and fetches the token for its forms.
  const std::string csrf = store.sessionCsrf(token);
  if (csrf.empty()) {
    // A redirect would turn the post into a GET and lose what was sent without a word, so a post
    // is told that it was refused.
    if (post)
      return html(http::status::forbidden, "Signed out", "<p><a href=\"/teacher/signin\">Sign in</a> first.</p>",
                  false);
    return seeOther("/teacher/signin");
  }
  if (!post) {
    // The target still carries the query, as in /teacher/results?pack=Week+3, which leaves
    // "pack=Week+3" to be read as form fields.
    const std::string query = std::string(req.target()).find('?') == std::string::npos
                                  ? ""
                                  : std::string(req.target()).substr(std::string(req.target()).find('?') + 1);
    if (path == "/teacher" || path == "/teacher/") return seeOther("/teacher/results");
    if (path == "/teacher/pupils") return html(http::status::ok, "Pupils", pupilsBody(store, csrf), true);
    if (path == "/teacher/packs") return html(http::status::ok, "Packs", packsBody(store, csrf), true);
    if (path == "/teacher/assign") return html(http::status::ok, "This week's pack", assignBody(store, csrf), true);
    if (path == "/teacher/results") {
      const std::string pack = field(formFields(query), "pack");
      // This form uses GET since it changes nothing: the choice stays in the address and survives
      // a reload. Signing out ends the session, so its form posts and carries the token.
      std::string chooser = "<form method=\"get\" action=\"/teacher/results\"><p>Words of <select name=\"pack\">" +
                            option("", "every assigned pack, and every word asked", pack.empty());
      for (const PackInfo& p : store.packs()) chooser += option(p.name, p.name, p.name == pack);
      chooser +=
          "</select> <button>Show</button></p></form><form class=\"inline\" method=\"post\" "
          "action=\"/teacher/signout\">" +
          hidden(csrf) + "<button>Sign out</button></form>\n";
      return html(http::status::ok, "Results", chooser + resultsHtml(store, pack), true);
    }
    if (path == "/teacher/scenes.csv") {
      Response r = reply(http::status::ok, "text/csv; charset=utf-8", scenesCsv(store));
      r.set(http::field::content_disposition, "attachment; filename=\"scenes.csv\"");
      r.set(http::field::cache_control, "no-store");
      return r;
    }
    return html(http::status::not_found, "Not found", "<p>No such page.</p>", true);
  }
  // Every form post carries the session's token; one without it changes nothing.
  const bool upload = path == "/teacher/packs/upload";
  // An upload's token is in a part of the multipart body, the others' in a url-encoded field. One
  // of the two maps therefore stays empty, and upload actions read parts while the rest read f.
  const std::map<std::string, Part> parts = upload ? multipart(req) : std::map<std::string, Part>();
  const auto f = upload ? std::multimap<std::string, std::string>() : formFields(req.body());
  const std::string given = upload ? (parts.count("csrf") ? parts.at("csrf").data : "") : field(f, "csrf");
  // The session's token is not empty here, as that case was answered above, so a form without a
  // token cannot match.
  if (given != csrf)
    return html(http::status::forbidden, "Not done",
                "<p>The form had expired: nothing was changed. Go back and "
                "send it again.</p>",
                true);
  std::string why;
  if (path == "/teacher/signout") {
    store.endSession(token);
    Response r = seeOther("/teacher/signin");
    // Max-Age=0 makes the browser drop the cookie. The path has to be the one it was set with, or
    // the browser would keep the old cookie.
    r.set(http::field::set_cookie, "spv_session=" + cookieAttributes(req) + "; Max-Age=0");
    return r;
  }
  if (path == "/teacher/pupils/add") {
    const std::string name = field(f, "name");
    std::vector<std::string> pictures;
    // Takes the chosen pictures in field order, which becomes part of the password. None or three
    // are accepted, and the same picture may be chosen twice.
    for (const char* k : {"picture1", "picture2", "picture3"})
      if (!field(f, k).empty()) pictures.push_back(field(f, k));
    why = badName(name, "the name");
    for (const std::string& p : pictures)
      if (std::find(passwordPictures.begin(), passwordPictures.end(), p) == passwordPictures.end())
        why = "no such picture";
    if (!pictures.empty() && pictures.size() != 3) why = "a picture password has three pictures";
    // Tried only when the checks above left why empty; addPupil itself looks for a pupil of that
    // name.
    if (why.empty() && !store.addPupil(name, pictures)) why = "there is a pupil of that name already";
    return why.empty() ? seeOther("/teacher/pupils") : refused(why, true, "/teacher/pupils");
  }
  if (path == "/teacher/pupils/key") {
    // The pictures are asked on the web page only: a desktop gets a key the teacher hands out.
    // Shown once (the page is not cached), kept hashed.
    const std::string name = field(f, "name");
    // Checked here because deviceKey does not look the name up. Each press makes another key, and
    // the earlier ones keep working.
    if (!store.hasPupil(name)) return refused("no such pupil", true, "/teacher/pupils");
    return html(
        http::status::ok, "A key for a desktop",
        "<p>" + htmlEscaped(name) + "'s key for one desktop:</p><p><code>" + store.deviceKey(name) +
            "</code></p><p>Put it in a file that only the child's user can read, and start the game with "
            "<code>spellpondervat --class URL --player " +
            htmlEscaped(name) +
            " --key-file FILE</code>. It is shown only this once.</p><p><a href=\"/teacher/pupils\">Back</a></p>\n",
        true);
  }
  if (path == "/teacher/pupils/erase")
    return store.erasePupil(field(f, "name")) ? seeOther("/teacher/pupils")
                                              : refused("no such pupil", true, "/teacher/pupils");
  if (upload) {
    if (!parts.count("zip")) return refused("no file was sent", true, "/teacher/packs");
    std::string name = parts.count("name") ? parts.at("name").data : "";
    if (name.empty()) {
      name = parts.at("zip").filename;
      // Some browsers send a path with the name. With no slash, find_last_of gives npos and adding
      // 1 wraps to 0, so the whole name stays. "C:\lists\week3.zip" ends as "week3", while a file
      // called just ".zip" keeps its name.
      name = name.substr(name.find_last_of("/\\") + 1);
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) name.resize(name.size() - 4);
    }
    return packFromZip(store, name, parts.at("zip").data, why) ? seeOther("/teacher/packs")
                                                               : refused(why, true, "/teacher/packs");
  }
  if (path == "/teacher/packs/words")
    return packFromWords(store, config.packTool, field(f, "name"), field(f, "words"), why)
               ? seeOther("/teacher/packs")
               : refused(why, true, "/teacher/packs");
  // An empty pack takes the assignment away and an empty pupil means the class; the store refuses
  // names it does not know.
  if (path == "/teacher/assign")
    return store.assign(field(f, "pack"), field(f, "pupil"))
               ? seeOther("/teacher/assign")
               : refused("no such pack or pupil", true, "/teacher/assign");
  return html(http::status::not_found, "Not found", "<p>No such page.</p>", true);
}
