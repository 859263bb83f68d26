// The kinds of misspelling on children's real misspellings, with the speech engine's own
// phonemes for "sounds right".
#include "misspelling.h"

#include <gtest/gtest.h>

namespace {

TEST(Misspelling, RealMisspellingsSortIntoTheirKinds) {
  const struct {
    const char* word;
    const char* attempt;
    const char* kind;
    const char* pattern;
  } cases[] = {
      {"dog", "bog", kindReversal, "b for d"},
      {"dad", "bab", kindReversal, "b for d"},
      {"bed", "deb", kindReversal, "d for b"},
      {"big", "dig", kindReversal, "d for b"},
      {"drop", "brop", kindReversal, "b for d"},
      {"cat", "cot", kindVowel, "o for a"},
      {"pin", "pen", kindVowel, "e for i"},
      {"sit", "set", kindVowel, "e for i"},
      {"bug", "bag", kindVowel, "a for u"},
      {"hot", "hut", kindVowel, "u for o"},
      {"letter", "leter", kindMadeSingle, "t for tt"},
      {"dinner", "diner", kindMadeSingle, "n for nn"},
      {"rabbit", "rabit", kindMadeSingle, "b for bb"},
      {"little", "litle", kindMadeSingle, "t for tt"},
      {"happy", "hapy", kindMadeSingle, "p for pp"},
      {"hoping", "hopping", kindDoubled, "pp for p"},
      {"until", "untill", kindDoubled, "ll for l"},
      {"open", "oppen", kindDoubled, "pp for p"},
      {"later", "latter", kindDoubled, "tt for t"},
      {"have", "hav", kindSilentE, "no final e"},
      {"like", "lik", kindSilentE, "no final e"},
      {"came", "cam", kindSilentE, "no final e"},
      {"gone", "gon", kindSilentE, "no final e"},
      {"girl", "gril", kindOrder, "ri for ir"},
      {"from", "form", kindOrder, "or for ro"},
      {"the", "teh", kindOrder, "eh for he"},
      {"friend", "freind", kindOrder, "ei for ie"},
      {"said", "siad", kindOrder, "ia for ai"},
      {"phone", "fone", kindSound, ""},
      {"night", "nite", kindSound, ""},
      {"said", "sed", kindSound, ""},
      {"cat", "kat", kindSound, ""},
      {"when", "wen", kindSound, ""},
      {"boat", "bote", kindSound, ""},
      {"school", "skool", kindSound, ""},
      {"rain", "rane", kindSound, ""},
      {"want", "wont", kindSound, ""},  // a vowel for another that keeps the sound
      {"house", "hose", kindOther, ""},
      {"jump", "gump", kindOther, ""},
      {"cat", "cap", kindOther, ""},
      {"because", "becuz", kindOther, ""},
      {"one", "won", kindOther, ""},
  };
  Phonemes phonemes;
  ASSERT_FALSE(phonemes.of("cat").empty()) << "espeak-ng is not installed (tools/setup installs it)";
  for (const auto& c : cases) {
    const Misspelling m = classify(c.word, c.attempt, phonemes.alike(c.word, c.attempt));
    EXPECT_EQ(m.kind, c.kind) << c.attempt << " for " << c.word;
    EXPECT_EQ(m.pattern, c.pattern) << c.attempt << " for " << c.word;
  }
  // A stored value of a damaged record, far longer than a word, is not aligned at all.
  const std::string huge(200000, 'a');
  EXPECT_EQ(classify(huge, huge + "b", false).kind, kindOther);
}

// Only words of the letters a to z reach the engine, and nothing is asked twice.
TEST(Misspelling, PhonemesAskOnlyForPlainWords) {
  Phonemes phonemes;
  for (const char* word : {"", "-x", "a b", "$(touch x)", "Dog", "caf\xc3\xa9"})
    EXPECT_EQ(phonemes.of(word), "") << word;
  EXPECT_EQ(phonemes.of("dog"), phonemes.of("dog"));
  EXPECT_FALSE(phonemes.alike("dog", "-x"));
}

}  // namespace
