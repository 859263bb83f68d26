/*
 * Runs SQL on SQLite or PostgreSQL behind one interface, with "?" for parameters and cells given
 * back as byte strings. Db::open picks the kind from the text it is given. Failures are thrown as
 * DbError, whose flag says whether the same work may succeed later. On SQLite, begin also takes a
 * lock shared by the whole process, which commit or rollback gives back, so each begin must be
 * followed by one of them.
 */
#include "db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <mutex>

void Db::rollback() noexcept {
  try {
    run("ROLLBACK");
  } catch (const DbError&) {
    // A lost connection has rolled back by itself.
  }
}

namespace {

class Sqlite : public Db {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite mostly gives a handle even when opening fails. The message lives in it, so it is
      // copied before the close.
      std::string why = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw DbError(path + ": " + why, false);
    }
    // Set before the script, so that switching the journal mode can already wait up to 10 seconds
    // for another process.
    sqlite3_busy_timeout(db, 10000);
    // SQLite leaves foreign keys unchecked unless each connection asks for it.
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }
  ~Sqlite() override { sqlite3_close(db); }
  bool isPostgres() const override { return false; }

  void run(const std::string& sql, const std::vector<Value>& params, Rows* out) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) fail();
    // Finalizes the statement on each way out, also when fail throws. A failed prepare leaves st
    // null, so there is nothing to free before this.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(st, sqlite3_finalize);
    for (size_t k = 0; k < params.size(); ++k) {
      const Value& v = params[k];
      // SQLite counts parameters from 1.
      const int i = static_cast<int>(k + 1);
      switch (v.kind) {
        case Value::null: sqlite3_bind_null(st, i); break;
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the value need not outlive the call.
        case Value::text: sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        case Value::integer: sqlite3_bind_int64(st, i, v.i); break;
        case Value::real: sqlite3_bind_double(st, i, v.d); break;
        case Value::blob: sqlite3_bind_blob(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
      }
    }
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail();
      // The rows are stepped through even when nobody wants them, since a statement has done its
      // work only at SQLITE_DONE.
      if (!out) continue;
      Row row(static_cast<size_t>(sqlite3_column_count(st)));
      for (size_t c = 0; c < row.size(); ++c) {
        const int i = static_cast<int>(c);
        // The type is asked first because reading a cell as text may convert it, and the byte
        // count is asked after the read for the same reason.
        const void* p = sqlite3_column_type(st, i) == SQLITE_BLOB
                            ? sqlite3_column_blob(st, i)
                            : static_cast<const void*>(sqlite3_column_text(st, i));
        // NULL gives a null pointer and leaves the cell empty, so a caller cannot tell it from an
        // empty text.
        if (p) row[c].assign(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, i)));
      }
      out->push_back(std::move(row));
    }
  }
  // The server's threads take turns at the write lock here, in order, rather than in SQLite's
  // busy handler, whose sleeps grow to 100 ms and made one request in a hundred wait a second.
  void begin() override {
    // Held in a local first: if BEGIN throws, the lock is freed on the way out. A second begin
    // before commit or rollback would wait for itself.
    std::unique_lock<std::mutex> turn(writers());
    run("BEGIN IMMEDIATE", {}, nullptr);
    writing = std::move(turn);
  }
  void commit() override {
    // If COMMIT throws, the lock stays held until the caller rolls back.
    run("COMMIT", {}, nullptr);
    if (writing.owns_lock()) writing.unlock();
  }
  void rollback() noexcept override {
    Db::rollback();
    // Freed even if ROLLBACK failed, or the other writers would wait for good. The test is needed
    // because unlocking a lock that is not held throws.
    if (writing.owns_lock()) writing.unlock();
  }
  // Runs all the statements in the text, while run prepares only the first.
  void script(const std::string& sql) override {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }

 private:
  sqlite3* db = nullptr;
  std::unique_lock<std::mutex> writing;
  // One mutex for all connections of the process, whichever file they opened.
  static std::mutex& writers() {
    static std::mutex m;
    return m;
  }
  [[noreturn]] void fail() {
    // The low byte is the primary code: the extended code 517, a kind of busy, becomes 5,
    // SQLITE_BUSY.
    const int rc = sqlite3_errcode(db) & 0xff;
    throw DbError(sqlite3_errmsg(db),
                  rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_IOERR || rc == SQLITE_FULL);
  }
};

class Postgres : public Db {
 public:
  explicit Postgres(const std::string& url) : conn(PQconnectdb(url.c_str())) {
    if (PQstatus(conn) != CONNECTION_OK) {
      // libpq gives a connection object even for a failed connect. It must be finished here, as
      // the destructor does not run when the constructor throws.
      std::string why = PQerrorMessage(conn);
      PQfinish(conn);
      throw DbError("PostgreSQL: " + trim(why), true);
    }
    // Drops the server's notices, which libpq would print to standard error.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
  }
  ~Postgres() override { PQfinish(conn); }
  bool isPostgres() const override { return true; }

