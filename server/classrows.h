// The scene rows of a learning record as the class server takes them, written once for the
// desktop's sync tool and the browser page. Header-only: the browser build compiles it too.
#ifndef SPELLPONDERVAT_CLASSROWS_H
#define SPELLPONDERVAT_CLASSROWS_H

#include "record.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Each row with its id, made where it was played: the game's is this device, the game's row in
// the local record and its start (so a record made anew never reuses an id), the scene's is its
// place in its game from 1. A row sent twice is then stored once.
inline nlohmann::json classRows(const std::string& device, const std::vector<GameRow>& games,
                                const std::vector<SceneRow>& scenes) {
  std::map<long long, std::string> gameIds;
  for (const GameRow& g : games) gameIds[g.id] = device + "-" + std::to_string(g.id) + "-" + g.started;
  std::map<long long, long long> numbers;
  nlohmann::json rows = nlohmann::json::array();
  for (const SceneRow& s : scenes) {
    const auto known = gameIds.find(s.game);
    rows.push_back({{"game", known != gameIds.end() ? known->second : device + "-" + std::to_string(s.game)},
                    {"scene", ++numbers[s.game]},
                    {"at", s.at},
                    {"player", s.player},
                    {"kind", s.kind},
                    {"word", s.word},
                    {"prisoner", s.prisoner},
                    {"list", s.list},
                    {"outcome", s.outcome},
                    {"letters", s.letters},
                    {"erasures", s.erasures},
                    {"seconds", s.seconds},
                    {"tries", s.tries}});
  }
  return rows;
}

#endif
