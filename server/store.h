// The class as the server keeps it: pupils, packs, assignments, the scene rows the games send,
// the devices' keys and the teacher's sign-in. The schema is defined once, in store.cpp, for
// SQLite and PostgreSQL alike.
#ifndef SERVER_STORE_H
#define SERVER_STORE_H

#include "db.h"

#include <string>
#include <vector>

// One scene as a game sends it: the record's scene fields and the id made where it was played.
struct ClassScene {
  std::string pupil;
  std::string game;     // the game's id, unique to the device that played it
  long long scene = 0;  // the scene's number within that game
  std::string at, kind, word, prisoner, list, outcome;
  long long letters = 0, erasures = 0;
  double seconds = 0;
  std::string tries;  // the wrong full-length tries in order, blank-separated, as in the record
};

struct Pupil {
  std::string name;
  bool hasPictures = false;
  std::string pack;  // assigned to this pupil alone; empty: the class's
};

struct PackInfo {
  std::string name;
  std::vector<std::string> words;
  long long bytes = 0;
};

// Limits on what the class's names may be: written once for the pages, the API and the commands.
// Empty when name is fine, else why not.
std::string badName(const std::string& name, const char* what);

// The pictures of the three-picture password, in the order the pages show them.
extern const std::vector<std::string> passwordPictures;

class Store {
 public:
  // Opens the database and brings its schema up to date. Throws DbError.
  explicit Store(const std::string& where);
  Db& db() { return *conn; }

  // False when the name is taken. pictures: empty, or three of passwordPictures.
  bool addPupil(const std::string& name, const std::vector<std::string>& pictures);
  // Removes the pupil, their rows and their devices' keys; false when there was no such pupil.
  bool erasePupil(const std::string& name);
  std::vector<Pupil> pupils();
  bool hasPupil(const std::string& name);

  // Adds or replaces a pack (a zip with words.json at its root, already checked).
  void putPack(const std::string& name, const std::string& zip, const std::vector<std::string>& words);
  std::vector<PackInfo> packs();
  // Assigns pack to pupil, or to the class when pupil is empty; an empty pack takes it back.
  // False when the pack or pupil does not exist.
  bool assign(const std::string& pack, const std::string& pupil);
  std::string classPack();
  // The pack the pupil plays (theirs, else the class's): its name, and its zip when zip is given.
  std::string packFor(const std::string& pupil, std::string* zip);

  // A new key for a device of pupil (kept hashed), or empty when pictures do not match.
  std::string newKey(const std::string& pupil, const std::vector<std::string>& pictures);
  // A new key for pupil, pictures or not: the one the teacher hands out for a desktop.
  std::string deviceKey(const std::string& pupil);
  // The pupil a key belongs to; empty when none.
  std::string pupilOfKey(const std::string& key);

  // Stores the rows in one transaction; a row already stored (same pupil, game and scene) is
  // left as it was. Returns how many were new.
  int addScenes(const std::vector<ClassScene>& rows);
  // Every row, by pupil, then time; with only the grid's fields when brief.
  std::vector<ClassScene> scenes(bool brief = false);

  // The teacher's password, hashed with Argon2.
  bool hasPassword();
  void setPassword(const std::string& password);
  bool checkPassword(const std::string& password);
  // Sessions: a new one gives its token and CSRF token; a token gives its CSRF token or empty.
  std::string newSession(std::string& csrf);
  std::string sessionCsrf(const std::string& token);
  void endSession(const std::string& token);

 private:
  std::unique_ptr<Db> conn;
  void migrate();
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
};

// A random token of n bytes as hex, and the hash of one as kept in the database.
std::string randomToken(size_t n = 32);
std::string tokenHash(const std::string& token);

#endif
