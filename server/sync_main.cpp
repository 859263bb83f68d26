// spellpondervat-sync: the desktop's side of a class. Before a game it fetches the pack the
// server assigns to the player into the user's cache (the last one fetched plays offline); after
// it, it sends the learning record's scene rows that the server has not confirmed. What was
// confirmed, the device's id and its keys live in a file of its own beside the cached packs, so
// the record is only read.
#include "classrows.h"
#include "client.h"
#include "db.h"
#include "packzip.h"
#include "record.h"
#include "store.h"

#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const usage =
    "usage: spellpondervat-sync fetch --class URL --player NAME [--key-file FILE]   (URL: http:// or https://)\n"
    "       spellpondervat-sync send --class URL --player NAME [--key-file FILE] [--record FILE]\n"
    "fetch prints the folder of the player's pack (the last one fetched when the server cannot be reached);\n"
    "send sends the record's scene rows the server has not confirmed yet. The key file holds the key the\n"
    "teacher handed out for the player (spellpondervat-server ... pupil key NAME); without one a key is asked for.\n";

// Rows sent in one request: the server takes up to 1000.
const size_t batchRows = 500;

// Status 0 means no reply, with the cause in r.error. A body that is not JSON parses to a
// discarded value instead of throwing, so the message ends at the status.
std::string errorOf(const Reply& r) {
  if (r.status == 0) return "the class server cannot be reached (" + r.error + ")";
  json j = json::parse(r.body, nullptr, false);
  const std::string said = j.is_object() && j.contains("error") && j["error"].is_string()
                               ? j["error"].get<std::string>()
                               : "";
  return "the class server answered " + std::to_string(r.status) + (said.empty() ? "" : ": " + said);
}

// The cache: $XDG_CACHE_HOME/spellpondervat/class, or ~/.cache/spellpondervat/class.
std::string cacheFolder(std::string& why) { return userPath("XDG_CACHE_HOME", ".cache", "class", why); }

// Owns sync.sqlite, in a folder that must already exist. Keys, etags and confirmed rows are stored
// per class URL and player, so several players and classes can share one device; they also share
// its id.
class State {
 public:
  explicit State(const std::string& folder) : db(Db::open(folder + "/sync.sqlite")) {
    db->script(
        "CREATE TABLE IF NOT EXISTS device (id TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS key (url TEXT, player TEXT, key TEXT NOT NULL, PRIMARY KEY (url, player));"
        "CREATE TABLE IF NOT EXISTS pack (url TEXT, player TEXT, etag TEXT NOT NULL, PRIMARY KEY (url, player));"
        "CREATE TABLE IF NOT EXISTS confirmed (url TEXT, player TEXT, game TEXT, scene INTEGER,"
        " PRIMARY KEY (url, player, game, scene));");
    Transaction t(*db);
    Rows r = db->query("SELECT id FROM device");
    if (r.empty()) {
      unsigned char raw[12];
      randombytes_buf(raw, sizeof raw);
      char id[25];
      sodium_bin2hex(id, sizeof id, raw, sizeof raw);
      db->run("INSERT INTO device (id) VALUES (?)", {std::string(id)});
      device = id;
    } else {
      device = r[0][0];
    }
    t.commit();
  }
  Db& operator*() { return *db; }
  std::string device;

 private:
  std::unique_ptr<Db> db;
};

// The key the teacher handed out, in keyFile (its first line); empty with why when there is none.
std::string keyFromFile(const std::string& keyFile, std::string& why) {
  std::ifstream in(keyFile);
  std::string key;
  if (!in || !std::getline(in, key)) {
    why = keyFile + ": cannot be read";
    return "";
  }
  // getline leaves the carriage return of a Windows line ending, so it is cut with the blanks. On
  // a line of blanks the search gives npos, npos + 1 wraps to 0 and the whole line goes.
  key.erase(key.find_last_not_of(" \t\r") + 1);
  key.erase(0, key.find_first_not_of(" \t"));
  if (key.empty()) why = keyFile + ": holds no key";
  return key;
}

// The player's key for this server: the key file's when one is given, else kept, or asked for and
// kept. Empty with why when refused.
std::string keyFor(State& state, const std::string& url, const std::string& player, const std::string& keyFile,
                   std::string& why) {
  if (!keyFile.empty()) return keyFromFile(keyFile, why);
  Rows r = (*state).query("SELECT key FROM key WHERE url = ? AND player = ?", {url, player});
  if (!r.empty()) return r[0][0];
  const Reply reply = request(url, boost::beast::http::verb::post, "/api/key", "", json({{"pupil", player}}).dump());
  json j = json::parse(reply.body, nullptr, false);
  if (reply.status != 200 || !j.is_object() || !j.contains("key") || !j["key"].is_string()) {
    why = errorOf(reply);
    return "";
  }
  const std::string key = j["key"];
  (*state).run("INSERT INTO key (url, player, key) VALUES (?, ?, ?)", {url, player, key});
  return key;
}