  void run(const std::string& sql, const std::vector<Value>& params, Rows* out) override {
    // A connection lost while idle (the database restarted) is made again before the statement.
    if (PQstatus(conn) != CONNECTION_OK) {
      PQreset(conn);
      if (PQstatus(conn) != CONNECTION_OK) throw DbError("PostgreSQL: " + trim(PQerrorMessage(conn)), true);
    }
    // A connection that died while idle is seen only when used: made again and the statement tried
    // once more, unless a transaction was open on it (that one is lost either way).
    const bool idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
    try {
      runOnce(sql, params, out);
    } catch (const DbError& e) {
      // An error on a live connection is the statement's own and goes to the caller. The failed
      // try has added nothing to out, as runOnce adds rows only after a good result.
      if (!idle || PQstatus(conn) == CONNECTION_OK) throw;
      PQreset(conn);
      if (PQstatus(conn) != CONNECTION_OK) throw;
      runOnce(sql, params, out);
    }
  }

  void runOnce(const std::string& sql, const std::vector<Value>& params, Rows* out) {
    const std::string text = numbered(sql);
    // Sized once at the start, so that the pointers kept in values stay good until the statement
    // is sent.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (size_t k = 0; k < params.size(); ++k) {
      const Value& v = params[k];
      switch (v.kind) {
        // Goes on to the next parameter; a null pointer is how libpq takes NULL.
        case Value::null: values[k] = nullptr; continue;
        case Value::text:
        case Value::blob: texts[k] = v.s; break;
        case Value::integer: texts[k] = std::to_string(v.i); break;
        case Value::real: {
          char b[40];
          // 17 digits bring a double back exactly: 0.1 goes out as 0.10000000000000001.
          snprintf(b, sizeof b, "%.17g", v.d);
          texts[k] = b;
          break;
        }
      }
      values[k] = texts[k].data();
      lengths[k] = static_cast<int>(texts[k].size());
      // Blobs go as raw bytes (1), the rest as text (0), whose type the server works out from the
      // statement.
      formats[k] = v.kind == Value::blob ? 1 : 0;
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> res(PQexecParams(conn, text.c_str(), static_cast<int>(params.size()),
                                                                    nullptr, values.data(), lengths.data(),
                                                                    formats.data(), 0),
                                                       PQclear);
    const ExecStatusType st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      // Null when the error did not come from the server, as with a lost connection; the empty
      // code then counts as passing.
      const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      // Connection classes (08), shutting down (57P), too many connections (53300), serialization
      // and deadlock (40): the same statement may succeed later.
      const bool passing = PQstatus(conn) != CONNECTION_OK || code.empty() || code.compare(0, 2, "08") == 0 ||
                           code.compare(0, 3, "57P") == 0 || code == "53300" || code.compare(0, 2, "40") == 0;
      throw DbError("PostgreSQL: " + trim(PQresultErrorMessage(res.get())), passing);
    }
    if (!out) return;
    const int rows = PQntuples(res.get()), cols = PQnfields(res.get());
    for (int r = 0; r < rows; ++r) {
      Row row(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        // NULL comes as an empty text, the same as in Sqlite::run.
        const char* v = PQgetvalue(res.get(), r, c);
        // bytea comes as hex text: turned back into its bytes.
        if (PQftype(res.get(), c) == byteaOid && !PQgetisnull(res.get(), r, c)) {
          size_t n = 0;
          unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
          if (b) row[static_cast<size_t>(c)].assign(reinterpret_cast<char*>(b), n);
          // The bytes were allocated by libpq and must be freed by it; null is allowed.
          PQfreemem(b);
        } else {
          row[static_cast<size_t>(c)].assign(v, static_cast<size_t>(PQgetlength(res.get(), r, c)));
        }
      }
      out->push_back(std::move(row));
    }
  }
  // Takes no lock of its own: PostgreSQL lets several connections write at once.
  void begin() override { run("BEGIN", {}, nullptr); }
  void script(const std::string& sql) override {
    // PQexec takes several statements in one text, which PQexecParams does not.
    std::unique_ptr<PGresult, void (*)(PGresult*)> res(PQexec(conn, sql.c_str()), PQclear);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK && PQresultStatus(res.get()) != PGRES_TUPLES_OK)
      throw DbError("PostgreSQL: " + trim(PQresultErrorMessage(res.get())), PQstatus(conn) != CONNECTION_OK);
  }

 private:
  static const unsigned byteaOid = 17;
  PGconn* conn;
  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  // ? -> $1, $2, ...: our statements have no ? inside their quoted texts.
  static std::string numbered(const std::string& sql) {
    // "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    std::string r;
    int n = 0;
    for (char c : sql) {
      if (c == '?') r += "$" + std::to_string(++n);
      else r += c;
    }
    return r;
  }
};

}  // namespace

std::unique_ptr<Db> Db::open(const std::string& where) {
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
    return std::make_unique<Postgres>(where);
  // Whatever is not a PostgreSQL URL is taken as a file path, and the file is made if it is not
  // there.
  return std::make_unique<Sqlite>(where);
}
