// Bounds on the content that no real content reaches; beyond them a file is refused, so that a
// hostile or broken file cannot make the game wait, or hold memory, without end. The game and
// the checker read them from here alone.
#ifndef CONTENTLIMITS_H
#define CONTENTLIMITS_H

#include <cstddef>

// A picture may be at most four times the 550 by 700 window each way (37 MB decoded).
const long maxPictureWidth = 4 * 550;
const long maxPictureHeight = 4 * 700;

// A word-list file: lines, and bytes in one line without its ending; a file beyond either is no
// word list (a pack's lists have tens of words, a class's a few hundred).
const int maxWordListLines = 5000;
const size_t maxWordListLineBytes = 256;

// The content file: far beyond any pack (a thousand prisoners take under 1 MB).
const size_t maxContentBytes = 64u << 20;

// A recording longer than this is no word, thanks or story; the checker reports it.
const int maxRecordingSeconds = 60;

#endif