// Needed before asking again after a 401: keyFor returns a stored key without asking the server,
// so the refused one would come straight back.
void forgetKey(State& state, const std::string& url, const std::string& player) {
  (*state).run("DELETE FROM key WHERE url = ? AND player = ?", {url, player});
}

// Why a key from a file is refused: only the teacher can hand out another.
std::string refusedKey(const std::string& keyFile) {
  return "the class server does not take the key in " + keyFile + " (the teacher can hand out a new one)";
}

// Only the pack's folder goes to standard output and messages go to standard error, so a caller
// can read the path alone. Returns 0 when a folder was printed, even an older pack's, else 1.
int fetch(State& state, const std::string& folder, const std::string& url, const std::string& player,
          const std::string& keyFile) {
  // The newline keeps the two parts apart: without it, URL ab with player c and URL a with player
  // bc would share a folder.
  const std::string packDir = folder + "/packs/" + tokenHash(url + '\n' + player).substr(0, 32);
  auto offline = [&](const std::string& why) {
    if (fs::exists(packDir + "/words.json")) {
      std::cerr << "spellpondervat-sync: " << why << "; playing the pack fetched last time\n";
      std::cout << packDir << "\n";
      return 0;
    }
    std::cerr << "spellpondervat-sync: " << why << ", and no pack was fetched before\n";
    return 1;
  };
  std::string why;
  std::string key = keyFor(state, url, player, keyFile, why);
  if (key.empty()) return offline(why);
  Rows e = (*state).query("SELECT etag FROM pack WHERE url = ? AND player = ?", {url, player});
  // The etag is sent only while the pack's words.json is still on disk. With the folder deleted,
  // sending it could bring a 304 and no pack to play.
  const std::string etag = e.empty() || !fs::exists(packDir + "/words.json") ? "" : e[0][0];
  Reply r = request(url, boost::beast::http::verb::get, "/api/pack", key, "", etag);
  if (r.status == 401 && !keyFile.empty()) return offline(refusedKey(keyFile));
  if (r.status == 401) {
    // The key was withdrawn (the pupil erased and added again): one new key is asked for.
    forgetKey(state, url, player);
    key = keyFor(state, url, player, keyFile, why);
    if (key.empty()) return offline(why);
    r = request(url, boost::beast::http::verb::get, "/api/pack", key, "");
  }
  if (r.status == 304) {
    std::cout << packDir << "\n";
    return 0;
  }
  if (r.status != 200) return offline(errorOf(r));
  PackFiles pack;
  if (!readPack(r.body, pack, why)) return offline("the pack from the class server is refused: " + why);
  // The new pack is written beside the old one and takes its place in one rename.
  const std::string fresh = packDir + ".new", old = packDir + ".old";
  std::error_code ec;
  fs::create_directories(folder + "/packs", ec);
  // Leftovers of an interrupted run go first: old files could mix with the new pack, and a rename
  // onto a folder that is not empty fails.
  fs::remove_all(fresh, ec);
  fs::remove_all(old, ec);
  if (!extractPack(pack, fresh, why)) return offline(why);
  // On a first fetch there is no packDir, so this rename fails and sets ec. That is expected: the
  // next rename sets or clears ec anew, and only its result is tested.
  fs::rename(packDir, old, ec);
  fs::rename(fresh, packDir, ec);
  if (ec) return offline(packDir + ": " + ec.message());
  // The etag is stored only after the swap. Stored earlier, it would stay beside the old pack if
  // the swap failed, and a later 304 would keep that old pack in use.
  fs::remove_all(old, ec);
  (*state).run(
      "INSERT INTO pack (url, player, etag) VALUES (?, ?, ?) ON CONFLICT (url, player) DO UPDATE SET etag = excluded.etag",
      {url, player, r.etag});
  std::cout << packDir << "\n";
  return 0;
}

