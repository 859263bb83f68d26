// One connection to the class's database: SQLite (a file) or PostgreSQL (through libpq).
// Statements are written once with ? placeholders and every value goes in as a parameter.
#ifndef SERVER_DB_H
#define SERVER_DB_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A parameter: text, integer, real, blob or NULL.
struct Value {
  enum Kind { null, text, integer, real, blob } kind = null;
  std::string s;
  long long i = 0;
  double d = 0;
  static Value Null() { return Value(); }
  static Value Blob(std::string b) {
    Value v;
    v.kind = blob;
    v.s = std::move(b);
    return v;
  }
  Value() = default;
  Value(std::string t) : kind(text), s(std::move(t)) {}
  Value(const char* t) : kind(text), s(t) {}
  Value(long long n) : kind(integer), i(n) {}
  Value(int n) : kind(integer), i(n) {}
  Value(double x) : kind(real), d(x) {}
};

// A result row: every column as text (blobs as their bytes); NULL reads as empty.
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// A failed statement. transient: the database is away or busy, and trying later may work.
struct DbError : std::runtime_error {
  bool transient;
  DbError(const std::string& what, bool passing) : std::runtime_error(what), transient(passing) {}
};

class Db {
 public:
  // Opens "postgresql://..." (or "postgres://...") with libpq, anything else as an SQLite file.
  // Throws DbError when it cannot.
  static std::unique_ptr<Db> open(const std::string& where);
  virtual ~Db() = default;

  virtual bool isPostgres() const = 0;
  // Runs one statement; its rows go to out when given. Throws DbError.
  virtual void run(const std::string& sql, const std::vector<Value>& params = {}, Rows* out = nullptr) = 0;
  Rows query(const std::string& sql, const std::vector<Value>& params = {}) {
    Rows r;
    run(sql, params, &r);
    return r;
  }
  // A write transaction; SQLite takes its write lock at once so two writers never deadlock.
  virtual void begin() = 0;
  virtual void commit() { run("COMMIT"); }
  virtual void rollback() noexcept;
  // Several statements without parameters (the schema).
  virtual void script(const std::string& sql) = 0;
};

// Rolls back on leaving the scope unless committed.
class Transaction {
 public:
  explicit Transaction(Db& d) : db(d) { db.begin(); }
  ~Transaction() {
    if (!done) db.rollback();
  }
  void commit() {
    db.commit();
    done = true;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Db& db;
  bool done = false;
};

#endif
