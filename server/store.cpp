/*
 * Keeps the class's data in SQLite or PostgreSQL through one Db interface: pupils, packs, played
 * scenes, device keys, the teacher's password and sessions. The constructor starts libsodium,
 * opens the database and migrates it, so the other methods can count on the current tables. Chosen
 * secrets are stored as slow Argon2id hashes and random tokens as fast ones that can be looked up.
 * Changes that check before they write do both in one transaction. New scenes take one of two
 * ways: SQLite callers share commits through GroupCommit, PostgreSQL callers commit their own.
 */
#include "store.h"

#include <sodium.h>

#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>

// The page's choices and its check of what was posted both use this list. Keep the names free of
// spaces, which joined uses as the separator.
const std::vector<std::string> passwordPictures = {"apple", "ball", "cat",  "dog", "fish",
                                                   "hat",   "moon", "star", "tree"};

namespace {

// migrations[v] brings a class database of schema version v to v + 1. {blob} and {real} are the
// two types the engines spell differently.
const char* const migrations[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE pack (name TEXT PRIMARY KEY, words TEXT NOT NULL, zip {blob} NOT NULL, added TEXT NOT NULL);"
    "CREATE TABLE pupil (name TEXT PRIMARY KEY, pictures TEXT NOT NULL DEFAULT '',"
    " pack TEXT REFERENCES pack(name) ON DELETE SET NULL, added TEXT NOT NULL);"
    "CREATE TABLE device (key_hash TEXT PRIMARY KEY,"
    " pupil TEXT NOT NULL REFERENCES pupil(name) ON DELETE CASCADE, added TEXT NOT NULL);"
    "CREATE TABLE session (token_hash TEXT PRIMARY KEY, csrf TEXT NOT NULL, expires BIGINT NOT NULL);"
    "CREATE TABLE scene (pupil TEXT NOT NULL REFERENCES pupil(name) ON DELETE CASCADE,"
    " game TEXT NOT NULL, scene BIGINT NOT NULL, at TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('prisoner', 'boss')), word TEXT NOT NULL, prisoner TEXT NOT NULL,"
    " list TEXT NOT NULL, outcome TEXT NOT NULL, letters BIGINT NOT NULL, erasures BIGINT NOT NULL,"
    " seconds {real} NOT NULL, PRIMARY KEY (pupil, game, scene));"
    "CREATE INDEX scene_time ON scene(pupil, at, game, scene);",
    // The wrong full-length tries of a prisoner scene, blank-separated, as the record keeps them.
    "ALTER TABLE scene ADD COLUMN tries TEXT NOT NULL DEFAULT '';",
};
// Follows from the table, 2 with the entries above. A schema change goes in as a new entry at the
// end: a database already past an entry does not run it again, so editing one would leave old and
// new databases different.
const int schemaVersion = sizeof migrations / sizeof migrations[0];

const long long sessionSeconds = 8 * 3600;

// Continues after the inserted text, so a replacement that contains the searched text does not
// loop forever.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// This fixed-width UTC form sorts as text in time order. gmtime_r fills a local tm, so threads do
// not share a buffer.
std::string utcNow() {
  const time_t now = time(nullptr);
  tm t;
  gmtime_r(&now, &t);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &t);
  return b;
}

// The order counts: cat, dog, fish gives "cat dog fish ", another order another text. Hashing and
// checking both go through here, so a change would make the stored picture hashes fail.
std::string joined(const std::vector<std::string>& pictures) {
  std::string s;
  for (const std::string& p : pictures) s += p + " ";
  return s;
}

// Argon2id; the pictures' hash uses less memory, since thirty children may pick at once.
std::string slowHash(const std::string& secret, size_t memory) {
  // The result is text that holds the salt and the cost settings beside the hash, so nothing else
  // has to be stored for the check.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE, memory) != 0)
    throw DbError("out of memory hashing a password", true);
  return out;
}

// Takes salt and cost from the stored text, so hashes made with either memory size are checked the
// same way.
bool slowCheck(const std::string& hash, const std::string& secret) {
  return crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
}

}  // namespace

std::string randomToken(size_t n) {
  std::string raw(n, '\0');
  randombytes_buf(raw.data(), n);
  // sodium_bin2hex also writes a closing zero, hence one character more, which is removed again:
  // 16 bytes need 33 and give 32 digits.
  std::string hex(2 * n + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), n);
  hex.pop_back();
  return hex;
}

