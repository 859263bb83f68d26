// For the page served by a class server (class.js): the learning record's scene rows of one
// child, as the server takes them, so that the page can send each scene as the game records it.
#include "classrows.h"
#include "record.h"

#include <emscripten.h>

#include <string>
#include <vector>

extern "C" {

// The rows of player in the record at path, each with its id for the server (device: this
// browser's id), as a JSON array; why the record cannot be read, after "!". A record without
// games yet has no rows.
EMSCRIPTEN_KEEPALIVE const char* spellpondervatClassRows(const char* path, const char* player, const char* device) {
  static std::string out;
  RecordReader reader;
  std::vector<GameRow> games;
  std::vector<SceneRow> scenes;
  std::string why;
  if (!reader.open(path, why) || !reader.games(player, "", games, why) || !reader.scenes(player, "", scenes, why)) {
    out = why.find("holds no games yet") != std::string::npos ? "[]" : "!" + why;
    return out.c_str();
  }
  out = classRows(device, games, scenes).dump();
  return out.c_str();
}

}  // extern "C"