// Sends the record's rows that are not in the confirmed table, and returns 0 also when there are
// none. Each batch is marked only after its own 200 reply, so a run that stops midway leaves just
// the rest for the next.
int send(State& state, const std::string& url, const std::string& player, const std::string& keyFile,
         std::string recordPath) {
  std::string why;
  if (recordPath.empty()) recordPath = defaultRecordPath(why);
  if (recordPath.empty()) {
    std::cerr << "spellpondervat-sync: " << why << "\n";
    return 1;
  }
  if (!fs::exists(recordPath)) return 0;
  RecordReader reader;
  std::vector<SceneRow> rows;
  std::vector<GameRow> games;
  // The first call that fails ends the chain and leaves its reason in why. The test below looks
  // for the reader's own wording, so changing that message would turn an empty record into an
  // error.
  if (!reader.open(recordPath, why) || !reader.games(player, "", games, why) || !reader.scenes(player, "", rows, why)) {
    // A record with no games yet has nothing to send.
    if (why.find("holds no games yet") != std::string::npos) return 0;
    std::cerr << "spellpondervat-sync: " << why << "\n";
    return 1;
  }
  std::map<std::pair<std::string, long long>, bool> confirmed;
  for (Row& c : (*state).query("SELECT game, scene FROM confirmed WHERE url = ? AND player = ?", {url, player}))
    confirmed[{c[0], std::stoll(c[1])}] = true;
  json pending = json::array();
  for (json& row : classRows(state.device, games, rows))
    if (!confirmed.count({row["game"].get<std::string>(), row["scene"].get<long long>()}))
      pending.push_back(std::move(row));
  if (pending.empty()) return 0;
  // The key is looked up only now, so a run with nothing pending makes no request.
  std::string key = keyFor(state, url, player, keyFile, why);
  if (key.empty()) {
    std::cerr << "spellpondervat-sync: " << why << "; the rows are sent after the next game\n";
    return 1;
  }
  size_t sent = 0;
  // With 1200 rows pending, start is 0, 500 and 1000 and the batches hold 500, 500 and 200 rows.
  // If the second is refused, sent is 500 and the message counts 700 rows as kept.
  for (size_t start = 0; start < pending.size(); start += batchRows) {
    json batch = json::array();
    for (size_t i = start; i < std::min(pending.size(), start + batchRows); ++i) batch.push_back(pending[i]);
    Reply r = request(url, boost::beast::http::verb::post, "/api/scenes", key, json({{"rows", batch}}).dump());
    // Only a stored key is replaced here, and the new one serves the later batches too. When none
    // is given, r still holds the 401 and the branch below reports it.
    if (r.status == 401 && keyFile.empty()) {
      forgetKey(state, url, player);
      key = keyFor(state, url, player, keyFile, why);
      if (!key.empty())
        r = request(url, boost::beast::http::verb::post, "/api/scenes", key, json({{"rows", batch}}).dump());
    }
    if (r.status != 200) {
      std::cerr << "spellpondervat-sync: " << (r.status == 401 && !keyFile.empty() ? refusedKey(keyFile) : errorOf(r))
                << "; " << pending.size() - sent << " rows are kept and sent after the next game\n";
      return 1;
    }
    // If the reply is lost after the server stored the batch, nothing is marked here and the rows
    // go out again; by store.h the server leaves a row it already has as it was.
    Transaction t(*state);
    for (const json& row : batch)
      (*state).run("INSERT INTO confirmed (url, player, game, scene) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
                   {url, player, row["game"].get<std::string>(), row["scene"].get<long long>()});
    t.commit();
    sent += batch.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // sync.sqlite holds the keys as plain text, so files made from here on are open to their owner
  // alone.
  umask(077);
  if (argc < 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string what = argv[1];
  std::string url, player, record, keyFile;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc || (a != "--class" && a != "--player" && a != "--record" && a != "--key-file")) {
      std::cerr << usage;
      return 2;
    }
    (a == "--class" ? url : a == "--player" ? player : a == "--key-file" ? keyFile : record) = argv[++i];
  }
  if ((what != "fetch" && what != "send") || url.empty() || player.empty() || (what == "fetch" && !record.empty())) {
    std::cerr << usage;
    return 2;
  }
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    std::cerr << "spellpondervat-sync: the class URL must begin with http:// or https:// (" << url << ")\n";
    return 2;
  }
  while (url.size() > 8 && url.back() == '/') url.pop_back();
  // Must come before State, which may draw a new device id from libsodium. A repeated call gives
  // 1, so only a negative result is a failure.
  if (sodium_init() < 0) return 1;
  std::string why;
  const std::string folder = cacheFolder(why);
  if (folder.empty()) {
    std::cerr << "spellpondervat-sync: " << why << "\n";
    return 1;
  }
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    State state(folder);
    return what == "fetch" ? fetch(state, folder, url, player, keyFile) : send(state, url, player, keyFile, record);
  } catch (const DbError& e) {
    std::cerr << "spellpondervat-sync: " << folder << "/sync.sqlite: " << e.what() << "\n";
    return 1;
  }
}