// A fast hash without salt will do because the tokens are long and random, and giving the same
// result each time lets a query find the row by it. 32 bytes make 64 digits and a closing zero.
std::string tokenHash(const std::string& token) {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// An empty answer means the name is fine. Bytes from 0x80 up pass, so UTF-8 names are allowed, but
// the limit counts bytes: an accented letter may take two. The empty case goes first because front
// and back need a character.
std::string badName(const std::string& name, const char* what) {
  if (name.empty()) return std::string(what) + " is empty";
  if (name.size() > 100) return std::string(what) + " is longer than 100 bytes";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return std::string(what) + " holds a control character";
  if (name.front() == ' ' || name.back() == ' ') return std::string(what) + " begins or ends with a space";
  return "";
}

Store::Store(const std::string& where) {
  // A second start returns 1, not an error, so just negative values fail.
  if (sodium_init() < 0) throw DbError("libsodium cannot start", false);
  conn = Db::open(where);
  migrate();
}

// All steps and the new version number share one transaction, so a failure part way does not leave
// a half-changed schema recorded as current.
void Store::migrate() {
  Transaction t(*conn);
  // Two servers starting on one PostgreSQL database: the second waits for the first's migration.
  if (conn->isPostgres()) conn->run("SELECT pg_advisory_xact_lock(1399878770)");
  conn->run("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
  Rows v = conn->query("SELECT version FROM schema_version");
  // A new database has no version row and counts as 0, so it runs through all the migrations.
  int version = v.empty() ? 0 : std::stoi(v[0][0]);
  if (version > schemaVersion)
    throw DbError("the database is of a newer schema (" + std::to_string(version) + ") than this server knows (" +
                      std::to_string(schemaVersion) + ")",
                  false);
  if (version == schemaVersion) return;
  for (; version < schemaVersion; ++version) {
    std::string sql = replaceAll(migrations[version], "{blob}", conn->isPostgres() ? "BYTEA" : "BLOB");
    conn->script(replaceAll(sql, "{real}", conn->isPostgres() ? "DOUBLE PRECISION" : "REAL"));
  }
  // Deleting first keeps the table at one row, the one read at the next start.
  conn->run("DELETE FROM schema_version");
  conn->run("INSERT INTO schema_version (version) VALUES (?)", {schemaVersion});
  t.commit();
}

std::string Store::meta(const std::string& key) {
  Rows r = conn->query("SELECT value FROM meta WHERE key = ?", {key});
  return r.empty() ? "" : r[0][0];
}

void Store::setMeta(const std::string& key, const std::string& value) {
  conn->run("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            {key, value});
}

// No pictures are stored as an empty string, which newKey reads as no password, so it must not be
// hashed. The memory is 8 << 20 bytes, 8 MiB.
bool Store::addPupil(const std::string& name, const std::vector<std::string>& pictures) {
  Transaction t(*conn);
  if (hasPupil(name)) return false;
  conn->run("INSERT INTO pupil (name, pictures, added) VALUES (?, ?, ?)",
            {name, pictures.empty() ? std::string() : slowHash(joined(pictures), 8u << 20), utcNow()});
  t.commit();
  return true;
}

bool Store::erasePupil(const std::string& name) {
  Transaction t(*conn);
  if (!hasPupil(name)) return false;
  // The rows that refer to the pupil go first, so the erasure does not depend on the engine
  // cascading it.
  conn->run("DELETE FROM scene WHERE pupil = ?", {name});
  conn->run("DELETE FROM device WHERE pupil = ?", {name});
  conn->run("DELETE FROM pupil WHERE name = ?", {name});
  t.commit();
  return true;
}

bool Store::hasPupil(const std::string& name) {
  return !conn->query("SELECT 1 FROM pupil WHERE name = ?", {name}).empty();
}

std::vector<Pupil> Store::pupils() {
  std::vector<Pupil> r;
  for (Row& row : conn->query("SELECT name, pictures, pack FROM pupil ORDER BY name"))
    r.push_back({row[0], !row[1].empty(), row[2]});
  return r;
}

// A pack of the same name is updated in place. Deleting and inserting it instead would set off ON
// DELETE SET NULL and take the pack from the pupils it is assigned to.
void Store::putPack(const std::string& name, const std::string& zip, const std::vector<std::string>& words) {
  conn->run(
      "INSERT INTO pack (name, words, zip, added) VALUES (?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET"
      " words = excluded.words, zip = excluded.zip, added = excluded.added",
      {name, nlohmann::json(words).dump(), Value::Blob(zip), utcNow()});
}

std::vector<PackInfo> Store::packs() {
  std::vector<PackInfo> r;
  // Asks the database for the length so that listing the packs does not load their zips.
  for (Row& row : conn->query("SELECT name, words, length(zip) FROM pack ORDER BY name"))
    r.push_back({row[0], nlohmann::json::parse(row[1]).get<std::vector<std::string>>(), std::stoll(row[2])});
  return r;
}

bool Store::assign(const std::string& pack, const std::string& pupil) {
  Transaction t(*conn);
  if (!pack.empty() && conn->query("SELECT 1 FROM pack WHERE name = ?", {pack}).empty()) return false;
  if (pupil.empty()) {
    setMeta("class_pack", pack);
  } else {
    if (!hasPupil(pupil)) return false;
    // No pack has to be NULL: the column refers to pack(name), and an empty string would count as
    // a name to be found there.
    conn->run("UPDATE pupil SET pack = ? WHERE name = ?", {pack.empty() ? Value::Null() : Value(pack), pupil});
  }
  t.commit();
  return true;
}

std::string Store::classPack() { return meta("class_pack"); }

// The pupil's own pack goes before the class's; an unknown pupil gets the class's too. With a null
// zip just the name is looked up.
std::string Store::packFor(const std::string& pupil, std::string* zip) {
  Rows r = conn->query("SELECT pack FROM pupil WHERE name = ?", {pupil});
  std::string name = r.empty() || r[0][0].empty() ? classPack() : r[0][0];
  if (name.empty()) return "";
  if (zip) {
    Rows z = conn->query("SELECT zip FROM pack WHERE name = ?", {name});
    // The class's pack is a plain text in meta with no reference behind it, so the pack it names
    // may not be there.
    if (z.empty()) return "";
    *zip = std::move(z[0][0]);
  }
  return name;
}

// An empty answer means an unknown pupil or wrong pictures. A pupil without a picture password
// gets a key whatever pictures are given.
std::string Store::newKey(const std::string& pupil, const std::vector<std::string>& pictures) {
  Rows r = conn->query("SELECT pictures FROM pupil WHERE name = ?", {pupil});
  if (r.empty()) return "";
  if (!r[0][0].empty() && !slowCheck(r[0][0], joined(pictures))) return "";
  return deviceKey(pupil);
}

// The key itself is returned this once and only its hash is stored, so a lost key is replaced by a
// new one. A pupil may have several.
std::string Store::deviceKey(const std::string& pupil) {
  const std::string key = randomToken();
  conn->run("INSERT INTO device (key_hash, pupil, added) VALUES (?, ?, ?)", {tokenHash(key), pupil, utcNow()});
  return key;
}

std::string Store::pupilOfKey(const std::string& key) {
  if (key.empty()) return "";
  Rows r = conn->query("SELECT pupil FROM device WHERE key_hash = ?", {tokenHash(key)});
  return r.empty() ? "" : r[0][0];
}

namespace {

// Inserts the rows inside the open transaction; how many were new.
int insertScenes(Db& db, const std::vector<ClassScene>& rows) {
  // RETURNING gives a row just for a scene that was inserted, so the result sizes add up to the
  // new ones: sending 10 scenes of which 7 are stored counts 3. A client may therefore send a
  // batch again.
  const std::string sql =
      "INSERT INTO scene (pupil, game, scene, at, kind, word, prisoner, list, outcome, letters, erasures, seconds,"
      " tries) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (pupil, game, scene) DO NOTHING RETURNING 1";
  int added = 0;
  for (const ClassScene& s : rows)
    added += static_cast<int>(db.query(sql, {s.pupil, s.game, s.scene, s.at, s.kind, s.word, s.prisoner, s.list,
                                             s.outcome, s.letters, s.erasures, s.seconds, s.tries})
                                  .size());
  return added;
}

// SQLite writes one transaction at a time and each commit waits for the disk, so the batches that
// arrive while one is written go together in the next transaction, each in a savepoint of its
// own (stored whole or not at all). The thread that finds no one writing writes for all.
class GroupCommit {
 public:
  int add(Db& db, const std::vector<ClassScene>& rows) {
    Job job;
    job.rows = &rows;
    std::unique_lock<std::mutex> lock(m);
    queue.push_back(&job);
    // Say A is writing when B and C queue up. When A is done both wake: the first to get the lock
    // takes both jobs and writes, and the other waits until its own job is done. The jobs live on
    // their callers' stacks, which is why no caller leaves before that.
    while (!job.done) {
      if (writing) {
        changed.wait(lock);
        continue;
      }
      writing = true;
      std::vector<Job*> jobs;
      // Takes the whole queue, its own job included, and then lets go of the lock so that others
      // can queue during the write.
      jobs.swap(queue);
      lock.unlock();
      write(db, jobs);
      lock.lock();
      writing = false;
      // Set under the lock, after the commit. Once the lock is free, a waiting caller may return
      // and its job is gone, so jobs must not be touched later.
      for (Job* j : jobs) j->done = true;
      changed.notify_all();
    }
    if (job.error) std::rethrow_exception(job.error);
    return job.added;
  }

 private:
  struct Job {
    const std::vector<ClassScene>* rows = nullptr;
    int added = 0;
    std::exception_ptr error;
    bool done = false;
  };
  std::mutex m;
  std::condition_variable changed;
  std::vector<Job*> queue;
  bool writing = false;

  static void write(Db& db, std::vector<Job*>& jobs) {
    try {
      Transaction t(db);
      for (Job* j : jobs) {
        try {
          db.run("SAVEPOINT batch");
          j->added = insertScenes(db, *j->rows);
          db.run("RELEASE batch");
        } catch (const DbError&) {
          // Undoes this batch alone and keeps the ones before it. Rolling back leaves the
          // savepoint in place, so it is released as well before the next batch uses the name.
          j->error = std::current_exception();
          db.run("ROLLBACK TO batch");
          db.run("RELEASE batch");
        }
      }
      t.commit();
    } catch (const DbError&) {
      // Nothing was committed: every batch not refused already fails with this.
      for (Job* j : jobs)
        if (!j->error) j->error = std::current_exception();
    }
  }
};

}  // namespace

int Store::addScenes(const std::vector<ClassScene>& rows) {
  if (!conn->isPostgres()) {
    // One queue for the process. Whoever writes uses its own connection for the others' rows, so
    // all callers must mean the same database.
    static GroupCommit group;
    return group.add(*conn, rows);
  }
  // PostgreSQL groups concurrent commits by itself.
  Transaction t(*conn);
  const int added = insertScenes(*conn, rows);
  t.commit();
  return added;
}

// The two queries begin with the same seven columns, so those are read alike; new columns go at
// the end. A brief scene keeps the defaults in the other fields.
std::vector<ClassScene> Store::scenes(bool brief) {
  std::vector<ClassScene> r;
  const char* sql =
      brief ? "SELECT pupil, game, scene, at, kind, word, outcome FROM scene ORDER BY pupil, at, game, scene"
            : "SELECT pupil, game, scene, at, kind, word, outcome, prisoner, list, letters, erasures,"
              " seconds, tries FROM scene ORDER BY pupil, at, game, scene";
  Rows rows = conn->query(sql);
  r.reserve(rows.size());
  for (Row& row : rows) {
    ClassScene s;
    s.pupil = std::move(row[0]);
    s.game = std::move(row[1]);
    s.scene = std::stoll(row[2]);
    s.at = std::move(row[3]);
    s.kind = std::move(row[4]);
    s.word = std::move(row[5]);
    s.outcome = std::move(row[6]);
    if (!brief) {
      s.prisoner = std::move(row[7]);
      s.list = std::move(row[8]);
      s.letters = std::stoll(row[9]);
      s.erasures = std::stoll(row[10]);
      s.seconds = std::stod(row[11]);
      s.tries = std::move(row[12]);
    }
    r.push_back(std::move(s));
  }
  return r;
}

bool Store::hasPassword() { return !meta("teacher_password").empty(); }

// Sessions already open are left as they are.
void Store::setPassword(const std::string& password) {
  setMeta("teacher_password", slowHash(password, crypto_pwhash_MEMLIMIT_INTERACTIVE));
}

bool Store::checkPassword(const std::string& password) {
  const std::string h = meta("teacher_password");
  // With no password set the answer is no, whatever was typed.
  return !h.empty() && slowCheck(h, password);
}

// Old sessions are cleared out here, at each sign-in. The end is fixed at 8 hours from now, and
// using the session does not move it.
std::string Store::newSession(std::string& csrf) {
  const std::string token = randomToken();
  csrf = randomToken(16);
  const long long now = time(nullptr);
  conn->run("DELETE FROM session WHERE expires < ?", {now});
  conn->run("INSERT INTO session (token_hash, csrf, expires) VALUES (?, ?, ?)",
            {tokenHash(token), csrf, now + sessionSeconds});
  return token;
}

// The CSRF token is stored readable, unlike the session token, because the forms have to repeat
// it.
std::string Store::sessionCsrf(const std::string& token) {
  if (token.empty()) return "";
  Rows r = conn->query("SELECT csrf FROM session WHERE token_hash = ? AND expires >= ?",
                       {tokenHash(token), static_cast<long long>(time(nullptr))});
  return r.empty() ? "" : r[0][0];
}

void Store::endSession(const std::string& token) {
  conn->run("DELETE FROM session WHERE token_hash = ?", {tokenHash(token)});
}
