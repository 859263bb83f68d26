// Asks the speech recognizer whether each word's recording is heard as that word.
#ifndef LISTEN_H
#define LISTEN_H

#include "content.h"

#include <string>
#include <vector>

// The listener script (spellpondervat-listen), looked for only relative to the program's own place: where it is
// installed (libexec), or beside it (the build tree links it there); empty when there is neither.
std::string findListener(const std::string& self);

// Runs the listener in the working folder on the "sound" of every prisoner's word, its grammar being
// these words; its lines go to standard output, its messages to standard error. Returns its exit
// status: 0 every word heard as itself, 1 some not, 2 it cannot listen or was interrupted (it says why).
// Ctrl-C and SIGTERM are handed on to the listener and waited for, so it cleans up.
int listenToWords(const std::vector<Prisoner>& prisoners, const std::string& listener);

#endif
