// Finds what would go wrong, silently, when the game plays a content folder.
#ifndef CHECKER_H
#define CHECKER_H

#include <ostream>
#include <string>

// Checks the content in the working folder: writes one line per problem to out, or a one-line
// summary when there is none; returns the number of problems. Needs SDL's audio subsystem and
// the mixer open (to decode sounds).
int checkContentFolder(std::ostream& out);

#endif
