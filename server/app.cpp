/*
 * Answers the requests that reach the class server. The handler from makeApp cuts the query off
 * the target, decodes the path and picks by prefix: /api/ goes to api, /teacher to teacherPage,
 * and the rest, for GET, to siteFile. A game first gets a key for its pupil from /api/key and then
 * sends it as a bearer token with the other calls. Packs come in through packFromZip or
 * packFromWords, which both end in storePack. What changes and outlives a request here is the
 * picture throttle, shared by the threads, and one Store per thread.
 */
#include "app.h"

#include "packzip.h"
#include "pages.h"
#include "record.h"
#include "textout.h"
#include "throttle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A batch larger than this is refused: the games send a game's rows, or a few games' at most.
const size_t maxBatchRows = 1000;

Response jsonReply(http::status status, const json& body) {
  return reply(status, "application/json", body.dump() + "\n");
}

// The API's errors are a JSON object with the text under "error". HTTP wants a 401 to name the
// scheme it expects, and a 503 tells the client to come back in 5 seconds.
Response problem(http::status status, const std::string& message) {
  Response r = jsonReply(status, {{"error", message}});
  if (status == http::status::unauthorized) r.set(http::field::www_authenticate, "Bearer");
  if (status == http::status::service_unavailable) r.set(http::field::retry_after, "5");
  return r;
}

// "Bearer abc" gives "abc". A missing header or another scheme gives an empty text, and the match
// is exact, so "bearer abc" does too.
std::string bearer(const Request& req) {
  const std::string h(req[http::field::authorization]);
  return h.rfind("Bearer ", 0) == 0 ? h.substr(7) : "";
}

// --- the games' API ---------------------------------------------------------------------------

bool textField(const json& row, const char* name, std::string& out, bool required) {
  // A missing or null field passes only when it is optional, and out then keeps what it held. A
  // field of another type fails even when optional.
  if (!row.contains(name) || row[name].is_null()) return !required;
  if (!row[name].is_string()) return false;
  out = row[name].get<std::string>();
  // Counts bytes, not characters: 1000 pass, 1001 fail.
  return out.size() <= 1000;
}

bool intField(const json& row, const char* name, long long& out) {
  if (!row.contains(name) || !row[name].is_number_integer()) return false;
  out = row[name].get<long long>();
  // An unsigned number too large for long long turns negative in the conversion and is refused
  // here as well: 9223372036854775808 becomes -9223372036854775808.
  return out >= 0;
}

// One row as the games send it; false with why when a field is missing or of the wrong kind.
bool sceneOf(const json& row, const std::string& pupil, ClassScene& s, std::string& why) {
  // Set before the checks, so that a plain "return false" below already has its reason; a bad try
  // or kind puts a closer one in its place.
  why = "a row lacks a field or has one of the wrong kind";
  if (!row.is_object()) return false;
  // The pupil comes from the key, not from the row. On failure s may be left half filled, so the
  // caller must drop it.
  s.pupil = pupil;
  if (!textField(row, "game", s.game, true) || s.game.empty() || !intField(row, "scene", s.scene) ||
      !textField(row, "at", s.at, true) || !textField(row, "kind", s.kind, true) ||
      !textField(row, "outcome", s.outcome, true) || !textField(row, "word", s.word, false) ||
      !textField(row, "prisoner", s.prisoner, false) || !textField(row, "list", s.list, false) ||
      !intField(row, "letters", s.letters) || !intField(row, "erasures", s.erasures) || !row.contains("seconds") ||
      !row["seconds"].is_number())
    return false;
  s.seconds = row["seconds"].get<double>();
  if (row.contains("tries") && !row["tries"].is_null()) {
    // Kept blank-separated, so a try is a non-empty text without blanks or control characters.
    if (!row["tries"].is_array()) return false;
    for (const json& t : row["tries"]) {
      if (!t.is_string()) return false;
      const std::string& typed = t.get_ref<const std::string&>();
      // Without the cast, the bytes of an accented letter would be negative where char is signed,
      // and would count as blanks.
      if (typed.empty() || typed.size() > 1000 || std::any_of(typed.begin(), typed.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
          })) {
        why = "a row's try is empty, too long or holds a blank";
        return false;
      }
      // The tries "kat" and "cat" become "kat cat"; the first one gets no blank before it.
      s.tries += (s.tries.empty() ? "" : " ") + typed;
    }
  }
  if (s.kind != "prisoner" && s.kind != "boss") {
    why = "a row's kind is neither prisoner nor boss";
    return false;
  }
  return true;
}

