// Entry: build the game object in the working folder and play games until the player quits.
// Started with no options it records nothing; the launcher passes --player (and --record) to
// keep the player's learning record. --fullscreen starts in fullscreen (F11 works anyway).
#include "desktop.h"
#include "spellpondervat.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

static int usage() {
  fputs("usage: spellpondervat [--fullscreen] [--player NAME [--record FILE]]\n", stderr);
  return 2;
}

int main(int argc, char** argv) {
  std::string player, recordFile;
  bool recordGiven = false, fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (strcmp(argv[i], "--fullscreen") == 0) {
      fullscreen = true;
    } else if (strcmp(argv[i], "--player") == 0 && hasValue) {
      player = argv[++i];
      if (player.empty()) return usage();
    } else if (strcmp(argv[i], "--record") == 0 && hasValue) {
      recordFile = argv[++i];
      recordGiven = true;
      if (recordFile.empty()) return usage();
    } else {
      return usage();
    }
  }
  if (recordGiven && player.empty()) return usage();
  try {
    SpellPondervat game(fullscreen);
    if (!player.empty()) game.record.openWhenNeeded(recordFile, player);
    for (;;) game.playGame();
  } catch (const std::exception& e) {
    fprintf(stderr, "spellpondervat: %s\n", e.what());
    endProgram(1);
  }
}
