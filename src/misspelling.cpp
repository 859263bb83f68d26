/*
 * Names the kind of mistake in a misspelled attempt. classify aligns word and attempt by the
 * fewest changes, has kindOf name each change, and reports a specific kind only when all changes
 * share it; otherwise the caller's soundsAlike decides between kindSound and kindOther.
 * Phonemes::alike gives such a sound comparison by running espeak-ng on each word and keeping the
 * answers in known.
 */
#include "misspelling.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

const char* const kindVowel = "a vowel for another";
const char* const kindReversal = "b/d/p/q reversal";
const char* const kindMadeSingle = "double letter made single";
const char* const kindDoubled = "single letter doubled";
const char* const kindSilentE = "final silent e left out";
const char* const kindOrder = "two letters in the wrong order";
const char* const kindSound = "sounds right, spelled another way";
const char* const kindOther = "other";

namespace {

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool isMirror(char c) { return c == 'b' || c == 'd' || c == 'p' || c == 'q'; }

// One change of the alignment: a letter of the word substituted, left out, added, or two
// neighbours swapped; i is its place in the word, j in the attempt.
struct Change {
  enum Type { substituted, leftOut, added, swapped } type;
  size_t i, j;
};

// The fewest changes that turn word into attempt (substitutions, letters left out or added, and
// neighbours swapped, each counted one), read back from the end.
std::vector<Change> align(const std::string& w, const std::string& a) {
  const size_t n = w.size(), m = a.size();
  // d[i][j] is the fewest changes that turn the first i letters of w into the first j of a; the
  // extra row and column stand for empty beginnings.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (w[i - 1] != a[j - 1])});
      // A swap counts one where two substitutions would count two. Two equal letters are excluded,
      // since swapping them changes nothing.
      if (i > 1 && j > 1 && w[i - 1] == a[j - 2] && w[i - 2] == a[j - 1] && w[i - 1] != w[i - 2])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  std::vector<Change> changes;
  // Several alignments can be equally short; the order of these branches picks one. For "hopping"
  // written "hoping" the second p is matched first, so the first p (i = 2) is the one left out.
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && w[i - 1] == a[j - 1] && d[i][j] == d[i - 1][j - 1]) {
      --i, --j;
    } else if (i > 1 && j > 1 && w[i - 1] == a[j - 2] && w[i - 2] == a[j - 1] && w[i - 1] != w[i - 2] &&
               d[i][j] == d[i - 2][j - 2] + 1) {
      changes.push_back({Change::swapped, i - 2, j - 2});
      i -= 2, j -= 2;
    } else if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + 1) {
      changes.push_back({Change::substituted, i - 1, j - 1});
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      changes.push_back({Change::leftOut, i - 1, j});
      --i;
    } else {
      changes.push_back({Change::added, i, j - 1});
      --j;
    }
  }
  std::reverse(changes.begin(), changes.end());
  return changes;
}

Misspelling kindOf(const Change& c, const std::string& w, const std::string& a) {
  // A letter left out or added at the end has a place just past the other string, so a space
  // stands in there.
  const std::string wc(1, c.i < w.size() ? w[c.i] : ' '), ac(1, c.j < a.size() ? a[c.j] : ' ');
  switch (c.type) {
    case Change::swapped: return {kindOrder, a.substr(c.j, 2) + " for " + w.substr(c.i, 2)};
    case Change::substituted:
      if (isMirror(w[c.i]) && isMirror(a[c.j])) return {kindReversal, ac + " for " + wc};
      if (isVowel(w[c.i]) && isVowel(a[c.j])) return {kindVowel, ac + " for " + wc};
      return {kindOther, ""};
    case Change::leftOut:
      // Looks at both neighbours, because the alignment may drop either letter of a pair: in
      // "hopping" the dropped p has its twin after it. This comes before the silent e test, so
      // "tre" for "tree" is a double made single.
      if ((c.i > 0 && w[c.i - 1] == w[c.i]) || (c.i + 1 < w.size() && w[c.i + 1] == w[c.i]))
        return {kindMadeSingle, wc + " for " + wc + wc};
      if (c.i + 1 == w.size() && w[c.i] == 'e' && w.size() >= 3 && !isVowel(w[c.i - 1]))
        return {kindSilentE, "no final e"};
      return {kindOther, ""};
    case Change::added:
      if ((c.j > 0 && a[c.j - 1] == a[c.j]) || (c.j + 1 < a.size() && a[c.j + 1] == a[c.j]))
        return {kindDoubled, ac + ac + " for " + ac};
      return {kindOther, ""};
  }
  return {kindOther, ""};
}

// Longer than any word a child spells.
const size_t maxWordLength = 64;

// Besides keeping out odd input, this means a word handed to espeak-ng cannot start with a hyphen
// and be read as an option.
bool lettersOnly(const std::string& s) {
  return !s.empty() && s.size() <= maxWordLength &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

Misspelling classify(const std::string& word, const std::string& attempt, bool soundsAlike) {
  // The alignment costs the product of the lengths: a stored value longer than any word is other.
  if (word.size() > maxWordLength || attempt.size() > maxWordLength) return {kindOther, ""};
  const std::vector<Change> changes = align(word, attempt);
  if (changes.empty()) return {kindOther, ""};
  const Misspelling first = kindOf(changes[0], word, attempt);
  bool oneKind = first.kind != kindOther;
  for (size_t k = 1; oneKind && k < changes.size(); ++k) oneKind = kindOf(changes[k], word, attempt).kind == first.kind;
  // A named kind wins over sounding alike, except a vowel change, which becomes kindSound. The
  // detail is that of the first change. "sed" for "said" mixes a left-out a with e for i, so it
  // has no single kind and soundsAlike decides.
  if (oneKind && !(first.kind == kindVowel && soundsAlike)) return first;
  return {soundsAlike ? kindSound : kindOther, ""};
}

bool Phonemes::alike(const std::string& a, const std::string& b) {
  const std::string pa = of(a);
  // An empty string means the phonemes are unknown, so two unknown words do not count as alike.
  return !pa.empty() && pa == of(b);
}

std::string Phonemes::of(const std::string& word) {
  if (missing || !lettersOnly(word)) return std::string();
  const auto found = known.find(word);
  if (found != known.end()) return found->second;
  // A few thousand words take the engine half a minute; a report never needs more.
  if (known.size() >= 3000) return std::string();

  int out[2];
  // Close-on-exec leaves the child only the copy made as its standard output.
  if (pipe2(out, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string w = word;
  char program[] = "espeak-ng", quiet[] = "-q", phonemes[] = "-x";
  char* argv[] = {program, quiet, phonemes, &w[0], nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this end stayed open here, read could not report end of file.
  close(out[1]);
  std::string text;
  if (spawned != 0) {
    close(out[0]);
    // Later calls then return at once instead of trying to start the engine for each word.
    missing = true;
    return std::string();
  }
  // At most a few seconds and a few kilobytes: a word's phonemes are a line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Set only at end of file; a timeout, an error or 4096 bytes leaves it false, and the output is
  // then discarded.
  bool ended = false;
  while (text.size() < 4096) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {out[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  // A child that may still be running is killed first, so that waitpid below cannot wait on it
  // without end.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string phones;
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    for (char c : text)
      if (c != '\'' && c != ',' && c != ' ' && c != '\n' && c != '\t' && c != '\r') phones += c;
  // Failures are kept too, as an empty string, so a word that timed out is not run again.
  known[word] = phones;
  return phones;
}
