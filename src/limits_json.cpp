// spellpondervat_limits_json FILE: writes contentlimits.h's values to FILE as JSON, for the Python
// tools; the build runs it into limits.json, so each value stays written in the header alone.
#include "contentlimits.h"

#include <cstdio>

// Opened by main before any helper runs; text, number and texts all write to it.
static FILE* out = NULL;

// The names hold no character that JSON escapes.
static void text(const char* key, const char* value, bool last = false) {
  // JSON allows no comma after an object's final member, so last leaves it off.
  fprintf(out, "  \"%s\": \"%s\"%s\n", key, value, last ? "" : ",");
}

// The long long parameter lets int, long and size_t values share one format. The comma is
// unconditional, so a number cannot be the object's last member.
static void number(const char* key, long long value) { fprintf(out, "  \"%s\": %lld,\n", key, value); }

// The length n is deduced from the array itself, so a list that grows in the header is still
// written whole.
template <size_t n>
static void texts(const char* key, const char* const (&values)[n]) {
  fprintf(out, "  \"%s\": [", key);
  for (size_t i = 0; i < n; ++i) fprintf(out, "%s\"%s\"", i ? ", " : "", values[i]);
  fprintf(out, "],\n");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: spellpondervat_limits_json FILE\n", stderr);
    return 2;
  }
  out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  fprintf(out, "{\n");
  number("windowWidth", windowWidth);
  number("windowHeight", windowHeight);
  number("wordsPerGame", wordsPerGame);
  number("bossRowLength", static_cast<long long>(bossRowLength));
  number("typingRowLength", static_cast<long long>(typingRowLength));
  number("longestLabel", static_cast<long long>(longestLabel));
  number("maxPictureWidth", maxPictureWidth);
  number("maxPictureHeight", maxPictureHeight);
  number("maxWordListLines", maxWordListLines);
  number("maxWordListLineBytes", static_cast<long long>(maxWordListLineBytes));
  number("maxContentBytes", static_cast<long long>(maxContentBytes));
  number("maxPackFiles", maxPackFiles);
  number("maxPackFileBytes", static_cast<long long>(maxPackFileBytes));
  number("maxPackBytes", static_cast<long long>(maxPackBytes));
  number("maxRecordingSeconds", maxRecordingSeconds);
  texts("pondervatPictures", pondervatPictures);
  texts("pointerPictures", pointerPictures);
  texts("storySounds", storySounds);
  text("contentFileName", contentFileName);
  text("wordListFolder", wordListFolder);
  text("titlePicture", titlePicture);
  text("hideoutPicture", hideoutPicture);
  // Must stay the last member written: it alone passes last, and a member added after it would
  // lack the comma between them.
  text("wrongSound", wrongSound, true);
  fprintf(out, "}\n");
  // Buffered text may reach the file only now, so a full disk can first show here; status 1 tells
  // the caller not to rely on the file.
  if (fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