// A child's three pictures are few to guess: after a few wrong tries for one pupil, further tries
// for that pupil are refused for a while.
Throttle pictureThrottle(10, 1000, std::chrono::minutes(15));

// Listing the pupils and asking for a key work without a key, since a game has none yet; the paths
// after them need one.
Response api(Store& store, const Request& req, const std::string& path) {
  const bool get = req.method() == http::verb::get, post = req.method() == http::verb::post;
  if (path == "/api/pupils" && get) {
    json pupils = json::array();
    for (const Pupil& p : store.pupils()) pupils.push_back({{"name", p.name}, {"pictures", p.hasPictures}});
    return jsonReply(http::status::ok, {{"pupils", pupils}, {"pictures", passwordPictures}});
  }
  if (path == "/api/key" && post) {
    json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object() || !body.contains("pupil") || !body["pupil"].is_string())
      return problem(http::status::bad_request, "send {\"pupil\": NAME}");
    const std::string pupil = body["pupil"];
    std::vector<std::string> pictures;
    // Entries that are not texts are dropped, and a body without pictures leaves the list empty;
    // newKey decides whether that is enough.
    if (body.contains("pictures") && body["pictures"].is_array())
      for (const json& p : body["pictures"])
        if (p.is_string()) pictures.push_back(p);
    // Asked before the throttle, so that made-up names never count as failures in it.
    if (!store.hasPupil(pupil)) return problem(http::status::not_found, "no such pupil");
    // While a wait is running, newKey is not reached, so even the right pictures are refused until
    // it is over.
    if (const long long wait = pictureThrottle.wait(pupil)) {
      Response r = problem(http::status::too_many_requests, "too many wrong pictures; try again later");
      r.set(http::field::retry_after, std::to_string(wait));
      return r;
    }
    const std::string key = store.newKey(pupil, pictures);
    // An empty key is how newKey says that the pictures are wrong. Each such answer must be told
    // to the throttle, or guessing would have no limit.
    if (key.empty()) {
      pictureThrottle.failed(pupil);
      return problem(http::status::forbidden, "the pictures do not match");
    }
    pictureThrottle.succeeded(pupil);
    return jsonReply(http::status::ok, {{"key", key}, {"pupil", pupil}});
  }
  // An unknown path gets 404 before a key is asked for. A known path with the wrong method gets
  // through the key check and falls to the 405 at the end, while a POST to /api/pupils ends here
  // as 404.
  const bool known = path == "/api/me" || path == "/api/pack" || path == "/api/scenes";
  if (!known) return problem(http::status::not_found, "no such API");
  const std::string pupil = store.pupilOfKey(bearer(req));
  if (pupil.empty()) return problem(http::status::unauthorized, "a pupil's key is needed");
  if (path == "/api/me" && get)
    return jsonReply(http::status::ok, {{"pupil", pupil}, {"pack", store.packFor(pupil, nullptr)}});
  if (path == "/api/pack" && get) {
    std::string zip;
    // One call gives both the name and the bytes; /api/me passes nullptr because it needs only the
    // name.
    const std::string name = store.packFor(pupil, &zip);
    if (name.empty()) return problem(http::status::not_found, "no pack is assigned to this pupil");
    // The same pack again costs the desktop nothing: it keeps the one it has.
    const std::string etag = "\"" + tokenHash(zip).substr(0, 32) + "\"";
    // The header is compared as a whole with the quoted tag, so a list of tags does not match and
    // the pack is sent again.
    Response r = req[http::field::if_none_match] == etag ? reply(http::status::not_modified, "application/zip", "")
                                                         : reply(http::status::ok, "application/zip", std::move(zip));
    r.set(http::field::etag, etag);
    // Encoded because a header field cannot carry every character as it is, such as a line break.
    r.set("X-Pack-Name", percentEncoded(name));
    return r;
  }
  if (path == "/api/scenes" && post) {
    json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array())
      return problem(http::status::bad_request, "send {\"rows\": [...]}");
    // Checked before a row is read: 1000 rows pass, 1001 get a 413.
    if (body["rows"].size() > maxBatchRows)
      return problem(http::status::payload_too_large,
                     "more than " + std::to_string(maxBatchRows) + " rows in one batch");
    // The rows are gathered first and stored only when all have passed, so one bad row refuses the
    // batch and nothing of it is kept.
    std::vector<ClassScene> rows;
    std::string why;
    for (const json& row : body["rows"]) {
      // A row may leave out "player", but when it is there it must be the key's own pupil; null
      // counts as different.
      if (row.is_object() && row.contains("player") && row["player"] != pupil)
        return problem(http::status::forbidden, "this key adds rows for its own pupil only");
      ClassScene s;
      if (!sceneOf(row, pupil, s, why)) return problem(http::status::bad_request, why);
      rows.push_back(std::move(s));
    }
    // The two counts can differ, because a row sent twice is stored once.
    const int added = store.addScenes(rows);
    return jsonReply(http::status::ok, {{"received", rows.size()}, {"stored", added}});
  }
  return problem(http::status::method_not_allowed, "not with this method");
}

