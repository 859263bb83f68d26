// Entry: build the game object in the working folder and play games until the player quits.
#include "spellpondervat.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  try {
    SpellPondervat game;
    for (;;) game.playGame();
  } catch (const std::exception& e) {
    fprintf(stderr, "spellpondervat: %s\n", e.what());
    endProgram(1);
  }
}