// --- the web game's files ---------------------------------------------------------------------

std::string typeOf(const std::string& path) {
  static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                           {".js", "text/javascript"},
                                                           {".wasm", "application/wasm"},
                                                           {".css", "text/css"},
                                                           {".json", "application/json"},
                                                           {".png", "image/png"},
                                                           {".ogg", "audio/ogg"},
                                                           {".svg", "image/svg+xml"},
                                                           {".data", "application/octet-stream"},
                                                           {".webmanifest", "application/manifest+json"}};
  // Only the last extension counts and its case matters: "a.data.js" is a script, while "a.PNG"
  // falls back to plain bytes.
  const auto t = types.find(fs::path(path).extension().string());
  return t == types.end() ? "application/octet-stream" : t->second;
}

Response siteFile(const AppConfig& config, const Request& req, const std::string& path) {
  if (config.site.empty()) {
    // Without a built web game only the start page answers, with a pointer for the teacher.
    if (path == "/")
      return reply(http::status::ok, "text/html; charset=utf-8",
                   "<!DOCTYPE html><title>SpellPondervat class</title><p>The class server. Teachers sign in at "
                   "<a href=\"/teacher\">/teacher</a>.</p>\n");
    return reply(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  }
  // "/" becomes "index.html" and "/words/" becomes "words/index.html".
  std::string rel = path == "/" ? "index.html" : path.substr(1);
  if (!rel.empty() && rel.back() == '/') rel += "index.html";
  for (const auto& part : fs::path(rel))
    if (part == ".." || part == ".") return reply(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  const fs::path file = fs::path(config.site) / rel;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return reply(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  // The site has a .gz beside each file that gzip makes smaller (tools/web): sent as it is to a
  // browser that takes gzip. Not the page, which is changed below.
  const bool gzip = rel != "index.html" &&
                    std::string(req[http::field::accept_encoding]).find("gzip") != std::string::npos &&
                    fs::is_regular_file(fs::path(file) += ".gz", ec);
  // fs::path(file) is a copy, so the += leaves file itself unchanged.
  std::ifstream in(gzip ? fs::path(file) += ".gz" : file, std::ios::binary);
  std::string body(std::istreambuf_iterator<char>(in), {});
  if (gzip) {
    // The type is that of the name asked for: "game.wasm" stays application/wasm though its bytes
    // come from "game.wasm.gz".
    Response r = reply(http::status::ok, typeOf(rel), std::move(body));
    r.set(http::field::content_encoding, "gzip");
    // Tells caches that this answer depends on Accept-Encoding, so they don't hand the packed
    // bytes to a client that did not ask for them.
    r.set(http::field::vary, "Accept-Encoding");
    return r;
  }
  // The page played in a class: its script asks who is playing and sends the rows here.
  if (rel == "index.html") {
    // Only the top page is changed; an index.html in a subfolder goes out as it is, and so does a
    // top page without the mark.
    const std::string mark = "<!-- class server -->";
    const size_t at = body.find(mark);
    if (at != std::string::npos) body.replace(at, mark.size(), "<script src=\"class.js\"></script>");
  }
  return reply(http::status::ok, typeOf(rel), std::move(body));
}

// Runs argv without a shell; true when it ends with status 0. Its output goes to standard error.
bool runTool(const std::vector<std::string>& argv, std::string& why) {
  // The pointers lead into argv's own strings, and execv needs the null at the end. The list is
  // built before fork because the child of a threaded process should do no more than simple system
  // calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    why = "cannot start " + argv[0];
    return false;
  }
  if (pid == 0) {
    dup2(2, 1);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffers copied from the
    // server, and 127 is read below as "could not be run".
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then simply taken up again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = argv[0] + (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? std::string(" could not be run")
                                                                   : std::string(" failed; see the server's log"));
  return false;
}

// Kept only as a whole zip: a pack the zip library cannot write is refused, not stored short.
bool storePack(Store& store, const std::string& name, const PackFiles& pack, std::string& why) {
  const std::string zip = writePack(pack);
  if (zip.empty()) {
    why = "the pack cannot be written as a zip";
    return false;
  }
  // The words go in beside the zip, so both must come from the same pack.
  store.putPack(name, zip, pack.words);
  return true;
}

}  // namespace

bool packFromZip(Store& store, const std::string& name, const std::string& zip, std::string& why) {
  why = badName(name, "the pack's name");
  if (!why.empty()) return false;
  PackFiles pack;
  // The zip is read into a PackFiles and written anew by storePack; the bytes that were sent are
  // not stored themselves.
  if (!readPack(zip, pack, why)) return false;
  return storePack(store, name, pack, why);
}

bool packFromWords(Store& store, const std::string& packTool, const std::string& name, const std::string& words,
                   std::string& why) {
  why = badName(name, "the pack's name");
  if (!why.empty()) return false;
  if (packTool.empty()) {
    why = "the pack tool spellpondervat-pack cannot be found beside this program";
    return false;
  }
  std::error_code ec;
  // The random part keeps packs being made at the same time in folders of their own.
  const fs::path tmp = fs::temp_directory_path() / ("spellpondervat-pack-" + randomToken(8));
  fs::create_directory(tmp, ec);
  // Clears the folder on each way out below, exceptions included; its own errors are ignored.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } remove{tmp};
  // The list's label on the title screen comes from the file's name.
  bool plain = name.size() <= 40;
  for (char c : name) plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_');
  // "Week 3" gives "Week 3.txt". A name over 40 bytes or with another character, such as a slash,
  // gives "words.txt"; the pack is still stored under its full name.
  const fs::path list = tmp / ((plain ? name : std::string("words")) + ".txt");
  // The unnamed stream closes at the end of this statement, so the list is fully written before
  // the tool starts.
  std::ofstream(list) << words;
  if (!runTool({packTool, list.string(), (tmp / "pack").string()}, why)) return false;
  PackFiles pack;
  if (!readPackFolder((tmp / "pack").string(), pack, why)) return false;
  return storePack(store, name, pack, why);
}

std::string scenesCsv(Store& store) {
  const auto field = csvCell;
  // The columns must stay in the order in which the rows are put together below.
  std::string csv = "pupil,game,scene,at,kind,word,prisoner,list,outcome,letters,erasures,seconds,tries\r\n";
  for (const ClassScene& s : store.scenes()) {
    char seconds[32];
    // Three decimals: 2.5 is written as 2.500.
    snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    csv += field(s.pupil) + "," + field(s.game) + "," + std::to_string(s.scene) + "," + field(s.at) + "," +
           field(s.kind) + "," + field(s.word) + "," + field(s.prisoner) + "," + field(s.list) + "," +
           field(s.outcome) + "," + std::to_string(s.letters) + "," + std::to_string(s.erasures) + "," + seconds + "," +
           field(s.tries) + "\r\n";
  }
  return csv;
}

unsigned long long bodyLimit(const std::string& target) {
  // One byte under: a body of exactly 100 MB is refused too.
  return target == "/teacher/packs/upload" ? (100ull << 20) - 1 : 4ull << 20;
}

Handler makeApp(const AppConfig& config) {
  // config is copied into the handler, so the caller's own may go away.
  return [config](const Request& req, const std::string& peer) -> Response {
    const std::string target(req.target());
    // The query is cut off before decoding, so a "%3F" in the path stays part of the path.
    const std::string path = percentDecoded(target.substr(0, target.find('?')));
    // One Store for each thread, made at its first request. It is made inside the try, so a
    // DbError while connecting is answered like one from a query.
    thread_local std::unique_ptr<Store> store;
    try {
      if (!store) store = std::make_unique<Store>(config.database);
      if (path.rfind("/api/", 0) == 0) return api(*store, req, path);
      if (path == "/teacher" || path.rfind("/teacher/", 0) == 0)
        return teacherPage(*store, config, req, path, clientOf(peer, std::string(req["X-Forwarded-For"])));
      if (req.method() != http::verb::get)
        return reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "Not with this method.\n");
      return siteFile(config, req, path);
    } catch (const DbError& e) {
      std::cerr << "spellpondervat-server: " << e.what() << std::endl;
      // A connection that failed is made again for the next request.
      if (e.transient) store.reset();
      // A passing failure gives 503, which carries Retry-After; a lasting one gives 500 and keeps
      // the connection. The client sees a general text, and the details go to the log only.
      return problem(e.transient ? http::status::service_unavailable : http::status::internal_server_error,
                     e.transient ? "the database is not available; try again later" : "the database failed");
    }
  };
}
